// Heat-system editor: captions and boxes by formula, the rows a formula has, the
// kind, source and type handlers, the parameter panel, the lists rebuilt after a
// change of the transducer list.
#include "tests/config/forms/ConfWindowFixture.h"

#include <QFrame>
#include <QStyleOptionComboBox>
#include <QToolBar>
#include <QTreeWidget>

using namespace Conf;

namespace {

using cw::imageWith;
using cw::show;

// "caption" when shown, "-" when hidden.
QString seen(const TEdits &e)
{
    return e.Visible() ? e.Caption() : QStringLiteral("-");
}

// A list is reported just as shown or hidden, since the tables hold no list captions. A hidden box
// still yields one word, so every box keeps its place in the joined string.
QString seen(const TComboBoxs &l)
{
    return l.Visible() ? QStringLiteral("on") : QStringLiteral("-");
}

} // namespace

// Each test builds its own fixture, opens an image in it and then reads the widgets, and often the
// globals behind them: ConfQ, LufSlots, ConfImage, ConfModified. Those globals belong to the whole
// process, so open an image before reading them and do not count on what an earlier test left
// there.
class TestConfEditor : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parameterBoxesByFormula_data();
    void parameterBoxesByFormula();
    void rowsByFormula_data();
    void rowsByFormula();
    void undefinedChannel();
    void kindChangeKeepsBit15WithTheKinds();
    void pulseFormulasTakeInputs();
    void typeBelongsToTheTransducerChannel();
    void rightClickEmptiesKindsWithoutSource();
    void parameterPanel();
    void listsAndToolButtonsReadable();
    void listsAfterTransducerChange();
    void captionNamesTheFile();
};

// The image's formula code counts from zero in groups of sixteen: (group - 1) * 16 + (number - 1).
// So 1-16 is 15, 3-2 is 32 + 1 = 33 and 4-6 is 48 + 5 = 53. It is not the position in the
// FormulaNo list, where 4-3 is 31.
void TestConfEditor::parameterBoxesByFormula_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("immersionOff");
    QTest::addColumn<int>("calcA");
    QTest::addColumn<QString>("upper");     // G1..G3 upper boxes
    QTest::addColumn<QString>("lower");
    QTest::addColumn<QString>("extra");     // A:, Режим:, D, G0
    QTest::addColumn<QString>("coef");      // Y1..Y3, h1..h3, MxA1..MxA3
    QTest::addColumn<QString>("limits");    // t2, t3 and dt limits; P2, P3 limits

    QTest::newRow("1-1 normal") << 0 << 0 << 0 << "G1дв G2дв G3дв" << "G1дн G2дн G3дн" << "- - - -"
                                << "- - - - - - - - -" << "on on on on on";
    // The last column reads t2, t3, dt, P2, P3, so "on - on on -" means that t3 and P3 have no
    // limits while the other three do.
    QTest::newRow("1-5 one channel") << 4 << 0 << 0 << "G1дв - -" << "G1дн - -" << "- - - -"
                                     << "- - - - - - - - -" << "on - on on -";
    QTest::newRow("1-7 no t2, no P2") << 6 << 0 << 0 << "G1дв - -" << "G1дн - -" << "- - - -"
                                      << "- - - - - - - - -" << "- - - - -";
    QTest::newRow("4-3 pulse") << 50 << 0 << 0 << "G1mx G2mx -" << "Ки1 Ки2 -" << "- - - -"
                               << "- - - - - - - - -" << "- - - - -";
    QTest::newRow("4-6 pulse") << 53 << 0 << 0 << "G1mx - -" << "Ки1 - -" << "- - - -"
                               << "- - - - - - - - -" << "on - on on -";
    QTest::newRow("1-8 dual, immersion") << 7 << 0 << 0 << "Gдв Gmax xeff" << "Gдн Gmin d" << "on - on on"
                                         << "Y1 Y2 Y3 h1 h2 h3 - - -" << "- - - - -";
    // Same formula code as the row before; the two flags alone turn "xeff" into "Alpha" and bring
    // up the last three coefficient boxes.
    QTest::newRow("1-8 dual, full-bore, A const") << 7 << 1 << 1 << "Gдв Gmax Alpha" << "Gдн Gmin d" << "on - on on"
                                                  << "Y1 Y2 Y3 h1 h2 h3 MxA Inc Tbeg" << "- - - - -";
    QTest::newRow("1-16 dual") << 15 << 0 << 0 << "Gдв Gmax xeff" << "Gдн Gmin d" << "on - - -"
                               << "D1 D2 D3 h1 h2 h3 MxA1 MxA2 MxA3" << "on on on on on";
    QTest::newRow("3-2 mode") << 33 << 0 << 0 << "G1дв G2дв -" << "G1дн G2дн -" << "- on - -"
                              << "- - - - - - - - -" << "on on on on on";
    QTest::newRow("4-1 mode") << 48 << 0 << 0 << "G1дв G2дв -" << "G1дн G2дн -" << "- on - -"
                              << "- - - - - - - - -" << "on on on on on";
}

