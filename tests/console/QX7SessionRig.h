#pragma once
// The console in session with an emulated older QX-7 (type 3, number 12345678) on
// its list's link, and the frames it sent, by command.
#include "console/devices/QX7Panel.h"
#include "console/forms/QX7Frm.h"
#include "console/forms/StatQX7Frm.h"
#include "tests/console/SessionRig.h"

#include <QLabel>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

namespace ctk {

// The QX-7 settings window's status once an exchange has ended, and once one failed.
inline const QString QX7ExchangeDone = QStringLiteral("Обмен данными завершен");
inline const QString QX7ExchangeFailed = QStringLiteral("Ошибка обмена данных! Повторите операцию.");

// Whether the settings window's status says the exchange has ended, either way.
inline bool QX7ExchangeEnded(const QString &status)
{
    return status == QX7ExchangeDone || status == QX7ExchangeFailed;
}

// The user opens the QX-7 panel's context menu with a right click and chooses item.
inline bool chooseFromQX7Menu(QAction *item)
{
    QMenu *menu = QX7_Form->PopupMenu1;
    QTest::mouseClick(QX7_Form->windowHandle(), Qt::RightButton, {}, QPoint(300, 100));
    if (!waitUntil([&] { return menu->isVisible(); }, qxt::scaled(5000)))
        return false;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    return true;
}

// The QX-7 settings window from the panel's menu key, on page chosen by its tab;
// null when it did not open there.
inline TStatQX7Form *qx7SettingsOnPage(int page)
{
    QTest::mouseClick(QX7_Form->menu_Btn, Qt::LeftButton);
    TStatQX7Form *w = QX7_Form->SettingsForm();
    if (!w || !w->isVisible())
        return nullptr;
    QTabBar *tabs = w->PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(page).center());
    return w->PageControl1->currentIndex() == page ? w : nullptr;
}

class TQX7SessionRig : public TSessionRig
{
protected:
    // silent: the meter answers nothing; one attempt of 50 ms per request keeps it short.
    void open(bool silent = false)
    {
        emu::Options o;
        o.model = emu::Model::OldQX7;
        o.number = QStringLiteral("12345678");
        o.oldType = 3;
        startEmulator(o, [] { return QX7_Form ? QX7_Form->StaticText1->text() : QString(); }, silent);
        openSession(3, 0x12345678, silent ? 1 : 2, silent ? 50 : 200);
        QVERIFY(QX7_Form->isVisible());
    }

    // The frames received with command.
    QList<QByteArray> framesOf(quint8 command) const
    {
        QList<QByteArray> out;
        for (const QByteArray &f : m_frames)
            if (quint8(f.at(4)) == command)
                out << f;
        return out;
    }

    TQX7Panel *panel() { return QX7_Form->Panel(); }

    // Returns once the panel's poll has asked for the display polls times after the
    // call: whatever an action before it had for the meter has gone out by then (a
    // write asked for while a tick runs goes with the next tick). False when the
    // poll stopped.
    bool pollsPassed(int polls = 2)
    {
        return framesPassed([](const QByteArray &f) { return quint8(f.at(4)) == 0x04; }, polls);
    }
};

} // namespace ctk
