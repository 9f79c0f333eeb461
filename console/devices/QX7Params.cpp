/*
 * Converts the meter's parameters between raw bytes, numbers, table text and file entries. Bytes
 * become a number in ValueOfRaw and table text in RowText; on the way back CheckEdit or InRange
 * admits a number and RawOfValue turns it into bytes again. TParamStore bypasses that return trip:
 * it keeps the bytes next to their text, so unedited text yields the bytes unchanged. The free
 * functions hold no state beyond the constant row table, whose order the number arithmetic in
 * GridRow relies on.
 */
#include "console/devices/QX7Params.h"

#include "common/IniFile.h"
#include "common/SysUtils.h"
#include "console/devices/QX7Numbers.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace QX7Params {

namespace {

// Parameter n must stand at index GridRow(n) - 1: 32 gives row 6, so index 5. Inserting, removing
// or reordering a row means changing GridRow and RowCount too; with fewer rows than RowCount the
// tail would silently hold null names.
const std::array<TParamRow, RowCount> kRows = {{
    {0, "Номер модели устройства", "0"},
    {1, "Режим работы ГВС для QX-7-5", "0"},
    {26, "Тип теплоносителя G2 для САГ", "2"},
    {27, "Тип теплоносителя G для САГ", "2"},
    {31, "Номер подмодели модели QX-7-x", "6"},
    {32, "dtmn, Нижний предел разности температур dt", "3.0"},
    {33, "P1дн, Нижнее договорное значение давления P1, атм", "9.0"},
    {34, "P1дв, Верхнее договорное значение давления P1, атм", "9.0"},
    {35, "P1mn, Нижний предел давления P1, атм", "-0.9"},
    {36, "P1mх, Верхний предел давления P1, атм", "20.0"},
    {37, "P1а2, Коэффициенты полинома P1 <a2>", "0.0"},
    {38, "P1а1, Коэффициенты полинома P1 <a1>", "50.9858"},
    {39, "P1а0, Коэффициенты полинома P1 <a0>", "-4.07886"},
    {40, "P2дн, Нижнее договорное значение давления P2, атм", "9.0"},
    {41, "P2дв, Верхнее договорное значение давления P2, атм", "9.0"},
    {42, "P2mn, Нижний предел давления P2, атм", "-0.9"},
    {43, "P2mх, Верхний предел давления P2, атм", "20.0"},
    {44, "P2а2, Коэффициенты полинома P2  <a2>", "0.0"},
    {45, "P2а1, Коэффициенты полинома P2  <a1>", "50.9858"},
    {46, "P2а0, Коэффициенты полинома P2  <a0>", "-4.07886"},
    {47, "P3дн, Нижнее договорное значение давления P3, атм", "9.0"},
    {48, "P3дв, Верхнее договорное значение давления P3, атм", "9.0"},
    {49, "P3mn, Нижний предел давления P3, атм", "-0.9"},
    {50, "P3mх, Верхний предел давления P3, атм", "20.0"},
    {51, "P3а2, Коэффициенты полинома P3  <a2>", "0.0"},
    {52, "P3а1, Коэффициенты полинома P3  <a1>", "50.9858"},
    {53, "P3а0, Коэффициенты полинома P3  <a0>", "-4.07886"},
    {54, "t1дн, Нижнее договорное значение температуры t1,°C", "20.0"},
    {55, "t1дв, Верхнее договорное значение температуры t1,°C", "160.0"},
    {56, "t1mn, Нижний предел температуры t1,°C", "1.0"},
    {57, "t1mх, Верхний предел температуры t1,°C", "160.0"},
    {58, "t2дн, Нижнее договорное значение температуры t2,°C", "1.0"},
    {59, "t2дв, Верхнее договорное значение температуры t2,°C", "150.0"},
    {60, "t2mn, Нижний предел температуры t2,°C", "1.0"},
    {61, "t2mх, Верхний предел температуры t2,°C", "150.0"},
    {62, "t3дн, Нижнее договорное значение температуры t3,°C", "5.0"},
    {63, "t3дв, Верхнее договорное значение температуры t3,°C", "160.0"},
    {64, "t3mn, Нижний предел температуры t3,°C", "1.0"},
    {65, "t3mх, Верхний предел температуры t3,°C", "160.0"},
    {66, "G1дн, Нижнее договорное значение расхода G1,м3/ч", "0.0"},
    {67, "G1дв, Верхнее договорное значение расхода G1,м3/ч", "0.0"},
    {68, "G1mn, Нижний предел измерения расхода G1 в % от Gv1max", "0.1"},
    {69, "G1н, Нижнее контрольное значение расхода G1 (%GMAX)", "0.2"},
    {70, "G1mx, Верхний предел измерения расхода G1,м3/ч", "60.0"},
    {71, "G2дн, Нижнее договорное значение расхода G2,м3/ч", "0.0"},
    {72, "G2дв, Верхнее договорное значение расхода G2,м3/ч", "0.0"},
    {73, "G2mn, Нижний предел измерения расхода G2 в % от Gv2max", "0.1"},
    {74, "G2н, Нижнее контрольное значение расхода G2 (%GMAX)", "0.2"},
    {75, "G2mx, Верхний предел измерения расхода G2,м3/ч", "60.0"},
    {76, "KRоп, Калибровочный коэффициент  опорного резистора темпер,", "1.0"},
    {77, "Rэт, Знач,этал,резист, t1 при калибр, опорного резист,, Ом", "150.0"},
    {78, "Kвх1, Коэфф, пересч, первого имп, входа в объем, м3/имп", "0.01"},
    {79, "Kи1, Коэфф, пересч, объема теплон-ля в вых, имп, сигнал, м3/имп", "0.0"},
    {80, "Kч1, Коэфф, пересч, расхода теплон-ля, в вых, част,сигнал, Гц/(м3/ч)", "0.0"},
    {81, "txпр, Программируемое значение температуры холодной воды,°C", "10.0"},
    {82, "KdGm, Параметр выравн, при прев, G2 над G1 (KdGm = G2/G1)", "1.04"},
    {83, "Kоу, Коэффициент усиления операц, усилителя на входе АЦП", "13.6"},
    {84, "ПДПТ, Порог срабатывания датчика пустой трубы, мкВ", "150.0"},
    {85, "t4дн, Нижнее договорное значение температуры t4,°C", "1.0"},
    {86, "t4дв, Верхнее договорное значение температуры t4,°C", "150.0"},
    {87, "t4mn, Нижний предел температуры t4,°C", "1.0"},
    {88, "t4mх, Верхний предел температуры t4,°C", "150.0"},
    {89, "G3mx, Верхний предел измерения расхода G3,м3/ч", "60.0"},
    {90, "G4mx, Верхний предел измерения расхода G4,м3/ч", "60.0"},
    {91, "P4дн, Нижнее договорное значение давл, P4, мм,рт,ст", "735.57"},
    {92, "P4дв, Верхнее договорное значение давл, P4, мм,рт,ст", "735.57"},
    {93, "P4mn, Нижний предел давления P4", "630.0"},
    {94, "P4mх, Верхний предел давления P4", "800.0"},
    {95, "P4а2, Коэффициенты полинома P4  <a2>", "0.0"},
    {96, "P4а1, Коэффициенты полинома P4  <a1>", "3125.0"},
    {97, "P4а0, Коэффициенты полинома P4  <a0>", "-250"},
    {98, "Рxпр, Запрограммированное значение P ход, воды,кГс/см2", "5.0"},
    {99, "Kвх2, Коэфф, преобр, величин  с импульсного входа 2", "0.0"},
    {100, "Kи2, Коэфф, преобр, величин  для импульсного выхода 2", "0.0"},
    {101, "Kт1, Коэфф, преобр, величин  для токового выхода 1", "0.0"},
    {102, "Коэфф, преобр, величин  для токового выхода 2", "0.0"},
    {103, "Коэфф, преобр, величин  для частотного выхода 2", "0.0"},
    {104, "Ro, Запрограм, значение плотности ход, воды, кг/м3", "1000.0"},
    {105, "Dвнт, внутр, диаметр трубопровода для погружного пр,, мм", "300.0"},
    {106, "Y, эффективная глубина погружения, мм", "40.0"},
    {107, "ALFA, Отношение поправки для погружного (G=S*Alfa*V)", "1.0"},
    {108, "dдс, Диаметр погружного зонда, мм", "38.0"},
    {109, "h, Реальная глубина погружения зонда, мм", "38.8"},
    {110, "Программное значение баром, давления, мм,рт,ст,", "735.57"},
    {111, "Степень сухо, насыщ, пара ( ---Нач, для САГ---)", "1.0"},
    {112, "Ширина зоны насыщения пара по температуре,°C", "0.5"},
    {113, "Коэфф, расхода сужающего устройства (СУ)", "0.8"},
    {114, "Диаметр проходного сечения СУ,мм", "50.0"},
    {115, "Коэфф, температурного расширения  материала СУ", "0.000019"},
    {116, "Коэфф, расхода САГ (---Конец для САГ---)", "1.0"},
    {117, "Порог погрешности шунтирования,%", "10.0"},
}};

// Shared by the writer and the reader, as key() is; changing either makes files saved earlier read
// as having no values.
const QString kSection = QStringLiteral("EEPROM");

QString key(int n)
{
    return QStringLiteral("PAR_") + QString::number(n);
}

} // namespace

