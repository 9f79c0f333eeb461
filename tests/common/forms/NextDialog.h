// Acting on the real modal dialogs of a test (no responder).
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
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

// The texts of a box's buttons, sorted.
inline QStringList buttonTexts(QMessageBox *box)
{
    QStringList out;
    for (QAbstractButton *b : box->buttons())
        out.append(b->text());
    out.sort();
    return out;
}

// Presses the button with this text, or closes the box when there is none.
inline void click(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *b : box->buttons())
        if (b->text() == text) {
            b->click();
            return;
        }
    box->reject();
}

} // namespace testkit
