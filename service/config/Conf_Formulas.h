#pragma once
// Heat-calculation formulas of the QX-7M, their parameter sets and the option
// lists of the configuration pages. Filled once before any window exists.
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>

namespace Conf {

// One row of the formula catalogue.
struct TFormulList
{
    int Number;     // row index 0..35
    QString Text;   // shown in lists and on the parameter map
    int Scheme;     // scheme picture 0, 2, 4, 6; 255 = none
    quint8 Code;    // meter formula code: (group - 1) * 16 + (number - 1); 255 = none
};

// Flag indexes of TFormType::Flags: which limit fields a formula uses.
enum TFormFlag {
    ffG1Upper, ffG2Upper, ffG3Upper, ffG1Lower, ffG2Lower, ffG3Lower,
    ffT1Row, ffT2Row, ffT3Row, ffDtLimits, ffP1Row, ffP2Row, ffP3Row, ffT3Indication,
};

// One formula type, keyed by its four-character code text ("1-1 ", "1-10").
struct TFormType
{
    QString CodeText;
    QString FormulaText;
    int ParamSet;                   // index into ParamSets, -1 for none
    std::array<quint8, 14> Flags;   // see TFormFlag
};

// One integrating parameter of a parameter set; the floats hold the report's
// integrator readings.
struct TMeas
{
    quint8 Flag = 0;
    float StartValue = 0;
    float NewYearValue = 0;
    float EndValue = 0;
    float YearEndValue = 0;
    QString ColumnName;
};

// Which archive columns a heat system provides (or a report shows).
struct TParams
{
    TMeas Q, M1, M2, M3;
    quint8 M1_M2 = 0, M2_M1 = 0;
    TMeas V1, V2;
    quint8 V1_V2 = 0, V2_V1 = 0, t1 = 0, t2 = 0, t1_t2 = 0, t3 = 0, t4 = 0, Tatm = 0, P1 = 0, P2 = 0, P3 = 0;
    TMeas Tp;

    // The twenty flags in the order above (Q, M1, M2, M3, M1-M2, M2-M1, V1, V2,
    // V1-V2, V2-V1, t1, t2, t1-t2, t3, t4, tатм, P1, P2, P3, Tp); a TMeas gives its Flag.
    static constexpr int FlagCount = 20;
    quint8 &flag(int index);
    quint8 flag(int index) const;
};

extern const std::array<TFormulList, 36> FormulaCatalog;
extern const std::array<int, 4> FormulaGroupSizes;     // 16, 6, 6, 7
extern const std::array<TFormType, 35> FormTypes;      // row i describes catalogue row i + 1
extern const std::array<TParams, 14> ParamSets;

// Per heat system: the parameters the chosen meter provides and the report columns
// the user chose. AvailableParams starts with the column names of its TMeas entries.
extern std::array<TParams, 4> AvailableParams;
extern std::array<TParams, 4> ReportColumns;

extern const QStringList GKindNames;
extern const QStringList ChannelNames;
extern const QStringList TSensorNames;
extern const QStringList PRangeNames;
extern QStringList LufList;                 // "-" and the present flow transducers; empty at start
extern const QStringList SpeedNames;
extern const QStringList OnOffNames;
extern const QStringList PeripheryNames;
extern const QStringList FlowModeNames;
extern const QStringList LonProtocolNames;
extern const QStringList PeripheryModeCaptions;
extern const QStringList PulseInputNames;
extern const QStringList CircuitNames;

namespace detail {
// AvailableParams, ReportColumns and LufList as at start-up (part of Conf::Reset).
void resetFormulaState();
} // namespace detail

// First catalogue row whose meter code is `code`; 0 (no formula) when none is.
int FormulaByMeterCode(quint8 code);

// Parameter-set index of the first formula type whose code text equals codeText
// exactly; -1 when none does (also for the types without a set, "1-14" and "1-15").
int FindFormType(const QString &codeText);

// Item `index` of an option list, or the index as a decimal number when the list has
// no such item (values decoded from an image may lie outside the lists).
QString OptionText(const QStringList &list, int index);

} // namespace Conf
