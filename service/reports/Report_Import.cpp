#include "service/reports/Report_Import.h"

#include "common/Bcd.h"
#include "common/CodePages.h"
#include "common/ConvertText.h"
#include "common/Messages.h"
#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "service/config/Conf_Formulas.h"
#include "service/reports/GraphArch_State.h"
#include "service/reports/Report_Attr.h"
#include "service/reports/Report_Fill.h"
#include "service/reports/Report_State.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlRecord>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Tables;
using ArchFile::GetFloat;
using ArchFile::GetU16;
using ArchFile::GetU32;

namespace Report_ {

namespace {

constexpr int MaxEvents = 16384;

// A date column's value: the date, or NULL.
QVariant dateValue(const QDate &d)
{
    return d.isValid() ? QVariant(d) : QVariant(QMetaType(QMetaType::QDate));
}

const QVariant NullText = QVariant(QMetaType(QMetaType::QString));

// Whether the parameter set of a formula provides its channel strings.
const char *const KindTexts[4] = {"элм", "имп", "P1 ", "P2 "};

} // namespace

// ---- small conversions ------------------------------------------------------------

bool ImportKey(const QString &fileName, QString &stem, QString &key, QString &error)
{
    stem = QFileInfo(fileName).fileName();
    qsizetype at = stem.indexOf(QLatin1String(".qx7"));
    if (at >= 0)
        stem.remove(at, 4);
    at = stem.indexOf(QLatin1String(".QX7"));
    if (at >= 0)
        stem.remove(at, 4);
    at = stem.indexOf(QLatin1Char('_'));
    if (at >= 0)
        stem.truncate(at);
    bool digits = !stem.isEmpty() && stem.size() <= 10;
    for (QChar c : stem)
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    bool ok = false;
    const qlonglong n = digits ? stem.toLongLong(&ok) : 0;
    if (!digits || !ok || n > 2147483647LL) {
        error = ConvertText::NotInteger(stem);
        return false;
    }
    key = QString::number(n);
    return true;
}

int Hex_(quint8 b)
{
    return (b / 16) * 10 + (b % 16);
}

QString ByteToStr(const quint8 bytes[4])
{
    QString s = common::bcd4ToText(bytes);
    return s == QLatin1String("00000000") ? QString() : s;
}

int MeterNumber(const ArchFile::Header &h)
{
    const quint8 *b = h.meterNumber();
    return Hex_(b[3]) * 1000000 + Hex_(b[2]) * 10000 + Hex_(b[1]) * 100 + Hex_(b[0]);
}

QDate date_conv(const quint8 *b)
{
    if (b[0] < 1 || b[0] > 31 || b[1] < 1 || b[1] > 12 || b[2] > 99)
        return QDate();
    return QDate(2000 + b[2], b[1], b[0]); // invalid for 31 February
}

QDate ConvDate(const quint8 *b)
{
    const QDate d = date_conv(b);
    if (!d.isValid())
        throw common::EConvertError(ConvertText::NoSuchDate(QString::asprintf("%2d.%2d.%2d", b[0], b[1], b[2])));
    return d;
}

bool chkINF(const quint8 *p)
{
    return (p[3] & 0x7F) == 0x7F && (p[2] & 0x80) == 0x80;
}

int ConvTimeToLong(int hour, int minute, int second)
{
    return hour * 3600 + minute * 60 + second;
}

int ConvDTToLong(int year, int month, int day, int hour)
{
    return (year % 100) * 1000000 + month * 10000 + day * 100 + hour;
}

int getTime_(const QString &text)
{
    const qsizetype at = text.indexOf(QLatin1Char(':'));
    return common::StrToInt(at < 0 ? text : text.left(at));
}

int getTime_S(const QString &text)
{
    const QStringList p = text.split(QLatin1Char(':'));
    int s = 0;
    for (qsizetype i = 0; i < p.size() && i < 3; ++i)
        s = s * 60 + common::StrToIntDef(p.at(i), 0);
    for (qsizetype i = p.size(); i < 3; ++i)
        s *= 60;
    return s;
}

void AppendFixed10(std::string &out, double v, QByteArrayView sep)
{
    __extension__ typedef unsigned __int128 u128;
    constexpr quint64 TenDecimals = 10000000000ULL;
    // |v| = M * 2^-q exactly
    const quint64 bits = std::bit_cast<quint64>(v) & 0x7FFFFFFFFFFFFFFFULL;
    const int exponent = int(bits >> 52);
    quint64 M = bits & 0xFFFFFFFFFFFFFULL;
    int q = 1074;
    if (exponent != 0) {
        M |= 1ULL << 52;
        q = 1075 - exponent;
    }
    if (M == 0) {
        q = 0;
    } else if (q > 0) {
        const int zeros = std::min(std::countr_zero(M), q);
        M >>= zeros;
        q -= zeros;
    }
    // below 10^7 and with at most 94 binary places (the rest to the general route)
    if (!(std::fabs(v) < 1e7) || q > 94) {
        common::AppendFixed(out, v, 10, sep);
        return;
    }
    quint64 whole = 0, tenths = 0;   // the integer part and the ten decimals
    if (q <= 0) {
        whole = M << -q;
    } else {
        const u128 one = u128(1) << q, mask = one - 1, half = one >> 1;
        whole = q >= 64 ? 0 : M >> q;
        const u128 p = (u128(M) & mask) * TenDecimals;
        tenths = quint64(p >> q);
        const u128 rest = p & mask;
        // The general route keeps 18 significant digits (the nearest) and then rounds
        // half up at the tenth decimal: a rest below the half rounds up when those
        // digits reach the half, that is when it lies within half a unit of the last
        // of them below the half (never at a tie: a binary fraction's last two
        // decimals are 25 or 75, so they never end in 49…95).
        bool up = rest >= half;
        if (!up) {
            int digits = 0;   // significant digits up to the tenth decimal
            for (quint64 w = whole > 0 ? whole : tenths; w > 0; w /= 10)
                ++digits;
            if (whole > 0)
                digits += 10;
            const int k = 18 - digits;   // digits kept past the tenth decimal
            u128 d = half - rest;        // in units of 2^-q of the tenth decimal
            up = true;
            for (int i = 0; i < k && up; ++i) {
                d *= 10;
                up = d <= half;
            }
        }
        if (up && ++tenths == TenDecimals) {
            tenths = 0;
            ++whole;
        }
    }
    char buf[32];
    int n = 0;
    if ((whole != 0 || tenths != 0) && std::signbit(v))
        buf[n++] = '-';
    const auto res = std::to_chars(buf + n, buf + sizeof buf, whole);
    out.append(buf, size_t(res.ptr - buf));
    out.append(sep.data(), size_t(sep.size()));
    char dec[10];
    for (int i = 9; i >= 0; --i) {
        dec[i] = char('0' + tenths % 10);
        tenths /= 10;
    }
    out.append(dec, 10);
}

QString FormulaCodeText(quint8 b)
{
    const int group = b / 16 + 1, number = b % 16 + 1;
    return number <= 9 ? QString::asprintf("%d-%d ", group, number) : QString::asprintf("%d-%d", group, number);
}

namespace {

QByteArray separatorUtf8()
{
    return QString(common::DecimalSeparator()).toUtf8();
}

// Decimal digits of v (0 and up) appended to out.
void appendInt(std::string &out, int v)
{
    char buf[12];
    const auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, size_t(res.ptr - buf));
}

// "%02d" of v (0 and up).
void appendTwoDigits(std::string &out, int v)
{
    if (v < 10)
        out += '0';
    appendInt(out, v);
}

} // namespace

// ---- the walk's state ---------------------------------------------------------------

