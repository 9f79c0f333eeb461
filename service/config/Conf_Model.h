#pragma once
// The configuration of one QX-7M calculator as the configuration pages edit it:
// common parameters, eight flow-transducer slots, four heat systems and the answers
// of the standard wizard. One configuration is in memory at a time.
#include <QString>
#include <QtGlobal>
#include <array>
#include <memory>

namespace Conf {

// One flow-transducer (ЛУФ) slot of the calculator.
class TLUF
{
public:
    // Sets SlotIndex and SerialText and converts the serial; ChannelTypes, GMin,
    // GMax and ListPos keep their values.
    void Create(int index, const QString &serial);
    // SerialText to packed BCD, lowest digit pair first; the text becomes eight
    // digits. An empty text gives 00 00 00 00. A text that is not a decimal number
    // gives false and changes nothing.
    bool SerialToBcd();
    // SerialBcd to SerialText (hexadecimal digit pairs, byte 3 first); 0 gives "".
    void BcdToSerial();

    int SlotIndex = 0;
    int ListPos = 0;                        // position among the present transducers
    std::array<quint8, 4> SerialBcd{};
    QString SerialText;
    std::array<int, 5> ChannelTypes{};      // t channels 1..3 sensor types, P channels 1..2 ranges
    float GMin = 0;
    float GMax = 0;
};

// One heat system. Sources are list positions of present transducers (or input
// numbers for flow channels of kinds 1..3); NoSource means none.
struct TConfQ
{
    int FormulaNo = 0;                      // catalogue row, 0 = no formula
    std::array<int, 3> GSource{};
    std::array<int, 3> GKind{};             // 0 "элм", 1 "имп", 2 "p1", 3 "p2"
    int GWord = 0;
    std::array<int, 4> TSource{};
    std::array<int, 4> TSlot{};
    std::array<int, 4> TChannel{};
    std::array<int, 4> TType{};
    int TWord = 0;
    std::array<int, 3> PSource{};
    std::array<int, 3> PSlot{};
    std::array<int, 3> PChannel{};
    std::array<int, 3> PType{};
    int PWord = 0;
    int CalcA = 0;
    int HeatMode = 0;
    std::array<float, 3> MxA{};
    std::array<float, 3> GUpper{};
    std::array<float, 3> GLower{};
    float D = 0;
    float G0 = 0;
    std::array<float, 3> HCoef{};
    std::array<float, 3> YCoef{};
    int TxProg = 0;
    qint16 TxValue = 0;
    std::array<qint16, 3> TMin{}, TMax{}, TLow{}, THigh{};
    qint16 DtLow = 0;
    qint16 DtMin = 0;
    int PProg = 0;
    int PxProg = 0;
    qint8 PxValue = 0;
    std::array<qint8, 3> PMin{}, PMax{}, PLow{}, PHigh{};
};

// Answers of the standard wizard for a new project.
class TConfStand
{
public:
    int SystemKind = 0;     // 0 source, 1 consumer closed, 2 consumer open, 3 regional
    quint8 Immersion = 1;   // 1 immersion sensors, 0 full-bore
    quint8 ThreeProbe = 1;  // 1 three probes, 0 one probe
    int StdScheme = 0;
    int StdFormulaNo = 0;
    std::array<float, 2> PipeD{};       // supply (0) and return (1) pipe
    std::array<float, 2> PipeGmax{};
    std::array<float, 2> PipeGmin{};
};

constexpr int NoSource = 8;     // FindLufSlot's "no transducer"; also "no source" in TConfQ

// ---- common parameters ----
extern int HourlyOff;
extern int EventsOff;
extern int Periphery;
extern int PeripheryMode;
extern quint8 UpdSpeed;
extern float Ro;
extern int TaSource;            // 0 built in, k >= 1 the present transducer at position k - 1
extern int TaChannel;
extern int TaType;
extern int TaSlot;
extern quint8 TaByte;
extern int T3IndicationOff;
extern int ImmersionOff;
extern quint8 SensorByte;
extern std::array<quint8, 4> PrintAdapter;
extern QString PrintAdapterText;
extern std::array<std::array<float, 3>, 4> PressurePoly;
extern quint8 ConfFlags;
extern quint8 LufMask;
extern quint8 HighSlot;
extern std::array<quint16, 8> LufTypeWords;
extern std::array<std::array<quint8, 9>, 4> HeatSysDesc;

// ---- slots, heat systems, wizard answers ----
extern std::array<TLUF, 8> LufSlots;
extern std::array<TConfQ, 4> ConfQ;
extern std::array<std::array<quint8, 9>, 4> RawDesc;   // each heat system's descriptor as last decoded or packed
extern TConfStand ConfStand;

// ---- state flags and names ----
extern bool ConfModified;
extern bool LufListChanged;
extern bool NewProject;
extern bool ConfAbort;
extern QString ConfFileName;
extern QString ConfName;
extern QString ConfSaveName;
extern QString FirmwareVersion;

// A transducer is present when it has a serial and its bit in LufMask is set.
bool LufPresent(int slot);

// First present slot at list position pos; NoSource when there is none.
int FindLufSlot(int pos);

// Numbers the present transducers 0, 1, ... in slot order and rebuilds LufList.
void CompactLufList();

// List position of the transducer in `slot`, NoSource when the slot holds none.
int LufListPosOf(int slot);

// Copy the slots' channel types into TType (PType) of every heat system with a
// formula, and the Ta channel's type into TaType. A source without a transducer
// leaves its type as it was.
void RefreshTChannelTypes();
void RefreshPChannelTypes();

// Eight empty slots, the transducer list rebuilt, LufListChanged cleared.
void InitConfig();

// Every global of the configuration unit (model, image, parameter choices, state
// flags and names) back to its start-up value (tests).
void Reset();

// File name without folder and without the four characters from its first ".".
QString ConfNameOf(const QString &fileName);

// A transducer serial as the pages take it: one to eight decimal digits, so that the
// number shown is the number that goes to the meter.
bool LufSerialTextValid(const QString &text);

// Everything a shown configuration consists of: the common parameters, the slots, the
// heat systems with their descriptors, the image and the firmware version. Taken when
// a configuration is shown, put back to drop the edits made since.
struct TModelState;
struct TModelStateDeleter { void operator()(TModelState *s) const; };
using TModelStatePtr = std::unique_ptr<TModelState, TModelStateDeleter>;
TModelStatePtr SaveModel();
void RestoreModel(const TModelState &state);

} // namespace Conf
