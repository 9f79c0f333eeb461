#pragma once
// Shared set-up of the database and import tests: a temporary folder as the current
// directory with an empty database file, the data module on it, archive files of the
// emulated QX-7M, a scripted stand-in for the report window's panels, and dumps of
// tables for comparisons.
#include "emulator/EmuArchive.h"
#include "emulator/EmuArchiveCases.h"
#include "emulator/EmuArchiveGolden.h"
#include "emulator/EmuDevice.h"
#include "service/reports/DM.h"
#include "service/reports/GraphArch_State.h"
#include "service/reports/Report_Import.h"
#include "service/reports/Report_State.h"
#include "service/reports/Tables.h"
#include "service/config/Conf_Model.h"
#include "tests/reports/ImportModel.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace reptest {

inline const QDateTime Clock(QDate(2016, 3, 5), QTime(13, 0, 0));

inline emu::Options options(quint32 seed = 1, const QDateTime &clock = Clock)
{
    emu::Options o;
    o.clockStart = clock;
    o.seed = seed;
    return o;
}

// The six clock bytes of a read at t.
inline QByteArray clockBytes(const QDateTime &t)
{
    QByteArray c(6, '\0');
    c[0] = char(t.date().day());
    c[1] = char(t.date().month());
    c[2] = char(t.date().year() - 2000);
    c[3] = char(t.time().hour());
    c[4] = char(t.time().minute());
    c[5] = char(t.time().second());
    return c;
}

// The file a whole read of the device makes.
inline QByteArray golden(emu::Device &d)
{
    return emu::goldenArchiveFile(d, clockBytes(d.options().clockStart));
}

// The file of a whole read of a meter with these formula bytes ((group - 1) * 16 +
// (number - 1), 0xFF none) and this device code (Config.kod).
inline QByteArray formulaFile(std::array<quint8, 4> formulas, char modelChar = '3', const QDateTime &clock = Clock)
{
    emu::Options o = options(1, clock);
    o.modelChar = modelChar;
    emu::Device d(o);
    for (int k = 0; k < 4; ++k)
        d.setFormulaCode(k, formulas[size_t(k)]);
    return golden(d);
}

// A meter's read as a user meets it: 744 hourly, 60 daily and 3 monthly records and
// 60 events, the hourly and daily records with the values a meter accumulates.
inline QByteArray monthsOfAMeter()
{
    emu::Device d(options(3));
    for (const auto &[archive, n] : {std::pair{0, 744}, std::pair{1, 60}, std::pair{2, 3}, std::pair{4, 60}}) {
        d.archives().setCapacity(archive, n);
        d.archives().setArchive(archive, n);
    }
    emu::ArchiveFileEdit f(golden(d));
    f.writeMeterValues(0);
    f.writeMeterValues(1);
    return f.bytes();
}

// The file with every step-th byte from offset 2000 on set to FF, as a fault leaves
// it: the header and the configuration block whole, the records damaged.
inline QByteArray everyNthByteFF(QByteArray file, int step)
{
    for (qsizetype i = 2000; i < file.size(); i += step)
        file[i] = char(0xFF);
    return file;
}