const std::array<TParamRow, RowCount> &Rows()
{
    return kRows;
}

// Three runs of numbers close up into rows without gaps: 0..1 to 1..2, 26..27 to 3..4, 31..117 to
// 5..91. Since 0 means no row, test the result before subtracting one to index Rows().
int GridRow(int n)
{
    if (n == 0 || n == 1)
        return n + 1;
    if (n == 26 || n == 27)
        return n - 23;
    if (n >= 31 && n <= LastParam)
        return n - 26;
    return 0;
}

// The masks fill the gaps GridRow leaves: 2..6 give 0..4 and 28..30 give 5..7. Numbers 7..25 have
// neither a row nor a mask.
int MaskIndex(int n)
{
    if (n >= 2 && n <= 6)
        return n - 2;
    if (n >= 28 && n <= 30)
        return n - 23;
    return -1;
}

// Inverse of MaskIndex for 0..7, for example 5 gives 28. The index is not checked.
int MaskParam(int i)
{
    return i < 5 ? i + 2 : i + 23;
}

QString FormatWhole(double x)
{
    if (const auto whole = common::WholeAs<qint64>(std::round(x)))
        return QString::number(*whole);
    return common::FloatToStr(x);   // no whole number to show: the value as it is
}

// Rounds to five places by hand first, because std::round takes halves away from zero, then prints
// fixed and trims: 50.9858 goes through "50.98580" back to "50.9858".
QString FormatDecimals(double x)
{
    QString s = QString::number(std::round(x * 1e5) / 1e5, 'f', 5);
    // Stops with one digit left after the point, so "3.00000" ends as "3.0" and not "3.".
    while (s.endsWith(QLatin1Char('0')) && s.indexOf(QLatin1Char('.')) < s.size() - 2)
        s.chop(1);
    // Zeros making up everything except the sign and the point mean the value rounded to nothing:
    // -0.000004 arrives here as "-0.0".
    if (s.startsWith(QLatin1Char('-')) && s.mid(1).count(QLatin1Char('0')) == s.size() - 2)
        s.remove(0, 1);   // "-0.0" reads "0.0"
    // Comes last because the trimming above looks for a point, whatever the current separator is.
    s.replace(QLatin1Char('.'), common::DecimalSeparator());
    return s;
}

