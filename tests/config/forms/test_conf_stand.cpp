// The standard wizard page: the formulas offered by system kind, the scheme and
// what it shows, the flow limits from the diameter, the page's check with its
// messages, the channel defaults, the new project saved from what the boxes show;
// and the parameter map from the finish page.
#include "tests/config/forms/ConfWindowFixture.h"

#include "service/config/forms/Conf_Stand.h"
#include "tests/common/SmallDisk.h"
#include "tests/config/ToolOutput.h"

#include <QCheckBox>
#include <QLabel>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStackedWidget>

using namespace Conf;

namespace {

using cw::kAccept;
using cw::meterImage;

QString binDir()
{
    // The result is empty when the variable is not set, and the picture paths built from it then
    // start at the root and find nothing.
    return qEnvironmentVariable("QX_BIN_DIR");
}

// Serials of the pipes' boxes: supply v1..v3, return v1..v3, make-up.
const QStringList kSerials = {QStringLiteral("12345678"), QStringLiteral("2"), QStringLiteral("3"),
                              QStringLiteral("87654321"), QStringLiteral("5"), QStringLiteral("6"),
                              QStringLiteral("7")};

// Drives the wizard in the order the page needs: toStandardPage(), chooseFormula(), fillPage(),
// then next(). The first next() that passes the check shows the channel block and stays on the
// page; another one leaves for the editor. A test that wants a wrong value spoils one box between
// fillPage() and next().
struct Fixture : cw::Fixture
{
    TPageConfStand &s() { return *w->PageConfStand; }

    // A new project with the kind and probes chosen, on the standard page.
    void toStandardPage(QRadioButton *kind = nullptr, bool threeProbes = true)
    {
        // PrepareSetup() comes before the window is shown and before any choice. The kind and the
        // probes belong to the first page, so they are set before Button2 moves on; a null kind
        // keeps the one already selected.
        w->PrepareSetup();
        w->show();
        w->Button8->click();
        if (kind)
            kind->setChecked(true);
        if (!threeProbes)
            w->Zond__1->setChecked(true);
        w->Button2->click();
        // A failed QCOMPARE returns from this helper, not from the test that called it, so the
        // test is marked as failed but runs on.
        QCOMPARE(w->WizardPage, 2);
    }

    void chooseFormula(const QString &prefix)
    {
        // The first item with the prefix is taken. Give the closing bracket as well: "(1-1)"
        // matches one formula, while "(1-1" would also fit (1-10), (1-11) and (1-12).
        QComboBox *box = s().Formula->Box;
        for (int i = 0; i < box->count(); ++i) {
            if (box->itemText(i).startsWith(prefix)) {
                cw::choose(box, i);
                return;
            }
        }
        // As in toStandardPage(), this ends the helper alone; the caller goes on with whatever
        // formula was chosen before.
        QFAIL(qPrintable(QStringLiteral("no formula ") + prefix));
    }

    // Every shown box of the page filled with a valid value.
    void fillPage()
    {
        // Thirteen boxes are typed into whatever the scheme: six transducers, the make-up and
        // three values for each pipe. A test can then spoil one box and know that the others are
        // valid.
        for (int v = 0; v < 3; ++v) {
            cw::type(s().Supply->Luf[v]->Edit, kSerials[v]);
            cw::type(s().Return->Luf[v]->Edit, kSerials[3 + v]);
        }
        cw::type(s().MakeUp->Edit, kSerials[6]);
        for (TDipConf *p : {s().Supply.get(), s().Return.get()}) {
            cw::type(p->D, QStringLiteral("100"));
            // These are the limits the page itself works out for a diameter of 100, so the filled
            // page agrees with its own helper.
            cw::type(p->Gmax, QStringLiteral("141.3"));
            cw::type(p->Gmin, QStringLiteral("5.65"));
        }
    }

    // "Далее >>" on the standard page: the message it shows, empty for none.
    QString next()
    {
        dlg::Responder r;
        // The answer is registered when a dialog is already up, so a page that shows none leaves
        // nothing waiting.
        r.onShow([&r](const dlg::Shown &) { r.expect(QString()); });
        w->Button2->click();
        // The last message is returned, not the first. If the page's check went on after an error,
        // a later complaint would replace the expected one, and checkMessagesInOrder() relies on
        // that.
        return r.shown().isEmpty() ? QString() : r.shown().last().text;
    }
};

// The message that a dialog shown while f() runs has, failing on others.
template<class F>
QString messageOf(F f)
{
    dlg::Responder r;
    r.onShow([&r](const dlg::Shown &) { r.expect(QString()); });
    f();
    // Here the first message counts, as the single click under test is expected to raise one at
    // most.
    return r.shown().isEmpty() ? QString() : r.shown().first().text;
}

bool hasInk(const QPixmap &pixmap, const QRect &area)
{
    // The fixed format gives each pixel its own alpha, so that transparent ground can be told from
    // black ink.
    const QImage img = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    // The area is cut at the image's right and bottom edge, and a null pixmap gives false because
    // its height is 0. Left and top are not checked and must not be negative.
    for (int y = area.top(); y <= area.bottom() && y < img.height(); ++y) {
        for (int x = area.left(); x <= area.right() && x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            // Ink is a pixel that is both mostly opaque and dark; a white or transparent ground
            // does not count, and neither does pale anti-aliasing.
            if (qAlpha(p) > 128 && qGray(p) < 128)
                return true;
        }
    }
    return false;
}

float floatAt(const QByteArray &f, int o)
{
    quint32 v = 0;
    // The bytes are joined low byte first, independent of the machine's own order. The cast to
    // quint8 keeps a byte of 0x80 or more from being sign-extended over the higher ones. The
    // caller must make sure that o + 3 lies inside the array.
    for (int i = 0; i < 4; ++i)
        v |= quint32(quint8(f[o + i])) << (8 * i);
    return std::bit_cast<float>(v);
}

QString pdfText(const QString &file)
{
    // The trailing "-" sends the text to standard output. Runs of white space become one blank, so
    // a line break or column gap in the printed page does not keep a sentence from being found.
    return testtools::toolOutput(QStringLiteral("pdftotext"),
                                 {QStringLiteral("-enc"), QStringLiteral("UTF-8"), file, QStringLiteral("-")})
        .replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" "));
}

} // namespace

