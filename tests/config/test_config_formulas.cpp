// The formula catalogue: its rows agreeing with their formula types, look-ups by meter
// code and by text, the scheme pictures, look-alike Latin and Cyrillic letters, the
// parameter sets, and option texts outside their lists.
#include "service/config/Conf_Formulas.h"

#include <QRegularExpression>
#include <QtTest>

using namespace Conf;

class TestConfigFormulas : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Sizes, and every row's meter code, group and formula type agree with the
    // "(g-n)" that its text begins with.
    void catalogueAndTypesAgree()
    {
        QCOMPARE(int(FormulaCatalog.size()), 36);
        QCOMPARE(int(FormTypes.size()), 35);
        QCOMPARE(int(ParamSets.size()), 14);
        QCOMPARE(FormulaGroupSizes, (std::array<int, 4>{16, 6, 6, 7}));

        QCOMPARE(FormulaCatalog[0].Text, QStringLiteral("-"));
        QCOMPARE(int(FormulaCatalog[0].Code), 255);
        QCOMPARE(FormulaCatalog[0].Scheme, 255);

        const QRegularExpression head(QStringLiteral("^\\((\\d)-(\\d+)\\) "));
        int row = 1;
        for (int g = 1; g <= 4; ++g) {
            for (int n = 1; n <= FormulaGroupSizes[g - 1]; ++n, ++row) {
                const TFormulList &f = FormulaCatalog[row];
                QCOMPARE(f.Number, row);
                const auto m = head.match(f.Text);
                QVERIFY2(m.hasMatch(), qPrintable(f.Text));
                QCOMPARE(m.captured(1).toInt(), g);
                QCOMPARE(m.captured(2).toInt(), n);
                QCOMPARE(int(f.Code), (g - 1) * 16 + (n - 1));
                QCOMPARE(FormulaByMeterCode(f.Code), row);

                const TFormType &t = FormTypes[row - 1];
                const QString code = n <= 9 ? QStringLiteral("%1-%2 ").arg(g).arg(n) : QStringLiteral("%1-%2").arg(g).arg(n);
                QCOMPARE(t.CodeText, code);
                QCOMPARE(FindFormType(code), t.ParamSet);
                QVERIFY(t.ParamSet >= -1 && t.ParamSet < 14);
                QCOMPARE(t.Flags[ffT1Row], quint8(1));
                QCOMPARE(t.Flags[ffP1Row], quint8(1));
            }
        }
        QCOMPARE(row, 36);
    }

    void lookups_data()
    {
        QTest::addColumn<bool>("byCode");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::newRow("code 255: no formula") << true << 255 << QString() << 0;
        QTest::newRow("code 0: 1-1") << true << 0 << QString() << 1;
        QTest::newRow("code 37: 3-6") << true << 37 << QString() << 28;
        QTest::newRow("code 54: 4-7") << true << 54 << QString() << 35;
        QTest::newRow("code 22: gap between groups") << true << 22 << QString() << 0;
        QTest::newRow("code 0x3F: not in use") << true << 0x3F << QString() << 0;
        QTest::newRow("\"1-1 \"") << false << 0 << QStringLiteral("1-1 ") << 6;
        QTest::newRow("\"1-1\" without blank") << false << 0 << QStringLiteral("1-1") << -1;
        QTest::newRow("\"1-7 \"") << false << 0 << QStringLiteral("1-7 ") << 0;
        QTest::newRow("\"1-14\" has no set") << false << 0 << QStringLiteral("1-14") << -1;
        QTest::newRow("\"1-15\" has no set") << false << 0 << QStringLiteral("1-15") << -1;
        QTest::newRow("\"1-16\"") << false << 0 << QStringLiteral("1-16") << 12;
        QTest::newRow("\"Нет \"") << false << 0 << QStringLiteral("Нет ") << -1;
        QTest::newRow("\"5-1 \"") << false << 0 << QStringLiteral("5-1 ") << -1;
    }

    void lookups()
    {
        QFETCH(bool, byCode);
        QFETCH(int, code);
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(byCode ? FormulaByMeterCode(quint8(code)) : FindFormType(text), expected);
    }

    void schemePictures()
    {
        QList<int> withPicture;
        for (const TFormulList &f : FormulaCatalog) {
            if (f.Scheme != 255)
                withPicture << f.Number << f.Scheme;
        }
        QCOMPARE(withPicture, (QList<int>{1, 2, 2, 6, 3, 4, 8, 0, 9, 2, 10, 2, 11, 2, 12, 2, 28, 6}));
    }

    // The catalogue writes "Mп" with a Cyrillic letter, the formula types "Mn" with a Latin one.
    void lookAlikeLetters()
    {
        const QChar cyrPe(0x043F);
        QVERIFY(FormulaCatalog[1].Text.contains(QStringLiteral("M") + cyrPe));
        QVERIFY(FormulaCatalog[1].Text.at(0).unicode() < 0x80);
        QVERIFY(FormTypes[0].FormulaText.contains(QStringLiteral("Mn")));
        for (const TFormType &t : FormTypes)
            QVERIFY2(!t.FormulaText.contains(cyrPe), qPrintable(t.CodeText));
        QCOMPARE(FormTypes[2].FormulaText, QStringLiteral("Q=M1*(h1-h2)-Mn*(h2-hx)"));
        QVERIFY(FormulaCatalog[15].Text.endsWith(QLatin1Char(' ')));
        QCOMPARE(PeripheryNames.value(1), QStringLiteral("LON "));
        QVERIFY(PRangeNames.value(3).endsWith(QStringLiteral(".   ")));
        QCOMPARE(TSensorNames.value(0), QStringLiteral("0 100П  (НСХ=1,391)"));
        QVERIFY(LufList.isEmpty());
    }

    // flag() follows the member order, which the set table is built through.
    void parameterSets()
    {
        QList<int> set1;
        for (int i = 0; i < TParams::FlagCount; ++i) {
            if (ParamSets[1].flag(i))
                set1 << i;
        }
        QCOMPARE(set1, (QList<int>{1, 6, 15, 19}));   // M1, V1, tатм, Tp
        QCOMPARE(ParamSets[1].M1.Flag, quint8(1));
        QCOMPARE(ParamSets[1].Tatm, quint8(1));
        QCOMPARE(ParamSets[1].Tp.Flag, quint8(1));
        QCOMPARE(ParamSets[11].M2.Flag, quint8(1));
        QCOMPARE(ParamSets[11].Q.Flag, quint8(0));
        QCOMPARE(ParamSets[13].t1_t2, quint8(1));

        for (const TParams &p : AvailableParams) {
            QCOMPARE(p.Q.ColumnName, QStringLiteral("Q"));
            QCOMPARE(p.M3.ColumnName, QStringLiteral("M3"));
            QCOMPARE(p.V2.ColumnName, QStringLiteral("V2"));
            QCOMPARE(p.Tp.ColumnName, QStringLiteral("Tp"));
            for (int i = 0; i < TParams::FlagCount; ++i)
                QCOMPARE(p.flag(i), quint8(0));
        }
        QVERIFY(ReportColumns[0].Q.ColumnName.isEmpty());
    }

    void optionTextOutsideList()
    {
        QCOMPARE(OptionText(SpeedNames, 2), QStringLiteral("38400"));
        QCOMPARE(OptionText(SpeedNames, 3), QStringLiteral("3"));
        QCOMPARE(OptionText(TSensorNames, -1), QStringLiteral("-1"));
    }
};

QTEST_GUILESS_MAIN(TestConfigFormulas)
#include "test_config_formulas.moc"
