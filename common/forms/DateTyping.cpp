/*
 * Takes over the digit and separator keys of a date or time picker and keeps the typed values in a
 * list of its own beside the picker's date. The event filter opens a typing session on the first
 * such key; digit() fills the current field and gives the picker each date that is valid and in
 * range. finish() settles the session, restoring the earlier date and calling the handler after a
 * refusal, while stop() just drops it. Date changes made here are wrapped in m_ownChange, since
 * any other change ends the session. DateRefusals turns a refusal into a text that is shown later,
 * once.
 */
#include "common/forms/DateTyping.h"

#include "common/ConvertText.h"
#include "common/Messages.h"

#include <QDateEdit>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include <utility>

namespace fk {

namespace {

int widthOf(QDateTimeEdit::Section s)
{
    return s == QDateTimeEdit::YearSection ? 4 : 2;
}

int maxOf(QDateTimeEdit::Section s)
{
    switch (s) {
    case QDateTimeEdit::DaySection: return 31;
    case QDateTimeEdit::MonthSection: return 12;
    case QDateTimeEdit::YearSection: return 9999;
    case QDateTimeEdit::HourSection: return 23;
    default: return 59;
    }
}

// Any of these counts, whichever one the display format uses, so "14/03/2016" can be typed into a
// picker that shows dots.
bool isSeparator(const QString &t)
{
    return t.size() == 1 && QStringLiteral("./:,- ").contains(t[0]);
}

} // namespace

// The edit is the parent, so this object goes away with it. Without an inner line edit no filter
// is installed and the picker's own typing stays.
DateTyping::DateTyping(QDateTimeEdit *edit, Refused refused)
    : QObject(edit), m_edit(edit), m_line(edit->findChild<QLineEdit *>()), m_refused(std::move(refused))
{
    if (!m_line)
        return;
    edit->installEventFilter(this);
    m_line->installEventFilter(this);
    // a date set by the program or the calendar ends the typing
    connect(edit, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!m_ownChange)
            stop();
    });
}

void DateTyping::readFields()
{
    // the fields of the display format and the separators between them
    m_lead.clear();
    m_fields.clear();
    const QString f = m_edit->displayFormat();
    qsizetype i = 0;
    while (i < f.size() && !f[i].isLetter())
        m_lead += f[i++];
    // Pairs the sections with the runs of letters in the format, in order: "dd.MM.yyyy" gives day
    // and month each followed by a dot, and a year followed by nothing.
    for (int s = 0; s < m_edit->sectionCount(); ++s) {
        while (i < f.size() && f[i].isLetter())
            ++i;
        QString after;
        while (i < f.size() && !f[i].isLetter())
            after += f[i++];
        const QDateTimeEdit::Section k = m_edit->sectionAt(s);
        m_fields.append({k, widthOf(k), maxOf(k), after});
    }
}

int DateTyping::shownValue(int field) const
{
    const QDateTime dt = m_edit->dateTime();
    switch (m_fields[field].kind) {
    case QDateTimeEdit::DaySection: return dt.date().day();
    case QDateTimeEdit::MonthSection: return dt.date().month();
    case QDateTimeEdit::YearSection: return dt.date().year();
    case QDateTimeEdit::HourSection: return dt.time().hour();
    case QDateTimeEdit::MinuteSection: return dt.time().minute();
    default: return dt.time().second();
    }
}

// Every field starts with the picker's value, so those not typed into keep it, and m_before
// records the date to return to after a refusal.
bool DateTyping::start(int field)
{
    readFields();
    if (m_fields.isEmpty())
        return false;
    m_typing = true;
    m_before = m_edit->dateTime();
    m_field = qBound(0, field, int(m_fields.size()) - 1);
    m_values.clear();
    for (int i = 0; i < m_fields.size(); ++i)
        m_values << shownValue(i);
    m_typed.clear();
    return true;
}

void DateTyping::stop()
{
    m_typing = false;
    m_stepped = false;
    m_typed.clear();
}