namespace {

// What a column of the row in hand holds besides a text of its own.
constexpr int NullCell = TImportRow::Null;
constexpr int DashCell = TImportRow::Dash;
constexpr const char *DashText = TImportRow::DashText;

// The columns that hold the increment of a running total since the record before.
constexpr std::array<int, 9> IncrementColumns{acQ, acM1, acM2, acM3, acM1_M2, acM2_M1, acV1, acV2, acTp};
// The columns that hold a reading of the record as it stands.
constexpr std::array<int, 8> ReadingColumns{acT1, acT2, acT3, acT4, acTatm, acP1, acP2, acP3};
// The time counters: the hours of the interval the meter spent in each of its states.
constexpr std::array<int, 5> TimeCounters{acTu, acTe, acTdt, acTgd, acTgu};

} // namespace

struct ArchImport::Stamp
{
    int day = 0, month = 0, year = 0, hour = 0, minute = 0;
    QDate date;
    bool valid() const { return date.isValid(); }
    int key() const { return ConvDTToLong(year, month, day, hour); }
};

struct ArchImport::Walk
{
    int mode = LoadReplace;   // LoadReplace, LoadFill or LoadAppend
    int k = 0;           // heat system 0..3
    int kind = 0;        // 0 hourly, 1 daily
    QString key, table;
    int blockAt = 0;     // heat system block in a record (S - A)
    int count = 0;
    QByteArray area;     // the records, slot 1 first
    QDate newest;
    bool hourly() const { return kind == 0; }
    double interval() const { return kind == 0 ? 1.0 : 24.0; }
    quint8 formulaCode = 0;
    QString caption;

    // the table before the walk
    int startCounter = 0;
    bool tableHadRows = false;
    QDate storedDate;
    int storedHour = 0;
    int lastKey = 0;     // mode 3

    // running state
    QDate prevRowDate;   // invalid: no row yet
    bool newYear = false;
    int lastHour = 0;
    int hourCounter = 0;
    QDate repeatedDay;
    // per increment column and time counter: its raw total in the record before
    std::array<float, ArchFieldMax> prev{};
    double prevTp18 = 0;
    double divisor = 1.0;
    double tpInc = 0;
    bool appended = false;      // mode 3: a record row was added
    bool visited = false;       // mode 3: a slot was visited
    bool aborted = false;

    // which added rows take their increments against the record just before them
    bool prevRowMissing = false;
    std::unique_ptr<TFill> fill;   // a filling walk's
    // a replacing hourly walk's days, each with whether a row of it carries "U": what
    // CheckErrUp would read of the table it makes
    std::optional<QHash<QDate, bool>> daysWithU;

    TSqlStatement insert;
    QByteArray sep;             // the decimal separator as UTF-8
    std::vector<Stamp> stamps;  // of every slot, slot 1 first
    TImportRow row;             // the row in hand

    const quint8 *rec(int r) const
    {
        return reinterpret_cast<const quint8 *>(area.constData()) + qint64(ArchFile::RecordSize) * (r - 1);
    }
    // Where slot r holds the value of column c (an entry of ArchFields taken from the
    // record): head values at their head position, block values in the walk's block.
    const quint8 *field(int r, int c) const
    {
        const int offset = ArchFields[size_t(c)].Offset;
        return rec(r) + (offset < ArchFile::RecordHeadSize ? offset : blockAt + offset);
    }

    // Column c of the row in hand: a number, " ---- ", and the number it holds.
    void put(int c, double v)
    {
        row.at[size_t(c)] = int(row.text.size());
        AppendFixed10(row.text, v, sep);
        row.len[size_t(c)] = int(row.text.size()) - row.at[size_t(c)];
    }
    void dash(int c) { row.at[size_t(c)] = DashCell; }
    double number(int c) const
    {
        return common::FixedValue(QByteArrayView(row.text.data() + row.at[size_t(c)], row.len[size_t(c)]), sep);
    }
};

// ---- import object ---------------------------------------------------------------------

int ArchImport::PumpInterval = 20;

ArchImport::ArchImport(TDM_ &dm, ImportView &view) : m_dm(dm), m_view(view)
{
    m_pumped.start();
}

ArchImport::~ArchImport() = default;

void ArchImport::pump()
{
    if (m_pumped.elapsed() >= PumpInterval) {
        common::ProcessMessages();
        m_pumped.restart();
    }
}

bool ArchImport::aborted()
{
    const bool stop = StopRequested();
    m_stopped = m_stopped || stop;
    return stop;
}

// ---- tables ---------------------------------------------------------------------------

void ArchImport::CreateTable(const QString &name, const TField *fields, int count)
{
    if (m_dm.TableExists(name))
        m_dm.Exec(QStringLiteral("DROP TABLE ") + m_dm.Quote(name));
    QStringList cols;
    for (int i = 0; i < count; ++i)
        cols << m_dm.Quote(ColumnName(fields[i])) + QLatin1Char(' ') + fields[i].SQLType;
    m_dm.Exec(QStringLiteral("CREATE TABLE ") + m_dm.Quote(name) + QStringLiteral(" (") +
              cols.join(QStringLiteral(", ")) + QLatin1Char(')'));
}

// The table made anew for a replacing import: a stored table of the name is moved
// aside and dropped when the import ends, so that the new rows go into pages that
// held no rows when the import began and SQLite keeps no copy of them for a rollback
// (the old table's pages, freed at the end, serve the next import).
void ArchImport::ReplaceTable(const QString &name, const TField *fields, int count)
{
    if (m_dm.TableExists(name))
        moveAside(name);
    CreateTable(name, fields, count);
}

QString ArchImport::moveAside(const QString &name)
{
    QString aside = name + QStringLiteral("_old");
    for (int n = 2; m_dm.TableExists(aside) || m_aside.contains(aside); ++n)
        aside = name + QStringLiteral("_old") + QString::number(n);
    // the table's own entry renamed, views and triggers left as they are
    m_dm.Exec(QStringLiteral("PRAGMA legacy_alter_table = ON"));
    try {
        m_dm.Exec(QStringLiteral("ALTER TABLE %1 RENAME TO %2").arg(m_dm.Quote(name), m_dm.Quote(aside)));
    } catch (const EDatabaseError &) {
        m_dm.Exec(QStringLiteral("PRAGMA legacy_alter_table = OFF"));
        throw;
    }
    m_dm.Exec(QStringLiteral("PRAGMA legacy_alter_table = OFF"));
    m_aside << aside;
    return aside;
}

void ArchImport::dropAside()
{
    while (!m_aside.isEmpty()) {
        // (a fill stopped by "Прервать" took its table's move back with it)
        if (m_dm.TableExists(m_aside.first()))
            DeleteTable(m_aside.first());
        m_aside.removeFirst();
    }
}

void ArchImport::OpenTable(const QString &name, const TField *fields, int count)
{
    if (!m_dm.TableExists(name))
        CreateTable(name, fields, count);
}

void ArchImport::DeleteTable(const QString &name)
{
    m_dm.Exec(QStringLiteral("DROP TABLE ") + m_dm.Quote(name));
}

void ArchImport::Init_Base()
{
    m_table.clear();
    const QStringList have = m_dm.TableNames();
    auto missing = [&](const QString &n) {
        m_table = n;
        return !have.contains(n, Qt::CaseSensitive);
    };
    if (missing(QStringLiteral("Config")))
        CreateTable(QStringLiteral("Config"), ConfigFields.data(), ConfigColumns);
    if (missing(QStringLiteral("Config2"))) {
        std::array<TField, 1 + ConfigFieldCount - ConfigColumns> f;
        f[0] = ConfigFields[0];
        std::copy(ConfigFields.begin() + ConfigColumns, ConfigFields.end(), f.begin() + 1);
        CreateTable(QStringLiteral("Config2"), f.data(), int(f.size()));
    }
    for (const QString &t : {QStringLiteral("Часовой"), QStringLiteral("Суточный")}) {
        if (!missing(t))
            continue;
        QList<TField> f(ArchFieldsDef.begin(), ArchFieldsDef.begin() + 3);
        for (int k = 1; k <= 4; ++k)
            for (int i = 3; i < ArchFieldMax; ++i) {
                TField x = ArchFieldsDef[size_t(i)];
                x.Name = QString::number(k) + x.Name;
                f << x;
            }
        CreateTable(t, f.constData(), int(f.size()));
    }
    if (missing(EventsWord))
        CreateTable(EventsWord, EvFields.data(), EvFieldCount);
}