// The tests walk the same wizard page but share process-wide state: ConfStand, ConfQ, LufSlots,
// LufMask, the program folder and the archive folder. The program folder is set in
// missingPictureIsSaidOnThePicture() and not set back here, and its first part needs a folder
// without pictures. Keep that in mind when changing the order of the slots or adding a test that
// sets the folder.
class TestConfStand : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void formulasBySystemKind_data();
    void formulasBySystemKind();
    void schemeShowsItsPipesAndChannels_data();
    void schemeShowsItsPipesAndChannels();
    void missingPictureIsSaidOnThePicture();
    void limitsFromTheDiameter();
    void checkMessagesInOrder_data();
    void checkMessagesInOrder();
    void channelDefaults_data();
    void channelDefaults();
    void secondNextAndChangedNumbers();
    void newProjectFileHoldsWhatTheBoxesShow();
    void nothingCarriesOverToTheNextProject();
    void mapFromTheFinishPage();
};

void TestConfStand::formulasBySystemKind_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("formulas");
    QTest::newRow("На источнике")
        << QStringLiteral("SourceSys")
        << QStringList{QStringLiteral("(1-1) Q=M1*h1-M2*h2-Mп*h"),
                       QStringLiteral("(1-2) Q=M1*(h1-hx)-M2*(h2-hx)"),
                       QStringLiteral("(1-3) Q=M1*(h1-h2)+Mп*(h2-hx)"),
                       QStringLiteral("(1-8) Трехзондовый счетчик-расходомер"),
                       QStringLiteral("(1-9) Q=M1*(h1-h2)+Mп*(h2-hx) с регистрацией расхода на обратке"),
                       QStringLiteral("(1-10) Q=M1*(h1-hx)-M2*(h2-hx) с регистрацией расхода подпитки"),
                       QStringLiteral("(1-11) Q=M1*(h1-h2)+(M1-M2)*(h2-hx)с регистрацией расхода подпитки"),
                       QStringLiteral("(1-12) Q=M1*(h1-h2) регистрацией расхода на обратке и на подпитке")};
    // An empty list is the expected result for two of the kinds: the page still opens, but there
    // is nothing to choose and Next refuses.
    QTest::newRow("У потребителя, закрытая") << QStringLiteral("Dest") << QStringList();
    QTest::newRow("У потребителя, открытая")
        << QStringLiteral("OpenSys") << QStringList{QStringLiteral("(3-6) Q=M1*(h1-h2)+(M1-M2)*(h2-hx)")};
    QTest::newRow("Региональные") << QStringLiteral("Region") << QStringList();
}

void TestConfStand::formulasBySystemKind()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, formulas);
    Fixture f;
    f.w->PrepareSetup();
    f.w->Button8->click();
    // The open and closed variants belong to the consumer kind, so Dest is selected before
    // OpenSys.
    if (kind == QLatin1String("OpenSys"))
        f.w->Dest->setChecked(true);
    f.w->findChild<QRadioButton *>(kind)->setChecked(true);
    f.w->Button2->click();
    QCOMPARE(f.w->WizardPage, 2);
    QComboBox *box = f.w->findChild<QComboBox *>(QStringLiteral("StdFormulaNo"));
    QVERIFY(box);
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    // Whole lists are compared, so the order and the exact spelling count, as well as a formula
    // too many.
    QCOMPARE(items, formulas);
    QCOMPARE(f.s().Formula->Caption(), QStringLiteral("Формула"));
    // Without a formula the check stops at its first question, and the wizard must stay where it
    // is.
    if (formulas.isEmpty())
        QCOMPARE(f.next(), QStringLiteral("Выберите формулу"));
    QCOMPARE(f.w->WizardPage, 2);
}

void TestConfStand::schemeShowsItsPipesAndChannels_data()
{
    QTest::addColumn<QString>("formula");
    QTest::addColumn<bool>("single");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<bool>("returnPipe");
    QTest::addColumn<bool>("makeUp");
    QTest::addColumn<bool>("singleBox");
    QTest::addColumn<bool>("second");     // t2, P2
    QTest::addColumn<bool>("more");       // t3, t4, P3
    QTest::newRow("(1-8) scheme 0") << QStringLiteral("(1-8)") << false << QStringLiteral("TSch0.wmf") << true << false
                                    << true << true << false;
    // Ticking the single channel turns scheme 0 into scheme 8: another picture, no return pipe,
    // and t2 and P2 gone. The tick box is there for formula (1-8) alone, as the other rows show.
    QTest::newRow("(1-8) single channel") << QStringLiteral("(1-8)") << true << QStringLiteral("TSch8.wmf") << false
                                          << false << true << false << false;
    QTest::newRow("(1-1) scheme 2") << QStringLiteral("(1-1)") << false << QStringLiteral("TSch2.wmf") << true << true
                                    << false << true << true;
    QTest::newRow("(1-3) scheme 4") << QStringLiteral("(1-3)") << false << QStringLiteral("TSch4.wmf") << false << true
                                    << false << true << true;
    QTest::newRow("(1-2) scheme 6") << QStringLiteral("(1-2)") << false << QStringLiteral("TSch6.wmf") << true << false
                                    << false << true << true;
}

