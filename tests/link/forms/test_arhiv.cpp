// The archive window against the in-process emulator over loopback TCP: the archive
// list and current values, whole, merged and range reads compared with the file the
// emulator says a read must produce, and what a stop, a link failure, a skip and a
// write error leave behind.
#include <QtTest>
#include <QDateEdit>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <csignal>
#include <sys/resource.h>

#include "tests/link/LinkFixture.h"
#include "common/forms/Dialogs.h"
#include "common/SysUtils.h"
#include "emulator/EmuArchive.h"
#include "emulator/EmuArchiveGolden.h"
#include "emulator/EmuCli.h"
#include "service/link/ArchFile.h"
#include "service/link/QX_7M_State.h"
#include "service/link/forms/Arhiv.h"
#include "tests/link/test_archfile_io.h"

using namespace ArchFile;
using archtest::join;
using archtest::load;
using archtest::save;

namespace {

const QDateTime ClockStart(QDate(2016, 3, 5), QTime(13, 30, 0));
// Where the original program parked an older file during a read.
const QString ParkedName = QStringLiteral("QX7M.$$$");

emu::Options options(emu::Model model = emu::Model::QX7M, bool tatm = true)
{
    emu::Options o;
    o.model = model;
    o.clockStart = ClockStart;
    o.hasTatm = tatm;
    return o;
}

QString dt(const QByteArray &e)
{
    return QString::asprintf("%.2d-%.2d-%.2d %.2d:%.2d:%.2d", quint8(e[0]), quint8(e[1]), quint8(e[2]),
                             quint8(e[3]), quint8(e[4]), quint8(e[5]));
}

// A record of the older file: the date and time given, every other byte `fill`.
QByteArray olderRecord(const QByteArray &dateTime, char fill)
{
    QByteArray r(RecordSize, fill);
    r.replace(0, 6, dateTime);
    return r;
}

// An archive file of the given meter whose areas hold the given entries.
QByteArray makeFile(const quint8 addr[4], const QList<QByteArray> areas[ArchiveCount])
{
    Header h;
    h.setModel("QX-7M");
    h.setMeterNumber(addr);
    h.setFirstRecordOffset(FirstRecordWithConfig);
    QByteArray body;
    for (int a = 0; a < ArchiveCount; ++a) {
        if (!areas[a].isEmpty())
            h.setArea(a, quint32(FirstRecordWithConfig + body.size()), quint32(areas[a].size()));
        body += join(areas[a]);
    }
    return QByteArray(reinterpret_cast<const char *>(h.data()), HeaderSize) + QByteArray(ConfigSize, 0x11) + body;
}

} // namespace

// An emulator, the program's link to it, an identified QX-7M and the archive window.
class Rig
{
public:
    explicit Rig(const emu::Options &o = options()) : link(linktest::Tcp, o)
    {
        QDir::setCurrent(dir.path());
        Arhiv::Reset();
        if (!link.ok())
            return;
        linktest::clearTxFrame();
        if (!Prot_::FindDevice(Prot_::TypeQX7M))
            return;
        const quint8 *a = Connection::RxBuf + Connection::FrameOffset;
        Prot_::DevEVK = a[6] == '2';
        Arhiv::SetHeaderIdent(Prot_::DevAddr, a[11], QByteArray(reinterpret_cast<const char *>(a + 5), 6));
        m_ok = Prot_::DevQX7M;
    }
    ~Rig()
    {
        if (Form4) {
            Form4->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        QX_7M::Reset();
        Connection::ReadStop = Connection::ReadSkip = false;
    }
    bool ok() const { return m_ok; }
    emu::MeterEmulator &emulator() { return *link.emulator; }
    emu::Device &device() { return link.emulator->device(); }

    // Opens the window as the main window's "База данных" does.
    TForm4 *open()
    {
        QX_7M::ArchBusy = true;
        return TForm4::OpenFromMainWindow(QStringLiteral("12345678")) ? Form4 : nullptr;
    }
    QString path(const QString &name = QStringLiteral("345678.qx7")) const { return dir.filePath(name); }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden); }

    // Calls fn for every record-head request of archive a (n counts from 1).
    void onHead(int a, std::function<void(int n)> fn)
    {
        auto count = std::make_shared<int>(0);
        QObject::connect(&emulator(), &emu::MeterEmulator::frameReceived, &emulator(),
                         [a, fn, count](const QByteArray &f) {
                             if (quint8(f[4]) == 0x0F && f[5] == a && f[8] == 0)
                                 fn(++*count);
                         });
    }

    // The six clock bytes a file's header holds, checked against the meter's clock.
    static QByteArray clockOf(const QByteArray &file, emu::Device &d)
    {
        const QByteArray c = file.mid(24, 6);
        const QDateTime t(QDate(2000 + c[2], c[1], c[0]), QTime(c[3], c[4], c[5]));
        if (qAbs(t.secsTo(d.clock())) > 5)
            qWarning() << "header clock" << t << "meter clock" << d.clock();
        return c;
    }

    QTemporaryDir dir;
    linktest::Rig link;

