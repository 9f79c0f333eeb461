// Settings window: "Запись" with its conversion errors and a write failure,
// "Отмена", Escape, the port list and the link panels.
#include "common/forms/Dialogs.h"
#include "common/IniFile.h"
#include "service/link/Connection.h"
#include "service/link/forms/Unit6.h"

#include <QCheckBox>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

namespace C = Connection;

// The tests share one TForm6, made once by initTestCase() and deleted by cleanupTestCase().
// Between tests only init() puts the globals, the settings file and the window back, so a test may
// leave the window open or the globals changed. Most tests load the globals, show the window, edit
// its fields, press a button and then compare globals, file and visibility.
class TestSettingsWindow : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void writeFailureReported();
    void showPicksPanel_data();
    void showPicksPanel();
    void recordTakesOverAndWrites();
    void recordRefusals_data();
    void recordRefusals();
    void cancelDiscards();
    void escapeKeepsTheChanges();
    void portListExpandsAndCollapses();

private:
    // Kept outside the slots section, since QtTest would run a private slot as a test. A failed
    // check here returns from this helper only, so the caller goes on.
    void portBoxesReadable(int shown);

private:
    // Lies in the temporary directory, which m_dir deletes with its contents when the test object
    // goes.
    QString ini() const { return m_dir.filePath(QStringLiteral("QX_7M_.INI")); }
    QTemporaryDir m_dir;
    TForm6 *m_form = nullptr;
};

void TestSettingsWindow::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_form = new TForm6;
    // The global points at the same window; m_form stays the owner and is what cleanupTestCase()
    // deletes.
    Form6 = m_form;
}

void TestSettingsWindow::cleanupTestCase()
{
    delete m_form;
    C::Reset();
    Unit6::Reset();
}

// QtTest calls this before each test and again before each data row, so rows don't inherit values
// from one another.
void TestSettingsWindow::init()
{
    C::Reset();
    Unit6::Reset();
    C::SetSettingsFile(ini());
    // With no file, ReadIni() gives the defaults, and a file found later proves that the test
    // itself caused a write.
    QFile::remove(ini());
    // A check that fails leaves its test before the closing hide(). Hiding here makes the next
    // show() a real opening, which is when the fields are filled from the globals.
    m_form->hide();
    // recordRefusals() can leave TabSheet3 in front, and widgets on a page that is behind report
    // isVisible() as false.
    m_form->PageControl1->setCurrentWidget(m_form->TabSheet1);
}

void TestSettingsWindow::writeFailureReported()
{
    // The parent folders don't exist, so creating the file fails whatever rights the user running
    // the test has.
    const QString file = m_dir.filePath(QStringLiteral("missing/folder/QX_7M_.INI"));
    C::SetSettingsFile(file);
    TForm6::ReadIni();
    m_form->show();
    m_form->Edit1->setText(QStringLiteral("321"));
    // The expected message is registered before the click, because the click comes back only once
    // the message has been answered.
    dlg::Responder r;
    r.expect(QStringLiteral("Ошибка записи в INI файл"));
    m_form->Button1->click();
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    QCOMPARE(r.pending(), 0);
    // the reason on a line of its own, in Russian, the system's cause too
    QCOMPARE(r.shown().last().text, QStringLiteral("Ошибка записи в INI файл\nНе удалось записать файл ") + file +
                                        QStringLiteral(": Файл или каталог не существует"));
    QCOMPARE(C::DelAnswer, 321); // the globals keep the new values
}

// Each row gives the mode number, the radio button that must be checked and the panel that belongs
// to it. "Panel1" matches neither name in the test's loop, so those rows expect both link panels
// hidden.
void TestSettingsWindow::showPicksPanel_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("panel");
    QTest::newRow("serial") << 0 << "RS232_" << "Panel1";
    QTest::newRow("tcp") << 1 << "TCP_" << "TCP_Panel_";
    QTest::newRow("broker") << 2 << "BROKER_" << "BROKER_Panel_";
    // A number outside 0 to 2 becomes the serial kind in linkKindFromInt(), hence the same
    // expectations as for 0.
    QTest::newRow("other value") << 7 << "RS232_" << "Panel1";
}

void TestSettingsWindow::showPicksPanel()
{
    QFETCH(int, mode);
    QFETCH(QString, checked);
    QFETCH(QString, panel);
    // The window was last shown with another kind, so the switch is seen.
    C::LinkMode = mode == 1 ? common::LinkKind::Broker : common::LinkKind::Tcp;
    // Mode 1 is preceded by a showing as Broker, modes 0, 2 and 7 by one as Tcp, so the expected
    // kind is never the one already on screen.
    m_form->show();
    m_form->hide();
    C::LinkMode = common::linkKindFromInt(mode);
    m_form->show();
    QVERIFY(m_form->findChild<QRadioButton *>(checked)->isChecked());
    // Holds for the broker row too, where the button has just been found checked: that choice
    // comes from LinkMode, not from a visible button.
    QVERIFY(!m_form->BROKER_->isVisible());
    for (const char *p : {"TCP_Panel_", "BROKER_Panel_"})
        QCOMPARE(m_form->findChild<QFrame *>(QLatin1String(p))->isVisible(), panel == QLatin1String(p));
    QVERIFY(m_form->Panel1->isVisible());
    m_form->hide();
}

