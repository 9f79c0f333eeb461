/*
 * Builds the shaped panel window of an instrument: a drawn housing, a text display, six keys,
 * three labels and a context menu. The window is a TPanelWindow and a TAnotherDevice in one; key
 * clicks end in KeyPressed, while DisplayChanged and LabelsChanged copy the current texts into the
 * widgets. The constructor creates the widgets first and fills them afterwards, as the refresh
 * methods use them without a null check. Other windows are reached through Peers, and actions that
 * must not cut into a link exchange are put off with OpenWhenOutOfStep or RunWhenIdle.
 */
#include "console/forms/AnotherFrm.h"

#include "common/forms/FormKit.h"
#include "common/forms/WindowPlace.h"
#include "console/forms/Peers.h"
#include "console/link/LinkPort.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <QToolButton>

TAnother_Form *Another_Form = nullptr;

namespace {

constexpr int PanelWidth = 507;
constexpr int PanelHeight = 167;
// One row more than the picture. The window's mask ends at row 166, so the extra row does not
// show.
constexpr int ClientHeight = 168;

// Left and right (first column outside) of each row of the shape.
QList<TRegionRow> shapeRows()
{
    // The right bound is exclusive: row 0 covers columns 5 to 499. The shorter rows at the top and
    // bottom round the corners, and rows 3 to 164 have the full width.
    QList<TRegionRow> rows;
    rows << TRegionRow{0, 5, 500} << TRegionRow{1, 3, 503} << TRegionRow{2, 1, 504};
    for (int y = 3; y <= 164; ++y)
        rows << TRegionRow{y, 0, 505};
    rows << TRegionRow{165, 1, 504} << TRegionRow{166, 3, 503};
    return rows;
}

// Shared by the painted recess and the display widget, so both move together. The recess reaches 6
// pixels further on each side, from (18, 28) with a size of 290 by 118.
const QRect kDisplay(24, 34, 278, 106);

// Glyph of a key: an arrow (left, down, right, up) or a caption.
QIcon arrowGlyph(int tag)
{
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xE8, 0xE8, 0xE8));
    QPolygonF arrow;
    switch (tag) {
    case Another_Frm::tagLeft: arrow = QPolygonF({{3, 10}, {16, 3}, {16, 17}}); break;
    case Another_Frm::tagDown: arrow = QPolygonF({{10, 17}, {3, 4}, {17, 4}}); break;
    case Another_Frm::tagRight: arrow = QPolygonF({{17, 10}, {4, 3}, {4, 17}}); break;
    // Every tag other than left, down and right gets the up arrow, so captioned keys must not be
    // sent here.
    default: arrow = QPolygonF({{10, 3}, {3, 16}, {17, 16}}); break;
    }
    p.drawPolygon(arrow);
    return QIcon(pm);
}

} // namespace

QRegion TAnother_Form::MakeRegion()
{
    const QList<TRegionRow> rows = shapeRows();
    // The leading colons pick the free function; without them the name would find this class's own
    // method, which takes no arguments.
    return ::MakeRegion(rows.constData(), int(rows.size()));
}

QPixmap TAnother_Form::PanelPicture()
{
    QPixmap pm(PanelWidth, PanelHeight);
    // A new pixmap has undefined content, and the corners outside the shape are not painted later,
    // so they must be cleared here.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // the body follows the shape row by row, shaded from top to bottom
    QLinearGradient body(0, 0, 0, PanelHeight);
    body.setColorAt(0, QColor(0x5A, 0x62, 0x6C));
    body.setColorAt(1, QColor(0x2E, 0x33, 0x3A));
    // Only the gradient needs the clip, as it fills the whole rectangle. The parts drawn
    // afterwards lie inside the shape, so clipping is switched off again.
    p.setClipRegion(MakeRegion());
    p.fillRect(pm.rect(), body);
    p.setClipping(false);
    p.setRenderHint(QPainter::Antialiasing);
    // a rim inside the edge
    p.setPen(QPen(QColor(0x80, 0x88, 0x92), 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(4.5, 4.5, 496, 157), 6, 6);
    // the display's recess
    p.setPen(QPen(QColor(0x1A, 0x1D, 0x22), 3));
    p.setBrush(QColor(0x22, 0x26, 0x2C));
    p.drawRoundedRect(QRectF(kDisplay.adjusted(-6, -6, 6, 6)), 5, 5);
    // the keypad's plate
    p.setPen(QPen(QColor(0x24, 0x28, 0x2E), 2));
    p.setBrush(QColor(0x46, 0x4D, 0x56));
    p.drawRoundedRect(QRectF(318, 88, 172, 64), 6, 6);
    // the labels' strip
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD8, 0xDC, 0xE0));
    p.drawRoundedRect(QRectF(318, 14, 172, 66), 4, 4);
    return pm;
}

