#pragma once
// The QX-7's calculation parameters as the settings window keeps them: the 91 rows
// of the parameter table, where each parameter number lives (a table row or one of
// the eight flag masks), the texts the table shows for a value, the check of an
// edited value, the raw bytes the meter gave for each parameter, and the parameter
// file (.EEP).
#include <QByteArray>
#include <QMap>
#include <QString>
#include <array>
#include <functional>

namespace QX7Params {

struct TParamRow
{
    int Number;
    const char *Name;      // UTF-8
    const char *Factory;   // factory value as shown
};
constexpr int RowCount = 91;
// Rows 1..91 of EEPROM_Grid, in order.
const std::array<TParamRow, RowCount> &Rows();

constexpr int LastParam = 117;    // the last parameter of the meter
constexpr int FileLast = 116;     // the file and the write of all stop before 117
constexpr int ShuntingParam = 117;
// Parameters below 32 travel as one byte, the others as a single float.
constexpr bool IsByte(int n) { return n < 32; }
// Parameters without a place in the window.
constexpr bool Hidden(int n) { return n >= 7 && n <= 25; }

// Table row of parameter n (1..91), 0 when it has none.
int GridRow(int n);
// Mask of parameter n: 0..4 FE_ON1..FE_ON5, 5 FLAGS_P, 6 FLAGS_N, 7 FLAGS_G; -1 none.
int MaskIndex(int n);
// Parameter of mask i (0..7).
int MaskParam(int i);

// FormatFloat("0", x) and FormatFloat("0.0####", x), halves away from zero, with
// the current decimal separator. A value with no whole number in 64 bits (NaN, the
// infinities, 1e300) is shown in the general format instead.
QString FormatWhole(double x);
QString FormatDecimals(double x);
// Text a table row shows for the value x of parameter n; parameter 117 reads "0"
// while the shunting control (bit 7 of FLAGS_P) is off.
QString RowText(int n, double x, quint8 flagsP);

// The table marks a device value that differs from the factory value (texts that do
// not convert count as 0); an empty device value is not marked.
bool ValuesDiffer(const QString &factory, const QString &device);

// Value of the raw bytes the meter answered for parameter n (one byte or a single).
double ValueOfRaw(int n, const QByteArray &raw);
// Raw bytes of the value v as the write of parameter n carries them: a byte is the
// single's nearest integer (halves to even), low 8 bits; a float its single. Empty
// for a value no single holds (NaN, the infinities, beyond the single's range).
QByteArray RawOfValue(int n, double v);

// An edited value: converted strictly ("," and "." alike); bytes must round into
// 0..255, floats must be finite singles.
enum class TEditCheck { Ok, NotNumber, OutOfRange };
TEditCheck CheckEdit(int n, const QString &text, double *value = nullptr);
// The same range check of a value that is already a number (one loaded from a file).
bool InRange(int n, double v);

// What was read from the meter in this session: for each parameter the bytes it
// answered and the text the window showed for them. A parameter whose text is
// unchanged since is written back with exactly those bytes.
class TParamStore
{
public:
    void Clear();
    void SetRead(int n, const QByteArray &raw, const QString &shown);
    bool HasRead(int n) const;
    // The bytes read for n while its window text is still `text`; empty otherwise.
    QByteArray RawFor(int n, const QString &text) const;

private:
    struct TEntry
    {
        QByteArray Raw;
        QString Shown;
    };
    std::array<TEntry, LastParam + 1> m_entries{};
};

// Parameter file: one section EEPROM, keys PAR_0..PAR_116 in order, each the
// parameter's text; a parameter without text is left out. The section is written
// whole (keys of an older file are dropped); other sections stay. False with the
// reason in *error when the file cannot be written.
bool WriteEepFile(const QString &path, const std::function<QString(int)> &text, QString *error = nullptr);
// The values of the file's keys PAR_0..PAR_116 that convert; empty and
// non-converting values are left out.
QMap<int, double> ReadEepFile(const QString &path);

} // namespace QX7Params