void TestSettingsWindow::recordTakesOverAndWrites()
{
    TForm6::ReadIni();
    m_form->show();
    m_form->CheckBox1->setChecked(true);
    m_form->CheckBox2->setChecked(false);
    // Com counts from 0 while the file's keys count from 1, so Com[4] is checked below as key
    // scancom5.
    m_form->Com[0]->setChecked(false);
    m_form->Com[4]->setChecked(true);
    m_form->Edit1->setText(QStringLiteral("150"));
    m_form->Edit3->setText(QStringLiteral("2"));
    m_form->TCP_->setChecked(true);
    m_form->IP_Addr->setText(QStringLiteral("127.0.0.2"));
    m_form->IP_Port_->setText(QStringLiteral("10005"));
    m_form->Edit2->setText(QStringLiteral("15"));
    // No message is expected, but the object still records what is shown, which the check after
    // the click relies on.
    dlg::Responder r;
    m_form->Button1->click();
    QVERIFY2(r.shown().isEmpty(), "no message");
    QVERIFY(!m_form->isVisible());
    QCOMPARE(Unit6::AutoScan, true);
    QCOMPARE(Unit6::AutoSpeed, false);
    QCOMPARE(Unit6::ScanCom[0], false);
    QCOMPARE(Unit6::ScanCom[4], true);
    QCOMPARE(C::DelAnswer, 150);
    QCOMPARE(C::NReq, 2);
    QCOMPARE(common::toInt(C::LinkMode), 1);
    QCOMPARE(C::IP, QStringLiteral("127.0.0.2"));
    QCOMPARE(Unit6::DiscrMonitor, 15);
    // A fresh reader takes the values from disk. The fallbacks 0 and empty differ from the
    // expected values, so a missing key can't pass.
    TIniFile file(ini());
    QCOMPARE(file.ReadInteger(QStringLiteral("Connect"), QStringLiteral("DelAnswer"), 0), 150);
    QCOMPARE(file.ReadString(QStringLiteral("Connect"), QStringLiteral("IP_Port"), QString()), QStringLiteral("10005"));
    // Section and key are in lower case on purpose: the lookup must ignore case. A checked box is
    // stored as "1".
    QCOMPARE(file.ReadString(QStringLiteral("connect"), QStringLiteral("scancom5"), QString()), QStringLiteral("1"));
    QCOMPARE(file.ReadInteger(QStringLiteral("Connect"), QStringLiteral("DiscrMonitor"), 0), 15);
}

// The rows follow the order in which the values are taken: check boxes, time-out (Edit1), attempts
// (Edit3), address, period (Edit2). A refusal stops there and what was taken before it stays, so a
// bad "attempts" has true, false and a bad "period" true, true.
void TestSettingsWindow::recordRefusals_data()
{
    // Edit, text typed, whether the time-out (taken before attempts) has its new value,
    // whether the address texts (taken before the period) have theirs.
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("delAnswerTaken");
    QTest::addColumn<bool>("addressTaken");
    QTest::addColumn<QString>("message");
    const auto noNumber = [](const QString &t) { return QStringLiteral("Значение '%1' недопустимо: это не целое число").arg(t); };
    QTest::newRow("time-out no number") << "Edit1" << "12a" << false << false << noNumber("12a");
    QTest::newRow("time-out letters") << "Edit1" << "abc" << false << false << noNumber("abc");
    QTest::newRow("time-out with an exponent") << "Edit1" << "1e3" << false << false << noNumber("1e3");
    QTest::newRow("attempts empty") << "Edit3" << "" << true << false << noNumber("");
    // a number below 1 is a number: the message says what is wrong with it
    QTest::newRow("attempts zero") << "Edit3" << "0" << true << false
                                   << QStringLiteral("Значение '0' недопустимо: число должно быть не меньше 1");
    QTest::newRow("attempts negative") << "Edit3" << "-1" << true << false
                                       << QStringLiteral("Значение '-1' недопустимо: число должно быть не меньше 1");
    QTest::newRow("period zero") << "Edit2" << "0" << true << true
                                 << QStringLiteral("Значение '0' недопустимо: число должно быть не меньше 1");
    QTest::newRow("period negative") << "Edit2" << "-10" << true << true
                                     << QStringLiteral("Значение '-10' недопустимо: число должно быть не меньше 1");
    QTest::newRow("period no number") << "Edit2" << "1,5" << true << true << noNumber("1,5");
    // above what the program can use: the ends of the ranges the file read keeps
    QTest::newRow("time-out negative") << "Edit1" << "-1" << false << false
                                       << QStringLiteral("Значение '-1' недопустимо: число должно быть не меньше 0");
    // One above the upper end, so the row fails if the limit moves up by even one; 11 attempts and
    // a period of 86401 do the same for their ranges.
    QTest::newRow("time-out above 30000") << "Edit1" << "30001" << false << false
                                          << QStringLiteral("Значение '30001' недопустимо: число должно быть не больше 30000");
    // more digits than an integer holds: still a number above (or below) the range
    QTest::newRow("time-out of eleven digits") << "Edit1" << "99999999999" << false << false
                                               << QStringLiteral("Значение '99999999999' недопустимо: число должно быть не больше 30000");
    QTest::newRow("time-out of eleven digits, negative") << "Edit1" << "-99999999999" << false << false
                                                         << QStringLiteral("Значение '-99999999999' недопустимо: число должно быть не меньше 0");
    QTest::newRow("attempts above 10") << "Edit3" << "11" << true << false
                                       << QStringLiteral("Значение '11' недопустимо: число должно быть не больше 10");
    QTest::newRow("period above a day") << "Edit2" << "86401" << true << true
                                        << QStringLiteral("Значение '86401' недопустимо: число должно быть не больше 86400");
}

