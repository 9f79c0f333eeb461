// The report window between the choice of a meter and a report, on databases made
// by the import: the meter's fields, the kinds with their title, heat systems and
// period, the shift hours, the attributes stored in Config, the column and curve
// panels, the report commands with the window locked while they run, "Выход",
// closing, and the print engine giving the status bar back.
#include "service/config/Conf_Formulas.h"
#include "service/link/Prot_.h"
#include "service/reports/Report_State.h"
#include "tests/common/FrozenFolder.h"
#include "tests/reports/EvGraphFixture.h"

#include "ReportWindowFixture.h" // tests/reports/forms
#include "service/reports/forms/GraphArch.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTimeEdit>
#include <QTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include <optional>
#include <unistd.h>

using namespace reptest;

namespace {

const QString Key = QStringLiteral("345678");
constexpr quint8 F1_1 = 0x00, F1_8 = 0x07, F1_16 = 0x0F, F2_2 = 0x11, None = 0xFF;

const char *const ParamColumns[19] = {"Q", "M1", "M2", "M3", "M1_M2", "M2_M1", "V1", "V2", "V1_V2", "V2_V1",
                                      "t1", "t2", "t1_t2", "t3", "t4", "Tatm", "P1", "P2", "P3"};
const char *const GraphColumns[19] = {"Q", "M1", "M2", "M3", "M1_M2", "M2_M1", "V1", "V2", "V1_V2", "V2_V1",
                                      "t1", "t2", "t3", "t4", "t1_t2", "Tatm", "P1", "P2", "P3"};

QString hourly(int system)
{
    return QString::number(system) + QStringLiteral("Часовая") + Key;
}

// Hourly records from 02.02.2016 01:00 to 15.03.2016 13:00.
QByteArray febToMarchFile()
{
    emu::Device d(options(1, QDateTime(QDate(2016, 3, 15), QTime(13, 0))));
    const int hours = 42 * 24 + 13;
    d.archives().setCapacity(0, hours);
    d.archives().setArchive(0, hours);
    return golden(d);
}

// The first and the last day of the period that the printed report shows, read off
// its first page: the title's period ("за период с 05.02.2016 по 15.03.2016",
// "события/ошибки, период с …") or day ("за 05.02.2016"); the hourly report, a page
// a day, ends on the day its page count ("Страница 1 из N") gives.
QPair<QString, QString> periodPrinted(const QString &pdf)
{
    const QString first = toolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"),
                                                                   QStringLiteral("UTF-8"), QStringLiteral("-l"), QStringLiteral("1"),
                                                                   pdf, QStringLiteral("-")})
                              .simplified();
    static const QRegularExpression title(QStringLiteral(
        "(?:(Почасовая )?ведомость учёта параметров \\S+ за|Отчёт: события/ошибки,) "
        "(?:период с (\\d\\d\\.\\d\\d\\.\\d{4}) по (\\d\\d\\.\\d\\d\\.\\d{4})|(\\d\\d\\.\\d\\d\\.\\d{4}))"));
    static const QRegularExpression count(QStringLiteral("Страница 1 из (\\d+)"));
    const QRegularExpressionMatch m = title.match(first);
    if (!m.hasMatch())
        return {};
    if (!m.hasCaptured(4))
        return qMakePair(m.captured(2), m.captured(3));
    const QString fmt = QStringLiteral("dd.MM.yyyy");
    const bool hourly = m.hasCaptured(1) && !first.contains(QStringLiteral("Смена "));
    const int pages = hourly ? count.match(first).captured(1).toInt() : 1;
    return qMakePair(m.captured(4), QDate::fromString(m.captured(4), fmt).addDays(pages - 1).toString(fmt));
}

// First and last Дата of a table, and the Время texts of one of its days in Код order,
// as the test reads them.
QPair<QDate, QDate> dates(Base &b, const QString &table)
{
    QSqlQuery q = b.dm.Exec(QStringLiteral("SELECT min(%1), max(%1) FROM %2").arg(b.dm.Quote(QStringLiteral("Дата")), b.dm.Quote(table)));
    q.next();
    return {q.value(0).toDate(), q.value(1).toDate()};
}
QStringList times(Base &b, const QString &table, const QDate &day)
{
    QSqlQuery q = b.dm.Exec(QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ? ORDER BY %4")
                                .arg(b.dm.Quote(QStringLiteral("Время")), b.dm.Quote(table), b.dm.Quote(QStringLiteral("Дата")),
                                     b.dm.Quote(QStringLiteral("Код"))),
                            {day});
    QStringList t;
    while (q.next())
        t << q.value(0).toString();
    return t;
}
void deleteDay(Base &b, const QString &table, const QDate &day, const QString &keep = QStringLiteral("-"))
{
    b.dm.Exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ? AND %3 <> ?")
                  .arg(b.dm.Quote(table), b.dm.Quote(QStringLiteral("Дата")), b.dm.Quote(QStringLiteral("Время"))),
              {day, keep});
}
QTime hm(const QString &text)
{
    return QTime::fromString(text, QStringLiteral("H:mm"));
}

// Chooses a stored meter as the user does: "...", then a double click in the list.
void choose(TReport *w, const QString &key)
{
    w->Button2->click();
    QListWidgetItem *item = w->ListBox1->findItems(key, Qt::MatchExactly).value(0);
    QVERIFY(item);
    w->ListBox1->setCurrentItem(item);
    w->ListBox1DblClick();
    QCOMPARE(w->NPr->text(), key);
}

// A choice in the heat-system list as the user makes it.
void pickSystem(TReport *w, const QString &item)
{
    const int i = w->TSys_->findText(item);
    QVERIFY(i >= 0);
    w->TSys_->setCurrentIndex(i);
    Q_EMIT w->TSys_->activated(i);
}

QList<QWidget *> systemControls(TReport *w, int k, bool second)
{
    const QString n = QString::number(k);
    const QStringList names = second ? QStringList{"D2_%1_L", "D2_%1", "G2maxmin_%1_L", "G2max_%1", "G2min_%1"}
                                     : QStringList{"D1_%1_L", "D1_%1", "G1maxmin_%1_L", "Gmax_%1", "Gmin_%1"};
    QList<QWidget *> out;
    for (const QString &name : names)
        out << w->findChild<QWidget *>(name.arg(n));
    return out;
}

} // namespace

