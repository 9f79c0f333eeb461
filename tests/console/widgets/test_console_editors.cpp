// The value editors: the hexadecimal edit (parsed and formatted in its bases, its
// range, read-only, the text normalised on leaving, keys filtered, pastes checked, the
// base shared by the edits), the bit mask by mouse and keyboard with its hints, the
// check list's mask, and the decimal separator of typed numbers.
#include <QtTest>

#include "common/forms/Dialogs.h"
#include "common/SysUtils.h"
#include "console/widgets/BitMask.h"
#include "console/widgets/HexEdits.h"
#include "console/widgets/MyChkLst.h"
#include "console/link/NormalizeDecimalSeparator.h"

#include <QApplication>
#include <QClipboard>
#include <QSignalSpy>

#include <memory>

// Lets the base be a column type of the data tables, which carry their values as QVariant.
Q_DECLARE_METATYPE(TEditBase)

namespace {

// A shown window whose edit has the keyboard focus, as while the user types.
struct FocusedEdit
{
    // Declared before the edit because members are built in this order and the edit takes the
    // window as its parent. The window also deletes the edit, so the plain pointer needs no
    // delete.
    QWidget window;
    THexEdit *edit;
    explicit FocusedEdit(TEditBase base)
        : edit(new THexEdit(&window))
    {
        // Taken out of the shared base first, so that the base set next does not reach other edits
        // and theirs does not reach this one.
        edit->SetAllowUnitedBase(false);
        edit->SetNumBase(base);
        window.show();
        QApplication::setActiveWindow(&window);
        edit->setFocus();
        edit->setText(QString());
    }
};

// Types each character as a key press carrying that text (any alphabet).
void typeText(QWidget *w, const QString &text)
{
    // The key code is the same for each character, so the edit can tell them apart only by the
    // text the event carries.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Boxes count from the left, so box 0 is the highest bit. The mask asks its question within the
// click, so a test has to register the expected answer before calling this.
void clickBox(TBitMask &mask, int box)
{
    QTest::mouseClick(mask.Box(box), Qt::LeftButton);
}

} // namespace

// Each test builds its own widgets, but the clipboard, the decimal separator and the base shared
// by the edits belong to the whole program. Tests that depend on a base other than the usual one
// take their edit out of the sharing first.
class TestConsoleEditors : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void parseAndFormat_data();
    void parseAndFormat();
    void range_data();
    void range();
    void readOnlyIgnoresWrites();
    void leavingNormalisesText();
    void keyFilter_data();
    void keyFilter();
    void pasteChecksTheResult();
    void unitedBase();
    void bitMaskConfirmsMouseChanges();
    void bitMaskKeyboardAndHiddenBits();
    void bitMaskHintLines();
    void checkListMask();
    void decimalSeparator();
};

// ---- THexEdit

void TestConsoleEditors::parseAndFormat_data()
{
    QTest::addColumn<TEditBase>("base");
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("value");
    QTest::addColumn<QString>("shown");   // the text the value is written back as

    // Nine digits are 36 bits; the value stops at the highest 32-bit number instead of losing its
    // upper digits.
    QTest::newRow("hex nine F saturate") << ebHex << "FFFFFFFFF" << 4294967295u << "FFFFFFFF";
    QTest::newRow("hex leading zeros") << ebHex << "00012AB" << 4779u << "12AB";
    QTest::newRow("hex lower case") << ebHex << "ab" << 171u << "AB";
    QTest::newRow("hex empty") << ebHex << "" << 0u << "0";
    // Exactly 2^32, which would become 0 if the upper bits were dropped.
    QTest::newRow("hex over 2^32") << ebHex << "100000000" << 4294967295u << "FFFFFFFF";
    // Ten digits but a value of only 18: the limit goes by the value, not by the number of digits.
    QTest::newRow("hex zeros past 2^32") << ebHex << "0000000012" << 18u << "12";
    QTest::newRow("dec max") << ebDec << "4294967295" << 4294967295u << "4294967295";
    QTest::newRow("dec over max") << ebDec << "4294967296" << 4294967295u << "4294967295";
    QTest::newRow("dec leading zeros") << ebDec << "000000000000123" << 123u << "123";
    QTest::newRow("oct") << ebOct << "777" << 511u << "777";
    QTest::newRow("oct max") << ebOct << "37777777777" << 4294967295u << "37777777777";
    // 4 * 8^10 is 2^32, one above the highest value in the row before.
    QTest::newRow("oct over") << ebOct << "40000000000" << 4294967295u << "37777777777";
    QTest::newRow("bin") << ebBin << "1011" << 11u << "1011";
    // A one and 32 zeros are 2^32 again, so the text written back is 32 ones.
    QTest::newRow("bin 33 digits") << ebBin << ("1" + QString(32, '0')) << 4294967295u << QString(32, '1');
}

