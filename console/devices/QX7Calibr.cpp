/*
 * Keeps the calibration and averaged-result tables of the QX7 page as text cells, and does all
 * arithmetic on them: deviations, corrections, translation between Gi and Ge, the pairs file and
 * its backups. Row 0 of a table holds the headings, so point r sits in row r and in the model at
 * index r - 1. The free functions take tables as arguments; TCalibrPage strings them into user
 * commands on its own Calibr and Result. Commands that ask the user something do so first, then
 * write a backup of Calibr before changing it, and give up if that write fails. Changed rows are
 * put back in order by Gi at the end, so a row number taken before a command may name another
 * point after it.
 */
#include "console/devices/QX7Calibr.h"

#include "common/CodePages.h"
#include "common/FileWrite.h"
#include "common/Messages.h"
#include "common/SysUtils.h"
#include "console/devices/QX7Y.h"
#include "console/devices/TableSort.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace QX7Calibr {

namespace {

QString fmt(const char *pattern, double v)
{
    return common::Format(QString::fromLatin1(pattern), {v});
}

} // namespace

// ---- TCells

TCells::TCells(int cols, int rows)
    : m_cols(qMax(1, cols))
{
    // The table starts with no rows; this gives it at least the heading row, each row m_cols wide.
    SetRowCount(rows);
}

// Keeps row 0 whatever is asked for, cuts from the bottom, and pads with rows of exactly m_cols
// empty cells. Cell, SetCell and SetRow check the column against m_cols alone, so a shorter row
// would break their indexing.
void TCells::SetRowCount(int n)
{
    n = qMax(1, n);
    while (m_rows.size() > n)
        m_rows.removeLast();
    while (m_rows.size() < n) {
        QStringList r;
        for (int c = 0; c < m_cols; ++c)
            r.append(QString());
        m_rows.append(r);
    }
}

// Outside the table the answer is an empty text, the same as for an empty cell, so callers may
// probe column 3 of a narrow layout.
QString TCells::Cell(int col, int row) const
{
    if (row < 0 || row >= RowCount() || col < 0 || col >= m_cols)
        return QString();
    return m_rows.at(row).at(col);
}

void TCells::SetCell(int col, int row, const QString &text)
{
    if (row < 0 || row >= RowCount() || col < 0 || col >= m_cols)
        return;
    m_rows[row][col] = text;
}

// The row keeps its width: a list that is too short leaves the remaining cells empty and a longer
// one is cut. Passing an empty list therefore clears the row, its label in column 0 included.
void TCells::SetRow(int row, const QStringList &cells)
{
    if (row < 0 || row >= RowCount())
        return;
    for (int c = 0; c < m_cols; ++c)
        m_rows[row][c] = cells.value(c);
}

// Orders the points by Gi, column 1, leaving the heading row out. Whole rows are exchanged, so a
// point's Ge, Shs and label travel with its Gi.
void TCells::Sort()
{
    TableSort::Rising(
        1, RowCount() - 1, [this](int row, double &v) { return CellNumber(Cell(1, row), v); },
        [this](int row) { m_rows.swapItemsAt(row, row + 1); });
}

// Labels follow their rows through Sort, and rows added by the page's commands come with an empty
// label; this writes them again by position.
void TCells::Renumber()
{
    for (int r = 1; r < RowCount(); ++r)
        SetCell(0, r, PointLabel(r));
}

QString PointLabel(int row)
{
    return QStringLiteral("Точка ") + QString::number(row);
}

// ---- texts

QString GiText(double v, bool compat, const char *other)
{
    return fmt(compat ? "%9.7e" : other, v);
}

QString GeText(double v)
{
    return fmt("%8.8f", v);
}

QString ShsText(double v)
{
    return fmt("%17.10f", v);
}

// Gives a number but no sign of whether the text was readable. Where an unreadable cell has to be
// skipped or left alone, CellNumber is used instead.
double CellValue(const QString &text)
{
    return double(QX7Y::StrToFloatSafe(text));
}

bool CellNumber(const QString &text, double &v)
{
    return QX7Y::TryStrictFloat(text, v);
}

// ---- layout

int CalibrColumns(bool shs)
{
    return shs ? 5 : 4;
}

int ResultColumns(bool shs)
{
    return shs ? 6 : 5;
}

// The deviation is the last column of the calibration table in both layouts. The result table has
// one more column before it, so its deviation is at this index plus one.
int CalibrDeviationCol(bool shs)
{
    return shs ? 4 : 3;
}

QStringList CalibrHeaders(bool shs)
{
    QStringList h{QStringLiteral("Gi - внутр. зн."), QStringLiteral("Ge - эт. расход")};
    if (shs)
        h << QStringLiteral("Shs - внутр. зн.");
    h << QStringLiteral("% отклонения");
    return h;
}

// The order must match the columns from 1 on, since relayout writes heading c - 1 into column c.
QStringList ResultHeaders(bool shs)
{
    QStringList h{QStringLiteral("Gi - средн. зн."), QStringLiteral("Ge - средн. эт. расход")};
    if (shs)
        h << QStringLiteral("Shs - средн. зн.");
    h << QStringLiteral("Расч. погр. %") << QStringLiteral("% отклонения");
    return h;
}

