#pragma once
// The one way windows of both programs build their controls: every control is
// created through these helpers, which give it its control name as objectName
// (the name the window's member carries), so tests and people find it by name.
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QRect>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>

#include <utility>

namespace fk {

// Gives o the objectName name and returns it.
template<class T>
T *named(T *o, const char *name)
{
    o->setObjectName(QLatin1String(name));
    return o;
}
template<class T>
T *named(T *o, const QString &name)
{
    o->setObjectName(name);
    return o;
}

// A new W child of parent, named; args go before the parent argument of W's
// constructor (make<QLabel>(p, "Label1", text) is new QLabel(text, p)).
template<class W, class Name, class... Args>
W *make(QWidget *parent, const Name &name, Args &&...args)
{
    return named(new W(std::forward<Args>(args)..., parent), name);
}

// The same, placed at geo in its parent (panels whose geometry matters).
template<class W, class Name, class... Args>
W *place(QWidget *parent, const Name &name, const QRect &geo, Args &&...args)
{
    W *w = make<W>(parent, name, std::forward<Args>(args)...);
    w->setGeometry(geo);
    return w;
}

// A top-level menu of bar; its item in the bar carries the menu's name too.
inline QMenu *menu(QMenuBar *bar, const char *name, const QString &title)
{
    QMenu *m = named(new QMenu(title, bar), name);
    bar->addMenu(m);
    named(m->menuAction(), name);
    return m;
}

// A submenu of parent, named like menu().
inline QMenu *submenu(QMenu *parent, const char *name, const QString &title)
{
    QMenu *m = named(new QMenu(title, parent), name);
    parent->addMenu(m);
    named(m->menuAction(), name);
    return m;
}

// A menu item of m; a receiver and slot connect its triggered signal.
inline QAction *action(QMenu *m, const char *name, const QString &text)
{
    QAction *a = named(new QAction(text, m), name);
    m->addAction(a);
    return a;
}
template<class R, class Slot>
QAction *action(QMenu *m, const char *name, const QString &text, R *receiver, Slot slot)
{
    QAction *a = action(m, name, text);
    QObject::connect(a, &QAction::triggered, receiver, slot);
    return a;
}

// A tool button of bar, with its hint; a receiver and slot connect its click.
inline QToolButton *tool(QToolBar *bar, const char *name, const QString &hint, const QIcon &icon = QIcon())
{
    QToolButton *b = named(new QToolButton(bar), name);
    b->setToolTip(hint);
    b->setIcon(icon);
    bar->addWidget(b);
    return b;
}
template<class R, class Slot>
QToolButton *tool(QToolBar *bar, const char *name, const QString &hint, const QIcon &icon, R *receiver, Slot slot)
{
    QToolButton *b = tool(bar, name, hint, icon);
    QObject::connect(b, &QToolButton::clicked, receiver, slot);
    return b;
}

} // namespace fk
