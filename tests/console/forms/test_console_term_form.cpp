// The terminal: hexadecimal text to bytes, the log lines and their limit whether the
// window is shown or hidden, its settings kept, and the auto-poll switch pausing the
// poll thread.
#include <QtTest>

#include "ConsoleWindowsFixture.h" // tests/console/forms

#include "console/forms/ConnectFrm.h"
#include "console/forms/TermFrm.h"

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTextDocument>

using cwin::Console;

class TestConsoleTermForm : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { KorvexIni::Reset(); }

    void terminalHexToBytes_data();
    void terminalHexToBytes();
    void terminalLogLines();
    void terminalLogLimit_data();
    void terminalLogLimit();
    void terminalHiddenLog();
    void terminalStateAndAutoPoll();
};

void TestConsoleTermForm::terminalHexToBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("blank and underscore") << "01 03_0A" << QByteArray::fromHex("01030A");
    QTest::newRow("single digits") << "1 2 3" << QByteArray::fromHex("0102");
    QTest::newRow("run of digits") << "0103A" << QByteArray::fromHex("0103");
    QTest::newRow("bad pair stops") << "01 ZZ 02" << QByteArray::fromHex("01");
    QTest::newRow("sign is no digit") << "01 +F 02" << QByteArray::fromHex("01");
    QTest::newRow("lower case") << "ff_a0" << QByteArray::fromHex("FFA0");
    QTest::newRow("repeated separators") << "  01__02  " << QByteArray::fromHex("0102");
    QTest::newRow("empty") << "" << QByteArray();
}

void TestConsoleTermForm::terminalHexToBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(TTermForm::HexToBytes(text), bytes);
}

void TestConsoleTermForm::terminalLogLines()
{
    const QTime t(12, 0, 1, 7);
    const QByteArray req = QByteArray::fromHex("0102A0FF");
    QCOMPARE(TTermForm::LogLine("<< ", req, t, true, true, true), QStringLiteral("<< 12:00:01.007  0102A0FF"));
    QCOMPARE(TTermForm::LogLine(">> ", req, QTime(9, 5, 3, 120), true, true, true),
             QStringLiteral(">> 09:05:03.120  0102A0FF"));
    QCOMPARE(TTermForm::LogLine("<< ", req, t, true, false, true), QStringLiteral("<< 12:00:01  0102A0FF"));
    QCOMPARE(TTermForm::LogLine("<< ", common::toCp1251(QStringLiteral("ATD123 Тест")), t, false, true, false),
             QStringLiteral("<<   ATD123 Тест"));

    Console c;
    TermForm->LogReceived(QByteArray());   // an empty answer adds no line
    QCOMPARE(TermForm->LogLines(), QStringList());
    TermForm->LogSent(req);
    TermForm->LogReceived(QByteArray::fromHex("AA"));
    const QStringList lines = TermForm->LogLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines[0].startsWith(QStringLiteral("<< ")) && lines[0].endsWith(QStringLiteral("  0102A0FF")));
    QVERIFY(lines[1].startsWith(QStringLiteral(">> ")) && lines[1].endsWith(QStringLiteral("  AA")));
    QCOMPARE(ConnectForm->Link()->StatusText(), QStringLiteral("Получено 1 байт"));
    QCOMPARE(TermForm->PanelText(1), QStringLiteral("Получено 1 байт"));
    QCOMPARE(TermForm->PanelText(4), ConnectForm->Link()->QualityText());
    QVERIFY(TermForm->PanelText(4).startsWith(QStringLiteral("0/0 Качество ")));
    TermForm->show();   // the window shows the lines as logged
    QCOMPARE(TermForm->InBuff->toPlainText(), lines.join(QLatin1Char('\n')));
}

void TestConsoleTermForm::terminalLogLimit_data()
{
    QTest::addColumn<bool>("shown");
    QTest::newRow("hidden") << false;
    QTest::newRow("shown") << true;
}