void TestConsoleEditors::parseAndFormat()
{
    QFETCH(TEditBase, base);
    QFETCH(QString, text);
    QFETCH(quint32, value);
    QFETCH(QString, shown);

    THexEdit e;
    e.SetAllowUnitedBase(false);
    e.SetNumBase(base);
    e.setText(text);
    // Value() is signed, so FFFFFFFF comes back as -1; the cast makes it comparable with the
    // table's unsigned number.
    QCOMPARE(quint32(e.Value()), value);
    // setText leaves the text as given, and writing the value back is what formats it: "00012AB"
    // becomes "12AB".
    e.SetValue(e.Value());
    QCOMPARE(e.text(), shown);
}

void TestConsoleEditors::range_data()
{
    QTest::addColumn<int>("minValue");
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<int>("written");
    QTest::addColumn<QString>("shown");

    // A maximum of 0 switches off the minimum as well: 5 stays 5 although it is below 10.
    QTest::newRow("max 0: no range") << 10 << 0 << 5 << "5";
    QTest::newRow("below min") << 10 << 20 << 5 << "A";
    QTest::newRow("above max") << 10 << 20 << 100 << "14";
    // Taken as unsigned, -1 is 4294967295, so it is brought down to the maximum 20 (hex 14) and
    // not up to the minimum.
    QTest::newRow("-1 is above max unsigned") << 10 << 20 << -1 << "14";
    QTest::newRow("inside") << 10 << 20 << 15 << "F";
    // 15 is below the minimum 20 and above the maximum 10 at once; the minimum wins, and 20 is
    // shown as 14.
    QTest::newRow("min above max") << 20 << 10 << 15 << "14";
}

void TestConsoleEditors::range()
{
    QFETCH(int, minValue);
    QFETCH(int, maxValue);
    QFETCH(int, written);
    QFETCH(QString, shown);

    // The base is left as a new edit has it, hexadecimal, which is why the table expects A, 14 and
    // F for 10, 20 and 15.
    THexEdit e;
    e.SetAllowUnitedBase(false);
    e.SetMinValue(minValue);
    e.SetMaxValue(maxValue);
    e.SetValue(written);
    QCOMPARE(e.text(), shown);
}

void TestConsoleEditors::readOnlyIgnoresWrites()
{
    THexEdit e;
    e.SetValue(0x12);
    e.setReadOnly(true);
    // Set up after the first write, so the counts cover only the refused write and the one made
    // after read-only is lifted.
    QSignalSpy writes(&e, &THexEdit::OnWrite);
    e.SetValue(0x34);
    QCOMPARE(e.text(), QStringLiteral("12"));
    QCOMPARE(writes.count(), 0);
    e.setReadOnly(false);
    e.SetValue(0x34);
    QCOMPARE(e.text(), QStringLiteral("34"));
    QCOMPARE(writes.count(), 1);
}