void TestSettingsWindow::recordRefusals()
{
    QFETCH(QString, edit);
    QFETCH(QString, text);
    QFETCH(bool, delAnswerTaken);
    QFETCH(bool, addressTaken);
    QFETCH(QString, message);
    TForm6::ReadIni(); // defaults: no file
    m_form->show();
    m_form->CheckBox1->setChecked(true);
    m_form->Edit1->setText(QStringLiteral("300"));
    m_form->Edit3->setText(QStringLiteral("4"));
    m_form->Edit2->setText(QStringLiteral("20"));
    m_form->IP_Addr->setText(QStringLiteral("10.1.1.1"));
    // typed over the text shown, "Запись" pressed
    auto *typed = m_form->findChild<QLineEdit *>(edit);
    // A field on a page that is behind can't take the focus, so the page holding the field is
    // brought forward first.
    m_form->PageControl1->setCurrentWidget(m_form->TabSheet3->isAncestorOf(typed) ? m_form->TabSheet3 : m_form->TabSheet1);
    typed->setFocus();
    typed->selectAll();
    // Needed for the row with empty text: keyClicks() then types nothing and the selected old text
    // would remain.
    QTest::keyClick(typed, Qt::Key_Delete);
    QTest::keyClicks(typed, text);
    // Shows that the field lets characters such as the "a" of "12a" through, so the refusal comes
    // from the button and not from the typing.
    QCOMPARE(typed->text(), text);
    dlg::Responder r;
    r.expect(message);
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QVERIFY2(r.failures().isEmpty(), qPrintable(r.failures().join('\n')));
    QCOMPARE(r.pending(), 0);
    QCOMPARE(r.shown().last().text, message);
    QVERIFY(m_form->isVisible());
    // Nothing is written on a refusal, even where some globals have already changed.
    QVERIFY(!QFile::exists(ini()));
    QCOMPARE(Unit6::AutoScan, true); // taken before the numbers
    QCOMPARE(C::DelAnswer, delAnswerTaken ? 300 : 500);
    // Attempts become 4 only in the period rows. A bad time-out stops before them and a bad Edit3
    // is itself refused, so both leave the default 1.
    QCOMPARE(C::NReq, delAnswerTaken && edit != QLatin1String("Edit3") ? 4 : 1);
    QCOMPARE(C::IP, addressTaken ? QStringLiteral("10.1.1.1") : QStringLiteral("127.0.0.1"));
    QCOMPARE(Unit6::DiscrMonitor, 10); // never a refused value
    m_form->hide();
}

// Edits live only in the window until "Запись" is pressed. The test checks this in the globals, in
// the absent file and in the fields of the next opening.
void TestSettingsWindow::cancelDiscards()
{
    TForm6::ReadIni();
    m_form->show();
    m_form->Edit1->setText(QStringLiteral("999"));
    m_form->CheckBox1->setChecked(true);
    m_form->Com[10]->setChecked(true);
    m_form->TCP_->setChecked(true);
    m_form->Button2->click();
    QVERIFY(!m_form->isVisible());
    QCOMPARE(C::DelAnswer, 500);
    QCOMPARE(Unit6::AutoScan, false);
    QCOMPARE(Unit6::ScanCom[10], false);
    QCOMPARE(common::toInt(C::LinkMode), 0);
    QVERIFY(!QFile::exists(ini()));
    // The next opening shows the globals again.
    m_form->show();
    QCOMPARE(m_form->Edit1->text(), QStringLiteral("500"));
    QVERIFY(!m_form->CheckBox1->isChecked());
    QVERIFY(!m_form->Com[10]->isChecked());
    QVERIFY(m_form->RS232_->isChecked());
    QVERIFY(!m_form->TCP_Panel_->isVisible());
    m_form->hide();
}

