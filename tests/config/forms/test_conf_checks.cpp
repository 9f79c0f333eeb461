// Input checks of the configuration window: every message of the box check in its
// order, the ranges of the integer fields, untouched values kept to the bit, the
// flow-transducer sheet and the rule that a changed transducer list must be chosen
// from again.
#include "tests/config/forms/ConfWindowFixture.h"

#include <QTreeWidget>

using namespace Conf;

namespace {

using cw::show;

// Heat system 1 as cw::imageWith gives it; heat system 3 without formula.
TConfImage imageWith(quint8 code, quint16 gWord = quint16(fx::gField(0, 1, 0) | fx::gField(1, 4, 0) | fx::gField(2, 6, 0)))
{
    // Descriptor index 2 is heat system 3. Systems 2 and 4 already have codes without a formula in
    // fx::realImage, so heat system 1 is the one whose boxes are checked.
    TConfImage im = cw::imageWith(code, gWord);
    fx::putDesc(im, 2, 0xFF, 0, 0, 0);
    return im;
}

// "Ro", "PrintAdapterText", "Poly<t>Pa<c>" or "<heat system>:<box>".
QLineEdit *target(cw::Fixture &f, const QString &name)
{
    // "1:TMin1" is box TMin1 of heat system 1; a name without a colon is looked up on the sheet of
    // common parameters. A box that is not found gives null, which the caller has to test.
    if (name.contains(QLatin1Char(':'))) {
        const QStringList p = name.split(QLatin1Char(':'));
        return f.edit(p[0].toInt(), p[1].toLatin1().constData());
    }
    return f.w->PageConfComPar->Sheet->findChild<QLineEdit *>(name);
}

} // namespace

// The configuration model is global. Each test therefore builds its own cw::Fixture, which resets
// the model and opens a new window, so that no test depends on what an earlier one left. A
// responder is set up before the action that opens a dialog.
class TestConfChecks : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void checkMessagesInOrder_data();
    void checkMessagesInOrder();
    void valuesReachTheModel();
    void untouchedValuesKeepEveryBit();
    void transducerSheet_data();
    void transducerSheet();
    void deleteKeepsChannelTypes();
    void changedTransducerListMustBeChosenAgain();
    void transducerChangeAloneIsAsked();
    void danglingReferences();
};