void TestConsoleEditors::leavingNormalisesText()
{
    FocusedEdit f(ebHex);
    // Declared after the window it is a child of, so it is destroyed first and the window does not
    // try to delete an object on the stack.
    QWidget other(&f.window);
    other.setFocusPolicy(Qt::StrongFocus);
    // A child added to a window already shown stays hidden until it is shown itself, and a hidden
    // widget cannot take the focus from the edit.
    other.show();
    typeText(f.edit, QStringLiteral("FFFFFFFFF"));
    QCOMPARE(f.edit->text(), QStringLiteral("FFFFFFFFF"));   // typing is left alone
    // Watching starts after the typing, so the one write counted below is the one made on leaving.
    QSignalSpy writes(f.edit, &THexEdit::OnWrite);
    other.setFocus();
    QCOMPARE(f.edit->text(), QStringLiteral("FFFFFFFF"));
    // The saturated FFFFFFFF read as a signed int.
    QCOMPARE(f.edit->Value(), -1);
    QCOMPARE(writes.count(), 1);
}

void TestConsoleEditors::keyFilter_data()
{
    QTest::addColumn<TEditBase>("base");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("text");

    QTest::newRow("oct refuses 8 and G") << ebOct << "18G7" << "17";
    QTest::newRow("bin refuses 2") << ebBin << "1021" << "101";
    QTest::newRow("dec refuses letters") << ebDec << "1A2" << "12";
    // The letters are accepted in lower case and put in upper case, while z is no hexadecimal
    // digit and is dropped.
    QTest::newRow("hex lower case goes upper") << ebHex << "abz" << "AB";
    // Each letter counts as the Latin one on the same key: с is C, ф is A, и is B, в is D, у is E
    // and а is F.
    QTest::newRow("hex Russian layout") << ebHex << QStringLiteral("сФиВуа") << "CABDEF";
    // The key decides, not the look: the Cyrillic А gives F although it looks like a Latin A.
    QTest::newRow("hex Russian capitals") << ebHex << QStringLiteral("СА") << "CF";
    QTest::newRow("dec refuses Russian letters") << ebDec << QStringLiteral("1с") << "1";
}

void TestConsoleEditors::keyFilter()
{
    QFETCH(TEditBase, base);
    QFETCH(QString, typed);
    QFETCH(QString, text);

    FocusedEdit f(base);
    typeText(f.edit, typed);
    QCOMPARE(f.edit->text(), text);
    // An editing key carries no digit but has to pass the filter all the same, or typed text could
    // not be corrected.
    QTest::keyClick(f.edit, Qt::Key_Backspace);
    QCOMPARE(f.edit->text(), text.left(text.size() - 1));
}

void TestConsoleEditors::pasteChecksTheResult()
{
    FocusedEdit f(ebOct);
    // 9 is no octal digit, and the paste is refused as a whole: the text stays empty instead of
    // taking the 1.
    QApplication::clipboard()->setText(QStringLiteral("19"));
    QTest::keyClick(f.edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.edit->text(), QString());
    QApplication::clipboard()->setText(QStringLiteral("17"));
    QTest::keyClick(f.edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.edit->text(), QStringLiteral("17"));

    f.edit->SetNumBase(ebHex);
    f.edit->setText(QString());
    QApplication::clipboard()->setText(QStringLiteral("ab"));
    // The second paste shortcut goes through the same check, and pasted letters are put in upper
    // case like typed ones.
    QTest::keyClick(f.edit, Qt::Key_Insert, Qt::ShiftModifier);
    QCOMPARE(f.edit->text(), QStringLiteral("AB"));
}

void TestConsoleEditors::unitedBase()
{
    THexEdit a;
    THexEdit b;
    THexEdit loner;
    // Leaves the sharing before any base changes, so it keeps hexadecimal while the others follow.
    loner.SetAllowUnitedBase(false);
    THexEdit c;
    a.SetValue(255);
    b.SetValue(16);
    loner.SetValue(10);
    c.SetValue(1);

    // The edit in the middle is changed, so the change has to reach both one built before it and
    // one built after it.
    b.SetNumBase(ebDec);   // newer and older edits follow
    QCOMPARE(a.NumBase(), ebDec);
    QCOMPARE(c.NumBase(), ebDec);
    QCOMPARE(loner.NumBase(), ebHex);
    // Following the base also rewrites the text from the value: 255 was shown as FF until now.
    QCOMPARE(a.text(), QStringLiteral("255"));
    QCOMPARE(b.text(), QStringLiteral("16"));
    QCOMPARE(loner.text(), QStringLiteral("A"));
    QVERIFY(a.AllowUnitedBase() && b.AllowUnitedBase() && c.AllowUnitedBase());

    loner.SetNumBase(ebBin);   // does not pass its change on
    QCOMPARE(loner.text(), QStringLiteral("1010"));
    QCOMPARE(a.NumBase(), ebDec);

    {
        THexEdit gone;
    }   // a destroyed edit leaves the list whole
    // Were the destroyed edit still listed, this change would reach for it on its way to the
    // others. In octal 255 is 377 and 16 is 20.
    c.SetNumBase(ebOct);
    QCOMPARE(a.text(), QStringLiteral("377"));
    QCOMPARE(b.text(), QStringLiteral("20"));
}

