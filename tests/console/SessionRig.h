#pragma once
// A console window test against the meter emulator over loopback TCP: the frames
// the emulator receives (with the time of each and the display text shown when the
// first came), the console's windows as the main block creates them, connected to
// the emulator, and a device session started; the console set up for another maker's
// meter, the device list's item made from the connection window.
#include "common/LinkKind.h"
#include "console/Korvex.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/DopSetFrm.h"
#include "console/forms/QX7M_Frm.h"
#include "console/forms/StatQX7M_Frm.h"
#include "console/forms/StartFrm.h"
#include "console/forms/UserFrm.h"
#include "emulator/MeterEmulator.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/EmulatorLinks.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTimer>
#include <QObject>
#include <QtTest>
#include <functional>
#include <memory>

namespace ctk {

// The device list's item (the first, made when the list is empty) takes the
// connection window's settings and is the current one: the link judges answers by its
// kind.
inline void storeItem()
{
    if (UserForm->Count() == 0)
        UserForm->SetCount(1);
    UserForm->SetCurrent(0);
    QVERIFY(UserForm->StoreItem());
    UserForm->SelectItem(0);
}

// The console's windows as the main block creates them, in extended mode, polled
// every 10 ms with two attempts a request; the connection window set to the model at
// address with the time-out, over TCP to 127.0.0.1:tcpPort (the window's own link when
// tcpPort is 0), and the device list's item made from it.
inline void extendedConsole(int model, qint32 address, int timeoutMs, quint16 tcpPort)
{
    Korvex::CreateForms();
    StartForm->Timer2->stop();
    StartForm->SetExtended(true);
    DopSetForm->PeriodEdt->setValue(10);
    DopSetForm->RepratsEdt->setValue(2);
    TConnectForm &c = *ConnectForm;
    c.SetModelIndex(model);
    c.SetNetAddrValue(address);
    c.TimeOutEdt->setValue(timeoutMs);
    if (tcpPort != 0) {
        c.SetConnectionKind(common::LinkKind::Tcp);
        c.TCPPort_IP->setText(QStringLiteral("127.0.0.1"));
        c.TCPPort_Number->setValue(tcpPort);
    }
    storeItem();
}

// The link opened from the connection window and the session of the model's device
// window started.
inline void connectAndStart(int model)
{
    ConnectForm->btnConnectClick();
    QVERIFY(ConnectForm->Connected());
    QVERIFY(ConnectForm->Link()->StartDeviceSession(model));
}

// The moments a late meter answers at, as a test's data: 1.0x to 3x the item's
// time-out after it took a request up.
inline void lateAnswerMoments(int timeoutMs)
{
    QTest::addColumn<int>("answerMs");
    for (double x : {1.0, 1.6, 2.2, 3.0})
        QTest::addRow("%.1fx", x) << int(x * timeoutMs);
}

// The QX-7M settings window from the panel's menu key, on page (its tab clicked); null
// when it did not open there.
inline TStatQX7M_Form *qx7mSettingsOnPage(int page)
{
    QTest::mouseClick(QX7M_Form->menu_Btn, Qt::LeftButton);
    TStatQX7M_Form *w = StatQX7M_Form;
    if (!QTest::qWaitForWindowExposed(w))
        return nullptr;
    QTabBar *tabs = w->PageControl->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
    return w->PageControl->currentIndex() == page ? w : nullptr;
}

class TSessionRig : public QObject
{
protected:
    std::unique_ptr<emu::MeterEmulator> m_emu;
    QList<QByteArray> m_frames;
    QList<qint64> m_frameTimes;
    QElapsedTimer m_clock;
    QString m_displayAtFirstFrame;

