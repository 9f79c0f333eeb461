#include "tests/common/AnswerDeskFuzz.h"

#include "common/AnswerDesk.h"
#include "tests/common/AnswerWorld.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>

#include <algorithm>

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

AnswerDesk::Request requestOf(Script &s, quint64 &origins, int *answerLen)
{
    const uint8_t kind = s.next();
    AnswerDesk::Request r;
    const int len = (kind & 1) ? 32 : 16;
    *answerLen = len;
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

// The meter of the script's second kind: it answers the requests that went out in the
// order they went, one at a time, each its delay after the later of its coming and the
// answer before; the line may lose a request or an answer. Its answers carry a serial
// in their data (no fits test looks there), so that each answer names its request.
class Meter
{
public:
    void received(const AnswerDesk::Request &r, int answerLen, qint64 now, qint64 delay, bool lost, bool answerLost)
    {
        if (lost)
            return;
        QByteArray a = frame(0x78, quint8(r.bytes[4]), quint8(r.bytes[5]), answerLen);
        ++m_serial;
        a[8] = char(quint8(m_serial));
        a[9] = char(quint8(m_serial >> 8));
        a[10] = char(quint8(m_serial >> 16));
        setCheckWord(a);
        m_lastOut = std::max(now, m_lastOut) + delay;
        m_requestOf.insert(a, {r.bytes, r.origin});
        if (!answerLost)
            m_line.append({m_lastOut, a});
    }
    // Feeds desk what came until now, each at its moment.
    void bring(AnswerDesk &desk, qint64 now)
    {
        while (!m_line.isEmpty() && m_line.first().first <= now) {
            const auto a = m_line.takeFirst();
            desk.Feed(a.second, a.first);
        }
    }
    qint64 lastOut() const { return m_lastOut; }
    // The request an answer the meter made was of, and its origin; empty: none of its.
    QPair<QByteArray, quint64> requestOf(const QByteArray &answer) const { return m_requestOf.value(answer); }
    // Another line: nothing of this one comes on it.
    void clear()
    {
        m_line.clear();
        m_lastOut = 0;
    }

private:
    QList<QPair<qint64, QByteArray>> m_line;
    QHash<QByteArray, QPair<QByteArray, quint64>> m_requestOf;
    qint64 m_lastOut = 0;
    quint32 m_serial = 0;
};

} // namespace

