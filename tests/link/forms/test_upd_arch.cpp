// The device-archive window against the emulated data-transfer device over
// loopback TCP: the sector list, a copy's archives and its conversion into an
// archive file, clearing, the start date, and what the window does when the device
// gives indexes it cannot use or stops answering.
#include "common/forms/Dialogs.h"
#include "common/SysUtils.h"
#include "service/link/forms/UPD_ARCH.h"
#include "tests/link/UpdRig.h"

#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

using namespace ArchFile;
using namespace updtest;

namespace {

// The device of the checks: a copy of meter 12345678 over sectors 2, 5 and 6 (520
// hourly records and 70 events run into the third sector), sector 3 free, sector 4
// occupied with a damaged head, the rest cleared.
emu::UpdCopy mainCopy()
{
    return copyOf({2, 5, 6}, {520, 10, 3, 1, 70});
}

class Rig : public UpdRig
{
public:
    explicit Rig(bool big = true)
    {
        if (!ok())
            return;
        emu::Device &d = device();
        emu::writeUpdCopy(d, big ? mainCopy() : copyOf({2, 5, 6}));
        d.updMemory()[4 + 3] = char(0xFE);
        emu::damageUpdHead(d, 4, 0x01);
    }
    ~Rig()
    {
        if (Form8) {
            Form8->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }
    TForm8 *open()
    {
        QX_7M::ArchBusy = true;
        return TForm8::OpenFromMainWindow();
    }
};

QTreeWidgetItem *row(TForm8 *f, int i)
{
    return f->ListView1->topLevelItem(i);
}

void choose(TForm8 *f, int i)
{
    f->ListView1->setCurrentItem(row(f, i));
    f->ListView1Click();
}

QStringList texts(QTreeWidgetItem *it)
{
    QStringList t;
    for (int c = 0; c < 4; ++c)
        t << it->text(c);
    return t;
}

} // namespace

class TestUpdArch : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { common::SetDecimalSeparator(QLatin1Char('.')); }

    // The list, the choice of a sector and the conversion of its copy.
    void listAndConversion()
    {
        Rig rig;
        QVERIFY(rig.ok());
        dlg::Responder r;
        TForm8 *f = rig.open();
        QVERIFY(f);
        QCOMPARE(f->windowTitle(), QStringLiteral("Архивы УПД"));
        QCOMPARE(f->Label6->text(), QStringLiteral("Список секторов"));
        QCOMPARE(f->Label1->text(), QStringLiteral("Количество найденных секторов"));
        QCOMPARE(f->Label2->text(), QStringLiteral("8"));
        QCOMPARE(f->ListView1->headerItem()->text(0), QStringLiteral("Сектор"));
        QCOMPARE(f->ListView1->headerItem()->text(3), QStringLiteral("Архив"));
        const QStringList copyRow = {"Занят: 01", "05-03-16", "QX-7M №12345678"};
        const QList<QPair<int, QStringList>> rows = {
            {1, {"0", "Очищен", "", ""}}, {1, {"1", "Очищен", "", ""}},
            {0, QStringList{"2"} + copyRow}, {2, {"3", "Свободен", "", ""}},
            {20, {"4", "Занят: 01", "Испорчен", ""}}, {0, QStringList{"5"} + copyRow},
            {0, QStringList{"6"} + copyRow}, {1, {"7", "Очищен", "", ""}},
        };
        QCOMPARE(f->ListView1->topLevelItemCount(), 8);
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(texts(row(f, i)), rows[i].second);
            QCOMPARE(TForm8::RowImage(row(f, i)), rows[i].first);
        }
        QVERIFY(f->Beg_Date->isEnabled() && f->ExitRdb_UPD->isEnabled());
        QVERIFY(!f->GetBD_UPD->isEnabled() && !f->ClearList->isEnabled() && !f->BackList->isEnabled());
        // reading and clearing only for a valid occupied sector
        for (int i : {3, 4, 0}) {
            choose(f, i);
            QVERIFY2(!f->GetBD_UPD->isEnabled() && !f->ClearList->isEnabled(), qPrintable(QString::number(i)));
        }
        choose(f, 5);
        QVERIFY(f->GetBD_UPD->isEnabled() && f->ClearList->isEnabled());

        f->GetBD_UPDClick();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(f->Label6->text(), QStringLiteral("Содержание архива"));
        QCOMPARE(f->GetBD_UPD->text(), QStringLiteral("Читать БД"));
        QCOMPARE(f->PanelText(1), QStringLiteral("Данные архива считаны"));
        QVERIFY(!f->Panel1->isVisible());
        QVERIFY(f->BackList->isEnabled() && f->ExitRdb_UPD->isEnabled() && f->ClearList->isEnabled());
        QVERIFY(!f->GetBD_UPD->isEnabled() && !f->Button1->isEnabled());