// ---- column set and parameter flags ---------------------------------------------------------

int ArchImport::SetParamFlags_F(int k, const QString &f, const QString &key)
{
    const int n = k + 1;
    int c = -1;
    bool x = false;
    for (const Conf::TFormType &t : Conf::FormTypes) {
        if (t.CodeText == f) {
            c = t.ParamSet;
            x = t.Flags[Conf::ffT3Indication] != 0;
            break;
        }
    }
    const Conf::TParams *set = c >= 0 ? &Conf::ParamSets[size_t(c)] : nullptr;
    auto setFlag = [&](int p) { return set && set->flag(p) != 0; };

    Conf::TParams &avail = Conf::AvailableParams[size_t(k)];
    for (int p = 0; p < Conf::TParams::FlagCount; ++p) {
        bool v = setFlag(p);
        if (p == 13)
            v = set && (set->flag(13) != 0 || x);
        avail.flag(p) = v ? 1 : 0;
        if (p < 19)
            GraphArch::ParamFlags[size_t(k)][size_t(p)] = v ? 1 : 0;
    }

    // the meter's flag columns: the set alone, with the exceptions of set 11
    QStringList assigns;
    QVariantList binds;
    for (int p = 0; p < Conf::TParams::FlagCount; ++p) {
        bool v = setFlag(p);
        if (p == 1 && c == 11)
            v = false;
        if (p == 6 || p == 7)
            v = c == 11 && setFlag(p);
        if (p == 8 || p == 9)
            v = false;
        assigns << m_dm.Quote(QLatin1String(ParamFlagNames[size_t(p)]) + QStringLiteral("_param") + QString::number(n)) +
                       QStringLiteral(" = ?");
        binds << int(v);
    }
    binds << key;
    m_dm.Exec(QStringLiteral("UPDATE Config SET ") + assigns.join(QStringLiteral(", ")) +
                  QStringLiteral(" WHERE ") + m_dm.Quote(QStringLiteral("Приборы")) + QStringLiteral(" = ?"),
              binds);

    ArchFields = ArchiveColumnSet();

    assigns.clear();
    binds.clear();
    for (int j = 1; j <= 4; ++j)
        for (const char *g : GraphFlagNames) {
            assigns << m_dm.Quote(QLatin1String(g) + QStringLiteral("_graph") + QString::number(j)) + QStringLiteral(" = 0");
        }
    m_dm.Exec(QStringLiteral("UPDATE Config SET ") + assigns.join(QStringLiteral(", ")) + QStringLiteral(" WHERE ") +
                  m_dm.Quote(QStringLiteral("Приборы")) + QStringLiteral(" = ?"),
              {key});
    return ArchFieldMax;
}

// ---- the walks --------------------------------------------------------------------------

ArchImport::Stamp ArchImport::readStamp(const quint8 *b)
{
    Stamp s;
    s.day = b[0];
    s.month = b[1];
    s.year = b[2];
    s.hour = b[3];
    s.minute = b[4];
    if (s.hour == 23 && s.minute == 59) { // the record of 23:59 is the day's 24:00
        s.hour = 24;
        s.minute = 0;
    }
    s.date = date_conv(b);
    return s;
}

const ArchImport::Stamp &ArchImport::stamp(const Walk &w, int r) const
{
    return w.stamps[size_t(r - 1)];
}

// The hour a record takes in the hour sequence: its hour byte, or for a byte above
// 24 the hour its time text will get.
int ArchImport::effectiveHour(const Walk &w, const Stamp &s) const
{
    if (s.hour <= 24)
        return s.hour;
    if (!w.hourly())
        return 24;
    const int h = w.hourCounter + 1;
    return h > 24 ? 1 : h;
}

void ArchImport::walk(int mode, int k, qint64 S, qint64 A, int count, int kind, const QString &key)
{
    m_view.ShowProgressBar(true);
    Walk w;
    w.mode = mode;
    w.k = k;
    w.kind = kind;
    w.key = key;
    w.blockAt = int(S - A);
    w.count = count;
    w.newest = kind == 0 ? GraphArch::Attr.NewestHourly : GraphArch::Attr.NewestDaily;
    w.formulaCode = GraphArch::Attr.FormulaCode[size_t(k)];
    w.table = ArchTable(k, kind != 0, key);
    m_table = w.table;
    w.caption = QString::number(k + 1) + (kind == 0 ? QStringLiteral(" часовой") : QStringLiteral(" суточный"));
    w.sep = separatorUtf8();
    w.area = area(A, count);
    w.stamps.reserve(size_t(count));
    for (int r = 1; r <= count; ++r)
        w.stamps.push_back(readStamp(w.rec(r) + ArchFile::HeadDateTime));
    w.row.text.reserve(2048);

    if (mode != LoadFill) {
        // A failure rolls the whole import back and "Прервать" keeps the rows written,
        // so a replacing or appending walk needs no point of its own to go back to.
        if (mode == LoadReplace && w.hourly())
            w.daysWithU.emplace();
        walkTable(w);
        if (w.daysWithU)
            m_errUp.insert(w.table, std::move(w.daysWithU));
        return;
    }
    // a filling walk inside the import's transaction: a stopped fill goes back to here
    const QString point = QStringLiteral("walk");
    m_dm.Savepoint(point);
    try {
        walkTable(w);
        if (w.aborted) {
            // a stopped fill leaves the table as it was
            w.insert = TSqlStatement();
            m_dm.RollbackTo(point);
            RecCounter = w.startCounter;
            m_view.ShowProgressBar(false);
            return;
        }
        RecCounter = w.fill->EraseDouble(m_view, w.startCounter, RecCounter - w.startCounter);
        w.insert = TSqlStatement();
        m_dm.Release(point);
    } catch (...) {
        w.insert = TSqlStatement();
        try {
            m_dm.RollbackTo(point);
        } catch (const EDatabaseError &) {
            // the database may have ended the transaction itself (a full disk)
        }
        throw;
    }
}

// The walk's table, its column set and its rows.
void ArchImport::walkTable(Walk &w)
{
    const int mode = w.mode, k = w.k;
    if (mode == LoadReplace)
        RecCounter = 0;
    ArchFieldCount = SetParamFlags_F(k, GraphArch::Attr.FormulaText[size_t(k)], w.key);
    if (mode == LoadReplace) {
        ReplaceTable(w.table, ArchFields.data(), ArchFieldCount);
    } else {
        OpenTable(w.table, ArchFields.data(), ArchFieldCount);
        QSqlQuery last = m_dm.Exec(QStringLiteral("SELECT %1, %2, %3 FROM %4 ORDER BY %3 DESC LIMIT 1")
                                       .arg(m_dm.Quote(QStringLiteral("Дата")), m_dm.Quote(QStringLiteral("Время")),
                                            m_dm.Quote(QStringLiteral("Код")), m_dm.Quote(w.table)));
        RecCounter = 0;
        if (last.next()) {
            RecCounter = last.value(2).toInt();
            w.tableHadRows = true;
            w.storedDate = StoredDate(last.value(0));
            w.storedHour = common::StrToIntDef(last.value(1).toString().section(QLatin1Char(':'), 0, 0), 0);
            if (mode == LoadAppend && RecCounter > 0 && w.storedDate.isValid())
                w.lastKey = ConvDTToLong(w.storedDate.year(), w.storedDate.month(), w.storedDate.day(), w.storedHour);
        }
    }
    w.startCounter = RecCounter;

    QStringList cols, marks;
    for (int i = 0; i < ArchFieldCount; ++i) {
        cols << m_dm.Quote(ColumnName(ArchFields[size_t(i)]));
        marks << QStringLiteral("?");
    }
    w.insert = TSqlStatement(m_dm, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                       .arg(m_dm.Quote(w.table), cols.join(QStringLiteral(", ")),
                                            marks.join(QStringLiteral(", "))));
    if (mode == LoadFill) {
        // every row of the walk lies on a day of the file's records
        QDate first, last;
        for (const Stamp &s : w.stamps) {
            if (!s.valid())
                continue;
            if (!first.isValid() || s.date < first)
                first = s.date;
            if (!last.isValid() || s.date > last)
                last = s.date;
        }
        w.fill = std::make_unique<TFill>(m_dm, w.table, w.hourly(), ArchFieldCount, first, last, [this] { pump(); },
                                         [this](const QString &t) { return moveAside(t); });
    }
    walkSlots(w);
}

