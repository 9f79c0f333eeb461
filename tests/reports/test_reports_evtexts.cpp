// Event texts: the description of an event code (begin flag ignored, the "P" meters'
// own words) and the naming of its object by kind, for the reports and the diagram.
#include "service/reports/EvTexts.h"
#include "service/reports/GraphArch_State.h"

#include <QtTest>

// Checks the text lookups that the event report and the diagram share, without a database or
// pages. Each data row sets the GraphArch globals the lookup depends on (meter kind, serials,
// naming by number), then compares one returned string. The table test guards the code range,
// uniqueness and order of the descriptions.
class TestReportsEvTexts : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Runs before every data row, so a meter kind or serial list set by one row cannot reach the
    // next.
    void init() { GraphArch::Reset(); }

    void descriptions_data()
    {
        QTest::addColumn<QString>("kod");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("ends") << "" << 122 << QStringLiteral("Сбой питания");
        QTest::newRow("begins") << "" << 122 + 128 << QStringLiteral("Сбой питания");
        QTest::newRow("last entry") << "" << 98 << QStringLiteral("Перезапуск программы");
        QTest::newRow("quotes kept") << "" << 60 + 128 << QStringLiteral("Режим \"Нет потока\"");
        QTest::newRow("unknown") << "" << 1 << QString();
        QTest::newRow("unknown begins") << "" << 129 << QString();
        QTest::newRow("coil") << "" << 68 << QStringLiteral("Неисправность катушки");
        // A "P" meter replaces the words of codes 68, 67 and 16 here; code 17 shows that it still
        // gets a common text, and "M" keeps the common one for 16.
        QTest::newRow("P coil") << "P" << 68 << QStringLiteral("Неисправность САГ");
        QTest::newRow("P overload") << "P" << 67 + 128 << QStringLiteral("Помеха САГ");
        QTest::newRow("P empty pipe") << "P" << 16 << QStringLiteral("Ошибка среды");
        QTest::newRow("P other") << "P" << 17 << QStringLiteral("Перекос тока катушки первичного преобр.");
        QTest::newRow("M empty pipe") << "M" << 16 << QStringLiteral("Пустая труба");
    }
    void descriptions()
    {
        QFETCH(QString, kod);
        QFETCH(int, code);
        QFETCH(QString, text);
        GraphArch::MeterKod = kod;
        QCOMPARE(GraphArch::FindEvDescription(code), text);
    }

    void tableShape()
    {
        QCOMPARE(int(Tables::EvDescriptions.size()), 53);
        QSet<int> codes;
        for (const auto &d : Tables::EvDescriptions) {
            // Codes must stay within 1 to 127, because bit 7 is the begin flag and is dropped
            // before the lookup.
            QVERIFY(d.Code > 0 && d.Code < 128);
            codes.insert(d.Code);
        }
        // As many distinct codes as entries means no code is listed twice.
        QCOMPARE(codes.size(), 53);
        QCOMPARE(Tables::EvDescriptionIndex(122), 0);
        // 98 + 128 loses its flag and finds the last of the 53 entries, index 52. Positions
        // matter, since the diagram orders its lines by them.
        QCOMPARE(Tables::EvDescriptionIndex(98 + 128), 52);
    }

    void comments_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("object");
        QTest::addColumn<bool>("byNumber");
        QTest::addColumn<bool>("noPrefix");
        QTest::addColumn<QString>("text");
        // kind 2: the heat system from 1
        QTest::newRow("k2 obj0") << 96 << 0 << false << false << QStringLiteral("ТК1");
        // Object 3 becomes ТК4 because heat systems are counted from 1. Neither the begin flag nor
        // noPrefix changes this text.
        QTest::newRow("k2 obj3 begins") << 96 + 128 << 3 << false << true << QStringLiteral("ТК4");
        // kinds 3 and 6: heat system, operator or nothing
        QTest::newRow("k3 obj2") << 11 << 2 << false << false << QStringLiteral("ТК3");
        QTest::newRow("k3 operator") << 11 << 255 << false << false << QStringLiteral("Оператор");
        QTest::newRow("k3 other") << 11 << 4 << false << false << QString();
        QTest::newRow("k6 obj0") << 103 << 0 << false << false << QStringLiteral("ТК1");
        QTest::newRow("k6 operator") << 103 << 255 << false << false << QStringLiteral("Оператор");
        // kind 4: the flow transducer by serial or by number (not + 1)
        QTest::newRow("k4 serial") << 114 << 1 << false << false << QStringLiteral("ЛУФ(B2345678)");
        // noPrefix drops only the "ЛУФ" in front; the brackets around a serial stay.
        QTest::newRow("k4 serial diagram") << 114 << 1 << false << true << QStringLiteral("(B2345678)");
        QTest::newRow("k4 short serial") << 16 << 2 << false << false << QStringLiteral("ЛУФ(C1)");
        // Object 2 does have a serial, but byNumber takes precedence over it.
        QTest::newRow("k4 number report") << 16 << 2 << true << false << QStringLiteral("ЛУФ2");
        QTest::newRow("k4 number diagram") << 16 << 2 << true << true << QStringLiteral("2");
        // Serials cover objects 0 to 7, so 8 is the first that must fall back to its number; 200
        // checks a far larger index.
        QTest::newRow("k4 past the serials") << 16 << 8 << false << false << QStringLiteral("ЛУФ8");
        QTest::newRow("k4 far past") << 16 << 200 << false << true << QStringLiteral("200");
        // kind 1 and unknown codes: nothing
        QTest::newRow("k1") << 122 << 0 << false << false << QString();
        QTest::newRow("unknown") << 1 << 0 << false << false << QString();
    }
    void comments()
    {
        QFETCH(int, code);
        QFETCH(int, object);
        QFETCH(bool, byNumber);
        QFETCH(bool, noPrefix);
        QFETCH(QString, text);
        // The second serial is longer than eight characters to show the cut: "B2345678XYZ" is
        // named as B2345678. The short "C1" is used without padding.
        GraphArch::IBSerials = {QStringLiteral("A1234567"), QStringLiteral("B2345678XYZ"), QStringLiteral("C1")};
        GraphArch::IBByNumber = byNumber;
        QCOMPARE(GraphArch::EvComments(code, object, noPrefix), text);
    }
};

// Only strings and tables are touched, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestReportsEvTexts)
#include "test_reports_evtexts.moc"