class TestReportChoice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        common::SetDecimalSeparator(QLatin1Char('.'));
        Prot_::Reset();
    }

    // ---- the meter ----

    void chooseMeter()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(formulaFile({F1_1, F2_2, F1_16, None}));
        QCOMPARE(w->NPr->text(), Key);
        QVERIFY(w->NPr->isReadOnly());
        QCOMPARE(w->Vers->text(), b.config(QStringLiteral("version")).toString());
        QCOMPARE(w->DtRead->text(), QStringLiteral("05.03.2016"));
        // the daily archive's days, each record stamped 23:59 of its own day
        QCOMPARE(w->DtBeg->text(), QStringLiteral("24.02.2016"));
        QCOMPARE(w->DtEnd->text(), QStringLiteral("04.03.2016"));
        QCOMPARE(w->TypePr->currentText(), QStringLiteral("Теплосчётчик"));
        QCOMPARE(w->Formul1->text(), QStringLiteral("1-1 "));
        QCOMPARE(w->Formul2->text(), QStringLiteral("2-2 "));
        QCOMPARE(w->Formul3->text(), QStringLiteral("1-16"));
        // heat system 4 has no formula: its formula, subscriber and ten channel controls go
        for (QWidget *x : systemControls(w, 4, false) + systemControls(w, 4, true) + QList<QWidget *>{w->Formul4, w->Abonent4})
            QVERIFY2(!x->isVisible(), qPrintable(x->objectName()));
        // formula 2-2 (parameter set 2) has no second flow channel
        for (QWidget *x : systemControls(w, 2, true))
            QVERIFY2(!x->isVisible(), qPrintable(x->objectName()));
        for (QWidget *x : systemControls(w, 2, false) + systemControls(w, 1, true) + systemControls(w, 3, true))
            QVERIFY2(x->isVisible(), qPrintable(x->objectName()));
        for (QPushButton *k : {w->HReport, w->DReport, w->Session, w->Events_})
            QVERIFY2(k->isEnabled(), qPrintable(k->objectName()));
        QVERIFY(w->TypePr->isEnabled() && w->Abonent2->isEnabled() && w->Organization->isEnabled());
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(Prot_::DevAddr), 4), QByteArray("\x78\x56\x34\x12", 4));

        // another meter, without hourly tables: all four heat systems shown, no hourly kinds
        emu::Options o = options(2);
        o.number = QStringLiteral("00000777");
        emu::Device d(o);
        for (int k = 0; k < 4; ++k)
            d.setFormulaCode(k, F1_1);
        win.open(golden(d), QStringLiteral("777.qx7"));
        for (int k = 1; k <= 4; ++k)
            win.dm.Exec(QStringLiteral("DROP TABLE ") + win.dm.Quote(QString::number(k) + QStringLiteral("Часовая777")));
        choose(w, QStringLiteral("777"));
        for (QWidget *x : systemControls(w, 4, false) + systemControls(w, 4, true) + QList<QWidget *>{w->Formul4, w->Abonent4})
            QVERIFY2(x->isVisible(), qPrintable(x->objectName()));
        QVERIFY(!w->HReport->isEnabled());
        QVERIFY(!w->Session->isEnabled());
        QVERIFY(w->DReport->isEnabled());
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(Prot_::DevAddr), 4), QByteArray("\x77\x07\x00\x00", 4));
    }

    void meterWithoutFormulas()
    {
        Base b;
        Window win(b);
        dlg::Responder r;
        r.expect(QString(), 0, b.dir.filePath(QStringLiteral("345678.qx7")));
        r.expect(QStringLiteral("Отсутствуют формулы"));
        QVERIFY(save(b.dir.filePath(QStringLiteral("345678.qx7")), formulaFile({None, None, None, None})));
        win.w->Button9->click();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QCOMPARE(win.w->NPr->text(), Key);
        QCOMPARE(win.w->TSys_->count(), 0);
        QVERIFY(!win.w->HReport->isEnabled());
        QVERIFY(win.w->Events_->isEnabled());
    }

    // ---- kinds, heat system and period ----

    void hourlyKind()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(formulaFile({F1_1, F2_2, F1_16, None}));
        w->HReport->click();
        QCOMPARE(w->Settings().Kind, Report_::TReportKind::Hourly);
        QVERIFY(w->Hour_report->isVisible());
        QCOMPARE(w->NArch->text(), QStringLiteral("Почасовая ведомость"));
        QCOMPARE(w->TSys_->count(), 3);
        QCOMPARE(w->TSys_->currentText(), QStringLiteral("1"));
        QCOMPARE(Report_::CurrentHeatSystem, 0);
        QCOMPARE(w->FormulSys_->text(), QStringLiteral("1-1 "));
        const auto [first, last] = dates(b, hourly(1));
        QCOMPARE(first, QDate(2016, 3, 3));
        for (QDateEdit *p : {w->HBeg, w->HEnd}) {
            QCOMPARE(p->minimumDate(), first);
            QCOMPARE(p->maximumDate(), last);
        }
        QCOMPARE(w->HBeg->date(), first);
        QCOMPARE(w->HEnd->date(), last);
        for (QWidget *x : std::initializer_list<QWidget *>{w->TBeg, w->TEnd, w->TimeCaption_, w->SessionLabel, w->SessionEdit})
            QVERIFY2(!x->isVisible(), qPrintable(x->objectName()));
        for (QWidget *x : std::initializer_list<QWidget *>{w->TSys_, w->Label1, w->Label2, w->FormulSys_, w->AbonSys_,
                                                          w->Button3, w->Button4, w->Button7})
            QVERIFY2(x->isVisible(), qPrintable(x->objectName()));
        QCOMPARE(w->Button14->text(), QStringLiteral("Экспорт в Excel"));

        // daily: the daily table's dates
        w->DReport->click();
        QCOMPARE(w->NArch->text(), QStringLiteral("Посуточная ведомость"));
        const auto days = dates(b, QStringLiteral("1Суточная") + Key);
        QCOMPARE(w->HBeg->minimumDate(), days.first);
        QCOMPARE(w->HBeg->date(), days.first);
        QCOMPARE(w->HEnd->date(), days.second);
    }

    // The list holds the heat systems with formulas; the period follows the one chosen.
    void heatSystemChoice()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(formulaFile({None, F1_1, None, F2_2}));
        w->Abonent->setText(QStringLiteral("Главный"));
        w->Abonent4->setText(QStringLiteral("Котельная"));
        deleteDay(b, hourly(4), QDate(2016, 3, 3));
        w->HReport->click();
        QCOMPARE(w->TSys_->count(), 2);
        QCOMPARE(w->TSys_->itemText(0), QStringLiteral("2"));
        QCOMPARE(w->TSys_->itemText(1), QStringLiteral("4"));
        QCOMPARE(Report_::CurrentHeatSystem, 1);
        QCOMPARE(w->FormulSys_->text(), QStringLiteral("1-1 "));
        QCOMPARE(w->HBeg->minimumDate(), QDate(2016, 3, 3));

        pickSystem(w, QStringLiteral("4"));
        QCOMPARE(Report_::CurrentHeatSystem, 3);
        QCOMPARE(w->FormulSys_->text(), QStringLiteral("2-2 "));
        QCOMPARE(w->AbonSys_->text(), QStringLiteral("Котельная"));
        // the period lies inside heat system 4's own table
        QCOMPARE(w->HBeg->minimumDate(), dates(b, hourly(4)).first);
        QCOMPARE(w->HBeg->minimumDate(), QDate(2016, 3, 4));
        QCOMPARE(w->HBeg->date(), QDate(2016, 3, 4));

        // heat system 2 without its table: the message, and the list stays on 4
        b.dm.Exec(QStringLiteral("DROP TABLE ") + b.dm.Quote(hourly(2)));
        {
            dlg::Responder r;
            r.expect(QStringLiteral("Часовая база отсутствует"));
            pickSystem(w, QStringLiteral("2"));
            QVERIFY(r.failures().isEmpty());
        }
        QCOMPARE(Report_::CurrentHeatSystem, 3);
        QCOMPARE(w->TSys_->currentText(), QStringLiteral("4"));
        QCOMPARE(w->FormulSys_->text(), QStringLiteral("2-2 "));
    }

    // Dates picked with the calendar stay through a change of kind as long as they lie
    // in the new table; choosing the meter again gives the whole table.
    void pickedPeriod()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(formulaFile({F1_1, None, None, None}));
        w->HReport->click();
        QVERIFY(!Report_::PeriodPicked);
        w->HBeg->setDate(QDate(2016, 3, 4));
        QWidget *calendar = w->HBeg->calendarWidget()->window();
        calendar->show();
        calendar->hide();
        QTRY_VERIFY(Report_::PeriodPicked);
        w->HEnd->setDate(QDate(2016, 3, 4));
        w->DReport->click();
        QCOMPARE(w->HBeg->date(), QDate(2016, 3, 4));
        QCOMPARE(w->HEnd->date(), QDate(2016, 3, 4));
        QCOMPARE(w->HBeg->minimumDate(), QDate(2016, 2, 24));
        w->HBeg->setDate(QDate(2016, 2, 26));
        w->HReport->click();
        // before the hourly table: its first day
        QCOMPARE(w->HBeg->date(), QDate(2016, 3, 3));
        QCOMPARE(w->HEnd->date(), QDate(2016, 3, 4));
        choose(w, Key);
        QVERIFY(!Report_::PeriodPicked);
        w->HReport->click();
        QCOMPARE(w->HBeg->date(), QDate(2016, 3, 3));
        QCOMPARE(w->HEnd->date(), QDate(2016, 3, 5));
    }

    // The pickers take a date typed over the one shown; a period that starts after it
    // ends is refused by every command before anything is read.
    void typedPeriodAndOrder()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(formulaFile({F1_1, None, None, None}));
        w->DReport->click();
        auto type = [](QDateEdit *e, const QString &keys) {
            QLineEdit *line = e->findChild<QLineEdit *>();
            QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(3, line->height() / 2));
            QTest::keyClicks(e, keys);
        };
        type(w->HBeg, QStringLiteral("04.03.2016"));
        type(w->HEnd, QStringLiteral("03.03.2016"));
        QCOMPARE(w->HBeg->date(), QDate(2016, 3, 4));
        QCOMPARE(w->HEnd->date(), QDate(2016, 3, 3));
        for (QPushButton *command : {w->Button6, w->Button7, w->Button14}) {
            dlg::Responder r;
            r.expect(QStringLiteral("Дата начала больше даты окончания"));
            command->click();
            QVERIFY2(r.failures().isEmpty() && r.pending() == 0, qPrintable(command->objectName()));
            QCOMPARE(r.shown().size(), 1);
            QVERIFY(!w->Busy() && command->isEnabled());
        }
        // one day is a period
        type(w->HEnd, QStringLiteral("04.03.2016"));
        QCOMPARE(w->HEnd->date(), QDate(2016, 3, 4));
        const QString pdf = b.dir.filePath(QStringLiteral("day.pdf"));
        dlg::Responder r;
        r.expect(QStringLiteral("Параметры печати"), dlg::pdFile, pdf);
        w->Button6->click();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QVERIFY(QFile::exists(pdf));
    }

    // A date typed outside the stored period is not taken silently: the user is told
    // which period is stored, the picker keeps its date, and the command the typing
    // ended in makes nothing.
    void typedDateOutsideStored_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("picker");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QString>("end");      // what ends the typing: "none" (its last digit), "tab", a command
        QTest::addColumn<QString>("stored");   // the stored period the message names
        QTest::addColumn<bool>("selectAll");   // Ctrl+A first, else a click at the day
        // hourly rows from 03.03.2016 to 05.03.2016, events of 03.03.2016 and 04.03.2016
        const QString hourly = QStringLiteral("с 03.03.2016 по 05.03.2016");
        const QString events = QStringLiteral("с 03.03.2016 по 04.03.2016");
        QTest::newRow("hourly start, whole date") << "HReport" << "HBeg" << "02.03.2016" << "none" << hourly << false;
        QTest::newRow("hourly start, day only, Tab") << "HReport" << "HBeg" << "01" << "tab" << hourly << false;
        QTest::newRow("hourly end, day only, Отчёт") << "HReport" << "HEnd" << "06" << "Button6" << hourly << false;
        QTest::newRow("daily start, day and month, График") << "DReport" << "HBeg" << "01.01" << "Button7"
                                                             << "с 24.02.2016 по 04.03.2016" << false;
        QTest::newRow("events end, whole date") << "Events_" << "HEnd" << "02.03.2016" << "none" << events << false;
        QTest::newRow("events end, day only, Отчёт") << "Events_" << "HEnd" << "05" << "Button6" << events << false;
        QTest::newRow("events start, day only, Экспорт") << "Events_" << "HBeg" << "28" << "Button14" << events << false;
        // a part of the typing makes a stored date ("3" of "30" is the 3rd): after the
        // refusal the picker shows what it showed before, not that date
        QTest::newRow("hourly end, a stored day on the way") << "HReport" << "HEnd" << "30.03.2016" << "none" << hourly
                                                             << true;
        QTest::newRow("hourly end, a stored day on the way, Отчёт") << "HReport" << "HEnd" << "30" << "Button6" << hourly
                                                                    << true;
        QTest::newRow("daily start, February's last day on the way") << "DReport" << "HBeg" << "31.01.2016" << "none"
                                                                      << "с 24.02.2016 по 04.03.2016" << true;
    }
    void typedDateOutsideStored()
    {
        QFETCH(QString, kind);
        QFETCH(QString, picker);
        QFETCH(QString, keys);
        QFETCH(QString, end);
        QFETCH(QString, stored);
        QFETCH(bool, selectAll);
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(evFile(evSpecs()));
        auto *k = w->findChild<QPushButton *>(kind);
        QTest::mouseClick(k, Qt::LeftButton);
        auto *e = w->findChild<QDateEdit *>(picker);
        QVERIFY(e && e->isVisible());
        const QDate before = e->date();
        // the fields typed, the others as shown
        QStringList fields = keys.split(QLatin1Char('.'));
        const QStringList shown = before.toString(QStringLiteral("dd.MM.yyyy")).split(QLatin1Char('.'));
        for (qsizetype i = fields.size(); i < shown.size(); ++i)
            fields << shown[i];
        const QString typed = fields.join(QLatin1Char('.'));
        dlg::Responder r;
        r.expect(QStringLiteral("Записей за ") + typed + QStringLiteral(" нет. Записи хранятся ") + stored + QLatin1Char('.'));
        QLineEdit *line = e->findChild<QLineEdit *>();
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(3, line->height() / 2));
        if (selectAll)
            QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(e, keys);
        if (end == QLatin1String("tab"))
            QTest::keyClick(e, Qt::Key_Tab);
        else if (end != QLatin1String("none"))
            QTest::mouseClick(w->findChild<QPushButton *>(end), Qt::LeftButton);
        // told once, right after the typing ended; no print, graph or file dialog
        QTRY_COMPARE(r.pending(), 0);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QCOMPARE(r.shown().size(), 1);
        QCOMPARE(e->date(), before);
        QCOMPARE(e->text(), before.toString(QStringLiteral("dd.MM.yyyy")));
        QVERIFY(!w->Busy());
        QVERIFY(!w->findChild<TGraphArch *>(QStringLiteral("GraphArch")) ||
                !w->findChild<TGraphArch *>(QStringLiteral("GraphArch"))->isVisible());
    }

    // Records stored from 02.02.2016 to 15.03.2016, a date typed key by key over the
    // whole text (Ctrl+A) outside them: the box says so, and after its "ОК" the picker
    // shows exactly the date it showed before the typing, although a part of the
    // typing made a stored date on the way ("2" of "20.03.2016" the 2nd, "1" of
    // "16.03.2016" the 1st, "31" of "31.01.2016" February's last day); the next
    // "Отчёт" prints the period shown, in the hourly and in the shift view. A date
    // that does not exist (31 and 30 February) is refused so too, in every view, the
    // box saying so: the picker does not take February's last day for it.
    void refusedDateKeepsThePeriod_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("picker");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("told");   // the box's text, empty: the stored period's
        for (const char *kind : {"HReport", "Session"}) {
            for (const char *end : {"20.03.2016", "16.03.2016", "01.04.2016"})
                QTest::addRow("%s, по %s", kind, end) << kind << "HEnd" << end << QString();
            QTest::addRow("%s, с 31.01.2016", kind) << kind << "HBeg" << "31.01.2016" << QString();
        }
        for (const char *kind : {"HReport", "DReport", "Session", "Events_"})
            for (const char *picker : {"HBeg", "HEnd"})
                for (const char *day : {"31.02.2016", "30.02.2016"})
                    QTest::addRow("%s, %s %s", kind, picker, day)
                        << kind << picker << day
                        << QStringLiteral("Значение '%1' недопустимо: такой даты нет").arg(QLatin1String(day));
    }
    void refusedDateKeepsThePeriod()
    {
        QFETCH(QString, kind);
        QFETCH(QString, picker);
        QFETCH(QString, typed);
        QFETCH(QString, told);
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(febToMarchFile());
        QTest::mouseClick(w->findChild<QPushButton *>(kind), Qt::LeftButton);
        if (told.isEmpty()) {
            QCOMPARE(w->HBeg->minimumDate(), QDate(2016, 2, 2));
            QCOMPARE(w->HEnd->maximumDate(), QDate(2016, 3, 15));
        }
        auto *e = w->findChild<QDateEdit *>(picker);
        QVERIFY(e && e->isVisible());
        // the period starts in February, where the date typed would have taken its
        // last day; in the shift view it is the last day alone
        if (kind != QLatin1String("Session") && w->HBeg->minimumDate() < QDate(2016, 2, 6)) {
            QLineEdit *begLine = w->HBeg->findChild<QLineEdit *>();
            QTest::mouseClick(begLine, Qt::LeftButton, {}, QPoint(3, begLine->height() / 2));
            QTest::keyClick(w->HBeg, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(w->HBeg, QStringLiteral("05.02.2016"));
            QTest::keyClick(w->HBeg, Qt::Key_Tab);
            QCOMPARE(w->HBeg->date(), QDate(2016, 2, 5));
        }
        const QDate beg = w->HBeg->date(), end = w->HEnd->date();
        const QString shown = e->text();
        dlg::Responder r;
        r.expect(told.isEmpty() ? QStringLiteral("Записей за %1 нет. Записи хранятся с 02.02.2016 по 15.03.2016.").arg(typed)
                                : told,
                 dlg::IDOK);
        QLineEdit *line = e->findChild<QLineEdit *>();
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(3, line->height() / 2));
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(e, typed);
        QTRY_COMPARE(r.pending(), 0);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QCOMPARE(r.shown().size(), 1);
        QCOMPARE(e->text(), shown);
        QCOMPARE(w->HBeg->date(), beg);
        QCOMPARE(w->HEnd->date(), end);

        const QString pdf = b.dir.filePath(QStringLiteral("period.pdf"));
        r.expect(QStringLiteral("Параметры печати"), dlg::pdFile, pdf);
        QTest::mouseClick(w->Button6, Qt::LeftButton);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QCOMPARE(r.shown().size(), 2);
        QVERIFY(QFile::exists(pdf));
        QCOMPARE(periodPrinted(pdf), qMakePair(beg.toString(QStringLiteral("dd.MM.yyyy")), end.toString(QStringLiteral("dd.MM.yyyy"))));
    }

    // Escape, on the window or on any of its controls, does not close it: the chosen
    // meter, the report kind and the period stay, and the next "Отчёт" prints that
    // period. The picker's calendar, a popup of its own, closes with it as popups do.
    void escapeKeepsTheWindow_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("control");   // objectName, "calendar": HEnd's calendar open
        for (const char *c : {"Report", "NPr", "Organization", "Abonent", "D1_1", "TypePr", "Button2", "HReport",
                              "NArch", "TSys_", "HBeg", "HEnd", "Button6", "Button3", "Button8", "calendar"})
            QTest::addRow("hourly, %s", c) << "HReport" << c;
        for (const char *c : {"Report", "TBeg", "SessionEdit"})
            QTest::addRow("shift, %s", c) << "Session" << c;
        QTest::addRow("events, HBeg") << "Events_" << "HBeg";
    }
    void escapeKeepsTheWindow()
    {
        QFETCH(QString, kind);
        QFETCH(QString, control);
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(febToMarchFile());
        QTest::mouseClick(w->findChild<QPushButton *>(kind), Qt::LeftButton);
        const Report_::TReportKind reportKind = w->Settings().Kind;
        // a period of the user's own
        QLineEdit *line = w->HBeg->findChild<QLineEdit *>();
        QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(3, line->height() / 2));
        QTest::keyClick(w->HBeg, Qt::Key_A, Qt::ControlModifier);
        const QDate typed = kind == QLatin1String("Session") ? w->HEnd->date().addDays(-1) : w->HBeg->minimumDate().addDays(1);
        QTest::keyClicks(w->HBeg, typed.toString(QStringLiteral("dd.MM.yyyy")));
        QTest::keyClick(w->HBeg, Qt::Key_Tab);
        const QDate beg = w->HBeg->date(), end = w->HEnd->date();
        QCOMPARE(beg, typed);

        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        QWidget *target = control == QLatin1String("Report") ? w : w->findChild<QWidget *>(control);
        if (control == QLatin1String("calendar")) {
            // the drop-down button at the picker's right
            QTest::mouseClick(w->HEnd, Qt::LeftButton, {}, QPoint(w->HEnd->width() - 6, w->HEnd->height() / 2));
            target = w->HEnd->calendarWidget();
            QTRY_VERIFY(target->isVisible());
        }
        QVERIFY2(target && target->isVisible(), qPrintable(control));
        target->setFocus();
        dlg::Responder r;
        QTest::keyClick(target, Qt::Key_Escape);
        QCoreApplication::processEvents();
        QVERIFY2(r.shown().isEmpty(), qPrintable(r.shown().value(0).text));
        if (control == QLatin1String("calendar"))
            QTRY_VERIFY(!target->isVisible());
        QVERIFY(w->isVisible());
        QVERIFY(win.dm.IsOpen());
        QCOMPARE(w->NPr->text(), Key);
        QCOMPARE(w->Settings().Kind, reportKind);
        QVERIFY(w->Hour_report->isVisible());
        QCOMPARE(w->HBeg->date(), beg);
        QCOMPARE(w->HEnd->date(), end);

        const QString pdf = b.dir.filePath(QStringLiteral("after-escape.pdf"));
        r.expect(QStringLiteral("Параметры печати"), dlg::pdFile, pdf);
        QTest::mouseClick(w->Button6, Qt::LeftButton);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QVERIFY(QFile::exists(pdf));
        QCOMPARE(periodPrinted(pdf), qMakePair(beg.toString(QStringLiteral("dd.MM.yyyy")), end.toString(QStringLiteral("dd.MM.yyyy"))));
    }

    void shiftKind()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(formulaFile({F1_1, None, None, None}));
        const QDate d3(2016, 3, 3), d4(2016, 3, 4), d5(2016, 3, 5);
        w->Session->click();
        QCOMPARE(w->Settings().Kind, Report_::TReportKind::Shift);
        QCOMPARE(w->NArch->text(), QStringLiteral("Посменная ведомость"));
        for (QWidget *x : std::initializer_list<QWidget *>{w->TBeg, w->TEnd, w->TimeCaption_, w->SessionLabel, w->SessionEdit})
            QVERIFY2(x->isVisible(), qPrintable(x->objectName()));
        // the whole newest day
        const QStringList newest = times(b, hourly(1), d5);
        QCOMPARE(w->HBeg->date(), d5);
        QCOMPARE(w->HEnd->date(), d5);
        QCOMPARE(w->TBeg->time(), hm(newest.first()));
        QCOMPARE(w->TEnd->time(), hm(newest.last()));
        QCOMPARE(w->TEnd->time(), QTime(13, 0));

        // the calendar on a day that ends with "24:00": the hour before it
        const QStringList day4 = times(b, hourly(1), d4);
        QCOMPARE(day4.last(), QStringLiteral("24:00"));
        w->HEnd->setDate(d4);
        w->HEndCloseUp();
        QCOMPARE(w->TEnd->time(), hm(day4.at(day4.size() - 2)));
        QCOMPARE(w->HEnd->date(), d4);
        w->HBeg->setDate(d3);
        w->HBegCloseUp();
        QCOMPARE(w->TBeg->time(), hm(times(b, hourly(1), d3).first()));

        // a newest day that ends with "24:00": the shift ends at 0:00 of the next day
        deleteDay(b, hourly(1), d5);
        choose(w, Key);
        w->Session->click();
        QCOMPARE(w->HBeg->date(), d4);
        QCOMPARE(w->TBeg->time(), hm(day4.first()));
        QCOMPARE(w->TEnd->time(), QTime(0, 0));
        QCOMPARE(w->HEnd->date(), d5);
        QCOMPARE(w->HEnd->maximumDate(), d5);

        // a day whose only row is "24:00" ends at 0:00 of the next day, also on the calendar
        deleteDay(b, hourly(1), d3, QStringLiteral("24:00"));
        w->HEnd->setDate(d3);
        w->HEndCloseUp();
        QCOMPARE(w->TEnd->time(), QTime(0, 0));
        QCOMPARE(w->HEnd->date(), d4);
        w->HBeg->setDate(d3);
        w->HBegCloseUp();
        QCOMPARE(w->TBeg->time(), QTime(0, 0));
        QCOMPARE(w->HBeg->date(), d4);
    }

    void eventsKind()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(formulaFile({F1_1, None, None, None}));
        w->Events_->click();
        QCOMPARE(w->Settings().Kind, Report_::TReportKind::Events);
        QCOMPARE(w->NArch->text(), QStringLiteral("События"));
        QCOMPARE(w->Button14->text(), QStringLiteral("Экспорт в файл TXT"));
        for (QWidget *x : std::initializer_list<QWidget *>{w->TSys_, w->Label1, w->Label2, w->FormulSys_, w->AbonSys_,
                                                          w->Button3, w->Button4, w->TBeg, w->TEnd, w->SessionEdit})
            QVERIFY2(!x->isVisible(), qPrintable(x->objectName()));
        QVERIFY(w->Button7->isVisible());
        const auto ev = dates(b, QStringLiteral("События") + Key);
        QCOMPARE(w->HBeg->minimumDate(), ev.first);
        QCOMPARE(w->HEnd->maximumDate(), ev.second);
        QCOMPARE(w->HBeg->date(), ev.first);
        QCOMPARE(w->HEnd->date(), ev.second);
        w->HReport->click();
        QCOMPARE(w->Button14->text(), QStringLiteral("Экспорт в Excel"));
    }

    // ---- attributes ----

    void attributesStored()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(formulaFile({F1_1, F1_1, None, None}));
        w->Organization->setText(QStringLiteral("Теплосеть"));
        w->Abonent2->setText(QStringLiteral("Корпус 2"));
        w->D1_1->setText(QStringLiteral("100"));
        w->G2min_2->setText(QStringLiteral("0,5"));
        w->TypePr->setCurrentIndex(1);
        w->DReport->click();
        QCOMPARE(b.config(QStringLiteral("Организация")).toString(), QStringLiteral("Теплосеть"));
        QCOMPARE(b.config(QStringLiteral("Абонент2")).toString(), QStringLiteral("Корпус 2"));
        QCOMPARE(b.config(QStringLiteral("D1")).toString(), QStringLiteral("100"));
        QCOMPARE(b.config(QStringLiteral("G2min2")).toString(), QStringLiteral("0,5"));
        QCOMPARE(b.config(QStringLiteral("Тип")).toString(), QStringLiteral("Счётчик-расходомер"));
        QCOMPARE(GraphArch::Attr.Organization, QStringLiteral("Теплосеть"));

        choose(w, Key);
        QCOMPARE(w->Organization->text(), QStringLiteral("Теплосеть"));
        QCOMPARE(w->Abonent2->text(), QStringLiteral("Корпус 2"));
        QCOMPARE(w->TypePr->currentText(), QStringLiteral("Счётчик-расходомер"));
        QCOMPARE(w->G2min_2->text(), QStringLiteral("0,5"));

        // "Выход" hides the panel and stores
        w->Organization->setText(QStringLiteral("Водоканал"));
        w->Button8->click();
        QVERIFY(!w->Hour_report->isVisible());
        QCOMPARE(b.config(QStringLiteral("Организация")).toString(), QStringLiteral("Водоканал"));
        // and so does closing the window
        w->Organization->setText(QStringLiteral("При закрытии"));
        w->close();
        QVERIFY(!win.dm.IsOpen());
        QCOMPARE(b.config(QStringLiteral("Организация")).toString(), QStringLiteral("При закрытии"));
    }

    // On a database that takes no writes, closing the window (or "Выход") says that
    // the meter's data are not saved only when a text differs from the stored one as
    // the window shows it: not for the texts as chosen, nor for the subscribers of
    // heat systems 2 to 4 that show the first one's.
    void attributesOnReadOnlyDatabase_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("exit"); // "Выход", else closing the window
        QTest::addColumn<bool>("lost");
        QTest::newRow("nothing changed, closed") << QString() << false << false;
        QTest::newRow("nothing changed, Выход") << QString() << true << false;
        QTest::newRow("subscribers shown from the first") << QStringLiteral("first subscriber only") << false << false;
        QTest::newRow("organisation typed, closed") << QStringLiteral("organisation") << false << true;
        QTest::newRow("organisation typed, Выход") << QStringLiteral("organisation") << true << true;
        QTest::newRow("second subscriber typed") << QStringLiteral("subscriber 2") << false << true;
        QTest::newRow("diameter typed") << QStringLiteral("diameter") << false << true;
        QTest::newRow("type chosen") << QStringLiteral("type") << false << true;
    }
    void attributesOnReadOnlyDatabase()
    {
        QFETCH(QString, edit);
        QFETCH(bool, exit);
        QFETCH(bool, lost);
        Base b;
        {
            Window win(b);
            win.open(formulaFile({F1_1, F1_1, None, None}));
            win.w->Organization->setText(QStringLiteral("Теплосеть"));
            win.w->close();
        }
        if (edit == QLatin1String("first subscriber only"))
            b.dm.Exec(QStringLiteral("UPDATE Config SET %1 = ?, %2 = '', %3 = '', %4 = ''")
                          .arg(b.dm.Quote(QStringLiteral("Абонент")), b.dm.Quote(QStringLiteral("Абонент2")),
                               b.dm.Quote(QStringLiteral("Абонент3")), b.dm.Quote(QStringLiteral("Абонент4"))),
                      {QStringLiteral("Корпус 1")});
        const QStringList before = b.dump();

        // the database's folder read-only (a read-only mount for the superuser, whom
        // file modes do not stop)
        const QString db = b.dir.filePath(QStringLiteral("ArchQX.db"));
        std::optional<FrozenFolder> frozen;
        if (::geteuid() == 0) {
            frozen.emplace(b.dir.path());
            if (!frozen->ok())
                QSKIP(qPrintable(frozen->why()));
        } else {
            QFile::setPermissions(db, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
            QFile::setPermissions(b.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        }
        struct Thaw
        {
            QString dir, db;
            ~Thaw()
            {
                QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
            }
        } thaw{b.dir.path(), db};

        Window win(b);
        QVERIFY(win.ok);
        TReport *w = win.w;
        choose(w, Key);
        QCOMPARE(w->Organization->text(), QStringLiteral("Теплосеть"));
        if (edit == QLatin1String("first subscriber only")) {
            QCOMPARE(w->Abonent2->text(), QStringLiteral("Корпус 1"));
            QCOMPARE(w->Abonent4->text(), QStringLiteral("Корпус 1"));
        } else if (edit == QLatin1String("organisation")) {
            w->Organization->setFocus();
            w->Organization->selectAll();
            QTest::keyClicks(w->Organization, QStringLiteral("Vodokanal"));
        } else if (edit == QLatin1String("subscriber 2")) {
            w->Abonent2->setFocus();
            QTest::keyClicks(w->Abonent2, QStringLiteral(" 2"));
        } else if (edit == QLatin1String("diameter")) {
            w->D1_1->setFocus();
            w->D1_1->selectAll();
            QTest::keyClicks(w->D1_1, QStringLiteral("100"));
        } else if (edit == QLatin1String("type")) {
            w->TypePr->setCurrentIndex(1 - w->TypePr->currentIndex());
        }

        dlg::Responder r;
        if (lost)
            r.expect(QStringLiteral("База данных доступна только для чтения: данные прибора №345678 не сохранены"));
        if (exit)
            w->Button8->click();
        else
            w->close();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QCOMPARE(r.shown().size(), lost ? 1 : 0);
        QCOMPARE(b.dump(), before);
    }

    // ---- column and curve panels ----

    void columnPanel()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(formulaFile({F2_2, None, None, None}));
        b.dm.Exec(QStringLiteral("UPDATE Config SET Tp_param1 = 1"));
        choose(w, Key);
        w->HReport->click();
        w->Button3->click();
        QVERIFY(w->ParamPanel->isVisible());
        // formula 2-2: parameter set 2, and t3 by the formula's own flag
        const Conf::TParams &set = Conf::ParamSets[2];
        for (int i = 0; i < 19; ++i) {
            const bool provided = set.flag(i) != 0 || i == 13;
            QCOMPARE(w->ParamBoxes[size_t(i)]->isEnabled(), provided);
            QCOMPARE(w->ParamBoxes[size_t(i)]->isChecked(), b.config(QLatin1String(ParamColumns[i]) + QStringLiteral("_param1")).toInt() != 0);
        }
        for (QCheckBox *x : w->ParamBoxes)
            x->setChecked(false);
        w->findChild<QCheckBox *>(QStringLiteral("Q_"))->setChecked(true);
        w->findChild<QCheckBox *>(QStringLiteral("t1_"))->setChecked(true);
        w->findChild<QCheckBox *>(QStringLiteral("M3_"))->setChecked(true); // not provided: kept all the same

        // "Отмена" stores nothing
        const QStringList before = b.dump();
        w->Button5->click();
        QVERIFY(!w->ParamPanel->isVisible());
        QCOMPARE(b.dump(), before);

        w->Button3->click();
        for (QCheckBox *x : w->ParamBoxes)
            x->setChecked(false);
        for (const char *n : {"Q_", "t1_", "M3_"})
            w->findChild<QCheckBox *>(QLatin1String(n))->setChecked(true);
        w->Button1->click();
        QVERIFY(!w->ParamPanel->isVisible());
        for (int i = 0; i < 19; ++i)
            QCOMPARE(b.config(QLatin1String(ParamColumns[i]) + QStringLiteral("_param1")).toInt(), int(i == 0 || i == 10 || i == 3));
        QCOMPARE(b.config(QStringLiteral("Tp_param1")).toInt(), 1);

        choose(w, Key);
        w->HReport->click();
        w->Button3->click();
        for (int i = 0; i < 19; ++i)
            QCOMPARE(w->ParamBoxes[size_t(i)]->isChecked(), i == 0 || i == 10 || i == 3);
    }

    void graphPanel()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(formulaFile({F1_1, F2_2, None, F1_1}));
        w->HReport->click();
        w->Button4->click();
        QVERIFY(w->GraphPanel->isVisible());
        QCOMPARE(w->Graph1->title(), QStringLiteral("1-1 "));
        QCOMPARE(w->Graph2->title(), QStringLiteral("2-2 "));
        QCOMPARE(w->Graph3->title(), QStringLiteral("Нет "));
        for (int i = 0; i < 19; ++i) {
            QCOMPARE(w->GraphBoxes[1][size_t(i)]->isEnabled(), Conf::ParamSets[2].flag(i) != 0 || i == 13);
            QVERIFY(!w->GraphBoxes[2][size_t(i)]->isEnabled());
            QVERIFY(!w->GraphBoxes[0][size_t(i)]->isChecked()); // the import clears the curves
        }
        w->findChild<QCheckBox *>(QStringLiteral("t1_t2_g1"))->setChecked(true);
        w->findChild<QCheckBox *>(QStringLiteral("t4_g2"))->setChecked(true);
        w->findChild<QCheckBox *>(QStringLiteral("P3_g4"))->setChecked(true);
        w->Button12->click();
        QVERIFY(!w->GraphPanel->isVisible());
        int ticked = 0;
        for (int k = 1; k <= 4; ++k)
            for (const char *g : GraphColumns)
                ticked += b.config(QLatin1String(g) + QStringLiteral("_graph") + QString::number(k)).toInt();
        QCOMPARE(ticked, 3);
        // by position: t1-t2 in t3_graph, t4 in t1_t2_graph
        QCOMPARE(b.config(QStringLiteral("t3_graph1")).toInt(), 1);
        QCOMPARE(b.config(QStringLiteral("t1_t2_graph2")).toInt(), 1);
        QCOMPARE(b.config(QStringLiteral("P3_graph4")).toInt(), 1);

        choose(w, Key);
        w->HReport->click();
        w->Button4->click();
        QVERIFY(w->findChild<QCheckBox *>(QStringLiteral("t1_t2_g1"))->isChecked());
        QVERIFY(!w->findChild<QCheckBox *>(QStringLiteral("t3_g1"))->isChecked());
        QVERIFY(w->findChild<QCheckBox *>(QStringLiteral("t4_g2"))->isChecked());
        QVERIFY(w->findChild<QCheckBox *>(QStringLiteral("P3_g4"))->isChecked());
        w->Button13->click();
        QVERIFY(!w->GraphPanel->isVisible());
    }

    // Captions by formula 1-8 and device code P: the code's only in the column panel.
    void panelCaptions()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(formulaFile({F1_8, F1_1, None, None}, 'P'));
        w->HReport->click();
        w->Button3->click();
        const QList<QPair<const char *, QString>> column = {{"M2_", "v2"}, {"M3_", "v3"}, {"V2_", "v1"}, {"t2_", "tk"},
                                                            {"t1_t2_", "t1-tk"}, {"P2_", "Pk"}, {"t4_", "t4"},
                                                            {"P3_", "P3"}, {"M1_", "M1"}};
        for (const auto &[name, caption] : column)
            QCOMPARE(w->findChild<QCheckBox *>(QLatin1String(name))->text(), caption);
        w->Button5->click();
        pickSystem(w, QStringLiteral("2"));
        w->Button3->click();
        QCOMPARE(w->findChild<QCheckBox *>(QStringLiteral("M2_"))->text(), QStringLiteral("M2"));
        QCOMPARE(w->findChild<QCheckBox *>(QStringLiteral("t2_"))->text(), QStringLiteral("tk"));
        w->Button5->click();
        w->Button4->click();
        const QList<QPair<const char *, QString>> graph = {{"M2_g1", "v2"}, {"M3_g1", "v3"}, {"V2_g1", "v1"},
                                                           {"t2_g1", "t2"}, {"P2_g1", "P2"}, {"M2_g2", "M2"},
                                                           {"V2_g2", "V2"}};
        for (const auto &[name, caption] : graph)
            QCOMPARE(w->findChild<QCheckBox *>(QLatin1String(name))->text(), caption);
    }

    // ---- report commands ----

    // Button14 of an archive kind writes Report.xlsx in the current directory and
    // opens it, inside the red "Ждите ..." status bar with the buttons off.
    void excelButtonWritesWorkbook()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(formulaFile({F1_1, None, None, None}));
        w->DReport->click();
        const QColor usual = w->StatusBar1->palette().color(QPalette::Window);
        bool waited = false, buttonsOff = false;
        dlg::Responder r;
        r.expect(QStringLiteral("Report.xlsx"));
        // the workbook is opened while the bar is still red (its "Ждите ..." text is
        // cleared once the sheet is built)
        r.onShow([&](const dlg::Shown &s) {
            if (s.kind != dlg::Shown::Document)
                return;
            waited = w->StatusBar1->font().bold() && w->StatusBar1->palette().color(QPalette::Window) == QColor(255, 0, 0);
            buttonsOff = !w->Button6->isEnabled() && !w->Button8->isEnabled() && !w->Button14->isEnabled();
        });
        w->Button14->click();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QCOMPARE(r.shown().size(), 1);
        QCOMPARE(r.shown().value(0).kind, dlg::Shown::Document);
        QCOMPARE(r.shown().value(0).text, QDir::current().absoluteFilePath(QStringLiteral("Report.xlsx")));
        QVERIFY(QFile::exists(r.shown().value(0).text));
        QVERIFY(waited);
        QVERIFY(buttonsOff);
        QVERIFY(!w->Busy());
        QVERIFY(w->Button14->isEnabled() && w->Button6->isEnabled());
        QVERIFY(w->StatusPanel0->text().isEmpty());
        QCOMPARE(w->StatusBar1->palette().color(QPalette::Window), usual);
    }

    // "График" of the event kind: the window locked and "Ждите..." while the diagram is
    // built, the diagram window shown with the period's lines, everything back after.
    void eventDiagram()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(formulaFile({F1_1, None, None, None}));
        w->findChild<QPushButton *>(QStringLiteral("Events_"))->click();
        const QColor usual = w->StatusBar1->palette().color(QPalette::Window);
        bool seen = false, locked = false, buttonsOff = true;
        int lines = 0;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *g = w->findChild<TGraphArch *>(QStringLiteral("GraphArch"));
            if (!g || !g->isVisible())
                return;
            poll.stop();
            seen = true;
            locked = w->Busy() && !w->ListBox1->isEnabled() && !w->Events_->isEnabled() && !w->Button9->isEnabled();
            buttonsOff = !w->Button6->isEnabled() && !w->Button7->isEnabled();
            lines = g->EvGraphCount;
            g->reject();
        });
        poll.start();
        dlg::Responder r;
        w->findChild<QPushButton *>(QStringLiteral("Button7"))->click();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QVERIFY(seen);
        QVERIFY(locked);
        QVERIFY(lines > 0);
        // the buttons come back once the diagram is drawn, before it is shown
        QVERIFY(!buttonsOff);
        QVERIFY(!w->Busy());
        for (QWidget *x : std::initializer_list<QWidget *>{w->Events_, w->Button9, w->Button6, w->Button7, w->Button8})
            QVERIFY2(x->isEnabled(), qPrintable(x->objectName()));
        QVERIFY(w->StatusPanel0->text().isEmpty());
        QCOMPARE(w->StatusBar1->palette().color(QPalette::Window), usual);
    }

    // "Отчёт" builds the printed report of the kind and runs it on the window's print
    // engine: its set-up dialog writes the PDF.
    void reportButtonPrints_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("hourly") << "HReport" << "Почасовая ведомость учёта параметров";
        QTest::newRow("daily") << "DReport" << "Посуточная ведомость учёта параметров";
        QTest::newRow("events") << "Events_" << "Отчёт: события/ошибки";
    }
    void reportButtonPrints()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(formulaFile({F1_1, None, None, None}));
        w->findChild<QPushButton *>(kind)->click();
        const QString pdf = b.dir.filePath(QStringLiteral("report.pdf"));
        dlg::Responder r;
        r.expect(QStringLiteral("Параметры печати"), dlg::pdFile, pdf);
        w->Button6->click();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QVERIFY(QFile::exists(pdf));
        QProcess p;
        p.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), pdf, QStringLiteral("-")});
        QVERIFY(p.waitForFinished(20000));
        QVERIFY(QString::fromUtf8(p.readAllStandardOutput()).contains(text));
        QVERIFY(!w->Busy());
        QVERIFY(w->Button6->isEnabled());
    }

    // Button14 of the event kind proposes the text file; cancelling gives the window back.
    void textFileDialogCancelled()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(formulaFile({F1_1, None, None, None}));
        w->Events_->click();
        dlg::Responder r;
        r.expect(QStringLiteral("event"), dlg::IDCANCEL);
        w->Button14->click();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        QCOMPARE(r.shown().size(), 1);
        QCOMPARE(r.shown()[0].kind, dlg::Shown::SaveFile);
        QVERIFY(r.shown()[0].text.startsWith(QStringLiteral("event")) && r.shown()[0].text.endsWith(QStringLiteral(".txt")));
        QVERIFY(!w->Busy());
        QVERIFY(w->Button14->isEnabled() && w->Button6->isVisible() && w->Button14->isVisible());
        QVERIFY(w->StatusPanel0->text().isEmpty());
    }

    // Closing while a command runs counts as "Прервать"; the window closes at its end.
    void closeWhileCommandRuns()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(formulaFile({F1_1, None, None, None}));
        w->DReport->click();
        bool stillOpen = false;
        dlg::Responder r;
        // the workbook is opened at the end of the command, while it still runs
        r.expect(QStringLiteral("Report.xlsx"));
        r.onShow([&](const dlg::Shown &) {
            w->close();
            stillOpen = w->isVisible() && win.dm.IsOpen() && GraphArch::AbortRequested;
        });
        w->Button14->click();
        QVERIFY(r.failures().isEmpty());
        QVERIFY(stillOpen);
        QVERIFY(!w->isVisible());
        QVERIFY(!win.dm.IsOpen());
    }

    // The print engine's events give the status bar back.
    void printEngine()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        QCOMPARE(w->RvSystem1.TitleSetup, QStringLiteral("Параметры печати"));
        QCOMPARE(w->RvSystem1.TitlePreview, QStringLiteral("Предварительный просмотр"));
        QCOMPARE(w->RvSystem1.TitleStatus, QStringLiteral("Идёт печать"));
        QCOMPARE(w->RvProject1.Engine, &w->RvSystem1);
        const QColor usual = w->StatusBar1->palette().color(QPalette::Window);
        w->RvProject1.NewReport();

        w->SetWaitStatus(true);
        bool backAtPreview = false;
        {
            dlg::Responder r;
            r.expect(QStringLiteral("Параметры печати"), dlg::pdPreview);
            r.expect(QStringLiteral("Предварительный просмотр"));
            r.onShow([&](const dlg::Shown &s) {
                if (s.kind == dlg::Shown::Preview)
                    backAtPreview = w->StatusPanel0->text().isEmpty() &&
                                    w->StatusBar1->palette().color(QPalette::Window) == usual;
            });
            QVERIFY(w->RvProject1.Execute());
            QVERIFY(r.failures().isEmpty());
        }
        QVERIFY(backAtPreview);

        w->SetWaitStatus(true, QStringLiteral("Ждите ..."));
        QCOMPARE(w->StatusPanel0->text(), QStringLiteral("Ждите ..."));
        {
            dlg::Responder r;
            r.expect(QStringLiteral("Параметры печати"), dlg::pdFile, b.dir.filePath(QStringLiteral("report.pdf")));
            QVERIFY(w->RvProject1.Execute());
            QVERIFY(r.failures().isEmpty());
        }
        QVERIFY(QFile::exists(b.dir.filePath(QStringLiteral("report.pdf"))));
        QVERIFY(w->StatusPanel0->text().isEmpty());
        QCOMPARE(w->StatusBar1->palette().color(QPalette::Window), usual);
    }
};

QTEST_MAIN(TestReportChoice)
#include "test_report_choice.moc"