void TestConfChecks::checkMessagesInOrder_data()
{
    // Formula codes count from 0: 0 is "1-1", 7 is "1-8" and 15 is "1-16".
    QTest::addColumn<int>("code");          // formula of heat system 1
    QTest::addColumn<int>("calcA");
    QTest::addColumn<QStringList>("edits"); // box=text
    QTest::addColumn<QString>("message");   // empty: the check passes

    auto row = [](const char *name, int code, int calcA, const QStringList &edits, const QString &message) {
        QTest::newRow(name) << code << calcA << edits << message;
    };
    const QString e = QStringLiteral("Ошибка ввода \"%1\"");
    row("nothing changed", 0, 0, {}, QString());
    row("Ro", 0, 0, {"Ro=abc"}, QStringLiteral("Ошибка ввода Ro"));
    // Rows with two wrong boxes pin the order of the check. Here the edits list the limit first,
    // yet the message must be the one about Ro.
    row("Ro before a limit", 0, 0, {"1:TMin1=x", "Ro=1..2"}, QStringLiteral("Ошибка ввода Ro"));
    row("adapter", 0, 0, {"PrintAdapterText=12a"}, e.arg("Адрес адаптера печати"));
    // The value counts, not the length of the text: valuesReachTheModel enters 00123456 and it is
    // accepted.
    row("adapter past six digits", 0, 0, {"PrintAdapterText=1000000"}, e.arg("Адрес адаптера печати"));
    row("1-8 D", 7, 0, {"1:D=", "1:G0=x"}, e.arg("D"));
    row("1-8 G0", 7, 0, {"1:G0=x", "1:GUpper1=x"}, e.arg("G0"));
    // G limits by formula group: III (all others), I (pulse), II (dual).
    const char *groupIII[] = {"G1дв1", "G1дн", "G2дв", "G2дн", "G3дв", "G3дн"};
    const char *groupI[] = {"G1mx", "Ки1", "G2mx", "Ки2", "G3дв", "G3дн"};
    const char *groupII[] = {"Gдв", "Gдн", "Gmax", "Gmin", "xeff", "d"};
    // The same six boxes carry different labels in each formula group. A wrong GUpper1 is reported
    // as G1дв with code 0, G1mx with code 50 and Gдв with code 15, so the loop adds three rows for
    // each box.
    const char *boxes[] = {"GUpper1", "GLower1", "GUpper2", "GLower2", "GUpper3", "GLower3"};
    for (int i = 0; i < 6; ++i) {
        const QString box = QStringLiteral("1:%1=?").arg(QLatin1String(boxes[i]));
        QTest::newRow(qPrintable(QStringLiteral("III %1").arg(QLatin1String(boxes[i])))) << 0 << 0 << QStringList{box}
                                                                                         << e.arg(QString::fromUtf8(groupIII[i]));
        QTest::newRow(qPrintable(QStringLiteral("I %1").arg(QLatin1String(boxes[i])))) << 50 << 0 << QStringList{box}
                                                                                       << e.arg(QString::fromUtf8(groupI[i]));
        QTest::newRow(qPrintable(QStringLiteral("II %1").arg(QLatin1String(boxes[i])))) << 15 << 0 << QStringList{box}
                                                                                        << e.arg(QString::fromUtf8(groupII[i]));
    }
    // With calcA set, the box that group II otherwise reports as xeff is reported as Alpha.
    row("II G3 upper with A constant", 15, 1, {"1:GUpper3=?"}, e.arg("Alpha"));
    // Code 7 uses the labels of group II as code 15 does, so GLower3 is d, and it is reported
    // before the wrong YCoef1.
    row("G limits before Y", 7, 0, {"1:YCoef1=?", "1:GLower3=?"}, e.arg("d"));
    row("1-8 Y2", 7, 0, {"1:YCoef2=", "1:HCoef1=?"}, e.arg("Y2"));
    row("1-16 D1", 15, 0, {"1:YCoef1=?"}, e.arg("D1"));
    row("h3", 15, 0, {"1:HCoef3=?", "1:MxA1=?"}, e.arg("h3"));
    row("1-16 MxA2", 15, 0, {"1:MxA2=?"}, e.arg("MxA2"));
    // For code 7 the first three MxA boxes have the labels MxA, Inc and Tbeg, while code 15
    // numbers them, as in MxA2 above.
    row("1-8 MxA1", 7, 0, {"1:MxA1=?"}, QStringLiteral("Ошибка ввода \"MxA"));
    row("1-8 Inc", 7, 0, {"1:MxA2=?"}, QStringLiteral("Ошибка ввода \"Inc"));
    row("1-8 Tbeg", 7, 0, {"1:MxA3="}, QStringLiteral("Ошибка ввода \"Tbeg"));
    // Both boxes hold a wrong text, but the formula with code 0 uses neither, so the check must
    // pass without a message.
    row("Y only for dual formulas", 0, 0, {"1:YCoef1=?", "1:MxA1=?"}, QString());
    row("t1min", 0, 0, {"1:TMin1=x", "1:TMax1=x"}, e.arg("t1min"));
    row("t3max past 16 bits", 0, 0, {"1:TMax3=70000"}, e.arg("t3max"));
    row("t2dn", 0, 0, {"1:TLow2=1.5"}, e.arg("t2dn"));
    // One below the lowest signed 16-bit value; the row with the limits at their ends shows that
    // -32768 itself is accepted.
    row("t1dv below 16 bits", 0, 0, {"1:THigh1=-32769"}, e.arg("t1dv"));
    row("dtmin", 0, 0, {"1:DtMin=", "1:DtLow=x"}, e.arg("dtmin"));
    row("dtdn", 0, 0, {"1:DtLow=x", "1:TxValue=x"}, e.arg("dtdn"));
    row("tx", 0, 0, {"1:TxValue=40000"}, e.arg("tx"));
    row("t limits before P limits", 0, 0, {"1:PMin1=x", "1:THigh3=x"}, e.arg("t3dv"));
    row("P1min past a signed byte", 0, 0, {"1:PMin1=300"}, e.arg("P1min"));
    row("P2max", 0, 0, {"1:PMax2=-129"}, e.arg("P2max"));
    row("P3dn", 0, 0, {"1:PLow3=$10"}, e.arg("P3dn"));
    row("P1dv", 0, 0, {"1:PHigh1=x", "1:PxValue=x"}, e.arg("P1dv"));
    // One past the highest signed byte; +127, with its sign, is accepted in the next row.
    row("Px", 0, 0, {"1:PxValue=128"}, e.arg("Px"));
    row("limits at their ends", 0, 0, {"1:TMin1=-32768", "1:TMax1=32767", "1:PMin1=-128", "1:PxValue=+127"}, QString());
    // The polynomial is edited first but Px is reported, so the heat systems are checked before
    // the polynomials.
    row("heat systems before polynomials", 0, 0, {"Poly1Pa2=q", "1:PxValue=x"}, e.arg("Px"));
    row("polynomial", 0, 0, {"Poly1Pa2=q"}, QStringLiteral("Ошибка ввода коэффициента полинома"));
    row("a system without formula is not read", 0, 0, {"3:TMin1=x", "3:GUpper1=x"}, QString());
}

