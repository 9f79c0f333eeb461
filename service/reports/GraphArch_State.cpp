/*
 * Defines the shared report state as plain globals; startHeadArch supplies the report kinds' texts
 * both at start-up and in Reset, so the two states agree.
 */
#include "service/reports/GraphArch_State.h"

#include "service/reports/Report_Kind.h"
#include "service/reports/Tables.h"

#include <algorithm>

namespace GraphArch {

namespace {
std::array<THeadArch, 3> startHeadArch()
{
    std::array<THeadArch, 3> h;
    h[0].Title = QStringLiteral("Почасовая");
    h[0].TableWord = Tables::HourWord;
    h[1].Title = QStringLiteral("Посуточная");
    h[1].TableWord = Tables::DayWord;
    h[2].Title = QStringLiteral("Посменная");
    // Shifts take the hourly word: this kind has no table of its own and works on the hourly one.
    h[2].TableWord = Tables::HourWord;
    return h;
}
} // namespace

QString ShiftNo;
TAttr Attr;
QDateTime PeriodBeg, PeriodEnd;
QDateTime ShiftTimeBeg, ShiftTimeEnd;
std::array<std::array<quint8, 19>, 4> ParamFlags{};
std::array<std::array<quint8, 19>, 4> GraphFlags{};
std::array<THeadArch, 3> HeadArch = startHeadArch();
// Checked when compiling: HeadIndex of an archive kind must stay below 3, the size of HeadArch.
// The texts themselves are not checked.
static_assert(std::ranges::all_of(Report_::ReportKinds,
                                  [](Report_::TReportKind k) {
                                      return !Report_::IsArchiveKind(k) ||
                                             Report_::HeadIndex(k) < std::tuple_size_v<decltype(HeadArch)>;
                                  }),
              "every archive kind needs its HeadArch entry (its Title and TableWord in startHeadArch)");
QString MeterKod;
std::array<QString, 8> IBSerials;
std::array<std::array<QString, 11>, 4> Contours;
bool IBByNumber = false;
int ProgressPercent = 0;
bool AbortRequested = false;

// A global added above needs its line here too, or it keeps its old value. The kinds' dates become
// null because startHeadArch sets texts only.
void Reset()
{
    ShiftNo.clear();
    Attr = TAttr();
    PeriodBeg = PeriodEnd = ShiftTimeBeg = ShiftTimeEnd = QDateTime();
    ParamFlags = {};
    GraphFlags = {};
    HeadArch = startHeadArch();
    MeterKod.clear();
    IBSerials = {};
    Contours = {};
    IBByNumber = false;
    ProgressPercent = 0;
    AbortRequested = false;
}

} // namespace GraphArch