namespace {

// Puts in or takes out the column `at` when the column count changes to `cols`.
void relayout(TCells &t, int cols, int at, const QStringList &heads)
{
    // The rows are rebuilt in a new table because the width of a TCells is fixed at construction.
    // With at = 3, a calibration row of label, Gi, Ge, deviation gets an empty cell between Ge and
    // deviation; going back removes that cell and its Shs text is lost.
    if (t.ColCount() != cols) {
        TCells n(cols, t.RowCount());
        const bool insert = cols > t.ColCount();
        for (int r = 0; r < t.RowCount(); ++r) {
            QStringList row = t.Row(r);
            if (insert)
                row.insert(at, QString());
            else if (row.size() > at)
                row.removeAt(at);
            n.SetRow(r, row);
        }
        t = n;
    }
    // Column 0 of the heading row is left as it was. The other headings are written even when the
    // width did not change.
    for (int c = 1; c < cols; ++c)
        t.SetCell(c, 0, heads.value(c - 1));
}

} // namespace

void SetShsLayout(TCells &calibr, TCells &result, bool shs)
{
    // Column 3 is the place of Shs in both tables, right after Gi and Ge, so one index serves both
    // calls.
    relayout(calibr, CalibrColumns(shs), 3, CalibrHeaders(shs));
    relayout(result, ResultColumns(shs), 3, ResultHeaders(shs));
}

// Flows and internal values below 100000 in magnitude; the texts of the model's
// "%17.10f" are 17 characters wide up to there.
QStringList CalibrColumnSamples(bool shs, bool compat)
{
    // One text per column in column order, the label first, so the list is as long as
    // CalibrColumns says.
    QStringList s{PointLabel(MaxPoints), compat ? GiText(-1.234567e-15, true) : GiText(-99999.0, false),
                  ShsText(99999.0)};
    if (shs)
        s << ShsText(99999.0);
    s << fmt("%f", -100.0);
    return s;
}

QStringList ResultColumnSamples(bool shs, bool compat)
{
    QStringList s{PointLabel(MaxPoints), compat ? GiText(-1.234567e-15, true) : GiText(-99999.0, false),
                  GeText(-99999.0)};
    if (shs)
        s << GeText(-99999.0);
    s << fmt("%g", -0.1234567) << fmt("%f", -100.0);
    return s;
}

// ---- editing by hand

bool CalibrCellEditable(int col, int row, int colCount)
{
    // Shuts out the headings, the labels and the last column, which holds the computed deviation.
    // With 4 columns, columns 1 and 2 can be edited; with 5, column 3 (Shs) as well.
    return row >= 1 && col >= 1 && col < colCount - 1;
}

void EditTextToModel(int col, int row, const QString &text, bool shs, TQX7Y &model)
{
    // Without Shs, column 3 is the deviation, which has no counterpart in the model.
    if (row < 1 || row > MaxPoints || col < 1 || col > 3 || (col == 3 && !shs))
        return;
    const float v = float(CellValue(text));
    // The setters act on the model's current point, so the index is set first. It stays on the
    // edited point afterwards, whereas TableToModel puts the old index back.
    model.SetIndexOfTable(row - 1);
    switch (col) {
    case 1: model.SetCurValue(v); break;
    case 2: model.SetAbsValue(v); break;
    default: model.SetShsValue(v); break;
    }
}

// Fills Shs cells that are still empty in rows having a Gi or a Ge; a value already there is kept.
// Table row r is taken to be the model's point r - 1, so the rows must still be in the model's
// order. The result tells whether a cell was filled.
bool ShsFromModel(TCells &calibr, const TQX7Y &model)
{
    if (calibr.ColCount() < CalibrColumns(true))
        return false;
    bool filled = false;
    for (int r = 1; r < calibr.RowCount() && r <= MaxPoints; ++r) {
        const bool point = !calibr.Cell(1, r).trimmed().isEmpty() || !calibr.Cell(2, r).trimmed().isEmpty();
        if (point && calibr.Cell(3, r).trimmed().isEmpty()) {
            calibr.SetCell(3, r, ShsText(double(model.Shs[size_t(r - 1)])));
            filled = true;
        }
    }
    return filled;
}

// ---- checks

bool HasEmptyCalibrationCells(const TCells &calibr)
{
    // Shs is not looked at: a row with Gi and Ge but no Shs counts as filled.
    for (int r = 1; r < calibr.RowCount(); ++r)
        if (calibr.Cell(1, r).trimmed().isEmpty() || calibr.Cell(2, r).trimmed().isEmpty())
            return true;
    return false;
}

bool TooManyPoints(const TCells &calibr)
{
    // This is the meter's own limit, apart from MaxPoints, which bounds what the page lets into
    // the table.
    return calibr.RowCount() - 1 > MeterMaxPoints;
}

bool CanWriteToMeter(int pointCount)
{
    return pointCount >= MeterMinPoints && pointCount <= MeterMaxPoints;
}