void TestConfChecks::checkMessagesInOrder()
{
    QFETCH(int, code);
    QFETCH(int, calcA);
    QFETCH(QStringList, edits);
    QFETCH(QString, message);
    cw::Fixture f;
    TConfImage im = imageWith(quint8(code));
    // Byte 164 is the high byte of heat system 1's P word, which starts at 160 + 3. Bit 5 of that
    // byte is bit 13 of the word, so calcA 1 sets 0x20 and calcA 0 clears it.
    im[164] = quint8((im[164] & ~0x20) | calcA << 5);
    show(f, im);
    for (const QString &edit : edits) {
        // The split is at the first equals sign; "1:D=" leaves an empty text, which is how a row
        // empties a box.
        const qsizetype eq = edit.indexOf(QLatin1Char('='));
        QLineEdit *box = target(f, edit.left(eq));
        QVERIFY2(box, qPrintable(edit));
        cw::type(box, edit.mid(eq + 1));
    }
    dlg::Responder r;
    if (!message.isEmpty())
        r.expect(message);
    const bool ok = f.w->Check_Conf();
    CW_RESPONDED(r);
    QCOMPARE(ok, message.isEmpty());
    // The whole text is compared here, and only for rows that expect a message, since last() needs
    // a non-empty list.
    if (!message.isEmpty())
        QCOMPARE(r.shown().last().text, message);
}

void TestConfChecks::valuesReachTheModel()
{
    cw::Fixture f;
    TConfImage im = imageWith(0);
    im[31] = 0x77;          // adapter byte 3: not an address digit pair, kept
    show(f, im);
    TPageConfComPar &c = f.common();
    cw::type(c.PrintAdapterText->Edit, QStringLiteral("00123456"));
    // A comma is taken as the decimal separator although the fixture sets a point.
    cw::type(c.Ro->Edit, QStringLiteral("1,25"));
    cw::type(f.edit(1, "GUpper2"), QStringLiteral("7.5"));
    cw::type(f.edit(1, "TMax3"), QStringLiteral("-32768"));
    cw::type(f.edit(1, "PLow2"), QStringLiteral("-128"));
    cw::type(c.Poly[2][0]->Edit, QStringLiteral("-0.5"));
    cw::type(c.Poly[0][1]->Edit, QString());
    dlg::Responder r;
    QVERIFY(f.w->Check_Conf());
    CW_RESPONDED(r);
    // The address is stored as digit pairs, lowest first: 00123456 becomes 56 34 12. The fourth
    // byte is not part of the address and must stay 0x77.
    QCOMPARE(PrintAdapter, (std::array<quint8, 4>{0x56, 0x34, 0x12, 0x77}));
    QCOMPARE(PrintAdapterText, QStringLiteral("00123456"));
    QCOMPARE(Ro, 1.25f);
    // Box names count from 1 and the model's arrays from 0, so GUpper2 of heat system 1 is
    // ConfQ[0].GUpper[1].
    QCOMPARE(ConfQ[0].GUpper[1], 7.5f);
    QCOMPARE(ConfQ[0].TMax[2], qint16(-32768));
    QCOMPARE(ConfQ[0].PLow[1], qint8(-128));
    QCOMPARE(PressurePoly[2][0], -0.5f);
    // A polynomial type takes three floats, 12 bytes, so type 2 starts at 80 + 24. This is read
    // before PackConfImage, so Check_Conf itself must write the polynomials into the image.
    QCOMPARE(fx::get32(ConfImage, 80 + 24), std::bit_cast<quint32>(-0.5f));
    // An emptied polynomial is "not set" in the image; the model keeps its value.
    QCOMPARE(fx::get32(ConfImage, 84), 0xFFFFFFFFu);
    QCOMPARE(PressurePoly[0][1], 1.6f);
    PackConfImage();
    // The four adapter bytes 56 34 12 77, read lowest first, make 0x77123456.
    QCOMPARE(fx::get32(ConfImage, 28), 0x77123456u);
}

