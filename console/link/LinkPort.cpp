/*
 * Keeps the parts every link shares; the setters store their text before signalling, so directly
 * connected slots read the new value.
 */
#include "console/link/LinkPort.h"

#include "common/PumpWait.h"
#include "common/SysUtils.h"

#include <atomic>

void TLinkPort::ReleasePollStep()
{
    // Unbinding comes first, because the pumping below could otherwise run another step.
    BindPollStep({});
    for (int i = 0; i < 100 && InTransaction(); ++i)
        common::PumpWait(10);
}

quint64 TLinkPort::NewOrigin()
{
    static std::atomic<quint64> last{0};
    // The first number is 1, since origin 0 marks a repeatable request.
    return ++last;
}

void TLinkPort::ShowStatus(const QString &Text)
{
    m_statusText = Text;
    Q_EMIT StatusChanged();
}

QString TLinkPort::QualityText(int answers, int requests)
{
    const double x = requests > 0 ? double(answers) / double(requests) * 100.0 : 0.0;
    return common::Format(QStringLiteral("%d/%d Качество %f%%"), {answers, requests, x});
}

void TLinkPort::setTermCaption(const QString &caption)
{
    m_termCaption = caption;
    Q_EMIT TermCaptionChanged(caption);
}
