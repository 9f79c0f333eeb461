// The quick routes of the number texts against their general routes: texts of
// floats and of stored decimal texts character for character, numbers read of
// stored bytes bit for bit, and the import's fixed texts and their reading back
// with every kind of decimal separator.
#include "common/NumberText.h"
#include "common/SysUtils.h"

#include <QRandomGenerator>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <limits>

using namespace common;

class TestNumberText : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { SetDecimalSeparator(QLatin1Char('.')); }

    // The import's stored texts are FloatToStrFixed's, and read back as the number
    // each stands for, with separators of one and of two bytes, for values of the
    // quick route and of the general one (19 integer digits and more).
    void importTextsReadBack_data()
    {
        QTest::addColumn<QString>("sep");
        QTest::newRow("point") << QStringLiteral(".");
        QTest::newRow("comma") << QStringLiteral(",");
        QTest::newRow("two bytes") << QStringLiteral("\u066b");
    }
    void importTextsReadBack()
    {
        QFETCH(QString, sep);
        SetDecimalSeparator(sep.at(0));
        const QByteArray utf8 = sep.toUtf8();
        QRandomGenerator rng(20120101);
        int general = 0;
        for (int i = 0; i < 60000; ++i) {
            const double mag = std::pow(10.0, rng.generateDouble() * 34.0 - 12.0);
            const double v = i % 3 == 0 ? double(float(mag)) - double(float(mag * 0.999)) : i % 2 ? -mag : mag;
            std::string out = "x";
            AppendFixed(out, v, 10, utf8);
            const QString text = QString::fromStdString(out.substr(1));
            QCOMPARE(text, FloatToStrFixed(v, 10));
            general += std::fabs(v) >= 1e18;
            double expected = 0;
            QVERIFY2(TryStrToFloat(QString(text).replace(sep, QStringLiteral(".")), expected), qPrintable(text));
            const double read = FixedValue(QByteArrayView(out).sliced(1), utf8);
            QVERIFY2(std::memcmp(&read, &expected, sizeof read) == 0, qPrintable(text));
        }
        QVERIFY(general > 1000);
    }

    // Numbers read straight from stored bytes (the report rows') are those
    // StrToFloat reads, bit for bit; what the quick reading leaves (other characters,
    // beyond a double) it leaves to StrToFloat, and the plain texts it takes.
    void storedNumbersReadAsStrToFloat_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("quick");
        QTest::newRow("plain") << "0.518000" << true;
        QTest::newRow("blanks") << " \t21.5 \r\n" << true;
        QTest::newRow("comma") << "1,25" << true;
        QTest::newRow("signs") << "-0.04" << true;
        QTest::newRow("plus") << "+3.5" << true;
        QTest::newRow("minus zero") << "-0" << true;
        QTest::newRow("point first") << ".5" << true;
        QTest::newRow("point last") << "5." << true;
        QTest::newRow("exponent") << "1.5E-3" << true;
        QTest::newRow("exponent sign") << "2e+5" << true;
        QTest::newRow("long") << "0.12345678901234567890123" << true;
        QTest::newRow("many digits") << QString(70, QLatin1Char('1')) << false;
        QTest::newRow("no value") << " ---- " << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("point only") << "." << false;
        QTest::newRow("two points") << "1.2.3" << false;
        QTest::newRow("bare exponent") << "1e" << false;
        QTest::newRow("letters") << "1.5x" << false;
        QTest::newRow("beyond double") << "1e400" << false;
        QTest::newRow("tiny") << "1e-400" << false;
        QTest::newRow("no-break space") << QStringLiteral("\u00a01.5") << false;
        QTest::newRow("nan") << "NAN" << false;
    }
    void storedNumbersReadAsStrToFloat()
    {
        QFETCH(QString, text);
        QFETCH(bool, quick);
        const QByteArray bytes = text.toUtf8();
        double v = -1;
        QCOMPARE(PlainNumber(bytes, v), quick);
        double expected = 0;
        if (quick) {
            QVERIFY(TryStrToFloat(text, expected));
            QCOMPARE(std::memcmp(&v, &expected, sizeof v), 0);
        }
    }

    // The quick texts of numbers are FloatToStrFixed's, character for character (and
    // the numbers read of the decimal texts StrToFloat's, bit for bit): floats
    // of every magnitude the printed report writes (with the half-way
    // points of each number of decimals, both signs), and decimal texts of up to 17
    // digits, with blanks, signs and commas; half-way texts, longer ones and what
    // lies beyond are left to FloatToStrFixed. Decimal separators '.' and ','.
    void quickFixedTextsAsFloatToStrFixed()
    {
        const QChar was = DecimalSeparator();
        QRandomGenerator rng(20161231);
        for (const char sep : {'.', ','}) {
            SetDecimalSeparator(QLatin1Char(sep));
            char out[64];
            int floats = 0, texts = 0, declined = 0;
            auto checkFloat = [&](float f, int dec) {
                const int n = FixedOfFloat(f, dec, sep, out);
                if (n < 0) {
                    QVERIFY2(!(std::fabs(f) < 1e6f), qPrintable(QString::number(double(f), 'g', 17)));
                    return;
                }
                ++floats;
                QCOMPARE(QString::fromLatin1(out, n), FloatToStrFixed(double(f), dec));
                // and Format's "%.<dec>f", which the table bottoms write
                if (floats % 16 == 0)
                    QCOMPARE(QString::fromLatin1(out, n),
                             Format(QStringLiteral("%.%1f").arg(dec), {double(f)}));
            };
            for (int i = 0; i < 200000; ++i) {
                const double mag = std::pow(10.0, rng.generateDouble() * 15.3 - 9.0);
                const float f = float(i % 2 ? -mag : mag);
                checkFloat(f, i % 7);
                // the float next to a half-way point of its decimals
                const int dec = i % 7;
                const double half = (std::floor(mag * std::pow(10.0, dec)) + 0.5) / std::pow(10.0, dec);
                checkFloat(float(half), dec);
                checkFloat(std::nextafter(float(half), 0.0f), dec);
                checkFloat(std::nextafter(float(half), 1e7f), dec);
            }
            for (float f : {0.0f, -0.0f, 5e-7f, 0.5f, 2.5f, 999999.94f, 1e6f, 3e38f, 1e-45f,
                            std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
                for (int dec = 0; dec <= 6; ++dec)
                    checkFloat(f, dec);
            QVERIFY(floats > 700000);

            auto checkText = [&](const QString &t, int dec) {
                const int n = FixedOfText(t, dec, sep, out);
                if (n < 0) {
                    ++declined;
                    return;
                }
                ++texts;
                QCOMPARE(QString::fromLatin1(out, n), FloatToStrFixed(StrToFloat(t), dec));
            };
            for (int i = 0; i < 200000; ++i) {
                const int digits = 1 + int(rng.bounded(17u)), point = int(rng.bounded(quint32(digits + 1)));
                QString t;
                if (rng.bounded(5u) == 0)
                    t += QStringLiteral("  ");
                t += rng.bounded(3u) == 0 ? QStringLiteral("-") : rng.bounded(9u) == 0 ? QStringLiteral("+") : QString();
                for (int k = 0; k < digits; ++k) {
                    if (k == point && k > 0)
                        t += rng.bounded(2u) ? QLatin1Char('.') : QLatin1Char(',');
                    // zeros and fives often, for the carries and the half-way points
                    const quint32 r = rng.bounded(14u);
                    t += QLatin1Char(char(r < 10 ? '0' + r : r < 12 ? '5' : r == 12 ? '9' : '0'));
                }
                if (rng.bounded(5u) == 0)
                    t += QLatin1Char(' ');
                checkText(t, int(rng.bounded(3u)));
                // and the number the report rows keep of it
                double quick = 0, slow = 0;
                QVERIFY(PlainNumber(t.toLatin1(), quick));
                QVERIFY(TryStrToFloat(t, slow));
                QVERIFY2(std::memcmp(&quick, &slow, sizeof quick) == 0, qPrintable(t));
            }
            for (const char *t : {"2.675", "0.05", "0.25", "21.45", "-0.04", "0", "-0", ".5", "5.", "0000.0050",
                                  "99.995", "9.95", "123456789012345.5", "1234567890123456", "1e3", "1,2,3", "."})
                for (int dec = 0; dec <= 2; ++dec)
                    checkText(QString::fromLatin1(t), dec);
            QVERIFY(texts > 100000);
            QVERIFY(declined > 1000);
            char half[8];
            QCOMPARE(FixedOfText(u"2.675", 2, sep, half), -1);
            QCOMPARE(FixedOfText(u"0.1234567890123456", 2, sep, half), -1);
            QCOMPARE(FixedOfText(u"96201503561400.1", 2, sep, half), -1);
        }
        SetDecimalSeparator(was);
    }
};

QTEST_GUILESS_MAIN(TestNumberText)
#include "test_numbertext.moc"