// These values need many digits, so a number rounded for display and read back could differ in its
// last bits. Check_Conf must leave a value alone when its box was not edited.
void TestConfChecks::untouchedValuesKeepEveryBit()
{
    cw::Fixture f;
    TConfImage im = imageWith(7);                 // "1-8 ": every float box is read
    fx::putF(im, 20, 0.123456789f);               // Ro
    // The table has 16 bytes per limit and 4 per heat system, so 416 + 16 is the second upper
    // limit of heat system 1.
    fx::putF(im, 416 + 16, 1.23456789f);          // G2 upper
    fx::putF(im, 464, 1e-7f);                     // G1 lower
    fx::putF(im, 512, 100.00001f);                // D
    fx::putF(im, 196 + 32, 1.2345678e-7f);        // MxA 3
    fx::putF(im, 88, 3.3333333f);                 // polynomial type 0, Pa2
    // The box looks like an emptied one, which would be written as 0xFFFFFFFF; as nobody edited
    // it, this exact pattern has to survive.
    fx::put32(im, 92, 0x7FC00001);                // a NaN pattern, shown as an empty box
    show(f, im);
    dlg::Responder r;
    QVERIFY(f.w->Check_Conf());
    CW_RESPONDED(r);
    PackConfImage();
    // The comparison is made on the bits because a NaN never equals itself as a float.
    for (int o : {20, 416 + 16, 464, 512, 196 + 32, 88, 92})
        QCOMPARE(fx::get32(ConfImage, o), fx::get32(im, o));
}

void TestConfChecks::transducerSheet_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<quint32>("bcd");
    // A serial is padded to eight digits, and its BCD form reads the same in hexadecimal: 42
    // becomes 0x00000042.
    QTest::newRow("42") << "42" << true << "00000042" << 0x00000042u;
    QTest::newRow("eight digits") << "87654321" << true << "87654321" << 0x87654321u;
    // A refused entry leaves the serial that slot 1 has in fx::realImage, in the list as well as
    // in the model.
    QTest::newRow("letters") << "abc" << false << "11111111" << 0x11111111u;
    QTest::newRow("nine digits") << "123456789" << false << "11111111" << 0x11111111u;
    QTest::newRow("sign") << "-5" << false << "11111111" << 0x11111111u;
    QTest::newRow("empty") << "" << false << "11111111" << 0x11111111u;
}

void TestConfChecks::transducerSheet()
{
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QFETCH(QString, shown);
    QFETCH(quint32, bcd);
    cw::Fixture f;
    show(f, imageWith(0));
    TPageConfLUF &luf = *f.w->PageConfLUF;
    luf.LufView->setCurrentItem(luf.LufView->topLevelItem(1));
    // Selecting the item in code is followed by a direct call of the click handler, which fills
    // the edit box and sets the state of the delete button.
    luf.LufViewClick();
    QCOMPARE(luf.LufEdit->text(), QStringLiteral("11111111"));
    QVERIFY(luf.LufDelete->isEnabled());
    cw::type(luf.LufEdit, text);
    dlg::Responder r;
    if (!taken)
        r.expect(QStringLiteral("Ошибка ввода!"));
    luf.LufAdd->click();
    CW_RESPONDED(r);
    QCOMPARE(luf.RowSerial(1), shown);
    QCOMPARE(LufSlots[1].SerialText, shown);
    const auto &b = LufSlots[1].SerialBcd;
    // The lowest digit pair comes first, so 87654321 is held as 21 43 65 87. The top byte is
    // widened before the shift, as 0x87 moved up 24 bits does not fit a signed int.
    QCOMPARE(quint32(b[0] | b[1] << 8 | b[2] << 16 | quint32(b[3]) << 24), bcd);
    // A refused entry must not mark the list or the configuration as changed, or the user would be
    // asked about a change that was never made.
    QCOMPARE(LufListChanged, taken);
    QCOMPARE(ConfModified, taken);
    QVERIFY(LufMask & 0x02);

    // A new transducer in an empty slot.
    luf.LufView->setCurrentItem(luf.LufView->topLevelItem(7));
    luf.LufViewClick();
    QVERIFY(!luf.LufDelete->isEnabled());
    cw::type(luf.LufEdit, QStringLiteral("7"));
    luf.LufAdd->click();
    // Slot 7 is bit 7 of the mask; fx::realImage starts with 0x52, which is slots 1, 4 and 6.
    QVERIFY(LufMask & 0x80);
    QCOMPARE(luf.RowSerial(7), QStringLiteral("00000007"));
}