inline bool save(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Stands in for the report window: answers the load-mode question from a script and
// presses "Прервать" at a chosen step.
class ScriptedView : public Report_::ImportView
{
public:
    int AskLoadMode(const QString &selectText) override
    {
        asked << selectText;
        return modes.isEmpty() ? Report_::LoadCancel : modes.takeFirst();
    }
    void StartProgress() override
    {
        GraphArch::AbortRequested = false;
        ++started;
    }
    void StopProgress() override
    {
        GraphArch::AbortRequested = true;
        ++stopped;
    }
    void ShowAbortAndStep() override {}
    void ShowProgressBar(bool) override {}
    void SetStep(const QString &text) override
    {
        step = text;
        steps << text;
        if (abortAt > 0 && ++stepCount == abortAt)
            GraphArch::AbortRequested = true;
        if (onStep)
            onStep(text);
    }
    QString Step() const override { return step; }
    void SetAbortEnabled(bool enabled) override { abortEnabled = enabled; }

    QList<int> modes;
    QStringList asked;
    int started = 0, stopped = 0;
    QString step;
    QStringList steps;
    int abortAt = 0;       // "Прервать" at this SetStep call (counting from 1)
    int stepCount = 0;
    bool abortEnabled = true;
    std::function<void(const QString &)> onStep;
};

// A temporary current directory with ArchQX.db, the data module open on it.
class Base
{
public:
    Base()
    {
        QDir::setCurrent(dir.path());
        Report_::Reset();
        GraphArch::Reset();
        Tables::Reset();
        Conf::Reset();
        save(dir.filePath(QStringLiteral("ArchQX.db")), QByteArray());
        ok = dm.Open(dir.filePath(QStringLiteral("ArchQX.db")));
    }
    ~Base() { dm.Close(); }

    // Imports the file saved as name, as "Открыть файл" does after the file dialog.
    bool import(const QByteArray &file, const QString &name = QStringLiteral("345678.qx7"))
    {
        const QString path = dir.filePath(name);
        if (!save(path, file))
            return false;
        QString stem, key, error;
        if (!Report_::ImportKey(path, stem, key, error))
            return false;
        Report_::ImportFileName = stem;
        Report_::OperationAborted = false;
        Report_::ArchImport imp(dm, view);
        imp.Init_Base();
        return imp.AddToBase(path, key);
    }

    // Every cell of a table as text, rows in stored order.
    QList<QStringList> rows(const QString &table, const QString &order = QStringLiteral("rowid"))
    {
        QList<QStringList> out;
        QSqlQuery q = dm.Exec(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(dm.Quote(table), order));
        const int n = q.record().count();
        while (q.next()) {
            QStringList r;
            for (int i = 0; i < n; ++i)
                r << (q.value(i).isNull() ? model::Null : q.value(i).toString());
            out << r;
        }
        return out;
    }
    // Some columns of a table.
    QList<QStringList> columns(const QString &table, const QStringList &cols, const QString &order)
    {
        QStringList quoted;
        for (const QString &c : cols)
            quoted << dm.Quote(c);
        QList<QStringList> out;
        QSqlQuery q = dm.Exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY %3").arg(quoted.join(QLatin1Char(',')), dm.Quote(table), order));
        while (q.next()) {
            QStringList r;
            for (int i = 0; i < cols.size(); ++i)
                r << (q.value(i).isNull() ? model::Null : q.value(i).toString());
            out << r;
        }
        return out;
    }
    // Every table with every row, for "nothing changed".
    QStringList dump()
    {
        QStringList out;
        QStringList names = dm.TableNames();
        names.sort();
        for (const QString &t : names) {
            out << QStringLiteral("== ") + t;
            for (const QStringList &r : rows(t))
                out << r.join(QLatin1Char('|'));
        }
        return out;
    }
    // One Config column of a meter.
    QVariant config(const QString &column, const QString &key = QStringLiteral("345678"))
    {
        QSqlQuery q = dm.Exec(QStringLiteral("SELECT %1 FROM Config WHERE %2 = ?")
                                  .arg(dm.Quote(column), dm.Quote(QStringLiteral("Приборы"))),
                              {key});
        return q.next() ? q.value(0) : QVariant();
    }

    QTemporaryDir dir;
    TDM_ dm;
    ScriptedView view;
    bool ok = false;
};

// Rows of a heat system's table as the import stores them in table order (Код).
inline QString table(int k, int kind, const QString &key = QStringLiteral("345678"))
{
    return QString::number(k + 1) + (kind == 0 ? QStringLiteral("Часовая") : QStringLiteral("Суточная")) + key;
}

// The model's rows of every table of a replacing import of file.
struct Expected
{
    QList<model::Row> tables[4][2];
    QSet<int> rewritten[4][2];   // rows whose Tp the time balance rewrote
    QList<QStringList> events;
};
inline Expected expected(const QByteArray &file)
{
    Expected e;
    const model::HeaderInfo h = model::header(file);
    for (int k = 0; k < 4; ++k) {
        const quint8 b = h.formula[k];
        if (b == 255 || b == 63)
            continue;
        if (h.count[0] > 0)
            e.tables[k][0] = model::walk(file, k, 0, {}, &e.rewritten[k][0]);
        if (h.count[1] > 0)
            e.tables[k][1] = model::walk(file, k, 1, model::hourlyU(e.tables[k][0]), &e.rewritten[k][1]);
    }
    e.events = model::events(file);
    return e;
}

// Differences between two tables of text, for a readable failure.
inline QString diff(const QList<QStringList> &got, const QList<QStringList> &want)
{
    if (got.size() != want.size())
        return QStringLiteral("%1 rows, expected %2").arg(got.size()).arg(want.size());
    for (int i = 0; i < got.size(); ++i)
        for (int c = 0; c < qMax(got[i].size(), want[i].size()); ++c)
            if (got[i].value(c) != want[i].value(c))
                return QStringLiteral("row %1 column %2: \"%3\", expected \"%4\" (row %5)")
                    .arg(i).arg(c).arg(got[i].value(c), want[i].value(c), got[i].join(QLatin1Char('|')));
    return QString();
}

} // namespace reptest