// Parameter 31 is a byte on the wire but lies above 27, so it is shown with a decimal: 6 reads
// "6.0".
QString RowText(int n, double x, quint8 flagsP)
{
    if (n <= 27)
        return FormatWhole(x);
    if (n == ShuntingParam && !(flagsP & 0x80u))
        return QStringLiteral("0");
    return FormatDecimals(x);
}

// Compares numbers, not texts, so a factory "6" and a device "6.0" count as equal. The comparison
// is exact, without tolerance.
bool ValuesDiffer(const QString &factory, const QString &device)
{
    if (device.isEmpty())
        return false;
    return QX7Numbers::StrToFloatSafe(factory) != QX7Numbers::StrToFloatSafe(device);
}

// An answer that is too short gives 0, which cannot be told from a real zero here; bytes beyond
// the needed length are ignored.
double ValueOfRaw(int n, const QByteArray &raw)
{
    if (IsByte(n))
        return raw.isEmpty() ? 0.0 : double(quint8(raw.at(0)));
    if (raw.size() < 4)
        return 0;
    // Assembled low byte first with shifts, so the result does not depend on the host's byte
    // order: 00 00 80 3F gives 1.0.
    quint32 bits = 0;
    for (int i = 0; i < 4; ++i)
        bits |= quint32(quint8(raw.at(i))) << (8 * i);
    float f;
    std::memcpy(&f, &bits, 4);
    return double(f);
}

