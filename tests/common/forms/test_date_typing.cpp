// Typing into the date and time pickers: a whole date typed over the one shown, how
// the text was reached (selected, clicked into, by Tab) and the picker's range; a date
// typed outside the range is refused, with the date typed, once the typing ends, and
// the picker shows the date it showed before the typing began.
#include <QtTest>

#include "common/forms/DateTyping.h"

#include <QDateEdit>
#include <QLineEdit>
#include <QTimeEdit>

class TestDateTyping : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void typedDate_data()
    {
        QTest::addColumn<QString>("reach");   // how the text is reached before typing
        QTest::addColumn<QDate>("min");
        QTest::addColumn<QDate>("max");
        QTest::addColumn<QDate>("shown");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QDate>("result");
        QTest::addColumn<QDate>("refused");
        const QDate none, d15(2016, 3, 15);
        const QDate mar1(2016, 3, 1), mar31(2016, 3, 31);
        QTest::newRow("all selected") << "select" << none << none << d15 << "14.03.2016" << QDate(2016, 3, 14) << QDate();
        QTest::newRow("clicked at the day") << "click" << none << none << d15 << "14.03.2016" << QDate(2016, 3, 14) << QDate();
        QTest::newRow("focus by Tab") << "tab" << none << none << d15 << "14.03.2016" << QDate(2016, 3, 14) << QDate();
        QTest::newRow("inside a month's range") << "select" << mar1 << mar31 << d15 << "14.03.2016" << QDate(2016, 3, 14) << QDate();
        QTest::newRow("without separators") << "select" << none << none << d15 << "14032016" << QDate(2016, 3, 14) << QDate();
        QTest::newRow("one-digit fields") << "select" << none << none << d15 << "4.3.2016" << QDate(2016, 3, 4) << QDate();
        QTest::newRow("other month and year") << "select" << none << none << d15 << "31.01.2017" << QDate(2017, 1, 31) << QDate();
        QTest::newRow("day 31 into February first") << "select" << none << none << QDate(2016, 2, 15) << "31.12.2016"
                                                       << QDate(2016, 12, 31) << QDate();
        QTest::newRow("through dates before the range") << "select" << QDate(2016, 3, 12) << QDate(2016, 4, 20) << d15
                                                          << "01.04.2016" << QDate(2016, 4, 1) << QDate();
        QTest::newRow("across a year change") << "select" << QDate(2015, 6, 1) << QDate(2017, 2, 1) << d15 << "01.07.2015"
                                                << QDate(2015, 7, 1) << QDate();
        QTest::newRow("a month's last day") << "select" << none << none << d15 << "31.04.2016" << QDate(2016, 4, 30) << QDate();
        QTest::newRow("outside the range: kept") << "select" << QDate(2016, 3, 10) << QDate(2016, 3, 20) << d15
                                                   << "25.03.2016" << d15 << QDate(2016, 3, 25);
        QTest::newRow("outside the range, ended by Tab") << "select" << QDate(2016, 3, 10) << QDate(2016, 3, 20) << d15
                                                         << "25" << d15 << QDate(2016, 3, 25);
        QTest::newRow("the month field clicked") << "month" << none << none << d15 << "11" << QDate(2016, 11, 15) << QDate();
        // a refusal goes back to the date shown before the typing, not to one that a
        // part of the typing made inside the range ("2" of "20" is the 2nd)
        const QDate feb2(2016, 2, 2);
        QTest::newRow("refused after a day inside") << "ctrl+a" << feb2 << d15 << d15 << "20.03.2016" << d15
                                                    << QDate(2016, 3, 20);
        QTest::newRow("refused, the day after the range") << "select" << feb2 << d15 << d15 << "16.03.2016" << d15
                                                           << QDate(2016, 3, 16);
        QTest::newRow("refused in the month") << "select" << feb2 << d15 << d15 << "01.04.2016" << d15
                                              << QDate(2016, 4, 1);
        QTest::newRow("refused after February's last day") << "select" << feb2 << d15 << feb2 << "31.01.2016" << feb2
                                                           << QDate(2016, 1, 31);
        QTest::newRow("refused, ended by Tab after a day inside") << "select" << feb2 << d15 << d15 << "30" << d15
                                                                  << QDate(2016, 3, 30);
    }
    void typedDate()
    {
        QFETCH(QString, reach);
        QFETCH(QDate, min);
        QFETCH(QDate, max);
        QFETCH(QDate, shown);
        QFETCH(QString, keys);
        QFETCH(QDate, result);
        QFETCH(QDate, refused);
        QWidget w;
        auto *before = new QLineEdit(&w);
        auto *e = new QDateEdit(&w);
        e->move(0, 30);
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        e->setCalendarPopup(true);
        if (min.isValid())
            e->setDateRange(min, max);
        e->setDate(shown);
        QList<QDate> told;
        fk::typeable(e, [&](const QDateTime &typed) {
            told << typed.date();
            // the picker shows its own date by then
            QCOMPARE(e->text(), e->date().toString(QStringLiteral("dd.MM.yyyy")));
        });
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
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
            QTest::mouseClick(line, Qt::LeftButton, {},
                              QPoint(line->fontMetrics().horizontalAdvance(QStringLiteral("15.0")) + 3, line->height() / 2));
        } else {
            before->setFocus();
            QTest::keyClick(before, Qt::Key_Tab);
            QVERIFY(e->hasFocus());
        }
        QTest::keyClicks(e, keys);
        QTest::keyClick(e, Qt::Key_Tab);
        QCOMPARE(e->date(), result);
        QCOMPARE(e->text(), result.toString(QStringLiteral("dd.MM.yyyy")));
        QCOMPARE(told, refused.isValid() ? QList<QDate>{refused} : QList<QDate>{});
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
        QCOMPARE(t->time(), QTime(22, 5, 30));
        QTest::keyClick(t, Qt::Key_Up);
        QCOMPARE(t->time(), QTime(22, 5, 31));
    }
};

QTEST_MAIN(TestDateTyping)
#include "test_date_typing.moc"
