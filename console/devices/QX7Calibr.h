#pragma once
// The QX-7 calibration page without its window: the calibration table and the
// computed table as texts, their editing commands, the deviation columns and the
// graph's points, the Gi corrections, the translation test, the calibration file
// (.DAT) and the numbered backups next to the program.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class TQX7Y;

namespace QX7Calibr {

constexpr int MaxPoints = 25;      // rows the table and the model hold
constexpr int MeterMinPoints = 2;  // what the meter takes
constexpr int MeterMaxPoints = 15;
constexpr double NoMaximum = -1000000000;

// A grid of texts as the window's tables hold it: row 0 the headers, column 0 the
// row labels, data rows 1..RowCount()-1.
class TCells
{
public:
    explicit TCells(int cols = 4, int rows = 2);
    int ColCount() const { return m_cols; }
    int RowCount() const { return int(m_rows.size()); }
    void SetRowCount(int n);   // new rows empty, at least one (the headers)
    QString Cell(int col, int row) const;
    void SetCell(int col, int row, const QString &text);
    QStringList Row(int row) const { return m_rows.value(row); }
    void SetRow(int row, const QStringList &cells);
    // Ascending by column 1 over the data rows; a cell that is not a number ends it.
    void Sort();
    // Column 0 of the data rows: "Точка " and the row number.
    void Renumber();
    bool operator==(const TCells &o) const { return m_cols == o.m_cols && m_rows == o.m_rows; }

private:
    int m_cols;
    QList<QStringList> m_rows;
};

QString PointLabel(int row);

// Cell texts: Gi "%9.7e" with compatible formats, else `other`; Ge "%8.8f".
QString GiText(double v, bool compat, const char *other = "%8.8f");
QString GeText(double v);
// A point's Shs as the table shows the model's ("%17.10f").
QString ShsText(double v);
double CellValue(const QString &text);   // tolerant: 0 when not a number
bool CellNumber(const QString &text, double &v);   // strict

// Column layout by shunting control.
int CalibrColumns(bool shs);       // 5 or 4
int ResultColumns(bool shs);       // 6 or 5
int CalibrDeviationCol(bool shs);  // 4 or 3
QStringList CalibrHeaders(bool shs);
QStringList ResultHeaders(bool shs);
// Sets the column count and headers, keeping every cell's text (the Shs column is
// put in or taken out without shifting the others).
void SetShsLayout(TCells &calibr, TCells &result, bool shs);

// The widest text each column of the calibration table (calibr) or the computed
// table is meant to show: the row label, the values in the formats the commands
// and the model write, the deviation.
QStringList CalibrColumnSamples(bool shs, bool compat);
QStringList ResultColumnSamples(bool shs, bool compat);

// ---- editing by hand
// The cells the user edits: Gi, Ge and, while the table has its Shs column, Shs;
// never the labels, the headers or the deviation column.
bool CalibrCellEditable(int col, int row, int colCount);
// The model follows the editor of a calibration cell as its text changes: point
// row - 1 takes the text's value as Gi (column 1), Ge (2) or, while shunting is
// on, Shs (3); a text that is not a number gives 0. Rows past the model's points
// change nothing.
void EditTextToModel(int col, int row, const QString &text, bool shs, TQX7Y &model);
// Shs cells left empty in rows that show a point take the model's Shs of that
// point (row - 1), so no point is shown without the value it goes to the meter with.
// True when a cell was filled.
bool ShsFromModel(TCells &calibr, const TQX7Y &model);

// ---- checks
// A row without its Gi or its Ge (Shs does not count).
bool HasEmptyCalibrationCells(const TCells &calibr);
bool TooManyPoints(const TCells &calibr);          // more than the meter takes
bool CanWriteToMeter(int pointCount);              // 2..15

// ---- the model and the table
// The table's rows (at most 25) into the model's arrays, in table order; rows the
// model does not take are left out. The count into CountOfTable (2..15 only).
void TableToModel(const TCells &calibr, bool shs, TQX7Y &model);

// ---- deviations
enum TFilter { fiNone = -1, fiAll = 0, fiNonNegative = 1 };
struct TGraphPoint
{
    double Ge = 0;
    double Deviation = 0;
    int Row = 0;   // the table row it shows
};
struct TPassMaximum
{
    double MaxGe = NoMaximum;
    double GiAtMaxGe = NoMaximum;
    int MaxGeRow = 1;
    double SecondGe = NoMaximum;
    double GiAtSecondGe = NoMaximum;
};
struct TDeviations
{
    QList<TGraphPoint> Calibr;   // ascending Ge
    QList<TGraphPoint> Result;
    TPassMaximum CalibrMax;
    TPassMaximum ResultMax;
    // FMaxGe, FGiAtMaxGe, FMaxGeRow as the window keeps them after the pass.
    TPassMaximum Window;
};
// Both deviation columns written ("%f"; skipped rows left empty) and both series.
// Mode A: the line through zero and the point of largest flow; mode B: the line
// through the two points of largest flow.
TDeviations RecomputeDeviations(TCells &calibr, TCells &result, bool shs, bool modeA, int filter);

// Gi of a calibration row after a drag of its graph point from oldY to newY.
void DragPoint(TCells &calibr, int row, double oldY, double newY, bool compat);
// The point's new Y for a mouse move from lastY to y after `ticks` timer ticks.
float DragStep(float oldY, int lastY, int y, int ticks);

// ---- Gi corrections
// The first row whose Ge is 0, else the last row; -1 without a data row. sRow
// follows the walk (the table's highlight row).
int FindZeroFlowRow(const TCells &calibr, int *sRow = nullptr);
// The Gi of row so that its distance to its neighbour on the zero-flow side shrinks
// by percent; written into the row. Nothing for the zero-flow row.
// Written with "%9.7e" (compatible formats) or `other`.
std::optional<double> CorrectPointGi(TCells &calibr, int row, int zeroRow, double percent, bool compat,
                                     const char *other = "%8.4e");
void CorrectAllGi(TCells &calibr, int zeroRow, double percent, bool compat);
// Every Gi divided by (percent / 100 + 1).
void ShiftAllGi(TCells &calibr, double percent, bool compat);

// ---- translation through the model's table
struct TTranslation
{
    double Gi = 0;
    double Gv = 0;
    int Segment = 0;
    int PointNumber() const { return Gi != 0 ? Segment : -1; }
};
// x an internal value: its flow. Equal Gi at both ends of the segment: its first Ge.
void GiToGv(const float *gi, const float *ge, int count, double x, TTranslation &t);
// x a flow: its internal value. Equal |Ge| at both ends: its first Gi.
void GvToGi(const float *gi, const float *ge, int count, double x, TTranslation &t);

// ---- calibration file
QByteArray FileTitle();   // the title line in code page 866, without CR LF
// The file's bytes; empty without a data row.
QByteArray CalibrationFileBytes(const TCells &calibr, bool shs);
// Writes the file; false (the error in *error) when it cannot be written. Without a
// data row nothing is written and true is returned.
bool SaveCalibrationFile(const QString &fileName, const TCells &calibr, bool shs, QString *error = nullptr);

struct TFilePoint
{
    int N = 0;
    double Gi = 0, Ge = 0, Shs = 0;
};
struct TFileContents
{
    bool ShsHeader = false;       // the header names Shs: four values per point
    QList<TFilePoint> Points;     // shown points, at most 25
    bool Truncated = false;       // the file holds more points than that
};
// One point per line; the header line gives the number of values per point; a
// damaged line is skipped; points with N, Gi and Ge all 0 are dropped.
TFileContents ParseCalibrationFile(const QByteArray &bytes);
QString TooManyPointsText();

// ---- backups
// "%x.da0".."%x.da8" in folder, the first that does not exist; else "%x.da9".
QString BackupFileName(const QString &folder, int netAddr);

// ---- the page's commands
// The tables and the selections of the calibration page; the window copies its
// grids in before a command and takes them back afterwards.
class TCalibrPage
{
public:
    TCells Calibr{4, 2};
    TCells Result{5, 2};
    bool Shs = false;            // SHS_Active
    bool CompatFormats = true;   // FCompatFormats
    int FCalibrRow = 0, FCalibrCol = 0;
    int FResultRow = 0, FResultCol = 0;
    int CalibrHighlight = 0;     // S_Row of the calibration table
    double FLastPercent = 0;
    QString BackupFolder;        // the program's folder
    int NetAddr = 0;