// Escape in a field just typed into drops nothing, as "Отмена" would: the window
// stays with the text, and "Запись" takes it over.
void TestSettingsWindow::escapeKeepsTheChanges()
{
    TForm6::ReadIni();
    m_form->show();
    m_form->activateWindow();
    // Typed keys and focus need an active window, and activation arrives later through the event
    // loop.
    QVERIFY(QTest::qWaitForWindowActive(m_form));
    m_form->Edit1->setFocus();
    m_form->Edit1->selectAll();
    QTest::keyClicks(m_form->Edit1, QStringLiteral("999"));
    QTest::keyClick(m_form->Edit1, Qt::Key_Escape);
    QVERIFY(m_form->isVisible());
    QCOMPARE(m_form->Edit1->text(), QStringLiteral("999"));
    QTest::mouseClick(m_form->Button1, Qt::LeftButton);
    QVERIFY(!m_form->isVisible());
    // 999 lies within the accepted 0 to 30000, so "Запись" takes it and closes the window.
    QCOMPARE(C::DelAnswer, 999);
}

void TestSettingsWindow::portListExpandsAndCollapses()
{
    m_form->show();
    QCOMPARE(m_form->GroupBox2->geometry(), QRect(3, 16, 368, 92));
    QCOMPARE(m_form->Panel1->geometry(), QRect(0, 50, 377, 169));
    QCOMPARE(m_form->Panel2->text(), QStringLiteral("Показать все COM >>"));
    m_form->Panel2->click();
    // Only x and the size are compared while expanded; the collapsed geometry is compared in full,
    // before and after, to show that it comes back exactly.
    QCOMPARE(m_form->GroupBox2->x(), 0);
    QCOMPARE(m_form->GroupBox2->size(), QSize(375, 382));
    QCOMPARE(m_form->Panel1->geometry(), QRect(0, 0, 377, 384));
    QCOMPARE(m_form->Panel2->text(), QStringLiteral("<< Свернуть"));
    // Every port box is reachable when expanded.
    QVERIFY(m_form->Com[59]->geometry().bottom() < m_form->GroupBox2->height());
    portBoxesReadable(60);
    m_form->Panel2->click();
    QCOMPARE(m_form->GroupBox2->geometry(), QRect(3, 16, 368, 92));
    QCOMPARE(m_form->Panel1->geometry(), QRect(0, 50, 377, 169));
    QCOMPARE(m_form->Panel2->text(), QStringLiteral("Показать все COM >>"));
    // Collapsed, the list shows three rows of six.
    portBoxesReadable(18);
    m_form->hide();
}

void TestSettingsWindow::portBoxesReadable(int shown)
{
    // Every port box that shows lies whole inside the list, six a row, and is wide
    // enough for its caption; the others are hidden, not cut.
    const QRect inside = m_form->GroupBox2->contentsRect();
    int visible = 0;
    for (int n = 0; n < C::PortCount; ++n) {
        QCheckBox *b = m_form->Com[n];
        if (!b->isVisible())
            continue;
        ++visible;
        const QString name = b->objectName();
        QVERIFY2(inside.contains(b->geometry()), qPrintable(name));
        QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(name + QStringLiteral(" too narrow")));
        QVERIFY2(b->height() >= b->sizeHint().height(), qPrintable(name + QStringLiteral(" too low")));
        // The first box of a row has no left neighbour: box 6 follows box 5, which ends the row
        // above.
        if (n % 6 != 0)
            QVERIFY2(!b->geometry().intersects(m_form->Com[n - 1]->geometry()), qPrintable(name));
        // Box n - 6 is the one straight above. bottom() is its last pixel row, so y must be
        // greater, not equal.
        if (n >= 6)
            QVERIFY2(b->y() > m_form->Com[n - 6]->geometry().bottom(), qPrintable(name));
    }
    QCOMPARE(visible, shown);
    // The count alone would accept any 18 boxes; this makes sure they are the first ones.
    for (int n = 0; n < shown; ++n)
        QVERIFY(m_form->Com[n]->isVisible());
}

QTEST_MAIN(TestSettingsWindow)
#include "test_settings_window.moc"
