#pragma once
// The report window on a test's database, shown without its modal loop, and a watch
// that acts while a long operation of the window pumps messages.
#include "common/forms/Dialogs.h"
#include "service/reports/forms/Report_.h"
#include "tests/reports/ReportsFixture.h"

#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <utility>

namespace reptest {

// The window on the fixture's database, shown without the modal loop (with the
// program's report kinds, or others a test makes). An import pumps the window's
// messages at every slot, so a test acts on the window during one however fast it
// runs.
struct Window
{
    explicit Window(Base &b, std::span<const TReportKindRow> kinds = TReport::KindRows()) : base(b)
    {
        pumpInterval = std::exchange(Report_::ArchImport::PumpInterval, 0);
        rowPumpInterval = std::exchange(Report_::RowPumpInterval, 0);
        Report_::BasePath = b.dir.path() + QLatin1Char('/');
        w = new TReport(nullptr, &dm, kinds);
        ok = w->OpenBase();
        w->show();
    }
    ~Window()
    {
        delete w;
        Report_::ArchImport::PumpInterval = pumpInterval;
        Report_::RowPumpInterval = rowPumpInterval;
    }

    // Saves file under name and presses "Открыть файл" with the dialog answered; then
    // the boxes whose texts hold the fragments of `after` are expected, in that order.
    // The dialogs shown.
    QList<dlg::Shown> open(const QByteArray &file, const QString &name = QStringLiteral("345678.qx7"),
                           const QStringList &after = {})
    {
        const QString path = base.dir.filePath(name);
        if (!save(path, file)) {
            QTest::qFail("the archive file is not saved", __FILE__, __LINE__);
            return {};
        }
        dlg::Responder r;
        r.expect(QString(), 0, path);
        for (const QString &fragment : after)
            r.expect(fragment, dlg::IDOK);
        w->Button9->click();
        if (!r.failures().isEmpty())
            QTest::qFail(qPrintable(r.failures().join(QLatin1Char('\n'))), __FILE__, __LINE__);
        else if (r.shown().value(0).kind != dlg::Shown::OpenFile)
            QTest::qFail("no file dialog first", __FILE__, __LINE__);
        return r.shown();
    }

    Base &base;
    TDM_ dm;
    TReport *w = nullptr;
    bool ok = false;
    int pumpInterval = 0;
    int rowPumpInterval = 0;
};

// Calls fn every few milliseconds while a long operation pumps, until it returns true.
class Watch : public QObject
{
public:
    explicit Watch(std::function<bool()> fn) : m_fn(std::move(fn))
    {
        m_timer.setInterval(2);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!m_done && m_fn())
                m_done = true;
        });
        m_timer.start();
    }
    bool done() const { return m_done; }

private:
    std::function<bool()> m_fn;
    QTimer m_timer;
    bool m_done = false;
};

// A file big enough that an import takes a while (a month of hourly records).
inline QByteArray bigFile(quint32 seed = 1)
{
    emu::Device d(options(seed));
    d.archives().setCapacity(0, 2000);
    d.archives().setArchive(0, 2000);
    emu::ArchiveFileEdit f(golden(d));
    f.writeMeterValues(0);
    return f.bytes();
}

} // namespace reptest
