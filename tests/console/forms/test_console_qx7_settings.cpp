// The QX-7 settings window's frame with the front panel over a scripted link port:
// the parameter page as the parameters' store, the two page modes, the page read
// and write commands with their locks and confirmation, the automatic read, and
// the point count that the user edits.
#include <QtTest>

#include "common/Messages.h"
#include "common/SysUtils.h"
#include "console/devices/QX7Panel.h"
#include "console/forms/QX7Frm.h"
#include "console/forms/StatQX7Frm.h"
#include "console/link/ConsoleState.h"
#include "console/widgets/BitMask.h"
#include "console/widgets/MyTable.h"
#include "tests/console/link/FakeLinkPort.h"

#include <QAction>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>

#include <memory>

class TestConsoleQX7Settings : public QObject
{
    Q_OBJECT

    std::unique_ptr<TFakeLinkPort> m_link;
    std::unique_ptr<TQX7_Form> m_form;

    TStatQX7Form *w() { return m_form->SettingsForm(); }
    TQX7Panel *panel() { return m_form->Panel(); }

private Q_SLOTS:
    void init()
    {
        ConsoleState::Reset();
        StatQX7Frm::Reset();
        common::SetDecimalSeparator(QLatin1Char('.'));
        m_link = std::make_unique<TFakeLinkPort>();
        m_form = std::make_unique<TQX7_Form>(m_link.get());
        m_link->SetDevice(panel());
        m_link->SetNetAddrValue(0x12345678);
    }
    void cleanup()
    {
        m_form.reset();
        m_link.reset();
    }

