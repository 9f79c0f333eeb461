/*
 * Moves a meter's column and curve choices between its Config row and the flag tables the reports
 * read. SetParamFlags fills the tables for one heat system: what the formula provides comes from
 * Conf::FormTypes and Conf::ParamSets, what the user chose from the stored flags. The two store
 * functions go the other way, database first and memory after, so a meter without a row leaves
 * both untouched. Columns are addressed by position in Tables::ConfigFields, so the schema order
 * must not change on its own.
 */
#include "service/reports/Report_Columns.h"

#include "service/config/Conf_Formulas.h"
#include "service/reports/GraphArch_State.h"
#include "service/reports/Tables.h"

namespace Report_ {

namespace {

const QString KeyColumn = QStringLiteral("Приборы");
// Twenty columns per heat system: the fourth starts at 21 + 60 = 81 and ends at 100, right before
// the graph columns.
constexpr int ParamColumnsAt = 21;   // ConfigFields: Q_param1 …
constexpr int GraphColumnsAt = 101;  // Q_graph1 …

// The captions the form gives the boxes.
const char *const DefaultCaptions[ChoiceCount] = {"Q", "M1", "M2", "M3", "M1-M2", "M2-M1", "V1", "V2", "V1-V2", "V2-V1",
                                                  "t1", "t2", "t1-t2", "t3", "t4", "tатм", "P1", "P2", "P3"};

// Under formula "1-8 " M2, M3 and V2 hold flow speeds.
QString formulaCaption(int i, const QString &formulaText)
{
    if (formulaText == QLatin1String("1-8 ")) {
        if (i == 2)
            return QStringLiteral("v2");
        if (i == 3)
            return QStringLiteral("v3");
        if (i == 7)
            return QStringLiteral("v1");
    }
    return QString::fromUtf8(DefaultCaptions[i]);
}

QString column(int at)
{
    return Tables::ConfigFields[size_t(at)].Name;
}

// One Config row's columns as flags; all clear when the meter has no row.
QList<bool> storedFlags(TDM_ &dm, const QString &key, int at, int count)
{
    QStringList names;
    for (int i = 0; i < count; ++i)
        names << dm.Quote(column(at + i));
    QSqlQuery q = dm.Exec(QStringLiteral("SELECT %1 FROM Config WHERE %2 = ?").arg(names.join(QStringLiteral(", ")), dm.Quote(KeyColumn)),
                          {key});
    QList<bool> flags(count, false);
    // NULL and 0 both read as not chosen.
    if (q.next())
        for (int i = 0; i < count; ++i)
            flags[i] = !q.value(i).isNull() && q.value(i).toInt() != 0;
    return flags;
}

// False when the meter has no row.
bool storeFlags(TDM_ &dm, const QString &key, int at, const QList<bool> &flags)
{
    QStringList assigns;
    QVariantList values;
    for (int i = 0; i < flags.size(); ++i) {
        assigns << dm.Quote(column(at + i)) + QStringLiteral(" = ?");
        values << int(flags[i]);
    }
    // The key is bound last because its placeholder stands in the WHERE clause, after the
    // assignments.
    values << key;
    QSqlQuery q = dm.Exec(
        QStringLiteral("UPDATE Config SET %1 WHERE %2 = ?").arg(assigns.join(QStringLiteral(", ")), dm.Quote(KeyColumn)), values);
    return q.numRowsAffected() > 0;
}

} // namespace

void SetParamFlags(TDM_ &dm, int k, const QString &key)
{
    using namespace GraphArch;
    const auto h = size_t(k);
    // Stays -1 for a formula text not in FormTypes; ps is then null and no column counts as
    // provided, though the stored choices are still loaded.
    int set = -1;
    bool extraT3 = false;
    for (const Conf::TFormType &t : Conf::FormTypes) {
        if (t.CodeText == Attr.FormulaText[h]) {
            set = t.ParamSet;
            Attr.FormulaTitle[h] = t.FormulaText;
            extraT3 = t.Flags[Conf::ffT3Indication] != 0;
            break;
        }
    }
    const Conf::TParams *ps = set >= 0 ? &Conf::ParamSets[size_t(set)] : nullptr;
    const QList<bool> chosen = storedFlags(dm, key, ParamColumnsAt + 20 * k, Conf::TParams::FlagCount);
    for (int p = 0; p < Conf::TParams::FlagCount; ++p) {
        bool provided = ps && ps->flag(p) != 0;
        // Index 7 is V2, which parameter set 0 is given here for a P meter whatever its own flag
        // says.
        if (p == 7 && MeterKod == QLatin1String("P") && set == 0)
            provided = true;
        // t3 also comes with a form type that has the ffT3Indication flag, even if the parameter
        // set lacks it.
        if (p == 13)
            provided = ps && (ps->flag(p) != 0 || extraT3);
        Conf::AvailableParams[h].flag(p) = provided ? 1 : 0;
        if (p < ChoiceCount)
            ParamFlags[h][size_t(p)] = provided ? 1 : 0;
        Conf::ReportColumns[h].flag(p) = chosen[p] ? 1 : 0;
    }
    const QList<bool> curves = storedFlags(dm, key, GraphColumnsAt + ChoiceCount * k, ChoiceCount);
    for (int i = 0; i < ChoiceCount; ++i)
        GraphFlags[h][size_t(i)] = curves[i] ? 1 : 0;
}

void StoreReportColumns(TDM_ &dm, const QString &key, int h, const TChoice &checked)
{
    // TChoice holds 19 flags, so for h = 1 columns 41 to 59 are written and 60 is left alone.
    if (!storeFlags(dm, key, ParamColumnsAt + 20 * h, QList<bool>(checked.begin(), checked.end())))
        return;
    for (int i = 0; i < ChoiceCount; ++i)
        Conf::ReportColumns[size_t(h)].flag(i) = checked[size_t(i)] ? 1 : 0;
}

void StoreGraphFlags(TDM_ &dm, const QString &key, const std::array<TChoice, 4> &checked)
{
    QList<bool> all;
    for (const TChoice &c : checked)
        all.append(QList<bool>(c.begin(), c.end()));
    if (!storeFlags(dm, key, GraphColumnsAt, all))
        return;
    // Position n splits back into system and curve: n = 40 is system 2, curve 2.
    for (int n = 0; n < 4 * ChoiceCount; ++n)
        GraphArch::GraphFlags[size_t(n / ChoiceCount)][size_t(n % ChoiceCount)] = all[n] ? 1 : 0;
}

bool CheckGraphs_()
{
    for (const auto &system : GraphArch::GraphFlags)
        for (quint8 f : system)
            if (f == 1)
                return true;
    return false;
}

QString ColumnBoxCaption(int i, const QString &formulaText, const QString &meterKod)
{
    // The meter's own captions win over the formula's; other indexes fall through to
    // formulaCaption.
    if (meterKod == QLatin1String("P")) {
        if (i == 11)
            return QStringLiteral("tk");
        if (i == 12)
            return QStringLiteral("t1-tk");
        if (i == 17)
            return QStringLiteral("Pk");
    }
    return formulaCaption(i, formulaText);
}

QString GraphBoxCaption(int i, const QString &formulaText)
{
    return formulaCaption(i, formulaText);
}

} // namespace Report_
