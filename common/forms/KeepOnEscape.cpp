#include "common/forms/KeepOnEscape.h"

#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

namespace fk {

namespace {

// Takes the Escape presses that reach the window itself: those its controls passed
// on unused, and those sent to the window while it has the focus.
class TEscapeKeeper final : public QObject
{
public:
    explicit TEscapeKeeper(QWidget *window) : QObject(window) { window->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != parent() || event->type() != QEvent::KeyPress
            || !static_cast<QKeyEvent *>(event)->matches(QKeySequence::Cancel))
            return false;
        event->accept();
        return true;
    }
};

} // namespace

void keepOnEscape(QWidget *window)
{
    if (window)
        new TEscapeKeeper(window);
}

} // namespace fk