TAnother_Form::TAnother_Form(TLinkPort *link, QWidget *parent)
    : TPanelWindow(parent)
    , TAnotherDevice(link)
{
    setObjectName(QStringLiteral("Another_Form"));
    setWindowTitle(QStringLiteral("Сторонние приборы"));
    // buildWindow must come first: FormCreate clears the labels and refreshes the display, which
    // exist only after it.
    buildWindow();
    FormCreate();
}

TAnother_Form::~TAnother_Form()
{
    // An exchange under way ends before the window goes.
    if (TLinkPort *link = Link())
        link->ReleasePollStep();
}

// The tag is stored as a property on the button and read back in LeftBtnClick, so one handler
// serves all six keys. The button is a child of the window and goes with it.
QToolButton *TAnother_Form::key(const char *name, int tag, const QRect &geo)
{
    QToolButton *b = fk::place<QToolButton>(this, name, geo);
    b->setProperty("Tag", tag);
    // A click leaves the keyboard focus where it was, so key presses keep going to the window.
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(20, 20));
    b->setStyleSheet(QStringLiteral("QToolButton { background: #2A2F36; color: #E8E8E8; border: 1px solid #15181C;"
                                    " border-radius: 4px; font-weight: bold; }"
                                    "QToolButton:pressed, QToolButton:checked { background: #15181C; }"));
    connect(b, &QToolButton::clicked, this, [this, b] { LeftBtnClick(b); });
    return b;
}

