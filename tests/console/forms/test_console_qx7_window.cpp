// The QX-7 front panel as the console runs it, against the meter emulator over
// loopback TCP: identification and display on the poll thread's pacing, a key on
// the wire, the link watchdog, the window's shape and picture, a read of all
// parameters from the settings window, the model dialog and the clock broadcast.
// Frames are written out from the command table.
#include <QtTest>

#include "common/LinkKind.h"
#include "common/Messages.h"
#include "common/forms/Dialogs.h"
#include "console/Korvex.h"
#include "console/devices/QX7Panel.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/DopSetFrm.h"
#include "console/forms/ModelFrm.h"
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
#include "console/widgets/MyChkLst.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

QByteArray withCheckWord(QByteArray f)
{
    quint8 x = 0, s = 0;
    for (char c : f) {
        x ^= quint8(c);
        s = quint8(s + quint8(c));
    }
    return f + char(x) + char(s);
}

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

class TestConsoleQX7Window : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<emu::MeterEmulator> m_emu;
    QList<QByteArray> m_frames;
    QList<qint64> m_frameTimes;
    QElapsedTimer m_clock;
    QString m_displayAtFirstFrame;

    TQX7Panel *panel() { return QX7_Form->Panel(); }

    // The console with the emulated QX-7 (type 3, number 12345678) on its list's link.
    void open(bool silent = false)
    {
        emu::Options o;
        o.model = emu::Model::OldQX7;
        o.number = QStringLiteral("12345678");
        o.oldType = 3;
        m_emu = std::make_unique<emu::MeterEmulator>(o);
        QVERIFY(m_emu->listenTcp());
        if (silent)
            m_emu->faults().dropCount = -1;
        m_frames.clear();
        m_frameTimes.clear();
        m_displayAtFirstFrame.clear();
        m_clock.start();
        connect(m_emu.get(), &emu::MeterEmulator::frameReceived, this, [this](const QByteArray &f) {
            if (m_frames.isEmpty() && QX7_Form)
                m_displayAtFirstFrame = QX7_Form->StaticText1->text();
            m_frames << f;
            m_frameTimes << m_clock.elapsed();
        });

        Korvex::CreateForms();
        StartForm->Timer2->stop();
        DopSetForm->PeriodEdt->setValue(10);
        DopSetForm->RepratsEdt->setValue(silent ? 1 : 2);   // one attempt per request keeps it short
        TConnectForm &c = *ConnectForm;
        c.SetModelIndex(3);
        c.SetConnectionKind(common::LinkKind::Tcp);
        c.TCPPort_IP->setText(QStringLiteral("127.0.0.1"));
        c.TCPPort_Number->setValue(m_emu->tcpPort());
        c.TimeOutEdt->setValue(silent ? 50 : 200);
        c.SetNetAddrValue(0x12345678);
        c.btnConnectClick();
        QVERIFY(c.Connected());
        QVERIFY(c.Link()->StartDeviceSession(3));
        QVERIFY(QX7_Form->isVisible());
    }

    void identified()
    {
        QTRY_COMPARE_WITH_TIMEOUT(QX7_Form->ModelST->text(), QStringLiteral("QX-7-4"), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(QX7_Form->StaticText1->text().startsWith(QStringLiteral("ТЕПЛО")), 5000);
    }

    QList<QByteArray> framesOf(quint8 command) const
    {
        QList<QByteArray> out;
        for (const QByteArray &f : m_frames)
            if (quint8(f.at(4)) == command)
                out << f;
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        KorvexIni::SetFileName(m_dir.filePath(QStringLiteral("Korvex.INI")));
    }
    void cleanup()
    {
        if (StartForm)
            Korvex::FreeForms();
        m_emu.reset();
    }
    void cleanupTestCase() { KorvexIni::Reset(); }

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
        // the identify frame, as the Part writes it
        QCOMPARE(framesOf(0x00).first().toHex(), QByteArray("78563412000000000000000000000814"));

        // → goes out as address, 05, key 4, zeros, check word; the next screen follows
        m_frames.clear();
        QX7_Form->RightBtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!framesOf(0x05).isEmpty(), 3000);
        QCOMPARE(framesOf(0x05).first().toHex(), QByteArray("7856341205040000000000000000091d"));
        QTRY_VERIFY_WITH_TIMEOUT(QX7_Form->StaticText1->text().startsWith(QStringLiteral("ВРЕМЯ")), 3000);

        // keys are ignored while the context menu is open
        m_frames.clear();
        QX7_Form->FMenuOpen = true;
        QTest::keyRelease(QX7_Form, Qt::Key_Left);
        QCOMPARE(panel()->FPendingKey, 0);
        QX7_Form->PopupMenu1Change();
        QTest::keyRelease(QX7_Form, Qt::Key_Left);
        QTRY_VERIFY_WITH_TIMEOUT(!framesOf(0x05).isEmpty(), 3000);
        QCOMPARE(quint8(framesOf(0x05).first().at(5)), quint8(1));
        QTRY_VERIFY_WITH_TIMEOUT(QX7_Form->StaticText1->text().startsWith(QStringLiteral("ТЕПЛО")), 3000);
    }

    void silentMeter()
    {
        open(true);
        QCOMPARE(QX7_Form->StaticText1->text(), QStringLiteral("ПОДКЛЮЧЕНИЕ...."));
        QTimer *watchdog = panel()->Timer1;
        QVERIFY(watchdog->isActive());
        QCOMPARE(watchdog->interval(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(m_frames.size() >= 2, 5000);   // the version asked again
        QCOMPARE(QX7_Form->StaticText1->text(), QStringLiteral("ПОДКЛЮЧЕНИЕ...."));
        QVERIFY(!UserForm->isVisible());
        watchdog->setInterval(20);   // the watchdog's time, shortened
        watchdog->start();
        QTRY_COMPARE_WITH_TIMEOUT(QX7_Form->StaticText1->text(), QStringLiteral(" ОШИБКА СВЯЗИ  "), 3000);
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
        QTRY_COMPARE_WITH_TIMEOUT(w->StatusBar1->currentMessage(), QStringLiteral("Обмен данными завершен"), 15000);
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
        QCOMPARE(panel()->imgQX7.Tag, 0);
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
        QTimer user;
        connect(&user, &QTimer::timeout, this, [&] {
            if (m_frames.count(ask40) >= 3) {
                errLabShown = w->ErrLab->isVisible();
                user.stop();
                w->CancelBtn->click();
            }
        });
        user.start(10);
        w->ReadFromQX7YBtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(!user.isActive(), 5000);
        QVERIFY(errLabShown);
        QTRY_COMPARE_WITH_TIMEOUT(w->StatusBar1->currentMessage(),
                                  QStringLiteral("Ошибка обмена данных! Повторите операцию."), 5000);
        QCOMPARE(w->CheckLED1->LEDColor(), LedRed);
        QVERIFY(!w->GetParameterText(39).isEmpty());   // what was read stays
        QVERIFY(w->GetParameterText(41).isEmpty());
        QVERIFY(!w->SaveToQX7YBtn->isEnabled());       // no write of a partial read

        w->PageControl1->setCurrentIndex(0);
        w->ReadFromQX7YBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->StatusBar1->currentMessage(), QStringLiteral("Обмен данными завершен"), 5000);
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
        bool set = false;
        auto *poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [&] {
            if (!set && ModelForm->isVisible() && ModelForm->BitBtn1->isEnabled()) {
                set = true;
                QCOMPARE(ModelForm->ComboBox1->currentText(), QStringLiteral("QX-7-4"));   // the meter's model
                ModelForm->ComboBox1->setCurrentIndex(8);
                m_frames.clear();
                ModelForm->BitBtn1->click();
            }
        });
        poll->start(5);
        QX7_Form->NModelClick();
        delete poll;
        QVERIFY(set);
        QTRY_COMPARE_WITH_TIMEOUT(QX7_Form->ModelST->text(), QStringLiteral("ЛУФ-5-4"), 5000);
        QCOMPARE(framesOf(0x0A).first().toHex(), QByteArray("785634120a00018300000000000080a2"));
        QVERIFY(panel()->mnuLUFEnabled);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));

        // closed by its title bar: nothing stays pending
        QTimer::singleShot(50, ModelForm, [] { ModelForm->reject(); });
        QX7_Form->NModelClick();
        QCOMPARE(panel()->imgQX7.Tag, 0);
    }

    // The clock goes to "QRST" with the PC's time, and the panel goes on at once.
    void clockBroadcast()
    {
        open();
        identified();
        m_frames.clear();
        m_frameTimes.clear();
        const QDateTime before = QDateTime::currentDateTime();
        QX7_Form->N1Click();
        QTRY_VERIFY_WITH_TIMEOUT(!framesOf(0x26).isEmpty(), 3000);
        const QDateTime after = QDateTime::currentDateTime();
        const QByteArray sent = framesOf(0x26).first();
        QVERIFY2(sent == clockFrame(before) || sent == clockFrame(after), sent.toHex().constData());
        const qsizetype at = m_frames.indexOf(sent);
        QTRY_VERIFY_WITH_TIMEOUT(m_frames.size() > at + 1, 3000);
        // the next request follows well within the answer time-out (200 ms + 200 ms)
        QVERIFY2(m_frameTimes.at(at + 1) - m_frameTimes.at(at) < 300,
                 qPrintable(QString::number(m_frameTimes.at(at + 1) - m_frameTimes.at(at))));
        QCOMPARE(panel()->StaticText1.Caption.size(), 16);
    }
};

QTEST_MAIN(TestConsoleQX7Window)
#include "test_console_qx7_window.moc"