void TestConfChecks::deleteKeepsChannelTypes()
{
    cw::Fixture f;
    show(f, imageWith(0));
    // The value is put straight into the model, so that a deletion that reset the whole slot would
    // show up below.
    LufSlots[1].GMin = 0.5f;
    const auto types = LufSlots[1].ChannelTypes;
    TPageConfLUF &luf = *f.w->PageConfLUF;
    luf.LufView->setCurrentItem(luf.LufView->topLevelItem(1));
    luf.LufViewClick();
    luf.LufDelete->click();
    QCOMPARE(luf.RowSerial(1), QString());
    // Deleting clears the slot's mask bit and serial, but the channel types and GMin stay with the
    // slot.
    QVERIFY(!(LufMask & 0x02));
    QVERIFY(LufSlots[1].SerialText.isEmpty());
    QCOMPARE(LufSlots[1].ChannelTypes, types);
    QCOMPARE(LufSlots[1].GMin, 0.5f);
    QVERIFY(!luf.LufDelete->isEnabled());
    QVERIFY(luf.LufEdit->text().isEmpty());
    QVERIFY(LufListChanged && ConfModified);
}

void TestConfChecks::changedTransducerListMustBeChosenAgain()
{
    cw::Fixture f;
    // "1-5 " with t3 for indication: G1, t1, t2, t3, P1, P2 on slots 1, 4, 6.
    QVERIFY(f.openImage(imageWith(4)));
    f.w->EditPages->setCurrentWidget(f.w->PageConfLUF->Sheet);
    TPageConfLUF &luf = *f.w->PageConfLUF;
    // Slot 3 is empty in the image, so adding a transducer here shifts the list positions of slots
    // 4 and 6.
    luf.LufView->setCurrentItem(luf.LufView->topLevelItem(3));
    luf.LufViewClick();
    cw::type(luf.LufEdit, QStringLiteral("555"));
    luf.LufAdd->click();

    const QString changed = QStringLiteral("Изменился список ЛУФ или ссылка на отсутствующий ЛУФ. "
                                           "Подключите ЛУФ из обновлённого списка.");
    // The first refusal clears LufListChanged, so the second cannot come from that flag: the
    // sources must still be waiting for a new choice.
    for (int attempt = 0; attempt < 2; ++attempt) {
        dlg::Responder r;
        r.expect(changed);
        f.w->Button2->click();
        CW_RESPONDED(r);
        QCOMPARE(r.shown().last().text, changed);
        QCOMPARE(f.w->WizardPage, 3);
        QCOMPARE(f.w->EditPages->currentWidget(), f.w->PageConfQ->Sheet);
        QVERIFY(!LufListChanged);
    }
    // Chosen again from the new list (slots 1, 3, 4, 6): the second transducer is new.
    cw::choose(f.list(1, "GSource1"), 1);
    // List positions 0 to 3 now stand for slots 1, 3, 4 and 6, so index 0 puts t1 on slot 1, index
    // 2 puts t2 on slot 4 and index 3 puts t3 on slot 6.
    cw::choose(f.list(1, "TSource1"), 0);
    cw::choose(f.list(1, "TSource2"), 2);
    cw::choose(f.list(1, "TSource3"), 3);
    cw::choose(f.list(1, "PSource1"), 0);
    {
        dlg::Responder r;
        r.expect(changed);          // P2 still has no source
        f.w->Button2->click();
        CW_RESPONDED(r);
    }
    cw::choose(f.list(1, "PSource2"), 1);
    const QString saved = f.path(QStringLiteral("12345678_2.cfg"));
    {
        dlg::Responder r;
        r.expect(QStringLiteral("Принять?"), dlg::IDYES).expect(QStringLiteral("_2.cfg"), dlg::IDOK, saved)
            .expect(QStringLiteral("Создан файл конфигурации"));
        f.w->Button2->click();
        CW_RESPONDED(r);
    }
    QCOMPARE(f.w->WizardPage, 4);
    const QByteArray out = cw::readFile(saved);
    // 0x5A is 0x52 with bit 3 added for the new transducer.
    QCOMPARE(quint8(out[17]), quint8(0x5A));                  // slots 1, 3, 4, 6
    // Slot 3 has its serial at 32 + 4 * 3; 555 is stored as 00000555 with the lowest pair first.
    QCOMPARE(out.mid(32 + 12, 4), QByteArray("\x55\x05\x00\x00", 4));
    // A flow field is five bits wide, the slot in the lower three and the kind above them, so slot
    // 3 of kind 0 is simply 3.
    QCOMPARE(quint8(out[161]) & 0x1F, fx::gField(0, 3, 0));   // G1 on the new transducer
    // The temperature word starts at byte 165. Its four channel fields of five bits take 20 bits,
    // so three bytes are enough here.
    const quint32 t = quint32(quint8(out[165])) | quint32(quint8(out[166])) << 8 | quint32(quint8(out[167])) << 16;
    QCOMPARE(t & 7, 1u);            // t1 on slot 1
    QCOMPARE((t >> 5) & 7, 4u);     // t2 on slot 4
    QCOMPARE((t >> 10) & 7, 6u);    // t3 on slot 6
}