void TAnother_Form::buildWindow()
{
    setFixedSize(PanelWidth, ClientHeight);
    setFocusPolicy(Qt::StrongFocus);

    img_Another = fk::place<QLabel>(this, "img_Another", QRect(0, 0, PanelWidth, PanelHeight));
    img_Another->setPixmap(PanelPicture());
    img_Another->setProperty("Tag", 0);
    SetPicture(img_Another);

    DisplayPnl = fk::place<QFrame>(this, "DisplayPnl", kDisplay);
    memDisplay = fk::place<QPlainTextEdit>(DisplayPnl, "memDisplay", QRect(QPoint(0, 0), kDisplay.size()));
    // Disabled as well as read-only, so the display takes neither focus nor mouse input. With both
    // scroll bars off, what is in sight depends on the cursor that DisplayChanged sets.
    memDisplay->setEnabled(false);
    memDisplay->setReadOnly(true);
    memDisplay->setLineWrapMode(QPlainTextEdit::NoWrap);
    memDisplay->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memDisplay->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memDisplay->setFrameShape(QFrame::NoFrame);
    QFont mono(QStringLiteral("Courier New"));
    mono.setPixelSize(13);
    mono.setBold(true);
    // If the named font is not installed, the hint asks for another typewriter face, so the
    // character columns still line up.
    mono.setStyleHint(QFont::TypeWriter);
    memDisplay->setFont(mono);

    const auto label = [this](const char *name, int top, const QString &hint) {
        QLabel *l = fk::place<TPanelLabel>(this, name, QRect(322, top, 166, 18));
        l->setToolTip(hint);
        l->setStyleSheet(QStringLiteral("color: #102040; background: transparent;"));
        return l;
    };
    ModelST = label("ModelST", 18, QStringLiteral("Модель"));
    NumST = label("NumST", 38, QStringLiteral("Номер прибора"));
    VerST = label("VerST", 58, QStringLiteral("Версия прошивки "));

    using namespace Another_Frm;
    EscBtn = key("EscBtn", tagEsc, QRect(330, 94, 46, 24));
    UpBtn = key("UpBtn", tagUp, QRect(381, 94, 46, 24));
    EnterBtn = key("EnterBtn", tagEnter, QRect(432, 94, 46, 24));
    LeftBtn = key("LeftBtn", tagLeft, QRect(330, 122, 46, 24));
    DownBtn = key("DownBtn", tagDown, QRect(381, 122, 46, 24));
    RightBtn = key("RightBtn", tagRight, QRect(432, 122, 46, 24));
    EscBtn->setText(QStringLiteral("Esc"));
    EnterBtn->setText(QStringLiteral("Enter"));
    // The picture is chosen by the Tag property that key() has set, so this loop must follow the
    // key() calls above.
    for (QToolButton *b : {LeftBtn, DownBtn, RightBtn, UpBtn})
        b->setIcon(arrowGlyph(b->property("Tag").toInt()));

    Timer1 = fk::named(new QTimer(this), "Timer1");
    Timer1->setInterval(10000);
    // The timer repeats by itself; Timer1Timer stops it, which makes each start good for one
    // timeout after ten seconds.
    Timer1->setSingleShot(false);
    connect(Timer1, &QTimer::timeout, this, &TAnother_Form::Timer1Timer);

    PopupMenu1 = fk::named(new QMenu(this), "PopupMenu1");
    mTypeOfUnit = fk::action(PopupMenu1, "mTypeOfUnit", QStringLiteral("Список приборов"), this,
                             &TAnother_Form::mTypeOfUnitClick);
    ParamMnuItem = fk::action(PopupMenu1, "ParamMnuItem", QStringLiteral("Настройка подключения"), this,
                              &TAnother_Form::ParamMnuItemClick);
    ParamMnuItem->setVisible(false);
    N2 = fk::action(PopupMenu1, "N2", QStringLiteral("Дополнительные настройки"), this, &TAnother_Form::N2Click);
    N4 = fk::action(PopupMenu1, "N4", QStringLiteral("Внутренние настройки"));
    N4->setEnabled(false);
    TermMnuItem = fk::action(PopupMenu1, "TermMnuItem", QStringLiteral("Терминал"), this,
                             &TAnother_Form::TermMnuItemClick);
    AboutMnuItem = fk::action(PopupMenu1, "AboutMnuItem", QStringLiteral("О программе..."), this,
                              &TAnother_Form::AboutMnuItemClick);
    ExitMnuItem = fk::action(PopupMenu1, "ExitMnuItem", QStringLiteral("Выход"), this,
                             &TAnother_Form::ExitMnuItemClick);
}

void TAnother_Form::FormCreate()
{
    // The mask cuts the window to the same rows that PanelPicture clips the body to, so the
    // painted edge and the window's edge agree.
    setMask(MakeRegion());
    NumST->clear();
    ModelST->clear();
    VerST->clear();
    DisplayChanged();
    PlaceCentred(this, QGuiApplication::primaryScreen());
}

// ---- the device's state on screen

void TAnother_Form::DisplayChanged()
{
    const QString text = DisplayText();
    const QString shown = memDisplay->toPlainText();
    // Unchanged text is not set again, because setPlainText would throw the view back to the top.
    // With "A" shown, "A" plus a new line "B" counts as added and scrolls to the end, while "AB"
    // counts as a new display.
    if (shown != text) {
        // Lines added below what is shown come into sight; a new display starts at the top.
        const bool added = !shown.isEmpty() && text.startsWith(shown + QLatin1Char('\n'));
        memDisplay->setPlainText(text);
        memDisplay->moveCursor(added ? QTextCursor::End : QTextCursor::Start);
        memDisplay->ensureCursorVisible();
    }
    // The colour is set on every call, since DisplayGood can change while the text stays the same.
    memDisplay->setStyleSheet(DisplayGood() ? QStringLiteral("QPlainTextEdit { background: yellow; color: black; }")
                                            : QStringLiteral("QPlainTextEdit { background: silver; color: black; }"));
}

