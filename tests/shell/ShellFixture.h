#pragma once
// Shared set-up of the main-window tests: a settings file in a temporary folder, an
// in-process emulator and a fresh main window per test.
#include "common/forms/Dialogs.h"
#include "common/IniFile.h"
#include "common/LinkKind.h"
#include "emulator/MeterEmulator.h"
#include "service/link/Connection.h"
#include "service/link/Prot_.h"
#include "service/config/Conf_Model.h"
#include "service/link/forms/Unit6.h"
#include "service/shell/QX_7M.h"

#include <QAction>
#include <QComboBox>
#include <QFrame>
#include <QPushButton>
#include <QMenu>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace shelltest {

using Link = common::LinkKind;

// The column "link" with one row per link kind.
inline void linkRows()
{
    QTest::addColumn<Link>("link");
    QTest::newRow("tcp") << Link::Tcp;
    QTest::newRow("broker") << Link::Broker;
    QTest::newRow("serial (pseudo-terminal as COM7)") << Link::Serial;
}

class Fixture
{
public:
    Fixture()
    {
        QVERIFY(dir.isValid());
        Connection::Reset();
        Prot_::Reset();
        Unit6::Reset();
        QX_7M::Reset();
        Conf::Reset();
        Connection::SetSettingsFile(dir.filePath(QStringLiteral("QX_7M_.INI")));
    }

    // Settings for a link to emulator e: short time-outs, one attempt, the link kind,
    // and on a serial link the pseudo-terminal mapped to COM7 and scanned.
    void settingsFor(Link link, emu::MeterEmulator *e, bool autoSpeed = true)
    {
        TIniFile ini(Connection::SettingsFile());
        ini.BeginUpdate();
        ini.WriteInteger(QStringLiteral("Connect"), QStringLiteral("DelAnswer"), 100);
        ini.WriteInteger(QStringLiteral("Connect"), QStringLiteral("NReq"), 1);
        ini.WriteBool(QStringLiteral("Connect"), QStringLiteral("AutoSpeed"), autoSpeed);
        ini.WriteInteger(QStringLiteral("Connect"), QStringLiteral("TCP"), common::toInt(link));
        if (e && link == Link::Tcp)
            ini.WriteString(QStringLiteral("Connect"), QStringLiteral("IP_Port"), QString::number(e->tcpPort()));
        if (e && link == Link::Broker)
            ini.WriteString(QStringLiteral("Connect"), QStringLiteral("Port_Broker"), QString::number(e->brokerPort()));
        if (e && link == Link::Serial) {
            ini.WriteBool(QStringLiteral("Connect"), QStringLiteral("ScanCom7"), true);
            ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM7"), e->ptyPath());
        }
        QVERIFY(ini.EndUpdate());
    }

    void set(const QString &key, const QString &value, const QString &section = QStringLiteral("Connect"))
    {
        TIniFile ini(Connection::SettingsFile());
        QVERIFY(ini.WriteString(section, key, value));
    }

    // An emulator listening on the transport of link.
    std::unique_ptr<emu::MeterEmulator> emulator(Link link, const emu::Options &o = emu::Options())
    {
        auto e = std::make_unique<emu::MeterEmulator>(o);
        bool ok = false;
        if (link == Link::Tcp)
            ok = e->listenTcp();
        else if (link == Link::Broker)
            ok = e->listenBroker();
        else
            ok = !e->openPty().isEmpty();
        if (!ok)
            qWarning("emulator transport did not open");
        return e;
    }

    // A main window as the program starts it (settings read, ports probed), without
    // its start-up timer.
    std::unique_ptr<TForm1> window()
    {
        auto w = std::make_unique<TForm1>();
        w->Timer1->stop();
        w->show();
        return w;
    }

    QTemporaryDir dir;
    // Answers (and records as failures) any dialog a test does not expect, so that
    // nothing waits for a user.
    dlg::Responder unexpected;
};

inline bool commandsEnabled(TForm1 &w)
{
    for (QMenu *m : {w.N3, w.N14, w.N1, w.N20, w.N5})
        if (!m->menuAction()->isEnabled())
            return false;
    return w.ToolButton2->isEnabled() && w.ToolButton3->isEnabled() && w.ToolButton4->isEnabled()
        && w.Button1->isEnabled() && !w.Panel1->isVisible();
}

inline QString deviceText(const QString &type, const QString &version, const QString &model)
{
    return QStringLiteral("Прибор: ") + type + QStringLiteral("  Версия ПО: ") + version + QStringLiteral("  Модель: ")
        + model;
}

} // namespace shelltest
