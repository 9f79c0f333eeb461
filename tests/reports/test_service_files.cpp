// Every file the service program writes, on a disk with 0, 4, 40 and 60 KB left and
// on a read-only disk: the parameter map document, a configuration file saved and one
// read from the meter, the event report, an exported archive file and the monitoring
// log. A write either puts its whole new file in place and says so, or fails with
// the system's cause in its message while the older file stays as it was and nothing
// else is left behind.
#include "common/Messages.h"
#include "common/SysUtils.h"
#include "emulator/MeterBus.h"
#include "service/config/Conf_Files.h"
#include "service/config/Conf_Map.h"
#include "service/config/Conf_Model.h"
#include "service/config/Conf_Transfer.h"
#include "service/link/Monitoring.h"
#include "service/reports/ExportToQX7_File.h"
#include "service/reports/Report_Txt.h"
#include "tests/common/SmallDisk.h"
#include "tests/link/LinkFixture.h"
#include "tests/link/MonitRig.h"
#include "tests/reports/ReportHost.h"
#include "tests/reports/ReportsFixture.h"

#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

using namespace reptest;

namespace {

constexpr qint64 Page = 4096;

qint64 pages(qint64 bytes)
{
    return (bytes + Page - 1) / Page;
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Two pages all but 100 bytes: what a log adds needs a page more.
QByteArray oldContents()
{
    QByteArray b;
    while (b.size() < 2 * Page - 100)
        b += "an older file that must stay whole\r\n";
    return b.left(2 * Page - 100);
}

// The texts of the messages a writer showed, for the cause of its failure.
QString messages(const dlg::Responder &r)
{
    QStringList out;
    for (const dlg::Shown &s : r.shown())
        if (s.kind == dlg::Shown::Box || s.kind == dlg::Shown::Message || s.kind == dlg::Shown::Dlg)
            out << s.text;
    return out.join(QLatin1Char('\n'));
}

// The database with one imported meter, shared by the rows that read it.
std::unique_ptr<Base> g_base;
Base *base()
{
    if (!g_base) {
        g_base = std::make_unique<Base>();
        emu::Device d(options(3));
        d.archives().setArchive(4, 40);
        if (!g_base->ok || !g_base->import(golden(d)))
            qFatal("no database to write from");
    }
    return g_base.get();
}

// A writer of the service program: writes its file at path, true when it says it
// did; what it showed or gave as the reason in *why.
using TWriter = std::function<bool(const QString &path, QString *why)>;

bool writeMap(const QString &path, QString *why)
{
    Conf::Reset();
    return Conf::WriteMapDocument(path, why);
}

bool saveConfiguration(const QString &path, QString *why)
{
    Conf::Reset();
    Conf::NewProject = true;
    dlg::Responder r;
    r.expect(QStringLiteral("00000001.cfg"), dlg::IDOK, path);
    const bool ok = Conf::PackFileConf();
    *why = messages(r);
    return ok && why->contains(QStringLiteral("Создан файл конфигурации"));
}

bool readConfiguration(const QString &path, QString *why)
{
    linktest::Rig rig(linktest::Tcp, emu::Options());
    if (!rig.ok())
        return false;
    Prot_::NumberToBCD(emu::Options().number, Prot_::DevAddr);
    Prot_::DevQX7M = true;
    return Conf::ReadConfMemory(path, Conf::VersionTrailer(QStringLiteral("1.2")), {}, why) == Conf::TReadResult::Read;
}

bool writeEventReport(const QString &path, QString *why)
{
    Base &b = *base();
    TestHost host(b.dm);
    chooseEventReport(host, QDate(2000, 1, 1), QDate(2030, 1, 1));
    dlg::Responder r;
    r.expect(QStringLiteral("event"), 0, path).expect(QStringLiteral("Заменить?"), dlg::IDYES);
    Report_::ExportTXT(host);
    *why = messages(r);
    return std::any_of(r.shown().cbegin(), r.shown().cend(),
                       [](const dlg::Shown &s) { return s.kind == dlg::Shown::Document; });
}

class NoExportView : public ExportToQX7_::ExportView
{
public:
    void ShowWorking(bool) override {}
    void SetProgress(int) override {}
};

bool exportArchive(const QString &path, QString *why)
{
    Base &b = *base();
    const std::optional<ExportToQX7_::TMeterRow> row = ExportToQX7_::ReadMeterRow(b.dm, QStringLiteral("345678"));
    if (!row)
        return false;
    const QString here = QDir::currentPath();
    QDir::setCurrent(QFileInfo(path).absolutePath());
    NoExportView view;
    dlg::Responder r;
    r.expect(QStringLiteral("Заменить?"), dlg::IDYES);
    ExportToQX7_::TExportFile x(b.dm, view);
    const bool ok = x.CreateFile(*row, row->DateHomeDay, row->DateRead) == ExportToQX7_::ExportResult::Written
                    && QFileInfo(path).fileName() == x.FileName();
    QDir::setCurrent(here);
    *why = messages(r);
    return ok;
}

class NoMonitView : public Monitoring::MonitView
{
public:
    void WaitText(const QString &) override {}
    void MeterFound(int) override {}
    void MeterRead(int) override {}
    void ShowProgress(int) override {}
    void ShowClock(int) override {}
    void ShowValue(int, int, int) override {}
    void ShowTatm(int) override {}
    void TatmAbsent(int) override {}
    void CycleStarted(const Monitoring::Range &) override {}
    void CycleEnded() override {}
    void MeterPolled(int, bool) override {}
    void ShowLinkError(bool) override {}
    void SetTimer(bool) override {}
    void PeriodOverrun(int) override {}
};

// The log of a meter whose older log is kept: the header and one cycle's line go
// at its end.
bool appendMonitoringLog(const QString &path, QString *why)
{
    monittest::BusRig rig(common::LinkKind::Tcp);
    rig.add(1);
    if (!rig.listen())
        return false;
    dlg::Responder r;
    r.expect(QStringLiteral("Monit"), 0, path)
        .expect(QStringLiteral("Оставить записанное ранее?"), dlg::IDYES);
    NoMonitView view;
    Monitoring::Poll poll(view);
    const bool made = poll.CreatePagesMonitor({monittest::numberOf(1)});
    if (made)
        poll.Start();
    poll.CloseLink();
    *why = messages(r);
    return made && !why->contains(QStringLiteral("Ошибка записи"));
}

struct TWriterRow
{
    const char *name;
    const char *file;
    TWriter write;
    bool appends = false;   // the new bytes go at the end of the older file
};

const QList<TWriterRow> &writers()
{
    static const QList<TWriterRow> rows = {
        {"parameter map", "00000001.odt", writeMap},
        {"configuration file", "00000001.cfg", saveConfiguration},
        {"configuration read from the meter", "12345678.cfg", readConfiguration},
        {"event report", "event345678.txt", writeEventReport},
        {"exported archive file", "", exportArchive},
        {"monitoring log", "Monit00000001.txt", appendMonitoringLog, true},
    };
    return rows;
}

QString fileOf(const TWriterRow &w)
{
    if (*w.file)
        return QString::fromLatin1(w.file);
    const std::optional<ExportToQX7_::TMeterRow> row = ExportToQX7_::ReadMeterRow(base()->dm, QStringLiteral("345678"));
    return ExportToQX7_::FNameCreate(row->Key, row->DateHomeDay, row->DateRead);
}

// What a writer puts at its path on a roomy disk, the older file there first; a
// file that names itself (the trend table's title) is given the name of `like`.
QByteArray reference(const TWriterRow &w, const QString &like)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(fileOf(w));
    save(path, oldContents());
    QString why;
    if (!w.write(path, &why))
        return QByteArray();
    return readFile(path).replace(QFile::encodeName(QDir::toNativeSeparators(path)),
                                  QFile::encodeName(QDir::toNativeSeparators(like)));
}

} // namespace

class TestServiceFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { common::SetDecimalSeparator(QLatin1Char('.')); }
    void cleanupTestCase() { g_base.reset(); }
    void writerKeepsOlderFileOrWritesWhole_data();
    void writerKeepsOlderFileOrWritesWhole();
};

// freeKb < 0: the disk is read-only.
void TestServiceFiles::writerKeepsOlderFileOrWritesWhole_data()
{
    QTest::addColumn<int>("writer");
    QTest::addColumn<int>("freeKb");
    for (int i = 0; i < writers().size(); ++i)
        for (int free : {0, 4, 40, 60, -1})
            QTest::addRow("%s, %s", writers().at(i).name,
                          free < 0 ? "read-only" : qPrintable(QStringLiteral("%1 KB free").arg(free)))
                << i << free;
}

void TestServiceFiles::writerKeepsOlderFileOrWritesWhole()
{
    QFETCH(int, writer);
    QFETCH(int, freeKb);
    const TWriterRow &w = writers().at(writer);
    SmallDisk disk;
    if (!disk.ok())
        QSKIP(qPrintable(disk.why()));
    const QString path = disk.filePath(fileOf(w));
    const QByteArray whole = reference(w, path);
    QVERIFY2(!whole.isEmpty() && whole != oldContents(), "the writer writes nothing on a roomy disk");
    QVERIFY(save(path, oldContents()));
    const QStringList before = disk.files();
    const qint64 free = qint64(std::max(freeKb, 0)) * 1024;
    QVERIFY(disk.leaveFree(free));
    if (freeKb < 0)
        QVERIFY(disk.setReadOnly(true));
    const auto writable = qScopeGuard([&] { disk.setReadOnly(false); });

    QString why;
    const bool ok = w.write(path, &why);
    const qint64 needs = w.appends ? (pages(whole.size()) - pages(oldContents().size())) * Page
                                   : pages(whole.size()) * Page;
    const bool fits = freeKb >= 0 && needs <= free;
    QVERIFY2(ok == fits, qPrintable(QStringLiteral("written: %1, needs %2 bytes, %3 free; %4")
                                        .arg(ok).arg(needs).arg(free).arg(why)));
    const QByteArray now = readFile(path);
    if (ok) {
        // a log's lines carry the meter's values of the moment
        if (w.appends)
            QVERIFY(now.startsWith(oldContents()) && now.size() > oldContents().size());
        else
            QCOMPARE(now, whole);
    } else {
        QVERIFY2(why.contains(freeKb < 0 ? QStringLiteral("Read-only file system")
                                         : QStringLiteral("No space left on device")),
                 qPrintable(why));
        QCOMPARE(now, oldContents());
    }
    QCOMPARE(disk.files(), before);
}

QTEST_MAIN(TestServiceFiles)
#include "test_service_files.moc"
