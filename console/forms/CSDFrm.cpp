/*
 * Puts a modem call on screen as a small frameless window that stays on top. The modem base class
 * reports through ShowWindow, CloseWindow and StateShown, and the window turns the state number
 * into a line of text and a picture. A click on the big button waits until the link is free, then
 * EndCall hangs up, closes the device windows, disconnects and hides the window, which brings the
 * device list back. The position is read from the settings file on construction and written back
 * on destruction. The top line doubles as the drag handle, served by an event filter.
 */
#include "console/forms/CSDFrm.h"

#include "common/IniFile.h"
#include "common/PumpWait.h"
#include "common/forms/FormKit.h"
#include "common/forms/WindowPlace.h"
#include "console/forms/Peers.h"
#include "console/link/ConnectLink.h"
#include "console/link/KorvexIni.h"
#include "console/link/ProgramEnd.h"

#include <QApplication>
#include <QEvent>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>

TCSDForm *CSDForm = nullptr;

namespace {

const QString kSection = QStringLiteral("CSD");
// Picture size and button icon size are the same. The window is 151 high and the top line takes
// 24, which leaves 127 for a picture of 122.
constexpr int PictureWidth = 128;
constexpr int PictureHeight = 122;
// The band is exclusive: a window edge at -9 to 9 snaps to 0, one at 10 does not.
constexpr int SnapBand = 10;

// A telephone handset on a round plate: resting while the call is closed, lifted
// with waves while dialling, and laid down with an arrow under it on the red plate of
// a call that is up, which the button ends.
enum class THandset { Resting, Lifted, HungUp };

// Draws in layers: plate, handset, then the arrow or the waves over them. The pose moves just the
// handset; waves is the number of arcs, and 0 draws none.
QPixmap statePicture(const QColor &plate, const QColor &handset, int waves, THandset pose)
{
    QPixmap pm(PictureWidth, PictureHeight);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(14, 11, 100, 100);
    p.setPen(QPen(plate.darker(140), 3));
    p.setBrush(plate);
    p.drawEllipse(disc);

    // The handset is drawn around the plate's centre, so the shift and tilt are undone by
    // restore() before the arrow and waves, which use picture coordinates.
    p.save();
    p.translate(disc.center());
    if (pose == THandset::Lifted)
        p.rotate(-30);
    else if (pose == THandset::HungUp)
        p.translate(0, -10);
    QPainterPath receiver;
    receiver.moveTo(-34, 8);
    // The curve runs from (-34, 8) to (34, 8), close to the middles of the two rounded ends drawn
    // below.
    receiver.cubicTo(-30, -22, 30, -22, 34, 8);
    QPen body(handset, 11, Qt::SolidLine, Qt::RoundCap);
    p.setPen(body);
    p.setBrush(Qt::NoBrush);
    p.drawPath(receiver);
    p.setPen(Qt::NoPen);
    p.setBrush(handset);
    p.drawRoundedRect(QRectF(-44, 2, 22, 14), 5, 5);
    p.drawRoundedRect(QRectF(22, 2, 22, 14), 5, 5);
    p.restore();

    if (pose == THandset::HungUp) {
        // the arrow down: the handset goes onto its hook
        const QPointF c = disc.center();
        p.setPen(Qt::NoPen);
        p.setBrush(handset);
        // With the plate's centre at (64, 61) the shaft covers y 73 to 87 and the head starts at
        // 85, so they overlap by 2 and show no gap. The handset was raised by 10 to make room.
        p.drawRect(QRectF(c.x() - 5, c.y() + 12, 10, 14));
        p.drawPolygon(QPolygonF({{c.x() - 15, c.y() + 24}, {c.x() + 15, c.y() + 24}, {c.x(), c.y() + 40}}));
    }

    p.setPen(QPen(handset, 4, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < waves; ++i) {
        const qreal r = 14 + 9 * i;
        // Angles are in sixteenths of a degree: a quarter circle from right to top around (86,
        // 30). Three waves have radii 14, 23 and 32.
        p.drawArc(QRectF(86 - r, 30 - r, 2 * r, 2 * r), 0 * 16, 90 * 16);
    }
    return pm;
}

} // namespace

// The order is the state number, since StateShown uses it as the index. Each pair is one call
// state; its second frame has a lighter plate, and while dialling also one wave in place of three.
QList<QPixmap> TCSDForm::StatePictures()
{
    const QColor grey(0xB0, 0xB0, 0xB0), amber(0xF0, 0xB0, 0x30), red(0xD8, 0x30, 0x28);
    const QColor dark(0x50, 0x50, 0x50);
    return {
        statePicture(grey, dark, 0, THandset::Resting),
        statePicture(grey.lighter(112), dark, 0, THandset::Resting),
        statePicture(amber, Qt::white, 3, THandset::Lifted),
        statePicture(amber.lighter(115), Qt::white, 1, THandset::Lifted),
        statePicture(red, Qt::white, 0, THandset::HungUp),
        statePicture(red.lighter(125), Qt::white, 0, THandset::HungUp),
    };
}

TCSDForm::TCSDForm(TConnectLink *link, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), TCSDModem(link),
      m_link(link)
{
    setObjectName(QStringLiteral("CSDForm"));
    setWindowTitle(QStringLiteral("Режим CSD"));
    setFixedSize(134, 151);

    Panel1 = fk::make<QLabel>(this, "Panel1");
    Panel1->setFixedHeight(24);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setContextMenuPolicy(Qt::CustomContextMenu);
    btnHangDown = fk::make<QToolButton>(this, "btnHangDown");
    btnHangDown->setIconSize(QSize(PictureWidth, PictureHeight));
    btnHangDown->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    btnHangDown->setToolTip(QStringLiteral("Завершить"));
    ImageList1 = StatePictures();

    PopupMenu1 = fk::named(new QMenu(this), "PopupMenu1");
    N1 = fk::action(PopupMenu1, "N1", QStringLiteral("Терминал"), this, &TCSDForm::N1Click);
    N2 = fk::action(PopupMenu1, "N2", QStringLiteral("Завершить"), this, &TCSDForm::btnHangDownClick);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1);
    layout->addWidget(btnHangDown);

