/*
 * Translates the 640-byte configuration image to and from the global model and builds a new
 * configuration from the standard page. Decoding reads fixed byte offsets into the slots, the heat
 * systems and the common settings, then compacts the transducer list and derives the sources,
 * which are positions in that list. Encoding goes the other way: it looks each source up as a slot
 * again and packs the bit fields into the image. CreateConf decodes the default image first so
 * that the model has defined start values, then overwrites them; except for D and G0 in one case,
 * its results reach the image with a later PackConfImage.
 */
#include "service/config/Conf_Image.h"

#include "common/SysUtils.h"
#include "service/config/Conf_Formulas.h"
#include "service/config/Conf_ImageData.h"
#include "service/config/Conf_Model.h"

namespace Conf {

using namespace image;

namespace {

// ---- offsets: j heat system 0..3, k channel 0..2 ----
constexpr int oMxA(int k, int j) { return 196 + 16 * k + 4 * j; }
constexpr int oPxValue(int j) { return 244 + j; }
constexpr int oTxValue(int j) { return 248 + 2 * j; }
// Limits are stored channel by channel with the four heat systems side by side, so a channel step
// is 4 for bytes, 8 for 16-bit values and 16 for floats. oPMin(2, 3) is 256 + 8 + 3 = 267, the
// last byte before oPMax begins.
constexpr int oPMin(int k, int j) { return 256 + 4 * k + j; }
constexpr int oPMax(int k, int j) { return 268 + 4 * k + j; }
constexpr int oPLow(int k, int j) { return 280 + 4 * k + j; }
constexpr int oPHigh(int k, int j) { return 292 + 4 * k + j; }
constexpr int oTMin(int k, int j) { return 304 + 8 * k + 2 * j; }
constexpr int oTMax(int k, int j) { return 328 + 8 * k + 2 * j; }
constexpr int oTLow(int k, int j) { return 352 + 8 * k + 2 * j; }
constexpr int oTHigh(int k, int j) { return 376 + 8 * k + 2 * j; }
constexpr int oDtMin(int j) { return 400 + 2 * j; }
constexpr int oDtLow(int j) { return 408 + 2 * j; }
constexpr int oGUpper(int k, int j) { return 416 + 16 * k + 4 * j; }
constexpr int oGLower(int k, int j) { return 464 + 16 * k + 4 * j; }
constexpr int oD(int j) { return 512 + 4 * j; }
constexpr int oHCoef(int k, int j) { return 528 + 16 * k + 4 * j; }
constexpr int oYCoef(int k, int j) { return 576 + 16 * k + 4 * j; }
constexpr int oG0(int j) { return 624 + 4 * j; }
// The nine-byte descriptors follow each other without padding: heat system 3 starts at 160 + 27 =
// 187 and ends at 195, right before oMxA.
constexpr int oDesc(int j) { return 160 + 9 * j; }

QString hex2(quint8 b)
{
    return common::IntToHex(b, 2);
}

// Channel type `element` of the transducer in `slot`, or `fallback` when either
// index lies outside its table.
int slotChannelType(int slot, int element, int fallback)
{
    // Decoded slots fit the table, but CreateConf stores the result of FindLufSlot unmasked, and
    // that is 8 or more when a position has no transducer. The fallback then leaves the type as it
    // was.
    if (slot < 0 || slot >= 8 || element < 0 || element >= 5)
        return fallback;
    return LufSlots[slot].ChannelTypes[element];
}

} // namespace

// Needs current list positions, so CompactLufList has to run first, as it does in UnPackConfImage
// and CreateConf.
void DeriveSources()
{
    for (TConfQ &q : ConfQ) {
        if (q.FormulaNo == 0)
            continue;
        for (int c = 0; c < 3; ++c) {
            // Each flow channel has five bits: three for a number, two for the kind. GWord 0x18A4
            // gives the numbers 4, 5 and 6 for channels 0, 1 and 2.
            const int field = (q.GWord >> (5 * c)) & 7;
            // Kind 0 means the number is a slot, so it becomes a list position. For the other
            // kinds the number itself is the source.
            q.GSource[c] = q.GKind[c] == 0 ? LufListPosOf(field) : field;
        }
        for (int c = 0; c < 4; ++c)
            q.TSource[c] = LufListPosOf(q.TSlot[c]);
        for (int c = 0; c < 3; ++c)
            q.PSource[c] = LufListPosOf(q.PSlot[c]);
    }
    // TaSource has one more entry in front: 0 stands for TaByte 0xFF, so list position 0 becomes
    // 1. PackConfImage takes the 1 off again.
    TaSource = TaByte == 0xFF ? 0 : LufListPosOf(TaSlot) + 1;
}

void UnPackConfImage()
{
    const TConfImage &im = ConfImage;

    ConfFlags = im[1];
    HourlyOff = (im[1] >> 4) & 1;
    EventsOff = (im[1] >> 3) & 1;
    Periphery = (im[1] >> 1) & 1;
    PeripheryMode = (im[1] >> 5) & 1;

    HighSlot = im[16];
    LufMask = im[17];
    UpdSpeed = im[19];
    // Four 0xFF bytes would read as NaN, so a density that was not set becomes 1.
    Ro = allFF(im, 20) ? 1.0f : getF32(im, 20);
    SensorByte = im[24];

    bool adapterSet = true;
    for (int i = 0; i < 4; ++i) {
        PrintAdapter[i] = im[28 + i];
        // One 0xFF byte among the four is enough to count the address as not set, and then all
        // four bytes are replaced.
        adapterSet = adapterSet && im[28 + i] != 0xFF;
    }
    if (!adapterSet)
        PrintAdapter = {1, 0, 0, 0};
    // The bytes are joined from high to low and byte 3 is left out; the replacement {1, 0, 0, 0}
    // gives 00000001, the text CreateConf sets as well.
    PrintAdapterText = QStringLiteral("00") + hex2(PrintAdapter[2]) + hex2(PrintAdapter[1]) + hex2(PrintAdapter[0]);

    // The slots have to be decoded before the heat systems, whose sensor types are looked up in
    // ChannelTypes.
    for (int i = 0; i < 8; ++i) {
        TLUF &luf = LufSlots[i];
        for (int b = 0; b < 4; ++b)
            luf.SerialBcd[b] = im[32 + 4 * i + b];
        LufTypeWords[i] = getU16(im, 64 + 2 * i);
        luf.BcdToSerial();
        // Five 3-bit types share one word, temperature channels first and the two pressure
        // channels last. 0x0049 gives 1, 1, 1, 0, 0.
        for (int e = 0; e < 5; ++e)
            luf.ChannelTypes[e] = (LufTypeWords[i] >> (3 * e)) & 7;
    }

    TaByte = im[18];
    // With 0xFF the former TaSlot stays, so readers must test TaByte before they use it. A value
    // of 0x0A gives slot 2 and channel 1.
    if (TaByte != 0xFF)
        TaSlot = TaByte & 7;
    TaChannel = (TaByte >> 3) & 3;

    for (int t = 0; t < 4; ++t) {
        for (int c = 0; c < 3; ++c)
            PressurePoly[t][c] = getF32(im, 80 + 12 * t + 4 * c);
    }
    for (int j = 0; j < 4; ++j) {
        for (int b = 0; b < 9; ++b)
            HeatSysDesc[j][b] = im[oDesc(j) + b];
    }

    for (int j = 0; j < 4; ++j) {
        TConfQ &q = ConfQ[j];
        RawDesc[j] = HeatSysDesc[j];
        const auto &d = RawDesc[j];
        const int formula = FormulaByMeterCode(d[0]);
        if (formula == 0) {
            // No formula: nothing of the descriptor is taken, nothing of a former
            // configuration stays behind.
            q = TConfQ();
        } else {
            q.FormulaNo = formula;
            q.GWord = d[1] | (d[2] << 8);
            q.PWord = d[3] | (d[4] << 8);
            // The bytes are joined as unsigned values because d[8] << 24 could reach the sign bit
            // of an int. The extraction below works on the unsigned copy for the same reason.
            q.TWord = int(quint32(d[5]) | (quint32(d[6]) << 8) | (quint32(d[7]) << 16) | (quint32(d[8]) << 24));
            const quint32 t = quint32(q.TWord);
            for (int c = 0; c < 3; ++c)
                q.GKind[c] = (q.GWord >> (5 * c + 3)) & 3;
            // The four temperature channels take bits 0..19 in groups of five, three for the slot
            // and two for the channel.
            for (int c = 0; c < 4; ++c) {
                q.TSlot[c] = int((t >> (5 * c)) & 7);
                q.TChannel[c] = int((t >> (5 * c + 3)) & 3);
            }
            // Pressure groups are four bits wide, as one bit is enough for two channels. They fill
            // bits 0..11 of PWord; the three flags read below are bits 13, 14 and 15.
            for (int c = 0; c < 3; ++c) {
                q.PSlot[c] = (q.PWord >> (4 * c)) & 7;
                q.PChannel[c] = (q.PWord >> (4 * c + 3)) & 1;
            }
            q.HeatMode = d[8] & 7;
            q.CalcA = (q.PWord >> 13) & 1;
            q.TxProg = int((t >> 23) & 1);
            q.PProg = (q.PWord >> 14) & 1;
            q.PxProg = (q.PWord >> 15) & 1;
            for (int c = 0; c < 4; ++c)
                q.TType[c] = slotChannelType(q.TSlot[c], q.TChannel[c], q.TType[c]);
            // The pressure types stand behind the three temperature types, hence the 3: PChannel 1
            // reads element 4.
            for (int c = 0; c < 3; ++c)
                q.PType[c] = slotChannelType(q.PSlot[c], 3 + q.PChannel[c], q.PType[c]);
            q.D = getF32(im, oD(j));
            q.G0 = getF32(im, oG0(j));
        }

        for (int k = 0; k < 3; ++k) {
            q.GUpper[k] = getF32(im, oGUpper(k, j));
            q.GLower[k] = getF32(im, oGLower(k, j));
            // Coefficients of 0xFF bytes become -1 and MxA becomes 1; read as floats they would be
            // NaN.
            q.YCoef[k] = allFF(im, oYCoef(k, j)) ? -1.0f : getF32(im, oYCoef(k, j));
            q.HCoef[k] = allFF(im, oHCoef(k, j)) ? -1.0f : getF32(im, oHCoef(k, j));
            q.MxA[k] = allFF(im, oMxA(k, j)) ? 1.0f : getF32(im, oMxA(k, j));
        }
        // Temperatures are two's complement: 0xFFF6 reads as -10. The pressure bytes further down
        // are signed too, so 0xFF reads as -1.
        q.TxValue = qint16(getU16(im, oTxValue(j)));
        for (int k = 0; k < 3; ++k) {
            q.TMin[k] = qint16(getU16(im, oTMin(k, j)));
            q.TMax[k] = qint16(getU16(im, oTMax(k, j)));
            q.TLow[k] = qint16(getU16(im, oTLow(k, j)));
            q.THigh[k] = qint16(getU16(im, oTHigh(k, j)));
        }
        q.DtMin = qint16(getU16(im, oDtMin(j)));
        q.DtLow = qint16(getU16(im, oDtLow(j)));
        q.PxValue = qint8(im[oPxValue(j)]);
        for (int k = 0; k < 3; ++k) {
            q.PMin[k] = qint8(im[oPMin(k, j)]);
            q.PMax[k] = qint8(im[oPMax(k, j)]);
            q.PLow[k] = qint8(im[oPLow(k, j)]);
            q.PHigh[k] = qint8(im[oPHigh(k, j)]);
        }
    }

    // What showing the configuration derives from it.
    ImmersionOff = (SensorByte >> 1) & 1;
    // Bit 0 says that the indication is on while the model holds the opposite, so it is inverted
    // here and again when encoding. Bit 1 is taken as it is.
    T3IndicationOff = 1 - (SensorByte & 1);
    CompactLufList();
    DeriveSources();
    TaType = TaByte == 0xFF ? 0 : slotChannelType(TaSlot, TaChannel, 0);
}

// Writes over the existing image and also stores the packed words and bytes back into the model,
// so that ConfFlags, HighSlot, TaByte, SensorByte and the descriptor words agree with the image
// afterwards.
void PackConfImage()
{
    TConfImage &im = ConfImage;

    // Bit 2 has no variable of its own and is carried over from the decoded byte; bits 0, 6 and 7
    // are written as 0.
    im[1] = quint8((ConfFlags & 0x04) | (HourlyOff & 1) << 4 | (EventsOff & 1) << 3 | (Periphery & 1) << 1
                   | (PeripheryMode & 1) << 5);
    ConfFlags = im[1];

    // HighSlot is one more than the highest slot in use: LufMask 0x14 has bits 2 and 4 set and
    // gives 5, an empty mask gives 0.
    int high = 0;
    for (int i = 7; i >= 0; --i) {
        if (LufMask & (1u << i)) {
            high = i + 1;
            break;
        }
    }
    HighSlot = quint8(high);
    im[16] = HighSlot;
    im[17] = LufMask;
    im[19] = UpdSpeed;

    if (TaSource == 0) {
        im[18] = 0xFF;
    } else {
        const int slot = FindLufSlot(TaSource - 1);
        TaSlot = slot < 8 ? slot : 0;
        // Bits 5..7 are carried over from the former byte. Coming from 0xFF, channel 1 and slot 2
        // give 0xE0 | 0x08 | 0x02 = 0xEA, and the decoder masks the upper bits away.
        im[18] = quint8((TaByte & 0xE0) | (TaChannel & 3) << 3 | TaSlot);
    }
    TaByte = im[18];

    putF32(im, 20, Ro);
    im[24] = quint8((SensorByte & 0xFC) | (T3IndicationOff == 0 ? 1 : 0) | (ImmersionOff & 1) << 1);
    SensorByte = im[24];
    for (int i = 0; i < 4; ++i)
        im[28 + i] = PrintAdapter[i];

    for (int i = 0; i < 8; ++i) {
        TLUF &luf = LufSlots[i];
        // The transducer list shows a serial only for a slot in use.
        if (!(LufMask & (1u << i)))
            luf.SerialText.clear();
        luf.SerialToBcd();
        quint16 word = 0;
        for (int e = 0; e < 5; ++e)
            word |= quint16((luf.ChannelTypes[e] & 7) << (3 * e));
        LufTypeWords[i] = word;
        for (int b = 0; b < 4; ++b)
            im[32 + 4 * i + b] = luf.SerialBcd[b];
        putU16(im, 64 + 2 * i, word);
    }

    for (int j = 0; j < 4; ++j) {
        TConfQ &q = ConfQ[j];
        auto &d = RawDesc[j];
        if (q.FormulaNo <= 0 || q.FormulaNo >= int(FormulaCatalog.size())) {
            for (int b = 0; b < 9; ++b)
                d[b] = im[oDesc(j) + b];
            // A code left in place would bring the formula back with the next decoding.
            if (FormulaByMeterCode(d[0]) != 0)
                d[0] = 0xFF;   // the formula was taken away
        } else {
            d[0] = FormulaCatalog[q.FormulaNo].Code;
            // A formula without a parameter set has no channel rows on the pages:
            // its slots and inputs stay as they were decoded.
            const bool carried = FindFormType(FormTypes[q.FormulaNo - 1].CodeText) < 0;

            int g = 0;
            bool pressureKind = false;
            for (int c = 0; c < 3; ++c) {
                const int kind = q.GKind[c] & 3;
                // A kind 0 source is a list position and must be turned back into a slot; for
                // other kinds GSource already is the number to store.
                const int slot = carried ? (q.GWord >> (5 * c)) & 7
                                 : kind == 0 ? FindLufSlot(q.GSource[c]) : q.GSource[c];
                // Kind 2 with number 1 packs to 1 | 2 << 3 = 17; in channel 1 that is 17 << 5 =
                // 0x220.
                g |= ((slot & 7) | kind << 3) << (5 * c);
                pressureKind = pressureKind || kind > 1;
            }
            // Three groups of five bits leave bit 15 free. It marks that some channel has a kind
            // above 1, and the parameter map tests it before printing ranges.
            if (pressureKind)
                g |= 0x8000;
            q.GWord = g;
            d[1] = quint8(g);
            d[2] = quint8(g >> 8);

            quint32 t = 0;
            for (int c = 0; c < 4; ++c) {
                if (!carried)
                    q.TSlot[c] = FindLufSlot(q.TSource[c]) & 7;
                // Bits 20..22 are not filled and are written as 0.
                t |= quint32((q.TSlot[c] & 7) | (q.TChannel[c] & 3) << 3) << (5 * c);
            }
            t |= quint32(q.TxProg & 1) << 23;
            t |= quint32(q.HeatMode & 0xFF) << 24;
            q.TWord = int(t);
            for (int b = 0; b < 4; ++b)
                d[5 + b] = quint8(t >> (8 * b));

            int p = 0;
            for (int c = 0; c < 3; ++c) {
                if (!carried)
                    q.PSlot[c] = FindLufSlot(q.PSource[c]) & 7;
                p |= ((q.PSlot[c] & 7) | (q.PChannel[c] & 1) << 3) << (4 * c);
            }
            p |= (q.CalcA & 1) << 13 | (q.PProg & 1) << 14 | (q.PxProg & 1) << 15;
            q.PWord = p;
            d[3] = quint8(p);
            d[4] = quint8(p >> 8);

            putF32(im, oD(j), q.D);
            putF32(im, oG0(j), q.G0);
        }

        // Limits and coefficients are written with or without a formula, as they are decoded. An
        // unset coefficient goes out as the float -1 and not as 0xFF bytes, so the bytes may
        // change while the decoded value stays the same.
        for (int k = 0; k < 3; ++k) {
            putF32(im, oGUpper(k, j), q.GUpper[k]);
            putF32(im, oGLower(k, j), q.GLower[k]);
            putF32(im, oYCoef(k, j), q.YCoef[k]);
            putF32(im, oHCoef(k, j), q.HCoef[k]);
            putF32(im, oMxA(k, j), q.MxA[k]);
            putU16(im, oTMin(k, j), quint16(q.TMin[k]));
            putU16(im, oTMax(k, j), quint16(q.TMax[k]));
            putU16(im, oTLow(k, j), quint16(q.TLow[k]));
            putU16(im, oTHigh(k, j), quint16(q.THigh[k]));
            im[oPMin(k, j)] = quint8(q.PMin[k]);
            im[oPMax(k, j)] = quint8(q.PMax[k]);
            im[oPLow(k, j)] = quint8(q.PLow[k]);
            im[oPHigh(k, j)] = quint8(q.PHigh[k]);
        }
        putU16(im, oDtMin(j), quint16(q.DtMin));
        putU16(im, oDtLow(j), quint16(q.DtLow));
        putU16(im, oTxValue(j), quint16(q.TxValue));
        im[oPxValue(j)] = quint8(q.PxValue);
        HeatSysDesc[j] = d;
    }

    for (int j = 0; j < 4; ++j) {
        for (int b = 0; b < 9; ++b)
            im[oDesc(j) + b] = HeatSysDesc[j][b];
    }
}

void CreateConf(const TStdPage &page)
{
    // Start from nothing: no slot and no heat system keeps a former configuration.
    for (int i = 0; i < 8; ++i) {
        LufSlots[i] = TLUF();
        LufSlots[i].Create(i, QString());
    }
    ConfQ = {};
    ConfImage = ConfImageDefault;
    // Gives the common settings and limits their start values. The lines below replace some of
    // them in the model alone: UpdSpeed is 2 in the image and becomes 1.
    UnPackConfImage();
    FirmwareVersion = QStringLiteral(" ");

    HourlyOff = 0;
    EventsOff = 0;
    Periphery = 0;
    PeripheryMode = 0;
    UpdSpeed = 1;
    Ro = 1.0f;
    TaByte = 0xFF;
    TaSource = 0;
    PrintAdapterText = QStringLiteral("00000001");
    for (TLUF &luf : LufSlots) {
        luf.GMin = 0.06f;
        luf.GMax = 60.0f;
    }
    SensorByte = 0;

    // Repeats what UnPackConfImage derived, since those values came from the default image. TaType
    // needs no repeat: it is 0 already, as TaByte was 0xFF there.
    auto finish = [] {
        ImmersionOff = (SensorByte >> 1) & 1;
        T3IndicationOff = 1 - (SensorByte & 1);
        CompactLufList();
        DeriveSources();
    };

    // This configuration has no transducers and no formulas. The value 2 sets bit 1, so finish()
    // makes ImmersionOff 1.
    if (ConfStand.Immersion == 0) {
        SensorByte = 2;
        finish();
        return;
    }

    // Flow transducers in the order of the boxes; each box takes the next list position.
    int pos = 0;
    int next = 0;
    auto place = [&pos, &next](const TStdLufBox &box) {
        // A box whose serial is rejected still uses up its slot and its position, so the boxes
        // after it keep their places.
        const int slot = next++;
        TLUF &luf = LufSlots[slot];
        luf.SerialText = box.Text;
        // An empty text must not claim a slot, whatever the conversion returns.
        if (luf.SerialToBcd() && !luf.SerialText.isEmpty()) {
            LufMask |= quint8(1u << slot);
            // Slots are handed out in rising order, so the last accepted one is the highest.
            HighSlot = quint8(slot + 1);
            luf.ListPos = pos;
        } else {
            luf.SerialText.clear();
            luf.SerialBcd = {};
        }
        ++pos;
    };
    place(page.Supply[0]);
    for (int v = 1; v < 3; ++v) {
        if (page.Supply[v].Shown)
            place(page.Supply[v]);
    }
    if (page.Return[0].Shown) {
        // The return pipe starts at slot 4 however many supply boxes there are. Three return boxes
        // take 4..6 and the make-up box then gets 7, the last slot; without the return group it
        // follows the supply boxes.
        next = 4;
        place(page.Return[0]);
        for (int v = 1; v < 3; ++v) {
            if (page.Return[v].Shown)
                place(page.Return[v]);
        }
    }
    if (page.MakeUp.Shown)
        place(page.MakeUp);

    // The default image left type 1 in the three temperature channels of each slot. After this,
    // types come from the shown rows, and a later row wins when two name the same channel.
    for (TLUF &luf : LufSlots)
        luf.ChannelTypes = {};
    for (const TStdChannelRow &row : page.TRows) {
        const int slot = FindLufSlot(row.Luf);
        if (row.Shown && slot < 8 && row.Channel >= 0 && row.Channel < 3)
            LufSlots[slot].ChannelTypes[row.Channel] = row.Type;
    }
    for (const TStdChannelRow &row : page.PRows) {
        const int slot = FindLufSlot(row.Luf);
        if (row.Shown && slot < 8 && row.Channel >= 0 && row.Channel < 2)
            LufSlots[slot].ChannelTypes[3 + row.Channel] = row.Type;
    }

    // Kind for the second and third flow channel of the single-pipe systems: 0 makes them
    // transducers, 1 leaves them as plain numbers.
    const int g = ConfStand.ThreeProbe == 1 ? 0 : 1;
    // Channels set below, per heat system: bits 0..3 t channels, 4..6 P channels.
    std::array<int, 4> set{};
    auto takeRow = [&page, &set](int j, int n) {
        TConfQ &q = ConfQ[j];
        q.TSlot[0] = FindLufSlot(page.TRows[n].Luf);
        q.PSlot[0] = FindLufSlot(page.PRows[n].Luf);
        q.TChannel[0] = page.TRows[n].Channel;
        q.PChannel[0] = page.PRows[n].Channel;
        set[j] |= 0x01 | 0x10;
    };
    std::array<bool, 4> pipeSet{};
    auto pipeLimits = [&pipeSet](TConfQ &q, int p) {
        // The index comes from pointer subtraction, so q must be an element of ConfQ.
        pipeSet[&q - ConfQ.data()] = true;
        q.D = ConfStand.PipeD[p];
        q.G0 = 0;
        // Under formula code 1-8 the parameter map prints element 1 of both arrays as Gmax and
        // Gmin, GUpper[2] as xeff and GLower[2] as d.
        q.GUpper = {-1.0f, ConfStand.PipeGmax[p], 2.0f};
        q.GLower = {-1.0f, ConfStand.PipeGmin[p], 37.0f};
    };

    TConfQ &q1 = ConfQ[0];
    const int formula = ConfStand.StdFormulaNo;
    q1.FormulaNo = (formula >= 0 && formula < int(FormulaCatalog.size())) ? formula : 0;
    const bool dual = q1.FormulaNo == 8;
    if (dual) {
        q1.GKind = {0, g, g};
        // Names slots 0, 1 and 2, where the supply boxes go. The kind bits can stay 0, because
        // DeriveSources reads the kind from GKind and encoding rebuilds the word.
        q1.GWord = 0x0820;
        q1.TChannel[0] = page.TRows[0].Channel;
        q1.PChannel[0] = page.PRows[0].Channel;
        set[0] |= 0x01 | 0x10;
        pipeLimits(q1, 0);
    } else {
        q1.GKind[0] = 2;
        // With kind 2 the number is a circuit counted from 0, so 1 is printed as circuit 2; the
        // 0x40 below stands for number 2, circuit 3.
        q1.GWord = 1;
        if (q1.FormulaNo == 3) {
            q1.GKind[1] = 0;
            // Number 3 or 1: the slot of the make-up box after three or one supply boxes when no
            // return group is shown.
            q1.GWord |= g == 0 ? 0x60 : 0x20;
        } else {
            q1.GKind[1] = 2;
            q1.GWord |= 0x40;
            q1.GKind[2] = 0;
            // Number 7 or 5: the slot of the make-up box after three or one return boxes.
            q1.GWord |= g == 0 ? 0x1C00 : 0x1400;
        }
        for (int c = 0; c < 4; ++c) {
            q1.TSlot[c] = FindLufSlot(page.TRows[c].Luf);
            q1.TChannel[c] = page.TRows[c].Channel;
        }
        for (int c = 0; c < 3; ++c) {
            q1.PSlot[c] = FindLufSlot(page.PRows[c].Luf);
            q1.PChannel[c] = page.PRows[c].Channel;
        }
        set[0] = 0x7F;
    }

    TConfQ &q2 = ConfQ[1];
    q2.GKind = {0, g, g};
    if (!(dual && page.SingleChannel))
        q2.FormulaNo = 8;
    if (dual && !page.SingleChannel) {
        // Names slots 4, 5 and 6, those of the return boxes, and so goes with row 1 and pipe 1.
        // The other branch uses the supply slots with row 0 and pipe 0.
        q2.GWord = 0x18A4;
        takeRow(1, 1);
        pipeLimits(q2, 1);
    } else if (!dual) {
        q2.GWord = 0x0820;
        takeRow(1, 0);
        pipeLimits(q2, 0);
    }

    TConfQ &q3 = ConfQ[2];
    if (ConfStand.StdScheme != 0 && ConfStand.StdScheme != 4) {
        q3.FormulaNo = 8;
        q3.GWord = 0x18A4;
    }
    q3.GKind = {0, g, g};
    takeRow(2, 1);
    pipeLimits(q3, 1);

    // Types can be looked up now that the slots and their channel types are filled. The masks
    // limit this to the channels set above, so the others keep their types.
    for (int j = 0; j < 3; ++j) {
        TConfQ &q = ConfQ[j];
        for (int c = 0; c < 4; ++c) {
            if (set[j] & (1 << c))
                q.TType[c] = slotChannelType(q.TSlot[c], q.TChannel[c], q.TType[c]);
        }
        for (int c = 0; c < 3; ++c) {
            if (set[j] & (0x10 << c))
                q.PType[c] = slotChannelType(q.PSlot[c], 3 + q.PChannel[c], q.PType[c]);
        }
    }

    // A heat system that gets pipe limits but no formula (heat system 3 of schemes 0
    // and 4): the encoder carries its D and G0 as the image holds them, so they go
    // into the image here, else the saved project would keep the default's NaN.
    for (int j = 0; j < 3; ++j) {
        if (ConfQ[j].FormulaNo == 0 && pipeSet[j]) {
            putF32(ConfImage, oD(j), ConfQ[j].D);
            putF32(ConfImage, oG0(j), ConfQ[j].G0);
        }
    }

    // Applies to all four heat systems, with or without a formula. TLow was -1 from the 0xFF bytes
    // of the default image and becomes 0, while TMax and the pressure limits keep their decoded
    // values.
    for (TConfQ &q : ConfQ) {
        q.HeatMode = 0;
        q.CalcA = 0;
        q.TxProg = 0;
        q.PProg = 0;
        q.PxProg = 0;
        q.YCoef = {-1.0f, -1.0f, -1.0f};
        q.HCoef = {52.4f, 52.4f, 52.4f};
        q.MxA = {1.0f, 0.0f, 0.0f};
        q.TMin = {0, 0, 0};
        q.TLow = {0, 0, 0};
        q.DtMin = 3;
        q.DtLow = 0;
    }
    finish();
}

} // namespace Conf