    // The table check (with or without its warning), run by the commands that end
    // with it; the window's.
    std::function<void(bool warn)> OnCheckTable;

    // Each returns true when the calibration table changed; the window then sets
    // the point count from it, renumbers, recomputes and hands it to the model.
    bool SortCalibr();
    bool InsertCalibrPoint();
    bool DeleteCalibrPoint();
    bool DeleteResultPoint();            // the computed table
    bool CopySelectedResultRow();
    bool CopyAllResultRows();
    bool CopyComputedToCalibration();    // after its question
    bool ReverseTable();
    // Cell editing committed: the text into the cell, then the sort.
    bool EditCalibrCell(int col, int row, const QString &text);
    // The percentage corrections; selRow the row last selected.
    bool CorrectPoint(int selRow);
    bool CorrectAll();
    bool ShiftAll();
    // Loads a file into the table; false when the file does not exist or cannot be
    // read. *shsOn: the file turned shunting control on.
    bool LoadCalibrationFile(const QString &fileName, bool *shsOn = nullptr);
    // The table into the next backup file; false (reported) when it cannot be written.
    bool BackupCalibrationTable();

private:
    void check(bool warn);
    bool roomForRow();
    void addRow(const QStringList &cells);
    QStringList copiedRow(int resultRow) const;
    bool askPercent(const QString &caption, const QString &prompt, double &percent);
};

} // namespace QX7Calibr