    connect(btnHangDown, &QToolButton::clicked, this, &TCSDForm::btnHangDownClick);
    connect(Panel1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(Panel1->mapToGlobal(pos)); });
    Panel1->installEventFilter(this);

    // The base class reaches the port through these hooks. m_link turns null when the link is
    // destroyed, so each hook tests it and answers false or an empty number.
    PortOpen = [this] { return m_link && m_link->SerialPortOpen(); };
    OpenPort = [this] { return m_link && m_link->OpenSerialPort(); };
    TelNum = [this] { return m_link ? m_link->Settings().telNum : QString(); };
    FormCreate();
}

TCSDForm::~TCSDForm()
{
    // Set first: once it is true, FormHide no longer brings up the device list.
    m_ending = true;
    SavePlacement();
    Timer1->stop();
}

void TCSDForm::FormCreate()
{
    FConnected = false;
    RestorePlacement();
}

void TCSDForm::RestorePlacement()
{
    const TIniFile ini(KorvexIni::FileName());
    // Without a stored Left the window keeps its default place. A missing Top alone falls back to
    // the current one.
    if (!ini.ValueExists(kSection, QStringLiteral("Left")))
        return;
    PlaceWhole(this, QPoint(ini.ReadInteger(kSection, QStringLiteral("Left"), x()),
                            ini.ReadInteger(kSection, QStringLiteral("Top"), y())));
}

void TCSDForm::SavePlacement() const
{
    TIniFile ini(KorvexIni::FileName());
    ini.BeginUpdate();
    ini.WriteInteger(kSection, QStringLiteral("Left"), x());
    ini.WriteInteger(kSection, QStringLiteral("Top"), y());
    ini.EndUpdate();
}

// ---- the modem's window

void TCSDForm::ShowWindow()
{
    show();
    raise();
    activateWindow();
    // The window is active once shown: its first activation runs now, before the
    // dial moves the state on (the activation event itself comes later).
    FormActivate();
}

void TCSDForm::CloseWindow()
{
    close();
}

void TCSDForm::StateShown()
{
    Panel1->setText(TopLine());
    // The state is negative before the first activation; a number without a picture gives an empty
    // icon.
    const int s = State();
    btnHangDown->setIcon(s >= 0 && s < ImageList1.size() ? QIcon(ImageList1.at(s)) : QIcon());
}

// Device windows close before the link under them is disconnected, and the device list comes last.
// Hidden windows are skipped, as are entries with no widget.
void TCSDForm::CloseAll()
{
    if (m_link) {
        for (TDeviceWindow *w : m_link->DeviceWindows())
            if (QWidget *win = w->Window(); win && win->isVisible())
                win->close();
    }
    Peers::Get().Disconnect();
    Peers::Get().ShowDeviceList();
}

