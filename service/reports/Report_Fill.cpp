#include "service/reports/Report_Fill.h"

#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "service/reports/GraphArch_State.h"
#include "service/reports/Report_Attr.h"
#include "service/reports/ImportView.h"

#include <QHash>
#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <tuple>

using namespace Tables;

namespace Report_ {

namespace {

// The day of a row whose Дата is no date.
constexpr qint64 NoDay = std::numeric_limits<qint64>::min();

// The day of a stored Дата text as a Julian day, or NoDay.
qint64 storedDay(QByteArrayView t)
{
    const QDate d = StoredDate(t);
    return d.isValid() ? d.toJulianDay() : NoDay;
}

// The hour of a stored Время text: the number before its first ":".
int storedHour(QByteArrayView t)
{
    const qsizetype colon = t.indexOf(':');
    const QByteArrayView h = colon < 0 ? t : t.first(colon);
    int v = 0;
    bool digits = !h.isEmpty() && h.size() <= 9;
    for (char c : h) {
        digits = digits && c >= '0' && c <= '9';
        v = v * 10 + (c - '0');
    }
    return digits ? v : common::StrToIntDef(QString::fromUtf8(h.data(), h.size()), 0);
}

constexpr size_t HashSeed = 0x9e3779b97f4a7c15u, HashSeed2 = 0xc2b2ae3d27d4eb4fu;

QByteArrayView valueText(sqlite3_value *v)
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return p ? QByteArrayView(p, sqlite3_value_bytes(v)) : QByteArrayView();
}

// The slot by which a fill numbers its table's rows, as an SQL function of Дата and
// Время: the day of Дата (one before every day for none) and the hour of Время in one
// number that compares as the two do.
void sqlSlotKey(sqlite3_context *c, int, sqlite3_value **v)
{
    const qint64 day = sqlite3_value_type(v[0]) == SQLITE_NULL ? NoDay : storedDay(valueText(v[0]));
    const int hour = sqlite3_value_type(v[1]) == SQLITE_NULL ? 0 : storedHour(valueText(v[1]));
    // a stored day is a Julian day of a year 1 to 9999, well inside 31 bits
    const qint64 d = day == NoDay ? -1 : day;
    sqlite3_result_int64(c, d * 4294967296LL + qint64(quint32(hour) ^ 0x80000000u));
}

void sqlCode(sqlite3_context *c, int, sqlite3_value **v)
{
    sqlite3_result_int(c, int(sqlite3_value_int64(v[0])));
}

// The two hashes of a row's values (the arguments: Дата, Время, Tp, then the other
// columns but Код) as 16 bytes, each value taken as its length and its bytes (-1: no
// value), as TFill::hashRow takes the row in hand's.
void sqlRowHash(sqlite3_context *c, int n, sqlite3_value **v)
{
    thread_local std::string bytes;
    bytes.clear();
    for (int i = 0; i < n; ++i) {
        const bool null = sqlite3_value_type(v[i]) == SQLITE_NULL;
        const QByteArrayView t = null ? QByteArrayView() : valueText(v[i]);
        const qint32 size = null ? -1 : qint32(t.size());
        bytes.append(reinterpret_cast<const char *>(&size), sizeof size);
        if (size > 0)
            bytes.append(t.data(), size_t(size));
    }
    const size_t h[2] = {qHash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), HashSeed),
                         qHash(QByteArrayView(bytes.data(), qsizetype(bytes.size())), HashSeed2)};
    sqlite3_result_blob(c, h, int(sizeof h), SQLITE_TRANSIENT);
}

// Defines those functions on the connection unless it has them.
void defineFillFunctions(sqlite3 *db)
{
    sqlite3_stmt *probe = nullptr;
    const int rc = sqlite3_prepare_v2(
        db, "SELECT qx_slot_key(NULL, NULL), qx_code(NULL), qx_row_hash(NULL)", -1, &probe, nullptr);
    sqlite3_finalize(probe);
    if (rc == SQLITE_OK)
        return;
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    struct Fn { const char *name; int args; void (*fn)(sqlite3_context *, int, sqlite3_value **); };
    for (const Fn &f : {Fn{"qx_slot_key", 2, &sqlSlotKey}, Fn{"qx_code", 1, &sqlCode}, Fn{"qx_row_hash", -1, &sqlRowHash}}) {
        if (sqlite3_create_function_v2(db, f.name, f.args, flags, nullptr, f.fn, nullptr, nullptr, nullptr) != SQLITE_OK)
            throw HandleError(db);
    }
}

} // namespace

