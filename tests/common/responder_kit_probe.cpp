// A test program that fails on purpose, run by test_responder_kit: each function
// leaves a dialog failure in one of the places a responder lives.
#include <QtTest>

#include "common/Messages.h"

#include <optional>

namespace {

// A fixture of the kind the tests build: a responder among the things it owns.
struct Fixture
{
    dlg::Responder responder;
    int value = 0;
};

} // namespace

class ResponderProbe : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        const QByteArray f = QTest::currentTestFunction();
        if (f == "madeInInit")
            m_perTest.emplace();
        if (f == "dialogInInit") {
            dlg::Responder r;
            dlg::ShowMessage(QStringLiteral("shown by init"));
        }
    }
    void cleanup()
    {
        m_perTest.reset();
        if (QByteArray(QTest::currentTestFunction()) == "dialogInCleanup") {
            dlg::Responder r;
            r.expect(QStringLiteral("never shown in cleanup"));
        }
    }

    void unexpectedInFunction()
    {
        dlg::Responder r;
        dlg::MessageBox(QStringLiteral("unexpected box"), QStringLiteral("Ошибка"), dlg::MB_OK);
    }
    void unmetInFunction()
    {
        dlg::Responder r;
        r.expect(QStringLiteral("never shown"));
    }
    void noResponder() { dlg::MessageDlg(QStringLiteral("nobody answers"), dlg::mtError, dlg::mbOK); }
    void madeInInit() { dlg::ShowMessage(QStringLiteral("seen by init's responder")); }
    void dialogInInit() {}
    void dialogInCleanup() {}
    void inFixture()
    {
        Fixture f;
        dlg::ShowMessage(QStringLiteral("seen by the fixture"));
    }
    void dataRows_data()
    {
        QTest::addColumn<bool>("show");
        QTest::newRow("quiet") << false;
        QTest::newRow("shows") << true;
    }
    void dataRows()
    {
        QFETCH(bool, show);
        dlg::Responder r;
        if (show)
            dlg::ShowMessage(QStringLiteral("shown by one row"));
    }
    // These pass: what was expected came, what may come came, what failed was taken.
    void expectedPasses()
    {
        dlg::Responder r;
        r.expect(QStringLiteral("asked"), dlg::IDYES).allow(QStringLiteral("may come"));
        QCOMPARE(dlg::MessageBox(QStringLiteral("asked?"), QString(), dlg::MB_YESNO), int(dlg::IDYES));
        dlg::ShowMessage(QStringLiteral("this may come"));
        dlg::ShowMessage(QStringLiteral("this may come again"));
    }
    void takenPasses()
    {
        dlg::Responder r;
        r.expect(QStringLiteral("never shown"));
        dlg::ShowMessage(QStringLiteral("unexpected"));
        QCOMPARE(r.takeFailures().size(), 2);
    }
    // Run alone: the responder is destroyed with the test object, after every test.
    void outlivesEveryTest()
    {
        m_outliving.emplace();
        dlg::ShowMessage(QStringLiteral("left to the end"));
    }

private:
    std::optional<dlg::Responder> m_perTest;
    std::optional<dlg::Responder> m_outliving;
};

QTEST_GUILESS_MAIN(ResponderProbe)
#include "responder_kit_probe.moc"