void TCSDForm::btnHangDownClick()
{
    if (!m_link) {
        EndCall();
        return;
    }
    // A click handled inside a transaction's wait or a poll step cannot send the
    // escape there: the call is ended as soon as the link is free. One more click
    // meanwhile, or while the call is being ended, is the same request.
    if (m_hangUpWaiting || m_endingCall)
        return;
    // Set before the request is handed over: if the callback ran at once and the flag were set
    // afterwards, it would stay true and later clicks would be ignored.
    m_hangUpWaiting = true;
    m_link->RunWhenIdle([this] {
        // From here m_endingCall takes over the guard against repeated clicks.
        m_hangUpWaiting = false;
        EndCall();
    });
}

void TCSDForm::EndCall()
{
    if (m_endingCall)
        return;
    m_endingCall = true;
    // No poll step reaches the modem between the hang-up and the link's close.
    if (m_link)
        m_link->SuspendPoll();
    // The hang-up has to come before CloseAll, which disconnects the link it goes through.
    HangUp();
    CloseAll();
    if (m_link)
        m_link->ResumePoll();
    // Closing hides the window, so FormHide runs within this call. The guard is dropped only
    // afterwards.
    close();
    m_endingCall = false;
}

void TCSDForm::N1Click()
{
    Peers::Get().ShowTerminal();
}

// Does its work on the first activation, while the state is still negative. The closed state is
// set before the terminal is shown and events are pumped, because both can activate windows and
// lead back here.
void TCSDForm::FormActivate()
{
    if (State() >= 0)
        return;
    Tag = CSDFrm::StateClosed;
    Peers::TPeers &peers = Peers::Get();
    const bool wasVisible = peers.TerminalVisible();
    peers.ShowTerminal();
    common::ProcessMessages();
    // A terminal that was already open stays open.
    if (!wasVisible)
        peers.HideTerminal();
}

void TCSDForm::FormHide()
{
    if (m_ending || ConnectFrm::ApplicationTerminated())
        return;
    Peers::Get().ShowDeviceList();
}

void TCSDForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for example on minimising, and does not
    // count as closing the window.
    if (!event->spontaneous())
        FormHide();
}

void TCSDForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The event comes on losing activation as well as on gaining it.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

// ---- moving by the top line

bool TCSDForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Panel1) {
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *e = static_cast<QMouseEvent *>(event);
            Panel1MouseDown(e->button(), e->position().toPoint());
            break;
        }
        case QEvent::MouseMove:
            Panel1MouseMove(static_cast<QMouseEvent *>(event)->position().toPoint());
            break;
        case QEvent::MouseButtonRelease:
            Panel1MouseUp();
            break;
        default:
            break;
        }
    }
    // The events are watched, not consumed, so the label still gets them and its context menu
    // works.
    return QWidget::eventFilter(watched, event);
}

void TCSDForm::Panel1MouseDown(Qt::MouseButton button, const QPoint &pos)
{
    // Override cursors stack in Qt. The flag keeps one push to one restore, even if a second press
    // comes before the release.
    if (button == Qt::LeftButton && !m_cursorSet) {
        QApplication::setOverrideCursor(Qt::PointingHandCursor);
        m_cursorSet = true;
    }
    m_moving = m_moveX = m_moveY = true;
    m_down = pos;
}

// pos is relative to the label, which moves with the window, so its distance from m_down is the
// step still to make. Window at 100, press at 30, pointer now at 37: the window goes to 107 and
// the pointer is at 30 in the label again.
void TCSDForm::Panel1MouseMove(const QPoint &pos)
{
    if (!m_moving)
        return;
    int left = x(), top = y();
    if (m_moveX)
        left += pos.x() - m_down.x();
    if (m_moveY)
        top += pos.y() - m_down.y();
    // The screen's top and left edges hold the window until the pointer moves on.
    if (top > -SnapBand && top < SnapBand) {
        top = 0;
        // An axis that snapped stops following while the pointer is within 10 of the press point.
        // The window stands still, so the distance grows: at 11 the axis is freed, and the next
        // move, say 12, puts the window at 12, outside the band.
        m_moveY = std::abs(pos.y() - m_down.y()) > SnapBand;
    }
    if (left > -SnapBand && left < SnapBand) {
        left = 0;
        m_moveX = std::abs(pos.x() - m_down.x()) > SnapBand;
    }
    move(left, top);
}

void TCSDForm::Panel1MouseUp()
{
    if (m_cursorSet) {
        QApplication::restoreOverrideCursor();
        m_cursorSet = false;
    }
    m_moving = false;
}
