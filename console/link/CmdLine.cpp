#include "console/link/CmdLine.h"

#include "common/SysUtils.h"

#include <cmath>
#include <limits>

namespace CmdLine {

namespace {

bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Walks the parameter by index; reading past the end gives a null character.
struct Cursor
{
    QString p;
    qsizetype pos = 0;

    bool atEnd() const { return pos >= p.size(); }
    QChar at(qsizetype i) const { return i >= 0 && i < p.size() ? p.at(i) : QChar(); }

    // The run up to the next ':' (and '/' when slashEnds) or the end; the cursor
    // stays on the character that ended it.
    QString run(bool slashEnds)
    {
        const qsizetype start = pos;
        while (pos < p.size()) {
            const QChar c = p.at(pos);
            if (c == QLatin1Char(':') || (slashEnds && c == QLatin1Char('/')))
                break;
            ++pos;
        }
        return p.mid(start, pos - start);
    }
    // Past the character that ended a run.
    void skip() { ++pos; }
};

std::optional<int> decimal(const QString &text)
{
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    int v = 0;
    for (QChar c : text) {
        if (!isDigit(c))
            return std::nullopt;
        v = v * 10 + (c.unicode() - '0');
    }
    return v;
}

// A field counted in hundreds (rate, time-out): refused when the value does not fit.
std::optional<int> hundreds(const std::optional<int> &n)
{
    if (!n || *n > std::numeric_limits<int>::max() / 100)
        return std::nullopt;
    return *n * 100;
}

std::optional<quint32> hexadecimal(const QString &text)
{
    if (text.isEmpty() || text.size() > 8)
        return std::nullopt;
    bool ok = false;
    const quint32 v = text.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    return v;
}

// The first field of a link: "s" for the standard port, or a number. The number
// decides whether the rest of the line is read (it is when above 0), also when it
// is out of the port's range and the port itself is refused.
struct FirstField
{
    std::optional<int> port;
    int value = 0;
};

FirstField firstField(const QString &text, int standard, int lowest, int highest)
{
    if (standard > 0 && text == QLatin1String("s"))
        return {standard, standard};
    const std::optional<int> v = decimal(text);
    if (!v)
        return {};
    FirstField f;
    f.value = *v;
    if (*v >= lowest && *v <= highest)
        f.port = v;
    return f;
}

} // namespace

LinkLine Parse(const QString &param)
{
    LinkLine r;
    Cursor c{param.left(255)};
    r.isLinkLine = c.p.startsWith(QLatin1String("-l"));
    if (!r.isLinkLine)
        return r;
    r.subNetAddr = -1;

    // Indices below are 0-based: position 4 of the line is index 3.
    const bool modelPart = c.at(3) == QLatin1Char('t');
    if (modelPart) {
        if (!isDigit(c.at(4)))
            return r;
        int model = c.at(4).unicode() - '0';
        if (c.at(5) == QLatin1Char('/')) {
            c.pos = 6;
        } else {
            if (!isDigit(c.at(5)))
                return r;
            model = model * 10 + (c.at(5).unicode() - '0');
            c.pos = 7;
        }
        r.model = model;
    } else {
        r.model = 0;
        c.pos = 3;
    }

    r.netAddr = hexadecimal(c.run(true));
    if (modelPart && c.at(c.pos) == QLatin1Char('/')) {
        c.skip();
        if (const auto sub = decimal(c.run(true)))
            r.subNetAddr = *sub;
    }
    if (c.atEnd())
        return r;

    // The link-kind letter follows the character that ended the address; its own
    // terminator is not examined.
    c.skip();
    if (c.atEnd())
        return r;
    const QChar letter = c.at(c.pos);
    c.pos += 2;

    using common::LinkKind;
    int first = 0;
    if (letter == QLatin1Char('B')) {
        r.kind = LinkKind::Broker;
        if (!c.atEnd()) {
            const FirstField f = firstField(c.run(true), ConnectFrm::DefaultBrokerPort, 1, 65535);
            r.brokerPort = f.port;
            first = f.value;
        }
    } else if (letter == QLatin1Char('C')) {
        r.kind = LinkKind::Serial;
        if (!c.atEnd()) {
            const FirstField f = firstField(c.run(true), 0, 1, 255);
            if (f.port)
                r.comPort = QStringLiteral("COM%1").arg(*f.port);
            first = f.value;
        }
    } else if (letter == QLatin1Char('E')) {
        r.kind = LinkKind::Tcp;
        if (!c.atEnd()) {
            const FirstField f = firstField(c.run(true), ConnectFrm::DefaultTcpPort, 1, 65535);
            r.tcpPort = f.port;
            first = f.value;
        }
    } else {
        r.kind = LinkKind::Serial;
    }
    if (first <= 0 || c.atEnd())
        return r;

    // Rate.
    c.skip();
    if (c.atEnd())
        return r;
    if (const auto rate = hundreds(decimal(c.run(true))); rate && r.kind != LinkKind::Tcp)
        r.rate = rate;
    // Answer time-out.
    c.skip();
    if (c.atEnd())
        return r;
    r.timeout = hundreds(decimal(c.run(true)));
    c.skip();
    if (c.atEnd())
        return r;

    if (r.kind == LinkKind::Tcp) {
        const QString ip = c.p.mid(c.pos).left(15);
        if (!ip.isEmpty())
            r.tcpIp = ip;
    } else if (r.kind == LinkKind::Broker) {
        const QString ip = c.run(false);
        if (!ip.isEmpty())
            r.brokerIp = ip;
        c.skip();
        if (c.atEnd())
            return r;
        if (const auto id = decimal(c.run(true)))
            r.nodxId = QString::number(*id);
        c.skip();
        const QChar d = c.at(c.pos);
        if (d >= QLatin1Char('0') && d <= QLatin1Char('3'))
            r.nodxPort = d.unicode() - '0';
    }
    return r;
}

QString Build(const LinkSettings &s)
{
    const QString tail = QString::number(qint64(std::nearbyint(s.timeout / 100.0)));
    QString line = QStringLiteral("-l:") + common::IntToHex(quint32(s.netAddr), 8);
    switch (s.kind) {
    case common::LinkKind::Tcp:
        line += QStringLiteral(":E:")
                + (s.tcpPort == ConnectFrm::DefaultTcpPort ? QStringLiteral("s") : QString::number(s.tcpPort))
                + QStringLiteral("::") + tail + QLatin1Char(':') + s.tcpIp.trimmed();
        break;
    case common::LinkKind::Broker:
        line += QStringLiteral(":B:")
                + (s.brokerPort == ConnectFrm::DefaultBrokerPort ? QStringLiteral("s") : QString::number(s.brokerPort))
                + QLatin1Char(':') + QString::number(common::StrToInt(s.nodxBaudText) / 100)
                + QLatin1Char(':') + tail + QLatin1Char(':') + s.brokerIp.trimmed()
                + QLatin1Char(':') + s.nodxId + QLatin1Char(':') + QString::number(s.nodxPort);
        break;
    case common::LinkKind::Serial:
        line += QStringLiteral(":C:") + s.portText.mid(3) + QLatin1Char(':')
                + QString::number(common::StrToInt(s.baudText) / 100) + QLatin1Char(':') + tail;
        break;
    }
    return line;
}

} // namespace CmdLine