void TestConfChecks::transducerChangeAloneIsAsked()
{
    cw::Fixture f;
    // "4-2 ": G1 on a pulse input, no channel on a transducer to choose again.
    QVERIFY(f.openImage(imageWith(49, quint16(fx::gField(0, 1, 1)))));
    TPageConfLUF &luf = *f.w->PageConfLUF;
    f.w->EditPages->setCurrentWidget(luf.Sheet);
    luf.LufView->setCurrentItem(luf.LufView->topLevelItem(0));
    luf.LufViewClick();
    cw::type(luf.LufEdit, QStringLiteral("9"));
    luf.LufAdd->click();
    dlg::Responder r;
    // The first click reports the changed list and the second gets as far as the question, with no
    // source chosen in between. Cancelling it keeps the window on page 3.
    r.expect(QStringLiteral("Изменился список ЛУФ")).expect(QStringLiteral("Принять?"), dlg::IDCANCEL);
    f.w->Button2->click();
    f.w->Button2->click();
    CW_RESPONDED(r);
    QCOMPARE(f.w->WizardPage, 3);
}

void TestConfChecks::danglingReferences()
{
    cw::Fixture f;
    // "1-14" has no parameter set: its channels are not checked, even on empty slots.
    show(f, imageWith(13, quint16(fx::gField(0, 2, 0) | fx::gField(1, 3, 0))));
    QVERIFY(!f.w->Check_LUF_Change());
    // CheckFormEmpty returns true when a heat system has a formula, and false at the end of this
    // test, where none has.
    QVERIFY(f.w->CheckFormEmpty());
    // "1-8 " flow rows need no source; its t1 does.
    TConfImage im = imageWith(7, quint16(fx::gField(0, 2, 0) | fx::gField(1, 3, 0) | fx::gField(2, 5, 0)));
    show(f, im);
    QVERIFY(!f.w->Check_LUF_Change());
    // Byte 165 is the temperature word of heat system 1, at 160 + 5. It now puts t1 on slot 2,
    // which is empty, while the flow fields are the same as before.
    fx::put32(im, 165, fx::tField(0, 2, 0));
    show(f, im);
    QVERIFY(f.w->Check_LUF_Change());
    // The Ta sensor on a slot without a transducer.
    im = imageWith(0);
    // The low three bits name the slot, here 5, which has no transducer in fx::realImage.
    im[18] = quint8(1 << 3 | 5);
    show(f, im);
    QVERIFY(f.w->Check_LUF_Change());
    // No formula anywhere.
    im = imageWith(0xFF);
    // Heat systems 1 and 3 are already without a formula through imageWith(0xFF). The codes 0xFF
    // and 0x3F both count as no formula, so systems 2 and 4 add none.
    fx::putDesc(im, 1, 0xFF, 0, 0, 0);
    fx::putDesc(im, 3, 0x3F, 0, 0, 0);
    show(f, im);
    QVERIFY(!f.w->CheckFormEmpty());
    QVERIFY(!f.w->Check_LUF_Change());
}

QTEST_MAIN(TestConfChecks)
#include "test_conf_checks.moc"