void DateTyping::finish()
{
    if (!m_typing)
        return;
    QDateTime typed;
    const Made m = made(typed);
    // inRange is asked only when a date was made; otherwise typed is still invalid.
    const bool refused = m == Made::NoSuchDate || !inRange(typed);
    const QString text = typedText();
    // The session is closed before the picker is changed and the handler runs, so a focus loss
    // caused by either finds m_typing false and cannot refuse twice.
    stop();
    // the date the picker holds, not digits it did not take; after a refusal the one
    // it showed before, not a date that part of the typing happened to make
    m_ownChange = true;
    if (refused && m_edit->dateTime() != m_before)
        m_edit->setDateTime(m_before);
    m_line->setText(m_edit->dateTime().toString(m_edit->displayFormat()));
    m_ownChange = false;
    if (refused && m_refused)
        m_refused(text, m == Made::Date ? typed : QDateTime());
}

bool DateTyping::inRange(const QDateTime &t) const
{
    return t >= m_edit->minimumDateTime() && t <= m_edit->maximumDateTime();
}

bool DateTyping::composed(QDateTime &out) const
{
    return made(out) == Made::Date && inRange(out);
}

// Starts from the picker's current value, so units the display format leaves out, such as the hour
// in a date picker, come from there. out is written only when a date is made.
DateTyping::Made DateTyping::made(QDateTime &out) const
{
    const QDateTime now = m_edit->dateTime();
    int y = now.date().year(), mo = now.date().month(), d = now.date().day();
    int h = now.time().hour(), mi = now.time().minute(), s = now.time().second();
    for (int i = 0; i < m_fields.size(); ++i) {
        const int v = m_values[i];
        switch (m_fields[i].kind) {
        case QDateTimeEdit::DaySection: d = v; break;
        case QDateTimeEdit::MonthSection: mo = v; break;
        case QDateTimeEdit::YearSection: y = v; break;
        case QDateTimeEdit::HourSection: h = v; break;
        case QDateTimeEdit::MinuteSection: mi = v; break;
        default: s = v; break;
        }
    }
    // a day past the month's end makes no date (while typing goes on, a later month
    // may take it whole)
    if (!QDate::isValid(y, mo, d) || y < 1 || !QTime::isValid(h, mi, s))
        return Made::NoSuchDate;
    out = now;
    out.setDate(QDate(y, mo, d));
    out.setTime(QTime(h, mi, s));
    return Made::Date;
}

QString DateTyping::typedText() const
{
    QString text = m_lead;
    for (int i = 0; i < m_fields.size(); ++i)
        text += QString::number(m_values[i]).rightJustified(m_fields[i].width, QLatin1Char('0')) + m_fields[i].after;
    return text;
}

void DateTyping::show()
{
    QString text = m_lead;
    int at = 0, length = 0;
    for (int i = 0; i < m_fields.size(); ++i) {
        const Field &f = m_fields[i];
        // Only the field being typed shows its bare digits, 1 and not 01; the others are padded to
        // their width.
        const bool typing = i == m_field && !m_typed.isEmpty();
        const QString part =
            typing ? m_typed : QString::number(m_values[i]).rightJustified(f.width, QLatin1Char('0'));
        if (i == m_field) {
            // the field being typed: the cursor after its digits, or the field selected
            at = int(text.size()) + (typing ? int(part.size()) : 0);
            length = typing ? 0 : int(part.size());
        }
        text += part + f.after;
    }
    m_ownChange = true;
    m_line->setText(text);
    m_ownChange = false;
    if (length > 0)
        m_line->setSelection(at, length);
    else
        m_line->setCursorPosition(at);
}