void TestConsoleTermForm::terminalLogLimit()
{
    QFETCH(bool, shown);
    Console c;
    if (shown)
        TermForm->show();
    // the log as kept, and, in the shown window, as the memo has it
    const auto lines = [shown] {
        const QStringList kept = TermForm->LogLines();
        if (shown && TermForm->InBuff->toPlainText() != kept.join(QLatin1Char('\n')))
            return -1;
        return int(kept.size());
    };
    TermForm->MaxStrEdt->setValue(100);
    for (int i = 0; i < 100; ++i)
        TermForm->LogSent(QByteArray(1, char(i)));
    QCOMPARE(lines(), 100);
    TermForm->LogSent(QByteArray(1, char(100)));   // the 101st line: the oldest 100 go
    QCOMPARE(lines(), 1);
    QVERIFY(TermForm->LogLines().constFirst().endsWith(QStringLiteral("  64")));

    TermForm->ScrollChk->setChecked(false);   // without scrolling the lines still come in
    TermForm->LogSent(QByteArray(1, char(0x65)));
    QCOMPARE(lines(), 2);
}

// A hidden terminal keeps its log without a text document: the lines logged while it
// is hidden are in its memo once it is shown, at their end, limit kept; hidden again,
// the memo lets its text go and gets it back on the next show.
void TestConsoleTermForm::terminalHiddenLog()
{
    Console c;
    TermForm->MaxStrEdt->setValue(1000);
    for (int i = 0; i < 1050; ++i)
        TermForm->LogSent(QByteArray::number(i));
    QVERIFY(TermForm->InBuff->document()->isEmpty());
    QCOMPARE(TermForm->LogLines().size(), 950);   // at the 1001st line the oldest 100 went

    TermForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(TermForm));
    QStringList lines = TermForm->InBuff->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 950);
    QVERIFY(lines.constFirst().endsWith(QStringLiteral("  ") + QString::fromLatin1(QByteArray("100").toHex().toUpper())));
    QVERIFY(lines.constLast().endsWith(QStringLiteral("  ") + QString::fromLatin1(QByteArray("1049").toHex().toUpper())));
    QScrollBar *bar = TermForm->InBuff->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());   // "Скроллинг": the newest lines in sight

    TermForm->hide();
    QVERIFY(TermForm->InBuff->document()->isEmpty());
    TermForm->LogSent(QByteArray("end"));
    TermForm->show();
    QVERIFY(QTest::qWaitForWindowExposed(TermForm));
    lines = TermForm->InBuff->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(lines, TermForm->LogLines());
    QCOMPARE(lines.size(), 951);
    QVERIFY(lines.constLast().endsWith(QString::fromLatin1(QByteArray("end").toHex().toUpper())));
}

void TestConsoleTermForm::terminalStateAndAutoPoll()
{
    Console c;
    QCOMPARE(TermForm->windowTitle(), QStringLiteral("Терминал"));
    TermForm->cbHex->setChecked(false);
    TermForm->MaxStrEdt->setValue(300);
    c.reopen();
    QVERIFY(!TermForm->cbHex->isChecked());
    QCOMPARE(TermForm->MaxStrEdt->value(), 300);
    QVERIFY(c.fileText().contains(QStringLiteral("[TERM]")));

    TTimerWorkThread *th = ConnectForm->Link()->FWorkThread;
    const int pauses = th->SuspendCount();
    TermForm->AutoRequestChk->click();
    QCOMPARE(th->SuspendCount(), pauses + 1);
    QCOMPARE(ConnectForm->Link()->StatusText(), QStringLiteral("Автоопрос отключен!"));
    QVERIFY(TermForm->ScreenMonitorChk->isHidden());
    QVERIFY(!TermForm->SendStrBtn->isEnabled());   // the link is closed
    TermForm->AutoRequestChk->click();
    QCOMPARE(th->SuspendCount(), pauses);
    QVERIFY(!TermForm->ScreenMonitorChk->isHidden());

    ConnectForm->Link()->SetNoWaitAnswer(true);
    QCOMPARE(TermForm->windowTitle(), QStringLiteral("FNoWaitAnswer=True"));
    ConnectForm->Link()->SetNoWaitAnswer(false);
}

QTEST_MAIN(TestConsoleTermForm)
#include "test_console_term_form.moc"
