/*
 * Describes a table of meter readings: its columns, its date lines, the total of a column and the
 * legend of error letters. ReadingColumns gives each column a pointer to its Conf::TMeas, and
 * ReadingLines gives each line a pointer to a member of that type, so a cell's value is the line's
 * member of the column's object. The formula texts and MeterKod in GraphArch must be set first, as
 * they decide columns and captions.
 */
#include "service/reports/Report_Bottom.h"

#include "service/reports/GraphArch_State.h"

namespace Report_ {

// The trailing space belongs to the code text; h runs from 0 to 3.
bool IsSpeeds(int h) { return GraphArch::Attr.FormulaText[std::size_t(h)] == QLatin1String("1-8 "); }
bool IsMeterP() { return GraphArch::MeterKod == QLatin1String("P"); }

float TotalOf(const TTotal &T, int column)
{
    switch (column) {
    case rcQ: return T.Q; case rcM1: return T.M1; case rcM2: return T.M2; case rcM3: return T.M3;
    case rcM1_M2: return T.M1_M2; case rcM2_M1: return T.M2_M1; case rcV1: return T.V1; case rcV2: return T.V2;
    case rcV1_V2: return T.V1_V2; case rcV2_V1: return T.V2_V1; case rct1: return T.t1; case rct2: return T.t2;
    case rct1_t2: return T.t1_t2; case rct3: return T.t3; case rct4: return T.t4; case rctatm: return T.tatm;
    case rcP1: return T.P1; case rcP2: return T.P2; case rcP3: return T.P3;
    // Columns without a case above, such as rcTp, end here.
    default: return 0;
    }
}

bool IsDifference(int column)
{
    return column == rcM1_M2 || column == rcM2_M1 || column == rcV1_V2 || column == rcV2_V1;
}

std::vector<TReadingColumn> ReadingColumns(int h, const Conf::TParams &shown, const TTotal &T, const TTimeBalance &B)
{
    const Conf::TParams &avail = Conf::AvailableParams[std::size_t(h)];
    const bool sp = IsSpeeds(h);
    std::vector<TReadingColumn> out;
    auto add = [&](int col, bool when, const QString &cap, const Conf::TMeas &m, float total) {
        // Both must hold: the column suits the formula and its flag is set in shown. The stored
        // pointer leads into Conf::AvailableParams, not to a copy, so later changes there show
        // through.
        if (when && shown.flag(col))
            out.push_back({col, cap, &m, total});
    };
    add(rcQ, true, QStringLiteral("Q, Гкал"), avail.Q, T.Q);
    add(rcM1, true, QStringLiteral("M1, Тонн"), avail.M1, T.M1);
    add(rcM2, !sp, QStringLiteral("M2, Тонн"), avail.M2, T.M2);
    add(rcM3, !sp, QStringLiteral("M3, Тонн"), avail.M3, T.M3);
    add(rcV1, true, QStringLiteral("V1, м3"), avail.V1, T.V1);
    add(rcV2, !sp, IsMeterP() ? QStringLiteral("V1н, м3") : QStringLiteral("V2, м3"), avail.V2, T.V2);
    add(rcTp, true, QStringLiteral("Tp, час"), avail.Tp, B.Tp);
    return out;
}

std::vector<TReadingLine> ReadingLines(const TTotal &T)
{
    // The end and start lines are given in any case; the two between need their dates, so the
    // result has two to four lines.
    std::vector<TReadingLine> out{{T.EndDate, T.EndTime, &Conf::TMeas::EndValue}};
    if (!T.NewYearDate.isEmpty())
        out.push_back({T.NewYearDate, T.NewYearTime, &Conf::TMeas::NewYearValue});
    if (!T.YearEndDate.isEmpty())
        out.push_back({T.YearEndDate, T.YearEndTime, &Conf::TMeas::YearEndValue});
    out.push_back({T.StartDate, T.StartTime, &Conf::TMeas::StartValue});
    return out;
}

const QStringList &ErrorLegend()
{
    static const QStringList legend{QStringLiteral("Классификация ошибок:"), QStringLiteral("D-отключение по t1-t2<min"),
                                    QStringLiteral("g/G-отключение по Gmin/Gmax"), QStringLiteral("E-функциональный отказ"),
                                    QStringLiteral("c-отключение счёта")};
    return legend;
}

} // namespace Report_