QByteArray ArchImport::area(qint64 offset, int count)
{
    // the heat systems' walks of one archive share its records
    if (m_area.isNull() || m_areaOffset != offset || m_areaCount != count) {
        m_area = m_file.read(offset, qint64(ArchFile::RecordSize) * count);
        if (m_area.size() != qint64(ArchFile::RecordSize) * count) {
            m_area = QByteArray();
            throw EDatabaseError(m_file.error().isEmpty() ? QStringLiteral("Ошибка чтения файла архива") : m_file.error());
        }
        m_areaOffset = offset;
        m_areaCount = count;
    }
    return m_area;
}

void ArchImport::walkSlots(Walk &w)
{
    // the start search: the first record of an hourly walk at hour 2 to 24 (a table
    // being appended to is continued from its last row instead)
    if (w.hourly() && !(w.mode == LoadAppend && w.tableHadRows)) {
        for (int r = w.count; r >= 1; --r) {
            pump();
            if (aborted()) {
                w.aborted = true;
                return;
            }
            const Stamp &s = stamp(w, r);
            if (s.valid() && s.hour >= 2 && s.hour <= 24) {
                w.count = r;
                addto_hour_empty_record(w, 1, s.hour - 1, s.date, s.date);
                break;
            }
        }
    }

    int r = w.count;
    while (r >= 1) {
        pump();
        if (aborted()) {
            w.aborted = true;
            return;
        }
        GraphArch::ProgressPercent = (w.count - r) * 100 / w.count;
        m_view.SetStep(w.caption);
        if (w.mode == LoadAppend) {
            const Stamp &s = stamp(w, r);
            if (s.valid() && ((w.tableHadRows && s.key() <= w.lastKey) || (w.newest.isValid() && s.date > w.newest))) {
                --r;
                continue;
            }
        }
        if (w.hourly() && w.repeatedDay.isValid() && !repeatedDaySkip(w, r))
            return;
        if (w.formulaCode == 7) {
            if (w.mode == LoadAppend && !w.visited && r < w.count) {
                const quint8 *p = w.field(r + 1, acTp);
                w.prevTp18 = chkINF(p) ? 0.0 : double(GetFloat(p));
            }
            const quint8 *p = w.field(r, acTp);
            if (chkINF(p)) {
                w.divisor = 0;
            } else {
                const double tp = GetFloat(p);
                w.divisor = tp - w.prevTp18;
                w.prevTp18 = tp;
            }
            if (!(w.divisor > 0))
                w.divisor = w.interval();
        }
        w.visited = true;
        const Stamp &s = stamp(w, r);
        if (s.valid())
            makeRow(w, r, s);
        lookAhead(w, r);
        w.newYear = false;
        --r;
    }
}

bool ArchImport::repeatedDaySkip(Walk &w, int &r)
{
    for (;;) {
        const Stamp &s = stamp(w, r);
        const bool pass = !s.valid() || s.date == w.repeatedDay || (w.mode == LoadAppend && w.tableHadRows && s.key() <= w.lastKey);
        if (!pass)
            break;
        if (r <= 1)
            return false;
        --r;
    }
    w.repeatedDay = QDate();
    const Stamp &s = stamp(w, r);
    const int h = effectiveHour(w, s);
    if (h > 1)
        addto_hour_empty_record(w, 1, h - 1, s.date, s.date);
    return true;
}

void ArchImport::lookAhead(Walk &w, int &r)
{
    for (;;) {
        m_view.SetStep(w.caption);
        pump();
        if (r < 2)
            return;
        const Stamp &next = stamp(w, r - 1);
        if (!next.valid() || (w.newest.isValid() && next.date > w.newest)) {
            --r;
            continue;
        }
        if (!w.prevRowDate.isValid())
            return;
        compareForGaps(w, w.prevRowDate, w.lastHour, next.date, effectiveHour(w, next));
        return;
    }
}

void ArchImport::compareForGaps(Walk &w, const QDate &prev, int prevHour, const QDate &next, int nextHour)
{
    if (!w.hourly()) {
        if (next > prev.addDays(1))
            addto_hour_empty_record(w, 24, 24, next.addDays(-1), prev.addDays(1));
        return;
    }
    if (next == prev) {
        if (nextHour > prevHour + 1) {
            addto_hour_empty_record(w, prevHour + 1, nextHour - 1, next, next);
        } else if (w.mode == LoadReplace ? nextHour < prevHour : nextHour <= prevHour) {
            w.repeatedDay = next;
            addto_hour_empty_record(w, prevHour + 1, 24, next, next);
        }
    } else if (next > prev.addDays(1)) {
        w.hourCounter = nextHour;
    } else {
        if (prevHour < 24)
            addto_hour_empty_record(w, prevHour + 1, 24, prev, prev);
        if (nextHour > 1)
            addto_hour_empty_record(w, 1, nextHour - 1, next, next);
    }
}

void ArchImport::addto_hour_empty_record(Walk &w, int f, int l, const QDate &dayEnd, const QDate &dayStart)
{
    if (!dayStart.isValid() || !dayEnd.isValid())
        return;
    for (QDate d = dayStart; d <= dayEnd; d = d.addDays(1)) {
        const int from = d == dayStart ? f : (w.hourly() ? 1 : 24);
        const int to = d == dayEnd ? l : 24;
        for (int h = from; h <= to; ++h) {
            ++RecCounter;
            w.row.text.clear();
            appendInt(w.row.text, h);
            w.row.text += ":00";
            w.row.at.fill(DashCell);
            w.row.at[acDate] = w.row.at[acCode] = NullCell;
            w.row.at[acErrors] = NullCell;
            w.row.at[acTime] = 0;
            w.row.len[acTime] = int(w.row.text.size());
            putRow(w, d, RecCounter, false);
        }
        pump();
    }
}

// Binds the row in hand's columns but Дата and Код and runs the insert.
void ArchImport::bindRow(Walk &w)
{
    for (int i = 0; i < ArchFieldCount; ++i) {
        if (i == acDate || i == acCode)
            continue;
        const int at = w.row.at[size_t(i)];
        if (at == NullCell)
            w.insert.BindNull(i);
        else if (at == DashCell)
            w.insert.BindText(i, DashText, 6);
        else
            w.insert.BindText(i, w.row.text.data() + at, w.row.len[size_t(i)]);
    }
    w.insert.Exec();
}

// The row in hand under its date and Код; a fill may leave it out (TFill::Admit).
void ArchImport::putRow(Walk &w, const QDate &date, int code, bool sound)
{
    w.insert.BindDate(acDate, date);
    w.insert.BindInt(acCode, code);
    if (w.fill && !w.fill->Admit(w.row, date, code, sound))
        return;
    if (w.daysWithU) {
        const int at = w.row.at[acErrors];
        bool &u = (*w.daysWithU)[date];
        u = u || (at >= 0 && std::memchr(w.row.text.data() + at, 'U', size_t(w.row.len[acErrors])));
    }
    bindRow(w);
    if (w.fill)
        w.fill->Inserted();
}

// The first row that an appending walk adds continues the table: the hour sequence
// from the table's last row, the increments against the record just older in the file.
void ArchImport::continueStoredRows(Walk &w, int r, const Stamp &st)
{
    if (w.tableHadRows && w.storedDate.isValid()) {
        w.lastHour = w.hourCounter = w.storedHour;
        compareForGaps(w, w.storedDate, w.storedHour, st.date, effectiveHour(w, st));
    }
    if (r == w.count) {
        w.prevRowDate = QDate();
        return;
    }
    w.prevRowDate = stamp(w, r + 1).date;
    for (int c : IncrementColumns) {
        const quint8 *p = w.field(r + 1, c);
        w.prev[size_t(c)] = chkINF(p) ? 0.0f : GetFloat(p);
    }
    for (int c : TimeCounters)
        w.prev[size_t(c)] = GetFloat(w.field(r + 1, c));
}

