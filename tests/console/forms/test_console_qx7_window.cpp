// The QX-7 front panel as the console runs it, against the meter emulator over
// loopback TCP: identification and display on the poll thread's pacing, a key on
// the wire, the link watchdog, the window's shape and picture, a read of all
// parameters from the settings window, the model dialog (Escape in it while its read
// runs) and the clock broadcast.
// Frames are written out from the command table.
#include <QtTest>

#include "common/LinkKind.h"
#include "common/Messages.h"
#include "common/forms/Dialogs.h"
#include "console/Korvex.h"
#include "console/devices/QX7Panel.h"
#include "console/devices/QX7Y.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/DopSetFrm.h"
#include "console/forms/ModelFrm.h"
#include "console/forms/QX7CalibrPage.h"
#include "console/forms/QX7Frm.h"
#include "console/forms/QX7Outline.h"
#include "console/forms/StartFrm.h"
#include "console/forms/StatQX7Frm.h"
#include "console/forms/UserFrm.h"
#include "console/link/KorvexIni.h"
#include "console/widgets/CheckLed.h"
#include "console/widgets/HexEdits.h"
#include "emulator/MeterEmulator.h"
#include "emulator/PanelQX7.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/GridEditing.h"
#include "tests/console/QX7SessionRig.h"
#include "tests/console/ShownWhole.h"
#include "console/widgets/MyChkLst.h"
#include "console/widgets/MyTable.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using ctk::withCheckWord;

quint8 bcd(int v)
{
    return quint8((v / 10) << 4 | (v % 10));
}

// The clock block for the moment t: one second ahead within the minute and hour.
QByteArray clockFrame(const QDateTime &t)
{
    int m = t.time().minute(), s = t.time().second();
    if (s != 59)
        ++s;
    else if (m < 59) {
        ++m;
        s = 0;
    }
    QByteArray b = QByteArray::fromHex("5152535426") + '\0' + '\0';
    b += char(bcd(t.date().day()));
    b += char(bcd(t.date().month()));
    b += char(bcd(t.date().year() - 2000));
    b += char(bcd(t.time().hour()));
    b += char(bcd(m));
    b += char(bcd(s));
    b += '\0';
    return withCheckWord(b);
}

} // namespace

class TestConsoleQX7Window : public ctk::TQX7SessionRig
{
    Q_OBJECT

    QTemporaryDir m_dir;


    void identified()
    {
        QTRY_COMPARE_WITH_TIMEOUT(QX7_Form->ModelST->text(), QStringLiteral("QX-7-4"), qxt::scaled(5000));
        QTRY_VERIFY_WITH_TIMEOUT(QX7_Form->StaticText1->text().startsWith(QStringLiteral("ТЕПЛО")), qxt::scaled(5000));
    }