// Copies the points by moving the model's current index along them, then restores that index, so
// the model's selection survives. Points beyond MaxPoints are left out of the count too. Without
// Shs the model's Shs values stay as they are.
void TableToModel(const TCells &calibr, bool shs, TQX7Y &model)
{
    const int n = qMin(calibr.RowCount() - 1, MaxPoints);
    const int keep = model.IndexOfTable();
    for (int i = 0; i < n; ++i) {
        model.SetIndexOfTable(i);
        model.SetCurValue(float(CellValue(calibr.Cell(1, i + 1))));
        model.SetAbsValue(float(CellValue(calibr.Cell(2, i + 1))));
        if (shs)
            model.SetShsValue(float(CellValue(calibr.Cell(3, i + 1))));
    }
    model.SetCountOfTable(n);
    model.SetIndexOfTable(keep);
}

// ---- deviations

namespace {

bool filterTakes(int filter, double ge)
{
    switch (filter) {
    case fiAll: return true;
    case fiNonNegative: return ge >= 0;
    // An unknown filter takes no row, which leaves the deviation cells empty and the graph without
    // points.
    default: return false;
    }
}

struct TRowValues
{
    double gi, ge;
};

// Reads every row, clears its deviation cell and finds the largest Ge (and below it
// the second largest).
QList<TRowValues> readPass(TCells &t, int devCol, TPassMaximum &m)
{
    QList<TRowValues> rows;
    for (int r = 1; r < t.RowCount(); ++r) {
        const double gi = CellValue(t.Cell(1, r));
        const double ge = CellValue(t.Cell(2, r));
        // Cleared for all rows before anything is computed, so a row that pass skips shows an
        // empty cell and not a deviation from an earlier run.
        t.SetCell(devCol, r, QString());
        rows.append({gi, ge});
        // The strict comparison makes the first of several rows with the same largest Ge the
        // reference.
        if (ge > m.MaxGe) {
            m.MaxGe = ge;
            m.GiAtMaxGe = gi;
            m.MaxGeRow = r;
        }
    }
    // Needs a second loop because the maximum must be final first. Rows equal to the maximum are
    // passed over: of Ge 10, 5, 10 the second is 5, so the two reference points differ in Ge.
    for (const TRowValues &v : rows)
        if (v.ge < m.MaxGe && v.ge > m.SecondGe) {
            m.SecondGe = v.ge;
            m.GiAtSecondGe = v.gi;
        }
    return rows;
}

// Compares each Gi with a straight reference line and returns the graph points, writing the same
// deviation into the table. The line comes from the table's own largest Ge, so editing that one
// point changes the deviations of the others.
QList<TGraphPoint> pass(TCells &t, int devCol, bool modeA, int filter, TPassMaximum &m)
{
    const QList<TRowValues> rows = readPass(t, devCol, m);
    QList<TGraphPoint> points;
    if (m.MaxGe == 0)
        return points;
    for (int i = 0; i < rows.size(); ++i) {
        const double gi = rows.at(i).gi, ge = rows.at(i).ge;
        if (!filterTakes(filter, ge))
            continue;
        double dev = 0;
        // The line runs through the origin and the point of the largest Ge. If that point is Gi 2
        // at Ge 100, a row with Ge 50 should have Gi 1; a Gi of 1.02 there gives 2 %.
        if (modeA) {
            const double expected = m.GiAtMaxGe * ge / m.MaxGe;
            if (expected == 0)
                continue;
            dev = (gi / expected - 1) * 100;
        } else {
            // The line runs through the two points of largest Ge. With Gi 2.1 at Ge 100 and Gi 1.1
            // at Ge 50, Ge 10 should have 2.1 - 1 * 90 / 50 = 0.3; a Gi of 0.33 there gives 10 %.
            const double expected =
                m.GiAtMaxGe - (m.GiAtMaxGe - m.GiAtSecondGe) * (m.MaxGe - ge) / (m.MaxGe - m.SecondGe);
            // The deviation is a share of the expected value, so a zero or non-finite one leaves
            // the row without a deviation and off the graph.
            if (expected == 0 || !std::isfinite(expected))
                continue;
            dev = (gi - expected) / expected * 100;
        }
        t.SetCell(devCol, i + 1, fmt("%f", dev));
        // The table row goes along with the point, because the sort below breaks the link between
        // list position and row.
        points.append({ge, dev, i + 1});
    }
    // The graph runs by Ge while the table is ordered by Gi. Points of equal Ge keep their table
    // order.
    std::stable_sort(points.begin(), points.end(),
                     [](const TGraphPoint &a, const TGraphPoint &b) { return a.Ge < b.Ge; });
    return points;
}

} // namespace

// Each table is measured against its own maximum. The maximum handed out as Window is that of
// Calibr in mode A and that of Result otherwise.
TDeviations RecomputeDeviations(TCells &calibr, TCells &result, bool shs, bool modeA, int filter)
{
    TDeviations d;
    const int c = CalibrDeviationCol(shs);
    d.Calibr = pass(calibr, c, modeA, filter, d.CalibrMax);
    d.Result = pass(result, c + 1, modeA, filter, d.ResultMax);
    d.Window = modeA ? d.CalibrMax : d.ResultMax;
    return d;
}

float DragStep(float oldY, int lastY, int y, int ticks)
{
    // A y smaller than lastY raises the value by 0.01 per unit and tick: from 2, moving y from 100
    // to 90 with 5 ticks gives 2.5.
    return oldY + float(lastY - y) * 0.01f * float(ticks);
}