void run(const uint8_t *data, size_t size)
{
    Script s(data, size);
    // The script's first byte: odd, the line brings only what a meter in order answers
    // (lost requests and answers, no stray bytes): every answer taken must then be its
    // own request's, or, where it may be another's (answers that tell their requests
    // apart take none but their own), the desk shows a surplus by the time the meter's
    // answers are all in; on a line that lost nothing.
    const bool metered = (s.next() & 1) != 0;
    AnswerDesk desk;
    Meter meter;
    qint64 now = 0;
    quint64 origins = 0;
    quint64 doubts = 0;
    int longestTimeout = 0;   // of the requests since the line was cleared
    QList<AnswerDesk::Request> recent;
    AnswerDesk::Request running;
    int runningLen = 16;
    bool wrong = false;       // an answer taken for a request it was not of
    bool lossy = false;       // the line lost a request or an answer
    quint64 doubtsAtWrong = 0;
    quint64 doubtsAtBegin = 0;
    // what the meter carries out each time it comes, by origin: gone out, and not
    // refused since
    QHash<quint64, bool> carriedOut;
    int steps = 0;
    desk.SetObserver([&](const AnswerDesk::Event &e) {
        must(e.firstAt <= e.lastAt, "an answer ends before it begins");
        must(e.lastAt <= now, "an answer from the future");
    });
    // the clock runs on; the meter's answers come at their moments
    const auto advance = [&](qint64 by) {
        now += by;
        if (metered)
            meter.bring(desk, now);
    };
    while (s.more() && ++steps < 4000) {
        switch (s.next() % 8) {
        case 0: {   // bytes of the line
            if (metered) {
                advance(s.next() % 200);
                break;
            }
            now += s.next() % 200;
            desk.Feed(s.bytes(s.next() % 40), now);
            break;
        }
        case 1: {   // a transaction begins (one at a time, as a link makes them)
            if (desk.InTransaction())
                break;
            AnswerDesk::Request r = requestOf(s, origins, &runningLen);
            longestTimeout = std::max(longestTimeout, r.timeoutMs);
            recent.append(r);
            if (recent.size() > 8)
                recent.removeFirst();
            running = r;
            doubtsAtBegin = desk.Doubts();
            desk.Begin(r, now);
            break;
        }
        case 2: {   // the link asks what to do
            advance(s.next() % 300);
            const AnswerDesk::Step st = desk.Next(now);
            must(desk.InTransaction() || st.act == AnswerDesk::Act::Failed, "a step without a transaction");
            if (st.act == AnswerDesk::Act::Hold || st.act == AnswerDesk::Act::Listen) {
                must(st.until > now, "a wait that has passed");
                must(st.until - now <= (AnswerDesk::MaxOwed + 2) * AnswerDesk::BoundMs(1500) + desk.QuietMs(),
                     "a wait beyond the bound");
            }
            if (st.act == AnswerDesk::Act::Send) {
                if (running.origin) {
                    must(!carriedOut.value(running.origin), "a request carried out each time went out twice");
                    carriedOut.insert(running.origin, true);
                }
                desk.Sent(now);
                if (metered) {
                    const uint8_t how = s.next();
                    // late up to half the bound: a meter whose lateness the desk can follow
                    const qint64 delay = qint64(s.next()) * AnswerDesk::BoundMs(running.timeoutMs) / 512;
                    meter.received(running, runningLen, now, delay, how % 16 == 1, how % 16 == 2);
                    lossy = lossy || how % 16 == 1 || how % 16 == 2;
                }
            } else if (st.act == AnswerDesk::Act::Taken && metered) {
                const QPair<QByteArray, quint64> of = meter.requestOf(desk.Answer());
                if (!of.first.isEmpty() && (of.first != running.bytes || of.second != running.origin) && !wrong) {
                    wrong = true;
                    doubtsAtWrong = doubtsAtBegin;   // what the operation looks at
                }
            }
            if (st.act == AnswerDesk::Act::Send)
                break;
            if (st.act == AnswerDesk::Act::Taken && s.next() % 3 == 0) {
                const bool refused = (s.next() & 1) == 0;
                desk.Reject(refused ? AnswerDesk::Rejection::Refusal : AnswerDesk::Rejection::Damaged, now);
                if (refused)
                    carriedOut.remove(running.origin);   // not carried out: it may go again
            } else if (st.act == AnswerDesk::Act::Taken || st.act == AnswerDesk::Act::Failed)
                desk.End();
            break;
        }
        case 3:
            desk.End();
            break;
        case 4:
            advance(qint64(s.next()) * 50);
            desk.Quiet(now);
            break;
        case 5:
            if (s.next() % 16 == 0) {
                // another line: what would show an answer taken wrongly never comes
                desk.Clear();
                meter.clear();
                wrong = false;
                longestTimeout = desk.InTransaction() ? running.timeoutMs : 0;
            }
            break;
        case 6: {   // an answer to a recent request: whole, cut, another meter's, another tag
            if (recent.isEmpty() || metered)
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
        // the wait: at least the time-out, at most the bound of the longest time-out that
        // taught it
        for (const int t : {0, 50, 300, 1500})
            must(desk.WaitMs(t) >= t && desk.WaitMs(t) <= AnswerDesk::BoundMs(std::max(t, longestTimeout)),
                 "the wait out of its bounds");
        must(desk.Owed() <= AnswerDesk::MaxOwed, "more attempts owed than kept");
        must(desk.Doubts() >= doubts, "doubts forgotten");
        doubts = desk.Doubts();
    }
    // (where the line lost a request of answers alike, an answer that came late for an
    // attempt given up is taken for the running one's when nothing follows within a
    // learned wait: it may have been the given-up one's, and nothing more comes to show it)
    if (metered && wrong && !lossy) {
        // everything the meter still owes comes, and the desk has seen what it shows
        desk.End();
        for (qint64 end = std::max(now, meter.lastOut()) + 3 * AnswerDesk::BoundMs(1500); now < end;)
            advance(100), desk.Quiet(now);
        must(desk.Doubts() > doubtsAtWrong, "an answer taken for another request, and no surplus showed it");
    }
}

} // namespace answerfuzz