void ArchImport::makeRow(Walk &w, int r, const Stamp &st)
{
    const bool firstAppended = w.mode == LoadAppend && !w.appended;
    if (firstAppended)
        continueStoredRows(w, r, st);

    ++RecCounter;
    const int code = RecCounter;

    // Дата: a row in a later year than the previous row starts the totals again
    w.newYear = !w.prevRowDate.isValid() || st.date.year() > w.prevRowDate.year();
    if (firstAppended && r == w.count)
        w.newYear = true;
    // A row whose increments cover one interval from the walk's row before it (gap rows
    // between them fill the hour sequence only, as the 24:00 of a day whose midnight
    // record reads 0:00 of the next)
    bool sound = w.prevRowDate.isValid() && !w.newYear && !w.prevRowMissing;
    if (sound && w.hourly())
        sound = (st.date.toJulianDay() - w.prevRowDate.toJulianDay()) * 24 + effectiveHour(w, st) - w.lastHour == 1;
    else if (sound)
        sound = st.date == w.prevRowDate.addDays(1);
    w.prevRowDate = st.date;
    // the increments of the archive's oldest record and of a new year's first row are
    // the running totals themselves
    const bool fromZero = r == w.count || w.newYear;
    w.appended = true;

    w.row.text.clear();
    w.row.at.fill(NullCell); // Tsum … Trep left empty
    const bool missingIncrement = putIncrements(w, r, fromZero);
    putReadings(w, r);
    putDifferences(w, r);
    putTimeBalance(w, r, st);
    putTime(w, st);
    putRow(w, st.date, code, w.mode == LoadFill && sound);
    w.prevRowMissing = missingIncrement;
}

// Q, M1, M2, M3, M1-M2, M2-M1, V1, V2 and Tp: the increment of the running total since
// the record before (under the "1-8 " formula M2, M3 and V2 per hour of Tp). True when
// one of them is missing in the record.
bool ArchImport::putIncrements(Walk &w, int r, bool fromZero)
{
    bool missing = false;
    for (int c : IncrementColumns) {
        float &prev = w.prev[size_t(c)];
        const quint8 *p = w.field(r, c);
        if (chkINF(p)) {
            w.dash(c);
            prev = 0;
            missing = true;
            continue;
        }
        const float raw = GetFloat(p);
        double inc = double(raw) - double(fromZero ? 0.0f : prev);
        prev = raw;
        if (w.formulaCode == 7 && (c == acM2 || c == acM3 || c == acV2))
            inc /= w.divisor;
        if ((c == acM1_M2 || c == acM2_M1) && inc == 0)
            w.dash(c);
        else
            w.put(c, inc); // Tp too: one form in every load mode
        if (c == acTp)
            w.tpInc = inc;
    }
    return missing;
}

// t1, t2, t3, t4, tатм, P1, P2 and P3: the record's readings as they stand.
void ArchImport::putReadings(Walk &w, int r)
{
    for (int c : ReadingColumns) {
        const quint8 *p = w.field(r, c);
        if (chkINF(p))
            w.dash(c);
        else
            w.put(c, double(GetFloat(p)));
    }
}

// V1-V2 and V2-V1 from the row's V1 and V2 (empty when either is missing), and t1-t2
// from the record's t1 and t2.
void ArchImport::putDifferences(Walk &w, int r)
{
    if (w.row.at[acV1] != DashCell && w.row.at[acV2] != DashCell) {
        const double v1 = w.number(acV1), v2 = w.number(acV2);
        for (const auto &[c, d] : {std::pair{acV1_V2, v1 - v2}, std::pair{acV2_V1, v2 - v1}}) {
            if (d > 0)
                w.put(c, d);
            else
                w.dash(c);
        }
    }
    const quint8 *t1 = w.field(r, acT1), *t2 = w.field(r, acT2);
    const double d = chkINF(t1) || chkINF(t2) ? 0.0 : double(GetFloat(t1)) - double(GetFloat(t2));
    if (d == 0)
        w.dash(acT1_T2);
    else
        w.put(acT1_T2, d);
}

// The time counters Tu, Te, Tdt, Tgd and Tgu, the error letters of Ошибки, and the time
// balance that gives the rest of the interval to the counter of the meter's state.
void ArchImport::putTimeBalance(Walk &w, int r, const Stamp &st)
{
    // A counter the meter left unwritten (erased flash reads as NaN) has no value in
    // this row: it counts 0 here and the next row's increment runs from the last one.
    std::array<float, ArchFieldMax> t{};
    std::array<bool, ArchFieldMax> gone{};
    for (int c : TimeCounters) {
        const quint8 *p = w.field(r, c);
        gone[size_t(c)] = chkINF(p);
        if (gone[size_t(c)])
            continue;
        const float raw = GetFloat(p);
        float inc = w.newYear ? raw : raw - w.prev[size_t(c)];
        w.prev[size_t(c)] = raw;
        if (inc < 0)
            inc = 0;
        t[size_t(c)] = inc;
    }
    float &tu = t[acTu], &te = t[acTe], &tdt = t[acTdt], &tgd = t[acTgd], &tgu = t[acTgu];
    const double interval = w.interval();
    bool U = false, E = false, D = false, g = false, G = false;
    if (tu > 0)
        U = true;
    if (w.hourly()) {
        if (tu < 0.01f) {
            tu = 0;
            U = false;
        }
    } else if (tu > 0 && CheckErrUp(ArchTable(w.k, false, w.key), st.date)) {
        tu = 0;
        U = false;
    }
    const quint8 eb = *w.field(r, acErrors);
    char letters[8];
    int nLetters = 0;
    if ((eb & 0x01) && U)
        letters[nLetters++] = 'U';
    if (eb & 0x02) {
        letters[nLetters++] = 'E';
        E = true;
    }
    if (eb & 0x04) {
        letters[nLetters++] = 'D';
        D = true;
    }
    for (int bit : {3, 4, 5, 6}) {
        if (eb & (1 << bit)) {
            if (bit == 3 || bit == 5) {
                letters[nLetters++] = 'g';
                g = true;
            } else {
                letters[nLetters++] = 'G';
                G = true;
            }
            break;
        }
    }
    if (eb & 0x80)
        letters[nLetters++] = 'c';

    const float rest = float(interval - (w.tpInc + double(tu) + double(te) + double(tdt) + double(tgd) + double(tgu)));
    if (rest > 0.001) {
        if (E)
            te = te + rest;
        else if (D)
            tdt = tdt + rest;
        else if (g)
            tgd = tgd + rest;
        else if (G)
            tgu = tgu + rest;
        else if (U)
            tu = tu + rest;
    }
    if (rest < -0.001 && w.tpInc > interval) {
        w.tpInc = interval;
        w.put(acTp, interval);
        nLetters = 0;
    }
    // the letters, an empty text when there are none
    w.row.at[acErrors] = int(w.row.text.size());
    w.row.len[acErrors] = nLetters;
    w.row.text.append(letters, size_t(nLetters));
    for (int c : TimeCounters) {
        if (gone[size_t(c)])
            w.dash(c);
        else
            w.put(c, double(t[size_t(c)]));
    }
}

// Время: the record's hour and minute; an hour byte above 24 takes the next hour of
// the walk's sequence.
void ArchImport::putTime(Walk &w, const Stamp &st)
{
    std::string &text = w.row.text;
    w.row.at[acTime] = int(text.size());
    if (st.hour <= 24) {
        appendInt(text, st.hour);
        text += ':';
        appendTwoDigits(text, st.minute);
        w.lastHour = w.hourCounter = st.hour;
    } else {
        w.hourCounter = w.hourly() ? (w.hourCounter + 1 > 24 ? 1 : w.hourCounter + 1) : 24;
        appendInt(text, w.hourCounter);
        text += ":00";
        w.lastHour = w.hourCounter;
    }
    w.row.len[acTime] = int(text.size()) - w.row.at[acTime];
}