    // The emulator for o on loopback TCP (silent: it answers nothing); display gives
    // the display text the first frame finds.
    void startEmulator(const emu::Options &o, std::function<QString()> display, bool silent = false)
    {
        m_emu = std::make_unique<emu::MeterEmulator>(o);
        QVERIFY(m_emu->listenTcp());
        if (silent)
            m_emu->faults().dropCount = -1;
        m_frames.clear();
        m_frameTimes.clear();
        m_displayAtFirstFrame.clear();
        m_clock.start();
        connect(m_emu.get(), &emu::MeterEmulator::frameReceived, this, [this, display](const QByteArray &f) {
            if (m_frames.isEmpty())
                m_displayAtFirstFrame = display();
            m_frames << f;
            m_frameTimes << m_clock.elapsed();
        });
    }
    // The console's windows with the model at address on the emulator's TCP port,
    // connected (attempts per request and time-out as given), the session started.
    void openSession(int model, qint32 address, int repeats, int timeoutMs)
    {
        Korvex::CreateForms();
        StartForm->Timer2->stop();
        DopSetForm->PeriodEdt->setValue(10);
        DopSetForm->RepratsEdt->setValue(repeats);
        TConnectForm &c = *ConnectForm;
        c.SetModelIndex(model);
        c.SetConnectionKind(common::LinkKind::Tcp);
        c.TCPPort_IP->setText(QStringLiteral("127.0.0.1"));
        c.TCPPort_Number->setValue(m_emu->tcpPort());
        c.TimeOutEdt->setValue(timeoutMs);
        c.SetNetAddrValue(address);
        connectAndStart(model);
    }

    // From now on the meter answers answerMs after it took a request up, one at a time.
    void answerLate(int answerMs)
    {
        m_emu->faults().delayMs = answerMs;
        m_emu->faults().busy = true;
    }

    // The answers the meter owed a moment ago have all been written out within withinMs
    // (later ones answer requests sent since), and the console's link has received
    // every byte of them.
    bool owedAnswersOut(int withinMs)
    {
        return ConnectForm && ConnectForm->Link() && answersReceived(*m_emu, *ConnectForm->Link(), withinMs);
    }

    // The frames received since from whose data, after the address, begin with hexHead.
    QList<QByteArray> framesStarting(const char *hexHead, qsizetype from = 0) const
    {
        const QByteArray h = QByteArray::fromHex(hexHead);
        QList<QByteArray> out;
        for (qsizetype i = from; i < m_frames.size(); ++i)
            if (m_frames.at(i).mid(4).startsWith(h))
                out << m_frames.at(i);
        return out;
    }

    // "Установить текущее время" clicked on the QX-7M settings window w, the meter's
    // answers all in within withinMs: empty when the meter's clock was set once, to the
    // PC's, and the window shows what the meter answered; else what went wrong.
    QString qx7mClockSetOnce(TStatQX7M_Form *w, int withinMs)
    {
        const qsizetype from = m_frames.size();
        QTest::mouseClick(w->BitBtn2, Qt::LeftButton);
        if (!ctk::waitUntil([w] { return w->Data().SaveTag == 0; }, withinMs))
            return QStringLiteral("the clock setting did not end");
        if (!owedAnswersOut(withinMs))
            return QStringLiteral("the meter's answers did not all come");
        int sets = 0;
        for (const QByteArray &f : framesStarting("0D03", from))
            sets += quint8(f.at(6)) != 0;
        if (sets != 1)
            return QStringLiteral("the clock set %1 times").arg(sets);
        const QDateTime pc = QDateTime::currentDateTime();
        if (qAbs(m_emu->device().clock().secsTo(pc)) > 5)
            return QStringLiteral("the meter's clock %1").arg(m_emu->device().clock().toString());
        if (qAbs(QX7M_Form->FMeterClock.secsTo(pc)) > 5)
            return QStringLiteral("the clock shown %1").arg(QX7M_Form->FMeterClock.toString());
        if (w->DateLabel->text() != QX7M_Frm::DateCaption(QX7M_Form->FMeterClock))
            return QStringLiteral("the date label %1").arg(w->DateLabel->text());
        return {};
    }

    // Returns once count frames that match came in after the call (false when they do
    // not come): the moment something else would have gone out has passed.
    bool framesPassed(const std::function<bool(const QByteArray &)> &match, int count = 2)
    {
        const qsizetype from = m_frames.size();
        return QTest::qWaitFor(
            [&] {
                int seen = 0;
                for (qsizetype i = from; i < m_frames.size(); ++i)
                    seen += match(m_frames.at(i));
                return seen >= count;
            },
            qxt::scaled(5000));
    }

    // The windows and the emulator go after each test.
    void closeConsole()
    {
        if (StartForm)
            Korvex::FreeForms();
        m_emu.reset();
    }
};

} // namespace ctk
