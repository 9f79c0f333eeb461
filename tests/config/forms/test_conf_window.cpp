// Configuration window: the set-up from the main window, the paths through the
// pages, a configuration file opened, edited and saved, the accept question and its
// answers, files that cannot be read, Escape in a list just changed.
#include "tests/config/forms/ConfWindowFixture.h"

#include <QRadioButton>
#include <QStackedWidget>
#include <QTreeWidget>

using namespace Conf;

using cw::kAccept;
using cw::meterImage;

// Most tests start from a fresh cw::Fixture, drive its window f.w by clicking the real buttons,
// then compare three views of the same data: the widgets, the Conf globals and the file on disk.
// Button1 goes a page back and Button2 a page forward; WizardPage runs from 0 (start) over 3
// (editor) to 4 (finish). Heat systems are numbered from 1 in f.edit and f.list but from 0 in
// ConfQ, so f.list(1, ...) belongs to ConfQ[0].
class TestConfWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void setupByDevice_data();
    void setupByDevice();
    void openShowsEveryField();
    void editedFileDiffersInTheFieldOnly();
    void badBoxWritesNothingAndNoDrops();
    void noDropsEditsOfNewProject();
    void unreadableFileKeepsShownConfiguration();
    void readOnlyFileOpens();
    void fullBorePath();
    void immersionPathStopsOnStandardPage();
    void backFromEditorAsks_data();
    void backFromEditorAsks();
    void startAndClose();
    void escapeKeepsTheEdits();
};

// The window is expected only when neither oldQx7 nor archBusy is set. meterButtons matters just
// in the shown rows, because the check that reads it runs inside the open window.
void TestConfWindow::setupByDevice_data()
{
    QTest::addColumn<bool>("oldQx7");
    QTest::addColumn<bool>("qx7m");
    QTest::addColumn<bool>("archBusy");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("meterButtons");
    QTest::newRow("QX-7M") << false << true << false << true << true;
    QTest::newRow("no meter") << false << false << false << true << false;
    QTest::newRow("QX-7M, archive window open") << false << true << true << false << false;
    QTest::newRow("older QX-7") << true << false << false << false << false;
    QTest::newRow("older QX-7, archive window open") << true << false << true << false << false;
}

void TestConfWindow::setupByDevice()
{
    QFETCH(bool, oldQx7);
    QFETCH(bool, qx7m);
    QFETCH(bool, archBusy);
    QFETCH(bool, shown);
    QFETCH(bool, meterButtons);
    cw::Fixture f;
    Prot_::DevOldQX7 = oldQx7;
    Prot_::DevQX7M = qx7m;
    QX_7M::ArchBusy = archBusy;
    // Start from a state SetupConf would not leave behind: page 3 with both buttons enabled. A
    // shown window must reset this to page 0 with both disabled, while a refused one must keep the
    // 3.
    f.w->WizardPage = 3;
    f.w->Button1->setEnabled(true);
    f.w->Button2->setEnabled(true);

    bool ranModal = false;
    // SetupConf blocks in a modal loop while the window is open, so the checks are queued
    // beforehand and run inside that loop. The closing N6 ends the loop and lets SetupConf return.
    // For a refused device no loop runs, and ranModal is still false when it is compared.
    QTimer::singleShot(0, f.w.get(), [&] {
        ranModal = f.w->isVisible();
        if (!ranModal)
            return;
        QCOMPARE(f.w->ConfPages->currentIndex(), 0);
        QVERIFY(!f.w->Button1->isEnabled());
        QVERIFY(!f.w->Button2->isEnabled());
        for (QWidget *b : {static_cast<QWidget *>(f.w->Button4), static_cast<QWidget *>(f.w->Button6),
                           static_cast<QWidget *>(f.w->Button10)})
            QCOMPARE(b->isEnabled(), meterButtons);
        QVERIFY(!f.w->N4->isEnabled() && !f.w->N5->isEnabled());
        QVERIFY(!f.w->ToolButton1->isEnabled() && !f.w->ToolButton2->isEnabled());
        f.w->N6->trigger();
    });
    f.w->SetupConf();
    QCOMPARE(ranModal, shown);
    if (shown) {
        QCOMPARE(f.w->windowTitle(), QStringLiteral("Настройка конфигурации."));
        QCOMPARE(f.w->WizardPage, 0);
    } else {
        QCOMPARE(f.w->WizardPage, 3);   // nothing was touched
        // Only the full stop at the end tells the two titles apart: SetupConf adds it, so its
        // absence shows that the set-up never began.
        QCOMPARE(f.w->windowTitle(), QStringLiteral("Настройка конфигурации"));
    }
    // The lambda refers to locals of this method, so the pending timer is delivered here while
    // they still exist. It then finds the window hidden and returns at once.
    QTest::qWait(0);   // the timer of a window never shown
}