void TestConfStand::schemeShowsItsPipesAndChannels()
{
    QFETCH(QString, formula);
    QFETCH(bool, single);
    QFETCH(QString, picture);
    QFETCH(bool, returnPipe);
    QFETCH(bool, makeUp);
    QFETCH(bool, singleBox);
    QFETCH(bool, second);
    QFETCH(bool, more);
    Fixture f;
    f.toStandardPage();
    // The folder has to be set before the formula is chosen, because the choice is what loads the
    // picture.
    f.s().SchemeDir = binDir() + QLatin1Char('/');
    f.chooseFormula(formula);
    if (single)
        f.s().SingleChannel->click();
    TPageConfStand &s = f.s();
    QVERIFY(s.FormulaChosen);
    QVERIFY2(s.PictureFile.endsWith(QStringLiteral("/Images/") + picture), qPrintable(s.PictureFile));
    QVERIFY(!s.PictureMissing);
    QVERIFY(hasInk(s.Picture->pixmap(), QRect(0, 0, 535, 330)));
    QCOMPARE(s.Picture->geometry(), QRect(20, 30, 535, 330));
    QVERIFY(s.Supply->Visible());
    QCOMPARE(s.Return->Visible(), returnPipe);
    QCOMPARE(s.MakeUp->Visible(), makeUp);
    // isHidden() tells whether the box itself was hidden, whatever its parents' state.
    QCOMPARE(!s.SingleChannel->isHidden(), singleBox);
    // These rows count as visible although the group around them is still hidden further down:
    // Visible() gives the row's own state, which the scheme sets before the block is ever shown.
    QVERIFY(s.TP->T[0]->Visible() && s.TP->P[0]->Visible());
    QCOMPARE(s.TP->T[1]->Visible(), second);
    QCOMPARE(s.TP->P[1]->Visible(), second);
    QCOMPARE(s.TP->T[2]->Visible(), more);
    QCOMPARE(s.TP->T[3]->Visible(), more);
    QCOMPARE(s.TP->P[2]->Visible(), more);
    QVERIFY(s.TP->Group->isHidden());
    QVERIFY(s.Supply->Luf[1]->Visible() && s.Supply->Luf[2]->Visible());

    // One probe hides the second and third transducer of both pipes.
    f.w->Button1->click();
    f.w->Zond__1->setChecked(true);
    QVERIFY(!s.Supply->Luf[1]->Visible() && !s.Return->Luf[2]->Visible());
    QVERIFY(s.Supply->Luf[0]->Visible());
    if (single) {
        // Unticked again: the two-channel picture and the return pipe.
        f.w->Button2->click();
        // Choosing the same formula again must load the picture for the tick as it stands, TSch8
        // and not TSch0.
        f.chooseFormula(formula);
        // The probe choice resets nothing: still one channel.
        QVERIFY(s.SingleChannel->isChecked());
        QVERIFY(s.PictureFile.endsWith(QStringLiteral("TSch8.wmf")));
        // Unticking has to undo all that ticking did: the picture, the return pipe and the second
        // temperature.
        s.SingleChannel->click();
        QVERIFY(s.PictureFile.endsWith(QStringLiteral("TSch0.wmf")));
        QVERIFY(s.Return->Visible() && s.TP->T[1]->Visible());
    }
}

void TestConfStand::missingPictureIsSaidOnThePicture()
{
    Fixture f;
    f.toStandardPage();
    // Neither the scheme folder (the current directory) nor the program's folder
    // (the tests' own) holds the pictures.
    f.chooseFormula(QStringLiteral("(1-1)"));
    QVERIFY(f.s().PictureMissing);
    QVERIFY(f.s().PictureFile.isEmpty());
    // The message is drawn into the picture itself, near its top. The next check looks at rows 60
    // to 329 and finds them blank, so the ink is the text and not a scheme.
    QVERIFY(hasInk(f.s().Picture->pixmap(), QRect(10, 10, 200, 20)));
    QVERIFY(!hasInk(f.s().Picture->pixmap(), QRect(0, 60, 535, 270)));
    QVERIFY(f.s().Supply->Visible());      // the page goes on

    // The program's folder, where the build installs them.
    QX_7M::SetProgramDir(binDir());
    // A different formula is chosen after each change of folder, because the search runs on a
    // choice. This one finds nothing in the scheme folder and falls back to the program's.
    f.chooseFormula(QStringLiteral("(1-2)"));
    QVERIFY(!f.s().PictureMissing);
    QVERIFY(f.s().PictureFile.endsWith(QStringLiteral("TSch6.wmf")));
    // A picture in the scheme folder comes first.
    QVERIFY(QDir(f.dir.path()).mkpath(QStringLiteral("Images")));
    QVERIFY(QFile::copy(binDir() + QStringLiteral("/Images/TSch4.wmf"), f.path(QStringLiteral("Images/TSch4.wmf"))));
    f.chooseFormula(QStringLiteral("(1-3)"));
    // Both folders now hold TSch4.wmf, so the full path is compared; the file name alone would not
    // tell which copy was used.
    QCOMPARE(f.s().PictureFile, QDir(f.dir.path()).filePath(QStringLiteral("Images/TSch4.wmf")));
}

