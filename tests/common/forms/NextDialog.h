// Acting on the real modal dialogs of a test (no responder).
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace testkit {

// Acts on the next modal dialog once it is up. A timer looks every 10 ms, at most
// 200 times, and then goes away; owned by the application, so none is left behind.
inline void onNextDialog(std::function<void(QWidget *)> act)
{
    auto *poll = new QTimer(qApp);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act), tries = 0]() mutable {
        QWidget *w = QApplication::activeModalWidget();
        if (w || ++tries >= 200) {
            poll->stop();
            poll->deleteLater();
        }
        if (w)
            act(w);
    });
    poll->start();
}

} // namespace testkit
