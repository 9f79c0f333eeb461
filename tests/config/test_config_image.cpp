// The configuration image: the default one decoded, every byte back after decoding and
// encoding, the pages' edits encoded, any bytes settling after one pass, and
// configurations created from a standard scheme.
#include "ConfFixtures.h"

#include "service/config/Conf_Formulas.h"
#include "service/config/Conf_Image.h"
#include "service/config/Conf_Model.h"

#include <QRandomGenerator>
#include <QtTest>

using namespace Conf;
using fx::TConfImage;

namespace {

TConfImage fromBytes(const QByteArray &b)
{
    TConfImage im{};
    std::memcpy(im.data(), b.constData(), im.size());
    return im;
}

// Decodes the image after a different configuration, then encodes it again.
TConfImage decodeEncode(const TConfImage &im)
{
    ConfImage = fx::busyImage();
    UnPackConfImage();
    ConfImage = im;
    UnPackConfImage();
    PackConfImage();
    return ConfImage;
}

QString diff(const TConfImage &got, const TConfImage &want)
{
    QStringList out;
    for (int i = 0; i < ConfImageSize; ++i) {
        if (got[i] != want[i])
            out << QStringLiteral("%1: %2 != %3").arg(i).arg(got[i], 2, 16, QLatin1Char('0')).arg(want[i], 2, 16, QLatin1Char('0'));
    }
    return out.mid(0, 12).join(QStringLiteral("; "));
}

// The standard page as the wizard shows it for a scheme (boxes, rows and the
// rows' default choices).
TStdPage pageFor(int scheme, bool three, bool single)
{
    TStdPage p;
    p.SingleChannel = single;
    const bool ret = scheme == 2 || scheme == 6 || (scheme == 0 && !single);
    const bool makeUp = scheme == 2 || scheme == 4;
    for (int v = 0; v < 3; ++v) {
        p.Supply[v] = {v == 0 || three, QString::number(11 + v)};
        p.Return[v] = {ret && (v == 0 || three), QString::number(21 + v)};
    }
    p.MakeUp = {makeUp, QStringLiteral("31")};
    const bool t2 = !(scheme == 0 && single);
    const bool t34 = scheme != 0;
    p.TRows = {TStdChannelRow{true, 0, 0, 0}, TStdChannelRow{t2, -1, 0, 1}, TStdChannelRow{t34, -1, 0, 0},
               TStdChannelRow{t34, -1, 0, 1}};
    p.PRows = {TStdChannelRow{true, 0, 0, 2}, TStdChannelRow{t2, -1, 0, 1}, TStdChannelRow{t34, -1, 0, 3}};
    // Defaults of the rows t2, P2, t3, P3, t4: list position / channel.
    struct D { int t2, t2c, p2, p2c, t3, t3c, p3, p3c, t4, t4c; };
    D d{};
    switch (scheme * 2 + (three ? 1 : 0)) {
    case 1: d = {3, 0, 3, 0, -1, 0, -1, 0, -1, 0}; break;
    case 0: d = {1, 0, 1, 0, -1, 0, -1, 0, -1, 0}; break;
    case 5: d = {0, 1, 3, 0, 6, 0, 6, 0, 6, 1}; break;
    case 4: d = {0, 1, 1, 0, 2, 0, 2, 0, 2, 1}; break;
    case 9: d = {0, 1, 1, 0, 3, 0, 3, 0, 3, 1}; break;
    case 8: d = {0, 1, 0, 1, 1, 0, 1, 0, 1, 1}; break;
    case 13: d = {3, 0, 3, 0, 0, 1, 4, 0, 3, 1}; break;
    case 12: d = {1, 0, 1, 0, 1, 1, 1, 1, 1, 1}; break;
    }
    if (single)   // the return pipe is hidden: its positions are not in the lists
        d.t2 = d.p2 = -1;
    p.TRows[1].Luf = d.t2;
    p.TRows[1].Channel = d.t2c;
    p.PRows[1].Luf = d.p2;
    p.PRows[1].Channel = d.p2c;
    p.TRows[2].Luf = d.t3;
    p.TRows[2].Channel = d.t3c;
    p.PRows[2].Luf = d.p3;
    p.PRows[2].Channel = d.p3c;
    p.TRows[3].Luf = d.t4;
    p.TRows[3].Channel = d.t4c;
    return p;
}

quint16 descWord(const TConfImage &im, int j, int at)
{
    return quint16(im[160 + 9 * j + at] | im[160 + 9 * j + at + 1] << 8);
}

} // namespace

