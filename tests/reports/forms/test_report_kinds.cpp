// The report window's kind buttons, pressed with the mouse: what each kind shows of
// the report panel (every control a kind decides, its text and whether it can be
// pressed), after every other kind and after its commands ran; which kind buttons a
// meter offers, from the window's start through a choice, an import and a cleared
// window; every report kind with its row, its button and none of the command buttons
// it lacks; and a kind without a diagram or an export, whose buttons stay hidden and
// off whatever runs.
#include "service/reports/Report_Attr.h"

#include "ReportWindowFixture.h" // tests/reports/forms

#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimeEdit>
#include <QtTest>

#include <algorithm>
#include <optional>
#include <vector>

using namespace reptest;

namespace {

const QString Key = QStringLiteral("345678");
constexpr quint8 F1_1 = 0x00, F2_2 = 0x11, None = 0xFF;

// The report panel as a kind leaves it.
struct TPanel
{
    const char *button;     // the kind button
    const char *title;      // NArch
    bool heatSystems;       // TSys_ with its captions, FormulSys_, AbonSys_
    bool shiftTimes;        // TimeCaption_, TBeg, TEnd, SessionLabel, SessionEdit
    bool choices;           // "Параметры отчёта", "Параметры графика"
    const char *exportText; // Button14
};
const TPanel Panels[] = {
    {"HReport", "Почасовая ведомость", true, false, true, "Экспорт в Excel"},
    {"DReport", "Посуточная ведомость", true, false, true, "Экспорт в Excel"},
    {"Session", "Посменная ведомость", true, true, true, "Экспорт в Excel"},
    {"Events_", "События", false, false, false, "Экспорт в файл TXT"},
};

// Every control of the report panel that a kind decides, one line each: its name,
// shown or hidden, and "off" when it cannot be pressed.
const char *const PanelControls[] = {"Hour_report", "NArch",    "HBegCaption", "HBeg",        "HEndCaption",
                                     "HEnd",        "Label1",   "TSys_",       "FormulSys_",  "Label2",
                                     "AbonSys_",    "TimeCaption_", "TBeg",    "TEnd",        "SessionLabel",
                                     "SessionEdit", "Button6",  "Button3",     "Button7",     "Button4",
                                     "Button14",    "Button8"};

QString line(const char *name, bool shown, bool enabled)
{
    return QString::fromLatin1(name) + (shown ? QStringLiteral(" shown") : QStringLiteral(" hidden")) +
           (enabled ? QString() : QStringLiteral(" off"));
}

QStringList panelOf(TReport *w)
{
    QStringList out;
    for (const char *name : PanelControls) {
        auto *c = w->findChild<QWidget *>(QString::fromLatin1(name));
        out << (c ? line(name, c->isVisible(), c->isEnabled()) : QString::fromLatin1(name) + QStringLiteral(" missing"));
    }
    out << QStringLiteral("NArch: ") + w->NArch->text() << QStringLiteral("Button14: ") + w->Button14->text();
    return out;
}

QStringList expectedPanel(const TPanel &p)
{
    QStringList out;
    for (const char *name : PanelControls) {
        const QByteArray n(name);
        bool shown = true;
        if (n == "Label1" || n == "TSys_" || n == "FormulSys_" || n == "Label2" || n == "AbonSys_")
            shown = p.heatSystems;
        else if (n == "TimeCaption_" || n == "TBeg" || n == "TEnd" || n == "SessionLabel" || n == "SessionEdit")
            shown = p.shiftTimes;
        else if (n == "Button3" || n == "Button4")
            shown = p.choices;
        out << line(name, shown, true);
    }
    out << QStringLiteral("NArch: ") + QString::fromUtf8(p.title) << QStringLiteral("Button14: ") + QString::fromUtf8(p.exportText);
    return out;
}

// The kind buttons in the rows' order, their captions and which of them can be
// pressed, "HReport Почасовой отчёт on".
QStringList kindButtonsOf(TReport *w)
{
    QStringList out;
    for (const TReportKindRow &row : TReport::KindRows()) {
        const QString name = QString::fromLatin1(row.Button);
        auto *b = w->findChild<QPushButton *>(name);
        out << (b ? name + QLatin1Char(' ') + b->text() +
                        (b->isVisible() && b->isEnabled() ? QStringLiteral(" on") : QStringLiteral(" off"))
                  : name + QStringLiteral(" missing"));
    }
    return out;
}

// The kind buttons as kindButtonsOf shows them when only those a meter's choice offers
// can be pressed (none without a choice).
QStringList kindButtons(const std::optional<Report_::TMeterChoice> &choice)
{
    QStringList out;
    for (const TReportKindRow &row : TReport::KindRows())
        out << QString::fromLatin1(row.Button) + QLatin1Char(' ') + QString::fromUtf8(row.Caption) +
                   (choice && row.Offered(*choice) ? QStringLiteral(" on") : QStringLiteral(" off"));
    return out;
}

// Which of a meter's tables offer a kind: hourly, daily, shift, events.
QList<bool> tablesOf(const Report_::TMeterChoice &c)
{
    return {c.Hourly, c.Daily, c.Shift, c.Events};
}

// "Отчёт", "График" and Button14: shown or hidden, and whether they can be pressed.
QStringList commandsOf(TReport *w)
{
    return {line("Button6", w->Button6->isVisible(), w->Button6->isEnabled()),
            line("Button7", w->Button7->isVisible(), w->Button7->isEnabled()),
            line("Button14", w->Button14->isVisible(), w->Button14->isEnabled())};
}
QStringList commands(bool report, bool graph, bool exportTo)
{
    return {line("Button6", report, report), line("Button7", graph, graph), line("Button14", exportTo, exportTo)};
}

void press(TReport *w, const char *name)
{
    auto *b = w->findChild<QPushButton *>(QString::fromLatin1(name));
    QVERIFY2(b && b->isVisible() && b->isEnabled(), name);
    QTest::mouseClick(b, Qt::LeftButton);
}

// "..." and a double click on the meter in the list.
void chooseByMouse(TReport *w, const QString &key)
{
    QTest::mouseClick(w->Button2, Qt::LeftButton);
    QListWidgetItem *item = w->ListBox1->findItems(key, Qt::MatchExactly).value(0);
    QVERIFY(item);
    const QPoint at = w->ListBox1->visualItemRect(item).center();
    QTest::mouseClick(w->ListBox1->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(w->ListBox1->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(w->NPr->text(), key);
    QVERIFY(!w->ListBox1->isVisible());
}

} // namespace

class TestReportKinds : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init() { common::SetDecimalSeparator(QLatin1Char('.')); }

    // Each kind after each kind (every ordered pair once, itself included), then after
    // "Выход", and after a command of its own ran.
    void everyKindShowsItsPanel()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(formulaFile({F1_1, F2_2, None, None}));
        QCOMPARE(w->NPr->text(), Key);
        QVERIFY(!w->Hour_report->isVisible());
        // a walk through every ordered pair of the four kinds
        const int walk[] = {0, 0, 1, 0, 2, 0, 3, 1, 1, 2, 1, 3, 2, 2, 3, 3, 0};
        const char *previous = "the choice";
        for (int k : walk) {
            press(w, Panels[k].button);
            const QString after = QString::fromLatin1(Panels[k].button) + QStringLiteral(" after ") + QString::fromLatin1(previous);
            QCOMPARE(after + panelOf(w).join(QLatin1Char('\n')), after + expectedPanel(Panels[k]).join(QLatin1Char('\n')));
            previous = Panels[k].button;
        }

        for (const TPanel &p : Panels) {
            press(w, p.button);
            press(w, "Button8");
            QVERIFY(!w->Hour_report->isVisible());
            press(w, p.button);
            QCOMPARE(panelOf(w), expectedPanel(p));
        }

        // the daily workbook, and the event text file with its dialog cancelled: the
        // buttons come back as the kind shows them
        {
            press(w, "DReport");
            dlg::Responder r;
            r.expect(QStringLiteral("Report.xlsx"));
            press(w, "Button14");
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
            QCOMPARE(panelOf(w), expectedPanel(Panels[1]));
        }
        {
            press(w, "Events_");
            dlg::Responder r;
            r.expect(QStringLiteral("event"), dlg::IDCANCEL);
            press(w, "Button14");
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
            QCOMPARE(panelOf(w), expectedPanel(Panels[3]));
        }
    }

