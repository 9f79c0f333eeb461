/*
 * Edits an unsigned 32-bit number as text in one of four radixes. The text itself is the stored
 * value: reading parses it and applies the range, writing formats it and emits OnWrite. A typed
 * character is tried out first by building the text it would give, and is swallowed if that text
 * fails the check; edits that bypass this are undone from m_lastGood. The live edits form a static
 * linked list, along which a new radix spreads to those that share it. The range is not enforced
 * on typing, only when the focus leaves.
 */
#include "console/widgets/HexEdits.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>

THexEdit *THexEdit::HexEditList = nullptr;

namespace {

constexpr quint64 kMax32 = 4294967295ull;

// 'F' is 70: less 48 is 22, less 7 more is 15. Characters below '0' come out negative, which
// ParseText raises to 0.
int digitOf(QChar c)
{
    int d = c.toUpper().unicode() - '0';
    if (d > 10)
        d -= 7;
    return d;
}

bool isRadixDigit(QChar c, int radix)
{
    const QChar u = c.toUpper();
    if (u >= QLatin1Char('0') && u <= QLatin1Char('9'))
        return u.unicode() - '0' < radix;
    if (u >= QLatin1Char('A') && u <= QLatin1Char('F'))
        return radix == 16;
    return false;
}

// The Cyrillic letters on the keys of A..F of the Russian layout.
QChar latinOfRussianKey(QChar c)
{
    switch (c.toUpper().unicode()) {
    case 0x0424: return QLatin1Char('A'); // Ф
    case 0x0418: return QLatin1Char('B'); // И
    case 0x0421: return QLatin1Char('C'); // С
    case 0x0412: return QLatin1Char('D'); // В
    case 0x0423: return QLatin1Char('E'); // У
    case 0x0410: return QLatin1Char('F'); // А
    default: return c;
    }
}

QString clipboardText()
{
    const QClipboard *cb = QGuiApplication::clipboard();
    if (!cb)
        return QString();
    const QMimeData *md = cb->mimeData();
    if (!md || !md->hasText())
        return QString();
    return md->text();
}

} // namespace

THexEdit::THexEdit(QWidget *parent)
    : QLineEdit(parent)
{
    setText(QStringLiteral("0"));
    // The textChanged handler is not connected yet when the first text is set, so the fallback is
    // stored by hand.
    m_lastGood = text();
    setAcceptDrops(false);
    // Keep the text to the radix's digits also for input that bypasses the key
    // filter (the context menu's paste, input methods).
    connect(this, &QLineEdit::textChanged, this, [this](const QString &t) {
        bool ok = true;
        for (QChar c : t)
            ok = ok && isRadixDigit(c, Radix(m_numBase));
        if (ok)
            m_lastGood = t;
    });
    connect(this, &QLineEdit::textEdited, this, &THexEdit::TextEdited);

    // The new edit becomes the head of the list, with the former head as its older neighbour.
    m_older = HexEditList;
    if (HexEditList)
        HexEditList->m_newer = this;
    HexEditList = this;
}

THexEdit::~THexEdit()
{
    // Both neighbours and the head must let go of this edit, or a later SetNumBase would walk into
    // a deleted object.
    if (m_newer)
        m_newer->m_older = m_older;
    if (m_older)
        m_older->m_newer = m_newer;
    if (HexEditList == this)
        HexEditList = m_older;
}

int THexEdit::Radix(TEditBase base)
{
    switch (base) {
    case ebDec: return 10;
    case ebOct: return 8;
    case ebBin: return 2;
    case ebHex: break;
    }
    return 16;
}

quint32 THexEdit::ParseText(const QString &text, TEditBase base)
{
    const quint64 r = quint64(Radix(base));
    quint64 sum = 0;
    quint64 weight = 1;
    for (qsizetype i = text.size() - 1; i >= 0; --i) {
        const int digit = qMax(0, digitOf(text.at(i)));
        // The 64-bit weight stops growing once it passes 4294967295, so long texts cannot overflow
        // it. Hex "1F" gives 15 + 1 * 16 = 31. In hex "100000000" the ninth digit meets the weight
        // 4294967296, and being non-zero it sets the sum to the maximum; a leading zero there
        // changes nothing.
        if (weight <= kMax32) {
            sum += quint64(digit) * weight;
            if (sum > kMax32)
                sum = kMax32;
            weight *= r;
        } else if (digit != 0) {
            sum = kMax32;
        }
    }
    return quint32(sum);
}

QString THexEdit::FormatValue(quint32 value, TEditBase base)
{
    return QString::number(value, Radix(base)).toUpper();
}

quint32 THexEdit::Ranged(quint32 v) const
{
    if (m_minValue == 0 || m_maxValue == 0)
        return v;
    // The bounds are compared as unsigned numbers, so a bound of -1 means 4294967295. With the
    // range 10..20, 5 becomes 10 and 25 becomes 20.
    const quint32 lo = quint32(m_minValue);
    const quint32 hi = quint32(m_maxValue);
    if (v < lo)
        return lo;
    if (v > hi)
        return hi;
    return v;
}

int THexEdit::Value() const
{
    // Values from 80000000 hex upwards come back negative: FFFFFFFF reads as -1.
    return int(Ranged(ParseText(text(), m_numBase)));
}