void TestConfEditor::parameterBoxesByFormula()
{
    QFETCH(int, code);
    QFETCH(int, immersionOff);
    QFETCH(int, calcA);
    QFETCH(QString, upper);
    QFETCH(QString, lower);
    QFETCH(QString, extra);
    QFETCH(QString, coef);
    QFETCH(QString, limits);
    cw::Fixture f;
    TConfImage im = imageWith(quint8(code));
    // The bit is cleared before it is set, so the table decides it whatever imageWith() put there.
    // The shift binds tighter than the OR and needs no brackets.
    im[24] = quint8((im[24] & ~2) | immersionOff << 1);
    // The word is stored low byte first and byte 164 is its high half, so bit 13 is bit 13 - 8 = 5
    // there, mask 0x20.
    im[164] = quint8((im[164] & ~0x20) | calcA << 5);     // P word bit 13
    show(f, im);
    TCont &c = f.cont(0);
    // The panel starts folded, so one call of the handler unfolds it and gives the button its
    // folding caption. A second call would fold it again.
    c.ParamsClick();
    QCOMPARE(c.Params->text(), QStringLiteral("<< Свернуть"));

    QStringList u, l;
    for (int k = 0; k < 3; ++k) {
        u << seen(*c.GUpper[k]);
        l << seen(*c.GLower[k]);
    }
    QCOMPARE(u.join(' '), upper);
    QCOMPARE(l.join(' '), lower);
    // Two of these boxes have captions the table does not spell out, so anything but "-" is
    // reduced to "on".
    QCOMPARE(QStringList({seen(*c.CalcA), seen(*c.HeatMode), seen(*c.D) == "-" ? "-" : "on",
                          seen(*c.G0) == "-" ? "-" : "on"}).join(' '),
             extra);
    QStringList k;
    // Three groups of three boxes give nine words in a fixed order; in the 1-16 row "MxA1" is
    // therefore the seventh word, the first of the last group.
    for (const auto *boxes : {&c.YCoef, &c.HCoef, &c.MxA}) {
        for (const auto &e : *boxes)
            k << seen(*e);
    }
    QCOMPARE(k.join(' '), coef);
    auto on = [](const TEdits &e) { return e.Visible() ? QStringLiteral("on") : QStringLiteral("-"); };
    QCOMPARE(QStringList({on(*c.TMin[1]), on(*c.TMin[2]), on(*c.DtMin), on(*c.PMin[1]), on(*c.PMin[2])}).join(' '),
             limits);
    // The first limits and the programmed values are always there.
    for (const TEdits *e : {c.TMin[0].get(), c.THigh[0].get(), c.TxValue.get(), c.PMin[0].get(), c.PxValue.get()})
        QVERIFY(e->Visible());
    // The number comes from the image and is shown with four decimals. It is the same for each
    // formula in the table: the formula changes the caption of the box, not its value.
    QCOMPARE(c.GUpper[0]->Text(), QStringLiteral("10.2500"));
}