bool DateTyping::digit(int d)
{
    if (!m_typing) {
        // With the whole text selected, typing starts at the first field, wherever the picker
        // thinks its current section is.
        const bool all = m_line->hasSelectedText() && m_line->selectedText().size() == m_line->text().size();
        if (!start(all ? 0 : m_edit->currentSectionIndex()))
            return false;
    }
    m_stepped = false;
    const Field &f = m_fields[m_field];
    const QChar c(char16_t(u'0' + d));
    m_typed += c;
    // a digit that would make the field too big begins it again
    if (m_typed.toInt() > f.max)
        m_typed = QString(c);
    m_values[m_field] = m_typed.toInt();
    // A field is also full when one more digit could not fit: 4 as a day is (40 > 31), 3 is not,
    // as 30 or 31 may follow.
    const bool full = m_typed.size() >= f.width || m_values[m_field] * 10 > f.max;
    QDateTime dt;
    // Half-typed years such as 201 also make dates; the range check keeps those outside the
    // picker's range from reaching it.
    if (composed(dt) && dt != m_edit->dateTime()) {
        m_ownChange = true;
        m_edit->setDateTime(dt);
        m_ownChange = false;
    }
    if (full) {
        // With no digits pending, show() selects the field. After a last field with an accepted
        // date the session stays open, and the next digit begins that field anew.
        m_typed.clear();
        if (m_field + 1 < m_fields.size()) {
            ++m_field;
            m_stepped = true;
        } else if (QDateTime whole; made(whole) == Made::NoSuchDate || !inRange(whole)) {
            // the last field typed: a date outside the range, or none, is not taken
            finish();
            return true;
        }
    }
    show();
    return true;
}

// After "14" the step to the month is already made, so the dot is swallowed; after "3" the dot
// makes the step and the day stays 3. On the last field it only selects that field.
bool DateTyping::separator()
{
    if (m_stepped) {
        m_stepped = false;
        return true;
    }
    if (!m_typing && !start(m_edit->currentSectionIndex()))
        return false;
    if (m_field + 1 < m_fields.size())
        ++m_field;
    m_typed.clear();
    show();
    return true;
}

bool DateTyping::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_line) {
        // Waits for the release because by then the line edit has placed the cursor; a selection
        // made by dragging is left alone. Returning false lets the line edit have its events too.
        if (event->type() == QEvent::MouseButtonRelease && !m_edit->isReadOnly()) {
            stop();
            if (!m_line->hasSelectedText())
                m_edit->setSelectedSection(m_edit->currentSection());
        }
        return false;
    }
    if (event->type() == QEvent::FocusOut)
        finish();
    if (event->type() != QEvent::KeyPress || m_edit->isReadOnly() || !m_edit->isEnabled())
        return false;
    auto *k = static_cast<QKeyEvent *>(event);
    // Shortcuts such as Ctrl+C pass to the picker without ending the session.
    if (k->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString t = k->text();
    if (t.size() == 1 && t[0] >= QLatin1Char('0') && t[0] <= QLatin1Char('9'))
        return digit(t[0].unicode() - '0');
    if (isSeparator(t) && (m_typing || m_line->hasSelectedText()))
        return separator();
    // any other key works on the date taken, not on digits typed after it
    finish();
    return false;
}

// The handler captures this object, so it must live as long as the picker can still refuse a date.
void DateRefusals::Watch(QDateEdit *picker)
{
    typeable(picker, [this, picker](const QString &typed, const QDateTime &date) {
        const QString f = QStringLiteral("dd.MM.yyyy");
        if (!date.isValid())
            m_text = ConvertText::NoSuchDate(typed);
        else
            m_text = QStringLiteral("Записей за ") + date.date().toString(f) + QStringLiteral(" нет. Записи хранятся с ") +
                     picker->minimumDate().toString(f) + QStringLiteral(" по ") + picker->maximumDate().toString(f) +
                     QLatin1Char('.');
        // A zero timer fires only when control is back in the event loop, and is dropped if this
        // object is destroyed first. If Tell() was called meanwhile, it finds no text and does
        // nothing.
        QTimer::singleShot(0, this, &DateRefusals::Tell);
    });
}

bool DateRefusals::Tell()
{
    if (m_text.isEmpty())
        return false;
    // The text is cleared before the message appears, so a second Tell() while it is showing does
    // not repeat it.
    dlg::ShowMessage(std::exchange(m_text, QString()));
    return true;
}

} // namespace fk
