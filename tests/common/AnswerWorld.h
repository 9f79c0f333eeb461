#pragma once
// A meter and the line to it under a clock the test drives, and a link as thin as a
// link over common::AnswerDesk can be: it sends when the desk says so and otherwise
// lets the clock run to the desk's next moment or the next bytes on the line.
//
// The meter answers the requests it receives in order, one answer each, taking one at
// a time: answer i goes out delay(i) after the later of request i's coming and answer
// i-1's going. Requests are 16-byte frames: address, command, a tag (what the request
// fixes, echoed by the answer when the request kind echoes it), the request's own
// serial (which the answer carries in its data, where no fits test looks), check word.
// The line may lose a request or an answer, deliver an answer twice (the copy after
// the next request went out), bring another meter's answer or noise.
#include "common/AnswerDesk.h"
#include "common/Checksums.h"

#include <QByteArray>
#include <QHash>
#include <QList>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace answerworld {

using common::AnswerDesk;

constexpr quint8 kAddress[4] = {0x78, 0x56, 0x34, 0x12};
constexpr int FrameLen = 16;

inline void setCheckWord(QByteArray &f)
{
    const quint16 w = common::qx7CheckWord(reinterpret_cast<const quint8 *>(f.constData()), int(f.size()) - 2);
    f[f.size() - 2] = char(quint8(w));
    f[f.size() - 1] = char(quint8(w >> 8));
}

// A request of command cmd fixing tag; serial tells the requests apart for the test.
inline QByteArray request(quint8 cmd, quint8 tag, quint16 serial)
{
    QByteArray f(FrameLen, '\0');
    std::copy(std::begin(kAddress), std::end(kAddress), f.begin());
    f[4] = char(cmd);
    f[5] = char(tag);
    f[6] = char(quint8(serial));
    f[7] = char(quint8(serial >> 8));
    setCheckWord(f);
    return f;
}

inline bool checkWordOk(const QByteArray &a)
{
    if (a.size() < 3)
        return false;
    const quint16 w = common::qx7CheckWord(reinterpret_cast<const quint8 *>(a.constData()), int(a.size()) - 2);
    return quint8(a[a.size() - 2]) == quint8(w) && quint8(a[a.size() - 1]) == quint8(w >> 8);
}

// What the request fixes that its answer echoes: the address and the command, and
// with echoesTag the tag.
inline AnswerDesk::Test fitsTest(const QByteArray &req, bool echoesTag)
{
    return [req, echoesTag](const QByteArray &a) {
        if (a.size() < 5 || !std::equal(req.begin(), req.begin() + 5, a.begin()))
            return false;
        return !echoesTag || a.size() < 6 || a[5] == req[5];
    };
}

inline AnswerDesk::Test wholeTest()
{
    return [](const QByteArray &a) { return a.size() >= FrameLen && checkWordOk(a.left(FrameLen)); };
}
// Whole by its length alone, the check word judged after (as the service program's link).
inline AnswerDesk::Test lengthTest()
{
    return [](const QByteArray &a) { return a.size() >= FrameLen; };
}

// The request an answer carries in its data (the serial), -1 for none of ours.
inline int servedSerial(const QByteArray &answer)
{
    if (answer.size() < FrameLen)
        return -1;
    return quint8(answer[8]) | (quint8(answer[9]) << 8);
}

// The meter's answer to a request: the request with its serial moved into the data.
inline QByteArray echoAnswer(const QByteArray &req)
{
    QByteArray a = req;
    a[8] = req[6];   // the serial, in the data
    a[9] = req[7];
    a[6] = 0;
    a[7] = 0;
    setCheckWord(a);
    return a;
}

struct Arrival
{
    qint64 at = 0;
    QByteArray bytes;
    bool counted = false;   // an answer of the meter to a request it received (not a copy)
};

class World
{
public:
    World() = default;
    World(const World &) = delete;             // what a subclass hooks in may point at it
    World &operator=(const World &) = delete;

    qint64 now = 0;
    // The meter's answer to a request it received; none: it keeps silent.
    std::function<std::optional<QByteArray>(const QByteArray &req)> answer = [](const QByteArray &req) {
        return std::optional<QByteArray>(echoAnswer(req));
    };
    // Bytes the line brings as a piece of their own at the moment of answer i, right
    // before it (another meter's answer); empty: none.
    std::function<QByteArray(int answerIndex, const QByteArray &answer)> before;
    std::function<int(int answerIndex)> delay = [](int) { return 20; };
    // Faults by the index of the request sent (lose) or of the answer (lose, copy).
    QList<int> loseRequests;
    QList<int> loseAnswers;
    QList<int> copyAnswers;
    int copyAfterMs = 5;         // after the next request went out
    // Bytes the line brings by itself at a moment.
    std::multimap<qint64, QByteArray> strays;
    // Bytes the line puts right ahead of an answer (by its index), in one piece with it.
    QHash<int, QByteArray> ahead;

    // ---- the meter's side
    int requestsSent = 0;
    int answersMade = 0;
    QHash<quint64, int> sendsOfOrigin;
    QList<QByteArray> receivedFrames;   // the requests the meter received