// A row that the formula lacks is recognised by its empty source list, not by a hidden widget, so
// the test counts items.
void TestConfEditor::rowsByFormula_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("t3Indication");   // image byte 24 bit 0
    QTest::addColumn<QString>("rows");       // G1..G3, t1..t4, P1..P3 with items
    QTest::newRow("1-1 all rows") << 0 << 1 << "G1 G2 G3 t1 t2 t3 t4 P1 P2 P3";
    // The indication bit adds t3 and nothing else: with it set, 1-5 still has no G3 and no P3.
    QTest::newRow("1-5, t3 indication on") << 4 << 1 << "G1 t1 t2 t3 P1 P2";
    QTest::newRow("1-5, t3 indication off") << 4 << 0 << "G1 t1 t2 P1 P2";
    QTest::newRow("2-3, t3 indication off") << 18 << 0 << "G1 G2 t1 t2 P1 P2";
    QTest::newRow("4-2") << 49 << 1 << "G1";
    QTest::newRow("1-14 no parameter set") << 13 << 1 << "";
    QTest::newRow("1-15 no parameter set") << 14 << 1 << "";
}

void TestConfEditor::rowsByFormula()
{
    QFETCH(int, code);
    QFETCH(int, t3Indication);
    QFETCH(QString, rows);
    cw::Fixture f;
    TConfImage im = imageWith(quint8(code));
    im[24] = quint8((im[24] & ~1) | t3Indication);
    show(f, im);
    TCont &c = f.cont(0);
    QStringList got;
    for (int n = 0; n < 3; ++n) {
        if (c.GSource[n]->Box->count() > 0)
            got << QStringLiteral("G%1").arg(n + 1);
    }
    for (int n = 0; n < 4; ++n) {
        if (c.TSource[n]->Box->count() > 0)
            got << QStringLiteral("t%1").arg(n + 1);
    }
    for (int n = 0; n < 3; ++n) {
        if (c.PSource[n]->Box->count() > 0) {
            got << QStringLiteral("P%1").arg(n + 1);
            QCOMPARE(c.PChannel[n]->Box->count(), 2);   // never channel "3"
        }
    }
    QCOMPARE(got.join(' '), rows);
    // This holds for 1-14 and 1-15 too, which have no rows at all. Only the empty formula "-"
    // disables the button, as pulseFormulasTakeInputs() checks.
    QVERIFY(c.Params->isEnabled());
}

void TestConfEditor::undefinedChannel()
{
    cw::Fixture f;
    // Each row takes five bits of the G word, the slot or input in the low ones and the kind
    // above; three rows fill bits 0 to 14 and leave bit 15 for the word as a whole. With it set,
    // rows of kind 2 ("p1") and 3 ("p2") are undefined, while G1 of kind 0 keeps its normal boxes.
    show(f, imageWith(0, quint16(fx::gField(0, 1, 0) | fx::gField(1, 2, 2) | fx::gField(2, 3, 3) | 0x8000)));
    TCont &c = f.cont(0);
    QCOMPARE(c.GUpper[0]->Caption(), QStringLiteral("G1дв"));
    for (int k = 1; k < 3; ++k) {
        QCOMPARE(c.GUpper[k]->Caption(), QStringLiteral("G%1").arg(k + 1));
        QCOMPARE(c.GUpper[k]->Text(), QStringLiteral("неопред."));
        QVERIFY(!c.GLower[k]->Visible());
    }
    // Inputs, not transducer positions: "ТК3" and "ТК4".
    QCOMPARE(f.list(1, "GSource2")->currentText(), QStringLiteral("ТК3"));
    // The stored number counts from zero, so 3 is shown as "ТК4".
    QCOMPARE(f.list(1, "GSource3")->currentText(), QStringLiteral("ТК4"));
    QCOMPARE(f.list(1, "GKind3")->currentText(), QStringLiteral("p2"));
}