void DragPoint(TCells &calibr, int row, double oldY, double newY, bool compat)
{
    if (row < 1 || row >= calibr.RowCount())
        return;
    const double gi = CellValue(calibr.Cell(1, row));
    // The change in percent scales Gi the opposite way: raising the point from 0 to 2 turns a Gi
    // of 1 into 0.98. The table is not sorted here, so row still names the same point for the next
    // drag step.
    calibr.SetCell(1, row, GiText(((oldY - newY) / 100 + 1) * gi, compat));
}

// ---- corrections

int FindZeroFlowRow(const TCells &calibr, int *sRow)
{
    // Gives the first row with Ge = 0, or the last row when there is none, which then serves as
    // the fixed point of a correction. With no points the result is -1 and sRow is left untouched;
    // otherwise sRow ends on the returned row.
    if (calibr.RowCount() < 2)
        return -1;
    for (int r = 1; r < calibr.RowCount(); ++r) {
        if (sRow)
            *sRow = r;
        if (CellValue(calibr.Cell(2, r)) == 0)
            return r;
    }
    return calibr.RowCount() - 1;
}

// Scales the step from the neighbour nearer the zero row and leaves that neighbour alone. With the
// neighbour at 1, the point at 2 and 5 %, the new Gi is 1 + 1 * 0.95 = 1.95. The zero row itself
// is not corrected; then, as for a row outside the table, nothing is written and the result is
// empty.
std::optional<double> CorrectPointGi(TCells &calibr, int row, int zeroRow, double percent, bool compat,
                                     const char *other)
{
    if (row == zeroRow || zeroRow <= 0)
        return std::nullopt;
    const double f = (100 - percent) / 100;
    auto g = [&](int r) { return CellValue(calibr.Cell(1, r)); };
    double v = 0;
    if (zeroRow < row && row >= 2 && row <= calibr.RowCount() - 1)
        v = g(row - 1) + (g(row) - g(row - 1)) * f;
    else if (row < zeroRow && row >= 1 && row <= calibr.RowCount() - 2)
        v = g(row + 1) - (g(row + 1) - g(row)) * f;
    else
        return std::nullopt;
    calibr.SetCell(1, row, GiText(v, compat, other));
    return v;
}

void CorrectAllGi(TCells &calibr, int zeroRow, double percent, bool compat)
{
    // Works from both ends towards the zero row, so each step is measured from a neighbour not yet
    // corrected. For Gi 0, 1, 2 with the zero row first and 10 %, the result is 0, 0.9, 1.9;
    // starting next to zero would give 1.89 for the last.
    for (int r = calibr.RowCount() - 1; r >= zeroRow + 1; --r)
        CorrectPointGi(calibr, r, zeroRow, percent, compat, "%8.8f");
    for (int r = 1; r <= zeroRow - 1; ++r)
        CorrectPointGi(calibr, r, zeroRow, percent, compat, "%8.8f");
}

// Divides each Gi by the same factor, the zero-flow point included: 25 % turns 1 into 0.8. Cells
// that hold no number are left as they are.
void ShiftAllGi(TCells &calibr, double percent, bool compat)
{
    for (int r = 1; r < calibr.RowCount(); ++r) {
        double gi = 0;
        if (CellNumber(calibr.Cell(1, r), gi))
            calibr.SetCell(1, r, GiText(gi / (percent / 100 + 1), compat));
    }
}

// ---- translation

void GiToGv(const float *gi, const float *ge, int count, double x, TTranslation &t)
{
    t.Gi = x;
    if (count < 2)
        return;
    // The last segment stands in when x lies beyond all points; t.Segment is then not set. Gi must
    // rise along the table, as Sort leaves it, for the first match to be the right one.
    int i = count - 2;
    for (int s = 0; s <= count - 2; ++s)
        if (x <= double(gi[s + 1])) {
            i = s;
            t.Segment = s;
            break;
        }
    // Values outside the table are extrapolated along the end segments. For gi 0, 1, 3 and ge 0,
    // 10, 40, x = 2 gives 10 + 1 * 30 / 2 = 25, and x = 4 gives 55. Two points with the same Gi
    // would divide by zero, so the first one's Ge is taken.
    const double g0 = gi[i], g1 = gi[i + 1], e0 = ge[i], e1 = ge[i + 1];
    if (x == g1)
        t.Gv = e1;
    else if (g1 == g0)
        t.Gv = e0;
    else
        t.Gv = (x - g0) * (e1 - e0) / (g1 - g0) + e0;
}

