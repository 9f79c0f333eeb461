#pragma once
// A window's picture on a printed page with its texts as texts, so a PDF holds them
// (QWidget::render onto a printer paints a bitmap only). The window is painted as a
// picture with its labels' and lists' texts left out, the texts are then drawn over
// it, and a chart view in it draws its chart itself with the page's painter. The page
// shows the window stretched over target, as a picture of it would be.
#include <QGraphicsView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QRect>
#include <QWidget>

#include <utility>
#include <vector>

namespace fk {

namespace detail {

// w's font at the pixel size it has on the screen, so the page's scale applies to it.
inline QFont screenFont(const QWidget *w)
{
    QFont f = w->font();
    f.setPixelSize(std::max(1, QFontInfo(w->font()).pixelSize()));
    return f;
}

inline QRect inWindow(const QWidget *w, const QWidget *window)
{
    return QRect(w->mapTo(window, QPoint(0, 0)), w->size());
}

} // namespace detail

inline void paintWindow(QPainter &painter, QWidget *window, const QRect &target, QGraphicsView *chart = nullptr)
{
    using namespace detail;
    if (window->width() <= 0 || window->height() <= 0)
        return;
    auto shown = [window](const QWidget *w) { return w == window || w->isVisibleTo(window); };
    std::vector<QLabel *> labels;
    for (QLabel *l : window->findChildren<QLabel *>())
        if (shown(l) && !l->text().isEmpty())
            labels.push_back(l);
    std::vector<QListWidget *> lists;
    if (auto *self = qobject_cast<QListWidget *>(window))
        lists.push_back(self);
    for (QListWidget *l : window->findChildren<QListWidget *>())
        if (shown(l))
            lists.push_back(l);

    // the picture without those texts
    std::vector<std::pair<QWidget *, QPalette>> saved;
    for (QLabel *l : labels) {
        saved.emplace_back(l, l->palette());
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, Qt::transparent);
        l->setPalette(p);
    }
    for (QListWidget *l : lists) {
        saved.emplace_back(l, l->palette());
        QPalette p = l->palette();
        p.setColor(QPalette::Text, Qt::transparent);
        p.setColor(QPalette::HighlightedText, Qt::transparent);
        l->setPalette(p);
    }
    QPixmap picture = window->grab();
    picture.setDevicePixelRatio(1);
    for (auto &[w, p] : saved)
        w->setPalette(p);

    painter.save();
    painter.translate(target.topLeft());
    painter.scale(double(target.width()) / window->width(), double(target.height()) / window->height());
    // from here on in the window's pixels
    painter.drawPixmap(QRect(QPoint(0, 0), window->size()), picture);
    if (chart && shown(chart))
        chart->render(&painter, QRectF(inWindow(chart, window)), chart->viewport()->rect(), Qt::IgnoreAspectRatio);
    for (QLabel *l : labels) {
        painter.setFont(screenFont(l));
        painter.setPen(l->palette().color(QPalette::WindowText));
        const QRect r = inWindow(l, window);
        painter.drawText(l->contentsRect().translated(r.topLeft()), int(l->alignment()), l->text());
    }
    for (QListWidget *l : lists) {
        painter.setFont(screenFont(l));
        painter.setPen(l->palette().color(QPalette::Text));
        const QRect port = inWindow(l->viewport(), window);
        for (int i = 0; i < l->count(); ++i) {
            const QRect r = l->visualItemRect(l->item(i)).translated(port.topLeft()).intersected(port);
            if (!r.isEmpty())
                painter.drawText(r.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, l->item(i)->text());
        }
    }
    painter.restore();
}

} // namespace fk