private:
    bool m_ok = false;
};

class TestArhiv : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        common::SetDecimalSeparator(QLatin1Char('.'));
        std::signal(SIGXFSZ, SIG_IGN);
    }

    void repeatsAndOldest()
    {
        Connection::Attempts = 0;
        Connection::GoodAnswers = 0;
        QCOMPARE(Arhiv::RepeatText(), QStringLiteral("Повторов: 0    0%"));
        Connection::Attempts = 8;
        Connection::GoodAnswers = 6;
        QCOMPARE(Arhiv::RepeatText(), QStringLiteral("Повторов: 2    25%"));
        // wrapped archives: events restart at the block of 32 after the newest
        QCOMPARE(Arhiv::OldestIndex(Events, true, 100, 2047), quint16(128));
        QCOMPARE(Arhiv::OldestIndex(Events, true, 0, 2047), quint16(0));
        QCOMPARE(Arhiv::OldestIndex(Events, true, 32, 2047), quint16(32));
        QCOMPARE(Arhiv::OldestIndex(Events, true, 2040, 2047), quint16(0));
        QCOMPARE(Arhiv::OldestIndex(Hourly, true, 100, 1535), quint16(101));
        QCOMPARE(Arhiv::OldestIndex(Hourly, true, 1535, 1535), quint16(0));
        QCOMPARE(Arhiv::OldestIndex(Daily, false, 9, 9), quint16(0));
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
        QCOMPARE(f->Arch_Beg->date(), QDate(2016, 2, 25));
        QCOMPARE(f->Arch_End->date(), QDate(2016, 3, 5));
        QCOMPARE(f->Arch_End->minimumDate(), QDate(2016, 2, 25));
        QCOMPARE(f->Arch_Beg->maximumDate(), QDate(2016, 3, 5));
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
        QVERIFY(!f->enlargedValues());
        f->ListView2DblClick();
        QVERIFY(f->enlargedValues());
        QCOMPARE(v->geometry(), QRect(8, 40, 544, 390));
        f->ListView2DblClick();
        QCOMPARE(v->geometry().top(), 192);
        QCOMPARE(v->geometry().height(), 89);
        QVERIFY(r.failures().isEmpty());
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
        QCOMPARE(f->ListView1->columnWidth(0), 75);
        QCOMPARE(f->ListView1->columnWidth(1), 90);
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
        f->GetBdClick();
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

    // ---- whole read ----

    void wholeRead_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("layout");
        QTest::newRow("QX-7M") << int(emu::Model::QX7M) << 0;
        QTest::newRow("ЭВК") << int(emu::Model::EVK) << 0;
        QTest::newRow("monthly and yearly empty") << int(emu::Model::QX7M) << 1;
        QTest::newRow("wrapped hourly and events") << int(emu::Model::QX7M) << 2;
        QTest::newRow("oldest yearly record absent") << int(emu::Model::QX7M) << 3;
    }
    void wholeRead()
    {
        QFETCH(int, model);
        QFETCH(int, layout);
        Rig rig(options(emu::Model(model)));
        QVERIFY(rig.ok());
        emu::ArchiveStore &s = rig.device().archives();
        if (layout == 1) {
            s.setArchive(Monthly, 0);
            s.setArchive(Yearly, 0);
        } else if (layout == 2) {
            s.setCapacity(Hourly, 40);
            s.setArchive(Hourly, 0, true, 5);
            s.setCapacity(Events, 64);
            s.setArchive(Events, 0, true, 19); // oldest 32: 20..31 erased
        } else if (layout == 3) {
            s.setMissing(Yearly, 0); // not listed, so not read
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
        });
        f->GetBdClick();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(f->PanelText(1), QStringLiteral("Данные архива считаны"));
        QCOMPARE(stage, QStringLiteral("Архив - Часовой %1 зап. осталось.").arg(layout == 2 ? 40 : 48));
        QCOMPARE(when, QStringLiteral("05-03-16    13:00:00"));
        QVERIFY(f->Repit->text().startsWith(QStringLiteral("Повторов: 0    0%")));
        QVERIFY(f->BDToFile->isEnabled() && !f->Panel1->isVisible());
        QCOMPARE(rig.files(), QStringList{"345678.qx7"});

        const QByteArray file = load(rig.path());
        const QByteArray golden = emu::goldenArchiveFile(rig.device(), Rig::clockOf(file, rig.device()));
        QCOMPARE(file.size(), golden.size());
        QCOMPARE(file.left(HeaderSize).toHex(), golden.left(HeaderSize).toHex());
        QVERIFY(file == golden);
        if (layout == 1) // the event area follows the daily one directly
            QCOMPARE(file.size(), 896 + (48 + 10) * 512 + 20 * 8);
        if (layout == 3) {
            QCOMPARE(file.mid(32 + 8 * Yearly, 8), QByteArray(8, 0));
            QCOMPARE(file.size(), 896 + (48 + 10 + 3) * 512 + 20 * 8);
        }
        if (layout == 2) { // the erased part of the event block is carried as read
            Reader rd;
            QVERIFY(rd.open(rig.path()));
            QCOMPARE(rd.count(Events), 64u);
            // slots 1..20 hold indexes 19..0, then 63 down to 20; 31..20 were erased
            QCOMPARE(rd.entry(Events, 52), s.entry(Events, 32).value());
            QCOMPARE(rd.entry(Events, 53), QByteArray(8, char(0xFF)));
            QCOMPARE(rd.entry(Events, 64), QByteArray(8, char(0xFF)));
        }
    }

    // The requests of a whole read, in order (frame bytes 4 to 9).
    void wholeReadOrder()
    {
        Rig rig;
        QVERIFY(rig.ok());
        emu::ArchiveStore &s = rig.device().archives();
        s.setArchive(Hourly, 2);
        s.setArchive(Daily, 1);
        s.setArchive(Monthly, 0);
        s.setArchive(Yearly, 0);
        dlg::Responder r;
        TForm4 *f = rig.open();
        QVERIFY(f);
        QStringList sent;
        QObject::connect(&rig.emulator(), &emu::MeterEmulator::frameReceived, f,
                         [&](const QByteArray &fr) { sent << fr.mid(4, 6).toHex(); });
        f->GetBdClick();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));

        auto req = [](std::initializer_list<int> b) {
            QByteArray x(6, 0);
            int i = 0;
            for (int v : b)
                x[i++] = char(v);
            return QString::fromLatin1(x.toHex());
        };
        QStringList want;
        for (int k = 0; k < 4; ++k) {
            want << req({0x10, 0x10, k, 0});
            for (int i = 0; i < 11; ++i)
                want << req({0x10, 0, k, i});
        }
        want << req({0x0D, 3});
        for (int addr = 0; addr < 640; addr += 16)
            want << req({0x04, 16, addr & 0xFF, addr >> 8});
        auto record = [&](int a, int w) {
            want << req({0x0F, a, w, 0, 0});
            for (int k = 0; k < 4; ++k)
                want << req({0x0F, a, w, 0, 8 + k}) << req({0x0F, a, w, 0, 4 + k});
        };
        record(Hourly, 1);
        record(Hourly, 0);
        record(Daily, 0);
        // events 19 to 16 one at a time, then 8 to 15 and 0 to 7 at once
        for (int w : {19, 18, 17, 16})
            want << req({0x0F, Events, w, 0, 0});
        want << req({0x0F, Events, 8, 0, 4}) << req({0x0F, Events, 0, 0, 4});
        QCOMPARE(sent, want);
    }

    // ---- merge ----

    void merge_data()
    {
        QTest::addColumn<bool>("meterEvents");
        QTest::newRow("events: the meter's only") << true;
        QTest::newRow("the meter has no events: the older ones stay") << false;
    }
    void merge()
    {
        QFETCH(bool, meterEvents);
        Rig rig;
        QVERIFY(rig.ok());
        emu::ArchiveStore &s = rig.device().archives();
        s.setArchive(Monthly, 0); // the meter has no monthly records: the older ones stay
        if (!meterEvents)
            s.setArchive(Events, 0);
        const QList<QByteArray> hourly = s.entriesNewestFirst(Hourly);
        const QList<QByteArray> daily = s.entriesNewestFirst(Daily);

        QList<QByteArray> older[ArchiveCount];
        older[Hourly] = {olderRecord(hourly[2].left(6), char(0xA1)), olderRecord(hourly[3].left(6), char(0xA2)),
                         olderRecord(QByteArray::fromHex("0101100c0000"), char(0xA3))};
        older[Daily] = {olderRecord(QByteArray::fromHex("010163000000"), char(0xB1))};
        older[Monthly] = {olderRecord(QByteArray::fromHex("010110000000"), char(0xC1)),
                          olderRecord(QByteArray::fromHex("010210000000"), char(0xC2))};
        older[Events] = {QByteArray(8, char(0xE1))};
        save(rig.path(), makeFile(Prot_::DevAddr, older));
        save(rig.path(ParkedName), "parked by an earlier run"); // never touched

        dlg::Responder r;
        TForm4 *f = rig.open();
        QVERIFY(f);
        r.expect(QStringLiteral("уже сущесвует! \rДа - дополнить новыми записями. Нет - удалить и создать новый"), dlg::IDYES);
        f->GetBdClick();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(f->PanelText(1), QStringLiteral("Данные архива считаны"));
        QCOMPARE(rig.files(), (QStringList{"345678.qx7", ParkedName}));
        QCOMPARE(load(rig.path(ParkedName)), QByteArray("parked by an earlier run"));

        // hourly: the two newest, then the older file from its newest (the match) on;
        // daily: nothing matches, so all of the meter's, then the older ones
        const QList<QByteArray> areas[ArchiveCount] = {
            QList<QByteArray>{hourly[0], hourly[1]} + older[Hourly], daily + older[Daily], older[Monthly],
            s.entriesNewestFirst(Yearly), meterEvents ? s.entriesNewestFirst(Events) : older[Events]};
        quint32 offs[ArchiveCount], counts[ArchiveCount];
        QByteArray body;
        for (int a = 0; a < ArchiveCount; ++a) {
            offs[a] = areas[a].isEmpty() ? 0 : quint32(896 + body.size());
            counts[a] = quint32(areas[a].size());
            body += join(areas[a]);
        }
        const QByteArray file = load(rig.path());
        const QByteArray clock = Rig::clockOf(file, rig.device());
        const QByteArray expected = emu::goldenArchiveHeader(rig.device(), clock, offs, counts)
                                    + rig.device().memory().left(640) + body;
        QCOMPARE(file.left(HeaderSize).toHex(), expected.left(HeaderSize).toHex());
        QVERIFY(file == expected);
    }

    void mergeRefused_data()
    {
        QTest::addColumn<bool>("otherMeter");
        QTest::addColumn<QString>("message");
        QTest::newRow("another meter's file") << true << QStringLiteral("содержит архив другого прибора (№12345679)");
        QTest::newRow("header past the file end") << false << QStringLiteral("не умещается в файле");
    }
    void mergeRefused()
    {
        QFETCH(bool, otherMeter);
        QFETCH(QString, message);
        Rig rig;
        QVERIFY(rig.ok());
        QList<QByteArray> older[ArchiveCount];
        older[Hourly] = {olderRecord(QByteArray(6, 1), 'x')};
        quint8 addr[4];
        std::memcpy(addr, Prot_::DevAddr, 4);
        if (otherMeter)
            addr[0] = 0x79;
        QByteArray bytes = makeFile(addr, older);
        if (!otherMeter)
            bytes.chop(1);
        save(rig.path(), bytes);

        dlg::Responder r;
        TForm4 *f = rig.open();
        QVERIFY(f);
        r.expect(QStringLiteral("уже сущесвует"), dlg::IDYES).expect(message);
        const int before = rig.emulator().stats().framesReceived;
        f->GetBdClick();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.shown().last().caption, QStringLiteral("Ошибка"));
        QCOMPARE(rig.emulator().stats().framesReceived, before);
        QCOMPARE(load(rig.path()), bytes);
        QCOMPARE(rig.files(), QStringList{"345678.qx7"});
        QVERIFY(f->BDToFile->isEnabled());
    }

    void existingFileCancel()
    {
        Rig rig;
        QVERIFY(rig.ok());
        save(rig.path(), "older");
        dlg::Responder r;
        TForm4 *f = rig.open();
        QVERIFY(f);
        r.expect(QStringLiteral("уже сущесвует"), dlg::IDCANCEL);
        f->GetBdClick();
        QVERIFY(r.failures().isEmpty());
        QCOMPARE(load(rig.path()), QByteArray("older"));
        QCOMPARE(rig.files(), QStringList{"345678.qx7"});
    }

    // ---- range read ----

    void rangeRead_data()
    {
        QTest::addColumn<QDate>("end");
        QTest::addColumn<int>("hourlyFrom");  // first (newest) hourly slot written, -1: none
        QTest::addColumn<int>("hourlyCount");
        QTest::newRow("one day") << QDate(2016, 3, 4) << 14 << 24;
        QTest::newRow("end before the start") << QDate(2016, 3, 3) << -1 << 0;
    }
    void rangeRead()
    {
        QFETCH(QDate, end);
        QFETCH(int, hourlyFrom);
        QFETCH(int, hourlyCount);
        Rig rig;
        QVERIFY(rig.ok());
        emu::ArchiveStore &s = rig.device().archives();
        dlg::Responder r;
        TForm4 *f = rig.open();
        QVERIFY(f);
        f->Read_Diap->click();
        QVERIFY(f->Diap_Panel->isVisible());
        f->Arch_Beg->setDate(QDate(2016, 3, 4));
        f->Arch_End->setMinimumDate(QDate(2016, 1, 1));
        f->Arch_End->setDate(end);
        // the period is the one asked for when the read starts, whatever the pickers
        // show later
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
        // start and end of each archive with data (the hourly end a day later); the
        // monthly and yearly find no start; the events are asked too and read whole
        const QString e = QStringLiteral("%1.3.16").arg(end.day());
        const QString e1 = QStringLiteral("%1.3.16").arg(end.day() + 1);
        QCOMPARE(finds, (QStringList{"0 4.3.16", "0 " + e1, "1 4.3.16", "1 " + e, "2 4.3.16", "3 4.3.16",
                                     "4 4.3.16", "4 " + e}));
        const QString name = QStringLiteral("345678_ 4_ 3_2016.qx7");
        QCOMPARE(rig.files(), QStringList{name});

        Reader rd;
        QVERIFY(rd.open(rig.path(name)));
        QVERIFY(rd.hasConfig());
        const QList<QByteArray> hourly = s.entriesNewestFirst(Hourly);
        QCOMPARE(rd.count(Hourly), quint32(hourlyCount));
        for (int i = 0; i < hourlyCount; ++i)
            QCOMPARE(rd.entry(Hourly, quint32(i + 1)), hourly[hourlyFrom + i]);
        if (hourlyCount) {
            QCOMPARE(dt(rd.entry(Hourly, 1)), QStringLiteral("04-03-16 23:00:00"));
            QCOMPARE(dt(rd.entry(Hourly, 24)), QStringLiteral("04-03-16 00:00:00"));
            QCOMPARE(rd.count(Daily), 1u);
            QCOMPARE(rd.entry(Daily, 1), s.entriesNewestFirst(Daily)[1]);
        } else {
            QCOMPARE(rd.count(Daily), 0u);
        }
        QCOMPARE(rd.count(Monthly) + rd.count(Yearly), 0u);
        QCOMPARE(rd.count(Events), 20u);
        QCOMPARE(rd.entry(Events, 1), s.entriesNewestFirst(Events)[0]);
    }

    // ---- stop, link failure, skip ----

    void interruptedRead_data()
    {
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("keep");
        QTest::addColumn<bool>("merge");
        QTest::newRow("stop, not kept") << true << false << false;
        QTest::newRow("stop, kept") << true << true << false;
        QTest::newRow("link failure, not kept") << false << false << false;
        QTest::newRow("link failure, kept") << false << true << false;
        QTest::newRow("merge stopped, kept") << true << true << true;
        QTest::newRow("merge stopped, not kept") << true << false << true;
    }
    void interruptedRead()
    {
        QFETCH(bool, stop);
        QFETCH(bool, keep);
        QFETCH(bool, merge);
        Rig rig;
        QVERIFY(rig.ok());
        emu::ArchiveStore &s = rig.device().archives();
        QList<QByteArray> older[ArchiveCount];
        older[Hourly] = {olderRecord(QByteArray::fromHex("0101100c0000"), char(0xA1))};
        older[Daily] = {olderRecord(QByteArray::fromHex("010110000000"), char(0xB1)),
                        olderRecord(QByteArray::fromHex("311215000000"), char(0xB2))};
        older[Events] = {QByteArray(8, char(0xE1))};
        const QByteArray olderFile = makeFile(Prot_::DevAddr, older);
        save(rig.path(), olderFile);
        save(rig.path(ParkedName), "parked by an earlier run"); // never touched

        dlg::Responder r;
        TForm4 *f = rig.open();
        QVERIFY(f);
        rig.onHead(Hourly, [&](int n) {
            if (n == 4) { // three hourly records are in the file
                if (stop)
                    f->BtStopClick();
                else
                    rig.emulator().faults().dropCount = -1;
            }
        });
        const QString text = stop ? QStringLiteral("Загрузка архива прервана.") : QStringLiteral("Сбой по связи.");
        r.expect(QStringLiteral("уже сущесвует"), merge ? dlg::IDYES : dlg::IDNO)
            .expect(text + QStringLiteral(" Записи архива считаны не полностью. Сохранить?"), keep ? dlg::IDYES : dlg::IDNO);
        f->GetBdClick();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.pending(), 0);
        QCOMPARE(f->PanelText(1), text);
        QVERIFY(f->BDToFile->isEnabled() && f->BExit->isEnabled() && !f->Panel1->isVisible());
        QCOMPARE(rig.files(), (QStringList{"345678.qx7", ParkedName}));
        QCOMPARE(load(rig.path(ParkedName)), QByteArray("parked by an earlier run"));
        const QByteArray file = load(rig.path());
        if (!keep) {
            QVERIFY(file == olderFile);
            return;
        }
        Reader rd;
        QVERIFY2(rd.open(rig.path()), qPrintable(rd.error()));
        const QList<QByteArray> hourly = s.entriesNewestFirst(Hourly);
        const QList<QByteArray> wantHourly = QList<QByteArray>{hourly[0], hourly[1], hourly[2]}
                                             + (merge ? older[Hourly] : QList<QByteArray>());
        QCOMPARE(rd.count(Hourly), quint32(wantHourly.size()));
        for (int i = 0; i < wantHourly.size(); ++i)
            QCOMPARE(rd.entry(Hourly, quint32(i + 1)), wantHourly[i]);
        // archives the read did not come to: empty, or the older file's in a merge
        QCOMPARE(rd.count(Daily), merge ? 2u : 0u);
        if (merge)
            QCOMPARE(rd.entry(Daily, 2), older[Daily][1]);
        for (int a : {Monthly, Yearly}) {
            QCOMPARE(rd.count(a), 0u);
            QCOMPARE(rd.offset(a), 0u);
        }
        // no event of the meter was read: in a merge the older file's stand in
        QCOMPARE(rd.count(Events), merge ? 1u : 0u);
        if (merge)
            QCOMPARE(rd.entry(Events, 1), older[Events][0]);
        QCOMPARE(file.size(), 896 + (wantHourly.size() + (merge ? 2 : 0)) * 512 + (merge ? 8 : 0));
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

    void stopInHeader()
    {
        Rig rig;
        QVERIFY(rig.ok());
        save(rig.path(), "older");
        dlg::Responder r;
        TForm4 *f = rig.open();
        QVERIFY(f);
        QObject::connect(&rig.emulator(), &emu::MeterEmulator::frameReceived, f, [f](const QByteArray &fr) {
            if (fr[4] == 0x04 && fr[7] == 0x01) // configuration memory at 256
                f->BtStopClick();
        });
        r.expect(QStringLiteral("уже сущесвует"), dlg::IDNO);
        f->GetBdClick();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(f->PanelText(1), QStringLiteral("Загрузка архива прервана."));
        QCOMPARE(f->Accomplish->text(), QStringLiteral("0%"));
        QCOMPARE(load(rig.path()), QByteArray("older"));
        QCOMPARE(rig.files(), QStringList{"345678.qx7"});
    }

    void skipHourly_data()
    {
        QTest::addColumn<bool>("merge");
        QTest::newRow("new file") << false;
        QTest::newRow("merge: the older hourly records follow") << true;
    }
    void skipHourly()
    {
        QFETCH(bool, merge);
        Rig rig;
        QVERIFY(rig.ok());
        emu::ArchiveStore &s = rig.device().archives();
        QList<QByteArray> older[ArchiveCount];
        older[Hourly] = {olderRecord(QByteArray::fromHex("0101100c0000"), char(0xA1)),
                         olderRecord(QByteArray::fromHex("0101100b0000"), char(0xA2))};
        if (merge)
            save(rig.path(), makeFile(Prot_::DevAddr, older));
        dlg::Responder r;
        TForm4 *f = rig.open();
        QVERIFY(f);
        if (merge)
            r.expect(QStringLiteral("уже сущесвует"), dlg::IDYES);
        rig.onHead(Hourly, [&](int n) {
            if (n == 3)
                f->BtSkipClick();
        });
        f->GetBdClick();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(f->PanelText(1), QStringLiteral("Данные архива считаны"));
        Reader rd;
        QVERIFY(rd.open(rig.path()));
        const quint32 hourly = merge ? 4 : 2;
        QCOMPARE(rd.count(Hourly), hourly);
        QCOMPARE(rd.entry(Hourly, 2), s.entriesNewestFirst(Hourly)[1]);
        if (merge)
            QCOMPARE(rd.entry(Hourly, 4), older[Hourly][1]);
        QCOMPARE(rd.offset(Daily), 896u + hourly * 512);
        QCOMPARE(rd.count(Daily), 10u);
        QCOMPARE(rd.count(Events), 20u);
    }

    // ---- write error ----

    void writeFailure()
    {
        Rig rig;
        QVERIFY(rig.ok());
        save(rig.path(), "older");
        dlg::Responder r;
        TForm4 *f = rig.open();
        QVERIFY(f);
        r.expect(QStringLiteral("уже сущесвует"), dlg::IDNO).expect(QStringLiteral("Ошибка записи в файл"));
        rlimit old{};
        getrlimit(RLIMIT_FSIZE, &old);
        rlimit small = old;
        small.rlim_cur = 896 + 5 * 512; // the disk is full after five records
        setrlimit(RLIMIT_FSIZE, &small);
        f->GetBdClick();
        setrlimit(RLIMIT_FSIZE, &old);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.shown().last().caption, QStringLiteral("Ошибка"));
        QCOMPARE(f->PanelText(1), QStringLiteral("Ошибка записи файла архива."));
        QCOMPARE(load(rig.path()), QByteArray("older"));
        QCOMPARE(rig.files(), QStringList{"345678.qx7"});
    }
};

QTEST_MAIN(TestArhiv)
#include "test_arhiv.moc"