void GvToGi(const float *gi, const float *ge, int count, double x, TTranslation &t)
{
    t.Gv = x;
    if (count < 2)
        return;
    int i = count - 2;
    for (int s = 0; s <= count - 2; ++s) {
        // The table is ordered by Gi, so Ge may rise in one segment and fall in another; the test
        // for having reached the segment's end turns round accordingly.
        const bool rising = ge[s + 1] >= ge[s];
        if ((rising && x <= double(ge[s + 1])) || (!rising && x >= double(ge[s + 1]))) {
            i = s;
            t.Segment = s;
            break;
        }
    }
    const double g0 = gi[i], g1 = gi[i + 1], e0 = ge[i], e1 = ge[i + 1];
    const bool rising = e1 >= e0;
    // At the end point its Gi is returned exactly, without rounding from the interpolation. The
    // next test keeps the divisor of k from being zero.
    if (x == e1)
        t.Gi = g1;
    else if (std::fabs(e0) == std::fabs(e1))
        t.Gi = g0;
    else {
        const double k = (std::fabs(g0) - std::fabs(g1)) / (std::fabs(e0) - std::fabs(e1));
        t.Gi = rising ? g0 + k * (x - e0) : g0 + k * (e0 - x);
    }
}

// ---- calibration file

QByteArray FileTitle()
{
    return common::toCp866(QStringLiteral("градуировочные пары для прошивки в прибор"));
}

// Returns no bytes for a table without points, which SaveCalibrationFile takes as nothing to
// write. Otherwise the title and the column line are there even if no row could be read.
QByteArray CalibrationFileBytes(const TCells &calibr, bool shs)
{
    if (calibr.RowCount() < 2)
        return QByteArray();
    QByteArray out = FileTitle() + "\r\n";
    out += shs ? " N       Gi            Ge            Shs\r\n" : " N       Gi            Ge\r\n";
    for (int r = 1; r < calibr.RowCount(); ++r) {
        double gi = 0, ge = 0, s = 0;
        if (!CellNumber(calibr.Cell(1, r), gi) || !CellNumber(calibr.Cell(2, r), ge))
            continue;
        // A row with an unreadable number is left out, but the others keep their own r - 1, so the
        // numbers in the file may have gaps.
        if (shs && !CellNumber(calibr.Cell(3, r), s))
            continue;
        QString line = shs ? common::Format(QStringLiteral("  %d   %8.7e    %8.7e    %8.7e"), {r - 1, gi, ge, s})
                           : common::Format(QStringLiteral("  %d   %8.7e    %8.7e"), {r - 1, gi, ge});
        // Gives the numbers a decimal point whatever separator the formatting used. The next two
        // lines make the exponent lower-case and drop one leading zero, so E-003 becomes e-03.
        line.replace(QLatin1Char(','), QLatin1Char('.'));
        line.replace(QLatin1String("E-0"), QLatin1String("e-"));
        line.replace(QLatin1String("E+0"), QLatin1String("e+"));
        out += line.toLatin1() + "\r\n";
    }
    return out;
}

bool SaveCalibrationFile(const QString &fileName, const TCells &calibr, bool shs, QString *error)
{
    const QByteArray bytes = CalibrationFileBytes(calibr, shs);
    // Nothing to save counts as success, so a backup of an empty table does not stop the command
    // that asked for it.
    if (bytes.isEmpty())
        return true;
    return common::WriteWholeFile(fileName, bytes, error);
}

