#pragma once
// The filling import (load mode 2, "fill missing records"): a walk over the file's
// records adds them to a table that keeps its rows, and afterwards one row per date
// and hour stays (per date in a daily table). A row with data (a Tp value) wins over
// one without; of the rest, the stored row stays unless a row of the file that
// covers one interval from the walk's row before it differs from it in any column
// but Код. Before the walk the fill reads only the stored rows of the file's days
// (their place, slot, Код, Tp and two 64-bit hashes of their values, worked out in
// SQLite by this program's SQL functions), and the walk leaves out a row that
// cannot keep its slot, so a fill's memory follows the file, not the stored rows.
// After the walk the rows are numbered by date, hour and Код in SQLite's sorter.
#include "service/reports/DM.h"
#include "service/reports/Tables.h"

#include <QDate>
#include <QString>

#include <array>
#include <functional>
#include <string>
#include <vector>

struct sqlite3;

namespace Report_ {

class ImportView;

// The row a walk has in hand, as the walk binds it and a fill compares it: its
// texts one after the other and, per column, where its text starts in them and how
// long it is, or Null (no value) or Dash (" ---- ").
struct TImportRow
{
    static constexpr int Null = -1, Dash = -2;
    static constexpr char DashText[] = " ---- ";
    std::string text;
    std::array<int, Tables::ArchFieldMax> at{}, len{};
};

class TFill
{
public:
    // Before the walk over table (hourly or daily, its columns the first `columns`
    // entries of Tables::ArchFields) whose records lie on the days first to last
    // (invalid: the file has none): the stored rows of those days and the slots they
    // occupy. pump is called while rows are read; moveAside renames a table aside
    // until the import ends and gives its new name.
    TFill(TDM_ &dm, const QString &table, bool hourly, int columns, const QDate &first, const QDate &last,
          std::function<void()> pump, std::function<QString(const QString &)> moveAside);
    ~TFill();
    TFill(const TFill &) = delete;
    TFill &operator=(const TFill &) = delete;

    // The walk's row in hand, made for date under code; sound when it covers one
    // interval from the walk's row before it. Whether the walk is to insert it (a row
    // that cannot keep its slot is left out); the fill notes it either way.
    bool Admit(const TImportRow &row, const QDate &date, int code, bool sound);
    // The row just admitted was inserted.
    void Inserted();

    // After the walk (the stored rows' Код up to startCounter): one row per slot the
    // walk touched, the others deleted, and every row numbered 1, 2, 3 … by date,
    // hour and Код, only the changed Код written; the progress (the step's text
    // followed by " обработка", "Прервать" disabled while it runs) through view.
    // The rows the table holds then.
    int EraseDouble(ImportView &view, int startCounter, int addedRows);

private:
    // A row of the table as the removal of doubled rows sees it: its place (rowid,
    // -1 for a row of the walk that was not inserted), its slot (day and hour), Код,
    // whether it has data (a Tp value), whether it covers one interval from the row
    // before it, and two independent 64-bit hashes of its values but Код.
    struct TRow
    {
        qint64 rowid = -1;
        qint64 day = 0;
        int hour = 0;
        int code = 0;
        bool data = false;
        bool sound = false;
        size_t hash = 0, hash2 = 0;
    };
    // A slot (a day and an hour; a day in a daily table) that stored rows occupy: the
    // stored row with data of the smallest Код (an index into m_rows, -1 for none),
    // and whether a row of the walk that can take the slot from it came already.
    struct TSlot
    {
        qint64 day = 0;
        int hour = 0;
        int storedData = -1;
        bool decided = false;
    };
    static TRow readRow(const TSqlStatement &q);
    static bool differ(const TRow &a, const TRow &b);
    std::vector<int> slotOrder() const;
    // The row in hand's hashes, as qx_row_hash works them out of a stored row.
    void hashRow(const TImportRow &row, const QDate &date, TRow &x);
    QString columnsRead() const;
    // The table made anew with the rows (rowid, new Код) renumbered, the others as
    // they are.
    void copyRenumbered(std::vector<std::pair<qint64, int>> &moved);

    TDM_ &m_dm;
    QString m_table;
    bool m_hourly;
    int m_columns;
    std::function<void()> m_pump;
    std::function<QString(const QString &)> m_moveAside;
    sqlite3 *m_db;
    qint64 m_storedRows = 0, m_insertedRows = 0;
    bool m_readAll = false;      // every stored row lay on the file's days
    // the stored rows of the file's days, then every row the walk made, inserted or
    // not (rowid -1)
    std::vector<TRow> m_rows;
    std::vector<TSlot> m_slots;  // the stored rows' slots, in slot order
    std::string m_hashBytes;     // the row in hand's values as a fill compares them
};

} // namespace Report_
