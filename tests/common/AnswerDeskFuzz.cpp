#include "tests/common/AnswerDeskFuzz.h"

#include "common/AnswerDesk.h"
#include "tests/common/AnswerWorld.h"

#include <QByteArray>
#include <QList>

#include <cstdio>
#include <cstdlib>

namespace answerfuzz {

namespace {

using common::AnswerDesk;
using answerworld::setCheckWord;

class Script
{
public:
    Script(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    bool more() const { return m_at < m_size; }
    uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }
    QByteArray bytes(int n)
    {
        QByteArray b;
        for (int i = 0; i < n && more(); ++i)
            b.append(char(next()));
        return b;
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

void must(bool holds, const char *what)
{
    if (!holds) {
        std::fprintf(stderr, "answer desk: %s\n", what);
        std::abort();
    }
}

QByteArray frame(quint8 address, quint8 cmd, quint8 tag, int len)
{
    QByteArray f(len, '\0');
    f[0] = char(address);
    f[1] = 0x56;
    f[2] = 0x34;
    f[3] = 0x12;
    f[4] = char(cmd);
    f[5] = char(tag);
    setCheckWord(f);
    return f;
}

AnswerDesk::Request requestOf(Script &s, quint64 &origins)
{
    const uint8_t kind = s.next();
    AnswerDesk::Request r;
    const int len = (kind & 1) ? 32 : 16;
    r.bytes = frame(0x78, quint8(0x10 + (kind >> 5)), s.next(), 16);
    r.origin = (kind & 2) ? ++origins : 0;
    r.attempts = 1 + s.next() % 3;
    r.timeoutMs = (kind & 4) ? 0 : 50 * (1 + s.next() % 30);
    r.pauseMs = (kind & 8) ? 200 : 0;
    if (!(kind & 64))
        r.whole = [len](const QByteArray &a) { return a.size() >= len; };
    if (!(kind & 128))
        r.fits = answerworld::fitsTest(r.bytes, (kind & 16) != 0);
    return r;
}

} // namespace

void run(const uint8_t *data, size_t size)
{
    Script s(data, size);
    AnswerDesk desk;
    qint64 now = 0;
    quint64 origins = 0;
    quint64 doubts = 0;
    QList<AnswerDesk::Request> recent;
    int steps = 0;
    desk.SetObserver([&](const AnswerDesk::Event &e) {
        must(e.firstAt <= e.lastAt, "an answer ends before it begins");
        must(e.lastAt <= now, "an answer from the future");
    });
    while (s.more() && ++steps < 4000) {
        switch (s.next() % 8) {
        case 0: {   // bytes of the line
            now += s.next() % 200;
            desk.Feed(s.bytes(s.next() % 40), now);
            break;
        }
        case 1: {   // a transaction begins (one at a time, as a link makes them)
            if (desk.InTransaction())
                break;
            const AnswerDesk::Request r = requestOf(s, origins);
            recent.append(r);
            if (recent.size() > 8)
                recent.removeFirst();
            desk.Begin(r, now);
            break;
        }
        case 2: {   // the link asks what to do
            now += s.next() % 300;
            const AnswerDesk::Step st = desk.Next(now);
            must(desk.InTransaction() || st.act == AnswerDesk::Act::Failed, "a step without a transaction");
            if (st.act == AnswerDesk::Act::Hold || st.act == AnswerDesk::Act::Listen) {
                must(st.until > now, "a wait that has passed");
                must(st.until - now <= (AnswerDesk::MaxOwed + 2) * AnswerDesk::BoundMs(1500) + desk.QuietMs(),
                     "a wait beyond the bound");
            }
            if (st.act == AnswerDesk::Act::Send)
                desk.Sent(now);
            else if (st.act == AnswerDesk::Act::Taken && s.next() % 3 == 0)
                desk.Reject(s.next() & 1 ? AnswerDesk::Rejection::Damaged : AnswerDesk::Rejection::Refusal, now);
            else if (st.act == AnswerDesk::Act::Taken || st.act == AnswerDesk::Act::Failed)
                desk.End();
            break;
        }
        case 3:
            desk.End();
            break;
        case 4:
            now += qint64(s.next()) * 50;
            desk.Quiet(now);
            break;
        case 5:
            if (s.next() % 16 == 0)
                desk.Clear();
            break;
        case 6: {   // an answer to a recent request: whole, cut, another meter's, another tag
            if (recent.isEmpty())
                break;
            const AnswerDesk::Request &r = recent.at(s.next() % recent.size());
            const uint8_t how = s.next();
            QByteArray a = frame((how & 1) ? 0x11 : 0x78, quint8(r.bytes[4]), (how & 2) ? quint8(r.bytes[5]) : how,
                                 (how & 4) ? 32 : 16);
            if (how & 8)
                a.truncate(1 + how % 15);
            now += s.next() % 250;
            desk.Feed(a, now);
            break;
        }
        default:
            desk.SetQuietMs(1 + s.next() % 300);
            break;
        }
        for (const int t : {0, 50, 300, 1500})
            must(desk.WaitMs(t) >= t && desk.WaitMs(t) <= AnswerDesk::BoundMs(t), "the wait out of its bounds");
        must(desk.Owed() <= AnswerDesk::MaxOwed, "more attempts owed than kept");
        must(desk.Doubts() >= doubts, "doubts forgotten");
        doubts = desk.Doubts();
    }
}

} // namespace answerfuzz
