/*
 * Latches one atomic flag on the application's Quit event or aboutToQuit; both queries read it and
 * nothing clears it. WatchQuit has to run first, or the flag stays false.
 */
#include "console/link/ProgramEnd.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <atomic>

namespace ConnectFrm {

namespace {

std::atomic<bool> g_terminated{false};

// Marks the program as ending as soon as it is asked to quit.
class QuitWatch : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Quit && watched == QCoreApplication::instance())
            g_terminated = true;
        // The event is only observed; returning true would swallow the quit.
        return false;
    }
};

} // namespace

bool ApplicationTerminated()
{
    return g_terminated.load() || QCoreApplication::closingDown();
}

bool TerminatedForThread()
{
    return g_terminated.load();
}

void WatchQuit()
{
    // Becomes null when the application deletes its child watcher, so a later application can be
    // watched.
    static QPointer<QuitWatch> watch;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app || watch)
        return;
    watch = new QuitWatch(app);
    app->installEventFilter(watch);
    QObject::connect(app, &QCoreApplication::aboutToQuit, watch, [] { g_terminated = true; });
}

} // namespace ConnectFrm
