#pragma once
// The set-up of the monitoring benchmarks: a bus of emulated QX-7M meters (four heat
// systems each) answering over loopback TCP from a thread of its own, the program's
// link settings pointing at it with a period of 1 s, and the monitoring window
// (offscreen) with a page per meter, its log files in a temporary folder.
#include "common/Messages.h"
#include "emulator/MeterBus.h"
#include "service/link/Connection.h"
#include "service/link/Unit6_Settings.h"
#include "service/link/forms/ListPanel.h"
#include "service/link/forms/MonitMeas.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

class MonitoringBench
{
public:
    explicit MonitoringBench(int meters) : m_meters(meters)
    {
        m_bus = new emu::MeterBus;
        for (int n = 1; n <= meters; ++n) {
            emu::BusMeter m;
            m.options.number = numberOf(n);
            m.options.seed = quint32(n);
            m.formulas = {0x00, 0x01, 0x11, 0x20};
            m_bus->addMeter(m);
        }
        m_bus->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_bus, &QObject::deleteLater);
        m_thread.start();
        quint16 port = 0;
        QMetaObject::invokeMethod(m_bus, [&] { m_bus->listenTcp(); port = m_bus->tcpPort(); },
                                  Qt::BlockingQueuedConnection);

        Connection::SetSettingsFile(dir.filePath(QStringLiteral("QX_7M_.INI")));
        Connection::LinkMode = common::LinkKind::Tcp;
        Connection::IP_Port = QString::number(port);
        Connection::DelAnswer = 500;
        Unit6::DiscrMonitor = 1;
        Unit6::ListSave();
    }
    ~MonitoringBench()
    {
        QMetaObject::invokeMethod(m_bus, [this] { m_bus->close(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    MonitoringBench(const MonitoringBench &) = delete;
    MonitoringBench &operator=(const MonitoringBench &) = delete;

    static QString numberOf(int n) { return QStringLiteral("%1").arg(n, 8, 10, QLatin1Char('0')); }

    // The answers to the log files' dialogs, into the temporary folder.
    void expectLogs(dlg::Responder &answers) const
    {
        for (int n = 1; n <= m_meters; ++n) {
            const QString name = QStringLiteral("Monit%1.txt").arg(numberOf(n));
            answers.expect(name, 0, dir.filePath(name));
        }
    }

    // The window's pages for the meters ("Запустить"); every value ticked when asked.
    // False when not every meter was found.
    bool makePages(TMonitMeas &w, bool tickAll) const
    {
        w.show();
        for (int n = 1; n <= m_meters; ++n) {
            w.ListPanel->Entry->setText(QString::number(n));
            w.ListPanel->AddClick();
        }
        w.ListPanel->WriteButton->click();
        if (w.WinPages.size() != m_meters)
            return false;
        for (TWinPage *p : std::as_const(w.WinPages)) {
            if (!tickAll)
                break;
            p->Tatm.Check->setChecked(true);
            for (TTCont &b : p->Blocks)
                for (TDigit &d : b.Cells)
                    d.Check->setChecked(true);
        }
        return true;
    }

    QTemporaryDir dir;

private:
    int m_meters;
    QThread m_thread;
    emu::MeterBus *m_bus = nullptr;
};
