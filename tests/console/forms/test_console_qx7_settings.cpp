// The QX-7 settings window's frame with the front panel over a scripted link port:
// the parameter page as the parameters' store, the two page modes, the page read
// and write commands with their locks and confirmation, the automatic read, and
// the point count that the user edits.
#include <QtTest>

#include "common/CodePages.h"
#include "common/Messages.h"
#include "common/SysUtils.h"
#include "console/devices/QX7Panel.h"
#include "console/forms/QX7CalibrPage.h"
#include "console/forms/QX7Frm.h"
#include "console/forms/StatQX7Frm.h"
#include "console/forms/StatQX7MonRun.h"
#include "console/devices/QX7Y.h"
#include "console/devices/QX7_Frm_Proto.h"
#include "console/link/ConsoleState.h"
#include "console/widgets/BitMask.h"
#include "console/widgets/MStrGrid.h"
#include "console/widgets/MyTable.h"
#include "tests/console/link/FakeLinkPort.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QPushButton>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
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

    // The rows of the mode flags are labelled "<P>", "<N>", "<G>": each label shows
    // its text as written.
    void flagMaskLabels()
    {
        for (const char *name : {"LabelFP", "LabelFN", "LabelFG"}) {
            auto *label = w()->findChild<QLabel *>(QString::fromLatin1(name));
            QVERIFY2(label, name);
            QVERIFY2(label->sizeHint().width() >= label->fontMetrics().horizontalAdvance(label->text()), name);
        }
        QCOMPARE(w()->findChild<QLabel *>(QStringLiteral("LabelFP"))->text(), QStringLiteral("<P>"));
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
        QCOMPARE(panel()->Operation(), int(QX7Panel::opReadPage));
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
        // the session's identification first (09, 00, 0E 1C 01), then the 118 reads
        QCOMPARE(m_link->sent.size(), 3 + 118);
        QCOMPARE(quint8(m_link->sent.at(0).at(4)), quint8(0x09));
        QVERIFY(w()->ReadFromQX7YBtn->isEnabled() && w()->PageControl1->isEnabled());
        QVERIFY(w()->SaveToQX7YBtn->isEnabled());

        // declined: nothing pending, the buttons as they were
        dlg::Responder r;
        r.expect(QStringLiteral("Записать данные в прибор?"), dlg::mrNo);
        const bool load = w()->LoadFromFile->isEnabled();
        w()->SaveToQX7YBtn->click();
        QCOMPARE(panel()->Operation(), 0);
        QCOMPARE(w()->LoadFromFile->isEnabled(), load);
        QVERIFY(w()->ReadFromQX7YBtn->isEnabled() && w()->SaveToQX7YBtn->isEnabled());
        // confirmed: the write of page 2 is pending
        r.expect(QStringLiteral("Записать данные в прибор?"), dlg::mrYes);
        w()->SaveToQX7YBtn->click();
        QCOMPARE(panel()->Operation(), int(QX7Panel::opWritePage));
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
        QCOMPARE(panel()->Operation(), 0);
        QVERIFY(!w()->FLAGS_P->Enabled());
    }

    void automaticRead()
    {
        ConsoleState::Settings().autoread = true;
        w()->SetPagesMode(false);
        w()->PageControl1->setCurrentIndex(2);
        QCOMPARE(panel()->Operation(), int(QX7Panel::opReadPage));
        w()->EndRead();
        panel()->SetOperation(0);
        w()->PageControl1->setCurrentIndex(1);
        QCOMPARE(panel()->Operation(), int(QX7Panel::opReadPage));   // the table's first visit
        w()->EndRead();
        panel()->SetOperation(0);
        w()->PageControl1->setCurrentIndex(2);
        QCOMPARE(panel()->Operation(), 0);   // read already
    }

    // The computed table from a calibration text file: only records with Gi, in the
    // table's formats; a file without any leaves the header row alone.
    void computedTableFromFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("t.DAT"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("N Gi Ge\r\n--\r\n1 0.5 10 0\r\n2 0 20 0\r\n3 1.25 30 0\r\n");
        f.close();
        m_form->FModel()->SetSHS_Active(false);
        dlg::Responder r;
        r.expect(QStringLiteral("Заполнить таблицу из файла?"), dlg::mrYes);
        r.expect(QStringLiteral("Загрузка параметров"), dlg::mrOk, path);
        w()->N14->trigger();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QCOMPARE(r.shown().last().filterIndex, 1);   // "Формат Zandor (*.DAT)"
        QCOMPARE(r.shown().last().defaultExt, QStringLiteral("DAT"));
        QCOMPARE(w()->Result_Grid->RowCount(), 3);
        QCOMPARE(w()->Result_Grid->Cells(1, 1), QStringLiteral("5.000000E-001"));   // compatible formats: seven digits
        QCOMPARE(w()->Result_Grid->Cells(2, 2), QStringLiteral("30.00000000"));
        w()->MenuItem2->trigger();
        QCOMPARE(w()->Result_Grid->RowCount(), 4);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("a\r\nb\r\n1 0 10 0\r\n");
        f.close();
        w()->LoadComputedTable(path);
        QCOMPARE(w()->Result_Grid->RowCount(), 1);
        w()->LoadComputedTable(dir.filePath(QStringLiteral("missing.DAT")));   // nothing happens
        QCOMPARE(w()->Result_Grid->RowCount(), 1);
    }

    // "Сохранить" only where the page has something to save; a missing file to load is reported.
    void fileCommandsByPage()
    {
        w()->SetPagesMode(false);
        QVERIFY(!w()->SaveToFileBtn->isEnabled() && !w()->SaveToFlieMnu->isEnabled());
        w()->PageControl1->setCurrentIndex(1);
        QVERIFY(w()->SaveToFileBtn->isEnabled() && w()->LoadFromFile->isEnabled());
        w()->PageControl1->setCurrentIndex(0);
        QVERIFY(!w()->SaveToFileBtn->isEnabled() && !w()->LoadFromFile->isEnabled());
        dlg::Responder r;
        r.expect(QStringLiteral("не найден"));
        w()->LoadSettingsFile(2, QStringLiteral("/no/such/file.EEP"));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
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

    // The window's size rules: never narrower than 558; the parameter grid's columns
    // follow the width; the progress panel stays centred; the trend keeps room for
    // its slice box right of the plot.
    void resizeRules()
    {
        TStatQX7Form *f = w();
        f->SetPagesMode(true);
        f->SetMonGraphTabVisible(true);
        f->PageControl1->setCurrentIndex(TQX7SettingsView::pgMonGraph);
        f->show();
        f->resize(300, 600);
        QCOMPARE(f->width(), 558);
        f->resize(900, 640);
        QCoreApplication::processEvents();
        QCOMPARE(f->EEPROM_Grid->ColWidths(1), 620);
        QCOMPARE(f->EEPROM_Grid->ColWidths(2), 110);
        QCOMPARE(f->EEPROM_Grid->ColWidths(3), 110);
        const QRect area = f->Panel8->parentWidget()->rect();
        QVERIFY(qAbs(f->Panel8->geometry().center().x() - area.center().x()) <= 1);
        QVERIFY(qAbs(f->Panel8->geometry().center().y() - area.center().y()) <= 1);
        const int chartWidth = f->MonChart->width();
        QVERIFY(chartWidth > 600);
        QCOMPARE(f->MonChart->chart()->margins().right(), chartWidth * (14800 / chartWidth + 1) / 100);
        // the measurement run's controls come with "Проливка"
        f->PageControl1->setTabVisible(TQX7SettingsView::pgGrade, true);
        f->PageControl1->setCurrentIndex(TQX7SettingsView::pgGrade);
        QVERIFY(!f->RunPanel->isVisible());
        f->CalibrPage()->cbOutlay->click();
        QVERIFY(f->RunPanel->isVisible() && f->ExecBtn->isVisible() && f->Getalon_Edt->isVisible());
        QCOMPARE(f->width(), 702);
        f->CalibrPage()->cbOutlay->click();
        QVERIFY(!f->RunPanel->isVisible());
    }

    // The monitoring pages: a value over its limit on the next update, the ADC lines
    // from the second sample on, the memos' line count and the logs in the folder.
    void monitoringPages()
    {
        TStatQX7Form *f = w();
        f->SetChannelLimit(4, false, 1.0f);
        f->SetChannelLimit(4, true, 160.0f);
        const auto colours = [f](int col, int row) {
            QColor font(1, 2, 3), brush(1, 2, 3);
            f->PGrid->OnGetColorCell(f->PGrid, col, row, font, brush);
            return QStringList{font.name(), brush.name()};
        };
        f->UpdateMonitorValue(4, 65.0);
        QCOMPARE(f->PGrid->Cells(1, 4), QStringLiteral(" 65.0000"));
        QCOMPARE(f->PGrid->Cells(4, 4), QStringLiteral("Норма"));
        QCOMPARE(colours(4, 4), (QStringList{QStringLiteral("#000000"), QStringLiteral("#ffffff")}));
        f->UpdateMonitorValue(4, 170.0);
        QCOMPARE(f->PGrid->Cells(4, 4), QStringLiteral("> макс"));
        QCOMPARE(colours(4, 4), (QStringList{QStringLiteral("#ffffff"), QStringLiteral("#ff0000")}));
        f->UpdateMonitorValue(17, double(0x10004));
        QCOMPARE(f->PGrid->Cells(4, 19), QStringLiteral("Пустая"));
        QCOMPARE(colours(1, 19), (QStringList{QStringLiteral("#000000"), QStringLiteral("#ffff00")}));

        QTemporaryDir dir;
        QX7_Frm::ProgramFolder = dir.path() + QLatin1Char('/');
        f->RbCheckBox1->setChecked(true);
        f->SetAdcCode(0, 1);
        f->AddAdcLine();
        QVERIFY(f->Memo1->toPlainText().isEmpty());
        f->SetAdcCode(0, 2);
        f->AddAdcLine();
        f->AddAdcLine();
        QCOMPARE(f->Memo1->blockCount(), 1);
        QVERIFY(f->Memo1->toPlainText().startsWith(QStringLiteral("2\t")));
        const QString number = f->Model() ? f->Model()->NetAddrText() : QString();
        QFile adc(dir.path() + QStringLiteral("/ADC_") + number + QStringLiteral(".mon"));
        QVERIFY(adc.open(QIODevice::ReadOnly));
        QVERIFY(adc.readAll().startsWith(common::toCp1251(QStringLiteral("№     \tUG  \t"))));

        f->RbCheckBox4->setChecked(true);
        for (int i = 1; i <= 1026; ++i)
            f->AddMonitorLine(QString::number(i));
        QCOMPARE(f->Memo2->blockCount(), 1025);
        QVERIFY(f->Memo2->document()->firstBlock().text().endsWith(QStringLiteral("      2")));
        QFile mon(dir.path() + QStringLiteral("/Monitor_") + number + QStringLiteral(".mon"));
        QVERIFY(mon.open(QIODevice::ReadOnly));
        QCOMPARE(mon.readAll().count("\r\n"), 1027);
        QX7_Frm::ProgramFolder.clear();
    }
};

QTEST_MAIN(TestConsoleQX7Settings)
#include "test_console_qx7_settings.moc"
