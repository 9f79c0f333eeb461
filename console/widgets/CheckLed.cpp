/*
 * Draws a round lamp beside a caption and steps its state on a click or key. The state is a colour
 * plus a lighted flag; LampColours turns the two into drawing colours, and paintEvent uses those
 * inside the square given by LampRect. Toggle is the one path for mouse and keyboard input, and it
 * emits OnClick before it changes the state. Setting a caption or changing the font resizes the
 * control to fit.
 */
#include "console/widgets/CheckLed.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace {

const QColor kBlack(0, 0, 0), kWhite(255, 255, 255), kGray(128, 128, 128), kBlue(0, 0, 255),
    kNavy(0, 0, 128), kAqua(0, 255, 255), kLime(0, 255, 0), kGreen(0, 128, 0), kFuchsia(255, 0, 255),
    kPurple(128, 0, 128), kRed(255, 0, 0), kMaroon(128, 0, 0), kYellow(255, 255, 0), kOlive(128, 128, 0);

} // namespace

TCheckLED::TCheckLED(QWidget *parent)
    : QWidget(parent)
    , m_color(palette().color(QPalette::Window))
{
    setFocusPolicy(Qt::StrongFocus);   // TabStop
    resize(120, 20);
    // A renamed lamp takes its new name as caption, keeping its size.
    connect(this, &QObject::objectNameChanged, this, [this](const QString &name) {
        m_caption = name;
        update();
    });
}

void TCheckLED::SetLEDColor(TLEDColor c)
{
    if (c == m_ledColor)
        return;
    m_ledColor = c;
    update(LampRect());
}

void TCheckLED::SetLighted(bool on)
{
    if (on == m_lighted)
        return;
    m_lighted = on;
    update(LampRect());
}

void TCheckLED::SetAlignment(TAlignment a)
{
    m_alignment = a;
    update();
}

void TCheckLED::SetCaption(const QString &caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    fitToCaption();
}

// The lamp takes a square as wide as the control is high, so the width is the text plus that
// height plus 2 pixels. A font 14 pixels high gives a height of 16 and a width of text + 18.
void TCheckLED::fitToCaption()
{
    const QFontMetrics fm(font());
    const int h = fm.height() + 2;
    resize(fm.horizontalAdvance(m_caption) + h + 2, h);
    update();
}

QRect TCheckLED::LampRect() const
{
    // The square's side is the control's height: at 120 x 20 the lamp covers x 0..19, or 100..119
    // when right-justified.
    const int h = height();
    if (m_alignment == taRightJustify)
        return QRect(QPoint(width() - h, 0), QPoint(width() - 1, h - 1));
    return QRect(QPoint(0, 0), QPoint(h - 1, h - 1));
}

TCheckLED::TLampColours TCheckLED::LampColours() const
{
    // An unlit lamp is grey whatever its colour, so m_ledColor survives being switched off.
    // Lighted with LedOff gives plain black.
    if (!m_lighted)
        return {kGray, kBlack, kWhite, kWhite};
    switch (m_ledColor) {
    case LedBlue: return {kBlue, kNavy, kWhite, kYellow};
    case LedCyan: return {kAqua, kBlue, kWhite, kBlack};
    case LedGreen: return {kLime, kGreen, kWhite, kBlack};
    case LedMagenta: return {kFuchsia, kPurple, kWhite, kBlack};
    case LedRed: return {kRed, kMaroon, kWhite, kYellow};
    case LedWhite: return {kWhite, kBlack, kWhite, kBlack};
    case LedYellow: return {kYellow, kOlive, kWhite, kBlack};
    case LedOff: break;
    }
    return {kBlack, kBlack, kBlack, kBlack};
}

void TCheckLED::Toggle()
{
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    // A directly connected slot runs before the step: it reads the old state, and whatever it sets
    // is what gets stepped.
    Q_EMIT OnClick();
    // The lamp steps itself: to the next colour of the toggle set, or on and off.
    if (!m_toggleSet.isEmpty()) {
        // The search runs upwards through the enum and wraps from LedOff (7) to LedBlue (0). With
        // the set {LedGreen, LedRed}, green (2) tries 3 and takes 4; red (4) passes 5, 6, 7, 0 and
        // 1 and takes 2. It ends because the set is not empty. An unlit lamp counts from 7, so it
        // lights in the lowest colour of the set.
        int c = m_lighted ? int(m_ledColor) : int(LedOff);
        do
            c = (c + 1) % (int(LedOff) + 1);
        while (!m_toggleSet.contains(TLEDColor(c)));
        if (c == LedOff) {
            m_lighted = false;
        } else {
            m_ledColor = TLEDColor(c);
            m_lighted = true;
        }
    } else {
        m_lighted = !m_lighted;
    }
    update();
}

void TCheckLED::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect sq = LampRect();
    const int w = width(), h = height();
    // A control no wider than its height has room for the lamp only, and the caption is skipped.
    if (w > h) {
        const QRect rest = m_alignment == taRightJustify ? QRect(0, 0, w - h, h) : QRect(h, 0, w - h, h);
        p.fillRect(rest, m_color);
        p.setFont(font());
        p.setPen(palette().color(QPalette::WindowText));
        const QFontMetrics fm(font());
        const int top = (h - fm.height()) / 2;
        p.drawText(rest.left() + 1, top + fm.ascent(), m_caption);
    }

    const TLampColours c = LampColours();
    const int L = sq.left(), T = sq.top(), R = sq.right(), B = sq.bottom();
    const int cx = (L + R) / 2, cy = (T + B) / 2;
    p.setPen(QPen(c.rim, 1));
    p.setBrush(c.fill);
    p.drawEllipse(QRect(L + 1, T + 1, R - L - 2, B - T - 2));
    p.setBrush(Qt::NoBrush);
    if (m_lighted) {
        // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock, so 270
        // * 16 with a span of 90 * 16 is the lower right quarter.
        p.setPen(QPen(c.rim, 2));
        p.drawArc(QRect(L + 2, T + 2, R - L - 4, B - T - 4), 270 * 16, 90 * 16);   // lower right
    }
    p.setPen(QPen(c.gloss, 1));
    // The four arcs share their top left corner and grow by 2 pixels a step, which spreads the
    // gloss into a crescent. In a 20-pixel square their sizes are 11, 13, 15 and 17.
    for (int k = 0; k <= 3; ++k)
        p.drawArc(QRect(L + 3, T + 3, R - 5 + 2 * k - (L + 3), B - 5 + 2 * k - (T + 3)), 90 * 16, 90 * 16);   // upper left
    if (hasFocus()) {
        p.setPen(QPen(c.cross, 1));
        p.drawLine(L + 3, cy, R - 3, cy);
        p.drawLine(cx, T + 3, cx, B - 3);
    }
}

void TCheckLED::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        Toggle();
    // Other buttons do nothing but are accepted too, so the press does not travel on to the
    // parent.
    event->accept();
}

void TCheckLED::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        Toggle();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void TCheckLED::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    // The cross in the lamp marks the focus, so gaining or losing it needs a repaint.
    update();
}

void TCheckLED::focusOutEvent(QFocusEvent *event)
{
    QWidget::focusOutEvent(event);
    update();
}

void TCheckLED::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        fitToCaption();
}