    // The kind buttons a meter offers: none before a choice, while an import runs and
    // once the window is cleared; a meter's own tables otherwise.
    void kindButtonsOfAMeter()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        QCOMPARE(kindButtonsOf(w), kindButtons(std::nullopt));
        // side by side in the rows' order from the window's left edge to "Открыть
        // файл", 6 pixels apart, each at least as wide as its caption asks; while the
        // captions fit the strip of 624 pixels they share it out, all as wide while
        // every caption fits so
        QCOMPARE(w->Button9->geometry(), QRect(662, 278, 150, 26));
        {
            const std::span<const TReportKindRow> rows = TReport::KindRows();
            const int room = 624 - 6 * int(rows.size());
            int x = 8, widest = 0, asks = 0;
            QList<int> widths;
            for (const TReportKindRow &row : rows) {
                const QRect g = w->findChild<QPushButton *>(QString::fromLatin1(row.Button))->geometry();
                QCOMPARE(QString::fromLatin1(row.Button) + QStringLiteral(" at %1,%2 %3 high").arg(g.x()).arg(g.y()).arg(g.height()),
                         QString::fromLatin1(row.Button) + QStringLiteral(" at %1,278 26 high").arg(x));
                const int asked = w->findChild<QPushButton *>(QString::fromLatin1(row.Button))->sizeHint().width();
                QVERIFY2(g.width() >= asked, row.Button);
                widest = std::max(widest, asked);
                asks += asked;
                widths << g.width();
                x += g.width() + 6;
            }
            QVERIFY2(x - 6 <= w->Button9->x(), "the kind buttons reach into \"Открыть файл\"");
            if (asks <= room)
                QCOMPARE(x, 8 + 624);
            if (widest * int(rows.size()) <= room)
                QVERIFY2(std::ranges::max(widths) - std::ranges::min(widths) <= 1, "the kind buttons are not all as wide");
        }
        win.open(formulaFile({F1_1, None, None, None}));
        const Report_::TMeterChoice full = Report_::GetAttrQX(win.dm, Key);
        QCOMPARE(tablesOf(full), QList<bool>({true, true, true, true}));
        QCOMPARE(kindButtonsOf(w), kindButtons(full));

