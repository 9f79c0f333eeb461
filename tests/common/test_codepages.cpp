// Code pages 1251 and 866 both ways: texts to bytes with '?' for what a page lacks,
// every byte back unchanged, and UTF-8 told from the code pages.
#include <QtTest>

#include "common/CodePages.h"

using namespace common;

// Checks the conversions between QString and the two code pages, then the test that tells UTF-8
// bytes from them. Tables drive the encoding and detection checks, while one loop covers all 256
// byte values. The detection rows build their input with the same encoders that the earlier slots
// check.
class TestCodePages : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void encode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("cp1251");
        QTest::addColumn<QByteArray>("cp866");
        QTest::newRow("ascii") << "Port=COM1" << QByteArray("Port=COM1") << QByteArray("Port=COM1");
        QTest::newRow("alphabet ends") << QStringLiteral("АЯая") << QByteArray("\xC0\xDF\xE0\xFF")
                                       << QByteArray("\x80\x9F\xA0\xEF");
        QTest::newRow("yo") << QStringLiteral("Ёё") << QByteArray("\xA8\xB8") << QByteArray("\xF0\xF1");
        QTest::newRow("numero") << QStringLiteral("№") << QByteArray("\xB9") << QByteArray("\xFC");
        // A missing character costs one '?' each, so the output keeps one byte per character.
        QTest::newRow("dash and euro only in 1251") << QStringLiteral("—€") << QByteArray("\x97\x88") << QByteArray("??");
        QTest::newRow("box drawing only in 866") << QStringLiteral("═░") << QByteArray("??") << QByteArray("\xCD\xB0");
        QTest::newRow("unmappable") << QStringLiteral("a☃b") << QByteArray("a?b") << QByteArray("a?b");
        QTest::newRow("outside the basic plane is one '?'") << QStringLiteral("x\U0001F600y") << QByteArray("x?y")
                                                             << QByteArray("x?y");
        QTest::newRow("control bytes pass") << QStringLiteral("\r\n\t\x1A") << QByteArray("\r\n\t\x1A")
                                            << QByteArray("\r\n\t\x1A");
    }
    void encode()
    {
        QFETCH(QString, text);
        QFETCH(QByteArray, cp1251);
        QFETCH(QByteArray, cp866);
        QCOMPARE(toCp1251(text), cp1251);
        QCOMPARE(toCp866(text), cp866);
        // A '?' in the expected bytes marks a lost character, so the text can't be restored and
        // the way back is skipped. The pages are judged separately: the dash and euro row is still
        // read back from 1251.
        if (!cp1251.contains('?'))
            QCOMPARE(fromCp1251(cp1251), text);
        if (!cp866.contains('?'))
            QCOMPARE(fromCp866(cp866), text);
    }

    // Bytes read from a file or a meter come back unchanged when written again.
    void everyByteRoundTrips()
    {
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all.append(char(b));
        // This holds only if every byte decodes to a character of its own, including 0x98, which
        // 1251 leaves unassigned.
        QCOMPARE(toCp866(fromCp866(all)), all);
        QCOMPARE(toCp1251(fromCp1251(all)), all);
        QCOMPARE(fromCp1251(all).size(), 256);
    }

    void utf8Detection_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("utf8");
        // Plain ASCII reads the same in all three encodings, so it isn't reported as UTF-8.
        QTest::newRow("ascii only") << QByteArray("[Main]\r\nPort=1") << false;
        QTest::newRow("utf-8 cyrillic") << QStringLiteral("Имя=Тест").toUtf8() << true;
        QTest::newRow("1251 cyrillic") << toCp1251(QStringLiteral("Имя=Тест")) << false;
        QTest::newRow("866 cyrillic") << toCp866(QStringLiteral("Имя=Тест")) << false;
        // Three Cyrillic letters take six bytes in UTF-8; keeping five leaves the last lead byte
        // without its continuation.
        QTest::newRow("cut sequence") << QStringLiteral("Имя").toUtf8().left(5) << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void utf8Detection()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, utf8);
        QCOMPARE(looksLikeUtf8(bytes), utf8);
    }
};

QTEST_GUILESS_MAIN(TestCodePages)
#include "test_codepages.moc"