// ---- TBitMask

void TestConsoleEditors::bitMaskConfirmsMouseChanges()
{
    TBitMask mask;
    mask.SetSize(8);
    QCOMPARE(mask.size(), QSize(121, 17));
    mask.SetValue(192);
    // 192 is 128 + 64, the two highest of eight bits, and so the two leftmost boxes.
    QVERIFY(mask.Box(0)->isChecked() && mask.Box(1)->isChecked() && !mask.Box(2)->isChecked());
    mask.show();
    QSignalSpy changes(&mask, &TBitMask::OnChange);

    {
        dlg::Responder r;
        r.expect(QStringLiteral("Вы хотите изменить значение параметра?"), dlg::mrNo);
        // The click has already switched the box when the question comes, so the answer No has to
        // put back both the box and the value.
        clickBox(mask, 7);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        // Nothing left pending shows that the question was really asked.
        QCOMPARE(r.pending(), 0);
        QCOMPARE(r.shown().first().caption, QStringLiteral("Confirm"));
    }
    QCOMPARE(mask.Value(), 192u);
    QVERIFY(!mask.Box(7)->isChecked());
    QCOMPARE(changes.count(), 0);

    {
        dlg::Responder r;
        r.expect(QStringLiteral("изменить значение"), dlg::mrYes);
        clickBox(mask, 7);
        QCOMPARE(r.pending(), 0);
    }
    // Box 7 is the lowest bit: 192 + 1.
    QCOMPARE(mask.Value(), 193u);
    QCOMPARE(changes.count(), 1);

    {
        // Disabled: the boxes take no clicks and nothing is asked.
        dlg::Responder r;
        mask.SetEnabled(false);
        // The mask's own SetEnabled leaves the widget itself enabled in Qt's sense; only the boxes
        // stop taking clicks.
        QVERIFY(mask.isEnabled());
        clickBox(mask, 0);
        QVERIFY(r.shown().isEmpty());
        QCOMPARE(mask.Value(), 193u);
    }
}

void TestConsoleEditors::bitMaskKeyboardAndHiddenBits()
{
    TBitMask mask;
    mask.SetSize(8);
    mask.show();
    QSignalSpy changes(&mask, &TBitMask::OnChange);
    {
        dlg::Responder r;
        mask.Box(7)->setFocus();
        // The space key switches the box without a question: the value changes at once, but no
        // OnChange is sent and the confirmed value stays 0.
        QTest::keyClick(mask.Box(7), Qt::Key_Space);
        QVERIFY(r.shown().isEmpty());
        QCOMPARE(mask.Value(), 1u);
        QCOMPARE(changes.count(), 0);

        // The next mouse-up compares against the confirmed value: a click that
        // undoes the keyboard change needs no question.
        clickBox(mask, 7);
        QVERIFY(r.shown().isEmpty());
        QCOMPARE(mask.Value(), 0u);
    }

    // 256 is bit 8, while eight boxes show bits 0 to 7, so the value read back from the boxes is
    // 0.
    mask.SetValue(256);   // a bit the boxes cannot show
    QCOMPARE(mask.Value(), 0u);
    for (int i = 0; i < 8; ++i)
        QVERIFY(!mask.Box(i)->isChecked());
    {
        dlg::Responder r;
        r.expect(QStringLiteral("изменить значение"), dlg::mrNo);
        // Released outside the box, so nothing is switched. The question comes all the same,
        // because the confirmed 256 differs from the 0 the boxes show.
        QTest::mouseRelease(mask.Box(3), Qt::LeftButton, {}, QPoint(200, 200));   // no visible change
        QCOMPARE(r.pending(), 0);
    }

    TBitMask none;
    // One more than the 32 bits of the value: no boxes are made, and a value set afterwards is not
    // kept.
    none.SetSize(33);
    QCOMPARE(none.Box(0), nullptr);
    none.SetValue(7);
    QCOMPARE(none.Value(), 0u);
}