void TestConfWindow::openShowsEveryField()
{
    cw::Fixture f;
    QVERIFY(f.openImage(meterImage()));
    QCOMPARE(f.w->windowTitle(), QStringLiteral("Настройка конфигурации. Прибор 12345678"));
    QCOMPARE(f.w->ConfPages->currentIndex(), 3);
    QCOMPARE(f.w->EditPages->currentWidget()->objectName(), QStringLiteral("ConfQ"));
    // For an opened file the editor is the first page of the path, so there is nothing to go back
    // to.
    QVERIFY(!f.w->Button1->isEnabled());
    QVERIFY(f.w->Button2->isEnabled());
    QCOMPARE(FirmwareVersion, QStringLiteral("7M-2.4"));
    QVERIFY(!ConfModified);

    // Transducer list: slots 1, 4 and 6 in use.
    const QStringList serials{QString(), QStringLiteral("11111111"), QString(), QString(),
                              QStringLiteral("12345678"), QString(), QStringLiteral("00000001"), QString()};
    for (int i = 0; i < 8; ++i)
        QCOMPARE(f.w->PageConfLUF->RowSerial(i), serials[i]);

    // Boxes and lists of heat system 1 ("1-1 ") and 3 ("3-6 "), by name.
    const struct
    {
        int hs;
        const char *name;
        const char *text;
    } boxes[] = {
        {1, "GUpper1", "10.2500"}, {1, "GLower2", "0.2500"},   {1, "HCoef1", "52.4000"}, {1, "TxValue", "-10"},
        {1, "TMin1", "-5"},        {1, "TMax2", "140"},       {1, "TLow3", "-40"},      {1, "THigh2", "131"},
        {1, "DtMin", "2"},         {1, "DtLow", "1"},         {1, "PxValue", "3"},      {1, "PMin3", "4"},
        {1, "PMax1", "-16"},       {1, "PLow1", "7"},         {1, "PHigh2", "21"},      {3, "GUpper1", "12.2500"},
        {3, "TMax1", "142"},       {3, "PxValue", "5"},
    };
    // The name is passed as the failure message and the pointer is tested before use, so a renamed
    // or missing box is reported by name instead of crashing the run.
    for (const auto &b : boxes) {
        QLineEdit *e = f.edit(b.hs, b.name);
        QVERIFY2(e, b.name);
        QCOMPARE(e->text(), QString::fromUtf8(b.text));
    }
    const struct
    {
        int hs;
        const char *name;
        const char *text;
    } lists[] = {
        {1, "FormulaNo", "(1-1) Q=M1*h1-M2*h2-Mп*h"},
        {1, "GSource1", "11111111"},
        {1, "GSource2", "12345678"},
        {1, "GSource3", "00000001"},
        {1, "GKind1", "элм"},
        {1, "TSource2", "12345678"},
        {1, "TChannel2", "2"},
        {1, "TType1", "0 100П  (НСХ=1,391)"},
        {1, "TSource4", "11111111"},
        {1, "PSource2", "12345678"},
        {1, "PChannel2", "2"},
        {1, "TxProg", "вкл."},
        {1, "PProg", "прогр."},
        {3, "FormulaNo", "(3-6) Q=M1*(h1-h2)+(M1-M2)*(h2-hx)"},
        {3, "GSource1", "12345678"},
        {3, "GKind2", "имп"},
        {3, "GSource2", "2"},       // an input number, not a transducer
        {3, "HeatMode", "ЛЕТО3"},
        {3, "PxProg", "вкл."},
        {2, "FormulaNo", "-"},
    };
    // The texts come from the selected entry, not its index, so this also catches a list filled
    // with the wrong entries or in the wrong order. Heat system 2 stands for one without a
    // formula.
    for (const auto &l : lists) {
        QComboBox *c = f.list(l.hs, l.name);
        QVERIFY2(c, l.name);
        QCOMPARE(c->currentText(), QString::fromUtf8(l.text));
    }
    // Without a formula a heat system offers nothing to set: its parameter button is disabled and
    // its source list is empty rather than filled and unselected.
    QVERIFY(!f.in<QPushButton>(2, "Params")->isEnabled());
    QCOMPARE(f.list(2, "GSource1")->count(), 0);

    // Common parameters.
    TPageConfComPar &c = f.common();
    QCOMPARE(c.Ro->Text(), QStringLiteral("0.998200"));
    QCOMPARE(c.PrintAdapterText->Text(), QStringLiteral("00012345"));
    QCOMPARE(c.UpdSpeed->Box->currentText(), QStringLiteral("19200"));
    QCOMPARE(c.HourlyOff->Box->currentText(), QStringLiteral("выкл."));
    QCOMPARE(c.EventsOff->Box->currentText(), QStringLiteral("вкл."));
    QVERIFY(c.Periphery1->isChecked());
    QVERIFY(c.LonProtocol->Visible() && !c.FlowMode->Visible());
    QCOMPARE(c.TaSource->Box->currentText(), QStringLiteral("Встроен в ВУ"));
    // With the built-in source selected there is no channel to choose, so the channel list must be
    // disabled.
    QVERIFY(!c.TaChannel->Box->isEnabled());
    QCOMPARE(c.T3IndicationOff->Box->currentText(), QStringLiteral("вкл."));
    QCOMPARE(c.ImmersionOff->Box->currentText(), QStringLiteral("вкл."));
    QCOMPARE(c.Poly[0][1]->Text(), QStringLiteral("1.600000"));
    // A stored zero is a real coefficient and is shown with its digits, whereas an unset one
    // leaves the box empty. The two must not be confused.
    QCOMPARE(c.Poly[0][0]->Text(), QStringLiteral("0.000000"));
    QCOMPARE(c.Poly[1][0]->Text(), QString());    // FF FF FF FF: not set
}