        // the archives as the whole read of the same QX-7M has them
        const emu::UpdCopy c = mainCopy();
        const QByteArray whole = wholeReadFile(c);
        const int counts[5] = {520, 10, 3, 1, 70};
        int at = FirstRecordWithConfig;
        QCOMPARE(f->ListView1->topLevelItemCount(), 5);
        for (int a = 0; a < 5; ++a) {
            const int n = counts[a], size = EntrySize(a);
            const QByteArray newest = whole.mid(at, 6), oldest = whole.mid(at + (n - 1) * size, 6);
            at += n * size;
            QCOMPARE(texts(row(f, a)),
                     (QStringList{Arhiv::ArchNames[a], QString::number(n),
                                  Arhiv::DateTimeText(reinterpret_cast<const quint8 *>(oldest.constData()), " "),
                                  Arhiv::DateTimeText(reinterpret_cast<const quint8 *>(newest.constData()), " ")}));
            QCOMPARE(TForm8::RowImage(row(f, a)), 14);
        }
        // the file is named from the copy's meter number; its entries are the whole
        // read's, byte for byte
        QCOMPARE(rig.files(), QStringList{QStringLiteral("345678.qx7")});
        QCOMPARE(f->archFileName(), rig.path());
        const QByteArray file = fileBytes(rig.path());
        const QByteArray want = expectedCopyFile(c);
        QCOMPARE(file.left(HeaderSize).toHex(), want.left(HeaderSize).toHex());
        QVERIFY(file == want);
        // header fields of a file from the device, written out from the format
        QCOMPARE(file.left(8), QByteArray("QX-7M\0" "B\0", 8));
        QCOMPARE(file.mid(8, 4).toHex(), QByteArray("78563412"));
        QCOMPARE(file.mid(16, 6), QByteArray("01.01\0", 6));
        QCOMPARE(file.mid(22, 2).toHex(), QByteArray("0001"));
        QCOMPARE(file.mid(24, 6).toHex(), QByteArray("0503100e0709"));
        QCOMPARE(file.mid(32, 4).toHex(), QByteArray("00010000"));
        QCOMPARE(file.mid(80), want.mid(80));