// ---- time balance helper -----------------------------------------------------------------

bool ArchImport::CheckErrUp(const QString &table, const QDate &date)
{
    auto it = m_errUp.find(table);
    if (it == m_errUp.end()) {
        std::optional<QHash<QDate, bool>> days;
        try {
            TSqlStatement q(m_dm, QStringLiteral("SELECT %1, %2 FROM %3")
                                      .arg(m_dm.Quote(QStringLiteral("Дата")), m_dm.Quote(QStringLiteral("Ошибки")),
                                           m_dm.Quote(table)));
            QHash<QDate, bool> map;
            // the rows of a day follow one another: its date read once
            QByteArray text;
            bool null = false, any = false, u = false;
            QDate day;
            while (q.Next()) {
                const bool n = q.IsNull(0);
                const QByteArrayView t = n ? QByteArrayView() : q.Text(0);
                if (!any || n != null || t != QByteArrayView(text)) {
                    if (any) {
                        bool &was = map[day];
                        was = was || u;
                    }
                    any = true;
                    null = n;
                    text = t.toByteArray();
                    day = n ? QDate() : StoredDate(t);
                    u = false;
                }
                u = u || (!q.IsNull(1) && q.Text(1).contains('U'));
            }
            if (any) {
                bool &was = map[day];
                was = was || u;
            }
            days = std::move(map);
        } catch (const EDatabaseError &) {
            days.reset();
        }
        it = m_errUp.insert(table, days);
    }
    if (!it.value())
        return false;
    const auto day = it.value()->constFind(date);
    return day != it.value()->constEnd() && !day.value();
}

// ---- configuration block and events ----------------------------------------------------------

bool ArchImport::DecodeConfig()
{
    if (!m_file.header().hasConfig())
        return false;
    const QByteArray image = m_file.read(ArchFile::ConfigOffset, ArchFile::ConfigSize);
    if (image.size() != ArchFile::ConfigSize)
        return false;
    TImportedConf &c = ImportedConf;
    c.Present = true;
    std::memcpy(c.Image.data(), image.constData(), ArchFile::ConfigSize);
    const quint8 *im = c.Image.data();
    c.LufMask = im[17];
    for (int i = 0; i < 8; ++i) {
        if (!(c.LufMask & (1u << i))) {
            GraphArch::IBSerials[size_t(i)].clear();
            continue;
        }
        const quint16 wd = GetU16(im + 64 + 2 * i);
        c.LufTypeWords[size_t(i)] = wd;
        const float ki = im[128 + 4 * i] == 0xFF ? 1.0f : GetFloat(im + 128 + 4 * i);
        GraphArch::IBSerials[size_t(i)] =
            ByteToStr(im + 32 + 4 * i) + QStringLiteral(" Тип:t123=") + QString::number(wd & 7) +
            QString::number((wd >> 3) & 7) + QString::number((wd >> 6) & 7) + QStringLiteral(" P12=") +
            QString::number((wd >> 9) & 3) + QString::number((wd >> 12) & 3) + QStringLiteral(" Ки= ") +
            common::Format(QStringLiteral("%0.5f (л/имп)"), {double(ki)});
    }
    for (int j = 0; j < 4; ++j) {
        std::array<quint8, 9> d;
        std::memcpy(d.data(), im + 160 + 9 * j, 9);
        c.HeatSysDesc[size_t(j)] = d;
        auto &s = GraphArch::Contours[size_t(j)];
        s = {};
        if ((d[0] & 0x3F) == 0x3F) {
            s[0] = QStringLiteral("не определён");
            continue;
        }
        s[0] = FormulaCodeText(d[0]);
        const int set = Conf::FindFormType(s[0]);
        if (set < 0)
            continue;
        const Conf::TParams &ps = Conf::ParamSets[size_t(set)];
        const quint32 gw = d[1] + 256u * d[2];
        const quint32 pw = d[3] + 256u * d[4];
        const quint32 tw = d[5] + 256u * d[6] + 65536u * d[7] + 16777216u * d[8];
        auto n = [](quint32 v) { return QString::number(v); };
        auto kind = [](quint32 v) { return QString::fromUtf8(KindTexts[v & 3]); };
        if (ps.M1.Flag)
            s[1] = QStringLiteral("G1=") + n(gw & 7) + kind((gw >> 3) & 3);
        if (ps.M2.Flag)
            s[2] = QStringLiteral("G2=") + n((gw >> 5) & 7) + kind((gw >> 8) & 3);
        if (ps.M3.Flag)
            s[3] = QStringLiteral("G3=") + n((gw >> 10) & 7) + kind((gw >> 13) & 3);
        if (ps.t1)
            s[4] = QStringLiteral("t1=") + n(tw & 7) + n((tw >> 3) & 3);
        if (ps.t2)
            s[5] = QStringLiteral("t2=") + n((tw >> 5) & 7) + n((tw >> 8) & 3);
        if (ps.t3)
            s[6] = QStringLiteral("t3=") + n((tw >> 10) & 7) + n((tw >> 13) & 3);
        if (ps.t4)
            s[7] = QStringLiteral("t4=") + n((tw >> 15) & 7) + n((tw >> 18) & 3);
        if (ps.P1)
            s[8] = QStringLiteral("P1=") + n(pw & 7) + n((pw >> 3) & 1);
        if (ps.P2)
            s[9] = QStringLiteral("P2=") + n((pw >> 4) & 7) + n((pw >> 7) & 1);
        if (ps.P3)
            s[10] = QStringLiteral("P3=") + n((pw >> 8) & 7) + n((pw >> 11) & 1);
    }
    return true;
}