        // another meter: while it is imported no kind can be pressed
        QStringList whileBusy;
        Watch watch([&] {
            if (w->Busy() && whileBusy.isEmpty())
                whileBusy = kindButtonsOf(w);
            return false;
        });
        emu::Options o = options(2);
        o.number = QStringLiteral("00000777");
        emu::Device d(o);
        d.setFormulaCode(0, F1_1);
        win.open(golden(d), QStringLiteral("777.qx7"));
        QCOMPARE(whileBusy, kindButtons(std::nullopt));
        QCOMPARE(w->NPr->text(), QStringLiteral("777"));
        QCOMPARE(kindButtonsOf(w), kindButtons(Report_::GetAttrQX(win.dm, QStringLiteral("777"))));

        // without hourly tables and with an empty event table: the daily table only
        for (int k = 1; k <= 4; ++k)
            win.dm.Exec(QStringLiteral("DROP TABLE IF EXISTS ") + win.dm.Quote(QString::number(k) + QStringLiteral("Часовая777")));
        win.dm.Exec(QStringLiteral("DELETE FROM ") + win.dm.Quote(QStringLiteral("События777")));
        chooseByMouse(w, QStringLiteral("777"));
        const Report_::TMeterChoice dailyOnly = Report_::GetAttrQX(win.dm, QStringLiteral("777"));
        QCOMPARE(tablesOf(dailyOnly), QList<bool>({false, true, false, false}));
        QCOMPARE(kindButtonsOf(w), kindButtons(dailyOnly));
        QVERIFY(w->DReport->isEnabled() && !w->HReport->isEnabled() && !w->Session->isEnabled() && !w->Events_->isEnabled());
        press(w, "DReport");
        QCOMPARE(panelOf(w), expectedPanel(Panels[1]));

        // "Открыть файл" with its dialog cancelled clears the window
        {
            dlg::Responder r;
            r.expect(QString(), 0, QString());
            press(w, "Button9");
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        }
        QVERIFY(w->NPr->text().isEmpty());
        QVERIFY(!w->Hour_report->isVisible());
        QCOMPARE(kindButtonsOf(w), kindButtons(std::nullopt));