    // A session with a meter that answers in 300 ms, its panel in front for the mouse.
    void openOnSlowMeter()
    {
        open();
        identified();
        ConnectForm->TimeOutEdt->setValue(1500);
        m_emu->faults().delayMs = 300;
        QX7_Form->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(QX7_Form));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        KorvexIni::SetFileName(m_dir.filePath(QStringLiteral("Korvex.INI")));
    }
    void cleanup() { closeConsole(); }
    void cleanupTestCase() { KorvexIni::Reset(); }

    // Dragging the panel by its picture: an edge that comes within 10 pixels of the
    // work area's right edge snaps to it, and the settings window and the connection
    // window follow beside it, whole on the screen; the release ends the drag.
    void dragTakesCompanions()
    {
        Korvex::CreateForms();
        StartForm->Timer2->stop();
        TQX7_Form &f = *QX7_Form;
        f.show();
        const QRect area = f.screen()->availableGeometry();
        const int right = area.left() + area.width();
        f.move(right - f.width() - 100, area.top() + 150);
        QTest::mousePress(f.imgQX7, Qt::LeftButton, {}, QPoint(100, 100));
        QMouseEvent move(QEvent::MouseMove, QPointF(195, 100), f.imgQX7->mapToGlobal(QPointF(195, 100)),
                         Qt::NoButton, Qt::LeftButton, {});
        QApplication::sendEvent(f.imgQX7, &move);
        QCOMPARE(f.pos(), QPoint(right - f.width(), area.top() + 150));
        // beside the panel where the screen has the room, whole on it in any case
        for (const QWidget *w : {static_cast<const QWidget *>(f.SettingsForm()), static_cast<const QWidget *>(ConnectForm)}) {
            const QString problem = ctk::besideProblem(w, &f);
            QVERIFY2(problem.isEmpty(), qPrintable(problem));
        }
        QTest::mouseRelease(f.imgQX7, Qt::LeftButton, {}, QPoint(195, 100));
        QCOMPARE(f.FDrag.FMoving, quint8(0));
        QApplication::sendEvent(f.imgQX7, &move);
        QCOMPARE(f.pos(), QPoint(right - f.width(), area.top() + 150));
    }

    void identificationDisplayAndKeys()
    {
        open();
        identified();
        QCOMPARE(m_displayAtFirstFrame, QStringLiteral("ПОДКЛЮЧЕНИЕ...."));
        QCOMPARE(QX7_Form->NumST->text(), QStringLiteral("№12345678"));
        QCOMPARE(QX7_Form->VerST->text(), QStringLiteral("v03.05"));
        QCOMPARE(panel()->VerST.Tag, 1);
        QCOMPARE(QX7_Form->StaticText1->text().size(), 16);
        QVERIFY(!QX7_Form->Panel()->Timer1->isActive() || QX7_Form->StaticText1->text() != QStringLiteral("ПОДКЛЮЧЕНИЕ...."));
        // the identify frame, as the meter expects it
        QCOMPARE(framesOf(0x00).first().toHex(), QByteArray("78563412000000000000000000000814"));

        // → goes out as address, 05, key 4, zeros, check word; the next screen follows
        m_frames.clear();
        QX7_Form->RightBtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!framesOf(0x05).isEmpty(), qxt::scaled(3000));
        QCOMPARE(framesOf(0x05).first().toHex(), QByteArray("7856341205040000000000000000091d"));
        QTRY_VERIFY_WITH_TIMEOUT(QX7_Form->StaticText1->text().startsWith(QStringLiteral("ВРЕМЯ")), qxt::scaled(3000));

        // keys are ignored while the context menu is open
        m_frames.clear();
        QX7_Form->FMenuOpen = true;
        QTest::keyRelease(QX7_Form, Qt::Key_Left);
        QCOMPARE(panel()->FPendingKeys.First(), 0);
        QX7_Form->PopupMenu1Change();
        QTest::keyRelease(QX7_Form, Qt::Key_Left);
        QTRY_VERIFY_WITH_TIMEOUT(!framesOf(0x05).isEmpty(), qxt::scaled(3000));
        QCOMPARE(quint8(framesOf(0x05).first().at(5)), quint8(1));
        QTRY_VERIFY_WITH_TIMEOUT(QX7_Form->StaticText1->text().startsWith(QStringLiteral("ТЕПЛО")), qxt::scaled(3000));
    }

    void silentMeter()
    {
        open(true);
        QCOMPARE(QX7_Form->StaticText1->text(), QStringLiteral("ПОДКЛЮЧЕНИЕ...."));
        QTimer *watchdog = panel()->Timer1;
        QVERIFY(watchdog->isActive());
        QCOMPARE(watchdog->interval(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_frames.size() >= 2, qxt::scaled(5000));   // the version asked again
        QCOMPARE(QX7_Form->StaticText1->text(), QStringLiteral("ПОДКЛЮЧЕНИЕ...."));
        QVERIFY(!UserForm->isVisible());
        watchdog->setInterval(20);   // the watchdog's time, shortened
        watchdog->start();
        QTRY_COMPARE_WITH_TIMEOUT(QX7_Form->StaticText1->text(), QStringLiteral(" ОШИБКА СВЯЗИ  "), qxt::scaled(3000));
        QVERIFY(UserForm->isVisible());
    }

    // The mask holds the outline's inclusive columns; the picture's body fills it.
    void shapeAndPicture()
    {
        open();
        const QRegion mask = QX7_Form->mask();
        QVERIFY(mask.contains(QPoint(297, 3)));
        QVERIFY(!mask.contains(QPoint(298, 3)));
        QVERIFY(mask.contains(QPoint(43, 3)) && !mask.contains(QPoint(42, 3)));
        QVERIFY(mask.contains(QPoint(3, 279)) && mask.contains(QPoint(339, 280)));
        QVERIFY(!mask.contains(QPoint(100, 2)) && !mask.contains(QPoint(100, 318)));
        const QImage picture = QX7_Form->imgQX7->pixmap().toImage();
        QCOMPARE(picture.size(), QSize(344, 322));
        const auto background = [&](int x, int y) { return qGray(picture.pixel(x, y)) > 200; };
        const auto body = [&](int x, int y) { return qGray(picture.pixel(x, y)) < 170; };
        for (const TRegionRow &r : QX7Outline) {
            QVERIFY2(body(r.Left + 4, r.y), qPrintable(QString::number(r.y)));
            QVERIFY2(body(r.Right - 5, r.y), qPrintable(QString::number(r.y)));
            if (r.Left >= 5)
                QVERIFY2(background(r.Left - 5, r.y), qPrintable(QString::number(r.y)));
            if (r.Right + 4 < picture.width())
                QVERIFY2(background(r.Right + 4, r.y), qPrintable(QString::number(r.y)));
        }
        // the yellow display window under the display panel
        const QColor display = picture.pixelColor(60, 160);
        QVERIFY(display.red() > 180 && display.green() > 180 && display.blue() < 140);
        QCOMPARE(QX7_Form->DisplayPnl->geometry(), QRect(58, 124, 223, 43));
    }

    // "Параметры расчета" → "Считать": 118 parameter requests, then the green lamp.
    void readAllParameters()
    {
        open();
        identified();
        QX7_Form->N4Click();
        TStatQX7Form *w = QX7_Form->SettingsForm();
        QVERIFY(w->isVisible());
        QVERIFY(!QX7_Form->MenuAttached());
        QCOMPARE(w->windowTitle(), QStringLiteral("Внутренние настройки QX-7 №12345678"));
        w->PageControl1->setCurrentIndex(2);
        QVERIFY(!w->SaveToQX7YBtn->isEnabled());   // no write before a read
        m_frames.clear();
        w->ReadFromQX7YBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->StatusBar1->currentMessage(), QStringLiteral("Обмен данными завершен"), qxt::scaled(15000));
        const QList<QByteArray> reads = framesOf(0x0E);
        QCOMPARE(reads.size(), 118);
        for (int i = 0; i < reads.size(); ++i) {
            const QByteArray block = QByteArray::fromHex("785634120E") + char(i) + char(i < 32 ? 1 : 4)
                                     + QByteArray(7, '\0');
            QCOMPARE(reads.at(i).toHex(), withCheckWord(block).toHex());
        }
        QCOMPARE(w->CheckLED1->LEDColor(), LedGreen);
        QVERIFY(w->CheckLED1->Lighted());
        QVERIFY(w->Panel8->isHidden());
        QVERIFY(w->SaveToQX7YBtn->isEnabled());
        QCOMPARE(w->GetParameterText(28), QStringLiteral("128"));   // the shunting bit
        QCOMPARE(w->GetParameterText(70), QStringLiteral("50.0"));
        QVERIFY(w->GetParameterText(10).isEmpty());
        // the command again closes the window and gives the menu back
        QX7_Form->N4Click();
        QVERIFY(!w->isVisible());
        QVERIFY(QX7_Form->MenuAttached());
        QCOMPARE(panel()->Operation(), 0);
    }

    // The meter's connection drops in the middle of a read of all parameters: the read
    // ends there instead of asking the closed link for ever, the window takes commands
    // again and the page's write stays locked.
    void readEndsWhenTheLinkDrops()
    {
        open();
        identified();
        QX7_Form->N4Click();
        TStatQX7Form *w = QX7_Form->SettingsForm();
        w->PageControl1->setCurrentIndex(2);
        QObject scope;
        int reads = 0;
        connect(m_emu.get(), &emu::MeterEmulator::frameReceived, &scope, [&](const QByteArray &f) {
            if (quint8(f.at(4)) == 0x0E && ++reads == 5)
                m_emu->faults().closeAfterRequest = true;
        });
        w->ReadFromQX7YBtn->click();
        QVERIFY(!w->ReadFromQX7YBtn->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(w->ReadFromQX7YBtn->isEnabled() && w->PageControl1->isEnabled(), qxt::scaled(10000));
        QVERIFY(!ConnectForm->Connected());
        QCOMPARE(reads, 5);   // the fifth was not answered
        QVERIFY(!w->SaveToQX7YBtn->isEnabled());
    }

    // The calibration table read from the meter, a point's Gi typed (the table sorts
    // when the edit is taken), written back in Gi order and read again.
    void calibrationRoundTrip()
    {
        open();
        identified();
        QX7_Form->N4Click();
        TStatQX7Form *w = QX7_Form->SettingsForm();
        w->PageControl1->setCurrentIndex(1);
        w->ReadFromQX7YBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->StatusBar1->currentMessage(), QStringLiteral("Обмен данными завершен"), qxt::scaled(15000));
        QCOMPARE(w->CountOfPointEdt->value(), 10);
        QCOMPARE(QX7Y::StrToFloatSafe(w->Calibr_Grid->Cells(1, 10)), 90.0f);
        ctk::typeIntoCell(w->Calibr_Grid, 1, 1, QStringLiteral("25"));   // over the first point's Gi
        QList<float> gi, ge;
        for (int r = 1; r <= 10; ++r) {
            gi << QX7Y::StrToFloatSafe(w->Calibr_Grid->Cells(1, r));
            ge << QX7Y::StrToFloatSafe(w->Calibr_Grid->Cells(2, r));
        }
        QCOMPARE(gi, (QList<float>{10, 20, 25, 30, 40, 50, 60, 70, 80, 90}));
        QVERIFY(w->SaveToQX7YBtn->isEnabled());
        m_frames.clear();
        w->StatusBar1->clearMessage();
        dlg::Responder r;
        r.expect(QStringLiteral("Записать данные в прибор?"), dlg::mrYes);
        w->SaveToQX7YBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->StatusBar1->currentMessage(), QStringLiteral("Обмен данными завершен"), qxt::scaled(15000));
        QCOMPARE(framesOf(0x06).size(), 1);
        QCOMPARE(quint8(framesOf(0x06).at(0).at(5)), quint8(10));
        const QList<QByteArray> points = framesOf(0x2A);
        QCOMPARE(points.size(), 10);
        for (int i = 0; i < 10; ++i) {
            QByteArray block = QByteArray::fromHex("785634122A") + char(i);
            block += QByteArray(reinterpret_cast<const char *>(&gi[i]), 4);
            block += QByteArray(reinterpret_cast<const char *>(&ge[i]), 4);
            QCOMPARE(points.at(i).toHex(), withCheckWord(block).toHex());
        }
        // the meter gives the written table back
        w->StatusBar1->clearMessage();
        w->Calibr_Grid->SetCells(1, 3, QString());
        w->ReadFromQX7YBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->StatusBar1->currentMessage(), QStringLiteral("Обмен данными завершен"), qxt::scaled(15000));
        for (int r = 1; r <= 10; ++r) {
            QCOMPARE(QX7Y::StrToFloatSafe(w->Calibr_Grid->Cells(1, r)), gi.at(r - 1));
            QCOMPARE(QX7Y::StrToFloatSafe(w->Calibr_Grid->Cells(2, r)), ge.at(r - 1));
        }
        QVERIFY(r.failures().isEmpty());
    }

    // A parameter the meter never answers is asked until "Прервать операцию"; the
    // meter's lock switches come with the state page.
    void stoppedReadAndLocks()
    {
        open();
        identified();
        emu::setQx7SilentParam(m_emu->device(), 40);
        emu::setQx7StateWord2(m_emu->device(), 0x1);
        QX7_Form->N4Click();
        TStatQX7Form *w = QX7_Form->SettingsForm();
        w->PageControl1->setCurrentIndex(2);
        m_frames.clear();
        // the read runs inside the poll step: the user's click comes while it waits
        const QByteArray ask40 = withCheckWord(QByteArray::fromHex("785634120E2804") + QByteArray(7, '\0'));
        bool errLabShown = false;
        bool errLabWhole = false;   // its two lines inside the progress panel
        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            if (m_frames.count(ask40) >= 3) {
                errLabShown = w->ErrLab->isVisible();
                errLabWhole = w->ErrLab->width() >= w->ErrLab->sizeHint().width()
                              && w->ErrLab->height() >= w->ErrLab->sizeHint().height()
                              && w->Panel8->rect().contains(w->ErrLab->geometry());
                user.stop();
                w->CancelBtn->click();
            }
        });
        user.start(10);
        w->ReadFromQX7YBtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!user.isActive(), qxt::scaled(5000));
        QVERIFY(errLabShown);
        QVERIFY(errLabWhole);
        QTRY_COMPARE_WITH_TIMEOUT(w->StatusBar1->currentMessage(),
                                  QStringLiteral("Ошибка обмена данных! Повторите операцию."), qxt::scaled(5000));
        QCOMPARE(w->CheckLED1->LEDColor(), LedRed);
        QVERIFY(!w->GetParameterText(39).isEmpty());   // what was read stays
        QVERIFY(w->GetParameterText(41).isEmpty());
        QVERIFY(!w->SaveToQX7YBtn->isEnabled());       // no write of a partial read

        w->PageControl1->setCurrentIndex(0);
        w->ReadFromQX7YBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->StatusBar1->currentMessage(), QStringLiteral("Обмен данными завершен"), qxt::scaled(5000));
        QCOMPARE(w->Monitor_StateWord2->LongMask(), 0x1u);
        QVERIFY(QX7_Form->FModel()->Locked());
        QVERIFY(!QX7_Form->FModel()->LockedPlatforma());
        w->PageControl1->setCurrentIndex(1);
        QVERIFY(!w->SaveToQX7YBtn->isEnabled());   // the internal lock forbids the table's write
    }

    void modelDialog()
    {
        open();
        identified();
        dlg::Responder r;
        r.expect(QStringLiteral("Модель была изменена!"), dlg::mrOk);
        QX7_Form->NModelClick();
        QVERIFY(ModelForm->isVisible());
        QVERIFY(ModelForm->isModal());
        QTRY_VERIFY_WITH_TIMEOUT(ModelForm->BitBtn1->isEnabled(), qxt::scaled(5000));
        QCOMPARE(ModelForm->ComboBox1->currentText(), QStringLiteral("QX-7-4"));   // the meter's model
        ModelForm->ComboBox1->setCurrentIndex(8);
        m_frames.clear();
        ModelForm->BitBtn1->click();
        QVERIFY(!ModelForm->isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(QX7_Form->ModelST->text(), QStringLiteral("ЛУФ-5-4"), qxt::scaled(5000));
        QCOMPARE(framesOf(0x0A).first().toHex(), QByteArray("785634120a00018300000000000080a2"));
        QVERIFY(panel()->mnuLUFEnabled);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));

        // closed by its title bar before its read: nothing stays pending, none is asked
        QX7_Form->NModelClick();
        m_frames.clear();
        ModelForm->reject();
        QVERIFY(!ModelForm->isVisible());
        QVERIFY(pollsPassed());
        QCOMPARE(panel()->Operation(), 0);
        QVERIFY(framesOf(0x0E).isEmpty());
    }

    // Escape in the model dialog, pressed on the control that has the focus, while its
    // read of the model byte waits for a slow meter's answer, and again on the list
    // after a pick: the dialog stays, gets its read and keeps the pick; "Закрыть"
    // closes it.
    void modelDialogKeepsOnEscape()
    {
        openOnSlowMeter();
        if (QTest::currentTestFailed())
            return;
        dlg::Responder r;   // nothing to ask
        // Escape as the read of the model byte reaches the meter, 300 ms before its answer
        bool pressed = false, escaped = false, readPending = false, stayed = false;
        QObject scope;
        connect(m_emu.get(), &emu::MeterEmulator::frameReceived, &scope, [&](const QByteArray &f) {
            if (pressed || f.mid(4, 3) != QByteArray::fromHex("0e0001"))
                return;
            pressed = true;
            QTimer::singleShot(0, &scope, [&] {
                readPending = ModelForm->isVisible() && !ModelForm->BitBtn1->isEnabled();
                QWidget *focused = QApplication::focusWidget();
                QTest::keyClick(focused && ModelForm->isAncestorOf(focused) ? focused : ModelForm, Qt::Key_Escape);
                stayed = ModelForm->isVisible();
                escaped = true;
            });
        });
        QVERIFY(ctk::chooseFromQX7Menu(QX7_Form->NModel));
        QVERIFY2(ctk::waitUntil([&] { return ModelForm->isVisible(); }, qxt::scaled(3000)), "no model dialog");
        ModelForm->activateWindow();
        QVERIFY2(ctk::waitUntil([&] { return escaped; }, qxt::scaled(5000)), "no read of the model byte");
        QVERIFY(stayed);
        QVERIFY(readPending);
        QTRY_VERIFY_WITH_TIMEOUT(ModelForm->BitBtn1->isEnabled(), qxt::scaled(5000));
        QVERIFY(ModelForm->isVisible());
        QCOMPARE(ModelForm->ComboBox1->currentText(), QStringLiteral("QX-7-4"));

        // a pick, then Escape on the list: the pick stays
        QVERIFY(QTest::qWaitForWindowActive(ModelForm));
        ModelForm->ComboBox1->setFocus();
        QTRY_VERIFY(ModelForm->ComboBox1->hasFocus());
        QTest::keyClick(ModelForm->ComboBox1, Qt::Key_Down);
        QTest::keyClick(ModelForm->ComboBox1, Qt::Key_Escape);
        QVERIFY(ModelForm->isVisible());
        QCOMPARE(ModelForm->ComboBox1->currentText(), QStringLiteral("QX-7-5"));
        QTest::mouseClick(ModelForm->BitBtn2, Qt::LeftButton);
        QVERIFY(!ModelForm->isVisible());
        QVERIFY(pollsPassed());
        QCOMPARE(panel()->Operation(), 0);
    }

    // The model dialog chosen from the context menu, the right click and the choice
    // both coming while a poll request waits for a slow meter's answer (as they mostly
    // do on a slow link): the poll goes on under the menu and under the dialog, which
    // reads the model byte (0E 00 01) and offers the meter's model.
    void modelDialogFromContextMenu()
    {
        openOnSlowMeter();
        if (QTest::currentTestFailed())
            return;
        TLinkPort *link = ConnectForm->Link();
        QMenu *menu = QX7_Form->PopupMenu1;

        // f runs 100 ms after the next request went out, inside its wait
        QObject scope;
        const auto inNextWait = [&](std::function<void()> f) {
            auto c = std::make_shared<QMetaObject::Connection>();
            *c = connect(link, &TLinkPort::SentLogged, &scope, [&scope, c, f](const QByteArray &) {
                QObject::disconnect(*c);
                QTimer::singleShot(100, &scope, f);
            });
        };
        int framesAtMenu = -1, framesAtChoice = -1;
        bool menuInWait = false, choiceInWait = false;
        inNextWait([&] {
            menuInWait = link->InTransaction();
            framesAtMenu = int(m_frames.size());
            // The choice 700 ms after the menu came up, within a wait when the poll goes on.
            QTimer::singleShot(700, &scope, [&] {
                choiceInWait = link->InTransaction();
                framesAtChoice = int(m_frames.size());
                if (menu->isVisible())
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(QX7_Form->NModel).center());
            });
            // Whatever happened, the dialog and the menu go after 5 s.
            QTimer::singleShot(5700, &scope, [&] {
                if (ModelForm->isVisible())
                    ModelForm->BitBtn2Click();
                menu->hide();
            });
            // through the window, which makes the context menu event of the click
            QTest::mouseClick(QX7_Form->windowHandle(), Qt::RightButton, {}, QPoint(300, 100));
        });
        QVERIFY2(ctk::waitUntil([&] { return framesAtChoice >= 0; }, qxt::scaled(5000)),
                 "no choice in the menu");
        QVERIFY(menuInWait);
        QVERIFY(choiceInWait);
        QVERIFY2(framesAtChoice > framesAtMenu, "the poll stopped under the menu");
        QVERIFY2(ctk::waitUntil([&] { return ModelForm->isVisible() && ModelForm->BitBtn1->isEnabled(); }, qxt::scaled(5000)),
                 "the model dialog did not get its read");
        QVERIFY(ModelForm->ComboBox1->isEnabled());
        QCOMPARE(ModelForm->ComboBox1->currentText(), QStringLiteral("QX-7-4"));
        const QList<QByteArray> reads = framesOf(0x0E);
        QVERIFY(std::any_of(reads.begin(), reads.end(),
                            [](const QByteArray &f) { return f.mid(4, 3) == QByteArray::fromHex("0e0001"); }));
        ModelForm->BitBtn2Click();
    }

    // The model dialog opened again and again while the poll waits for a slow meter
    // (300 ms answers), each time from the context menu at a moment of a request's
    // wait: the list and "Установить" stay off until this opening's own read
    // (0E 00 01) has been answered, the user picks a model with the keyboard as
    // soon as they come on and presses "Установить", and the write on the wire
    // carries that pick, every time.
    void modelPickedDuringSlowPoll_data()
    {
        QTest::addColumn<int>("openMs");   // after a request went out
        QTest::newRow("just after a request") << 20;
        QTest::newRow("mid-wait") << 150;
        QTest::newRow("just before its answer") << 280;
    }
    void modelPickedDuringSlowPoll()
    {
        QFETCH(int, openMs);
        openOnSlowMeter();
        if (QTest::currentTestFailed())
            return;
        TLinkPort *link = ConnectForm->Link();
        QMenu *menu = QX7_Form->PopupMenu1;
        const int picks[] = {2, 8, 0, 2};   // QX-7-3, ЛУФ-5-4, QX-7-1, QX-7-3
        dlg::Responder r;
        for (int pick : picks) {
            // The right click comes openMs into the wait of a request, while that
            // request is the one under way and unanswered; a moment that a busy
            // machine reaches only after the answer is given up for the next request.
            QObject scope;
            bool clicked = false;
            int sent = 0, answered = 0;
            connect(link, &TLinkPort::SentLogged, &scope, [&](const QByteArray &) {
                const int request = ++sent;
                QTimer::singleShot(openMs, &scope, [&, request] {
                    if (clicked || sent != request || answered >= request)
                        return;
                    clicked = true;
                    QTest::mouseClick(QX7_Form->windowHandle(), Qt::RightButton, {}, QPoint(300, 100));
                });
            });
            connect(link, &TLinkPort::ReceivedLogged, &scope, [&](const QByteArray &) { answered = sent; });
            QVERIFY2(ctk::waitUntil([&] { return menu->isVisible(); }, qxt::scaled(5000)),
                     "the context menu did not open");
            const qsizetype framesAtOpening = m_frames.size();
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(QX7_Form->NModel).center());
            QVERIFY2(ctk::waitUntil([&] { return ModelForm->isVisible(); }, qxt::scaled(3000)),
                     "the model dialog did not open");
            // off until this opening's read has been answered
            bool onBeforeRead = false;
            QVERIFY(QTest::qWaitFor(
                [&] {
                    if (!ModelForm->BitBtn1->isEnabled() && !ModelForm->ComboBox1->isEnabled())
                        return false;
                    bool read = false;
                    for (qsizetype i = framesAtOpening; i < m_frames.size(); ++i)
                        read = read || m_frames.at(i).mid(4, 3) == QByteArray::fromHex("0e0001");
                    onBeforeRead = !read;
                    return true;
                },
                5000));
            QVERIFY2(!onBeforeRead, "the controls came on before this opening's read");
            QVERIFY(ModelForm->ComboBox1->isEnabled() && ModelForm->BitBtn1->isEnabled());
            // the pick, with the keyboard, at once
            ModelForm->ComboBox1->setFocus();
            const int from = ModelForm->ComboBox1->currentIndex();
            for (int i = from; i < pick; ++i)
                QTest::keyClick(ModelForm->ComboBox1, Qt::Key_Down);
            for (int i = from; i > pick; --i)
                QTest::keyClick(ModelForm->ComboBox1, Qt::Key_Up);
            QCOMPARE(ModelForm->ComboBox1->currentIndex(), pick);
            r.expect(QStringLiteral("Модель была изменена!"), dlg::mrOk);
            const qsizetype framesAtSet = m_frames.size();
            QTest::mouseClick(ModelForm->BitBtn1, Qt::LeftButton);
            QVERIFY(!ModelForm->isVisible());
            QTRY_COMPARE_WITH_TIMEOUT(QX7_Form->ModelST->text(), QX7Panel::ModelList1().at(pick), qxt::scaled(8000));
            QList<QByteArray> writes;
            for (qsizetype i = framesAtSet; i < m_frames.size(); ++i)
                if (quint8(m_frames.at(i).at(4)) == 0x0A)
                    writes << m_frames.at(i).mid(4, 4);
            QCOMPARE(writes.size(), 1);
            QCOMPARE(writes.first().toHex(),
                     (QByteArray::fromHex("0a0001") + char(QX7Panel::ByteOfList1Index(pick))).toHex());
        }
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
    }

    // "Синхронизация времени" and "Запуск счета" chosen from the context menu, and a
    // key clicked, while a request waits for a slow meter (300 ms answers), at
    // moments spread over the wait and just after it: the request under way still
    // gets its answer (the next frame goes out only after it), and the command's
    // frame goes out in a later tick, as often as it was given. The request under
    // way is a poll request, or the frame of the same command given before (the
    // end of its exchange must not take the second one for done).
    void menuCommandDuringPendingAnswer_data()
    {
        QTest::addColumn<QString>("item");   // a menu item or a key button
        QTest::addColumn<int>("command");
        QTest::addColumn<bool>("again");     // during the same command's own frame
        QTest::addColumn<int>("choiceMs");   // after the pending request went out
        const struct { const char *name, *item; int command; bool again; } cases[] = {
            {"clock", "N1", 0x26, false},
            {"count start", "NStartCounters", 0x29, false},
            {"count start again", "NStartCounters", 0x29, true},
            {"key again", "RightBtn", 0x05, true},
        };
        for (const auto &c : cases)
            for (int ms : {40, 150, 260, 330})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2 ms").arg(QLatin1String(c.name)).arg(ms)))
                    << QString::fromLatin1(c.item) << c.command << c.again << ms;
    }
    void menuCommandDuringPendingAnswer()
    {
        QFETCH(QString, item);
        QFETCH(int, command);
        QFETCH(bool, again);
        QFETCH(int, choiceMs);
        openOnSlowMeter();
        if (QTest::currentTestFailed())
            return;
        TLinkPort *link = ConnectForm->Link();
        QMenu *menu = QX7_Form->PopupMenu1;
        QAction *action = nullptr;
        for (QAction *a : menu->actions())
            if (a->objectName() == item)
                action = a;
        QToolButton *key = QX7_Form->findChild<QToolButton *>(item);
        QVERIFY(action || key);
        QObject scope;
        bool chosen = false;
        // The menu opened for the choice to come; on a slow machine that choice may
        // already have been made while the right click was handled.
        const auto openMenu = [&] {
            QTest::mouseClick(QX7_Form->windowHandle(), Qt::RightButton, {}, QPoint(300, 100));
            QVERIFY(ctk::waitUntil([&] { return menu->isVisible() || chosen; }, qxt::scaled(5000)));
        };
        const auto give = [&] {
            if (key) {
                QTest::mouseClick(key, Qt::LeftButton);
                return;
            }
            if (!menu->isVisible())   // the choice came before the menu was opened for it
                QTest::mouseClick(QX7_Form->windowHandle(), Qt::RightButton, {}, QPoint(300, 100));
            QVERIFY(menu->isVisible());
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
        };
        qsizetype pendingAt = -1;
        // the pending request: the next one sent, or the first frame of the command
        const auto pending = [&](const QByteArray &f) { return !again || quint8(f.at(4)) == command; };
        connect(m_emu.get(), &emu::MeterEmulator::frameReceived, &scope, [&](const QByteArray &f) {
            if (chosen || pendingAt >= 0 || !pending(f))
                return;
            pendingAt = m_frames.size() - 1;   // the rig's own slot has appended it
            QTimer::singleShot(choiceMs, &scope, [&] {
                chosen = true;
                if (choiceMs < 300)   // the answer is still awaited
                    QVERIFY(link->InTransaction());
                give();
            });
        });
        if (action)
            openMenu();
        if (again) {
            give();   // the first time
            if (action && !chosen)
                openMenu();   // open for the second choice
        }
        if (QTest::currentTestFailed())
            return;
        // Waits by the clock: every pass of a QTRY loop here runs a poll step with
        // its slow exchanges.
        QVERIFY2(ctk::waitUntil([&] { return chosen; }, qxt::scaled(5000)), "the pending request did not go out");
        const int times = again ? 2 : 1;
        const auto sent = [&] {
            QStringList l;
            for (qsizetype i = pendingAt; i < m_frames.size(); ++i)
                l << QString::fromLatin1(m_frames.at(i).mid(4, 3).toHex(' '));
            return l.join(QStringLiteral(" | "));
        };
        QVERIFY2(ctk::waitUntil([&] { return framesOf(quint8(command)).size() >= times; }, qxt::scaled(3000)),
                 qPrintable(QStringLiteral("the command's frame went out %1 times of %2; from the pending request on: %3")
                                .arg(framesOf(quint8(command)).size()).arg(times).arg(sent())));
        QVERIFY(ctk::waitUntil([&] { return m_frames.size() > pendingAt + 2; }, qxt::scaled(3000)));
        // the pending request waited for its answer before anything else went out
        QVERIFY2(m_frameTimes.at(pendingAt + 1) - m_frameTimes.at(pendingAt) >= 250,
                 qPrintable(QString::number(m_frameTimes.at(pendingAt + 1) - m_frameTimes.at(pendingAt))));
        // and nothing more of the command went out after its last frame's answer
        const qsizetype last = m_frames.indexOf(framesOf(quint8(command)).last());
        QVERIFY(ctk::waitUntil([&] { return m_frames.size() > last + 1; }, qxt::scaled(3000)));
        QCOMPARE(framesOf(quint8(command)).size(), times);
    }

    // "О программе..." chosen from the context menu while a poll request waits for a
    // slow meter: the poll goes on while the box is up.
    void aboutBoxFromContextMenu()
    {
        openOnSlowMeter();
        if (QTest::currentTestFailed())
            return;
        TLinkPort *link = ConnectForm->Link();
        QMenu *menu = QX7_Form->PopupMenu1;

        // the user reads the box until two more requests went out (or gives up)
        dlg::Responder r;
        int framesUnderBox = -1;
        r.expect(QStringLiteral("QX"), dlg::mrOk).onShow([&](const dlg::Shown &) {
            const qsizetype before = m_frames.size();
            (void)QTest::qWaitFor([&] { return m_frames.size() - before >= 2; }, qxt::scaled(5000));
            framesUnderBox = int(m_frames.size() - before);
        });
        QObject scope;
        bool choiceInWait = false;
        auto c = std::make_shared<QMetaObject::Connection>();
        *c = connect(link, &TLinkPort::SentLogged, &scope, [&, c](const QByteArray &) {
            QObject::disconnect(*c);
            QTimer::singleShot(100, &scope, [&, c] {
                QTest::mouseClick(QX7_Form->windowHandle(), Qt::RightButton, {}, QPoint(300, 100));
                QTimer::singleShot(300, &scope, [&, c] {
                    // the next request is under way when the choice is made
                    *c = connect(link, &TLinkPort::SentLogged, &scope, [&, c](const QByteArray &) {
                        QObject::disconnect(*c);
                        QTimer::singleShot(100, &scope, [&] {
                            choiceInWait = link->InTransaction();
                            if (menu->isVisible())
                                QTest::mouseClick(menu, Qt::LeftButton, {},
                                                  menu->actionGeometry(QX7_Form->N5).center());
                        });
                    });
                });
            });
        });
        QVERIFY2(ctk::waitUntil([&] { return framesUnderBox >= 0; }, qxt::scaled(12000)),
                 "the about box did not come");
        QVERIFY(choiceInWait);
        QVERIFY2(framesUnderBox >= 2, qPrintable(QString::number(framesUnderBox)));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
    }

    // The clock goes to "QRST" with the PC's time, and the panel goes on at once.
    void clockBroadcast()
    {
        open();
        identified();
        // An answer waited for would take the time-out, four times the gap allowed.
        const int gapMs = qxt::scaled(300);
        ConnectForm->TimeOutEdt->setValue(4 * gapMs);
        m_frames.clear();
        m_frameTimes.clear();
        const QDateTime before = QDateTime::currentDateTime();
        QX7_Form->N1Click();
        QTRY_VERIFY_WITH_TIMEOUT(!framesOf(0x26).isEmpty(), qxt::scaled(3000));
        const QDateTime after = QDateTime::currentDateTime();
        const QByteArray sent = framesOf(0x26).first();
        QVERIFY2(sent == clockFrame(before) || sent == clockFrame(after), sent.toHex().constData());
        const qsizetype at = m_frames.indexOf(sent);
        QTRY_VERIFY_WITH_TIMEOUT(m_frames.size() > at + 1, qxt::scaled(3000));
        // the next request follows well within the answer time-out
        QVERIFY2(m_frameTimes.at(at + 1) - m_frameTimes.at(at) < gapMs,
                 qPrintable(QString::number(m_frameTimes.at(at + 1) - m_frameTimes.at(at))));
        QCOMPARE(panel()->StaticText1.Caption.size(), 16);
    }
};

QTEST_MAIN(TestConsoleQX7Window)
#include "test_console_qx7_window.moc"
