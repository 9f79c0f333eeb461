#pragma once
// Acts on the diagram window while the routine that shows it runs.
#include "service/reports/forms/GraphArch.h"

#include <QTimer>

#include <functional>

namespace reptest {

// Runs run(); once owner has a visible "GraphArch" window, hands it to whileShown and
// closes it. True when the window was shown.
inline bool whileGraphShown(QWidget &owner, const std::function<void()> &run,
                            const std::function<void(TGraphArch *)> &whileShown)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *w = owner.findChild<TGraphArch *>(QStringLiteral("GraphArch"));
        if (!w || !w->isVisible())
            return;
        poll.stop();
        seen = true;
        if (whileShown)
            whileShown(w);
        w->reject();
    });
    poll.start();
    run();
    return seen;
}

} // namespace reptest