    void send(const QByteArray &req, quint64 origin)
    {
        const int index = requestsSent++;
        if (origin)
            ++sendsOfOrigin[origin];
        // a copy waiting for the next request comes now
        for (const QByteArray &c : std::as_const(m_copyNext))
            add(now + copyAfterMs, c, false);
        m_copyNext.clear();
        if (loseRequests.contains(index))
            return;
        receivedFrames << req;
        const std::optional<QByteArray> made = answer(req);
        if (!made)
            return;
        const QByteArray &a = *made;
        const int ai = answersMade++;
        const qint64 out = std::max(now, m_lastOut) + delay(ai);
        m_lastOut = out;
        if (loseAnswers.contains(ai))
            return;
        if (before) {
            if (const QByteArray b = before(ai, a); !b.isEmpty())
                add(out, b, false);
        }
        add(out, ahead.value(ai) + a, true);
        if (copyAnswers.contains(ai))
            m_copyAfter.push_back({out, a});
    }

    // Answers of the meter still on their way (not copies, not strays).
    int toCome() const
    {
        return int(std::count_if(m_line.cbegin(), m_line.cend(), [&](const Arrival &a) { return a.counted; }));
    }
    bool lineEmpty() const { return m_line.empty() && strays.empty(); }
    qint64 nextArrival() const
    {
        qint64 t = std::numeric_limits<qint64>::max();
        if (!m_line.empty())
            t = m_line.front().at;
        if (!strays.empty())
            t = std::min(t, strays.begin()->first);
        return t;
    }

    // Runs the clock to until, or to the next bytes on the line, which the desk gets.
    void runTo(qint64 until, AnswerDesk &desk)
    {
        armCopies();
        const qint64 next = nextArrival();
        if (next <= until) {
            now = std::max(now, next);
            if (!m_line.empty() && m_line.front().at == next) {
                const Arrival a = m_line.front();
                m_line.erase(m_line.begin());
                desk.Feed(a.bytes, a.at);
            } else {
                const auto s = strays.begin();
                const QByteArray b = s->second;
                strays.erase(s);
                desk.Feed(b, next);
            }
            return;
        }
        now = std::max(now, until);
        desk.Quiet(now);
    }

private:
    void add(qint64 at, const QByteArray &b, bool counted)
    {
        Arrival a{at, b, counted};
        const auto pos = std::upper_bound(m_line.begin(), m_line.end(), a,
                                          [](const Arrival &x, const Arrival &y) { return x.at < y.at; });
        m_line.insert(pos, a);
    }
    // a copy is made once its answer went; it comes after the next request goes
    void armCopies()
    {
        for (auto it = m_copyAfter.begin(); it != m_copyAfter.end();) {
            if (it->first <= now) {
                m_copyNext.append(it->second);
                it = m_copyAfter.erase(it);
            } else {
                ++it;
            }
        }
    }

    std::vector<Arrival> m_line;
    qint64 m_lastOut = -1000000;
    std::vector<std::pair<qint64, QByteArray>> m_copyAfter;
    QList<QByteArray> m_copyNext;
};

struct Outcome
{
    bool taken = false;
    QByteArray answer;
    qint64 start = 0;
    qint64 end = 0;
    int sends = 0;
    qint64 firstSendAt = -1;  // the moment its first attempt went out; -1: none went
    qint64 longestStep = 0;   // the longest Hold or Listen asked for, from its moment
    bool fellBehind = false;  // the desk owed fewer answers than were still to come
};

// One transaction of the thin link.
inline Outcome transact(AnswerDesk &desk, World &w, const AnswerDesk::Request &r)
{
    Outcome o;
    o.start = w.now;
    desk.Begin(r, w.now);
    for (int guard = 0; guard < 100000; ++guard) {
        const AnswerDesk::Step s = desk.Next(w.now);
        if (w.toCome() > desk.Owed())
            o.fellBehind = true;
        if (s.act == AnswerDesk::Act::Send) {
            if (o.sends == 0)
                o.firstSendAt = w.now;
            w.send(r.bytes, r.origin);
            desk.Sent(w.now);
            ++o.sends;
            continue;
        }
        if (s.act == AnswerDesk::Act::Taken) {
            o.taken = true;
            o.answer = desk.Answer();
            if (!desk.Whole() || !checkWordOk(o.answer)) {
                desk.Reject(AnswerDesk::Rejection::Damaged, w.now);
                o.taken = false;
                continue;
            }
            break;
        }
        if (s.act == AnswerDesk::Act::Failed)
            break;
        o.longestStep = std::max(o.longestStep, s.until - w.now);
        w.runTo(std::max(s.until, w.now + 1), desk);
    }
    desk.End();
    o.end = w.now;
    return o;
}

// Lets the clock run until the line has brought everything (the meter's answers,
// copies, strays) and the desk expects nothing more.
inline void settle(AnswerDesk &desk, World &w)
{
    for (int guard = 0; guard < 100000; ++guard) {
        const qint64 until = desk.SettledAt();
        if (w.lineEmpty() && until <= w.now)
            return;
        w.runTo(std::max(until, w.now + 1), desk);
    }
}

} // namespace answerworld