void TestConfEditor::kindChangeKeepsBit15WithTheKinds()
{
    cw::Fixture f;
    show(f, imageWith(0, quint16(fx::gField(0, 1, 3) | fx::gField(1, 2, 2) | fx::gField(2, 6, 0) | 0x8000)));
    TCont &c = f.cont(0);
    // Bit 15 is shared by the three rows. G1 gives up its "p" kind, but the bit has to stay as
    // long as another row has one.
    cw::choose(f.list(1, "GKind1"), 0);          // G1 to "элм"; G2 still "p1"
    QVERIFY(c.Q.GWord & 0x8000);
    QCOMPARE(c.GUpper[1]->Text(), QStringLiteral("неопред."));
    QVERIFY(ConfModified);
    cw::choose(f.list(1, "GKind2"), 1);          // G2 to "имп": no "p" kind left
    QVERIFY(!(c.Q.GWord & 0x8000));
    QCOMPARE(c.GUpper[1]->Caption(), QStringLiteral("G2дв"));
    QCOMPARE(f.list(1, "GSource2")->count(), 2);  // the pulse inputs
    cw::choose(f.list(1, "GSource1"), 2);
    // The encoder writes what the editor shows.
    PackConfImage();
    // The G word lies low byte first at byte 161, right after the formula code of heat system 1.
    const quint16 g = quint16(ConfImage[161] | ConfImage[162] << 8);
    QCOMPARE(g & 0x8000, c.Q.GWord & 0x8000);
    QCOMPARE(g & 0x1F, fx::gField(0, 6, 0));     // position 2 is slot 6
    // G3 gets a "p" kind by hand and the bit comes back, so the editor derives it from the current
    // kinds instead of remembering what the file had.
    cw::choose(f.list(1, "GKind3"), 2);
    QVERIFY(c.Q.GWord & 0x8000);
    QCOMPARE(c.GUpper[2]->Text(), QStringLiteral("неопред."));
}