void THexEdit::SetValue(int value)
{
    if (isReadOnly())
        return;
    const quint32 a = Ranged(quint32(value));
    // While the user is in the box, the text is replaced only if the range altered the value;
    // OnWrite follows either way.
    if (!hasFocus() || a != quint32(value))
        setText(FormatValue(a, m_numBase));
    Q_EMIT OnWrite();
}

void THexEdit::SetNumBase(TEditBase base)
{
    // The value must be read before the base changes: the text "10" is 16 in hex but would read as
    // 10 in decimal.
    const quint32 v = quint32(Value());
    // The base is switched before setText because the textChanged handler checks the new text
    // against it.
    m_numBase = base;
    setText(FormatValue(Ranged(v), base));
    if (!m_allowUnitedBase)
        return;
    auto follow = [base](THexEdit *e) {
        if (!e->m_allowUnitedBase)
            return;
        // Clearing the flag for the nested call keeps that edit from walking the list in turn,
        // which would recurse without end.
        e->m_allowUnitedBase = false;
        e->SetNumBase(base);
        e->m_allowUnitedBase = true;
    };
    for (THexEdit *e = m_newer; e; e = e->m_newer)
        follow(e);
    for (THexEdit *e = m_older; e; e = e->m_older)
        follow(e);
}

void THexEdit::SetMinValue(int value)
{
    m_minValue = value;
    SetValue(Value());
}

void THexEdit::SetMaxValue(int value)
{
    m_maxValue = value;
    SetValue(Value());
}

bool THexEdit::IsAcceptable(const QString &text) const
{
    const int r = Radix(m_numBase);
    for (QChar c : text)
        if (!isRadixDigit(c, r))
            return false;
    // With the focus, a value outside the range is let through, since with a minimum of 10 the
    // user must pass "1" to reach "15".
    if (!hasFocus()) {
        const quint32 v = ParseText(text, m_numBase);
        if (Ranged(v) != v)
            return false;
    }
    return true;
}

QString THexEdit::TextWithout(bool afterCaret) const
{
    QString t = text();
    // A selection is what a delete removes, whichever side of the caret was asked for.
    if (hasSelectedText())
        return t.remove(selectionStart(), selectedText().size());
    const int pos = cursorPosition();
    if (afterCaret) {
        if (pos < t.size())
            t.remove(pos, 1);
    } else if (pos > 0) {
        t.remove(pos - 1, 1);
    }
    return t;
}

QString THexEdit::TextWithInsert(const QString &s) const
{
    QString t = text();
    if (hasSelectedText()) {
        const int start = selectionStart();
        return t.replace(start, selectedText().size(), s);
    }
    return t.insert(cursorPosition(), s);
}

bool THexEdit::PasteAcceptable() const
{
    const QString clip = clipboardText();
    return !clip.isEmpty() && IsAcceptable(TextWithInsert(clip));
}

bool THexEdit::IsValidKey(QChar key)
{
    if (key == QLatin1Char('\b'))
        return IsAcceptable(TextWithout(false));
    const bool digit = key >= QLatin1Char('0') && key <= QLatin1Char('9');
    const bool letter = key >= QLatin1Char('A') && key <= QLatin1Char('F');
    if (!digit && !letter)
        return false;
    return IsAcceptable(TextWithInsert(QString(key)));
}

void THexEdit::TextEdited(const QString &t)
{
    const int r = Radix(m_numBase);
    for (QChar c : t) {
        if (!isRadixDigit(c, r)) {
            // setText does not emit textEdited, so restoring the last good text does not call this
            // method again.
            setText(m_lastGood);
            return;
        }
    }
}

void THexEdit::keyPressEvent(QKeyEvent *event)
{
    if (event->matches(QKeySequence::Copy)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        // Pasted digits go in upper case, as typed ones do.
        if (!isReadOnly() && PasteAcceptable())
            insert(clipboardText().toUpper());
        event->accept();
        return;
    }
    // Cut is tested before the Delete key because Shift+Delete is a cut on some platforms.
    if (event->matches(QKeySequence::Cut)) {
        if (IsAcceptable(TextWithout(false)))
            QLineEdit::keyPressEvent(event);
        else
            event->accept();
        return;
    }
    const int key = event->key();
    if (key == Qt::Key_Delete) {
        if (IsAcceptable(TextWithout(true)))
            QLineEdit::keyPressEvent(event);
        else
            event->accept();
        return;
    }
    if (key == Qt::Key_Backspace) {
        if (IsValidKey(QLatin1Char('\b')))
            QLineEdit::keyPressEvent(event);
        else
            event->accept();
        return;
    }
    const QString typed = event->text();
    // Shortcuts such as Ctrl+A carry a modifier and go on to QLineEdit, as do keys without a
    // printable character, such as the arrows.
    const bool command = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!command && typed.size() == 1 && typed.at(0).isPrint()) {
        // On the Russian layout the key of A arrives as Ф and is entered as "A"; in decimal that
        // fails IsValidKey and is dropped.
        const QChar c = latinOfRussianKey(typed.at(0)).toUpper();
        if (!isReadOnly() && IsValidKey(c))
            insert(QString(c));
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void THexEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // Entering selects the whole text (AutoSelect), unless the left button is down.
    if (!(QGuiApplication::mouseButtons() & Qt::LeftButton))
        selectAll();
}

void THexEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // Leaving the box writes its value back in range and in standard form: "007" becomes "7" and
    // an empty box becomes 0, or the minimum if a range applies.
    SetValue(Value());
}