// What a fill reads of its table's rows: rowid, Дата, Время, Код, Tp and the hashes
// of Дата, Время, Tp and every other column of the column set but Код.
QString TFill::columnsRead() const
{
    const QString date = m_dm.Quote(QStringLiteral("Дата")), time = m_dm.Quote(QStringLiteral("Время")),
                  tp = m_dm.Quote(QStringLiteral("Tp"));
    QStringList hashed{date, time, tp};
    for (int i = 0; i < m_columns; ++i)
        if (i != acDate && i != acTime && i != acCode && i != acTp)
            hashed << m_dm.Quote(ColumnName(ArchFields[size_t(i)]));
    return QStringLiteral("rowid, %1, %2, %3, %4, qx_row_hash(%5)")
        .arg(date, time, m_dm.Quote(QStringLiteral("Код")), tp, hashed.join(QStringLiteral(", ")));
}

// A stored row as the query of columnsRead gives it.
TFill::TRow TFill::readRow(const TSqlStatement &q)
{
    TRow row;
    row.rowid = q.Int(0);
    row.day = q.IsNull(1) ? NoDay : storedDay(q.Text(1));
    row.hour = q.IsNull(2) ? 0 : storedHour(q.Text(2));
    row.code = int(q.Int(3));
    row.data = !q.IsNull(4) && q.Text(4) != QByteArrayView(TImportRow::DashText, 6);
    const QByteArrayView h = q.Text(5);
    if (h.size() != qsizetype(2 * sizeof(size_t)))
        throw EDatabaseError(QStringLiteral("Строка таблицы не прочитана"));
    std::memcpy(&row.hash, h.data(), sizeof row.hash);
    std::memcpy(&row.hash2, h.data() + sizeof row.hash, sizeof row.hash2);
    return row;
}

// The indices of the rows in slot order: by day, hour (not in a daily table) and Код.
std::vector<int> TFill::slotOrder() const
{
    std::vector<int> order(m_rows.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = int(i);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const TRow &x = m_rows[size_t(a)], &y = m_rows[size_t(b)];
        if (x.day != y.day)
            return x.day < y.day;
        const int hx = m_hourly ? x.hour : 0, hy = m_hourly ? y.hour : 0;
        if (hx != hy)
            return hx < hy;
        return x.code < y.code;
    });
    return order;
}

TFill::TFill(TDM_ &dm, const QString &table, bool hourly, int columns, const QDate &first, const QDate &last,
             std::function<void()> pump, std::function<QString(const QString &)> moveAside)
    : m_dm(dm), m_table(table), m_hourly(hourly), m_columns(columns), m_pump(std::move(pump)),
      m_moveAside(std::move(moveAside)), m_db(dm.Handle())
{
    const QString qTable = m_dm.Quote(m_table);
    {
        TSqlStatement count(m_dm, QStringLiteral("SELECT count(*) FROM %1").arg(qTable));
        if (!count.Next())
            throw EDatabaseError(QStringLiteral("Не удалось сосчитать строки таблицы %1").arg(m_table));
        m_storedRows = count.Int(0);
    }
    if (!first.isValid())
        return;
    // every row of the walk lies on a day of the file's records
    defineFillFunctions(m_db);
    TSqlStatement q(m_dm, QStringLiteral("SELECT %1 FROM %2 WHERE substr(%3, 1, 10) BETWEEN ? AND ?")
                              .arg(columnsRead(), qTable, m_dm.Quote(QStringLiteral("Дата"))));
    q.BindString(0, first.toString(Qt::ISODate));
    q.BindString(1, last.toString(Qt::ISODate));
    const qint64 from = first.toJulianDay(), to = last.toJulianDay();
    while (q.Next()) {
        TRow row = readRow(q);
        if (row.day >= from && row.day <= to)
            m_rows.push_back(row);
        m_pump();
    }
    m_readAll = qint64(m_rows.size()) == m_storedRows;

    // the slots of the stored rows, each with its stored row with data of the smallest Код
    for (const int i : slotOrder()) {
        const TRow &x = m_rows[size_t(i)];
        const int hour = m_hourly ? x.hour : 0;
        if (m_slots.empty() || m_slots.back().day != x.day || m_slots.back().hour != hour)
            m_slots.push_back(TSlot{x.day, hour, -1, false});
        TSlot &slot = m_slots.back();
        if (x.data && (slot.storedData < 0 || x.code < m_rows[size_t(slot.storedData)].code))
            slot.storedData = i;
    }
}