void TestConfStand::limitsFromTheDiameter()
{
    Fixture f;
    f.toStandardPage();
    f.chooseFormula(QStringLiteral("(1-8)"));
    TDipConf &supply = *f.s().Supply;
    TDipConf &ret = *f.s().Return;

    // The click into an empty Gmax box is what starts the calculation, and without a diameter it
    // has nothing to work with.
    QCOMPARE(messageOf([&] { QTest::mouseClick(supply.Gmax, Qt::LeftButton); }), QStringLiteral("Не задан D"));
    cw::type(supply.D, QStringLiteral("100"));
    QCOMPARE(messageOf([&] { QTest::mouseClick(supply.Gmax, Qt::LeftButton); }), QString());
    QCOMPARE(supply.Gmax->text(), QStringLiteral("141.30"));
    QCOMPARE(supply.Gmin->text(), QStringLiteral("5.65"));
    // Gmax is 0.002826 * D * D * 5, for 100 that is 141.3. Gmin is a twenty-fifth of it, 5.652,
    // shown as 5.65. The value must reach ConfStand as well as the box.
    QCOMPARE(ConfStand.PipeGmax[0], float(0.002826L * 100 * 100 * 5));

    // Gmax holds text: a click changes nothing, also after D changed.
    cw::type(supply.D, QStringLiteral("50"));
    cw::type(supply.Gmin, QStringLiteral("1"));
    QTest::mouseClick(supply.Gmin, Qt::LeftButton);
    // A diameter of 50 would give 35.33, so the old 141.30 shows that a box with text is left
    // alone. Numbers typed by the user are not overwritten by a click.
    QCOMPARE(supply.Gmax->text(), QStringLiteral("141.30"));
    QCOMPARE(supply.Gmin->text(), QStringLiteral("1"));

    // The return pipe's own handler, from a click into its Gmin box.
    cw::type(ret.D, QStringLiteral("8x"));
    // "8x" begins with a digit but is refused as a whole; no limit is worked out from the 8.
    QCOMPARE(messageOf([&] { QTest::mouseClick(ret.Gmin, Qt::LeftButton); }), QStringLiteral("Ошибка ввода D"));
    QVERIFY(ret.Gmax->text().isEmpty());
    cw::type(ret.D, QStringLiteral("80"));
    QTest::mouseClick(ret.Gmin, Qt::LeftButton);
    // For 80 the formula gives 0.002826 * 6400 * 5 = 90.432, and a twenty-fifth of that is 3.617.
    // One click fills both boxes, whichever of the two it hits.
    QCOMPARE(ret.Gmax->text(), QStringLiteral("90.43"));
    QCOMPARE(ret.Gmin->text(), QStringLiteral("3.62"));
    // The two pipes share the kind of handler but not the values: working on the return pipe
    // leaves the supply's limits as they were.
    QCOMPARE(supply.Gmax->text(), QStringLiteral("141.30"));
}

void TestConfStand::checkMessagesInOrder_data()
{
    // box: s1..s3 supply transducers, r1..r3 return, m make-up, sD sGmax sGmin rD
    // rGmax rGmin the pipes' values; the text put there; the message expected.
    QTest::addColumn<QString>("formula");
    QTest::addColumn<bool>("threeProbes");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    const QString all = QStringLiteral("(1-1)");
    QTest::newRow("supply v1 empty") << all << true << "s1" << "" << "Не задан номер ЛУФ(v1) на прямой";
    QTest::newRow("supply v1 letter") << all << true << "s1" << "12a" << "Ошибка ввода номеров ЛУФ";
    // A serial has at most eight digits, so nine digits are refused even though they are all
    // digits.
    QTest::newRow("supply v1 nine digits") << all << true << "s1" << "123456789" << "Ошибка ввода номеров ЛУФ";
    QTest::newRow("supply v2 empty") << all << true << "s2" << "" << "Не задан номер ЛУФ(v2) на прямой";
    QTest::newRow("supply v3 empty") << all << true << "s3" << "" << "Не задан номер ЛУФ(v3) на прямой";
    QTest::newRow("supply D empty") << all << true << "sD" << "" << "Не задан диаметр на прямой";
    QTest::newRow("supply D letters") << all << true << "sD" << "DN50" << "Ошибка ввода D на прямой";
    // Zero is refused for a diameter but accepted for Gmin further down, so the two boxes need
    // different range checks.
    QTest::newRow("supply D zero") << all << true << "sD" << "0" << "Ошибка ввода D на прямой";
    QTest::newRow("supply Gmax empty") << all << true << "sGmax" << "" << "Не задан Gmax на прямой";
    QTest::newRow("supply Gmax negative") << all << true << "sGmax" << "-1" << "Ошибка ввода Gmax на прямой";
    QTest::newRow("supply Gmin empty") << all << true << "sGmin" << "" << "Не задан Gmin на прямой";
    QTest::newRow("return v1 empty") << all << true << "r1" << "" << "Не задан номер ЛУФ(v1) на обратке";
    QTest::newRow("return v3 empty") << all << true << "r3" << "" << "Не задан номер ЛУФ(v3) на обратке";
    QTest::newRow("return D empty") << all << true << "rD" << "" << "Не задан диаметр на обратке";
    QTest::newRow("return Gmax empty") << all << true << "rGmax" << "" << "Не задан Gmax на обратке";
    // 1e50 is a readable number but lies beyond the largest float, about 3.4e38, and the model
    // keeps floats. It must be refused before it is narrowed.
    QTest::newRow("return Gmin beyond a float") << all << true << "rGmin" << "1e50" << "Ошибка ввода Gmin на обратке";
    QTest::newRow("make-up empty") << all << true << "m" << "" << "Не задан номер ЛУФ на подпитке";
    QTest::newRow("make-up sign") << all << true << "m" << "-7" << "Ошибка ввода номеров ЛУФ";
    // This row and the next two spoil a box that the probes or the scheme hide. The check must
    // pass over it, or the user would be asked for something not on the page.
    QTest::newRow("one probe: v2 not asked") << all << false << "s2" << "" << "";
    QTest::newRow("scheme 4: no return pipe") << QStringLiteral("(1-3)") << true << "rD" << "" << "";
    QTest::newRow("scheme 6: no make-up") << QStringLiteral("(1-2)") << true << "m" << "" << "";
    QTest::newRow("Gmin zero is a value") << all << true << "sGmin" << "0" << "";
    QTest::newRow("decimal comma") << all << true << "sGmax" << "141,3" << "";
    QTest::newRow("everything given") << all << true << "" << "" << "";
}

