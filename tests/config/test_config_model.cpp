// The configuration model: transducer serials to BCD and back, a transducer made anew
// keeping its channel types and flow range, slots compacted and found, channel types
// refreshed from the transducers, and a configuration's name from its file.
#include "service/config/Conf_Formulas.h"
#include "service/config/Conf_Model.h"

#include <QtTest>

using namespace Conf;

using Bcd = std::array<quint8, 4>;
Q_DECLARE_METATYPE(Bcd)

namespace {

void setSlot(int i, const QString &serial, bool inMask)
{
    LufSlots[i].Create(i, serial);
    if (inMask)
        LufMask |= quint8(1u << i);
    else
        LufMask &= quint8(~(1u << i));
}

} // namespace

class TestConfigModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        Conf::Reset();
        InitConfig();
    }

    void serialToBcd_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<Bcd>("bcd");
        QTest::addColumn<QString>("textAfter");
        const Bcd before{0x11, 0x22, 0x33, 0x44};
        QTest::newRow("eight digits") << "12345678" << true << Bcd{0x78, 0x56, 0x34, 0x12} << "12345678";
        QTest::newRow("short number is padded") << "42" << true << Bcd{0x42, 0, 0, 0} << "00000042";
        QTest::newRow("letter refused") << "12a" << false << before << "12a";
        QTest::newRow("sign refused") << "-5" << false << before << "-5";
        QTest::newRow("empty") << "" << true << Bcd{0, 0, 0, 0} << "";
        QTest::newRow("ninth digit not stored") << "123456789" << true << Bcd{0x89, 0x67, 0x45, 0x23} << "123456789";
        QTest::newRow("beyond 32 bits refused") << "99999999999" << false << before << "99999999999";
    }

    void serialToBcd()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(Bcd, bcd);
        QFETCH(QString, textAfter);
        TLUF luf;
        luf.SerialBcd = {0x11, 0x22, 0x33, 0x44};
        luf.SerialText = text;
        QCOMPARE(luf.SerialToBcd(), ok);
        QCOMPARE(luf.SerialBcd, bcd);
        QCOMPARE(luf.SerialText, textAfter);
    }

    void bcdToSerial_data()
    {
        QTest::addColumn<Bcd>("bcd");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero is no transducer") << Bcd{0, 0, 0, 0} << "";
        QTest::newRow("byte 3 first") << Bcd{0x12, 0x34, 0x56, 0x78} << "78563412";
        QTest::newRow("not BCD shows its digits") << Bcd{0x1A, 0, 0, 0} << "0000001A";
    }

    void bcdToSerial()
    {
        QFETCH(Bcd, bcd);
        QFETCH(QString, text);
        TLUF luf;
        luf.SerialText = QStringLiteral("x");
        luf.SerialBcd = bcd;
        luf.BcdToSerial();
        QCOMPARE(luf.SerialText, text);
    }

    void createKeepsChannelTypesAndRange()
    {
        TLUF &luf = LufSlots[3];
        luf.ChannelTypes = {1, 0, 1, 2, 3};
        luf.GMin = 0.5f;
        luf.GMax = 12.0f;
        luf.Create(3, QStringLiteral("77"));
        QCOMPARE(luf.SerialBcd, (Bcd{0x77, 0, 0, 0}));
        luf.Create(3, QString());
        QCOMPARE(luf.SerialText, QString());
        QCOMPARE(luf.SerialBcd, (Bcd{0, 0, 0, 0}));
        QCOMPARE(luf.ChannelTypes, (std::array<int, 5>{1, 0, 1, 2, 3}));
        QCOMPARE(luf.GMin, 0.5f);
        QCOMPARE(luf.GMax, 12.0f);
    }

    // Transducers in slots 1 and 4; slot 0 is marked in use but has no serial,
    // slot 6 has a serial but is not marked.
    void compactAndFind()
    {
        setSlot(0, QString(), true);
        setSlot(1, QStringLiteral("111"), true);
        setSlot(4, QStringLiteral("444"), true);
        setSlot(6, QStringLiteral("666"), false);
        CompactLufList();
        QCOMPARE(LufList, (QStringList{"-", "00000111", "00000444"}));
        QCOMPARE(LufSlots[1].ListPos, 0);
        QCOMPARE(LufSlots[4].ListPos, 1);
        QCOMPARE(LufSlots[0].ListPos, 0);
        QCOMPARE(FindLufSlot(1), 4);
        QCOMPARE(FindLufSlot(0), 1);       // not slot 0: it holds no transducer
        QCOMPARE(FindLufSlot(2), NoSource);
        QCOMPARE(FindLufSlot(-1), NoSource);

        // Removing a transducer leaves its old position until the next compaction;
        // the lookup must not find it there.
        setSlot(4, QString(), false);
        QCOMPARE(LufSlots[4].ListPos, 1);
        QCOMPARE(FindLufSlot(1), NoSource);
        CompactLufList();
        QCOMPARE(LufList, (QStringList{"-", "00000111"}));
    }

    // A type belongs to a transducer channel: every heat system on that channel
    // and the Ta sensor get it; a source without a transducer keeps its type.
    void refreshChannelTypes()
    {
        setSlot(2, QStringLiteral("20"), true);
        setSlot(5, QStringLiteral("50"), true);
        CompactLufList();                          // slot 2 at 0, slot 5 at 1
        LufSlots[5].ChannelTypes = {0, 1, 0, 3, 2};

        TConfQ &a = ConfQ[0];
        a.FormulaNo = 1;
        a.TSource = {1, 1, 0, 7};
        a.TChannel = {1, 0, 0, 0};
        a.TType = {9, 9, 9, 9};
        a.PSource = {1, 1, 7};
        a.PChannel = {0, 1, 0};
        a.PType = {9, 9, 9};
        TConfQ &b = ConfQ[1];
        b.FormulaNo = 8;
        b.TSource = {1, 7, 7, 7};
        b.TChannel = {1, 0, 0, 0};
        b.TType = {9, 9, 9, 9};
        TConfQ &off = ConfQ[2];
        off.TSource = {1, 1, 1, 1};
        off.TType = {9, 9, 9, 9};
        TaSource = 2;                               // slot 5
        TaChannel = 1;
        TaType = 9;

        RefreshTChannelTypes();
        QCOMPARE(a.TType, (std::array<int, 4>{1, 0, 0, 9}));
        QCOMPARE(b.TType, (std::array<int, 4>{1, 9, 9, 9}));
        QCOMPARE(off.TType, (std::array<int, 4>{9, 9, 9, 9}));
        QCOMPARE(TaType, 1);

        RefreshPChannelTypes();
        QCOMPARE(a.PType, (std::array<int, 3>{3, 2, 9}));
    }

    void confName()
    {
        QCOMPARE(ConfNameOf(QStringLiteral("/data/cfg/12345678_2.cfg")), QStringLiteral("12345678_2"));
        QCOMPARE(ConfNameOf(QStringLiteral("0000ABCD.cfg")), QStringLiteral("0000ABCD"));
    }
};

QTEST_GUILESS_MAIN(TestConfigModel)
#include "test_config_model.moc"