void TestConfWindow::editedFileDiffersInTheFieldOnly()
{
    cw::Fixture f;
    // The bytes are kept here as well as written to disk, so the saved file can be compared with
    // exactly what was opened.
    const QByteArray source = cw::cfgFile(meterImage());
    QVERIFY(cw::writeFile(f.path(QStringLiteral("12345678.cfg")), source));
    QVERIFY(f.open(QStringLiteral("12345678.cfg")));

    // A negative value of more than one byte exercises both the sign and the byte order of the
    // stored field.
    cw::type(f.edit(2 + 1, "TMax2"), QStringLiteral("-300"));     // t2max of heat system 3
    QVERIFY(ConfModified);
    const QString saved = f.path(QStringLiteral("12345678_2.cfg"));
    {
        dlg::Responder r;
        // The dialogs are answered in this order: the accept question, the file dialog, which
        // returns the new name, and the message that the file was created. Saving under a new name
        // leaves the opened file as the reference.
        r.expect(kAccept, dlg::IDYES).expect(QStringLiteral("12345678_2.cfg"), dlg::IDOK, saved)
            .expect(QStringLiteral("Создан файл конфигурации \n"));
        f.w->Button2->click();
        CW_RESPONDED(r);
    }
    // A successful save moves on to the finish page, where only the way back is open, and clears
    // the changed mark.
    QCOMPARE(f.w->WizardPage, 4);
    QVERIFY(!f.w->Button2->isEnabled());
    QVERIFY(f.w->Button1->isEnabled());
    QVERIFY(!ConfModified);

    const QByteArray out = cw::readFile(saved);
    // The sizes are compared first because the loop below indexes both arrays by the length of the
    // output.
    QCOMPARE(out.size(), source.size());
    // Each k step skips 8 bytes, two for each of four heat systems, and each j step 2 bytes. Here
    // 328 + 8 + 4 = 340, so bytes 340 and 341 are the only ones allowed to differ.
    const int field = 328 + 8 * 1 + 2 * 2;      // TMax k = 1, heat system j = 2
    for (int i = 0; i < out.size(); ++i) {
        if (i == field || i == field + 1)
            continue;
        QVERIFY2(out[i] == source[i], qPrintable(QStringLiteral("byte %1 changed").arg(i)));
    }
    // The value is a 16-bit two's complement number with the low byte first: 65536 - 300 = 65236 =
    // 0xFED4, giving D4 and then FE.
    QCOMPARE(quint8(out[field]), quint8(0xD4));    // -300 = 0xFED4
    QCOMPARE(quint8(out[field + 1]), quint8(0xFE));
    QCOMPARE(out.right(6), QByteArray("7M-2.4"));

    // Back from the finish page to the editor, where this path begins.
    f.w->Button1->click();
    QCOMPARE(f.w->WizardPage, 3);
    QVERIFY(!f.w->Button1->isEnabled());
}