void TestConsoleEditors::bitMaskHintLines()
{
    TBitMask mask;
    // Both a CR LF pair and a lone CR end a line, and the CR at the end leaves an empty piece
    // after bit2.
    mask.SetHint(QStringLiteral("bit0\r\nbit1\rbit2\r"));
    QCOMPARE(mask.HintLine(0), QStringLiteral("bit0"));
    QCOMPARE(mask.HintLine(2), QStringLiteral("bit2"));
    QCOMPARE(mask.HintLine(7), QString());   // past the lines: the empty last piece
    mask.SetSize(3);
    QCOMPARE(mask.Box(0)->toolTip(), QStringLiteral("bit2"));   // leftmost box: highest bit
    QCOMPARE(mask.Box(2)->toolTip(), QStringLiteral("bit0"));
}

// ---- TMyCheckList

void TestConsoleEditors::checkListMask()
{
    TMyCheckList list;
    // Seventeen items reach bit 16, the first that a 16-bit mask would lose.
    for (int i = 0; i < 17; ++i)
        list.AddItem(QStringLiteral("item %1").arg(i));
    // 65537 is 2^16 + 1, so the first and the last item are checked.
    list.SetLongMask(65537);
    for (int i = 0; i < 17; ++i)
        QCOMPARE(list.item(i)->checkState(), (i == 0 || i == 16) ? Qt::Checked : Qt::Unchecked);

    // The index counts from one: 5 is the item with row 4, and so bit 4 of the mask.
    list.SetIndexOfItem(5);
    list.SetChecked(Qt::PartiallyChecked);   // greyed counts as set
    QCOMPARE(list.LongMask(), 65537u | (1u << 4));
    QCOMPARE(list.Caption(), QStringLiteral("item 4"));

    list.SetIndexOfItem(18);   // beyond the items: refused
    QCOMPARE(list.IndexOfItem(), 5);
    // Index 0 means no item: reading gives unchecked and an empty caption, and the caption written
    // below must not land on the first row.
    list.SetIndexOfItem(0);    // accepted, but addresses nothing
    QCOMPARE(list.Checked(), Qt::Unchecked);
    QCOMPARE(list.Caption(), QString());
    list.SetCaption(QStringLiteral("x"));
    QCOMPARE(list.item(0)->text(), QStringLiteral("item 0"));

    TMyCheckList empty;
    QCOMPARE(empty.LongMask(), 0u);
}

void TestConsoleEditors::decimalSeparator()
{
    // The separator holds for the whole program, so the value found here is put back at the end.
    const QChar saved = common::DecimalSeparator();
    common::SetDecimalSeparator(QLatin1Char('.'));
    QCOMPARE(NormalizeDecimalSeparator(QStringLiteral("1,5")), QStringLiteral("1.5"));
    // Only the comma is replaced; the dot already there is not understood as a thousands separator
    // and stays, which leaves two.
    QCOMPARE(NormalizeDecimalSeparator(QStringLiteral("1.234,5")), QStringLiteral("1.234.5"));
    common::SetDecimalSeparator(QLatin1Char(','));
    // The same in the other direction, with the sign and the exponent untouched.
    QCOMPARE(NormalizeDecimalSeparator(QStringLiteral("-0.25e3")), QStringLiteral("-0,25e3"));
    common::SetDecimalSeparator(saved);
}

// Widgets, focus and the clipboard need a full QApplication, which this macro sets up when the
// test is built with Qt Widgets.
QTEST_MAIN(TestConsoleEditors)
#include "test_console_editors.moc"