QByteArray RawOfValue(int n, double v)
{
    // Must precede the narrowing below, as converting a double beyond the single's range is
    // undefined.
    if (!std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<float>::max()))
        return QByteArray();   // no single holds it
    const float f = float(v);
    // Wraps instead of refusing: 300 gives 44 and -1 gives 255. Callers who want such values
    // rejected have to ask InRange first.
    if (IsByte(n)) {
        // the low 8 bits of the nearest whole number, exact however large it is
        double low = std::fmod(std::nearbyint(double(f)), 256.0);
        if (low < 0)
            low += 256.0;
        return QByteArray(1, char(quint8(low)));
    }
    quint32 bits;
    std::memcpy(&bits, &f, 4);
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char((bits >> (8 * i)) & 0xFF);
    return b;
}

// *value is set only on Ok, and then holds the number as typed, not yet rounded to a byte or a
// single.
TEditCheck CheckEdit(int n, const QString &text, double *value)
{
    double v = 0;
    if (!QX7Numbers::TryStrictFloat(text, v))
        return TEditCheck::NotNumber;
    if (!InRange(n, v))
        return TEditCheck::OutOfRange;
    if (value)
        *value = v;
    return TEditCheck::Ok;
}

bool InRange(int n, double v)
{
    if (!std::isfinite(v) || std::fabs(v) > double(std::numeric_limits<float>::max()))
        return false;
    if (!IsByte(n))
        return true;
    // Rounds through a single exactly as RawOfValue does, so an accepted byte never wraps there.
    // With halves going to even, 255.4 passes as 255 while 255.5 becomes 256 and fails; -0.5
    // passes as 0.
    const double r = std::nearbyint(double(float(v)));
    return r >= 0 && r <= 255;
}

// ---- what was read

void TParamStore::Clear()
{
    m_entries.fill(TEntry());
}

// Numbers outside 0..117 are ignored. Storing empty bytes leaves the parameter counted as not
// read.
void TParamStore::SetRead(int n, const QByteArray &raw, const QString &shown)
{
    if (n >= 0 && n <= LastParam)
        m_entries[size_t(n)] = {raw, shown};
}

bool TParamStore::HasRead(int n) const
{
    return n >= 0 && n <= LastParam && !m_entries[size_t(n)].Raw.isEmpty();
}

// Shown text can be coarser than the value: 0.000019 reads "0.00002", and converting that back
// would alter the parameter. Matching text therefore returns the original bytes, also when the
// user edited it and typed the same text again. Empty tells the caller to convert the text itself.
QByteArray TParamStore::RawFor(int n, const QString &text) const
{
    if (!HasRead(n))
        return QByteArray();
    const TEntry &e = m_entries[size_t(n)];
    return e.Shown == text ? e.Raw : QByteArray();
}

// ---- parameter file

bool WriteEepFile(const QString &path, const std::function<QString(int)> &text, QString *error)
{
    TIniFile ini(path);
    ini.BeginUpdate();
    // Erasing first keeps a parameter whose text is now empty from surviving with its old value,
    // since the loop skips empty texts.
    ini.EraseSection(kSection);
    for (int n = 0; n <= FileLast; ++n) {
        const QString t = text(n);
        if (!t.isEmpty())
            ini.WriteString(kSection, key(n), t);
    }
    // The one result checked for the whole save; *error is left untouched on success.
    const bool ok = ini.EndUpdate();
    if (!ok && error)
        *error = ini.lastError();
    return ok;
}

// Values are converted but not range checked, so a byte parameter may come back as 300; InRange
// has to be applied before use. A missing number in the map means no usable value, not zero.
QMap<int, double> ReadEepFile(const QString &path)
{
    QMap<int, double> values;
    const TIniFile ini(path);
    for (int n = 0; n <= FileLast; ++n) {
        const QString t = ini.ReadString(kSection, key(n), QString());
        double v = 0;
        if (!t.isEmpty() && QX7Numbers::TryStrictFloat(t, v))
            values.insert(n, v);
    }
    return values;
}

} // namespace QX7Params