void TestConfWindow::badBoxWritesNothingAndNoDrops()
{
    cw::Fixture f;
    QVERIFY(f.openImage(meterImage()));
    TPageConfComPar &c = f.common();
    // One invalid box is mixed with valid edits of a number, a formula and a common list. The
    // invalid one must stop the save, and all of them must be undone after the answer "no".
    cw::type(c.Ro->Edit, QStringLiteral("abc"));
    cw::type(f.edit(1, "TMin1"), QStringLiteral("12"));
    cw::choose(f.list(1, "FormulaNo"), 5);
    cw::choose(c.UpdSpeed->Box, 0);
    {
        dlg::Responder r;
        // No file dialog is expected after "yes": the boxes are checked before a name is asked
        // for, so a bad value leaves the editor open and the directory as it was.
        r.expect(kAccept, dlg::IDYES).expect(QStringLiteral("Ошибка ввода Ro"));
        f.w->Button2->click();
        CW_RESPONDED(r);
    }
    QCOMPARE(f.w->WizardPage, 3);
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("12345678.cfg")});

    {
        dlg::Responder r;
        // "No" skips the check of the boxes, so the invalid text does not hold the user in the
        // editor.
        r.expect(kAccept, dlg::IDNO);
        f.w->Button2->click();
        CW_RESPONDED(r);
    }
    QCOMPARE(f.w->WizardPage, 4);
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("12345678.cfg")});
    // The configuration as it was opened, in the model and on the sheets.
    QCOMPARE(c.Ro->Text(), QStringLiteral("0.998200"));
    QCOMPARE(int(UpdSpeed), 1);
    QCOMPARE(c.UpdSpeed->Box->currentText(), QStringLiteral("19200"));
    QCOMPARE(ConfQ[0].FormulaNo, 1);
    QCOMPARE(f.list(1, "FormulaNo")->currentIndex(), 1);
    // The source list depends on the formula, so this shows that undoing the formula also brought
    // back the list entries and the selection, not just the number.
    QCOMPARE(f.list(1, "GSource2")->currentText(), QStringLiteral("12345678"));
    QCOMPARE(f.edit(1, "TMin1")->text(), QStringLiteral("-5"));
    QVERIFY(ConfImage == meterImage());
}

void TestConfWindow::noDropsEditsOfNewProject()
{
    cw::Fixture f;
    f.w->PrepareSetup();
    f.w->Button8->click();
    f.w->RadioButton7->setChecked(true);
    f.w->Button2->click();
    QCOMPARE(f.w->WizardPage, 3);
    // Taken once the editor has opened, before any edit: this is the state that "no" has to bring
    // back, since a new project has no file to reread.
    const TConfImage created = ConfImage;
    cw::choose(f.list(1, "FormulaNo"), 30);     // (4-2): G1 on a pulse input
    cw::choose(f.list(1, "GSource1"), 0);
    cw::type(f.edit(1, "TMax1"), QStringLiteral("99"));
    cw::type(f.common().Poly[2][1]->Edit, QStringLiteral("2.5"));
    // The check passes and writes the polynomials into the image; the file is not chosen.
    {
        dlg::Responder r;
        // Cancelling the file dialog stops the save after the check has already changed the image.
        // That leaves the half-finished state the next step must be able to drop.
        r.expect(kAccept, dlg::IDYES).expect(QStringLiteral("00000001.cfg"), dlg::IDCANCEL);
        f.w->Button2->click();
        CW_RESPONDED(r);
    }
    QCOMPARE(f.w->WizardPage, 3);
    // The offset follows Poly[2][1]: 24 bytes lead to the third polynomial and 4 more to its
    // second coefficient, so 108 in all. Bit patterns are compared, 0x40200000 for 2.5, so no
    // rounding can hide a difference.
    QCOMPARE(fx::get32(ConfImage, 80 + 24 + 4), std::bit_cast<quint32>(2.5f));
    {
        dlg::Responder r;
        // The second message belongs to the return to the editor: with the formula gone, going
        // forward reports an empty configuration and no longer asks whether to accept.
        r.expect(kAccept, dlg::IDNO).expect(QStringLiteral("Пустая конфигурация."));
        f.w->Button2->click();    // dropped: no formula again
        QCOMPARE(f.w->WizardPage, 4);
        f.w->Button1->click();
        f.w->Button2->click();
        CW_RESPONDED(r);
    }
    QCOMPARE(ConfQ[0].FormulaNo, 0);
    QCOMPARE(f.list(1, "FormulaNo")->currentIndex(), 0);
    QVERIFY(f.common().Poly[2][1]->Text().isEmpty());
    // Equality of the whole image proves that the polynomial written by the cancelled save was
    // taken back too, not only the values seen in the boxes.
    QVERIFY(ConfImage == created);
    QCOMPARE(float(LufSlots[3].GMax), 60.0f);
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), QStringList());
}

