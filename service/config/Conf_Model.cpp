/*
 * Holds the single configuration in memory as plain globals and keeps three views of the
 * transducers consistent: the slots, their positions in the compacted list, and the channel types
 * copied into the heat systems. Sources are stored as list positions, so a lookup goes from
 * position to slot to channel type. CompactLufList therefore has to run after a serial or a
 * LufMask bit changes and before the type refreshes. SaveModel and RestoreModel copy the edited
 * state out and back by value.
 */
#include "service/config/Conf_Model.h"

#include "common/Bcd.h"
#include "common/SysUtils.h"
#include "service/config/Conf_Formulas.h"
#include "service/config/Conf_ImageData.h"

#include <QFileInfo>

namespace Conf {

int HourlyOff = 0;
int EventsOff = 0;
int Periphery = 0;
int PeripheryMode = 0;
quint8 UpdSpeed = 0;
float Ro = 0;
int TaSource = 0;
int TaChannel = 0;
int TaType = 0;
int TaSlot = 0;
quint8 TaByte = 0xFF;
int T3IndicationOff = 0;
int ImmersionOff = 0;
quint8 SensorByte = 0;
std::array<quint8, 4> PrintAdapter{};
QString PrintAdapterText;
std::array<std::array<float, 3>, 4> PressurePoly{};
quint8 ConfFlags = 0;
// Bit i belongs to LufSlots[i]; the bit alone doesn't make a transducer present, see LufPresent.
quint8 LufMask = 0;
quint8 HighSlot = 0;
std::array<quint16, 8> LufTypeWords{};
std::array<std::array<quint8, 9>, 4> HeatSysDesc{};

std::array<TLUF, 8> LufSlots;
std::array<TConfQ, 4> ConfQ;
std::array<std::array<quint8, 9>, 4> RawDesc{};
TConfStand ConfStand;

bool ConfModified = false;
bool LufListChanged = false;
bool NewProject = false;
bool ConfAbort = false;
QString ConfFileName;
QString ConfName;
QString ConfSaveName;
QString FirmwareVersion;

void TLUF::Create(int index, const QString &serial)
{
    SlotIndex = index;
    SerialText = serial;
    // Cleared first because SerialToBcd leaves SerialBcd alone when it rejects a text; otherwise
    // the previous serial's digits would stay beside the new text.
    SerialBcd = {};
    SerialToBcd();
}

bool TLUF::SerialToBcd()
{
    if (SerialText.isEmpty()) {
        SerialBcd = {};
        return true;
    }
    // Decimal digits only: a sign or letters would give no valid packed BCD.
    const QString t = SerialText.trimmed();
    // A text of blanks only is rejected, unlike an empty one, which counts as a cleared serial.
    if (t.isEmpty())
        return false;
    for (QChar c : t) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    bool ok = false;
    qint32 n = t.toInt(&ok, 10);
    // Digits alone can still fail here: a value above 2147483647 doesn't fit, and the text is then
    // left as entered.
    if (!ok)
        return false;
    // Rewrites the text in its padded form, so " 1234" becomes "00001234".
    SerialText = common::Format(QStringLiteral("%0.8d"), {n});
    SerialBcd = common::uintToBcd4(quint32(n));
    return true;
}

void TLUF::BcdToSerial()
{
    const QString s = common::bcd4ToText(SerialBcd.data());
    // An all-zero BCD stands for a slot without a serial; the empty text makes LufPresent report
    // it as absent.
    SerialText = (s == QLatin1String("00000000")) ? QString() : s;
}

bool LufPresent(int slot)
{
    // The range check must precede both the array access and the shift; it also lets callers pass
    // NoSource.
    if (slot < 0 || slot >= 8)
        return false;
    return !LufSlots[slot].SerialText.isEmpty() && (LufMask & (1u << slot)) != 0;
}

int FindLufSlot(int pos)
{
    for (int i = 0; i < 8; ++i) {
        // Presence has to be tested too, since absent slots carry ListPos 0 and would otherwise
        // match position 0.
        if (LufPresent(i) && LufSlots[i].ListPos == pos)
            return i;
    }
    return NoSource;
}

// With slots 2 and 5 present they get positions 0 and 1, and LufList becomes "-", serial of 2,
// serial of 5. The leading "-" puts position p at LufList index p + 1.
void CompactLufList()
{
    LufList.clear();
    LufList.append(QStringLiteral("-"));
    int pos = 0;
    for (int i = 0; i < 8; ++i) {
        LufSlots[i].ListPos = 0;
        if (LufPresent(i)) {
            LufSlots[i].ListPos = pos++;
            LufList.append(LufSlots[i].SerialText);
        }
    }
}

int LufListPosOf(int slot)
{
    return LufPresent(slot) ? LufSlots[slot].ListPos : NoSource;
}

namespace {

// Element `element` of the channel types of the transducer at list position pos,
// or -1 when there is none.
int channelTypeAt(int pos, int element)
{
    const int slot = FindLufSlot(pos);
    // FindLufSlot answers NoSource (8) for an unknown position, which this test turns into -1
    // before the array is indexed.
    if (slot >= 8 || element < 0 || element >= 5)
        return -1;
    return LufSlots[slot].ChannelTypes[element];
}

void refreshTaType()
{
    // TaSource is one higher than the list position: 2 means position 1. With 0, the built-in
    // source, TaType is left alone.
    if (TaSource >= 1) {
        const int t = channelTypeAt(TaSource - 1, TaChannel);
        if (t >= 0)
            TaType = t;
    }
}

} // namespace

void RefreshTChannelTypes()
{
    for (TConfQ &q : ConfQ) {
        if (q.FormulaNo == 0)
            continue;
        for (int j = 0; j < 4; ++j) {
            const int t = channelTypeAt(q.TSource[j], q.TChannel[j]);
            if (t >= 0)
                q.TType[j] = t;
        }
    }
    refreshTaType();
}

void RefreshPChannelTypes()
{
    for (TConfQ &q : ConfQ) {
        if (q.FormulaNo == 0)
            continue;
        for (int j = 0; j < 3; ++j) {
            // Pressure ranges follow the three temperature types in ChannelTypes, so PChannel 0
            // reads element 3 and PChannel 1 reads element 4.
            const int t = channelTypeAt(q.PSource[j], 3 + q.PChannel[j]);
            if (t >= 0)
                q.PType[j] = t;
        }
    }
}

void InitConfig()
{
    for (int i = 0; i < 8; ++i) {
        LufSlots[i] = TLUF();
        LufSlots[i].Create(i, QString());
    }
    // Runs after the slots are emptied, so LufList is left with just its "-" entry whatever
    // LufMask holds.
    CompactLufList();
    LufListChanged = false;
}

void Reset()
{
    HourlyOff = EventsOff = 0;
    Periphery = PeripheryMode = 0;
    UpdSpeed = 0;
    Ro = 0;
    TaSource = TaChannel = TaType = TaSlot = 0;
    TaByte = 0xFF;
    T3IndicationOff = ImmersionOff = 0;
    SensorByte = 0;
    PrintAdapter = {};
    PrintAdapterText.clear();
    PressurePoly = {};
    ConfFlags = LufMask = HighSlot = 0;
    LufTypeWords = {};
    HeatSysDesc = {};
    // This leaves SlotIndex at 0 in all eight slots; InitConfig is what numbers them 0 to 7.
    LufSlots = {};
    ConfQ = {};
    RawDesc = {};
    ConfStand = TConfStand();
    ConfModified = LufListChanged = NewProject = ConfAbort = false;
    ConfFileName.clear();
    ConfName.clear();
    ConfSaveName.clear();
    FirmwareVersion.clear();
    ConfImage = ConfImageDefault;
    detail::resetFormulaState();
}

// Stricter than SerialToBcd: surrounding blanks, an empty text and more than eight digits are
// refused here.
bool LufSerialTextValid(const QString &text)
{
    if (text.isEmpty() || text.size() > 8)
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

// Member order is binding, because SaveModel fills this aggregate by position; two swapped
// neighbours of the same type would compile unnoticed. A new field needs an entry here, in
// SaveModel and in RestoreModel.
struct TModelState
{
    int HourlyOff, EventsOff, Periphery, PeripheryMode;
    quint8 UpdSpeed;
    float Ro;
    int TaSource, TaChannel, TaType, TaSlot;
    quint8 TaByte;
    int T3IndicationOff, ImmersionOff;
    quint8 SensorByte;
    std::array<quint8, 4> PrintAdapter;
    QString PrintAdapterText;
    std::array<std::array<float, 3>, 4> PressurePoly;
    quint8 ConfFlags, LufMask, HighSlot;
    std::array<quint16, 8> LufTypeWords;
    std::array<std::array<quint8, 9>, 4> HeatSysDesc;
    std::array<TLUF, 8> LufSlots;
    std::array<TConfQ, 4> ConfQ;
    std::array<std::array<quint8, 9>, 4> RawDesc;
    TConfImage ConfImage;
    QString FirmwareVersion;
    QStringList LufList;
};

// Defined where TModelState is complete, so that holders of a TModelStatePtr can destroy it
// knowing just the forward declaration.
void TModelStateDeleter::operator()(TModelState *s) const
{
    delete s;
}

TModelStatePtr SaveModel()
{
    return TModelStatePtr(new TModelState{
        HourlyOff, EventsOff, Periphery, PeripheryMode, UpdSpeed, Ro, TaSource, TaChannel, TaType, TaSlot,
        TaByte, T3IndicationOff, ImmersionOff, SensorByte, PrintAdapter, PrintAdapterText, PressurePoly,
        ConfFlags, LufMask, HighSlot, LufTypeWords, HeatSysDesc, LufSlots, ConfQ, RawDesc, ConfImage,
        FirmwareVersion, LufList});
}

// Copies from the snapshot without consuming it, so one snapshot can be restored repeatedly.
// ConfStand, the state flags and the names aren't part of it and keep their current values.
void RestoreModel(const TModelState &s)
{
    HourlyOff = s.HourlyOff;
    EventsOff = s.EventsOff;
    Periphery = s.Periphery;
    PeripheryMode = s.PeripheryMode;
    UpdSpeed = s.UpdSpeed;
    Ro = s.Ro;
    TaSource = s.TaSource;
    TaChannel = s.TaChannel;
    TaType = s.TaType;
    TaSlot = s.TaSlot;
    TaByte = s.TaByte;
    T3IndicationOff = s.T3IndicationOff;
    ImmersionOff = s.ImmersionOff;
    SensorByte = s.SensorByte;
    PrintAdapter = s.PrintAdapter;
    PrintAdapterText = s.PrintAdapterText;
    PressurePoly = s.PressurePoly;
    ConfFlags = s.ConfFlags;
    LufMask = s.LufMask;
    HighSlot = s.HighSlot;
    LufTypeWords = s.LufTypeWords;
    HeatSysDesc = s.HeatSysDesc;
    LufSlots = s.LufSlots;
    ConfQ = s.ConfQ;
    RawDesc = s.RawDesc;
    ConfImage = s.ConfImage;
    FirmwareVersion = s.FirmwareVersion;
    // Restored together with the slots, so list positions and LufList agree again without a call
    // to CompactLufList.
    LufList = s.LufList;
}

QString ConfNameOf(const QString &fileName)
{
    QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    // Cuts at the first dot, not the last: "site.cfg" gives "site", but "site.v2.cfg" loses ".v2."
    // and gives "sitecfg". A shorter tail is removed up to its end.
    if (dot >= 0)
        name.remove(dot, 4);
    return name;
}

} // namespace Conf