class TestConfigImage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { Conf::Reset(); }

    void defaultImageDecodes()
    {
        ConfImage = fx::busyImage();
        UnPackConfImage();
        ConfImage = ConfImageDefault;
        UnPackConfImage();
        for (const TConfQ &q : ConfQ)
            QCOMPARE(q.FormulaNo, 0);
        QCOMPARE(Ro, 1.0f);
        QCOMPARE(PrintAdapter, (std::array<quint8, 4>{1, 0, 0, 0}));
        QCOMPARE(PrintAdapterText, QStringLiteral("00000001"));
        QCOMPARE(int(UpdSpeed), 2);
        QCOMPARE(int(LufMask), 0);
        QCOMPARE(LufList, QStringList{QStringLiteral("-")});
        for (const TLUF &luf : LufSlots) {
            QVERIFY(luf.SerialText.isEmpty());
            QCOMPARE(luf.ChannelTypes, (std::array<int, 5>{1, 1, 1, 0, 0}));
        }
        QCOMPARE(TaSource, 0);
        QCOMPARE(TaChannel, 3);
        QCOMPARE(ConfQ[0].MxA[0], 1.0f);
        QCOMPARE(ConfQ[3].YCoef[2], -1.0f);
        QCOMPARE(ConfQ[2].GUpper[1], -1.0f);
    }

    // Decoding and encoding give back every byte but those the codec normalises;
    // each row names the bytes that change.
    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("image");
        QTest::addColumn<QByteArray>("expected");
        auto row = [](const char *name, const TConfImage &in, const TConfImage &out) {
            QTest::newRow(name) << fx::bytes(in) << fx::bytes(out);
        };

        {
            TConfImage in = ConfImageDefault, out = in;
            out[1] = 0x3E;                                   // bits 0, 6, 7 written 0
            fx::putF(out, 20, 1.0f);                         // Ro all 0xFF
            fx::put32(out, 28, 1);                           // print adapter with 0xFF
            for (int o = 196; o < 244; o += 4)
                fx::putF(out, o, 1.0f);                      // MxA all 0xFF
            for (int o = 528; o < 624; o += 4)
                fx::putF(out, o, -1.0f);                     // h and Y all 0xFF
            row("default image", in, out);
        }
        row("transducers on slots 1, 4, 6", fx::realImage(), fx::realImage());
        {
            TConfImage in = fx::realImage();
            fx::put16(in, 161, quint16(fx::gField(0, 0, 1) | fx::gField(1, 5, 2) | fx::gField(2, 7, 3) | 0x8000));
            fx::put16(in, 161 + 18, quint16(fx::gField(0, 1, 0) | fx::gField(1, 6, 1) | fx::gField(2, 4, 2) | 0x8000));
            row("every G kind", in, in);
        }
        {
            TConfImage in = fx::realImage(), out = in;
            fx::put16(in, 161, quint16(fx::gField(0, 1, 0) | fx::gField(1, 2, 1) | fx::gField(2, 3, 1) | 0x8000));
            fx::put16(out, 161, quint16(fx::gField(0, 1, 0) | fx::gField(1, 2, 1) | fx::gField(2, 3, 1)));
            fx::put16(in, 161 + 18, quint16(fx::gField(0, 4, 0) | fx::gField(1, 1, 1) | fx::gField(2, 3, 3)));
            fx::put16(out, 161 + 18, quint16(fx::gField(0, 4, 0) | fx::gField(1, 1, 1) | fx::gField(2, 3, 3) | 0x8000));
            row("G bit 15 follows the kinds", in, out);
        }
        {
            TConfImage in = fx::realImage();
            in[18] = 0xA0 | 2 << 3 | 4;                      // slot 4, channel 2, bits 5..7 kept
            row("tатм on a transducer", in, in);
            TConfImage out = in;
            in[18] = 0xA0 | 1 << 3 | 2;                      // slot 2 holds no transducer
            out[18] = 0xA0 | 1 << 3 | 0;
            row("tатм on an empty slot", in, out);
        }
        {
            TConfImage in = fx::realImage();
            fx::put32(in, 20, 0x7FC00000);                   // Ro
            fx::put32(in, 416, 0x7FC00000);                  // G1 upper, heat system 1
            fx::put32(in, 464, 0x7F800001);                  // signalling NaN
            fx::put32(in, 512, 0xFFC00001);                  // D
            fx::put32(in, 96, 0x7FC12345);                   // pressure polynomial
            fx::put32(in, 576 + 8, 0x7F800000);              // infinity
            row("NaN floats", in, in);
        }
        {
            TConfImage in = fx::realImage();
            fx::putDesc(in, 0, 22, 0x1234, 0x5678, 0x9ABCDEF0);
            row("unknown formula code", in, in);
        }
        {
            TConfImage in = fx::realImage(), out = in;
            fx::put16(in, 161, quint16(fx::gField(0, 2, 0) | fx::gField(1, 4, 0) | fx::gField(2, 6, 0)));
            fx::put16(out, 161, quint16(fx::gField(0, 0, 0) | fx::gField(1, 4, 0) | fx::gField(2, 6, 0)));
            fx::put32(in, 165, fx::tField(0, 1, 0) | fx::tField(3, 3, 2));
            fx::put32(out, 165, fx::tField(0, 1, 0) | fx::tField(3, 0, 2));
            fx::put16(in, 163, quint16(fx::pField(1, 7, 1)));
            fx::put16(out, 163, quint16(fx::pField(1, 0, 1)));
            row("references to empty slots become slot 0", in, out);
        }
        for (quint8 code : {quint8(13), quint8(14)}) {
            // "1-14" and "1-15" have no channel rows: their words stay as decoded,
            // references to empty slots included.
            TConfImage in = fx::realImage();
            fx::putDesc(in, 0, code, quint16(fx::gField(0, 2, 0) | fx::gField(1, 5, 1) | fx::gField(2, 7, 0)),
                        quint16(fx::pField(0, 3, 1) | fx::pField(2, 7, 0) | 1 << 14),
                        fx::tField(0, 2, 1) | fx::tField(3, 5, 2) | 1u << 23 | 3u << 24);
            row(code == 13 ? "1-14 keeps its words" : "1-15 keeps its words", in, in);
        }
        {
            TConfImage in = fx::realImage(), out = in;
            in[1] |= 0xC1;                                   // bits 0, 6, 7
            in[16] = 3;                                      // recomputed from the mask
            out[16] = 7;
            fx::put16(in, 64 + 2, 0x3408 | 0x8000);         // channel-type word bit 15
            fx::put16(in, 163, quint16(fx::get32(in, 163) | 0x1000));   // P bit 12
            in[165 + 2] |= 0x70;                             // t bits 20..22
            in[168] = 0xFA;                                  // mode byte: only bits 0..2 are the mode
            out[168] = 0x02;
            fx::put32(in, 32 + 4 * 3, 0x00000033);           // serial of a slot not in use
            fx::put32(out, 32 + 4 * 3, 0);
            fx::put32(in, 28, 0x00FF2345);                   // print adapter with one 0xFF byte
            fx::put32(out, 28, 1);
            row("bits and bytes written afresh", in, out);
        }
    }

    void roundTrip()
    {
        QFETCH(QByteArray, image);
        QFETCH(QByteArray, expected);
        const TConfImage got = decodeEncode(fromBytes(image));
        const TConfImage want = fromBytes(expected);
        QVERIFY2(got == want, qPrintable(diff(got, want)));
    }

    // What the pages change in the model reaches the image.
    void editsAreEncoded()
    {
        ConfImage = fx::realImage();
        UnPackConfImage();
        QCOMPARE(ConfQ[0].FormulaNo, 1);
        QCOMPARE(ConfQ[0].GSource, (std::array<int, 3>{0, 1, 2}));   // slots 1, 4, 6
        QCOMPARE(ConfQ[0].TType, (std::array<int, 4>{0, 1, 1, 1}));
        QCOMPARE(ConfQ[2].FormulaNo, 28);
        QCOMPARE(ConfQ[2].HeatMode, 4);
        QCOMPARE(ConfQ[2].CalcA, 1);
        QCOMPARE(ConfQ[2].PMax[0], qint8(-16));
        QCOMPARE(T3IndicationOff, 0);
        QCOMPARE(ImmersionOff, 0);
        QCOMPARE(PrintAdapterText, QStringLiteral("00012345"));

        ConfQ[0].GSource = {2, 0, 1};           // G1 on slot 6, G2 on slot 1, G3 on slot 4
        ConfQ[0].GKind[2] = 0;
        ConfQ[2].FormulaNo = 0;                 // formula taken away
        ConfQ[3].FormulaNo = 35;                // formula given to a system not in use
        ConfQ[3].GKind = {1, 0, 0};
        ConfQ[3].GSource = {1, 0, NoSource};
        TaSource = 3;                           // slot 6
        TaChannel = 2;
        T3IndicationOff = 1;
        ImmersionOff = 1;
        LufSlots[1].ChannelTypes[2] = 1;
        PackConfImage();

        QCOMPARE(descWord(ConfImage, 0, 1), quint16(fx::gField(0, 6, 0) | fx::gField(1, 1, 0) | fx::gField(2, 4, 0)));
        QCOMPARE(int(ConfImage[160 + 18]), 0xFF);
        const TConfImage real = fx::realImage();
        for (int b = 1; b < 9; ++b)
            QCOMPARE(ConfImage[160 + 18 + b], real[160 + 18 + b]);
        QCOMPARE(int(ConfImage[160 + 27]), 54);
        QCOMPARE(descWord(ConfImage, 3, 1), quint16(fx::gField(0, 1, 1) | fx::gField(1, 1, 0)));
        QCOMPARE(int(ConfImage[18]), 0xE0 | 2 << 3 | 6);
        QCOMPARE(int(ConfImage[24]), 0xAA);
        QCOMPARE(fx::get32(ConfImage, 64 + 2) & 0xFFFF, quint32(0x3408 | 1 << 6));
    }

    // Any bytes decode without harm, and after one pass the codec is stable.
    void arbitraryImagesSettle()
    {
        QRandomGenerator rng(4711);
        for (int n = 0; n < 300; ++n) {
            TConfImage im;
            for (quint8 &b : im)
                b = quint8(rng.bounded(256));
            if (n % 3 == 0) {
                for (int j = 0; j < 4; ++j)
                    im[160 + 9 * j] = quint8(rng.bounded(64));
            }
            ConfImage = im;
            UnPackConfImage();
            PackConfImage();
            const TConfImage once = ConfImage;
            UnPackConfImage();
            PackConfImage();
            QVERIFY2(ConfImage == once, qPrintable(QStringLiteral("image %1: %2").arg(n).arg(diff(ConfImage, once))));
        }
    }

    void createConf_data()
    {
        QTest::addColumn<int>("scheme");
        QTest::addColumn<int>("formula");
        QTest::addColumn<bool>("three");
        QTest::addColumn<bool>("single");
        QTest::addColumn<int>("mask");
        QTest::addColumn<QList<int>>("formulas");       // heat systems 1..4
        QTest::addColumn<QList<int>>("gwords");         // heat systems 1..3 as built
        QTest::addColumn<int>("packedG1");
        QTest::addColumn<QList<int>>("tslots1");
        QTest::addColumn<QList<int>>("pslots1");
        QTest::addColumn<QList<int>>("pipes");          // limits of heat systems 1..3: pipe, -1 none
        QTest::addColumn<QList<int>>("takenT");         // TSlot 0 of heat systems 2, 3
        const int n = NoSource;

        QTest::newRow("0, three probes") << 0 << 8 << true << false << 0x77 << QList<int>{8, 8, 0, 0}
            << QList<int>{0x0820, 0x18A4, 0} << 0x0820 << QList<int>{0, 0, 0, 0} << QList<int>{0, 0, 0}
            << QList<int>{0, 1, 1} << QList<int>{4, 4};
        QTest::newRow("0, one probe") << 0 << 8 << false << false << 0x11 << QList<int>{8, 8, 0, 0}
            << QList<int>{0x0820, 0x18A4, 0} << 0x2920 << QList<int>{0, 0, 0, 0} << QList<int>{0, 0, 0}
            << QList<int>{0, 1, 1} << QList<int>{4, 4};
        QTest::newRow("0 single-channel, three probes") << 0 << 8 << true << true << 0x07 << QList<int>{8, 0, 0, 0}
            << QList<int>{0x0820, 0, 0} << 0x0820 << QList<int>{0, 0, 0, 0} << QList<int>{0, 0, 0}
            << QList<int>{0, -1, 1} << QList<int>{0, n};
        QTest::newRow("0 single-channel, one probe") << 0 << 8 << false << true << 0x01 << QList<int>{8, 0, 0, 0}
            << QList<int>{0x0820, 0, 0} << 0x2920 << QList<int>{0, 0, 0, 0} << QList<int>{0, 0, 0}
            << QList<int>{0, -1, 1} << QList<int>{0, n};
        QTest::newRow("2, three probes") << 2 << 1 << true << false << 0xF7 << QList<int>{1, 8, 8, 0}
            << QList<int>{0x1C41, 0x0820, 0x18A4} << 0x9E51 << QList<int>{0, 0, 7, 7} << QList<int>{0, 4, 7}
            << QList<int>{-1, 0, 1} << QList<int>{0, 0};
        QTest::newRow("2, one probe") << 2 << 1 << false << false << 0x31 << QList<int>{1, 8, 8, 0}
            << QList<int>{0x1441, 0x0820, 0x18A4} << 0x9651 << QList<int>{0, 0, 5, 5} << QList<int>{0, 4, 5}
            << QList<int>{-1, 0, 1} << QList<int>{0, 0};
        QTest::newRow("4, three probes") << 4 << 3 << true << false << 0x0F << QList<int>{3, 8, 0, 0}
            << QList<int>{0x0061, 0x0820, 0} << 0x8071 << QList<int>{0, 0, 3, 3} << QList<int>{0, 1, 3}
            << QList<int>{-1, 0, 1} << QList<int>{0, 0};
        QTest::newRow("4, one probe") << 4 << 3 << false << false << 0x03 << QList<int>{3, 8, 0, 0}
            << QList<int>{0x0021, 0x0820, 0} << 0x8031 << QList<int>{0, 0, 1, 1} << QList<int>{0, 0, 1}
            << QList<int>{-1, 0, 1} << QList<int>{0, 0};
        QTest::newRow("6, three probes") << 6 << 2 << true << false << 0x77 << QList<int>{2, 8, 8, 0}
            << QList<int>{0x1C41, 0x0820, 0x18A4} << 0x8251 << QList<int>{0, 4, 0, 4} << QList<int>{0, 4, 5}
            << QList<int>{-1, 0, 1} << QList<int>{0, 4};
        QTest::newRow("6, one probe") << 6 << 2 << false << false << 0x11 << QList<int>{2, 8, 8, 0}
            << QList<int>{0x1441, 0x0820, 0x18A4} << 0x8251 << QList<int>{0, 4, 4, 4} << QList<int>{0, 4, 4}
            << QList<int>{-1, 0, 1} << QList<int>{0, 4};
    }

    void createConf()
    {
        QFETCH(int, scheme);
        QFETCH(int, formula);
        QFETCH(bool, three);
        QFETCH(bool, single);
        QFETCH(int, mask);
        QFETCH(QList<int>, formulas);
        QFETCH(QList<int>, gwords);
        QFETCH(int, packedG1);
        QFETCH(QList<int>, tslots1);
        QFETCH(QList<int>, pslots1);
        QFETCH(QList<int>, pipes);
        QFETCH(QList<int>, takenT);

        // A former configuration with every slot in use must leave nothing behind.
        ConfImage = fx::busyImage();
        UnPackConfImage();

        ConfStand = TConfStand();
        ConfStand.ThreeProbe = three ? 1 : 0;
        ConfStand.StdScheme = scheme;
        ConfStand.StdFormulaNo = formula;
        ConfStand.PipeD = {50.0f, 40.0f};
        ConfStand.PipeGmax = {35.3f, 22.6f};
        ConfStand.PipeGmin = {1.41f, 0.9f};
        const TStdPage page = pageFor(scheme, three, single);
        CreateConf(page);

        QCOMPARE(int(LufMask), mask);
        QStringList serials{QStringLiteral("-")};
        for (int i = 0; i < 8; ++i) {
            if (mask & (1 << i)) {
                QVERIFY(LufPresent(i));
                serials << LufSlots[i].SerialText;
            } else {
                QVERIFY(LufSlots[i].SerialText.isEmpty());
            }
            QCOMPARE(LufSlots[i].GMin, 0.06f);
            QCOMPARE(LufSlots[i].GMax, 60.0f);
        }
        QCOMPARE(LufList, serials);
        QCOMPARE(LufSlots[0].SerialText, QStringLiteral("00000011"));
        QCOMPARE(FirmwareVersion, QStringLiteral(" "));
        QCOMPARE(int(UpdSpeed), 1);
        QCOMPARE(TaSource, 0);

        QList<int> gotFormulas, gotWords;
        for (const TConfQ &q : ConfQ)
            gotFormulas << q.FormulaNo;
        for (int j = 0; j < 3; ++j)
            gotWords << ConfQ[j].GWord;
        QCOMPARE(gotFormulas, formulas);
        QCOMPARE(gotWords, gwords);
        QCOMPARE(QList<int>(ConfQ[0].TSlot.begin(), ConfQ[0].TSlot.end()), tslots1);
        QCOMPARE(QList<int>(ConfQ[0].PSlot.begin(), ConfQ[0].PSlot.end()), pslots1);
        QCOMPARE(ConfQ[1].TSlot[0], takenT[0]);
        QCOMPARE(ConfQ[2].TSlot[0], takenT[1]);
        QCOMPARE(ConfQ[0].TType[0], 0);          // row t1's sensor type, on its transducer
        QCOMPARE(ConfQ[0].PType[0], 2);
        QCOMPARE(LufSlots[0].ChannelTypes[0], 0);
        QCOMPARE(LufSlots[0].ChannelTypes[3], 2);

        for (int j = 0; j < 3; ++j) {
            const TConfQ &q = ConfQ[j];
            if (pipes[j] < 0) {
                QCOMPARE(q.GUpper, (std::array<float, 3>{-1.0f, -1.0f, -1.0f}));
                continue;
            }
            const int p = pipes[j];
            QCOMPARE(q.D, ConfStand.PipeD[p]);
            QCOMPARE(q.G0, 0.0f);
            QCOMPARE(q.GUpper, (std::array<float, 3>{-1.0f, ConfStand.PipeGmax[p], 2.0f}));
            QCOMPARE(q.GLower, (std::array<float, 3>{-1.0f, ConfStand.PipeGmin[p], 37.0f}));
        }
        for (const TConfQ &q : ConfQ) {
            QCOMPARE(q.HCoef, (std::array<float, 3>{52.4f, 52.4f, 52.4f}));
            QCOMPARE(q.MxA, (std::array<float, 3>{1.0f, 0.0f, 0.0f}));
            QCOMPARE(q.DtMin, qint16(3));
            QCOMPARE(q.TLow[2], qint16(0));
        }

        PackConfImage();
        QCOMPARE(int(ConfImage[17]), mask);
        // D and G0 of every heat system with pipe limits are in the saved image, also
        // where it has no formula (heat system 3 of schemes 0 and 4).
        for (int j = 0; j < 3; ++j) {
            if (pipes[j] < 0)
                continue;
            QCOMPARE(std::bit_cast<float>(fx::get32(ConfImage, 512 + 4 * j)), ConfStand.PipeD[pipes[j]]);
            QCOMPARE(std::bit_cast<float>(fx::get32(ConfImage, 624 + 4 * j)), 0.0f);
        }
        for (int j = 0; j < 4; ++j)
            QCOMPARE(int(ConfImage[160 + 9 * j]), int(FormulaCatalog[formulas[j]].Code));
        QCOMPARE(int(descWord(ConfImage, 0, 1)), packedG1);
        if (formulas[1] == 8 && gwords[1] == 0x18A4 && three)
            QCOMPARE(int(descWord(ConfImage, 1, 1)), 0x18A4);   // back on slots 4, 5, 6
        for (int b = 0; b < 9; ++b)
            QCOMPARE(ConfImage[160 + 27 + b], ConfImageDefault[160 + 27 + b]);   // heat system 4 untouched
        QCOMPARE(int(ConfImage[24]), 0);
        QCOMPARE(int(ConfImage[18]), 0xFF);
    }

    void createConfFullBore()
    {
        ConfImage = fx::busyImage();
        UnPackConfImage();
        ConfStand = TConfStand();
        ConfStand.Immersion = 0;
        ConfStand.StdFormulaNo = 5;
        CreateConf(TStdPage());
        QCOMPARE(int(LufMask), 0);
        for (const TConfQ &q : ConfQ)
            QCOMPARE(q.FormulaNo, 0);
        QCOMPARE(int(SensorByte), 2);
        QCOMPARE(ImmersionOff, 1);
        PackConfImage();
        QCOMPARE(int(ConfImage[24]), 2);
        QCOMPARE(int(ConfImage[19]), 1);
    }
};

QTEST_GUILESS_MAIN(TestConfigImage)
#include "test_config_image.moc"
