// The archive window against the in-process emulator over loopback TCP: the archive
// list and current values, its controls and texts, the texts and controls while and
// after it reads a file, the period it takes for a range read, and its closing rules.
// The reads themselves are tested on the archive read without a window.
#include "common/forms/Dialogs.h"
#include "common/SysUtils.h"
#include "emulator/EmuArchive.h"
#include "emulator/EmuArchiveGolden.h"
#include "emulator/EmuCli.h"
#include "service/link/forms/Arhiv.h"
#include "tests/link/ArchRig.h"
#include "tests/link/SlowMeter.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QtTest>

using namespace ArchFile;
using namespace archtest;

// The identified meter and its archive window.
class Rig : public MeterRig
{
public:
    explicit Rig(const emu::Options &o = options()) : MeterRig(o) {}
    ~Rig()
    {
        if (Form4) {
            Form4->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Opens the window as the main window's "База данных" does.
    TForm4 *open()
    {
        QX_7M::ArchBusy = true;
        return TForm4::OpenFromMainWindow(QStringLiteral("12345678")) ? Form4 : nullptr;
    }
};

class TestArhiv : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        common::SetDecimalSeparator(QLatin1Char('.'));
    }

    // ---- list and current values ----

    void archiveList_data()
    {
        QTest::addColumn<int>("layout");
        QTest::newRow("plain") << 0;
        QTest::newRow("wrapped hourly, empty monthly") << 1;
        QTest::newRow("wrapped events, oldest yearly absent") << 2;
    }
    void archiveList()
    {
        QFETCH(int, layout);
        Rig rig;
        QVERIFY(rig.ok());
        emu::ArchiveStore &s = rig.device().archives();
        // expected rows: archive, count, oldest index (-1: no data), image
        struct Row { int a; int count; int oldest; int image; };
        QList<Row> rows;
        if (layout == 0) {
            rows = {{0, 48, 0, 14}, {1, 10, 0, 14}, {2, 3, 0, 14}, {3, 1, 0, 14}, {4, 20, 0, 14}};
        } else if (layout == 1) {
            s.setArchive(Hourly, 0, true, 100);
            s.setArchive(Monthly, 0);
            rows = {{0, 1536, 101, 13}, {1, 10, 0, 14}, {2, 0, -1, 12}, {3, 1, 0, 14}, {4, 20, 0, 14}};
        } else {
            s.setArchive(Events, 0, true, 100);
            s.setMissing(Yearly, 0);
            rows = {{0, 48, 0, 14}, {1, 10, 0, 14}, {2, 3, 0, 14}, {4, 2048, 128, 13}};
        }
        dlg::Responder r;
        TForm4 *f = rig.open();
        QVERIFY(f);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(f->windowTitle(), QStringLiteral("Архив ВУ 12345678"));
        QCOMPARE(f->PanelText(1), QStringLiteral("Считаны содержание архива и мгновенные значения!"));
        QVERIFY(f->BDToFile->isEnabled() && f->BExit->isEnabled() && f->Read_Diap->isEnabled());
        QVERIFY(!f->Panel1->isVisible());
        QCOMPARE(f->ListView1->topLevelItemCount(), rows.size());
        for (int i = 0; i < rows.size(); ++i) {
            const Row &w = rows[i];
            QTreeWidgetItem *it = f->ListView1->topLevelItem(i);
            QCOMPARE(it->text(0), Arhiv::ArchNames[w.a]);
            QCOMPARE(it->text(1), QString::number(w.count));
            QCOMPARE(TForm4::RowImage(it), w.image);
            if (w.oldest < 0) {
                QVERIFY(it->text(2).isEmpty() && it->text(3).isEmpty());
                continue;
            }
            QCOMPARE(it->text(2), dt(*s.entry(w.a, w.oldest)));
            QCOMPARE(it->text(3), dt(*s.entry(w.a, s.state(w.a).newest)));
        }
        // the date pickers follow the daily archive
        // (ten days closed by 23:59, the newest one the day before the clock's)
        QCOMPARE(f->Arch_Beg->date(), QDate(2016, 2, 24));
        QCOMPARE(f->Arch_End->date(), QDate(2016, 3, 4));
        QCOMPARE(f->Arch_End->minimumDate(), QDate(2016, 2, 24));
        QCOMPARE(f->Arch_Beg->maximumDate(), QDate(2016, 3, 4));
        QVERIFY(f->Label2->text().contains(QRegularExpression("^05-03-16    13:3\\d:\\d\\d$")));
    }