void TestConfWindow::unreadableFileKeepsShownConfiguration()
{
    cw::Fixture f;
    QVERIFY(f.openImage(meterImage()));
    // These 100 bytes can be read but are too short for a configuration, whose TMax field alone
    // lies beyond byte 300. The failure therefore comes from the content, not from opening the
    // file.
    QVERIFY(cw::writeFile(f.path(QStringLiteral("87654321.cfg")), QByteArray(100, '\x01')));
    // Back to the start page, where a file is chosen. The configuration opened before stays in the
    // model and must survive both failures below.
    f.w->Button12->click();
    {
        dlg::Responder r;
        r.expect(QString(), dlg::IDOK, f.path(QStringLiteral("87654321.cfg")))
            .expect(QStringLiteral("Выбран файл "))
            .expect(QStringLiteral("не является файлом конфигурации"));
        f.w->Button3->click();
        CW_RESPONDED(r);
    }
    QCOMPARE(f.w->WizardPage, 0);
    QVERIFY(!f.w->windowTitle().contains(QStringLiteral("87654321")));
    // The file name and the model value must still belong together: taking over the name of a
    // rejected file would attach the old data to it.
    QCOMPARE(ConfFileName, f.path(QStringLiteral("12345678.cfg")));
    QCOMPARE(Ro, 0.9982f);
    {
        dlg::Responder r;
        // A file that does not exist fails earlier, when it is opened, and must give its own
        // message instead of the one about wrong content.
        r.expect(QString(), dlg::IDOK, f.path(QStringLiteral("missing.cfg")))
            .expect(QStringLiteral("Выбран файл "))
            .expect(QStringLiteral("Не удалось открыть файл"));
        f.w->Button3->click();
        CW_RESPONDED(r);
    }
    QCOMPARE(ConfFileName, f.path(QStringLiteral("12345678.cfg")));
}