namespace {

// The event table's columns that an import writes: Код, Дата, Время, Номер_объекта,
// Код_события, then ИБ1 … Контур4P3.
QString eventInsertSql(TDM_ &dm, const QString &table)
{
    QStringList cols;
    for (const char *c : {"Код", "Дата", "Время", "Номер_объекта", "Код_события"})
        cols << dm.Quote(QString::fromUtf8(c));
    for (int i = 5; i < EvFieldCount; ++i)
        cols << dm.Quote(EvFields[size_t(i)].Name);
    QStringList marks;
    for (qsizetype i = 0; i < cols.size(); ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
        .arg(dm.Quote(table), cols.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
}

QString eventTime(const quint8 *e)
{
    return QString::asprintf("%d:%02d:%02d", e[3], e[4], e[5]);
}

} // namespace

void ArchImport::insertEvent(TSqlStatement &insert, int code, const quint8 *e, bool withConfig)
{
    char time[16];
    const int n = std::snprintf(time, sizeof time, "%d:%02d:%02d", e[3], e[4], e[5]);
    insert.BindInt(0, code);
    insert.BindDate(1, date_conv(e));
    insert.BindText(2, time, n);
    insert.BindInt(3, e[ArchFile::EventObject]);
    insert.BindInt(4, e[ArchFile::EventCode]);
    // ИБ1 … ИБ8, Контур1 … Контур4, then Контур<k><channel> (heat system inner)
    for (int i = 5; i < EvFieldCount; ++i)
        insert.BindNull(i);
    if (withConfig) {
        if (ImportedConf.Present) {
            for (int i = 0; i < 8; ++i)
                insert.BindString(5 + i, GraphArch::IBSerials[size_t(i)]);
            for (int c = 0; c < 11; ++c)
                for (int k = 0; k < 4; ++k)
                    insert.BindString(5 + 8 + 4 * c + k, GraphArch::Contours[size_t(k)][size_t(c)]);
        } else {
            insert.BindString(5, QStringLiteral("UPD"));
        }
    }
    insert.Exec();
}

QByteArray ArchImport::eventArea(qint64 off, int count)
{
    const QByteArray area = m_file.read(off, qint64(ArchFile::EventSize) * count);
    if (area.size() != qint64(ArchFile::EventSize) * count)
        throw EDatabaseError(m_file.error().isEmpty() ? QStringLiteral("Ошибка чтения файла архива") : m_file.error());
    return area;
}

void ArchImport::CreateEvArch(qint64 off, int count, const QString &key)
{
    m_view.ShowProgressBar(true);
    const QString T = EventTable(key);
    m_table = T;
    const QByteArray area = eventArea(off, count);
    try {
        ReplaceTable(T, EvFields.data(), EvFieldCount);
        RecCounter = 0;
        ImportedConf.Present = false;
        DecodeConfig();
        TSqlStatement insert(m_dm, eventInsertSql(m_dm, T));
        for (int i = 1; i <= count; ++i) {
            GraphArch::ProgressPercent = i * 100 / count;
            m_view.SetStep(EventsWord + QLatin1Char(' ') + QString::number(count - i));
            pump();
            if (aborted())
                break;
            const quint8 *e = reinterpret_cast<const quint8 *>(area.constData()) + ArchFile::EventSize * (i - 1);
            if (!date_conv(e).isValid())
                continue;
            ++RecCounter;
            insertEvent(insert, RecCounter, e, RecCounter == 1);
        }
        insert = TSqlStatement();
    } catch (...) {
        m_view.ShowProgressBar(false);
        throw;
    }
    m_view.ShowProgressBar(false);
}

void ArchImport::CreateEvArch2(qint64 off, int count, const QString &key)
{
    m_view.ShowProgressBar(true);
    const QString T = EventTable(key), Tn = T + QStringLiteral("_n");
    m_table = T;
    const QByteArray area = eventArea(off, count);
    const QString qCode = m_dm.Quote(QStringLiteral("Код"));
    const QString point = QStringLiteral("events");
    m_dm.Savepoint(point);
    try {
        OpenTable(T, EvFields.data(), EvFieldCount);
        // the newest stored event
        QDate D0;
        int S0 = 0;
        QString time0;
        int O0 = -1, C0 = -1;
        {
            QSqlQuery q = m_dm.Exec(QStringLiteral("SELECT %1, %2, %3, %4 FROM %5 ORDER BY %6 LIMIT 1")
                                        .arg(m_dm.Quote(QStringLiteral("Дата")), m_dm.Quote(QStringLiteral("Время")),
                                             m_dm.Quote(QStringLiteral("Номер_объекта")),
                                             m_dm.Quote(QStringLiteral("Код_события")), m_dm.Quote(T), qCode));
            if (q.next()) {
                D0 = StoredDate(q.value(0));
                time0 = q.value(1).toString();
                S0 = getTime_S(time0);
                O0 = q.value(2).toInt();
                C0 = q.value(3).toInt();
            }
        }
        if (count > 0) {
            const quint8 *e1 = reinterpret_cast<const quint8 *>(area.constData());
            const QDate D1 = date_conv(e1);
            const int S1 = ConvTimeToLong(e1[3], e1[4], e1[5]);
            if (D0.isValid() && (!D1.isValid() || D1 < D0 || (D1 == D0 && S1 <= S0))) {
                m_dm.RollbackTo(point); // nothing newer: nothing is written
                m_view.ShowProgressBar(false);
                return;
            }
        } else {
            m_dm.Release(point);
            m_view.ShowProgressBar(false);
            return;
        }

        CreateTable(Tn, EvFields.data(), EvFieldCount);
        RecCounter = 0;
        ImportedConf.Present = false;
        DecodeConfig();
        TSqlStatement insert(m_dm, eventInsertSql(m_dm, Tn));
        int added = 0;
        bool stopped = false;
        for (int i = 1; i <= count; ++i) {
            GraphArch::ProgressPercent = i * 100 / count;
            m_view.SetStep(EventsWord + QLatin1Char(' ') + QString::number(count - i));
            pump();
            if (aborted()) {
                stopped = true;
                break;
            }
            const quint8 *e = reinterpret_cast<const quint8 *>(area.constData()) + ArchFile::EventSize * (i - 1);
            const QDate d = date_conv(e);
            if (!d.isValid())
                continue;
            if (d == D0 && eventTime(e) == time0 && e[ArchFile::EventObject] == O0 && e[ArchFile::EventCode] == C0)
                break; // the stored newest event
            ++RecCounter;
            insertEvent(insert, RecCounter, e, RecCounter == 1);
            ++added;
        }
        insert = TSqlStatement();
        if (stopped) {
            // a stopped merge leaves the meter's table as it was
            m_dm.RollbackTo(point);
            m_view.ShowProgressBar(false);
            return;
        }
        if (added > 0) {
            m_dm.Exec(QStringLiteral("UPDATE %1 SET %2 = %2 + ?").arg(m_dm.Quote(T), qCode), {added});
            QStringList cols;
            for (const TField &f : EvFields)
                cols << m_dm.Quote(f.Name);
            const QString list = cols.join(QStringLiteral(", "));
            m_dm.Exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %2 FROM %3 WHERE %4 <= ? ORDER BY %4")
                          .arg(m_dm.Quote(T), list, m_dm.Quote(Tn), qCode),
                      {added});
        }
        DeleteTable(Tn);
        m_dm.Release(point);
    } catch (...) {
        m_view.ShowProgressBar(false);
        throw;
    }
    m_view.ShowProgressBar(false);
}

// ---- the file ----------------------------------------------------------------------------------

void ArchImport::importHeader(const QString &key, bool haveRow)
{
    using GraphArch::Attr;
    m_table = QStringLiteral("Config");
    const ArchFile::Header &h = m_file.header();
    const int mode = LoadMode;

    QSqlQuery row = m_dm.Exec(QStringLiteral("SELECT date_read, date_end_day, date_home_day, date_end_event, %2 "
                                             "FROM Config WHERE %1 = ?")
                                  .arg(m_dm.Quote(QStringLiteral("Приборы")), m_dm.Quote(QStringLiteral("Тип"))),
                              {key});
    QDate sRead, sEndDay, sHomeDay, sEndEvent;
    QString type;
    if (row.next()) {
        sRead = StoredDate(row.value(0));
        sEndDay = StoredDate(row.value(1));
        sHomeDay = StoredDate(row.value(2));
        sEndEvent = StoredDate(row.value(3));
        type = row.value(4).toString();
    }
    row = QSqlQuery();

    QStringList names;
    QVariantList values;
    auto set = [&](const QString &column, const QVariant &value) {
        names << column;
        values << value;
    };
    set(QStringLiteral("model"), common::fromCp1251(h.model()));
    set(QStringLiteral("kod"), h.modelChar() ? common::fromCp1251(QByteArray(1, char(h.modelChar()))) : QString());
    set(QStringLiteral("number_"), MeterNumber(h));
    for (int k = 0; k < 4; ++k) {
        const quint8 code = h.formula(k);
        Attr.FormulaCode[size_t(k)] = code;
        QString text = FormulaCodeText(code);
        if (code == 255 || code == 63)
            text = NoFormula;
        bool known = false;
        for (const Conf::TFormType &t : Conf::FormTypes)
            known = known || t.CodeText == text;
        if (!known)
            text = NoFormula;
        Attr.FormulaText[size_t(k)] = text;
        set(QStringLiteral("formula%1").arg(k), text);
    }
    set(QStringLiteral("version"), common::fromCp1251(h.version()));
    const quint32 kzHour = h.areaCount(ArchFile::Hourly), kzDay = h.areaCount(ArchFile::Daily);
    const quint32 kzEvent = qMin<quint32>(h.areaCount(ArchFile::Events), MaxEvents);
    set(QStringLiteral("offsize_hour"), qlonglong(h.areaOffset(ArchFile::Hourly)));
    set(QStringLiteral("kz_hour"), qlonglong(kzHour));
    set(QStringLiteral("offsize_day"), qlonglong(h.areaOffset(ArchFile::Daily)));
    set(QStringLiteral("kz_day"), qlonglong(kzDay));
    set(QStringLiteral("offsize_event"), qlonglong(h.areaOffset(ArchFile::Events)));
    set(QStringLiteral("kz_event"), qlonglong(kzEvent));

    const QDate readDate = date_conv(h.dateTime());
    if (!sRead.isValid() || sRead < readDate || mode == LoadReplace)
        set(QStringLiteral("date_read"), dateValue(readDate));
    // The archive's end dates: an entry whose date does not convert ends the import
    // (a damaged file), in every load mode; only the oldest event's is taken when its
    // day and month lie in range and the newest event's otherwise.
    auto slotBytes = [&](int a, quint32 slot) {
        const QByteArray e = m_file.entry(a, slot);
        if (e.size() < 3)
            throw EDatabaseError(m_file.error().isEmpty() ? QStringLiteral("Ошибка чтения файла архива") : m_file.error());
        return e;
    };
    auto slotDate = [&](int a, quint32 slot) {
        const QByteArray e = slotBytes(a, slot);
        return ConvDate(reinterpret_cast<const quint8 *>(e.constData()));
    };
    if (kzHour > 0) {
        const QDate n = slotDate(ArchFile::Hourly, 1);
        set(QStringLiteral("date_end_hour"), dateValue(n));
        Attr.NewestHourly = n;
        set(QStringLiteral("date_home_hour"), dateValue(slotDate(ArchFile::Hourly, kzHour)));
    }
    if (kzDay > 0) {
        const QDate n = slotDate(ArchFile::Daily, 1);
        if (!sEndDay.isValid() || sEndDay < n || mode == LoadReplace)
            set(QStringLiteral("date_end_day"), dateValue(n));
        Attr.NewestDaily = n;
        const QDate home = slotDate(ArchFile::Daily, kzDay);
        if (!sHomeDay.isValid() || mode == LoadReplace || (mode == LoadFill && home < sHomeDay))
            set(QStringLiteral("date_home_day"), dateValue(home));
    }
    if (kzEvent > 0) {
        const QDate n = slotDate(ArchFile::Events, 1);
        QDate endEvent = sEndEvent;
        if (!sEndEvent.isValid() || sEndEvent < n || mode == LoadReplace) {
            set(QStringLiteral("date_end_event"), dateValue(n));
            endEvent = n;
        }
        const QByteArray oldest = slotBytes(ArchFile::Events, kzEvent);
        const auto *o = reinterpret_cast<const quint8 *>(oldest.constData());
        const bool inRange = o[0] >= 1 && o[0] <= 31 && o[1] >= 1 && o[1] <= 12;
        set(QStringLiteral("date_home_event"), dateValue(inRange ? ConvDate(o) : endEvent));
    }
    if (type.isEmpty())
        set(QStringLiteral("Тип"), QStringLiteral("Теплосчётчик"));

    QStringList quoted;
    for (const QString &n : names)
        quoted << m_dm.Quote(n);
    if (haveRow) {
        QStringList assigns;
        for (const QString &q : quoted)
            assigns << q + QStringLiteral(" = ?");
        values << key;
        m_dm.Exec(QStringLiteral("UPDATE Config SET %1 WHERE %2 = ?")
                      .arg(assigns.join(QStringLiteral(", ")), m_dm.Quote(QStringLiteral("Приборы"))),
                  values);
    } else {
        quoted.prepend(m_dm.Quote(QStringLiteral("Приборы")));
        values.prepend(key);
        QStringList marks;
        for (qsizetype i = 0; i < quoted.size(); ++i)
            marks << QStringLiteral("?");
        m_dm.Exec(QStringLiteral("INSERT INTO Config (%1) VALUES (%2)")
                      .arg(quoted.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                  values);
    }
}

QString ArchImport::FailureText(const EDatabaseError &e, const QString &key) const
{
    QString stopped = QStringLiteral("архив прибора №") + key + QStringLiteral(" не загружен");
    if (!m_table.isEmpty() && !e.Message().contains(m_table))
        stopped += QStringLiteral(" (таблица ") + m_table + QLatin1Char(')');
    return DatabaseFailure(e, stopped);
}

bool ArchImport::AddToBase(const QString &fileName, const QString &key)
{
    using GraphArch::Attr;
    if (!m_file.open(fileName)) {
        dlg::MessageBox(m_file.error(), QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
        return false;
    }
    bool haveRow = false;
    m_table = QStringLiteral("Config");
    try {
        QSqlQuery q = m_dm.Exec(QStringLiteral("SELECT number_ FROM Config WHERE %1 = ?")
                                    .arg(m_dm.Quote(QStringLiteral("Приборы"))),
                                {key});
        if (q.next()) {
            haveRow = true;
            const int fileNumber = MeterNumber(m_file.header());
            const QVariant stored = q.value(0);
            if (!stored.isNull() && stored.toInt() != 0 && stored.toInt() != fileNumber) {
                dlg::MessageBox(QStringLiteral("В базе данных под номером %1 хранится архив прибора №%2, а файл "
                                               "содержит архив прибора №%3. Удалите архив из базы данных, чтобы "
                                               "загрузить этот файл.")
                                    .arg(key, QString::number(stored.toInt()), QString::number(fileNumber)),
                                QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
                m_file.close();
                return false;
            }
        }
    } catch (const EDatabaseError &e) {
        dlg::MessageBox(FailureText(e, key), QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
        m_file.close();
        return false;
    }

    LoadMode = LoadReplace;
    if (haveRow) {
        LoadMode = LoadWaiting;
        LoadMode = m_view.AskLoadMode(QStringLiteral("В базе данных имеется архив прибора №") + ImportFileName);
        if (LoadMode != LoadReplace && LoadMode != LoadFill && LoadMode != LoadAppend) {
            LoadMode = LoadCancel;
            m_file.close();
            m_view.StopProgress();
            return false;
        }
    }
    m_view.ShowAbortAndStep();
    m_view.StartProgress();
    common::ProcessMessages();
    m_errUp.clear();
    m_area = QByteArray();
    m_aside.clear();
    m_stopped = m_incomplete = false;

    // The whole file is one transaction: a failure (a full disk, a statement the
    // database refuses) or the end of the program leaves the database as it was
    // before; "Прервать" keeps what was written up to then.
    bool result = false;
    bool stopped = false;
    try {
        m_dm.Begin();
        importHeader(key, haveRow);
        const ArchFile::Header &h = m_file.header();
        const quint32 kzHour = h.areaCount(ArchFile::Hourly), kzDay = h.areaCount(ArchFile::Daily);
        const qint64 offHour = h.areaOffset(ArchFile::Hourly), offDay = h.areaOffset(ArchFile::Daily);
        for (int k = 0; k < 4 && !stopped; ++k) {
            if (Attr.FormulaText[size_t(k)] == NoFormula)
                continue;
            for (int kind = 0; kind < 2; ++kind) {
                const quint32 n = kind == 0 ? kzHour : kzDay;
                const qint64 A = kind == 0 ? offHour : offDay;
                if (n > 0)
                    walk(LoadMode, k, A + ArchFile::BlockSize * k, A, int(n), kind, key);
                if (aborted()) {
                    stopped = true;
                    break;
                }
            }
        }
        if (!stopped) {
            const int events = int(qMin<quint32>(h.areaCount(ArchFile::Events), MaxEvents));
            if (LoadMode == LoadReplace)
                CreateEvArch(h.areaOffset(ArchFile::Events), events, key);
            else
                CreateEvArch2(h.areaOffset(ArchFile::Events), events, key);
        }
        m_area = QByteArray();
        dropAside();
        m_table.clear();
        m_dm.Commit();
        result = !stopped;
        m_incomplete = m_stopped;
    } catch (const EDatabaseError &e) {
        m_dm.Rollback();
        dlg::MessageBox(FailureText(e, key), QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
    } catch (const common::EConvertError &e) {
        m_dm.Rollback();
        dlg::MessageBox(ConvertText::Of(e) + QStringLiteral(": архив прибора №") + key + QStringLiteral(" из файла ") +
                            QDir::toNativeSeparators(fileName) + QStringLiteral(" не загружен"),
                        QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
    }
    m_area = QByteArray();
    m_file.close();
    m_view.StopProgress();
    return result;
}

} // namespace Report_