void TestConfStand::checkMessagesInOrder()
{
    QFETCH(QString, formula);
    QFETCH(bool, threeProbes);
    QFETCH(QString, box);
    QFETCH(QString, text);
    QFETCH(QString, message);
    Fixture f;
    f.toStandardPage(nullptr, threeProbes);
    f.chooseFormula(formula);
    f.fillPage();
    TPageConfStand &s = f.s();
    const QMap<QString, QLineEdit *> boxes = {
        {QStringLiteral("s1"), s.Supply->Luf[0]->Edit}, {QStringLiteral("s2"), s.Supply->Luf[1]->Edit},
        {QStringLiteral("s3"), s.Supply->Luf[2]->Edit}, {QStringLiteral("r1"), s.Return->Luf[0]->Edit},
        {QStringLiteral("r2"), s.Return->Luf[1]->Edit}, {QStringLiteral("r3"), s.Return->Luf[2]->Edit},
        {QStringLiteral("m"), s.MakeUp->Edit},          {QStringLiteral("sD"), s.Supply->D},
        {QStringLiteral("sGmax"), s.Supply->Gmax},      {QStringLiteral("sGmin"), s.Supply->Gmin},
        {QStringLiteral("rD"), s.Return->D},            {QStringLiteral("rGmax"), s.Return->Gmax},
        {QStringLiteral("rGmin"), s.Return->Gmin},
    };
    // The last table row names no box, which leaves the page as fillPage() made it.
    if (!box.isEmpty())
        cw::type(boxes.value(box), text);
    // A later box that is wrong too is not reached.
    if (!message.isEmpty() && box != QLatin1String("m"))
        cw::type(s.MakeUp->Edit, QString());
    QCOMPARE(f.next(), message);
    // The page number is 2 in both cases: a refused page stays, and an accepted one first shows
    // its channels.
    QCOMPARE(f.w->WizardPage, 2);
    QCOMPARE(s.TPShown, message.isEmpty());
    QCOMPARE(!s.TP->Group->isHidden(), message.isEmpty());
}

void TestConfStand::channelDefaults_data()
{
    // Per scheme and probe count: the transducer list of the rows and the chosen
    // (position, channel) of t1, P1, t2, P2, t3, P3, t4; -1 for a row left as it was.
    QTest::addColumn<QString>("formula");
    QTest::addColumn<bool>("threeProbes");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<QList<int>>("choices");
    const QStringList s3 = {QStringLiteral("12345678"), QStringLiteral("2"), QStringLiteral("3")};
    const QStringList r3 = {QStringLiteral("87654321"), QStringLiteral("5"), QStringLiteral("6")};
    const QString s1 = QStringLiteral("12345678"), r1 = QStringLiteral("87654321"), m = QStringLiteral("7");
    // Fourteen numbers are seven pairs. In this row the list holds three supply and three return
    // serials, so position 3 is the first return transducer. t3, P3 and t4 are not part of the
    // scheme and keep -1, which is no selection.
    QTest::newRow("0 three") << "(1-8)" << true << s3 + r3 << QList<int>{0, 0, 0, 0, 3, 0, 3, 0, -1, -1, -1, -1, -1, -1};
    QTest::newRow("0 one") << "(1-8)" << false << QStringList{s1, r1} << QList<int>{0, 0, 0, 0, 1, 0, 1, 0, -1, -1, -1, -1, -1, -1};
    // With seven serials the make-up is at position 6. t2 is (0, 1), the second channel of the
    // first supply transducer, and P2 is (3, 0) on the return pipe. With one probe the list
    // shrinks to three, and the same transducers are at 1 and 2.
    QTest::newRow("2 three") << "(1-1)" << true << s3 + r3 + QStringList{m} << QList<int>{0, 0, 0, 0, 0, 1, 3, 0, 6, 0, 6, 0, 6, 1};
    QTest::newRow("2 one") << "(1-1)" << false << QStringList{s1, r1, m} << QList<int>{0, 0, 0, 0, 0, 1, 1, 0, 2, 0, 2, 0, 2, 1};
    QTest::newRow("4 three") << "(1-3)" << true << s3 + QStringList{m} << QList<int>{0, 0, 0, 0, 0, 1, 1, 0, 3, 0, 3, 0, 3, 1};
    // With a single supply transducer P2 cannot go to a second one, as it does at (1, 0) in the
    // row above, and takes the second channel of the first instead.
    QTest::newRow("4 one") << "(1-3)" << false << QStringList{s1, m} << QList<int>{0, 0, 0, 0, 0, 1, 0, 1, 1, 0, 1, 0, 1, 1};
    QTest::newRow("6 three") << "(1-2)" << true << s3 + r3 << QList<int>{0, 0, 0, 0, 3, 0, 3, 0, 0, 1, 4, 0, 3, 1};
    QTest::newRow("6 one") << "(1-2)" << false << QStringList{s1, r1} << QList<int>{0, 0, 0, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1};
}

void TestConfStand::channelDefaults()
{
    QFETCH(QString, formula);
    QFETCH(bool, threeProbes);
    QFETCH(QStringList, list);
    QFETCH(QList<int>, choices);
    Fixture f;
    f.toStandardPage(nullptr, threeProbes);
    f.chooseFormula(formula);
    f.fillPage();
    QCOMPARE(f.next(), QString());
    TTPConf &tp = *f.s().TP;
    // The order is that of the table, temperature and pressure in turn, so row r reads choices 2 *
    // r and 2 * r + 1. There is no fourth pressure, hence seven rows.
    TComboBoxs *rows[7][2] = {{tp.T[0]->Luf.get(), tp.T[0]->Channel.get()}, {tp.P[0]->Luf.get(), tp.P[0]->Channel.get()},
                              {tp.T[1]->Luf.get(), tp.T[1]->Channel.get()}, {tp.P[1]->Luf.get(), tp.P[1]->Channel.get()},
                              {tp.T[2]->Luf.get(), tp.T[2]->Channel.get()}, {tp.P[2]->Luf.get(), tp.P[2]->Channel.get()},
                              {tp.T[3]->Luf.get(), tp.T[3]->Channel.get()}};
    for (int r = 0; r < 7; ++r) {
        QComboBox *luf = rows[r][0]->Box;
        QStringList items;
        for (int i = 0; i < luf->count(); ++i)
            items.append(luf->itemText(i));
        // Rows outside the scheme get the same transducer list as the others; they merely have
        // nothing selected.
        QCOMPARE(items, list);
        QCOMPARE(luf->currentIndex(), choices[2 * r]);
        if (choices[2 * r] >= 0)
            QCOMPARE(rows[r][1]->Box->currentIndex(), choices[2 * r + 1]);
        else
            QCOMPARE(rows[r][1]->Box->currentIndex(), 0);   // as the reset left it
    }
    // Sensor types and ranges keep what the reset chose.
    for (auto &t : tp.T)
        QCOMPARE(t->Type->Box->currentText(), QStringLiteral("1 Pt100 (НСХ=1,385)"));
    for (auto &p : tp.P)
        QCOMPARE(p->Range->Box->currentText(), QStringLiteral("0 1.6МПа(16.317атм)"));
    // The text colour sets the lists apart: dark red for a channel, dark green for a pressure
    // range.
    QCOMPARE(tp.T[0]->Channel->Box->palette().color(QPalette::Text), QColor(0x80, 0, 0));
    QCOMPARE(tp.P[0]->Range->Box->palette().color(QPalette::Text), QColor(0, 0x80, 0));
}