void TAnother_Form::LabelsChanged()
{
    ModelST->setText(ModelText());
    NumST->setText(NumText());
    VerST->setText(VerText());
}

void TAnother_Form::StartSession()
{
    TAnotherDevice::StartSession();
    // The picture's Tag is 0 from the start of a session until ShowWindow sets it to 1.
    img_Another->setProperty("Tag", 0);
}

void TAnother_Form::ShowDeviceList()
{
    Peers::Get().ShowDeviceList();
}

void TAnother_Form::ShowWindow()
{
    show();
    raise();
    img_Another->setProperty("Tag", 1);
}

void TAnother_Form::ShowConnection()
{
    Peers::Get().EditConnection();
}

void TAnother_Form::StartConnectTimer()
{
    // Starting a timer that is already running begins its ten seconds again.
    Timer1->start();
}

void TAnother_Form::Timer1Timer()
{
    // Stopped before the call, so a restart made inside ConnectTimeout would stay in force.
    Timer1->stop();
    ConnectTimeout();
}

// ---- window events

void TAnother_Form::FormHide()
{
    if (Peers::Get().StartWindowEnabled())
        Peers::Get().ShowDeviceList();
}

// Returns null for a key without a button. LeftBtnClick accepts that null and does nothing.
QToolButton *TAnother_Form::KeyButton(int key) const
{
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Up: return LeftBtn;
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter: return DownBtn;
    case Qt::Key_Right:
    case Qt::Key_Escape: return RightBtn;
    default: return nullptr;
    }
}

// ---- dragging by the picture

void TAnother_Form::SetQX7MSettingsWindow(TStatQX7MView *view, QWidget *window)
{
    // The view goes to the device side and the window that holds it to the panel side, so both
    // must be passed together to stay in step.
    SetQX7MSettingsView(view);
    SetCompanion(window);
}

void TAnother_Form::PlaceCompanions()
{
    Peers::Get().PlaceConnectionWindow(this);
    TPanelWindow::PlaceCompanions();
}

// ---- keys

void TAnother_Form::LeftBtnClick(QToolButton *Sender)
{
    // Without a connected link the click has no effect, and the key is not shown pressed either.
    if (!Sender || !Link() || !Link()->Connected())
        return;
    KeyPressed(Sender->property("Tag").toInt());
    // shown pressed for a moment, without holding up the poll
    Sender->setDown(true);
    // The clicked signal comes after the button is released, so the pressed look has to be set by
    // hand and taken back after 100 ms. The guarded pointer covers a button deleted in between,
    // and naming this as context drops the call if the window goes first.
    QPointer<QToolButton> b(Sender);
    QTimer::singleShot(100, this, [b] {
        if (b)
            b->setDown(false);
    });
}

// ---- context menu

void TAnother_Form::mTypeOfUnitClick()
{
    Peers::Get().ShowDeviceList();
}

void TAnother_Form::ParamMnuItemClick()
{
    Peers::Get().EditNewConnection();
}

void TAnother_Form::N2Click()
{
    Peers::Get().ShowSettings();
}

void TAnother_Form::TermMnuItemClick()
{
    Peers::Get().ShowTerminal();
}

void TAnother_Form::AboutMnuItemClick()
{
    // The box opens once a poll step the choice came in has ended, so the poll goes on.
    OpenWhenOutOfStep(Link(), [] { Peers::Get().ShowAbout(); });
}

void TAnother_Form::ExitMnuItemClick()
{
    // "END" and the modem's hang-up need the link: they wait for a transaction under way.
    const auto exit = [this] {
        // The order matters: the session's end is sent while the modem still holds the line, then
        // the line is dropped, and the window closes last.
        EndSession();
        Peers::Get().HangUpModem();
        Peers::Get().EndProgram();
        close();
    };
    RunWhenIdle(Link(), exit);
}

// popup returns at once, so the menu has to outlive this handler, which it does as a child of the
// window. It takes screen coordinates, hence globalPos.
void TAnother_Form::contextMenuEvent(QContextMenuEvent *event)
{
    // Without a loop of its own, so a poll step the right click came in goes on.
    PopupMenu1->popup(event->globalPos());
}