        chooseByMouse(w, Key);
        QCOMPARE(kindButtonsOf(w), kindButtons(full));
        press(w, "Session");
        QCOMPARE(panelOf(w), expectedPanel(Panels[2]));
    }

    // Every report kind has one row in the window's table with its offer, its report and
    // its export's caption, and its button: whole in the window, beside the other kind
    // buttons and "Открыть файл", its caption readable, offered as its row says; pressed
    // after any kind, it shows exactly the command buttons whose commands it has. An
    // archive kind has its HeadArch texts.
    void everyKindHasItsButton()
    {
        Base b;
        Window win(b);
        TReport *w = win.w;
        win.open(formulaFile({F1_1, F2_2, None, None}));
        const Report_::TMeterChoice choice = Report_::GetAttrQX(win.dm, Key);
        const std::span<const TReportKindRow> rows = TReport::KindRows();
        auto rowOf = [&](Report_::TReportKind kind) { return std::ranges::find(rows, kind, &TReportKindRow::Kind); };
        QList<QRect> taken{w->Button9->geometry()};
        std::vector<Report_::TReportKind> offered;
        for (Report_::TReportKind kind : Report_::ReportKinds) {
            const QByteArray k = "kind " + QByteArray::number(int(kind));
            QVERIFY2(std::ranges::count(rows, kind, &TReportKindRow::Kind) == 1, k + " has no row of its own");
            const TReportKindRow &row = *rowOf(kind);
            // (what the build cannot ask of the table: its row's commands)
            QVERIFY2(row.Offered && row.Report, k + " has no offer or no report");
            QVERIFY2(!row.Export || row.ExportCaption, k + " has an export without Button14's text");
            if (Report_::IsArchiveKind(kind)) {
                const GraphArch::THeadArch &head = GraphArch::HeadArch.at(Report_::HeadIndex(kind));
                QVERIFY2(!head.Title.isEmpty() && !head.TableWord.isEmpty(), k + " has no HeadArch texts");
            }
            auto *button = w->findChild<QPushButton *>(QString::fromLatin1(row.Button));
            QVERIFY2(button && button->isVisible(), k + " has no button");
            QCOMPARE(button->text(), QString::fromUtf8(row.Caption));
            QVERIFY2(w->rect().contains(button->geometry()), row.Button);
            for (const QRect &r : taken)
                QVERIFY2(!r.intersects(button->geometry()), row.Button);
            taken << button->geometry();
            QVERIFY2(button->sizeHint().width() <= button->width(), row.Button);
            QCOMPARE(button->isEnabled(), row.Offered(choice));
            if (button->isEnabled())
                offered.push_back(kind);
        }
        QVERIFY(!offered.empty());
        for (Report_::TReportKind before : offered) {
            for (Report_::TReportKind kind : offered) {
                press(w, rowOf(before)->Button);
                const TReportKindRow &row = *rowOf(kind);
                press(w, row.Button);
                QCOMPARE(w->Settings().Kind, kind);
                QVERIFY(w->Hour_report->isVisible());
                QCOMPARE(QString::fromLatin1(row.Button) + QStringLiteral(" after ") + QString::fromLatin1(rowOf(before)->Button) +
                             commandsOf(w).join(QLatin1Char(',')),
                         QString::fromLatin1(row.Button) + QStringLiteral(" after ") + QString::fromLatin1(rowOf(before)->Button) +
                             commands(true, row.Graph, row.Export).join(QLatin1Char(',')));
                if (row.Export)
                    QCOMPARE(w->Button14->text(), QString::fromUtf8(row.ExportCaption));
            }
        }
    }

    // A kind without a diagram and one without an export: their buttons are hidden and
    // off, after the other kinds, after their own commands ran (which give the buttons
    // back), and a mouse click on them does nothing; the other kinds show them again.
    void absentCommandsCannotBePressed()
    {
        std::vector<TReportKindRow> rows(TReport::KindRows().begin(), TReport::KindRows().end());
        for (TReportKindRow &r : rows) {
            if (r.Kind == Report_::TReportKind::Events)
                r.Graph = nullptr;
            if (r.Kind == Report_::TReportKind::Hourly) {
                r.Export = nullptr;
                r.ExportCaption = nullptr;
            }
        }
        Base b;
        Window win(b, rows);
        TReport *w = win.w;
        win.open(formulaFile({F1_1, None, None, None}));

        press(w, "Events_");
        QCOMPARE(commandsOf(w), commands(true, false, true));
        QCOMPARE(w->Button14->text(), QStringLiteral("Экспорт в файл TXT"));
        {
            // the text export hides and shows the report buttons, and turns them off and on
            dlg::Responder r;
            r.expect(QStringLiteral("event"), dlg::IDCANCEL);
            press(w, "Button14");
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
        }
        QCOMPARE(commandsOf(w), commands(true, false, true));
        {
            dlg::Responder r;
            QTest::mouseClick(w->Button7, Qt::LeftButton);
            QVERIFY(r.shown().isEmpty());
            QVERIFY(!w->findChild<QWidget *>(QStringLiteral("GraphArch")));
        }

        press(w, "HReport");
        QCOMPARE(commandsOf(w), commands(true, true, false));
        w->HBeg->setDate(w->HEnd->date());
        {
            const QString pdf = b.dir.filePath(QStringLiteral("hourly.pdf"));
            dlg::Responder r;
            r.expect(QStringLiteral("Параметры печати"), dlg::pdFile, pdf);
            press(w, "Button6");
            QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join(QLatin1Char('\n'))));
            QVERIFY(QFile::exists(pdf));
        }
        QCOMPARE(commandsOf(w), commands(true, true, false));
        {
            dlg::Responder r;
            QTest::mouseClick(w->Button14, Qt::LeftButton);
            QVERIFY(r.shown().isEmpty());
            QVERIFY(!QFile::exists(QDir::current().absoluteFilePath(QStringLiteral("Report.xlsx"))));
        }

        press(w, "DReport");
        QCOMPARE(commandsOf(w), commands(true, true, true));
        QCOMPARE(w->Button14->text(), QStringLiteral("Экспорт в Excel"));
        press(w, "Events_");
        QCOMPARE(commandsOf(w), commands(true, false, true));
        QCOMPARE(w->Button14->text(), QStringLiteral("Экспорт в файл TXT"));
    }
};

QTEST_MAIN(TestReportKinds)
#include "test_report_kinds.moc"