    void currentValues_data()
    {
        QTest::addColumn<bool>("tatm");
        QTest::addColumn<int>("code1");
        QTest::newRow("with tатм") << true << 0x11;
        QTest::newRow("no tатм, formula 1-8") << false << 7;
    }
    void currentValues()
    {
        QFETCH(bool, tatm);
        QFETCH(int, code1);
        Rig rig(options(emu::Model::QX7M, tatm));
        QVERIFY(rig.ok());
        emu::Device &d = rig.device();
        d.setFormulaCode(1, quint8(code1)); // systems: 0x00, code1, 0x0F (1-16), 0xFF
        dlg::Responder r;
        TForm4 *f = rig.open();
        QVERIFY(f);
        QTreeWidget *v = f->ListView2;
        QCOMPARE(v->headerItem()->text(0), QStringLiteral("Формула"));
        QCOMPARE(v->headerItem()->text(1), QStringLiteral(" 1 -  1"));
        QCOMPARE(v->headerItem()->text(2), code1 == 7 ? QStringLiteral(" 1 -  8") : QStringLiteral(" 2 -  2"));
        QCOMPARE(v->headerItem()->text(3), QStringLiteral(" 1 - 16"));
        QCOMPARE(v->headerItem()->text(4), QStringLiteral("Нет"));
        QCOMPARE(v->topLevelItemCount(), tatm ? 22 : 21);

        auto value = [&](int k, int param) {
            float x = d.currentValue(k, param, 0);
            if (param < 7)
                x += d.currentValue(k, param, 1);
            return QString::asprintf("%8.5f", double(x));
        };
        const QStringList names = Arhiv::CurrentValueNames();
        for (int row = 0; row < 21; ++row) {
            QTreeWidgetItem *it = v->topLevelItem(row);
            QCOMPARE(it->text(0), names[row]);
            QCOMPARE(it->text(1), value(0, row));
            QCOMPARE(it->text(4), QStringLiteral("-"));
        }
        // formula 1-16 (code 15): volumes and flows in the first rows, asked by other numbers
        const QStringList sys2 = {"v1 = " + value(2, 10), "v2 = " + value(2, 8), "v3 = " + value(2, 9),
                                  "g1 = " + value(2, 0), "g2 = " + value(2, 18), "g3 = " + value(2, 19)};
        for (int row = 0; row < 6; ++row)
            QCOMPARE(v->topLevelItem(row)->text(3), sys2[row]);
        for (int row : {8, 9, 10, 18, 19})
            QCOMPARE(v->topLevelItem(row)->text(3), QStringLiteral("-"));
        QCOMPARE(v->topLevelItem(12)->text(3), value(2, 12));
        QCOMPARE(v->topLevelItem(7)->text(3), value(2, 7));
        if (code1 == 7) {
            QCOMPARE(v->topLevelItem(0)->text(2), "v1 = " + value(1, 12));
            for (int row : {3, 4, 5, 12, 13})
                QCOMPARE(v->topLevelItem(row)->text(2), QStringLiteral("-"));
        }
        if (tatm) {
            QCOMPARE(v->topLevelItem(21)->text(0), QStringLiteral("tатм"));
            QCOMPARE(v->topLevelItem(21)->text(1), QString::asprintf("%8.5f", double(d.currentValue(0, 21, 0))));
        }
        // a double click on a value enlarges the list, another one puts it back (a
        // double click is a click, then the second press that Qt makes a double click)
        const auto dblClickRow = [v](int row) {
            const QPoint at = v->visualItemRect(v->topLevelItem(row)).center();
            QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, at);
        };
        QVERIFY(!f->enlargedValues());
        dblClickRow(0);
        QVERIFY(f->enlargedValues());
        QCOMPARE(v->geometry(), QRect(8, 40, 544, 390));
        dblClickRow(1);
        QCOMPARE(v->geometry().top(), 192);
        QCOMPARE(v->geometry().height(), 89);
        QVERIFY(r.failures().isEmpty());
    }

    // Every text of both lists is shown whole: the archive names beside their pictures,
    // the dates, and the widest current values ("g1 = " before five digits).
    void textsWhole()
    {
        Rig rig;
        QVERIFY(rig.ok());
        emu::Device &d = rig.device();
        d.setFormulaCode(0, 15);   // 1-16: "g1 = " … in rows 3 to 5
        d.setCurrentValue(0, 0, 0, 87145.12f);
        d.setCurrentValue(0, 0, 1, 0.0f);
        d.setCurrentValue(1, 11, 0, -1234567.0f);
        d.setCurrentValue(2, 10, 0, 98765432.0f);
        dlg::Responder r;
        TForm4 *f = rig.open();
        QVERIFY(f);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(f->ListView2->topLevelItem(3)->text(1), QStringLiteral("g1 = 87145.11719"));
        for (QTreeWidget *v : {f->ListView1, f->ListView2}) {
            QAbstractItemView *view = v;
            QHeaderView *header = v->header();
            for (int c = 0; c < v->columnCount(); ++c) {
                QString widest;
                for (int i = 0; i < v->topLevelItemCount(); ++i)
                    if (v->topLevelItem(i)->text(c).size() > widest.size())
                        widest = v->topLevelItem(i)->text(c);
                QVERIFY2(view->sizeHintForColumn(c) <= v->columnWidth(c),
                         qPrintable(QStringLiteral("%1 column %2 (%3): %4 wide, needs %5")
                                        .arg(v->objectName()).arg(c).arg(widest).arg(v->columnWidth(c)).arg(view->sizeHintForColumn(c))));
                QVERIFY2(header->sectionSizeHint(c) <= header->sectionSize(c),
                         qPrintable(QStringLiteral("%1 header %2").arg(v->objectName(), v->headerItem()->text(c))));
            }
        }
        // and the status bar's two texts
        for (QLabel *panel : f->StatusPanels)
            QVERIFY2(panel->fontMetrics().horizontalAdvance(panel->text()) <= panel->contentsRect().width(),
                     qPrintable(QStringLiteral("%1 (%2 wide)").arg(panel->text()).arg(panel->contentsRect().width())));
    }

    void listFailures_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::newRow("link failure") << false;
        QTest::newRow("stop") << true;
    }
    void listFailures()
    {
        QFETCH(bool, stop);
        Rig rig;
        QVERIFY(rig.ok());
        if (stop)
            rig.onHead(Daily, [](int) { Form4->BtStopClick(); });
        else
            rig.emulator().faults().dropCount = -1;
        dlg::Responder r;
        r.expect(stop ? QStringLiteral("Загрузка архива прервана") : QStringLiteral("Сбой по связи!"));
        QVERIFY(!rig.open());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!Form4);
        QVERIFY(!QX_7M::ArchBusy);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.pending(), 0);
    }

    // Every control by its name, with its text.
    void controls()
    {
        Rig rig;
        QVERIFY(rig.ok());
        dlg::Responder r;
        TForm4 *f = rig.open();
        QVERIFY(f);
        const QList<QPair<const char *, QString>> texts = {
            {"BDToFile", "Считать в файл"}, {"BExit", "Выход"}, {"Read_Diap", "Задать диапазон считывания:"},
            {"BtSkip", "Пропустить"},       {"BtStop", "Прервать"}, {"Label3", "Начальная дата"},
            {"Label4", "Конечная дата"},
        };
        for (const auto &[name, text] : texts) {
            QObject *c = f->findChild<QObject *>(QString::fromLatin1(name));
            QVERIFY2(c, name);
            QCOMPARE(c->property("text").toString(), text);
        }
        for (const char *name : {"ListView1", "ListView2", "Label2", "Diap_Panel", "Arch_Beg", "Arch_End", "Panel1",
                                 "Capt", "Stage", "CurrTime", "Repit", "Accomplish", "ProgressBar1", "StatusBar1"})
            QVERIFY2(f->findChild<QWidget *>(QString::fromLatin1(name)), name);
        QTreeWidgetItem *h = f->ListView1->headerItem();
        QCOMPARE((QStringList{h->text(0), h->text(1), h->text(2), h->text(3)}),
                 (QStringList{"Архив", "Кол-во зап.", "Начальная дата", "Конечная дата"}));
        // at least the widths of the layout, wider where a text needs it (textsWhole)
        QVERIFY(f->ListView1->columnWidth(0) >= 75);
        QVERIFY(f->ListView1->columnWidth(1) >= 90);
        QVERIFY(!f->Diap_Panel->isVisible());
        f->Read_Diap->click();
        QVERIFY(f->Diap_Panel->isVisible());
        f->Read_Diap->click();
        QVERIFY(!f->Diap_Panel->isVisible());
    }

    // The status and progress texts while the list and the file are read, sampled
    // when the meter gets a request.
    void progressTexts()
    {
        Rig rig;
        QVERIFY(rig.ok());
        QStringList seen;
        TForm4 *f = nullptr;
        int mem = 0;
        QObject::connect(&rig.emulator(), &emu::MeterEmulator::frameReceived, &rig.emulator(), [&](const QByteArray &fr) {
            if (!Form4)
                return;
            f = Form4;
            const quint8 cmd = quint8(fr[4]);
            const QString at = QStringLiteral("%1/%2: ").arg(cmd, 2, 16, QLatin1Char('0')).arg(int(quint8(fr[5])));
            const QString progress = f->Capt->text() + " | " + f->Stage->text() + " | " + f->Accomplish->text()
                                     + (f->BtSkip->isEnabled() ? " | skip" : "");
            if (cmd == 0x0e && fr[5] == 0)
                seen << at + f->PanelText(0);
            else if (cmd == 0x0d && f->Capt->text().isEmpty())
                seen << at + f->PanelText(0);
            else if (cmd == 0x0d || (cmd == 0x04 && ++mem <= 2))
                seen << at + progress;
            else if (cmd == 0x0f && fr[5] == 0 && fr[6] == 47 && fr[8] == 0
                     && f->Capt->text() == QStringLiteral("Загрузка архива"))
                seen << at + progress;
        });
        dlg::Responder r;
        QVERIFY(rig.open());
        QVERIFY(Form4 && Form4->BDToFile->isEnabled());
        QTest::mouseClick(Form4->BDToFile, Qt::LeftButton);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(seen, (QStringList{
                           "0e/0: Считывается заголовок БД!",
                           "0d/3: Считываются мгновенные значения...",
                           // 44 current values of 1.14 each
                           "0d/3: Загрузка заголовка архива | Читаем текущие мгновенные значения | Выполнено: 50%",
                           "04/16: Загрузка заголовка архива | Читаем дату-время | Выполнено: 52%",
                           "04/16: Загрузка заголовка архива | Читаем конфигурацию вычислителя | Выполнено: 53%",
                           "0f/0: Загрузка архива | Читаем конфигурацию вычислителя | 0% | skip",
                       }));
        // the last step of the 20 events: 0 to 7 at once
        QCOMPARE(f->Accomplish->text(), QStringLiteral("Выполнено: 60%"));
        QCOMPARE(f->Stage->text(), QStringLiteral("Архив - Событий 8 зап. осталось."));
    }

    // The emulator's command-line options for the archives reach the meter it makes.
    void emulatorArchiveOptions()
    {
        QCommandLineParser parser;
        emu::addOptions(parser);
        QVERIFY(parser.parse({"meter-emulator", "--hourly", "100", "--monthly", "0", "--wrapped", "events",
                              "--absent", "yearly:0"}));
        emu::CliConfig config;
        QString error;
        QVERIFY2(emu::applyOptions(parser, config, error), qPrintable(error));
        config.options.clockStart = ClockStart;
        Rig rig(config.options);
        emu::ArchiveStore::setStartLayout({});
        QVERIFY(rig.ok());
        dlg::Responder r;
        TForm4 *f = rig.open();
        QVERIFY(f);
        QStringList rows;
        for (int i = 0; i < f->ListView1->topLevelItemCount(); ++i)
            rows << f->ListView1->topLevelItem(i)->text(0) + " " + f->ListView1->topLevelItem(i)->text(1) + " "
                        + QString::number(TForm4::RowImage(f->ListView1->topLevelItem(i)));
        QCOMPARE(rows, (QStringList{"Часовой 100 14", "Суточный 10 14", "Месячный 0 12", "Событий 2048 13"}));

        for (const QStringList &bad : {QStringList{"--hourly", "-1"}, {"--wrapped", "weekly"}, {"--absent", "yearly"}}) {
            QCommandLineParser p;
            emu::addOptions(p);
            QVERIFY(p.parse(QStringList{"meter-emulator"} + bad));
            emu::CliConfig c;
            QVERIFY(!emu::applyOptions(p, c, error));
            QVERIFY2(error.startsWith("--" + bad[0].mid(2)), qPrintable(error));
        }
    }

    void closingClearsBusy()
    {
        Rig rig;
        QVERIFY(rig.ok());
        TForm4 *f = rig.open();
        QVERIFY(f && QX_7M::ArchBusy);
        f->BExitClick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!Form4);
        QVERIFY(!QX_7M::ArchBusy);
    }

    // ---- reading from the window ----

    // The period of a range read is the one the pickers show when it starts,
    // whatever they show later.
    void rangePeriodTakenAtStart()
    {
        Rig rig;
        QVERIFY(rig.ok());
        dlg::Responder r;
        TForm4 *f = rig.open();
        QVERIFY(f);
        f->Read_Diap->click();
        QVERIFY(f->Diap_Panel->isVisible());
        f->Arch_Beg->setDate(QDate(2016, 3, 4));
        f->Arch_End->setDate(QDate(2016, 3, 4));
        QStringList finds;
        QObject::connect(&rig.emulator(), &emu::MeterEmulator::frameReceived, f, [&](const QByteArray &fr) {
            if (quint8(fr[4]) != 0x12)
                return;
            finds << QString::asprintf("%d %d.%d.%d", fr[5], fr[6], fr[7], fr[8]);
            f->Arch_Beg->setDate(QDate(2016, 3, 1));
            f->Arch_End->setDate(QDate(2016, 3, 5));
        });
        // the monthly and yearly archives hold nothing from 4 March on
        r.expect(QStringLiteral("Не найдена запись начала диапазона."))
            .expect(QStringLiteral("Не найдена запись начала диапазона."));
        f->GetBdClick();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.pending(), 0);
        QCOMPARE(f->PanelText(1), QStringLiteral("Данные архива считаны"));
        QCOMPARE(finds, (QStringList{"0 4.3.16", "0 5.3.16", "1 4.3.16", "1 4.3.16", "2 4.3.16", "3 4.3.16",
                                     "4 4.3.16", "4 4.3.16"}));
        QCOMPARE(rig.files(), QStringList{"345678_ 4_ 3_2016.qx7"});
        QCOMPARE(f->archFileName(), rig.path(QStringLiteral("345678_ 4_ 3_2016.qx7")));
    }

    // The range pickers take dates typed over the ones shown, as the report window's
    // do, and the range read asks for the typed period. A date outside the daily
    // archive is refused: the picker shows what it showed before the typing (not a
    // date a part of the typing made), and "Считать в файл" pressed right after the
    // typing says why instead of reading.
    void typedRange()
    {
        Rig rig;
        QVERIFY(rig.ok());
        dlg::Responder r;
        TForm4 *f = rig.open();
        QVERIFY(f);
        QTest::mouseClick(f->Read_Diap, Qt::LeftButton, {}, QPoint(8, f->Read_Diap->height() / 2));
        QVERIFY(f->Diap_Panel->isVisible());
        QCOMPARE(f->Arch_Beg->date(), QDate(2016, 2, 24));
        QCOMPARE(f->Arch_End->date(), QDate(2016, 3, 4));
        const auto type = [](QDateEdit *e, const QString &keys) {
            QLineEdit *line = e->findChild<QLineEdit *>();
            QTest::mouseClick(line, Qt::LeftButton, {}, QPoint(3, line->height() / 2));
            QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(e, keys);
        };
        type(f->Arch_Beg, QStringLiteral("01.03.2016"));
        type(f->Arch_End, QStringLiteral("03.03.2016"));
        QCOMPARE(f->Arch_Beg->date(), QDate(2016, 3, 1));
        QCOMPARE(f->Arch_End->date(), QDate(2016, 3, 3));
        QCOMPARE(f->Arch_End->text(), QStringLiteral("03.03.2016"));

        const QString stored = QStringLiteral(" нет. Записи хранятся с 24.02.2016 по 04.03.2016.");
        r.expect(QStringLiteral("Записей за 30.03.2016") + stored);
        type(f->Arch_End, QStringLiteral("30.03.2016"));
        QTRY_COMPARE(r.pending(), 0);
        QCOMPARE(f->Arch_End->date(), QDate(2016, 3, 3));
        QCOMPARE(f->Arch_End->text(), QStringLiteral("03.03.2016"));
        r.expect(QStringLiteral("Записей за 20.03.2016") + stored);
        type(f->Arch_Beg, QStringLiteral("20"));
        QTest::mouseClick(f->BDToFile, Qt::LeftButton);
        QTRY_COMPARE(r.pending(), 0);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.shown().size(), 2);
        QCOMPARE(f->Arch_Beg->date(), QDate(2016, 3, 1));
        QCOMPARE(rig.files(), QStringList());

        // "Считать в файл" reads the typed period
        QStringList finds;
        QObject::connect(&rig.emulator(), &emu::MeterEmulator::frameReceived, f, [&](const QByteArray &fr) {
            if (quint8(fr[4]) == 0x12 && fr[5] == 0)
                finds << QString::asprintf("%d.%d.%d", fr[6], fr[7], fr[8]);
        });
        r.allow(QStringLiteral("Не найдена запись"));
        QTest::mouseClick(f->BDToFile, Qt::LeftButton);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(f->PanelText(1), QStringLiteral("Данные архива считаны"));
        QCOMPARE(finds, (QStringList{"1.3.16", "4.3.16"}));   // the hourly archive: to the day after the end
        QCOMPARE(rig.files(), QStringList{"345678_ 1_ 3_2016.qx7"});
    }

    // After a read, whatever its end, the controls are back and the progress panel
    // is hidden; the texts show how it went.
    void readEnds_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("status");
        QTest::newRow("whole read") << "done" << "Данные архива считаны";
        QTest::newRow("stopped, not kept") << "stopped" << "Загрузка архива прервана.";
        QTest::newRow("link failure, kept") << "failed" << "Сбой по связи.";
        QTest::newRow("stopped in the header") << "header" << "Загрузка архива прервана.";
        QTest::newRow("merge refused") << "refused" << "Считаны содержание архива и мгновенные значения!";
    }
    void readEnds()
    {
        QFETCH(QString, end);
        QFETCH(QString, status);
        Rig rig;
        QVERIFY(rig.ok());
        if (end != QLatin1String("done")) {
            QList<QByteArray> older[ArchiveCount];
            older[Hourly] = {olderRecord(QByteArray::fromHex("0101100c0000"), char(0xA1))};
            quint8 addr[4];
            std::memcpy(addr, Prot_::DevAddr, 4);
            if (end == QLatin1String("refused"))
                addr[0] = 0x79; // another meter's file
            save(rig.path(), makeFile(addr, older));
        }
        dlg::Responder r;
        TForm4 *f = rig.open();
        QVERIFY(f);
        QString stage, when;
        rig.onHead(Hourly, [&](int n) {
            if (n == 2) {
                stage = f->Stage->text();
                when = f->CurrTime->text();
            }
            if (n == 4 && end == QLatin1String("stopped"))
                f->BtStopClick();
            if (n == 4 && end == QLatin1String("failed"))
                rig.emulator().faults().dropCount = -1;
        });
        QObject::connect(&rig.emulator(), &emu::MeterEmulator::frameReceived, f, [&](const QByteArray &fr) {
            if (end == QLatin1String("header") && fr[4] == 0x04 && fr[7] == 0x01)
                f->BtStopClick();
        });
        if (end == QLatin1String("refused"))
            r.expect(QStringLiteral("уже сущесвует"), dlg::IDYES).expect(QStringLiteral("содержит архив другого прибора"));
        else if (end != QLatin1String("done"))
            r.expect(QStringLiteral("уже сущесвует"), dlg::IDNO);
        if (end == QLatin1String("stopped") || end == QLatin1String("failed"))
            r.expect(QStringLiteral("Записи архива считаны не полностью. Сохранить?"),
                     end == QLatin1String("failed") ? dlg::IDYES : dlg::IDNO);
        f->GetBdClick();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.pending(), 0);
        QCOMPARE(f->PanelText(1), status);
        QVERIFY(f->BDToFile->isEnabled() && f->BExit->isEnabled() && f->Read_Diap->isEnabled());
        QVERIFY(!f->Panel1->isVisible());
        if (end == QLatin1String("header"))
            QCOMPARE(f->Accomplish->text(), QStringLiteral("0%"));
        if (end == QLatin1String("done")) {
            QCOMPARE(stage, QStringLiteral("Архив - Часовой 48 зап. осталось."));
            QCOMPARE(when, QStringLiteral("05-03-16    13:00:00"));
            QVERIFY(f->Repit->text().startsWith(QStringLiteral("Повторов: 0    0%")));
            const QByteArray file = load(rig.path());
            QVERIFY(file == emu::goldenArchiveFile(rig.device(), Rig::clockOf(file, rig.device())));
        }
    }

    // "Считать в файл" while the meter, in time for the archive list and the header,
    // answers every archive request far later than the time-out: 950 to 1000 ms
    // against 300 (a GPRS line on a bad day), and 450 ms, with one attempt per
    // request. Each record part is stored from its own answer only: the file is the
    // meter's, or the read says it failed; never another file.
    void slowMeterWholeRead_data()
    {
        QTest::addColumn<QList<int>>("delays");
        QTest::newRow("950-1000 ms against 300") << QList<int>{950, 1000, 970, 990, 960, 980};
        QTest::newRow("450 ms against 300") << QList<int>{450};
    }
    void slowMeterWholeRead()
    {
        QFETCH(QList<int>, delays);
        Rig rig;
        QVERIFY(rig.ok());
        emu::ArchiveStore &s = rig.device().archives();
        s.setArchive(Hourly, 2);
        for (int a : {Daily, Monthly, Yearly, Events})
            s.setArchive(a, 0);
        Connection::DelAnswer = 300;
        Connection::NReq = 1;
        dlg::Responder r;
        TForm4 *f = rig.open();
        QVERIFY(f);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        linktest::SlowMeter slow(rig.emulator());
        // late from the answer after the header's last configuration block on
        QObject::connect(&rig.emulator(), &emu::MeterEmulator::frameReceived, &slow, [&](const QByteArray &fr) {
            if (quint8(fr[4]) == 0x04 && quint8(fr[6]) == 0x70 && quint8(fr[7]) == 0x02)
                slow.setDelays(delays);
        });
        const QString question = QStringLiteral("Сбой по связи. Записи архива считаны не полностью. Сохранить?");
        r.allow(question, dlg::IDNO);
        QTest::mouseClick(f->BDToFile, Qt::LeftButton);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(slow.countOf(0x04), 40); // the header was read in time
        const bool asked = !r.shown().isEmpty() && r.shown().last().text == question;
        if (f->PanelText(1) == QStringLiteral("Данные архива считаны")) {
            QVERIFY(!asked);
            const QByteArray file = load(rig.path());
            const QByteArray golden = emu::goldenArchiveFile(rig.device(), Rig::clockOf(file, rig.device()));
            QCOMPARE(file.size(), golden.size());
            for (int at = 0; at < file.size(); at += RecordSize)
                QVERIFY2(file.mid(at, RecordSize) == golden.mid(at, RecordSize),
                         qPrintable(QStringLiteral("the file differs from the meter's archive from byte %1 on").arg(at)));
        } else {
            // the read says it failed and keeps nothing
            QCOMPARE(f->PanelText(1), QStringLiteral("Сбой по связи."));
            QVERIFY(asked);
            QVERIFY(!QFileInfo::exists(rig.path()));
        }
        qInfo("%s, %d archive requests reached the meter", qPrintable(f->PanelText(1)), int(slow.countOf(0x0F)));
    }

    // Closing the window during a read stops it; the window goes once the read has
    // ended and the older file stays when the partial one is not kept.
    void closeDuringRead()
    {
        Rig rig;
        QVERIFY(rig.ok());
        save(rig.path(), "older");
        dlg::Responder r;
        TForm4 *f = rig.open();
        QVERIFY(f);
        QPointer<TForm4> alive(f);
        rig.onHead(Hourly, [&](int n) {
            if (n == 2)
                f->close();
        });
        r.expect(QStringLiteral("уже сущесвует"), dlg::IDNO)
            .expect(QStringLiteral("Загрузка архива прервана. Записи архива считаны не полностью. Сохранить?"), dlg::IDNO);
        f->GetBdClick();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QVERIFY(!Form4 && !QX_7M::ArchBusy);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!alive);
        QCOMPARE(load(rig.path()), QByteArray("older"));
        QCOMPARE(rig.files(), QStringList{"345678.qx7"});
    }
};

QTEST_MAIN(TestArhiv)
#include "test_arhiv.moc"