TFill::~TFill() = default;

namespace {

// qx_renumbered(rowid, Код): the row's new Код from the sorted (rowid, Код) pairs of
// the function's data, the stored value for a row not among them.
void sqlRenumbered(sqlite3_context *c, int, sqlite3_value **v)
{
    const auto *moved = static_cast<const std::vector<std::pair<qint64, int>> *>(sqlite3_user_data(c));
    const qint64 rowid = sqlite3_value_int64(v[0]);
    const auto it = std::lower_bound(moved->begin(), moved->end(), std::pair<qint64, int>(rowid, INT_MIN));
    if (it != moved->end() && it->first == rowid)
        sqlite3_result_int64(c, it->second);
    else
        sqlite3_result_value(c, v[1]);
}

} // namespace

void TFill::copyRenumbered(std::vector<std::pair<qint64, int>> &moved)
{
    std::sort(moved.begin(), moved.end());
    // the table's definition and columns as they stand
    QString definition;
    {
        TSqlStatement q(m_dm, QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"));
        q.BindString(0, m_table);
        if (!q.Next() || q.IsNull(0))
            throw EDatabaseError(QStringLiteral("В базе данных нет таблицы %1").arg(m_table), 0, m_table);
        definition = q.String(0);
    }
    QStringList target{QStringLiteral("rowid")}, source{QStringLiteral("rowid")};
    {
        TSqlStatement q(m_dm, QStringLiteral("SELECT * FROM %1 LIMIT 0").arg(m_dm.Quote(m_table)));
        for (int i = 0; i < q.ColumnCount(); ++i) {
            const QString c = m_dm.Quote(q.ColumnName(i));
            target << c;
            source << (q.ColumnName(i) == QStringLiteral("Код") ? QStringLiteral("qx_renumbered(rowid, %1)").arg(c) : c);
        }
    }
    const QString aside = m_moveAside(m_table);
    m_dm.Exec(definition);
    if (sqlite3_create_function_v2(m_db, "qx_renumbered", 2, SQLITE_UTF8 | SQLITE_DIRECTONLY, &moved, &sqlRenumbered,
                                   nullptr, nullptr, nullptr) != SQLITE_OK)
        throw HandleError(m_db);
    struct Forget
    {
        sqlite3 *db;
        ~Forget() { sqlite3_create_function_v2(db, "qx_renumbered", 2, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr); }
    } forget{m_db};
    // every row as it is, in its place (rowid), Код renumbered
    TSqlStatement copy(m_dm, QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %4 ORDER BY rowid")
                                 .arg(m_dm.Quote(m_table), target.join(QStringLiteral(", ")),
                                      source.join(QStringLiteral(", ")), m_dm.Quote(aside)));
    copy.Exec();
}

bool TFill::differ(const TRow &a, const TRow &b)
{
    return a.hash != b.hash || a.hash2 != b.hash2;
}

bool TFill::Admit(const TImportRow &row, const QDate &date, int code, bool sound)
{
    TRow x;
    x.day = date.toJulianDay();
    x.hour = storedHour(QByteArrayView(row.text.data() + row.at[acTime], row.len[acTime]));
    x.code = code;
    const int tp = row.at[acTp];
    x.data = tp >= 0 && !(row.len[acTp] == 6 && std::memcmp(row.text.data() + tp, TImportRow::DashText, 6) == 0);
    x.sound = sound;
    bool insert = true;
    const int hour = m_hourly ? x.hour : 0;
    const auto slot = std::lower_bound(m_slots.begin(), m_slots.end(), std::pair(x.day, hour),
                                       [](const TSlot &s, const std::pair<qint64, int> &k) {
                                           return s.day != k.first ? s.day < k.first : s.hour < k.second;
                                       });
    if (slot != m_slots.end() && slot->day == x.day && slot->hour == hour) {
        if (sound)
            hashRow(row, date, x);
        if (!x.data && !x.sound) {
            // a stored row or a row with data keeps the slot
            insert = false;
        } else if (slot->storedData >= 0) {
            // the stored row with data stays unless the walk's first row with data
            // that covers one interval from the row before it differs from it
            insert = false;
            if (x.data && x.sound && !slot->decided) {
                slot->decided = true;
                insert = differ(x, m_rows[size_t(slot->storedData)]);
            }
        }
    }
    m_rows.push_back(x);
    return insert;
}

void TFill::Inserted()
{
    m_rows.back().rowid = sqlite3_last_insert_rowid(m_db);
    ++m_insertedRows;
}

// The row in hand's values but Код as a fill compares rows: each column's length and
// bytes (-1: no value), Дата, Время and Tp first, then the others in table order.
void TFill::hashRow(const TImportRow &row, const QDate &date, TRow &x)
{
    std::string &b = m_hashBytes;
    b.clear();
    auto put = [&](const char *p, qint32 n) {
        b.append(reinterpret_cast<const char *>(&n), sizeof n);
        if (n > 0)
            b.append(p, size_t(n));
    };
    auto cell = [&](int i) {
        const int at = row.at[size_t(i)];
        if (at == TImportRow::Null)
            put("", -1);
        else if (at == TImportRow::Dash)
            put(TImportRow::DashText, 6);
        else
            put(row.text.data() + at, row.len[size_t(i)]);
    };
    const int y = date.year(), m = date.month(), d = date.day();
    if (y >= 1000 && y <= 9999) {
        const char iso[10] = {char('0' + y / 1000), char('0' + y / 100 % 10), char('0' + y / 10 % 10),
                              char('0' + y % 10), '-', char('0' + m / 10), char('0' + m % 10), '-',
                              char('0' + d / 10), char('0' + d % 10)};
        put(iso, 10);
    } else {
        const QByteArray iso = date.toString(Qt::ISODate).toUtf8();
        put(iso.constData(), qint32(iso.size()));
    }
    cell(acTime);
    cell(acTp);
    for (int i = 0; i < m_columns; ++i)
        if (i != acDate && i != acTime && i != acCode && i != acTp)
            cell(i);
    x.hash = qHash(QByteArrayView(b.data(), qsizetype(b.size())), HashSeed);
    x.hash2 = qHash(QByteArrayView(b.data(), qsizetype(b.size())), HashSeed2);
}

int TFill::EraseDouble(ImportView &view, int startCounter, int addedRows)
{
    GraphArch::ProgressPercent = 0;
    common::ProcessMessages();
    view.SetStep(view.Step() + QStringLiteral(" обработка"));
    view.SetAbortEnabled(false);
    common::ProcessMessages();

    const QString qCode = m_dm.Quote(QStringLiteral("Код")), qTable = m_dm.Quote(m_table);
    defineFillFunctions(m_db);

    // One row per date and hour (per date in a daily table, whose records and gap rows
    // carry different hours). A row with data wins over one without; of the rest,
    // the stored row stays unless a row added by this walk takes its increments
    // against the record just before it and differs from the stored one in any
    // column (the stored row then spans a hole that this file fills, or its time
    // counters were worked out without the hourly rows this file brings).
    std::vector<int> order = slotOrder();
    std::vector<qint64> drop;
    std::vector<char> dropped(m_rows.size(), 0);
    int done = 0;
    for (size_t from = 0; from < order.size();) {
        const TRow &head = m_rows[size_t(order[from])];
        size_t to = from + 1;
        while (to < order.size() && m_rows[size_t(order[to])].day == head.day &&
               (!m_hourly || m_rows[size_t(order[to])].hour == head.hour))
            ++to;
        if (to - from >= 2) {
            bool touched = false, anyData = false;
            for (size_t j = from; j < to; ++j) {
                const TRow &x = m_rows[size_t(order[j])];
                touched = touched || x.code > startCounter;
                anyData = anyData || x.data;
            }
            if (touched) {
                int stored = -1, sound = -1, first = -1;
                for (size_t j = from; j < to; ++j) {
                    const int i = order[j];
                    const TRow &x = m_rows[size_t(i)];
                    if (anyData && !x.data)
                        continue;
                    if (first < 0 || x.code < m_rows[size_t(first)].code)
                        first = i;
                    if (x.code <= startCounter) {
                        if (stored < 0 || x.code < m_rows[size_t(stored)].code)
                            stored = i;
                    } else if (x.sound && (sound < 0 || x.code < m_rows[size_t(sound)].code)) {
                        sound = i;
                    }
                }
                int keep = first;
                if (stored >= 0)
                    keep = (sound >= 0 && differ(m_rows[size_t(sound)], m_rows[size_t(stored)])) ? sound : stored;
                else if (sound >= 0)
                    keep = sound;
                // a row the walk left out is one that cannot stay (Admit)
                if (m_rows[size_t(keep)].rowid < 0)
                    throw EDatabaseError(QStringLiteral("Двойные строки таблицы %1: оставляемая строка не записана").arg(m_table));
                for (size_t j = from; j < to; ++j)
                    if (order[j] != keep && m_rows[size_t(order[j])].rowid >= 0) {
                        drop.push_back(m_rows[size_t(order[j])].rowid);
                        dropped[size_t(order[j])] = 1;
                    }
                if (addedRows > 0) {
                    GraphArch::ProgressPercent = qMin(50, ++done * 50 / addedRows);
                    m_pump();
                }
            }
        }
        from = to;
    }
    order = std::vector<int>();
    m_slots = std::vector<TSlot>();
    qint64 deleted = 0;
    if (!drop.empty()) {
        TSqlStatement del(m_dm, QStringLiteral("DELETE FROM %1 WHERE rowid = ?").arg(qTable));
        for (qint64 id : drop) {
            del.BindInt(0, id);
            del.Exec();
            deleted += sqlite3_changes(m_db);
        }
    }

    // number the rows by date, then hour (0:00 first, 24:00 last), then Код: here when
    // the fill holds every row of the table (its stored rows all lay on the file's
    // days) and no two share a date, hour and Код; else SQLite sorts them, so that
    // memory does not grow with the stored rows
    GraphArch::ProgressPercent = 50;
    m_pump();
    std::vector<int> rows;
    if (m_readAll && deleted == qint64(drop.size())) {
        rows.reserve(m_rows.size());
        for (size_t i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].rowid >= 0 && !dropped[i])
                rows.push_back(int(i));
        auto slotAndCode = [&](int i) {
            const TRow &x = m_rows[size_t(i)];
            return std::tuple(x.day, x.hour, x.code);
        };
        std::sort(rows.begin(), rows.end(), [&](int a, int b) { return slotAndCode(a) < slotAndCode(b); });
        for (size_t i = 1; i < rows.size(); ++i)
            if (slotAndCode(rows[i - 1]) == slotAndCode(rows[i])) {
                rows.clear();
                break;
            }
    }
    if (!rows.empty()) {
        std::vector<std::pair<qint64, int>> moved;
        for (size_t i = 0; i < rows.size(); ++i) {
            const TRow &x = m_rows[size_t(rows[i])];
            if (x.code != int(i) + 1)
                moved.emplace_back(x.rowid, int(i) + 1);
        }
        // A row updated in place is written again, and its page copied for a rollback
        // first: when many Код change (holes filled early in the table), the table is
        // written anew into fresh pages instead.
        if (moved.size() >= 1000 && moved.size() * 4 >= rows.size()) {
            copyRenumbered(moved);
        } else {
            TSqlStatement upd(m_dm, QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ?").arg(qTable, qCode));
            for (const auto &[rowid, code] : moved) {
                upd.BindInt(0, code);
                upd.BindInt(1, rowid);
                upd.Exec();
            }
        }
    } else {
        // the sorter holds every row before the first comes out, so the rows whose Код
        // changes can be written while the statement runs
        TSqlStatement moved(m_dm, QStringLiteral("SELECT id, n FROM (SELECT rowid AS id, qx_code(%2) AS c, row_number() "
                                                 "OVER (ORDER BY qx_slot_key(%3, %4), qx_code(%2)) AS n FROM %1) WHERE c <> n")
                                      .arg(qTable, qCode, m_dm.Quote(QStringLiteral("Дата")),
                                           m_dm.Quote(QStringLiteral("Время"))));
        TSqlStatement upd(m_dm, QStringLiteral("UPDATE %1 SET %2 = ? WHERE rowid = ?").arg(qTable, qCode));
        while (moved.Next()) {
            upd.BindInt(0, moved.Int(1));
            upd.BindInt(1, moved.Int(0));
            upd.Exec();
        }
    }
    m_rows = std::vector<TRow>();
    GraphArch::ProgressPercent = 99;
    m_pump();
    view.SetAbortEnabled(true);
    return int(m_storedRows + m_insertedRows - deleted);
}

} // namespace Report_
