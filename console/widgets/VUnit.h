#pragma once
#include "console/devices/VUnitBase.h"

#include <QWidget>

// The panel of one virtual device on its form: its numbered name and comment, the
// normal and maximized view (a click switches), linking to another unit by dropping
// it on this one, and its section of the project file.
class TVirtualUnit : public QWidget, public TVirtualUnitBase
{
    Q_OBJECT
public:
    explicit TVirtualUnit(QWidget *parent = nullptr);

    void SetLinkEnabled(bool on) override;

    int UnitTop() const override { return y(); }
    int UnitLeft() const override { return x(); }
    int UnitHeight() const override { return height(); }
    void SetUnitTop(int v) override { move(x(), v); }
    void SetUnitLeft(int v) override { move(v, y()); }
    void SetUnitWidth(int v) override { resize(v, height()); }
    void SetUnitHeight(int v) override { resize(width(), v); }
    void Repaint() override { update(); }
    void RepaintParent() override;
    void BringToFront() override { raise(); }
    void SetHintText(const QString &text) override { setToolTip(text); }
    void TakeFocus() override { setFocus(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    QPoint m_pressAt;
    bool m_pressed = false;
};
