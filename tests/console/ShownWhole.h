#pragma once
// What a user of the console's windows sees, measured: the text a label draws and
// its font, a table's rows in sight, a chart's texts as drawn, and a window's frame
// against the screen's available geometry (with qx_console_widgets).
#include "console/widgets/PanelShape.h"

#include <QAbstractItemView>
#include <QChartView>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTableWidget>

namespace ctk {

// The text a label draws: a panel label may draw a cut text, any other its own.
inline QString shownText(const QLabel *l)
{
    if (auto *p = qobject_cast<const TPanelLabel *>(l))
        return p->ShownText();
    return l->text();
}

inline QFont shownFont(const QLabel *l)
{
    if (auto *p = qobject_cast<const TPanelLabel *>(l))
        return p->ShownFont();
    return l->font();
}

// Rows of the table whose cells lie wholly inside its viewport.
inline int rowsInSight(const QTableWidget *t)
{
    int n = 0;
    const QRect room = t->viewport()->rect();
    for (int r = 0; r < t->rowCount(); ++r) {
        const QRect cell = t->visualRect(t->model()->index(r, 0));
        if (!t->isRowHidden(r) && cell.height() > 0 && room.contains(cell))
            ++n;
    }
    return n;
}

// The texts the chart draws (axis labels, titles, legend), as drawn.
inline QStringList chartTexts(const QChartView *view)
{
    QStringList out;
    if (!view->scene())
        return out;
    for (const QGraphicsItem *item : view->scene()->items())
        if (const auto *t = qgraphicsitem_cast<const QGraphicsTextItem *>(item))
            if (t->isVisible() && t->opacity() > 0 && !t->toPlainText().isEmpty())
                out << t->toPlainText();
    return out;
}

// The available geometry of the screen that holds the window's frame centre.
inline QRect areaOf(const QWidget *w)
{
    const QRect frame = w->frameGeometry();
    if (const QScreen *s = QGuiApplication::screenAt(frame.center()))
        return s->availableGeometry();
    return w->screen()->availableGeometry();
}

inline bool frameWhole(const QWidget *w)
{
    return areaOf(w).contains(w->frameGeometry());
}

inline QString describeFrame(const QWidget *w)
{
    const QRect f = w->frameGeometry(), a = areaOf(w);
    return QStringLiteral("%1: frame %2,%3 %4x%5, screen area %6,%7 %8x%9")
        .arg(w->objectName())
        .arg(f.x()).arg(f.y()).arg(f.width()).arg(f.height())
        .arg(a.x()).arg(a.y()).arg(a.width()).arg(a.height());
}

// With QX_SHOTS set to a folder, what a test showed goes there as a picture, named.
inline void shot(QWidget *w, QString name)
{
    const QString folder = qEnvironmentVariable("QX_SHOTS");
    if (folder.isEmpty() || !w)
        return;
    for (QChar &c : name)
        if (!c.isLetterOrNumber() && c != QLatin1Char('-'))
            c = QLatin1Char('_');
    w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Where a window placed beside a panel must be: whole on the screen, and beside the
// panel without covering it when the screen has the room on either side (on the
// right when it has it there). Empty when it is; else what is wrong.
inline QString besideProblem(const QWidget *window, const QWidget *panel)
{
    const QRect area = areaOf(panel);
    const QRect p = panel->frameGeometry(), w = window->frameGeometry();
    if (!area.contains(w))
        return describeFrame(window) + QStringLiteral(" is not whole");
    const bool roomRight = area.left() + area.width() - (p.left() + p.width()) >= w.width();
    const bool roomLeft = p.left() - area.left() >= w.width();
    if (roomRight && w.left() != p.left() + p.width())
        return describeFrame(window) + QStringLiteral(" is not at the panel's right edge");
    if (!roomRight && roomLeft && w.left() + w.width() != p.left())
        return describeFrame(window) + QStringLiteral(" is not at the panel's left edge");
    if ((roomRight || roomLeft) && w.intersects(p))
        return describeFrame(window) + QStringLiteral(" covers the panel");
    return QString();
}

} // namespace ctk
