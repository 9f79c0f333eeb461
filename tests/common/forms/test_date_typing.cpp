// Typing into the date and time pickers: a whole date typed over the one shown, how
// the text was reached (selected, clicked into, by Tab) and the picker's range; a date
// typed outside the range, or one that does not exist, is refused, with what was
// typed, once the typing ends, and the picker shows the date it showed before the
// typing began.
#include <QtTest>

#include "common/Messages.h"
#include "common/forms/DateTyping.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QTimeEdit>

// Sends simulated clicks and keys to date and time pickers and compares the date, the text shown
// and the refusals reported with what each case expects. typedDate records refusals through the
// callback given to fk::typeable, refusalsTold checks the boxes that fk::DateRefusals shows, and
// typedTimeAndArrows uses fk::typeable without a callback. Each test builds its own window, sets
// the picker up before showing it, and waits for the window to be exposed before sending events,
// because focus and clicks depend on it. In the date tests a closing Tab ends the typing, so the
// results are read after it.
class TestDateTyping : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // In the refused rows result equals shown, since the picker has to go back. An empty refused
    // column means that the callback must not run at all.
    void typedDate_data()
    {
        QTest::addColumn<QString>("reach");   // how the text is reached before typing
        QTest::addColumn<QDate>("min");
        QTest::addColumn<QDate>("max");
        QTest::addColumn<QDate>("shown");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QDate>("result");
        QTest::addColumn<QString>("refused");   // what the refusal is told: "<typed>" or "<typed>, no date"
        // A default QDate is invalid, and typedDate sets a range only for a valid min, so none
        // leaves the picker's own range in place.
        const QDate none, d15(2016, 3, 15);
        const QDate mar1(2016, 3, 1), mar31(2016, 3, 31);
        QTest::newRow("all selected") << "select" << none << none << d15 << "14.03.2016" << QDate(2016, 3, 14) << QString();
        QTest::newRow("clicked at the day") << "click" << none << none << d15 << "14.03.2016" << QDate(2016, 3, 14) << QString();
        QTest::newRow("focus by Tab") << "tab" << none << none << d15 << "14.03.2016" << QDate(2016, 3, 14) << QString();
        QTest::newRow("inside a month's range") << "select" << mar1 << mar31 << d15 << "14.03.2016" << QDate(2016, 3, 14) << QString();
        QTest::newRow("without separators") << "select" << none << none << d15 << "14032016" << QDate(2016, 3, 14) << QString();
        // The dot ends a field early here: 4 and 3 count as whole day and month without a leading
        // zero.
        QTest::newRow("one-digit fields") << "select" << none << none << d15 << "4.3.2016" << QDate(2016, 3, 4) << QString();
        QTest::newRow("other month and year") << "select" << none << none << d15 << "31.01.2017" << QDate(2017, 1, 31) << QString();
        // February 2016 has 29 days, so the typed 31 fits no date until the month 12 is in. The
        // day must survive that stage and not be cut to 29.
        QTest::newRow("day 31 into February first") << "select" << none << none << QDate(2016, 2, 15) << "31.12.2016"
                                                       << QDate(2016, 12, 31) << QString();
        // Once the day is typed the text reads 01.03.2016, before the minimum of 12.03.2016. Only
        // the month 04 brings it back inside, so a refusal at the first field would be too early.
        QTest::newRow("through dates before the range") << "select" << QDate(2016, 3, 12) << QDate(2016, 4, 20) << d15
                                                          << "01.04.2016" << QDate(2016, 4, 1) << QString();
        // The year comes last, and its beginnings 2, 20 and 201 are all far below the range before
        // 2015 is complete.
        QTest::newRow("across a year change") << "select" << QDate(2015, 6, 1) << QDate(2017, 2, 1) << d15 << "01.07.2015"
                                                << QDate(2015, 7, 1) << QString();
        // a day the month does not have makes no date: refused, the date shown stays
        QTest::newRow("a day past the month's end") << "select" << none << none << d15 << "31.04.2016" << d15
                                                     << "31.04.2016, no date";
        QTest::newRow("31 February") << "select" << none << none << QDate(2016, 2, 5) << "31.02.2016" << QDate(2016, 2, 5)
                                     << "31.02.2016, no date";
        QTest::newRow("30 February inside a range") << "select" << QDate(2016, 2, 1) << QDate(2016, 3, 15) << QDate(2016, 2, 5)
                                                    << "30.02.2016" << QDate(2016, 2, 5) << "30.02.2016, no date";
        QTest::newRow("29 February of a common year") << "select" << none << none << d15 << "29.02.2015" << d15
                                                      << "29.02.2015, no date";
        QTest::newRow("29 February of a leap year") << "select" << none << none << d15 << "29.02.2016" << QDate(2016, 2, 29)
                                                    << QString();
        // Only the month is typed. The day 31 stays from the date shown, which gives 31.04.2016,
        // and April has 30 days.
        QTest::newRow("the month typed under the 31st") << "month" << none << none << QDate(2016, 3, 31) << "04"
                                                        << QDate(2016, 3, 31) << "31.04.2016, no date";
        QTest::newRow("day 00") << "select" << none << none << d15 << "00.03.2016" << d15 << "00.03.2016, no date";
        // The year is not typed and stays 2015, so 29.02 becomes a date that only a leap year has.
        QTest::newRow("day and month, ended by Tab in a common year") << "select" << none << none << QDate(2015, 3, 15)
                                                                      << "29.02" << QDate(2015, 3, 15)
                                                                      << "29.02.2015, no date";
        QTest::newRow("outside the range: kept") << "select" << QDate(2016, 3, 10) << QDate(2016, 3, 20) << d15
                                                   << "25.03.2016" << d15 << "25.03.2016";
        // Month and year come from the date shown: 25 becomes 25.03.2016, past the maximum of
        // 20.03.2016. The date exists, so the refusal carries no "no date".
        QTest::newRow("outside the range, ended by Tab") << "select" << QDate(2016, 3, 10) << QDate(2016, 3, 20) << d15
                                                         << "25" << d15 << "25.03.2016";
        QTest::newRow("the month field clicked") << "month" << none << none << d15 << "11" << QDate(2016, 11, 15) << QString();
        // a refusal goes back to the date shown before the typing, not to one that a
        // part of the typing made inside the range ("2" of "20" is the 2nd)
        const QDate feb2(2016, 2, 2);
        // The first key makes 02.03.2016, which the range allows; the 0 then makes 20.03.2016,
        // which it does not. The picker must return to the 15th, not the 2nd.
        QTest::newRow("refused after a day inside") << "ctrl+a" << feb2 << d15 << d15 << "20.03.2016" << d15
                                                    << "20.03.2016";
        QTest::newRow("refused, the day after the range") << "select" << feb2 << d15 << d15 << "16.03.2016" << d15
                                                           << "16.03.2016";
        // The day 01 gives 01.03.2016, still inside, and the month 04 leaves the range. Going back
        // to the 1st would be wrong.
        QTest::newRow("refused in the month") << "select" << feb2 << d15 << d15 << "01.04.2016" << d15
                                              << "01.04.2016";
        // 31 does not exist in the February shown, yet with month 01 it is a real date. It lies
        // before the minimum of 02.02.2016, so it is refused as out of range and not as a missing
        // date.
        QTest::newRow("refused after February's last day") << "select" << feb2 << d15 << feb2 << "31.01.2016" << feb2
                                                           << "31.01.2016";
        QTest::newRow("refused, ended by Tab after a day inside") << "select" << feb2 << d15 << d15 << "30" << d15
                                                                  << "30.03.2016";
    }
    // Runs one row: builds the picker, reaches its text in the way the row names, types the keys,
    // leaves with Tab, then compares date, text and refusals.
    void typedDate()
    {
        QFETCH(QString, reach);
        QFETCH(QDate, min);
        QFETCH(QDate, max);
        QFETCH(QDate, shown);
        QFETCH(QString, keys);
        QFETCH(QDate, result);
        QFETCH(QString, refused);
        QWidget w;
        auto *before = new QLineEdit(&w);
        auto *e = new QDateEdit(&w);
        e->move(0, 30);
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        e->setCalendarPopup(true);
        if (min.isValid())
            e->setDateRange(min, max);
        e->setDate(shown);
        QStringList told;
        // A valid date in the callback means out of range, an invalid one means that no such date
        // exists. Both are noted in the form of the refused column, so one comparison at the end
        // covers them.
        fk::typeable(e, [&](const QString &typed, const QDateTime &date) {
            told << (date.isValid() ? date.date().toString(QStringLiteral("dd.MM.yyyy")) : typed + QStringLiteral(", no date"));
            if (date.isValid())
                QCOMPARE(typed, told.last());
            // the picker shows its own date by then
            QCOMPARE(e->text(), e->date().toString(QStringLiteral("dd.MM.yyyy")));
        });
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The text belongs to a line edit inside the picker. Selections and clicks go to that
        // child, since positions are measured in it.
        auto *line = e->findChild<QLineEdit *>();
        if (reach == QLatin1String("select")) {
            e->setFocus();
            line->selectAll();
        } else if (reach == QLatin1String("ctrl+a")) {
            e->setFocus();
            QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
            QVERIFY(line->hasSelectedText() && line->selectedText() == line->text());
        } else if (reach == QLatin1String("click")) {
            QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(3, line->height() / 2));
        } else if (reach == QLatin1String("month")) {
            // The offset is the width of the day, the dot and the first month digit, plus 3
            // pixels. Measuring with the field's own font keeps the click in the month whatever
            // the font size.
            QTest::mouseClick(line, Qt::LeftButton, {},
                              QPoint(line->fontMetrics().horizontalAdvance(QStringLiteral("15.0")) + 3, line->height() / 2));
        } else {
            // The line edit was created before the picker, so it comes first in the tab order and
            // one Tab leads from it to the picker.
            before->setFocus();
            QTest::keyClick(before, Qt::Key_Tab);
            QVERIFY(e->hasFocus());
        }
        QTest::keyClicks(e, keys);
        QTest::keyClick(e, Qt::Key_Tab);
        QCOMPARE(e->date(), result);
        // Checked apart from the date, because a refused text could stay on display while the date
        // behind it is already right.
        QCOMPARE(e->text(), result.toString(QStringLiteral("dd.MM.yyyy")));
        // Comparing whole lists also catches a refusal told twice, or one told for an accepted
        // date.
        QCOMPARE(told, refused.isEmpty() ? QStringList{} : QStringList{refused});
    }

    // The pickers of the windows whose range is the period of the records stored (the
    // report window's period, the archive window's range): each refusal is told in a
    // box once the typing has ended, and the picker keeps the date it showed.
    void refusalsTold_data()
    {
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("told");
        // This date exists but is after the last record, so the box names the stored period. The
        // other rows have no such date and get the other wording.
        QTest::newRow("outside the records") << "20.03.2016"
                                             << "Записей за 20.03.2016 нет. Записи хранятся с 01.02.2016 по 15.03.2016.";
        QTest::newRow("31 February") << "31.02.2016" << "Значение '31.02.2016' недопустимо: такой даты нет";
        QTest::newRow("30 February") << "30.02.2016" << "Значение '30.02.2016' недопустимо: такой даты нет";
        QTest::newRow("31 April, day and month") << "31.04" << "Значение '31.04.2016' недопустимо: такой даты нет";
    }
    // Every row is refused, so the picker must end at 05.02.2016, the date set at the start.
    void refusalsTold()
    {
        QFETCH(QString, keys);
        QFETCH(QString, told);
        QWidget w;
        auto *e = new QDateEdit(&w);
        auto *next = new QLineEdit(&w);
        next->move(0, 40);
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        e->setDateRange(QDate(2016, 2, 1), QDate(2016, 3, 15));
        e->setDate(QDate(2016, 2, 5));
        fk::DateRefusals refusals(&w);
        refusals.Watch(e);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The responder has to be in place before the typing, as it answers the box that would
        // otherwise wait for a user.
        dlg::Responder r;
        r.expect(told);
        e->setFocus();
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(e, keys);
        QTest::keyClick(e, Qt::Key_Tab);
        // Keeps the event loop running until the box has come, so one shown only after the Tab has
        // been handled is still counted.
        QTRY_COMPARE(r.pending(), 0);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QCOMPARE(r.shown().size(), 1);
        QCOMPARE(e->date(), QDate(2016, 2, 5));
        QCOMPARE(e->text(), QStringLiteral("05.02.2016"));
        // The refusal has been shown by now, so a further call must find nothing to tell.
        QVERIFY(!refusals.Tell());
    }

    // A time picker the same way; arrows keep working on the field.
    void typedTimeAndArrows()
    {
        QWidget w;
        auto *t = new QTimeEdit(&w);
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        t->setTime(QTime(8, 0, 0));
        fk::typeable(t);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        t->setFocus();
        t->findChild<QLineEdit *>()->selectAll();
        QTest::keyClicks(t, QStringLiteral("22:05:30"));
        // Read without a Tab: a complete time has to take effect while it is being typed.
        QCOMPARE(t->time(), QTime(22, 5, 30));
        // The cursor is still in the seconds, the last field typed, so Up turns 30 into 31 and
        // leaves hours and minutes alone.
        QTest::keyClick(t, Qt::Key_Up);
        QCOMPARE(t->time(), QTime(22, 5, 31));
    }
};

QTEST_MAIN(TestDateTyping)
#include "test_date_typing.moc"
