#pragma once
// Report state shared by the import, the report window, the reports, the exports and
// the time diagrams: the chosen meter's attributes, the report kinds' texts, the
// parameter and curve flags, the configuration texts of the last imported file and
// the busy panel's progress and abort flag.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <array>

namespace GraphArch {

// Attributes of the chosen meter; arrays are indexed by heat system 0..3.
struct TAttr
{
    QString Organization;
    std::array<QString, 4> Abonent;      // an empty one reads as Abonent[0]
    std::array<QString, 4> D1, D2;
    std::array<QString, 4> Gmax, Gmin, G2max, G2min;
    QString MeterNumber;                 // eight hexadecimal digits of the address, most significant first
    QString DeviceType;                  // "Теплосчётчик" or "Счётчик-расходомер"
    QString Version;
    std::array<QString, 4> FormulaText;  // formula code text ("1-4 ", "1-10") or "Нет "
    std::array<QString, 4> FormulaTitle; // the formula's text from the formula types
    QString DateRead;
    QString PeriodBegText, PeriodEndText; // "dd.mm.yyyy"
    QDate NewestDaily, NewestHourly;     // newest daily and hourly record of the imported file
    std::array<quint8, 4> FormulaCode{}; // the file header's formula byte
};

// One archive report kind (Report_::HeadIndex): hourly, daily, shift.
struct THeadArch
{
    QDateTime FirstDate, LastDate;
    QString Title;      // "Почасовая", "Посуточная", "Посменная"
    QString TableWord;  // "Часовая", "Суточная", "Часовая"
};

extern QString ShiftNo;
extern TAttr Attr;
extern QDateTime PeriodBeg, PeriodEnd;
extern QDateTime ShiftTimeBeg, ShiftTimeEnd;
// Heat system j provides curve i (order of Tables::GraphsNames); the user chose it.
extern std::array<std::array<quint8, 19>, 4> ParamFlags;
extern std::array<std::array<quint8, 19>, 4> GraphFlags;
extern std::array<THeadArch, 3> HeadArch;
extern QString MeterKod;                // Config.kod of the chosen meter
// Configuration texts: per flow-transducer slot, and per heat system the formula and
// the ten channels G1, G2, G3, t1, t2, t3, t4, P1, P2, P3.
extern std::array<QString, 8> IBSerials;
extern std::array<std::array<QString, 11>, 4> Contours;
extern bool IBByNumber;
extern int ProgressPercent;             // 0..100, shown by the busy panel
extern bool AbortRequested;             // set by "Прервать" and when the busy panel stops

// Every global above as at start-up (the kinds' texts set).
void Reset();

} // namespace GraphArch