void TestConfEditor::pulseFormulasTakeInputs()
{
    cw::Fixture f;
    show(f, imageWith(0));
    TCont &c = f.cont(0);
    cw::choose(f.list(1, "FormulaNo"), 31);      // (4-3)
    for (int n = 0; n < 2; ++n) {
        // The test has not touched the kind lists: the change of formula itself sets kind 1 and
        // refills the sources with the pulse inputs.
        QCOMPARE(c.Q.GKind[n], 1);
        QCOMPARE(c.GKind[n]->Box->currentText(), QStringLiteral("имп"));
        QStringList items;
        for (int i = 0; i < c.GSource[n]->Box->count(); ++i)
            items << c.GSource[n]->Box->itemText(i);
        QCOMPARE(items, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
    }
    QCOMPARE(c.GUpper[0]->Caption(), QStringLiteral("G1mx"));
    QVERIFY(ConfModified);

    cw::choose(f.list(1, "FormulaNo"), 30);      // (4-2): G1 only
    QCOMPARE(c.Q.GKind[0], 1);
    // Going to a formula with fewer rows has to empty the second list, or G2 would go on offering
    // the inputs of the formula before.
    QCOMPARE(c.GSource[1]->Box->count(), 0);

    cw::choose(f.list(1, "FormulaNo"), 0);       // "-": rows empty, no parameters
    QCOMPARE(c.GSource[0]->Box->count(), 0);
    QVERIFY(!c.Params->isEnabled());
}

void TestConfEditor::typeBelongsToTheTransducerChannel()
{
    cw::Fixture f;
    TConfImage im = imageWith(0);
    // Heat system 3 ("3-6 ") has t2 on slot 4, channel 2, as heat system 1 has; Ta too.
    fx::putDesc(im, 2, 37, quint16(fx::gField(0, 4, 0)), quint16(fx::pField(0, 4, 1)),
                fx::tField(0, 6, 0) | fx::tField(1, 4, 1));
    // Ta packs its slot and channel into one byte, the channel from bit 3 up: 1 << 3 | 4 = 12 is
    // slot 4, second channel.
    im[18] = quint8(1 << 3 | 4);
    show(f, im);
    QCOMPARE(f.common().TaSource->Box->currentText(), QStringLiteral("12345678"));
    const int before = LufSlots[4].ChannelTypes[1];
    // The flip relies on the image's type being 0 or 1; a type of 2 would give -1, which is no
    // item of the list.
    const int other = 1 - before;
    cw::choose(f.list(1, "TType2"), other);
    // The type is held once per transducer channel, so a single choice must reach t2 of system 1,
    // t2 of system 3 and Ta. A box left behind would show a second type for the same channel.
    QCOMPARE(LufSlots[4].ChannelTypes[1], other);
    QCOMPARE(f.list(3, "TType2")->currentIndex(), other);
    QCOMPARE(ConfQ[2].TType[1], other);
    QCOMPARE(f.common().TaType->Box->currentIndex(), other);
    // A pressure range likewise: P2 of system 1 and P1 of system 3 on slot 4, channel 2.
    cw::choose(f.list(1, "PType2"), 3);
    // ChannelTypes holds the pressure channels from index 3 on, after the temperature ones, so the
    // second pressure channel is 3 + 1 = 4.
    QCOMPARE(LufSlots[4].ChannelTypes[4], 3);
    QCOMPARE(f.list(3, "PType1")->currentText(), QStringLiteral("3 свободн. конф.   "));
}

void TestConfEditor::rightClickEmptiesKindsWithoutSource()
{
    cw::Fixture f;
    // G2 on slot 2, which holds no transducer: its source list shows nothing.
    show(f, imageWith(0, quint16(fx::gField(0, 1, 0) | fx::gField(1, 2, 0) | fx::gField(2, 6, 0))));
    TCont &c = f.cont(0);
    // This is the precondition of the test: if G2 showed a source, its kind would have no reason
    // to be emptied.
    QVERIFY(!c.GSource[1]->ShowsText());
    // The signal stands in for a real right click. It comes from the G1 box, yet the handler looks
    // at all three rows and empties the kind just where no source is shown.
    Q_EMIT c.GKind[0]->Box->customContextMenuRequested(QPoint(1, 1));
    QCOMPARE(c.GKind[1]->Box->count(), 0);
    QCOMPARE(c.GKind[0]->Box->currentText(), QStringLiteral("элм"));
    QCOMPARE(c.GKind[2]->Box->currentText(), QStringLiteral("элм"));
}

void TestConfEditor::parameterPanel()
{
    cw::Fixture f;
    show(f, imageWith(0));
    TCont &c = f.cont(0);
    // isVisibleTo() asks whether the widget would show if the group did, so the answer does not
    // depend on the window being on screen.
    auto shown = [&c](QWidget *w) { return w->isVisibleTo(c.Group); };
    QVERIFY(!shown(c.ParamsPanel));
    c.Params->click();
    QVERIFY(shown(c.ParamsPanel));
    QVERIFY(shown(c.GroupG) && !shown(c.GroupT) && !shown(c.GroupP));
    // The button of the open group is the disabled one, which also marks which group is open.
    QVERIFY(!c.ParamsG->isEnabled() && c.ParamsT->isEnabled());
    c.ParamsT->click();
    QVERIFY(shown(c.GroupT) && !shown(c.GroupG));
    QVERIFY(c.ParamsG->isEnabled() && !c.ParamsT->isEnabled());
    c.Params->click();
    QVERIFY(!shown(c.ParamsPanel));
    QCOMPARE(c.Params->text(), QStringLiteral("Параметры >>"));
    c.Params->click();
    cw::choose(f.list(1, "FormulaNo"), 2);       // showing a heat system folds the panel
    QVERIFY(!shown(c.ParamsPanel));
}

void TestConfEditor::listsAfterTransducerChange()
{
    cw::Fixture f;
    // Heat system 1: G1 "элм" on slot 1, G2 "имп" input 2; Ta on slot 6.
    TConfImage im = imageWith(0, quint16(fx::gField(0, 1, 0) | fx::gField(1, 1, 1) | fx::gField(2, 6, 0)));
    im[18] = quint8(2 << 3 | 6);
    show(f, im);
    f.w->show();
    // The list is changed through the transducer page, as a user would do it: adding there raises
    // LufListChanged, and ShowSheetQ() later rebuilds the lists and clears the flag.
    f.w->EditPages->setCurrentWidget(f.w->PageConfLUF->Sheet);
    TPageConfLUF &luf = *f.w->PageConfLUF;
    luf.LufView->setCurrentItem(luf.LufView->topLevelItem(2));
    luf.LufViewClick();
    cw::type(luf.LufEdit, QStringLiteral("555"));
    luf.LufAdd->click();
    QVERIFY(LufListChanged);

    f.w->ShowSheetQ();
    QVERIFY(!LufListChanged);
    TCont &c = f.cont(0);
    // LufList begins with "-" and follows the slot order with serials padded to eight digits, so
    // the new one lands between slots 1 and 4. The source lists leave out "-", hence four items in
    // each.
    QCOMPARE(LufList, (QStringList{"-", "11111111", "00000555", "12345678", "00000001"}));
    // Positions have moved: index 1 was 12345678 and is now 00000555. The selection is therefore
    // dropped instead of pointing at another transducer.
    QVERIFY(!c.GSource[0]->ShowsText());
    QCOMPARE(c.GSource[0]->Box->count(), 4);
    // Pulse inputs do not come from the transducer list, so the stored input 1 still reads "2".
    QCOMPARE(c.GSource[1]->Box->currentText(), QStringLiteral("2"));
    for (int n = 0; n < 4; ++n) {
        QVERIFY(!c.TSource[n]->ShowsText());
        QCOMPARE(c.TSource[n]->Box->count(), 4);
    }
    QVERIFY(!c.PSource[0]->ShowsText());
    // The Ta sensor is found by its slot.
    QCOMPARE(f.common().TaSource->Box->currentText(), QStringLiteral("00000001"));
    // The model keeps its references until the user chooses again.
    QCOMPARE(c.Q.TSlot[1], 4);
}

void TestConfEditor::captionNamesTheFile()
{
    cw::Fixture f;
    show(f, imageWith(0), QStringLiteral("12345678_2.cfg"));
    QCOMPARE(f.w->windowTitle(), QStringLiteral("Настройка конфигурации. Прибор 12345678_2"));
    QCOMPARE(ConfName, QStringLiteral("12345678_2"));
    // Filling the boxes while a file is opened must not count as a change by the user.
    QVERIFY(!ConfModified);
}

QTEST_MAIN(TestConfEditor)

// The transducer lists show whole serials (02107000, 02107001 and 02107002 are
// told apart), every list its widest item; the tool buttons hold their pictures.
void TestConfEditor::listsAndToolButtonsReadable()
{
    cw::Fixture f;
    Conf::TConfImage im = cw::meterImage();
    const quint32 serials[3] = {0x02107000, 0x02107001, 0x02107002};
    const int slotOf[3] = {1, 4, 6};
    // Serials lie from byte 32, four bytes per slot, so slots 1, 4 and 6 are at 36, 48 and 56. The
    // hexadecimal digits are the digits shown: 0x02107002 reads "02107002".
    for (int i = 0; i < 3; ++i)
        fx::put32(im, 32 + 4 * slotOf[i], serials[i]);
    QVERIFY(f.openImage(im));
    int checked = 0;
    for (int hs : {1, 3})
        for (QComboBox *c : f.w->findChild<QGroupBox *>(QStringLiteral("Cont%1").arg(hs))->findChildren<QComboBox *>()) {
            if (c->count() == 0 || !c->isVisibleTo(f.w.get()))
                continue;
            QStyleOptionComboBox o;
            o.initFrom(c);
            // The style is asked for the text field alone, without the arrow and the frame, since
            // that is the width a serial really has.
            const int room = c->style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, c).width();
            int widest = 0;
            for (int i = 0; i < c->count(); ++i)
                widest = std::max(widest, c->fontMetrics().horizontalAdvance(c->itemText(i)));
            QVERIFY2(widest <= room, qPrintable(QStringLiteral("%1: %2 in %3").arg(c->objectName()).arg(widest).arg(room)));
            ++checked;
        }
    // Lists that are empty or hidden are skipped above, so without this count the loop could pass
    // having measured nothing.
    QVERIFY(checked > 20);
    QCOMPARE(f.list(1, "TSource1")->itemText(2), QStringLiteral("02107002"));
    for (QToolButton *b : {f.w->ToolButton1, f.w->ToolButton2}) {
        // Four pixels more than the icon in both directions leave room for the button's border; a
        // smaller button would cut the picture.
        QVERIFY2(b->height() >= f.w->ToolBar1->iconSize().height() + 4 && b->width() >= f.w->ToolBar1->iconSize().width() + 4,
                 qPrintable(QStringLiteral("%1: %2 x %3").arg(b->objectName()).arg(b->width()).arg(b->height())));
        QVERIFY(f.w->ToolBar1->rect().contains(b->geometry()));
    }
}

#include "test_conf_editor.moc"