void TestConfStand::secondNextAndChangedNumbers()
{
    Fixture f;
    f.toStandardPage();
    f.chooseFormula(QStringLiteral("(1-1)"));
    f.fillPage();
    QCOMPARE(f.next(), QString());
    QVERIFY(f.s().TPShown);
    QCOMPARE(f.w->WizardPage, 2);

    // A changed transducer number hides the block; the next Next checks and
    // rebuilds it with the new number.
    cw::type(f.s().Return->Luf[0]->Edit, QStringLiteral("44"));
    // The channel rows were built from the old serial, so the block may not stay on screen;
    // leaving for the editor now would take a transducer that is no longer on the page.
    QVERIFY(!f.s().TPShown && f.s().TP->Group->isHidden());
    QCOMPARE(f.next(), QString());
    // Position 3 follows the three supply serials and is the first return transducer, the one just
    // changed.
    QCOMPARE(f.s().TP->T[0]->Luf->Box->itemText(3), QStringLiteral("44"));
    // So does the make-up number, which the rows offer too.
    cw::type(f.s().MakeUp->Edit, QString());
    QVERIFY(!f.s().TPShown);
    QCOMPARE(f.next(), QStringLiteral("Не задан номер ЛУФ на подпитке"));
    cw::type(f.s().MakeUp->Edit, QStringLiteral("9"));
    QCOMPARE(f.next(), QString());

    // A pipe value emptied while the channels are reviewed is still refused.
    cw::type(f.s().Supply->Gmin, QString());
    // The pipes' values do not appear in the channel rows, so changing one keeps the block. That
    // is why the full check has to run on this Next as well, not just on the one that opened the
    // block.
    QVERIFY(f.s().TPShown);
    QCOMPARE(f.next(), QStringLiteral("Не задан Gmin на прямой"));
    QCOMPARE(f.w->WizardPage, 2);
    cw::type(f.s().Supply->Gmin, QStringLiteral("5"));
    QCOMPARE(f.next(), QString());
    QCOMPARE(f.w->WizardPage, 3);
    // ConfQ holds the position in the formula list, where (1-1) is 1 and 0 means no formula. The
    // image's own code for it is 0.
    QCOMPARE(ConfQ[0].FormulaNo, 1);
    QCOMPARE(LufSlots[7].SerialText, QStringLiteral("00000009"));   // the make-up after the return pipe's
    // The value typed after the refusal is the one that counts, not the 5.65 that fillPage() had
    // put there.
    QCOMPARE(ConfStand.PipeGmin[0], 5.0f);
}

