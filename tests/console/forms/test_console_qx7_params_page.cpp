// The QX-7 settings window's parameter page against the meter emulator over
// loopback TCP: the cells and colours after a read, the write of all parameters with
// the bytes the meter gave, the parameter file, the edit of one parameter, the
// locked platform and a new session that forgets the meter. Frames are written out
// from the command table.
#include <QtTest>

#include "common/LinkKind.h"
#include "common/Messages.h"
#include "common/SysUtils.h"
#include "common/forms/Dialogs.h"
#include "console/Korvex.h"
#include "console/devices/QX7Panel.h"
#include "console/forms/ConnectFrm.h"
#include "console/forms/DopSetFrm.h"
#include "console/forms/QX7Frm.h"
#include "console/forms/StartFrm.h"
#include "console/forms/StatQX7Frm.h"
#include "console/link/KorvexIni.h"
#include "console/widgets/BitMask.h"
#include "console/widgets/MyChkLst.h"
#include "emulator/MeterEmulator.h"
#include "emulator/PanelQX7.h"
#include "tests/common/TimeScale.h"
#include "tests/console/ConsoleTestKit.h"
#include "tests/console/GridEditing.h"
#include "tests/console/QX7SessionRig.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QStatusBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <cstring>
#include <memory>

namespace {

using ctk::withCheckWord;

QByteArray single(float v)
{
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

// The write of parameter n with its value bytes, to meter 12345678.
QByteArray writeFrame(int n, const QByteArray &value)
{
    QByteArray b = QByteArray::fromHex("785634120A") + char(n) + char(n < 32 ? 1 : 4) + value;
    b += QByteArray(14 - b.size(), '\0');
    return withCheckWord(b);
}

// Runs act on the next modal dialog of type T once it is up; a timer of the
// application looks every 10 ms, for at most 10 s, then goes away.
template <class T, class F>
void whenModal(F act)
{
    auto *poll = new QTimer(qApp);
    auto *waited = new QElapsedTimer;
    waited->start();
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [=] {
        T *d = qobject_cast<T *>(QApplication::activeModalWidget());
        if (!d && waited->elapsed() < qxt::scaled(10000))
            return;
        poll->stop();
        poll->deleteLater();
        delete waited;
        if (d)
            act(d);
    });
    poll->start();
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestConsoleQX7Params : public ctk::TQX7SessionRig
{
    Q_OBJECT

    QTemporaryDir m_dir;



    // The settings window on its parameter page, identified and read.
    TStatQX7Form *readParameters()
    {
        TStatQX7Form *w = settings();
        w->PageControl1->setCurrentIndex(2);
        w->StatusBar1->clearMessage();
        w->ReadFromQX7YBtn->click();
        [&] { QTRY_COMPARE_WITH_TIMEOUT(w->StatusBar1->currentMessage(), QStringLiteral("Обмен данными завершен"),
                                        qxt::scaled(15000)); }();
        m_frames.clear();
        return w;
    }
    TStatQX7Form *settings()
    {
        [&] { QTRY_COMPARE_WITH_TIMEOUT(QX7_Form->ModelST->text(), QStringLiteral("QX-7-4"), qxt::scaled(5000)); }();
        if (!QX7_Form->SettingsForm()->isVisible())
            QX7_Form->N4Click();
        return QX7_Form->SettingsForm();
    }
    static QString cell(TStatQX7Form *w, int row) { return w->EEPROM_Grid->Cells(3, row); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        KorvexIni::SetFileName(m_dir.filePath(QStringLiteral("Korvex.INI")));
        dlg::InstallDialogLayer();   // a dialog no responder answers is shown for real
    }
    void init() { common::SetDecimalSeparator(QLatin1Char('.')); }
    void cleanup() { closeConsole(); }
    void cleanupTestCase() { KorvexIni::Reset(); }

    // The cells show the meter's values in the table's formats; a value that differs
    // from the factory value is yellow in both value columns.
    void readShowsFormatsAndColours()
    {
        open();
        TStatQX7Form *w = readParameters();
        QCOMPARE(w->EEPROM_Grid->Cells(0, 6), QStringLiteral("32"));
        QCOMPARE(cell(w, 6), QStringLiteral("3.0"));        // 32: as the factory's
        QCOMPARE(cell(w, 7), QStringLiteral("6.0"));        // 33: changed on this meter
        QCOMPARE(cell(w, 12), QStringLiteral("50.9858"));   // 38
        QCOMPARE(cell(w, 89), QStringLiteral("0.00002"));   // 115 is 1.9e-5
        QCOMPARE(cell(w, 87), QStringLiteral("0.0"));       // 113 is 3e-6
        QCOMPARE(cell(w, 91), QStringLiteral("10.0"));      // 117 with the shunting control on
        QCOMPARE(cell(w, 3), QStringLiteral("2"));          // 26
        QCOMPARE(w->FE_ON[0]->Value(), 192u);
        QCOMPARE(w->FLAGS_P->Value(), 0x80u);
        QCOMPARE(w->FLAGS_G->Value(), 30u);
        const QColor white(Qt::white), yellow(Qt::yellow);
        QCOMPARE(w->ParameterCellColor(2, 6), white);
        QCOMPARE(w->ParameterCellColor(3, 6), white);
        QCOMPARE(w->ParameterCellColor(2, 7), yellow);
        QCOMPARE(w->ParameterCellColor(3, 7), yellow);
        QCOMPARE(w->ParameterCellColor(3, 89), yellow);     // 0.000019 against 0.00002
        QVERIFY(w->ParameterCellColor(1, 7) != yellow);     // the fixed columns keep their colour
        QVERIFY(w->SaveToQX7YBtn->isEnabled());
        QCOMPARE(w->Tag, 0);
    }

    // Every parameter the user left alone goes back with the bytes the meter gave;
    // 7..25 are not sent; the edited one carries its new value.
    void writeAllSendsTheBytesRead()
    {
        open();
        QByteArray before[117];
        for (int n = 0; n < 117; ++n)
            before[n] = m_emu->device().oldParam(n);
        TStatQX7Form *w = readParameters();
        w->EEPROM_Grid->SetCells(3, 14, QStringLiteral("12.5"));   // 40
        dlg::Responder r;
        r.expect(QStringLiteral("Записать данные в прибор?"), dlg::mrYes);
        w->StatusBar1->clearMessage();
        w->SaveToQX7YBtn->click();
        QVERIFY(!w->PageControl1->isEnabled());   // no page change while the write runs
        QTRY_COMPARE_WITH_TIMEOUT(w->StatusBar1->currentMessage(), QStringLiteral("Обмен данными завершен"), qxt::scaled(15000));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        const QList<QByteArray> writes = framesOf(0x0A);
        QCOMPARE(writes.size(), 117 - 19);
        int i = 0;
        for (int n = 0; n < 117; ++n) {
            if (n >= 7 && n <= 25)
                continue;
            const QByteArray expected = writeFrame(n, n == 40 ? single(12.5f) : before[n]);
            QCOMPARE(writes.at(i++).toHex(), expected.toHex());
        }
        QCOMPARE(m_emu->device().oldParam(115), single(1.9e-5f));
        QCOMPARE(m_emu->device().oldParam(113), single(3e-6f));
        QVERIFY(w->PageControl1->isEnabled());
        QCOMPARE(w->Tag, 0);
    }

    // The file holds the page's keys in order and replaces the section of an older
    // file; loaded in a fresh session it shows the same cells and sends nothing.
    void parameterFileRoundTrip()
    {
        open();
        TStatQX7Form *w = readParameters();
        const QString path = m_dir.filePath(QStringLiteral("12345678.EEP"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[EEPROM]\r\nPAR_7=5\r\nPAR_117=3\r\nPAR_40=1\r\n[OTHER]\r\nX=1\r\n");
        }
        w->PageControl1->setCurrentIndex(0);
        QVERIFY(!w->SaveToFileBtn->isEnabled());   // the state page has nothing to save
        w->PageControl1->setCurrentIndex(2);
        QVERIFY(w->SaveToFileBtn->isEnabled());
        {
            dlg::Responder r;
            r.expect(QStringLiteral("Сохранение параметров"), dlg::mrOk, m_dir.filePath(QStringLiteral("12345678.txt")));
            w->SaveToFileBtn->click();
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
            QCOMPARE(r.shown().last().filterIndex, 2);   // "ЕЕПРОМ (*.EEP)" selected
            QCOMPARE(r.shown().last().defaultExt, QStringLiteral("EEP"));
        }
        const QByteArray file = readAll(path);   // the extension became .EEP
        QVERIFY(file.startsWith("[OTHER]\r\nX=1\r\n[EEPROM]\r\nPAR_0=3\r\nPAR_1=0\r\nPAR_2=192\r\n"));
        QVERIFY(file.endsWith("PAR_115=0.00002\r\nPAR_116=1.0\r\n"));
        QVERIFY(!file.contains("PAR_7=") && !file.contains("PAR_117=") && !file.contains("PAR_25="));
        QVERIFY(file.contains("\r\nPAR_6=255\r\nPAR_26=2\r\n"));
        QCOMPARE(file.count("PAR_"), 7 + 91);   // 0..6, 26..116
        QStringList cells;
        for (int row = 1; row <= 90; ++row)
            cells << cell(w, row);
        QList<quint32> masks;
        for (TBitMask *m : {w->FE_ON[0], w->FE_ON[1], w->FE_ON[4], w->FLAGS_P, w->FLAGS_N, w->FLAGS_G})
            masks << m->Value();

        Korvex::FreeForms();
        m_emu.reset();
        open();
        w = settings();
        w->PageControl1->setCurrentIndex(2);
        QVERIFY(cell(w, 14).isEmpty());
        QVERIFY(!w->SaveToQX7YBtn->isEnabled());
        m_frames.clear();
        {
            dlg::Responder r;
            r.expect(QStringLiteral("Заполнить таблицу из файла?"), dlg::mrYes);
            r.expect(QStringLiteral("Загрузка параметров"), dlg::mrOk, path);
            w->LoadFromFile->click();
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
            QCOMPARE(r.shown().last().filterIndex, 2);
            QCOMPARE(r.shown().last().defaultExt, QStringLiteral("EEP"));
        }
        QStringList loaded;
        for (int row = 1; row <= 90; ++row)
            loaded << cell(w, row);
        QCOMPARE(loaded, cells);
        QList<quint32> loadedMasks;
        for (TBitMask *m : {w->FE_ON[0], w->FE_ON[1], w->FE_ON[4], w->FLAGS_P, w->FLAGS_N, w->FLAGS_G})
            loadedMasks << m->Value();
        QCOMPARE(loadedMasks, masks);
        QVERIFY(pollsPassed());
        QVERIFY(framesOf(0x0A).isEmpty());
        QVERIFY(framesOf(0x0E).isEmpty());
        QVERIFY(w->SaveToQX7YBtn->isEnabled());   // a loaded file may go to this meter
    }

    // A file value the parameter cannot hold (a byte beyond 0..255, a float beyond
    // the single) is refused as an edit would be: one message names them, the table
    // and the masks keep what they showed, and the write of all never sends them.
    void loadedValueOutOfRangeIsRefused()
    {
        open();
        TStatQX7Form *w = settings();
        w->PageControl1->setCurrentIndex(2);
        const QString path = m_dir.filePath(QStringLiteral("large.EEP"));
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[EEPROM]\r\nPAR_0=1e300\r\nPAR_1=4\r\nPAR_5=1e300\r\nPAR_28=300\r\n"
                    "PAR_40=1e300\r\nPAR_41=2.5\r\n");
        }
        const quint32 flagsP = w->FLAGS_P->Value();
        {
            dlg::Responder r;
            r.expect(QStringLiteral("Заполнить таблицу из файла?"), dlg::mrYes);
            r.expect(QStringLiteral("Загрузка параметров"), dlg::mrOk, path);
            r.expect(QStringLiteral("Значение параметра 0 (1E300) вне пределов 0..255.\r\n"
                                    "Значение параметра 5 (1E300) вне пределов 0..255.\r\n"
                                    "Значение параметра 28 (300) вне пределов 0..255.\r\n"
                                    "Значение '1E300' недопустимо: число слишком велико\r\n"
                                    "Эти параметры не загружены."),
                     dlg::mrOk);
            w->LoadFromFile->click();
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        }
        QCOMPARE(cell(w, 1), QString());                    // 0
        QCOMPARE(cell(w, 2), QStringLiteral("4"));          // 1
        QCOMPARE(w->FE_ON[3]->Value(), 255u);               // 5: as it was
        QCOMPARE(w->FLAGS_P->Value(), flagsP);              // 28
        QCOMPARE(cell(w, 14), QString());                   // 40
        QCOMPARE(cell(w, 15), QStringLiteral("2.5"));       // 41

        dlg::Responder r;
        r.expect(QStringLiteral("Записать данные в прибор?"), dlg::mrYes);
        w->StatusBar1->clearMessage();
        w->SaveToQX7YBtn->click();
        QTRY_COMPARE_WITH_TIMEOUT(w->StatusBar1->currentMessage(), QStringLiteral("Обмен данными завершен"), qxt::scaled(15000));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QStringList sent;
        for (const QByteArray &f : framesOf(0x0A))
            sent << QString::number(quint8(f[5]));
        QVERIFY2(!sent.contains(QStringLiteral("0")) && !sent.contains(QStringLiteral("40")), qPrintable(sent.join(' ')));
        QCOMPARE(writeFrame(1, QByteArray(1, 4)).toHex(), framesOf(0x0A).first().toHex());
        QVERIFY(framesOf(0x0A).contains(writeFrame(41, single(2.5f))));
    }

    // One edit sends exactly one write.
    void editOneParameter()
    {
        open();
        TStatQX7Form *w = readParameters();
        TStringGrid *grid = w->EEPROM_Grid;
        {
            // the user double-clicks parameter 40's value
            dlg::Responder r;
            r.expect(QStringLiteral("Изменение параметра 40"), dlg::mrOk, QStringLiteral("12,5"));
            r.expect(QStringLiteral("Записать параметр в прибор?"), dlg::mrYes);
            ctk::doubleClickCell(grid, 3, 14);
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        }
        QCOMPARE(w->FParamRow, 14);
        QTRY_COMPARE_WITH_TIMEOUT(framesOf(0x0A).size(), 1, qxt::scaled(3000));
        QVERIFY(pollsPassed());
        QCOMPARE(framesOf(0x0A), QList<QByteArray>{writeFrame(40, single(12.5f))});
        QCOMPARE(m_emu->device().oldParam(40), single(12.5f));
        QCOMPARE(cell(w, 14), QStringLiteral("12,5"));
    }

    // A value the parameter cannot take, typed into the real edit dialog, is refused
    // in an error box in the words of the programs' other refusals; the cell keeps
    // its value and nothing is sent.
    void editRefused_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message");
        QTest::newRow("letters") << 14 << "abc" << "Значение 'abc' недопустимо: это не число";
        QTest::newRow("a number with letters after it, blanks around")
            << 14 << " 12x " << "Значение '12x' недопустимо: это не число";
        QTest::newRow("beyond the single") << 14 << "1e39" << "Значение '1e39' недопустимо: число слишком велико";
        QTest::newRow("byte parameter above 255")
            << 3 << "300" << "Значение параметра 26 (300) вне пределов 0..255.\r\nПараметр не записан.";
    }
    void editRefused()
    {
        QFETCH(int, row);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        open();
        TStatQX7Form *w = readParameters();
        TStringGrid *grid = w->EEPROM_Grid;
        ctk::clickCell(grid, 3, row);   // the user selects the row and presses Enter
        const QString old = cell(w, row);
        QString caption, prompt, shown, boxCaption;
        whenModal<QInputDialog>([&](QInputDialog *d) {
            caption = d->windowTitle();
            prompt = d->labelText();
            whenModal<QMessageBox>([&](QMessageBox *box) {
                boxCaption = box->windowTitle();
                shown = box->text();
                const QList<QAbstractButton *> buttons = box->buttons();
                if (buttons.size() == 1 && buttons.first()->text() == QLatin1String("OK"))
                    QTest::mouseClick(buttons.first(), Qt::LeftButton);
                else
                    box->reject();   // not the box asked for: the checks below say so
            });
            auto *edit = d->findChild<QLineEdit *>();
            QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(edit, typed);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(caption, QStringLiteral("Изменение параметра ") + grid->Cells(0, row));
        QCOMPARE(prompt, QStringLiteral("Новое значение"));
        QCOMPARE(shown, message);
        QCOMPARE(boxCaption, QStringLiteral("Error"));
        QCOMPARE(cell(w, row), old);
        QVERIFY(pollsPassed());
        QVERIFY(framesOf(0x0A).isEmpty());
    }

    // A locked platform (state word 2, bit 1) allows neither editing nor the page's write.
    void lockedPlatform()
    {
        open();
        emu::setQx7StateWord2(m_emu->device(), 0x2);
        emu::setQx7StateWord1(m_emu->device(), 0x10005);
        TStatQX7Form *w = readParameters();
        w->PageControl1->setCurrentIndex(0);
        w->ReadFromQX7YBtn->click();
        QTRY_VERIFY_WITH_TIMEOUT(QX7_Form->FModel()->LockedPlatforma(), qxt::scaled(5000));
        QTRY_VERIFY_WITH_TIMEOUT(w->ReadFromQX7YBtn->isEnabled(), qxt::scaled(5000));
        QCOMPARE(w->Monitor_StateWord1->LongMask(), 0x10005u);   // both state words as the meter has them
        QCOMPARE(w->Monitor_StateWord2->LongMask(), 0x2u);
        w->PageControl1->setCurrentIndex(2);
        QVERIFY(!w->SaveToQX7YBtn->isEnabled());
        QCOMPARE(w->WriteImageIndex(), 8);
        QVERIFY(!w->FLAGS_P->Enabled() && !w->FLAGS_N->Enabled() && !w->FLAGS_G->Enabled());
        dlg::Responder r;   // no dialog at all
        ctk::doubleClickCell(w->EEPROM_Grid, 3, 14);
        QTest::keyClick(w->EEPROM_Grid, Qt::Key_Return);
        QCOMPARE(w->FParamRow, 14);
        w->SaveToQX7YBtnClick();   // the button is off; its handler refuses as well
        QVERIFY(r.shown().isEmpty());
        QVERIFY(pollsPassed());
        QVERIFY(framesOf(0x0A).isEmpty());
    }

    // A new session forgets the meter read before: empty pages, no write.
    void newSessionForgetsTheMeter()
    {
        open();
        TStatQX7Form *w = readParameters();
        QVERIFY(!cell(w, 14).isEmpty());
        QVERIFY(ConnectForm->Link()->StartDeviceSession(3));
        QVERIFY(cell(w, 14).isEmpty());
        QCOMPARE(w->FE_ON[0]->Value(), 192u);
        QVERIFY(w->Params.RawFor(115, QStringLiteral("0.00002")).isEmpty());
        w->PageControl1->setCurrentIndex(0);
        w->PageControl1->setCurrentIndex(2);
        QVERIFY(!w->SaveToQX7YBtn->isEnabled());
        dlg::Responder r;
        w->SaveToQX7YBtnClick();
        QVERIFY(r.shown().isEmpty());
        QCOMPARE(panel()->Operation(), 0);
    }
};

QTEST_MAIN(TestConsoleQX7Params)
#include "test_console_qx7_params_page.moc"
