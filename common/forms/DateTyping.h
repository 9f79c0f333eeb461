#pragma once
// Typing into a date or time picker as into the system's date box: a digit goes into
// the field the cursor or the selection stands in (the first field when the whole text
// is selected), a field that can take no further digit passes on to the next one, and
// a separator typed right after such a step is taken as already made; a click selects
// the field under the cursor. So "14.03.2016" typed over "15.03.2016" gives 14.03.2016,
// whether the text was selected, clicked into or reached with Tab. A date is taken
// while it is typed as soon as it is whole and inside the picker's range; the field
// being typed shows its digits until then. Only numeric display formats (dd, MM,
// yyyy, hh, mm, ss and separators) are handled; arrows, Backspace and the calendar
// keep their own behaviour. A date typed outside the range, or one that does not
// exist (31.02, day or month 00), is not taken: when the typing ends (its last field
// full, Enter, another key, the focus gone) the picker goes back to the date it
// showed before the typing began (whatever part of the typing it took meanwhile) and
// the refusal handler, if any, is told what was typed.
#include <QDateTime>
#include <QDateTimeEdit>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QLineEdit;

namespace fk {

class DateTyping : public QObject
{
public:
    // typed: the fields as typed, in the display format; date: the date they make,
    // invalid for one that does not exist.
    using Refused = std::function<void(const QString &typed, const QDateTime &date)>;
    explicit DateTyping(QDateTimeEdit *edit, Refused refused = {});
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Field
    {
        QDateTimeEdit::Section kind;
        int width;       // digits shown
        int max;         // largest value the field takes
        QString after;   // separator text that follows it
    };
    void readFields();
    bool digit(int d);
    bool separator();
    bool start(int field);
    void stop();
    // The typing ends: a date typed whole but outside the range is refused.
    void finish();
    void show();
    int shownValue(int field) const;
    // What the typed fields make: a date and time, or none, as a day past its month's
    // end or a field of 0 makes none.
    enum class Made { Date, NoSuchDate };
    Made made(QDateTime &out) const;
    // The typed fields as the display format writes them.
    QString typedText() const;
    bool inRange(const QDateTime &t) const;
    // A date made, inside the picker's range.
    bool composed(QDateTime &out) const;

    QDateTimeEdit *m_edit;
    QLineEdit *m_line;
    Refused m_refused;
    QString m_lead;
    QList<Field> m_fields;
    bool m_typing = false;
    bool m_stepped = false;    // the last digit moved on to the next field
    bool m_ownChange = false;
    int m_field = 0;
    QList<int> m_values;
    QString m_typed;           // digits typed into the current field so far
    QDateTime m_before;        // the picker's date when the typing began
};

// Makes typing into edit work as above; returns edit. refused hears of the dates
// typed outside the picker's range and of those that do not exist.
template<class E>
E *typeable(E *edit, DateTyping::Refused refused = {})
{
    new DateTyping(edit, std::move(refused));
    return edit;
}

// A window's date pickers whose range is the period of the records stored: a date
// typed outside it is refused with "Записей за <typed> нет. Записи хранятся с
// <first> по <last>.", one that does not exist with "Значение '<typed>' недопустимо:
// такой даты нет", told once the focus has moved on (the typing may end with it).
// A command pressed meanwhile tells it instead of running: it calls Tell() first.
class DateRefusals : public QObject
{
public:
    explicit DateRefusals(QObject *parent) : QObject(parent) {}
    // Makes picker typeable, its refusals told here.
    void Watch(QDateEdit *picker);
    // Tells the refusal that waits; true when there was one.
    bool Tell();

private:
    QString m_text;
};

} // namespace fk