void TestConfStand::newProjectFileHoldsWhatTheBoxesShow()
{
    Fixture f;
    f.toStandardPage();
    f.chooseFormula(QStringLiteral("(1-8) Трехзондовый счетчик-расходомер"));
    TPageConfStand &s = f.s();
    for (int v = 0; v < 3; ++v) {
        cw::type(s.Supply->Luf[v]->Edit, kSerials[v]);
        cw::type(s.Return->Luf[v]->Edit, kSerials[3 + v]);
    }
    cw::type(s.Supply->D, QStringLiteral("100"));
    // The supply's limits come from the helper and the return's Gmax is typed over, so the file is
    // checked for both ways a box can get its value.
    QTest::mouseClick(s.Supply->Gmax, Qt::LeftButton);
    QCOMPARE(s.Supply->Gmax->text(), QStringLiteral("141.30"));
    QCOMPARE(s.Supply->Gmin->text(), QStringLiteral("5.65"));
    cw::type(s.Return->D, QStringLiteral("80"));
    QTest::mouseClick(s.Return->Gmin, Qt::LeftButton);
    QCOMPARE(s.Return->Gmin->text(), QStringLiteral("3.62"));
    cw::type(s.Return->Gmax, QStringLiteral("95.5"));     // typed over the helper's value

    QCOMPARE(f.next(), QString());      // the channels
    QCOMPARE(f.next(), QString());      // the editor
    QCOMPARE(f.w->WizardPage, 3);
    const QString saved = f.path(QStringLiteral("00000001.cfg"));
    {
        dlg::Responder r;
        // The answers are used in this order: yes to the question, then a path for the offered
        // name, then the closing message. The offered name comes from the serial of a new project,
        // 1, padded to eight digits.
        r.expect(kAccept, dlg::IDYES).expect(QStringLiteral("00000001.cfg"), dlg::IDOK, saved)
            .expect(QStringLiteral("Создан файл конфигурации"));
        f.w->Button2->click();
        CW_RESPONDED(r);
    }
    QCOMPARE(f.w->WizardPage, 4);
    const QByteArray file = cw::readFile(saved);
    QCOMPARE(file.size(), 2512);

    // The bytes the image layout gives for what the page showed.
    const struct
    {
        // Heat systems are nine bytes apart: one for the formula, two for G, two for P and four
        // for t. In the G word each slot takes five bits, so slots 4, 5 and 6 give 4 + 5 * 32 + 6
        // * 1024 = 0x18A4, stored as a4 18. The serials keep one digit in each half byte, low byte
        // first, and slots 3 and 7 stay zero.
        int offset;
        QByteArray bytes;
    } fields[] = {
        {16, QByteArray::fromHex("0777ff01")},          // highest slot + 1, slots 0-2 and 4-6, Ta built in, 19200
        {24, QByteArray::fromHex("00")},                 // sensor byte of a new project
        {32, QByteArray::fromHex("78563412" "02000000" "03000000" "00000000"
                                 "21436587" "05000000" "06000000" "00000000")},
        // t1 on the first supply transducer, t2 on the first return one: sensor type 1.
        {64, QByteArray::fromHex("0100" "0000" "0000" "0000" "0100" "0000" "0000" "0000")},
        // Heat system 1: formula 1-8, G slots 0, 1, 2; heat system 2: 1-8 on slots
        // 4, 5, 6 with t1 and P1 on slot 4; systems 3 and 4 as in the default image.
        {160, QByteArray::fromHex("072008" "0000" "00000000")},
        {169, QByteArray::fromHex("07a418" "0400" "04000000")},
        {178, QByteArray::fromHex("ff0000804000010" "4ff")},
        {187, QByteArray::fromHex("ff0000804000010" "4ff")},
        {400, QByteArray::fromHex("0300030003000300")},  // dtmin 3
    };
    // A file that is too short gives a shorter piece and so fails too; the message shows the bytes
    // found.
    for (const auto &fd : fields)
        QVERIFY2(file.mid(fd.offset, fd.bytes.size()) == fd.bytes,
                 qPrintable(QStringLiteral("offset %1: %2").arg(fd.offset).arg(QString::fromLatin1(file.mid(fd.offset, fd.bytes.size()).toHex()))));
    // Per-system values are four bytes apart and the three G limits sixteen: the second upper
    // limit of system 3 is at 416 + 16 + 8 = 440.
    const struct
    {
        int offset;
        float value;
    } floats[] = {
        {20, 1.0f},                                   // Ro
        {512, 100.0f}, {516, 80.0f},                  // D of systems 1 and 2
        {624, 0.0f}, {628, 0.0f},                     // G0
        {416, -1.0f}, {432, 141.3f}, {448, 2.0f},     // GUpper 1..3 of system 1
        {464, -1.0f}, {480, 5.65f}, {496, 37.0f},     // GLower 1..3 of system 1
        {436, 95.5f}, {484, 3.62f},                   // system 2: the return pipe as typed
        {440, 95.5f}, {488, 3.62f},                   // system 3 takes the return pipe too
        {528, 52.4f}, {576, -1.0f}, {196, 1.0f}, {212, 0.0f},
        {820, 0.06f}, {824, 60.0f}, {820 + 188 * 7, 0.06f}, {824 + 188 * 7, 60.0f},
    };
    for (const auto &fl : floats)
        QVERIFY2(floatAt(file, fl.offset) == fl.value,
                 qPrintable(QStringLiteral("offset %1: %2").arg(fl.offset).arg(floatAt(file, fl.offset))));
    // The filled area runs from 640 up to 819, right up to the first of the 188-byte records at
    // 820.
    QCOMPARE(file.mid(640, 180), QByteArray(180, '\xFF'));
}

void TestConfStand::nothingCarriesOverToTheNextProject()
{
    Fixture f;
    f.toStandardPage();
    f.chooseFormula(QStringLiteral("(1-8)"));
    f.fillPage();
    cw::type(f.s().Return->Gmax, QStringLiteral("77"));
    QCOMPARE(f.next(), QString());
    QCOMPARE(f.next(), QString());
    // For (1-8) the return pipe becomes heat system 2, so the typed 77 is now in the model. The
    // rest of the test depends on this trace being there.
    QCOMPARE(ConfQ[1].GUpper[1], 77.0f);

    // The next project: one channel, so no return pipe.
    f.w->Button12->click();
    f.w->Button8->click();
    f.w->Button2->click();
    QCOMPARE(f.w->WizardPage, 2);
    QVERIFY(f.s().Supply->D->text().isEmpty() && f.s().Return->Gmax->text().isEmpty());
    QVERIFY(!f.s().SingleChannel->isChecked());
    f.chooseFormula(QStringLiteral("(1-8)"));
    f.s().SingleChannel->click();
    cw::type(f.s().Supply->Luf[0]->Edit, QStringLiteral("1"));
    cw::type(f.s().Supply->Luf[1]->Edit, QStringLiteral("2"));
    cw::type(f.s().Supply->Luf[2]->Edit, QStringLiteral("3"));
    cw::type(f.s().Supply->D, QStringLiteral("20"));
    QTest::mouseClick(f.s().Supply->Gmax, Qt::LeftButton);
    QCOMPARE(f.next(), QString());
    QCOMPARE(f.next(), QString());
    QCOMPARE(f.w->WizardPage, 3);
    // With a single channel there is no second heat system, so its formula must be 0 again.
    QCOMPARE(ConfQ[1].FormulaNo, 0);
    QCOMPARE(ConfQ[2].GUpper[1], 0.0f);     // the return pipe of the project before is gone
    QCOMPARE(ConfQ[2].GLower[1], 0.0f);
    QCOMPARE(ConfQ[2].D, 0.0f);
    QCOMPARE(ConfQ[0].D, 20.0f);
    // Three serials on slots 0, 1 and 2 give 1 + 2 + 4 = 7. Had the return pipe's slots survived,
    // bits 4 to 6 would be set as well.
    QCOMPARE(int(LufMask), 0x07);
}