void TestConfWindow::readOnlyFileOpens()
{
    cw::Fixture f;
    const QString name = f.path(QStringLiteral("0000ABCD.cfg"));
    QVERIFY(cw::writeFile(name, cw::cfgFile(meterImage())));
    QVERIFY(QFile::setPermissions(name, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    // Opening needs no write access: saving copies the file to a new name.
    QVERIFY(f.open(QStringLiteral("0000ABCD.cfg")));
    // The image is the same one that is shown elsewhere as 12345678, so the number in the title
    // comes from the file name and not from the data.
    QCOMPARE(f.w->windowTitle(), QStringLiteral("Настройка конфигурации. Прибор 0000ABCD"));
    QCOMPARE(f.common().Ro->Text(), QStringLiteral("0.998200"));
}

void TestConfWindow::fullBorePath()
{
    cw::Fixture f;
    // A meter file is opened first so that anything left over from it would show up in the new
    // project.
    QVERIFY(f.openImage(meterImage()));
    f.w->Button12->click();
    f.w->Button8->click();
    QCOMPARE(f.w->WizardPage, 1);
    QCOMPARE(f.w->WizardFirstPage, 1);
    QVERIFY(NewProject);
    QVERIFY(!f.w->Button1->isEnabled());
    // isVisibleTo asks whether the group would be visible if the window were, so the check does
    // not depend on the window being on screen.
    QVERIFY(f.w->Zond->isVisibleTo(f.w.get()));
    f.w->RadioButton7->setChecked(true);
    QVERIFY(!f.w->Zond->isVisibleTo(f.w.get()));
    QCOMPARE(int(ConfStand.Immersion), 0);

    f.w->Button2->click();
    QCOMPARE(f.w->WizardPage, 3);     // the standard page is skipped
    // A new project names no meter, not the one opened before.
    QCOMPARE(f.w->windowTitle(), QStringLiteral("Настройка конфигурации. Прибор "));
    QCOMPARE(int(SensorByte), 2);
    QCOMPARE(f.common().ImmersionOff->Box->currentText(), QStringLiteral("выкл."));
    QVERIFY(ConfModified);
    {
        dlg::Responder r;
        // The empty configuration is refused before the accept question, although the new project
        // is already marked as changed.
        r.expect(QStringLiteral("Пустая конфигурация."));
        f.w->Button2->click();
        CW_RESPONDED(r);
    }
    QCOMPARE(f.w->WizardPage, 3);

    // With a formula the project is saved under the proposed name and named after it.
    cw::choose(f.list(1, "FormulaNo"), 30);     // (4-2)
    cw::choose(f.list(1, "GSource1"), 1);       // pulse input 2
    const QString saved = f.path(QStringLiteral("00000001.cfg"));
    {
        dlg::Responder r;
        r.expect(kAccept, dlg::IDYES).expect(QStringLiteral("00000001.cfg"), dlg::IDOK, saved)
            .expect(QStringLiteral("Создан файл конфигурации"));
        f.w->Button2->click();
        CW_RESPONDED(r);
    }
    QCOMPARE(f.w->WizardPage, 4);
    QCOMPARE(cw::readFile(saved).size(), ConfMemorySize);
    QCOMPARE(quint8(cw::readFile(saved).at(160)), quint8(49));
    // The shift binds first, so the expected byte is 1 | 8 = 9: the low bits hold the input
    // counted from 0, so 1 means input 2, and bit 3 holds the kind.
    QCOMPARE(quint8(cw::readFile(saved).at(161)), quint8(1 | 1 << 3));   // input 2, kind "имп"
    QCOMPARE(f.w->windowTitle(), QStringLiteral("Настройка конфигурации. Прибор 00000001"));
    QCOMPARE(ConfName, QStringLiteral("00000001"));

    // No question is expected on the way back because the save cleared the changed mark. The steps
    // 4, 3, 1 mirror the way forward.
    f.w->Button1->click();
    QCOMPARE(f.w->WizardPage, 3);
    f.w->Button1->click();            // past the standard page, back to page 1
    QCOMPARE(f.w->WizardPage, 1);
    QVERIFY(!f.w->Button1->isEnabled());
}

void TestConfWindow::immersionPathStopsOnStandardPage()
{
    cw::Fixture f;
    f.w->PrepareSetup();
    f.w->Button8->click();
    // SystemKind combines two groups of buttons: Dest gives 1 with the default CloseSys and 2 with
    // OpenSys, while Region gives 3 and hides the open/closed choice, which no longer applies.
    f.w->Dest->setChecked(true);
    QVERIFY(f.w->OpenCloseSys->isVisibleTo(f.w.get()));
    QCOMPARE(ConfStand.SystemKind, 1);
    f.w->OpenSys->setChecked(true);
    QCOMPARE(ConfStand.SystemKind, 2);
    f.w->Region->setChecked(true);
    QVERIFY(!f.w->OpenCloseSys->isVisibleTo(f.w.get()));
    QCOMPARE(ConfStand.SystemKind, 3);
    f.w->Zond__1->setChecked(true);
    QCOMPARE(int(ConfStand.ThreeProbe), 0);

    f.w->Button2->click();
    QCOMPARE(f.w->WizardPage, 2);
    QCOMPARE(f.w->ConfPages->currentWidget(), f.w->ConfPage3);
    {
        dlg::Responder r;
        // On this path the standard page cannot be passed without a formula: the message appears
        // and the page stays at 2.
        r.expect(QStringLiteral("Выберите формулу"));
        f.w->Button2->click();
        CW_RESPONDED(r);
    }
    QCOMPARE(f.w->WizardPage, 2);
    f.w->Button1->click();
    QCOMPARE(f.w->WizardPage, 1);
    QVERIFY(!f.w->Button1->isEnabled());

    // A new project starts from the standard answers again.
    f.w->Button8->click();
    // The buttons and ConfStand are checked together, since resetting only one side would show
    // answers that differ from the ones in use.
    QVERIFY(f.w->SourceSys->isChecked() && f.w->ZondType->isChecked() && f.w->Zond__3->isChecked());
    QVERIFY(f.w->CloseSys->isChecked());
    QCOMPARE(ConfStand.SystemKind, 0);
    QCOMPARE(int(ConfStand.ThreeProbe), 1);
}

void TestConfWindow::backFromEditorAsks_data()
{
    // Page 1 is expected after leaving, not 2, because the test takes the path that skips the
    // standard page. Only "cancel" keeps the editor open.
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("written");
    QTest::newRow("cancel stays") << int(dlg::IDCANCEL) << 3 << false;
    QTest::newRow("no drops and goes back") << int(dlg::IDNO) << 1 << false;
    QTest::newRow("yes saves and goes back") << int(dlg::IDYES) << 1 << true;
}

void TestConfWindow::backFromEditorAsks()
{
    QFETCH(int, answer);
    QFETCH(int, page);
    QFETCH(bool, written);
    cw::Fixture f;
    f.w->PrepareSetup();
    f.w->Button8->click();
    f.w->RadioButton7->setChecked(true);
    f.w->Button2->click();
    cw::choose(f.list(2, "FormulaNo"), 30);     // (4-2)
    cw::choose(f.list(2, "GSource1"), 0);
    {
        dlg::Responder r;
        r.expect(kAccept, answer);
        // Only "yes" leads to the file dialog and the message after it. For the other answers the
        // accept question is the only dialog expected.
        if (answer == dlg::IDYES)
            r.expect(QStringLiteral("00000001.cfg"), dlg::IDOK, f.path(QStringLiteral("00000001.cfg")))
                .expect(QStringLiteral("Создан файл"));
        f.w->Button1->click();
        CW_RESPONDED(r);
    }
    QCOMPARE(f.w->WizardPage, page);
    QCOMPARE(QFile::exists(f.path(QStringLiteral("00000001.cfg"))), written);
    // Only "no" takes the formula back. After "cancel" the edit is still pending, and after "yes"
    // it has been saved, so both keep 30.
    QCOMPARE(ConfQ[1].FormulaNo, answer == dlg::IDNO ? 0 : 30);
}

void TestConfWindow::startAndClose()
{
    cw::Fixture f;
    QVERIFY(f.openImage(meterImage()));
    f.w->Button2->click();              // nothing changed: no question
    QCOMPARE(f.w->WizardPage, 4);
    f.w->Button12->click();
    QCOMPARE(f.w->WizardPage, 0);
    QCOMPARE(f.w->ConfPages->currentIndex(), 0);
    QVERIFY(!f.w->Button1->isEnabled() && !f.w->Button2->isEnabled());
    QCOMPARE(ConfStand.SystemKind, 0);
    f.w->N6->trigger();
    QVERIFY(!f.w->isVisible());
    // The meter number of the opened file is gone from the title, which is again the one SetupConf
    // gives.
    QCOMPARE(f.w->windowTitle(), QStringLiteral("Настройка конфигурации."));
}

// Escape in a list just changed with the keyboard: the window stays with the
// choice made and the configuration marked changed; "Выход" closes it.
void TestConfWindow::escapeKeepsTheEdits()
{
    cw::Fixture f;
    QVERIFY(f.openImage(meterImage()));
    f.w->activateWindow();
    // Keyboard focus is given only in an active window, so the test waits for activation before it
    // sets the focus and sends keys.
    QVERIFY(QTest::qWaitForWindowActive(f.w.get()));
    QComboBox *kind = f.list(1, "GKind1");
    QVERIFY(kind && kind->isVisible() && kind->isEnabled());
    kind->setFocus();
    QTRY_VERIFY(kind->hasFocus());
    const int before = kind->currentIndex();
    // Down moves to the next entry unless the last one is selected, then Up is used. With at least
    // two entries the selection changes whatever the image holds.
    QTest::keyClick(kind, before + 1 < kind->count() ? Qt::Key_Down : Qt::Key_Up);
    const int chosen = kind->currentIndex();
    QVERIFY(chosen != before);
    // In an ordinary QDialog, Escape rejects and closes the dialog. Here the key must neither do
    // that nor restore the earlier entry.
    QTest::keyClick(kind, Qt::Key_Escape);
    QVERIFY(f.w->isVisible());
    QCOMPARE(kind->currentIndex(), chosen);
    QVERIFY(ConfModified);
    f.w->N6->trigger();
    QVERIFY(!f.w->isVisible());
}

// Supplies main with a QApplication, which the widgets need. The moc output is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestConfWindow)
#include "test_conf_window.moc"
