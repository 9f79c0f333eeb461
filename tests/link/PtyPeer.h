#pragma once
// The far end of a serial line for the terminal tests: a pseudo-terminal pair whose
// slave the program opens as COM7 (through the [Ports] section) and whose master
// the test reads and writes directly, byte for byte.
#include "service/link/Connection.h"
#include "tests/link/LinkFixture.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace linktest {

class PtyPeer
{
public:
    PtyPeer()
    {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        char name[128] = {};
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0
            || ptsname_r(m_master, name, sizeof name) != 0)
            return;
        // held open so the master never sees the line drop while the program reopens it
        m_slave = ::open(name, O_RDWR | O_NOCTTY);
        termios t{};
        if (m_slave >= 0 && tcgetattr(m_slave, &t) == 0) {
            cfmakeraw(&t);
            tcsetattr(m_slave, TCSANOW, &t);
        }
        fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_path = QString::fromLocal8Bit(name);
        m_ini = writePortsIni(m_dir, m_path);
    }
    ~PtyPeer()
    {
        if (m_slave >= 0)
            ::close(m_slave);
        if (m_master >= 0)
            ::close(m_master);
    }
    bool ok() const { return m_slave >= 0 && !m_path.isEmpty(); }
    QString path() const { return m_path; }
    // Settings file mapping COM7 to the slave.
    QString settingsFile() const { return m_ini; }
    // The master, non-blocking, for a peer that reads it as bytes come.
    int masterFd() const { return m_master; }

    // What the program wrote, waiting (window messages pumped) until n bytes came or
    // ms passed (as long as the build needs for them).
    QByteArray read(int n, int ms = 1000)
    {
        QElapsedTimer t;
        t.start();
        while (m_got.size() < n && t.elapsed() < qxt::scaled(ms)) {
            char buf[256];
            const ssize_t k = ::read(m_master, buf, sizeof buf);
            if (k > 0)
                m_got.append(buf, int(k));
            else
                QTest::qWait(5);
        }
        const QByteArray out = m_got.left(n);
        m_got.remove(0, out.size());
        return out;
    }
    // Everything written so far (after a short settling pause, messages pumped).
    QByteArray readAll(int settleMs = 50)
    {
        QTest::qWait(qxt::scaled(settleMs));
        char buf[256];
        for (ssize_t k; (k = ::read(m_master, buf, sizeof buf)) > 0;)
            m_got.append(buf, int(k));
        QByteArray out = m_got;
        m_got.clear();
        return out;
    }
    bool write(const QByteArray &bytes)
    {
        return ::write(m_master, bytes.constData(), size_t(bytes.size())) == bytes.size();
    }

private:
    QTemporaryDir m_dir;
    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QString m_ini;
    QByteArray m_got;
};

} // namespace linktest