TFileContents ParseCalibrationFile(const QByteArray &bytes)
{
    TFileContents c;
    // Accepts lines ending in CR LF or in LF alone. The title line is skipped without being
    // compared.
    QList<QByteArray> lines = bytes.split('\n');
    for (QByteArray &l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    if (lines.size() < 2)
        return c;
    // The column line alone decides the format: with Shs in it, a row must have exactly 4 fields,
    // otherwise exactly 3.
    c.ShsHeader = lines.at(1).contains("Shs");
    const int columns = c.ShsHeader ? 4 : 3;
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    for (int i = 2; i < lines.size(); ++i) {
        const QStringList f =
            QString::fromLatin1(lines.at(i)).trimmed().split(blanks, Qt::SkipEmptyParts);
        if (f.size() != columns)
            continue;   // empty or damaged
        TFilePoint p;
        bool ok = false;
        p.N = f.at(0).toInt(&ok);
        if (!ok)
            continue;
        double v[3] = {0, 0, 0};
        for (int k = 1; k < columns && ok; ++k)
            ok = CellNumber(f.at(k), v[k - 1]);
        if (!ok)
            continue;
        p.Gi = v[0];
        p.Ge = v[1];
        p.Shs = v[2];
        // A row of zeros numbered 0 is dropped, whatever its Shs. A zero point with another number
        // is kept.
        if (p.Gi == 0 && p.N == 0 && p.Ge == 0)
            continue;
        // Tested only once a further valid point has been read, so a file with exactly MaxPoints
        // points is not reported as truncated.
        if (c.Points.size() == MaxPoints) {
            c.Truncated = true;
            break;
        }
        c.Points.append(p);
    }
    return c;
}

QString TooManyPointsText()
{
    return QStringLiteral("Файл содержит более %1 точек. Загружены первые %1 точек.").arg(MaxPoints);
}

// ---- backups

QString BackupFileName(const QString &folder, int netAddr)
{
    // Takes the first free name of .da0 to .da8 under the address in hexadecimal, so address 16
    // starts with 10.da0. Once those exist, .da9 is returned whether it exists or not: the nine
    // oldest backups stay and the newest replaces the one before it.
    const QDir dir(folder);
    for (int k = 0; k <= 8; ++k) {
        const QString name = dir.filePath(common::Format(QStringLiteral("%x.da") + QString::number(k), {netAddr}));
        if (!QFileInfo::exists(name))
            return name;
    }
    return dir.filePath(common::Format(QStringLiteral("%x.da9"), {netAddr}));
}

// ---- commands

void TCalibrPage::check(bool warn)
{
    if (OnCheckTable)
        OnCheckTable(warn);
}

bool TCalibrPage::roomForRow()
{
    // Row 0 is not a point. The user is told here, so callers just stop.
    if (Calibr.RowCount() - 1 < MaxPoints)
        return true;
    dlg::MessageDlg(QStringLiteral("Таблица уже содержит %1 точек. Добавить точку нельзя.").arg(MaxPoints),
                    dlg::mtWarning, dlg::mbOK);
    return false;
}

void TCalibrPage::addRow(const QStringList &cells)
{
    // The new row goes to the bottom, out of order until the caller sorts.
    Calibr.SetRowCount(Calibr.RowCount() + 1);
    Calibr.SetRow(Calibr.RowCount() - 1, cells);
}

bool TCalibrPage::BackupCalibrationTable()
{
    // Saves the table as it stands, so this has to run before the first change. A failure is shown
    // here and the caller has only to give up.
    const QString name = BackupFileName(BackupFolder, NetAddr);
    QString error;
    if (SaveCalibrationFile(name, Calibr, Shs, &error))
        return true;
    dlg::MessageDlg(QStringLiteral("Ошибка записи файла ") + QDir::toNativeSeparators(name) + QStringLiteral(": ") + error,
                    dlg::mtError, dlg::mbOK);
    return false;
}

bool TCalibrPage::SortCalibr()
{
    Calibr.Sort();
    return true;
}

bool TCalibrPage::EditCalibrCell(int col, int row, const QString &text)
{
    // The sort may move the edited row, so row need not name the same point after the call.
    Calibr.SetCell(col, row, text);
    Calibr.Sort();
    return true;
}

bool TCalibrPage::InsertCalibrPoint()
{
    if (!roomForRow()) {
        check(true);
        return false;
    }
    QString text = QStringLiteral("0.000");
    bool changed = false;
    // The backup is made once the input is confirmed, before the text is checked and the computed
    // Gi is offered; it exists even if the point is then refused.
    if (dlg::InputQuery(QStringLiteral("Добавление точки"), QStringLiteral("Добавляемое значение Ge"), text)
        && BackupCalibrationTable()) {
        double ge = 0;
        const int n = Calibr.RowCount() - 1;
        // The slope comes from the last two rows, so at least two points are needed; with fewer
        // nothing is offered.
        if (QX7Y::TryStrictFloat(text, ge) && n >= 2) {
            const double e1 = CellValue(Calibr.Cell(2, n - 1)), i1 = CellValue(Calibr.Cell(1, n - 1));
            const double e2 = CellValue(Calibr.Cell(2, n)), i2 = CellValue(Calibr.Cell(1, n));
            // The slope is taken without sign, and the cases below choose its direction. Equal Ge
            // values give 0, which avoids the division.
            const double k = std::fabs(e1 - e2) > 0 ? std::fabs(i1 - i2) / std::fabs(e1 - e2) : 0;
            double gi = 0;
            // Between the two points Gi is interpolated, outside them extrapolated, for Ge rising
            // or falling down the table. With Gi 1 at Ge 50 and Gi 2 at Ge 100, k is 0.02: Ge 75
            // gives 1.5, Ge 150 gives 3 and Ge 25 gives 0.5. If Ge falls from 100 to 50 over the
            // same Gi values, Ge 25 gives 2.5.
            if (e2 < ge && ge <= e1)
                gi = i1 + (e1 - ge) * k;
            else if (e1 <= ge && ge < e2)
                gi = i1 + (ge - e1) * k;
            else if (ge >= e1 && ge > e2)
                gi = e1 > e2 ? i1 - (ge - e1) * k : i2 + (ge - e2) * k;
            else if (ge > e2)
                gi = i2 - (e2 - ge) * k;
            else if (e1 > e2)
                gi = i2 + (e2 - ge) * k;
            else
                gi = i2 - (e2 - ge) * k;
            const QString question = common::Format(
                CompatFormats ? QStringLiteral("Gi = %9.7e   Добавить точку?") : QStringLiteral("Gi = %8.8f   Добавить точку?"),
                {gi});
            if (dlg::MessageDlg(question, dlg::mtConfirmation, dlg::mbYes | dlg::mbNo) == dlg::mrYes) {
                // Shs and the deviation are not supplied, so their cells stay empty.
                QStringList row{QString(), CompatFormats ? common::FloatToStrFixed(gi, 6) : fmt("%8.8f", gi),
                                GeText(ge)};
                addRow(row);
                Calibr.Sort();
                changed = true;
            }
        }
    }
    check(true);
    return changed;
}

bool TCalibrPage::DeleteCalibrPoint()
{
    const int last = Calibr.RowCount() - 1;
    // The last remaining point cannot be deleted.
    if (FCalibrRow <= 0 || FCalibrRow > last || Calibr.RowCount() <= 2)
        return false;
    if (dlg::MessageDlg(QStringLiteral("Удалить текущую точку?"), dlg::mtConfirmation, dlg::mbYes | dlg::mbNo)
        != dlg::mrYes)
        return false;
    if (!BackupCalibrationTable())
        return false;
    // The bottom row is written over the deleted one and then cut off; Sort brings it back to its
    // place. When the bottom row itself is deleted, the copy changes nothing.
    Calibr.SetRow(FCalibrRow, Calibr.Row(last));   // the point keeps its Shs
    Calibr.SetRowCount(last);
    Calibr.Sort();
    check(false);
    return true;
}

// Works like DeleteCalibrPoint but makes no backup, since backups hold the calibration table, and
// lets the only point be cleared.
bool TCalibrPage::DeleteResultPoint()
{
    const int last = Result.RowCount() - 1;
    if (FResultRow <= 0 || FResultRow > last || last < 1)
        return false;
    if (dlg::MessageDlg(QStringLiteral("Удалить текущую точку?"), dlg::mtConfirmation, dlg::mbYes | dlg::mbNo)
        != dlg::mrYes)
        return false;
    if (last > 1) {
        Result.SetRow(FResultRow, Result.Row(last));
        Result.SetRowCount(last);
    } else {
        Result.SetRow(1, QStringList{Result.Cell(0, 1)});   // the only row emptied
    }
    Result.Sort();
    return true;
}

QStringList TCalibrPage::copiedRow(int r) const
{
    // The label and the deviation are left empty. Column 3 is copied only with Shs, because
    // without it that column of Result is the calculated error.
    QStringList row{QString(), Result.Cell(1, r), Result.Cell(2, r)};
    if (Shs)
        row << Result.Cell(3, r);   // the point keeps its Shs
    return row;
}

bool TCalibrPage::CopySelectedResultRow()
{
    if (!BackupCalibrationTable())
        return false;
    bool changed = false;
    // Without a selected row, or with a full table, nothing is added, yet the backup has been
    // written and the sort and check still run.
    if (FResultRow >= 1 && FResultRow < Result.RowCount() && roomForRow()) {
        addRow(copiedRow(FResultRow));
        changed = true;
    }
    Calibr.Sort();
    check(true);
    return changed;
}

bool TCalibrPage::CopyAllResultRows()
{
    bool backedUp = false;
    bool changed = false;
    for (int r = 1; r < Result.RowCount(); ++r) {
        // The selection moves along with the loop and stays on the last row visited.
        FResultRow = r;
        if (Result.Cell(1, r).isEmpty())
            continue;
        if (!backedUp) {   // one backup for the whole command
            if (!BackupCalibrationTable())
                return changed;
            backedUp = true;
        }
        // Rows added before the table filled up are kept.
        if (!roomForRow())
            break;
        addRow(copiedRow(r));
        Calibr.Sort();
        changed = true;
    }
    check(true);
    return changed;
}

bool TCalibrPage::CopyComputedToCalibration()
{
    if (dlg::MessageDlg(QStringLiteral("Перенести данные из расчетной таблицы в градуировочную?\r\n"
                                       "Внимание! Перед копированием старые значения в градуировочной таблице "
                                       "будут удалены!"),
                        dlg::mtConfirmation, dlg::mbYes | dlg::mbNo)
        != dlg::mrYes)
        return false;
    if (!BackupCalibrationTable())
        return false;
    // Cut down to a single empty point, so no old value survives. If no Result row has a Gi, that
    // empty row is what remains.
    Calibr.SetRowCount(2);
    Calibr.SetRow(1, {});
    int copied = 0;
    for (int r = 1; r < Result.RowCount() && copied < MaxPoints; ++r) {
        if (Result.Cell(1, r).isEmpty())
            continue;
        ++copied;
        Calibr.SetRowCount(qMax(2, copied + 1));
        Calibr.SetRow(copied, {QString(), Result.Cell(1, r), Result.Cell(2, r), Result.Cell(3, r)});
    }
    Calibr.Sort();
    check(true);
    return true;
}

bool TCalibrPage::ReverseTable()
{
    if (dlg::MessageDlg(QStringLiteral("Сформировать отрицательную ветвь ?"), dlg::mtConfirmation,
                        dlg::mbYes | dlg::mbNo)
        != dlg::mrYes)
        return false;
    if (!BackupCalibrationTable())
        return false;
    bool changed = false;
    // An empty cell keeps the value from the row above, and starting Ge at 1 stops empty cells at
    // the top from passing as the zero point. When the loop ends on the zero row, gi is its Gi.
    double ge = 1, gi = 0;
    int zero = 0;
    for (int r = 1; r < Calibr.RowCount(); ++r) {
        CalibrHighlight = r;
        if (!Calibr.Cell(2, r).isEmpty())
            ge = CellValue(Calibr.Cell(2, r));
        if (!Calibr.Cell(1, r).isEmpty())
            gi = CellValue(Calibr.Cell(1, r));
        if (ge == 0) {
            zero = r;
            break;
        }
    }
    const int n = Calibr.RowCount() - 1;
    if (zero == 0) {
        // The zero point is not mirrored, so n points become 2n - 1: 3 points make 5.
        dlg::MessageDlg(QStringLiteral("Не найдена пара значений c нулевым расходом (Ge = 0)"), dlg::mtWarning,
                        dlg::mbOK);
    } else if (n + n - 1 > MaxPoints) {
        dlg::MessageDlg(QStringLiteral("Отрицательная ветвь не помещается в таблицу (не более %1 точек).").arg(MaxPoints),
                        dlg::mtWarning, dlg::mbOK);
    } else {
        // Each point is mirrored through the zero point: Ge changes sign and Gi goes as far to the
        // other side. With gi0 = 0.1, a point of Gi 1.1 at Ge 50 yields Gi -0.9 at Ge -50. The
        // loop ends at the old n, so the appended rows are not mirrored again.
        const double gi0 = gi;
        double rge = 0, rgi = 0;
        for (int r = 1; r <= n; ++r) {
            if (!Calibr.Cell(2, r).isEmpty())
                rge = CellValue(Calibr.Cell(2, r));
            if (!Calibr.Cell(1, r).isEmpty())
                rgi = CellValue(Calibr.Cell(1, r));
            if (r == zero)
                continue;
            QStringList row{QString(), GiText(2 * gi0 - rgi, CompatFormats, "%8.4e"), fmt("%g", -rge)};
            if (Shs)
                row << Calibr.Cell(3, r);   // the mirrored point keeps its Shs
            addRow(row);
        }
        Calibr.Sort();
        changed = true;
        check(true);
    }
    // The rows have been reordered, so the selection is dropped; this also happens when no branch
    // was made.
    CalibrHighlight = 0;
    FCalibrRow = 0;
    FCalibrCol = 0;
    return changed;
}

// Asks with the previous percentage filled in and backs up once the user confirms. If the backup
// fails, the remembered percentage stays as it was.
bool TCalibrPage::askPercent(const QString &caption, const QString &prompt, double &percent)
{
    QString text = common::Format(QStringLiteral("%4.1f"), {FLastPercent});
    if (!dlg::InputQuery(caption, prompt, text))
        return false;
    if (!BackupCalibrationTable())
        return false;
    percent = CellValue(text);
    FLastPercent = percent;
    return true;
}

bool TCalibrPage::CorrectPoint(int selRow)
{
    if (selRow < 1 || selRow >= Calibr.RowCount())
        return false;   // no point selected
    double percent = 0;
    const QString caption = common::Format(QStringLiteral("Точка %8.6f"), {double(float(CellValue(Calibr.Cell(1, selRow))))});
    if (!askPercent(caption, QStringLiteral("Коррекция показания,%"), percent))
        return false;
    // The highlight goes to the row that served as the fixed point. If the selected row is that
    // point, its Gi stays unchanged though the command still reports success.
    const int zero = FindZeroFlowRow(Calibr, &CalibrHighlight);
    CorrectPointGi(Calibr, selRow, zero, percent, CompatFormats, "%8.8f");
    Calibr.Sort();
    return true;
}

bool TCalibrPage::CorrectAll()
{
    if (Calibr.RowCount() < 2)
        return false;
    double percent = 0;
    if (!askPercent(QStringLiteral("Вся характеристика"), QStringLiteral("Коррекция показания,%"), percent))
        return false;
    const int zero = FindZeroFlowRow(Calibr, &CalibrHighlight);
    CorrectAllGi(Calibr, zero, percent, CompatFormats);
    Calibr.Sort();
    return true;
}

bool TCalibrPage::ShiftAll()
{
    if (Calibr.RowCount() < 2)
        return false;
    double percent = 0;
    if (!askPercent(QStringLiteral("Вся характеристика"), QStringLiteral("Сдвиг показания,%"), percent))
        return false;
    // Called for the highlight alone; the shift applies to all points alike, so the returned row
    // is not needed.
    FindZeroFlowRow(Calibr, &CalibrHighlight);
    ShiftAllGi(Calibr, percent, CompatFormats);
    Calibr.Sort();
    return true;
}

bool TCalibrPage::LoadCalibrationFile(const QString &fileName, bool *shsOn)
{
    if (shsOn)
        *shsOn = false;
    QFile f(fileName);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return false;
    const TFileContents c = ParseCalibrationFile(f.readAll());
    // The layout must be widened before the rows are filled, or SetRow would cut off the fifth
    // cell. A file without Shs does not switch the column off; its points then get an Shs of zero.
    if (c.ShsHeader && !Shs) {
        Shs = true;
        SetShsLayout(Calibr, Result, true);
        if (shsOn)
            *shsOn = true;
    }
    // One point row remains even for a file without points, and clearing the rows removes the old
    // table in that case too. No backup is made here.
    Calibr.SetRowCount(qMax(1, int(c.Points.size())) + 1);
    for (int r = 1; r < Calibr.RowCount(); ++r)
        Calibr.SetRow(r, {});
    for (int i = 0; i < c.Points.size(); ++i) {
        const TFilePoint &p = c.Points.at(i);
        QStringList row{QString(), GiText(p.Gi, CompatFormats), GeText(p.Ge)};
        if (Shs)
            row << GeText(p.Shs);
        Calibr.SetRow(i + 1, row);
    }
    Calibr.Sort();
    if (c.Truncated)
        dlg::MessageDlg(TooManyPointsText(), dlg::mtWarning, dlg::mbOK);
    return true;
}

} // namespace QX7Calibr