        // back to the sectors
        f->BackListClick();
        QCOMPARE(f->Label6->text(), QStringLiteral("Список секторов"));
        QCOMPARE(f->ListView1->topLevelItemCount(), 8);
        QVERIFY(!f->BackList->isEnabled());
        f->ExitRdb_UPDClick();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!Form8);
        QVERIFY(!QX_7M::ArchBusy);
    }

    // Clearing asks about the whole copy (or one sector), then clears and lists again.
    void clearing_data()
    {
        QTest::addColumn<int>("sector");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("fromArchives"); // from the copy's archive list
        QTest::newRow("the copy from one of its sectors") << 5 << int(dlg::IDYES) << false;
        QTest::newRow("the copy from its archive list") << 2 << int(dlg::IDYES) << true;
        QTest::newRow("answered No") << 6 << int(dlg::IDNO) << false;
    }
    void clearing()
    {
        QFETCH(int, sector);
        QFETCH(int, answer);
        QFETCH(bool, fromArchives);
        Rig rig(false);
        QVERIFY(rig.ok());
        dlg::Responder r;
        TForm8 *f = rig.open();
        QVERIFY(f);
        choose(f, sector);
        if (fromArchives) {
            f->GetBD_UPDClick();
            QVERIFY(!f->showsSectors());
            choose(f, 0); // an archive row chooses nothing
            QVERIFY(f->ClearList->isEnabled());
        }
        r.expect(QStringLiteral("В УПД будут очищен архив прибора QX-7М №12345678. Сектора №: 2, 5, 6.\rВы уверены?"), answer);
        f->ClearListClick();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(r.shown().last().caption, QStringLiteral("Очистка"));
        for (int s : {2, 5, 6}) {
            QCOMPARE(quint8(rig.device().updMemory()[4 + s]), quint8(answer == dlg::IDYES ? 0xFF : 0x01));
            QCOMPARE(rig.device().updPage(s, 0) == QByteArray(528, char(0xFF)), answer == dlg::IDYES);
        }
        if (answer != dlg::IDYES)
            return;
        QCOMPARE(f->PanelText(0), QStringLiteral("Данные успешно очищены"));
        QVERIFY(f->showsSectors());
        QCOMPARE(texts(row(f, 5)), (QStringList{"5", "Очищен", "", ""}));
        // the damaged-head sector and the free one are untouched
        QCOMPARE(quint8(rig.device().updMemory()[4 + 3]), quint8(0xFE));
        QCOMPARE(quint8(rig.device().updMemory()[4 + 4]), quint8(0x01));
    }

    // A copy of another device: its sector alone is asked about and cleared; it is
    // not converted.
    void otherDevice()
    {
        UpdRig rig;
        QVERIFY(rig.ok());
        emu::UpdCopy other = copyOf({1, 3});
        other.modelCode = 3;
        emu::writeUpdCopy(rig.device(), other);
        dlg::Responder r;
        QX_7M::ArchBusy = true;
        TForm8 *f = TForm8::OpenFromMainWindow();
        QVERIFY(f);
        QCOMPARE(row(f, 3)->text(3), QStringLiteral("QX-7 №12345678"));
        choose(f, 3);
        f->GetBD_UPDClick();
        QCOMPARE(f->PanelText(0), QStringLiteral("Данные в УПД не являются архивом QX-7М"));
        QVERIFY(rig.files().isEmpty());
        QVERIFY(f->BackList->isEnabled() && f->ExitRdb_UPD->isEnabled());
        QVERIFY(!f->Button1->isEnabled() && !f->ClearList->isEnabled());
        f->BackListClick();
        choose(f, 3);
        r.expect(QStringLiteral("В УПД будет очищен сектор №3.\rВы уверены?"), dlg::IDYES);
        f->ClearListClick();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(quint8(rig.device().updMemory()[4 + 3]), quint8(0xFF));
        QCOMPARE(quint8(rig.device().updMemory()[4 + 1]), quint8(0x01));
        f->close();
    }

    // A sector list the device gives that names sectors beyond the copy ends the read
    // as a link failure does; nothing is read from another sector.
    void badList()
    {
        Rig rig(false);
        QVERIFY(rig.ok());
        QByteArray h2 = rig.device().updPage(2, 0);
        h2.replace(192, 8, QByteArray::fromHex("0205090affffffff")); // 9 and 10: no such sectors
        rig.device().setUpdPage(2, 0, h2);
        dlg::Responder r;
        TForm8 *f = rig.open();
        QVERIFY(f);
        choose(f, 5);
        rig.clearWire();
        f->GetBD_UPDClick();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(f->PanelText(0), QStringLiteral("Загрузка архива прервана!"));
        QVERIFY((rig.selectedSectors() - QSet<int>{2, 5}).isEmpty());
        QVERIFY(rig.files().isEmpty());
        QVERIFY(f->BackList->isEnabled() && f->ExitRdb_UPD->isEnabled() && !f->Button1->isEnabled());
        // clearing trusts no such list: the chosen sector alone
        f->BackListClick();
        choose(f, 5);
        r.expect(QStringLiteral("В УПД будет очищен сектор №5.\rВы уверены?"), dlg::IDYES);
        f->ClearListClick();
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
        QCOMPARE(rig.device().updMemory().mid(4, 8).toHex(), QByteArray("ffff01fe01ff01ff"));
    }

    // The start date: written as packed BCD and 1, erased as 0xFF; a failed write is
    // told.
    void startDate()
    {
        Rig rig(false);
        QVERIFY(rig.ok());
        dlg::Responder r;
        TForm8 *f = rig.open();
        QVERIFY(f);
        f->Beg_DateClick();
        QVERIFY(f->DTWin->isVisible());
        QCOMPARE(f->DateTimePicker1->date(), QDate::currentDate());
        f->DateTimePicker1->setDate(QDate(2017, 11, 9));
        f->Button2Click();
        QVERIFY(!f->DTWin->isVisible());
        QCOMPARE(rig.device().updMemory().mid(0xF4, 4).toHex(), QByteArray("09111701"));
        f->Beg_DateClick();
        f->Button3Click();
        QCOMPARE(rig.device().updMemory().mid(0xF4, 4).toHex(), QByteArray("ffffffff"));
        QVERIFY(f->PanelText(0).isEmpty());
        rig.emulator().faults().dropCount = -1;
        f->Beg_DateClick();
        f->Button2Click();
        QCOMPARE(f->PanelText(0), QStringLiteral("Сбой связи!"));
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    }

    // A device that stops answering: the list cannot be opened, or, back from a
    // copy, the window closes and tells the main window.
    void lostDevice()
    {
        Rig rig(false);
        QVERIFY(rig.ok());
        dlg::Responder r;
        rig.emulator().faults().dropCount = -1;
        QX_7M::ArchBusy = true;
        QVERIFY(!TForm8::OpenFromMainWindow());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!Form8);
        QVERIFY(!QX_7M::ArchBusy);

        rig.emulator().faults().dropCount = 0;
        TForm8 *f = rig.open();
        QVERIFY(f);
        QSignalSpy lost(f, &TForm8::listLost);
        rig.emulator().faults().dropCount = -1;
        f->BackListClick();
        QCOMPARE(lost.count(), 1);
        QCOMPARE(lost.first().first().toString(), QStringLiteral("Загрузка архива прервана!"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!Form8);
        QVERIFY(!QX_7M::ArchBusy);
        QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    }
};

QTEST_MAIN(TestUpdArch)
#include "test_upd_arch.moc"
