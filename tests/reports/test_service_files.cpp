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
#include "tests/common/WriterTable.h"
#include "tests/link/LinkFixture.h"
#include "tests/link/MonitRig.h"
#include "tests/reports/ReportHost.h"
#include "tests/reports/ReportsFixture.h"

#include <QtTest>

#include <algorithm>
#include <functional>
#include <memory>

using namespace reptest;
using writers::TWriterRow;

namespace {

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
    r.expect(QStringLiteral("00000001.cfg"), dlg::IDOK, path)
        .allow(QStringLiteral("Создан файл конфигурации"))   // written
        .allow(QStringLiteral("не записан"));                // or not, with the cause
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
    // written: said and opened; or not, with the cause
    r.allow(QStringLiteral("Отчёт сохранён в файле")).allow(path).allow(QStringLiteral("Ошибка записи в файл"));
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
    r.expect(QStringLiteral("Заменить?"), dlg::IDYES)
        .allow(QStringLiteral("создан файл"))              // written
        .allow(QStringLiteral("Ошибка записи в файл"))     // or not, with the cause
        .allow(QStringLiteral("Ошибка создания файла"));
    ExportToQX7_::TExportFile x(b.dm, view);
    const bool ok = x.CreateFile(*row, row->DateHomeDay, row->DateRead) == ExportToQX7_::ExportResult::Written
                    && QFileInfo(path).fileName() == x.FileName();
    QDir::setCurrent(here);
    *why = messages(r);
    return ok;
}

using NoMonitView = monittest::QuietMonitView;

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
        .expect(QStringLiteral("Оставить записанное ранее?"), dlg::IDYES)
        .allow(QStringLiteral("Ошибка записи в файл"));   // when it fails, with the cause
    NoMonitView view;
    Monitoring::Poll poll(view);
    const bool made = poll.CreatePagesMonitor({monittest::numberOf(1)});
    if (made)
        poll.Start();
    poll.CloseLink();
    *why = messages(r);
    return made && !why->contains(QStringLiteral("Ошибка записи"));
}

QString named(const char *name)
{
    return QString::fromLatin1(name);
}

QString exportName()
{
    const std::optional<ExportToQX7_::TMeterRow> row = ExportToQX7_::ReadMeterRow(base()->dm, QStringLiteral("345678"));
    return ExportToQX7_::FNameCreate(row->Key, row->DateHomeDay, row->DateRead);
}

const QList<TWriterRow> &table()
{
    static const QList<TWriterRow> rows = {
        {"parameter map", [] { return named("00000001.odt"); }, writeMap},
        {"configuration file", [] { return named("00000001.cfg"); }, saveConfiguration},
        {"configuration read from the meter", [] { return named("12345678.cfg"); }, readConfiguration},
        {"event report", [] { return named("event345678.txt"); }, writeEventReport},
        {"exported archive file", exportName, exportArchive},
        {"monitoring log", [] { return named("Monit00000001.txt"); }, appendMonitoringLog, true},
    };
    return rows;
}

} // namespace

class TestServiceFiles : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { common::SetDecimalSeparator(QLatin1Char('.')); }
    void cleanupTestCase() { g_base.reset(); }
    void writerKeepsOlderFileOrWritesWhole_data() { writers::addRows(table()); }
    void writerKeepsOlderFileOrWritesWhole()
    {
        QFETCH(int, writer);
        QFETCH(int, freeKb);
        writers::check(table().at(writer), freeKb);
    }
};

QTEST_MAIN(TestServiceFiles)
#include "test_service_files.moc"
