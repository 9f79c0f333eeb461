// The TCP connection as the search and the monitoring make it: refused at once, made
// at once, made late by the peer's kernel, never made (the time-out); each with the
// program's messages served all through the wait and the hourglass from a second on.
#include "LinkFixture.h"

#include <QCursor>
#include <QGuiApplication>
#include <QTcpServer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace linktest;

namespace {

// A listener on 127.0.0.1 whose queue of connections is full (its one place taken by
// a filler that is never accepted), so the kernel drops a new connection's tries; once
// Free() takes the filler off the queue, the next try gets in (the peer's kernel makes
// it late by its own retry times, a second and more).
class LateListener
{
public:
    LateListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(m_fd, 0) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        m_ok = m_filler >= 0 && ::connect(m_filler, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
    }
    ~LateListener()
    {
        for (int fd : {m_accepted, m_filler, m_fd})
            if (fd >= 0)
                ::close(fd);
    }
    LateListener(const LateListener &) = delete;
    LateListener &operator=(const LateListener &) = delete;

    bool ok() const { return m_ok; }
    quint16 port() const { return m_port; }
    void Free()
    {
        if (m_accepted < 0)
            m_accepted = ::accept(m_fd, nullptr, nullptr);
    }

private:
    int m_fd = -1, m_filler = -1, m_accepted = -1;
    quint16 m_port = 0;
    bool m_ok = false;
};

// What the program did while a wait ran: the moments (ms from its start) at which a
// timer of 10 ms came, and whether the hourglass was up then.
struct Sample
{
    qint64 at;
    bool hourglass;
};

bool hourglass()
{
    const QCursor *c = QGuiApplication::overrideCursor();
    return c && c->shape() == Qt::WaitCursor;
}

} // namespace

class TestLinkConnect : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { resetProgram(); }

    // freeAt: when the listener's queue is freed (ms), -1 never; "refused": nobody
    // listens; "at once": a listener with room.
    void connectWait_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::addColumn<int>("freeAt");
        QTest::addColumn<bool>("connected");
        QTest::newRow("refused") << QStringLiteral("refused") << -1 << false;
        QTest::newRow("at once") << QStringLiteral("at once") << -1 << true;
        QTest::newRow("queue freed at 0.3 s") << QStringLiteral("late") << 300 << true;
        QTest::newRow("queue freed at 1.5 s") << QStringLiteral("late") << 1500 << true;
        QTest::newRow("never") << QStringLiteral("late") << -1 << false;
    }
    void connectWait()
    {
        QFETCH(QString, peer);
        QFETCH(int, freeAt);
        QFETCH(bool, connected);
        quint16 port = 0;
        std::unique_ptr<QTcpServer> server;
        std::unique_ptr<LateListener> late;
        if (peer == QLatin1String("late")) {
            late = std::make_unique<LateListener>();
            QVERIFY(late->ok());
            port = late->port();
        } else {
            server = std::make_unique<QTcpServer>();
            QVERIFY(server->listen(QHostAddress::LocalHost));
            port = server->serverPort();
            if (peer == QLatin1String("refused"))
                server.reset();
        }

        QElapsedTimer clock;
        QList<Sample> samples;
        QTimer tick;
        tick.setInterval(10);
        QObject::connect(&tick, &QTimer::timeout, &tick, [&] { samples.append({clock.elapsed(), hourglass()}); });
        QTimer freeing;
        freeing.setSingleShot(true);
        QObject::connect(&freeing, &QTimer::timeout, &freeing, [&] { late->Free(); });
        clock.start();
        tick.start();
        if (late && freeAt >= 0)
            freeing.start(freeAt);
        const bool ok = Connection::ConnectTCP(QStringLiteral("127.0.0.1"), QString::number(port));
        const qint64 took = clock.elapsed();
        tick.stop();
        QCOMPARE(ok, connected);
        QCOMPARE(Connection::SockConnected, connected);
        QVERIFY2(!QGuiApplication::overrideCursor(), "the hourglass goes with the wait");

        // how long: a refusal or a listener with room at once, a late connection once
        // the queue is free and before the time-out, none at the time-out
        const int timeout = Connection::ConnectTimeoutMs;
        const QString how = QStringLiteral("took %1 ms").arg(took);
        if (!late)
            QVERIFY2(took <= qxt::scaled(300), qPrintable(how));
        else if (freeAt >= 0)
            QVERIFY2(took >= freeAt && took < timeout, qPrintable(how));
        else
            QVERIFY2(took >= timeout - 10 && took <= timeout + qxt::scaled(300), qPrintable(how));

        // the program's messages served all through the wait, and the hourglass up
        // from a second on, not before
        qint64 last = 0, gap = 0;
        for (const Sample &s : samples) {
            gap = std::max(gap, s.at - last);
            last = s.at;
            if (s.at < Connection::ConnectSignMs)
                QVERIFY2(!s.hourglass, qPrintable(QStringLiteral("hourglass at %1 ms").arg(s.at)));
            else if (s.at >= Connection::ConnectSignMs + qxt::scaled(50) && s.at < took)
                QVERIFY2(s.hourglass, qPrintable(QStringLiteral("no hourglass at %1 ms").arg(s.at)));
        }
        gap = std::max(gap, took - last);
        QVERIFY2(gap <= qxt::scaled(100), qPrintable(QStringLiteral("nothing served for %1 ms").arg(gap)));

        // none made leaves no link to send on
        Connection::LinkMode = Tcp;
        if (!connected)
            QVERIFY(!Connection::TcpRequest(16, 16));
    }
};

QTEST_MAIN(TestLinkConnect)
#include "test_link_connect.moc"