void TestConfStand::mapFromTheFinishPage()
{
    Fixture f;
    QVERIFY(f.openImage(meterImage()));
    // A file that was opened goes from the editor straight to the finish page with one Next; the
    // standard page is not passed.
    f.w->Button2->click();
    QCOMPARE(f.w->WizardPage, 4);
    QVERIFY(f.w->N4->isEnabled() && f.w->N5->isEnabled());
    QVERIFY(f.w->ToolButton1->isEnabled() && f.w->ToolButton2->isEnabled());
    const QString archive = f.path(QStringLiteral("archive"));
    QVERIFY(QDir().mkpath(archive));
    // The folder carries its closing slash, and it exists before the map is made.
    QX_7M::ArchDir = archive + QLatin1Char('/');

    // No: the printed page in the preview.
    const QString pdf = f.path(QStringLiteral("preview.pdf"));
    {
        dlg::Responder r;
        // The first question decides the form of the map. After "no" the preview follows, and its
        // answer names the file that receives the printed page.
        r.expect(QStringLiteral("Создать файл карты параметров?"), dlg::IDNO).expect(QStringLiteral("Report Preview"), 0, pdf);
        f.w->Button11->click();
        CW_RESPONDED(r);
        QCOMPARE(r.shown()[0].caption, QStringLiteral("Сообщение"));
        QCOMPARE(r.shown()[1].caption, QStringLiteral("Report Preview"));
    }
    // Making the map moves the current directory to the archive folder. Canonical paths are
    // compared because a temporary folder may be reached through a symbolic link.
    QCOMPARE(QDir(QDir::currentPath()).canonicalPath(), QDir(archive).canonicalPath());
    const QString text = pdfText(pdf);
    for (const QString &line : {QStringLiteral("КАРТА ПАРАМЕТРОВ ВЫЧИСЛИТЕЛЯ QX-7М"),
                                QStringLiteral("Номер вычислителя QX-7М: 12345678 в.7M-2.4"),
                                QStringLiteral("Тепловая система 1 Форм. (1-1) Q=M1*h1-M2*h2-Mп*h"),
                                QStringLiteral("Тепловая система 3 Форм. (3-6) Q=M1*(h1-h2)+(M1-M2)*(h2-hx)"),
                                QStringLiteral("G1: 11111111элм")})
        QVERIFY2(text.contains(line), qPrintable(line));
    // Heat system 2 must be left out, so the map prints the systems in use and not all of them.
    QVERIFY(!text.contains(QStringLiteral("Тепловая система 2")));
    QCOMPARE(f.w->RvProject1.ReportCount(), 0);     // the project is closed again

    // Yes: the document, opened with the desktop's application.
    QString opened;
    {
        dlg::Responder r;
        r.expect(QStringLiteral("Создать файл карты параметров?"), dlg::IDYES).expect(QStringLiteral(".odt"));
        f.w->Button11->click();
        CW_RESPONDED(r);
        // The name of the document is not known beforehand; it is taken from the text of the last
        // request, the one that opens it.
        opened = r.shown().last().text;
    }
    QVERIFY(QFile::exists(opened));
    QProcess unzip;
    // An .odt file is a zip archive with its text in content.xml. If unzip is not installed the
    // path is empty, the process does not start and the check on its output fails.
    unzip.start(QStandardPaths::findExecutable(QStringLiteral("unzip")), {QStringLiteral("-p"), opened, QStringLiteral("content.xml")});
    unzip.waitForFinished(20000);
    QVERIFY(QString::fromUtf8(unzip.readAllStandardOutput()).contains(QStringLiteral("Номер вычислителя QX-7М: 12345678 в.7M-2.4")));
    // This document was not given a path by the test, so the test removes it itself.
    QFile::remove(opened);

    // "Запись в файл": the document under the name chosen.
    const QString odt = f.path(QStringLiteral("map.odt"));
    {
        dlg::Responder r;
        r.expect(QStringLiteral("12345678.odt"), dlg::IDOK, odt).expect(QStringLiteral("Создан файл карты параметров"));
        f.w->ToolButton2->click();
        CW_RESPONDED(r);
    }
    QVERIFY(QFileInfo(odt).size() > 0);
    // ...on a full disk: the cause instead of the success, the older map as it was
    {
        SmallDisk disk;
        // The small disk may not be available on a machine. That part is then passed over with a
        // warning and the reason, without failing the test.
        if (disk.ok()) {
            const QString full = disk.filePath(QStringLiteral("map.odt"));
            // The older map is put there while there is still room; only then is the disk filled.
            QVERIFY(QFile::copy(odt, full));
            const auto readAll = [](const QString &path) {
                QFile file(path);
                // A file that cannot be opened reads as empty, so a lost map would show up in the
                // comparison below.
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            };
            const QByteArray before = readAll(full);
            QVERIFY(disk.leaveFree(0));
            dlg::Responder r;
            r.expect(QStringLiteral("12345678.odt"), dlg::IDOK, full)
                .expect(QStringLiteral("Не удалось записать файл ") + full + QStringLiteral("\nНет свободного места на устройстве"));
            f.w->ToolButton2->click();
            CW_RESPONDED(r);
            // The new map must not be written over the old one in place: a write that fails
            // halfway would have destroyed it. The list of files then shows that no partial file
            // stays behind either.
            QCOMPARE(readAll(full), before);
            QCOMPARE(disk.files(), QStringList{QStringLiteral("map.odt")});
        } else {
            qWarning("%s", qPrintable(disk.why()));
        }
    }

    // "Печать": the print set-up, answered with a file.
    const QString printed = f.path(QStringLiteral("printed.pdf"));
    {
        dlg::Responder r;
        // The set-up dialog is answered with output to a file, which lets the printed text be read
        // back without a printer.
        r.expect(QStringLiteral("Output Options"), dlg::pdFile, printed);
        f.w->N4->trigger();
        CW_RESPONDED(r);
    }
    QVERIFY(pdfText(printed).contains(QStringLiteral("КАРТА ПАРАМЕТРОВ ВЫЧИСЛИТЕЛЯ QX-7М")));

    // Leaving the finish page disables them again.
    f.w->Button1->click();
    // The commands belong to the finish page, so going back has to switch them off again.
    QVERIFY(!f.w->N4->isEnabled() && !f.w->ToolButton2->isEnabled());
}

QTEST_MAIN(TestConfStand)
#include "test_conf_stand.moc"