    void parameterPlaces_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("0: whole") << 0 << 3.5 << "4";
        QTest::newRow("27: whole") << 27 << 2.4 << "2";
        QTest::newRow("3: mask FE_ON2") << 3 << 5.0 << "5";
        QTest::newRow("28: FLAGS_P") << 28 << 128.4 << "128";
        QTest::newRow("40: decimals") << 40 << 1.5 << "1.5";
        QTest::newRow("41: at least one decimal") << 41 << 3.0 << "3.0";
        QTest::newRow("42: five at most") << 42 << 0.1234567 << "0.12346";
        QTest::newRow("10: no place") << 10 << 5.0 << "";
        QTest::newRow("118: no place") << 118 << 5.0 << "";
        QTest::newRow("117 without shunting") << 117 << 7.25 << "0";
    }
    void parameterPlaces()
    {
        QFETCH(int, n);
        QFETCH(double, value);
        QFETCH(QString, text);
        w()->SetParameterValue(n, value);
        QCOMPARE(w()->GetParameterText(n), text);
        // the model's bridge reads it back
        TQX7Y *m = m_form->FModel();
        m->SetEEPR_Index(n);
        QCOMPARE(float(m->EEPR_Value()), QX7Y::StrToFloatSafe(text));
    }

    void parameter117WithShunting()
    {
        m_form->FModel()->SetSHS_Active(true);
        QCOMPARE(w()->FLAGS_P->Value(), 0x80u);
        w()->SetParameterValue(117, 7.25);
        QCOMPARE(w()->GetParameterText(117), QStringLiteral("7.25"));
    }

    void pageModes()
    {
        w()->SetPagesMode(true);
        QTabWidget *p = w()->PageControl1;
        QCOMPARE(p->currentIndex(), 3);
        QVERIFY(!p->isTabVisible(0) && !p->isTabVisible(1) && !p->isTabVisible(2));
        QVERIFY(p->isTabVisible(3) && p->isTabVisible(5) && p->isTabVisible(6));
        QVERIFY(!p->isTabVisible(4));   // shown after the limits were read
        QVERIFY(!w()->LoadFromFile->isEnabled() && !w()->LoadFromFileMnu->isEnabled());
        w()->SetPagesMode(false);
        QCOMPARE(p->currentIndex(), 0);
        QVERIFY(p->isTabVisible(2) && !p->isTabVisible(3));
    }

    // A page's read sets the panel's pending operation and disables the page's
    // buttons until it ends; a read of all parameters allows their write.
    void readAndWriteCommands()
    {
        w()->SetPagesMode(false);
        w()->PageControl1->setCurrentIndex(2);
        QVERIFY(!w()->SaveToQX7YBtn->isEnabled());
        w()->ReadFromQX7YBtn->click();
        QCOMPARE(panel()->imgQX7.Tag, int(QX7Panel::opReadPage));
        QCOMPARE(w()->Tag, 2);
        QVERIFY(!w()->ReadFromQX7YBtn->isEnabled() && !w()->LoadFromFile->isEnabled());
        QVERIFY(!w()->PageControl1->isEnabled());
        QVERIFY(!w()->FNeedReadParams);
        m_link->SetScript([](const QByteArray &r) {
            QByteArray a = r.left(5) + QByteArray(9, '\0');
            quint8 x = 0, s = 0;
            for (char c : a) {
                x ^= quint8(c);
                s = quint8(s + quint8(c));
            }
            return a + char(x) + char(s);
        });
        panel()->TimerWorkTimer(nullptr);
        QCOMPARE(m_link->sent.size(), 118);
        QVERIFY(w()->ReadFromQX7YBtn->isEnabled() && w()->PageControl1->isEnabled());
        QVERIFY(w()->SaveToQX7YBtn->isEnabled());

        // declined: nothing pending, the buttons as they were
        dlg::Responder r;
        r.expect(QStringLiteral("Записать данные в прибор?"), dlg::mrNo);
        const bool load = w()->LoadFromFile->isEnabled();
        w()->SaveToQX7YBtn->click();
        QCOMPARE(panel()->imgQX7.Tag, 0);
        QCOMPARE(w()->LoadFromFile->isEnabled(), load);
        QVERIFY(w()->ReadFromQX7YBtn->isEnabled() && w()->SaveToQX7YBtn->isEnabled());
        // confirmed: the write of page 2 is pending
        r.expect(QStringLiteral("Записать данные в прибор?"), dlg::mrYes);
        w()->SaveToQX7YBtn->click();
        QCOMPARE(panel()->imgQX7.Tag, int(QX7Panel::opWritePage));
        QCOMPARE(w()->Tag, 3);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
    }

    // With the platform lock on, a write of the parameter page sends nothing and asks nothing.
    void lockedWrite()
    {
        w()->SetPagesMode(false);
        w()->PageControl1->setCurrentIndex(2);
        m_form->FModel()->SetStateWord2(0x2);
        w()->SaveToQX7YBtn->setEnabled(true);
        dlg::Responder r;
        w()->SaveToQX7YBtn->click();
        QVERIFY(r.shown().isEmpty());
        QCOMPARE(panel()->imgQX7.Tag, 0);
        QVERIFY(!w()->FLAGS_P->Enabled());
    }

    void automaticRead()
    {
        ConsoleState::Settings().autoread = true;
        w()->SetPagesMode(false);
        w()->PageControl1->setCurrentIndex(2);
        QCOMPARE(panel()->imgQX7.Tag, int(QX7Panel::opReadPage));
        w()->EndRead();
        panel()->imgQX7.Tag = 0;
        w()->PageControl1->setCurrentIndex(1);
        QCOMPARE(panel()->imgQX7.Tag, int(QX7Panel::opReadPage));   // the table's first visit
        w()->EndRead();
        panel()->imgQX7.Tag = 0;
        w()->PageControl1->setCurrentIndex(2);
        QCOMPARE(panel()->imgQX7.Tag, 0);   // read already
    }

    // A point added by the user stays when another page's read refreshes the table.
    void pointCountKept()
    {
        TQX7Y *m = m_form->FModel();
        m->ShowTables();
        QCOMPARE(w()->Calibr_Grid->RowCount(), 15);
        w()->CountOfPointEdt->setValue(15);
        QCOMPARE(m->CountOfTable(), 15);
        m->SetReadIndex(1);
        m->SetIO_Ok(true);   // the end of a state read
        QCOMPARE(w()->Calibr_Grid->RowCount(), 16);
        QCOMPARE(w()->Calibr_Grid->Cells(0, 15), QStringLiteral("Точка 15"));
    }

    // The menu: the model dialog only for a QX-7 calculator with the link open.
    void popupMenu_data()
    {
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("model");
        QTest::newRow("QX-7, open") << true << 1 << true;
        QTest::newRow("DR-7, open") << true << 2 << false;
        QTest::newRow("QX-7, closed") << false << 1 << false;
    }
    void popupMenu()
    {
        QFETCH(bool, open);
        QFETCH(int, kind);
        QFETCH(bool, model);
        m_link->SetConnected(open);
        panel()->VerST.Tag = kind;
        m_form->PopupMenu1Popup();
        QVERIFY(m_form->FMenuOpen);
        QCOMPARE(m_form->NModel->isEnabled(), model);
        QCOMPARE(m_form->N4->isEnabled(), open);
        QCOMPARE(m_form->NTerm->isEnabled(), open);
        m_form->PopupMenu1Change();
        QVERIFY(!m_form->FMenuOpen);
        // ЛУФ: the menu's tick and the settings window's button go together
        panel()->mnuLUFEnabled = true;
        m_form->mnuLUF->setChecked(true);
        m_form->mnuLUFClick();
        QVERIFY(panel()->LufMode());
        QVERIFY(w()->btnLUF->isChecked() && w()->btnLUF->isEnabled());
        w()->btnLUF->click();
        QVERIFY(!panel()->LufMode() && !m_form->mnuLUF->isChecked());
    }
};

QTEST_MAIN(TestConsoleQX7Settings)
#include "test_console_qx7_settings.moc"
