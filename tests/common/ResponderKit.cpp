// Linked into every test program: a dialog responder destroyed with failures (a
// dialog nobody expected, an expected one that never came) fails the running test,
// whether the responder was made in the test function, in init()/cleanup() or in a
// fixture; so does a dialog shown with no responder at all (in a program without the
// dialog layer). A failure after every test function stops the program, so that it
// cannot pass unseen.
#include "common/Messages.h"

#include <QByteArray>
#include <QStringList>
#include <QTest>

namespace {

void failRunningTest(const QStringList &failures, const char *file, int line)
{
    const QByteArray text = QStringLiteral("dialog responder: %1").arg(failures.join(QStringLiteral("; "))).toUtf8();
    if (!QTest::currentTestFunction())
        qFatal("%s (at %s:%d, outside every test function)", text.constData(), file, line);
    if (QTest::currentTestFailed()) {
        // the test failed already and left early; what it did not reach is no news
        qWarning("%s", text.constData());
        return;
    }
    QTest::qFail(text.constData(), file, line);
}

[[maybe_unused]] const bool installed = (dlg::SetResponderFailureSink(failRunningTest), true);

} // namespace
