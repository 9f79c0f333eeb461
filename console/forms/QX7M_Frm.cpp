/*
 * Draws and runs the panel window of a device whose logic it inherits: the class is both a
 * TPanelWindow and a TQX7MDevice, so there is no separate panel object. Key clicks go to the
 * inherited PressKey, and DisplayChanged and LabelsChanged put the device's texts on the labels.
 * The picture is painted in code from the same outline that masks the window, so the two always
 * match. Boxes and commands that must not disturb an exchange are handed to OpenWhenOutOfStep or
 * RunWhenIdle together with the link.
 */
#include "console/forms/QX7M_Frm.h"

#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "common/forms/WindowPlace.h"
#include "console/forms/Peers.h"
#include "console/link/LinkPort.h"

#include <QContextMenuEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLinearGradient>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

TQX7M_Form *QX7M_Form = nullptr;

using namespace QX7M_Frm;

namespace {

// The panel's outline: rows, and the first and last column each covers.
struct TOutlineBand
{
    // Both ends are inclusive, for rows and for columns alike.
    int firstRow, lastRow, firstColumn, lastColumn;
};
// The bands follow one another without a gap from row 0 to row 274, and a row missed out would be
// cut from the window. The full width is columns 0 to 414; the shorter rows at the top and bottom
// round the corners.
constexpr TOutlineBand kOutline[] = {
    {0, 0, 3, 411},     {1, 1, 2, 412},     {2, 3, 1, 413},   {4, 269, 0, 414},
    {270, 271, 1, 413}, {272, 272, 2, 412}, {273, 273, 3, 411}, {274, 274, 5, 409},
};

const QColor kInk(0x20, 0x24, 0x28);

// Glyphs of the keys: arrows, Esc (a cross), Sys (a ring), Enter (a bent arrow) and
// the menu key (three bars).
QIcon glyph(int key)
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // Ink brush and no pen suit the filled arrows. The glyphs made of lines set a pen of their own
    // below.
    p.setBrush(kInk);
    p.setPen(Qt::NoPen);
    switch (key) {
    case keyLeft: p.drawPolygon(QPolygonF({{5, 12}, {18, 4}, {18, 20}})); break;
    case keyDown: p.drawPolygon(QPolygonF({{12, 19}, {4, 6}, {20, 6}})); break;
    case keyRight: p.drawPolygon(QPolygonF({{19, 12}, {6, 4}, {6, 20}})); break;
    case keyEsc:
        p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(6, 6, 18, 18);
        p.drawLine(18, 6, 6, 18);
        break;
    case keySys:
        // Without this the ink brush would fill the ring and turn it into a disc.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kInk, 3));
        p.drawEllipse(QPointF(12, 12), 7, 7);
        break;
    // The braces limit the scope of path. Without them the jump to the default label would pass
    // its initialisation, which C++ does not allow.
    case keyEnter: {
        // An open path is still filled as if it were closed, so with the brush on, the corner
        // between the two strokes would become a solid triangle.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath path;
        path.moveTo(19, 5);
        path.lineTo(19, 14);
        path.lineTo(8, 14);
        p.drawPath(path);
        p.setPen(Qt::NoPen);
        p.setBrush(kInk);
        // The head's back edge is at x 10 while the line ends at x 8, so the two overlap and leave
        // no gap.
        p.drawPolygon(QPolygonF({{3, 14}, {10, 9}, {10, 19}}));
        break;
    }
    // Any number without a glyph of its own ends here. The menu key asks for glyph 0, so a key
    // given the number 0 would take its picture.
    default:
        p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
        for (int y : {7, 12, 17})
            p.drawLine(5, y, 19, y);
        break;
    }
    return QIcon(pm);
}

} // namespace

TQX7M_Form::TQX7M_Form(TLinkPort *link, QWidget *parent)
    : TPanelWindow(parent)
    , TQX7MDevice(link)
{
    setObjectName(QStringLiteral("QX7M_Form"));
    buildWindow();
    FormCreate();
}

// The body runs while the TQX7MDevice base is still whole, so Link() can be asked here. It may
// return null.
TQX7M_Form::~TQX7M_Form()
{
    // A transaction under way ends before the window goes.
    if (TLinkPort *link = Link())
        link->ReleasePollStep();
}

// Turns the bands into one entry per row, 275 in all, on the first call and keeps them for the
// life of the program, so the returned reference stays valid. The end column becomes exclusive:
// band {0, 0, 3, 411} gives {0, 3, 412}.
const std::vector<TRegionRow> &TQX7M_Form::Outline()
{
    static const std::vector<TRegionRow> rows = [] {
        std::vector<TRegionRow> r;
        for (const TOutlineBand &b : kOutline)
            for (int y = b.firstRow; y <= b.lastRow; ++y)
                r.push_back({y, b.firstColumn, b.lastColumn + 1});   // the last column is covered
        return r;
    }();
    return rows;
}

// The limits themselves are outside the spot: it covers x 61 to 79 and y 41 to 49. That is plain
// case between the label strip and the bezel, so nothing in the picture marks it.
bool TQX7M_Form::InServiceSpot(const QPoint &pos)
{
    return pos.x() > 60 && pos.x() < 80 && pos.y() > 40 && pos.y() < 50;
}

// Paints the fixed background from back to front: case, border, label strip, bezel, key field. The
// rectangles are matched by hand to the widget positions in buildWindow, so the two have to be
// changed together.
QPixmap TQX7M_Form::PanelPicture()
{
    QPixmap pm(PanelWidth, PanelHeight);
    // A new pixmap is undefined, and the corners outside the outline are never painted, so they
    // have to start out transparent.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRegion shape = MakeRegion(Outline().data(), int(Outline().size()));
    // The case.
    p.setClipRegion(shape);
    QLinearGradient body(0, 0, 0, PanelHeight);
    body.setColorAt(0.0, QColor(0xE6, 0xE8, 0xEB));
    body.setColorAt(1.0, QColor(0xB8, 0xBC, 0xC2));
    p.fillRect(pm.rect(), body);
    // The clip was for the gradient alone; the border is drawn without it so that its smoothed
    // edge is not cut.
    p.setClipping(false);
    p.setPen(QPen(QColor(0x5A, 0x60, 0x68), 2));
    p.setBrush(Qt::NoBrush);
    // The pen is 2 pixels wide and centred on the rectangle's edge. Starting at 1 puts the left
    // and top strokes in pixels 0 and 1, inside the picture.
    p.drawRoundedRect(QRectF(1, 1, PanelWidth - 3, PanelHeight - 3), 5, 5);
    // The label strip above the display.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x2E, 0x3A, 0x4E));
    p.drawRoundedRect(QRectF(16, 12, PanelWidth - 32, 26), 4, 4);
    // The display's bezel.
    p.setBrush(QColor(0x30, 0x33, 0x38));
    // Leaves a margin around DisplayPnl, which is at (98, 60) and measures 220 by 46: 10 pixels at
    // the sides, 8 above and below.
    p.drawRoundedRect(QRectF(88, 52, 240, 62), 6, 6);
    // The key field.
    p.setBrush(QColor(0xCF, 0xD3, 0xD8));
    p.setPen(QPen(QColor(0x8A, 0x90, 0x98), 1));
    p.drawRoundedRect(QRectF(84, 130, 248, 118), 8, 8);
    return pm;
}

// The tag does two jobs: it selects the glyph, and Left_BtnClick sends it to the device as the
// key's number.
QToolButton *TQX7M_Form::key(const char *name, int tag, const QRect &geo)
{
    QToolButton *b = fk::place<QToolButton>(this, name, geo);
    b->setProperty("Tag", tag);
    // The button draws its own frame, because the picture has only the field behind the keys, not
    // the keys.
    b->setAutoRaise(false);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(24, 24));
    b->setIcon(glyph(tag));
    connect(b, &QToolButton::clicked, this, [this, b] { Left_BtnClick(b); });
    return b;
}

void TQX7M_Form::buildWindow()
{
    setFixedSize(PanelWidth, PanelHeight);
    setFocusPolicy(Qt::StrongFocus);

    // Created before the other children so that they are stacked above it.
    imgQX_7M = fk::place<QLabel>(this, "imgQX_7M", QRect(0, 0, PanelWidth, PanelHeight));
    imgQX_7M->setPixmap(PanelPicture());
    SetPicture(imgQX_7M);

    const auto label = [this](const char *name, const QRect &geo, const QString &hint) {
        QLabel *l = fk::place<TPanelLabel>(this, name, geo);
        l->setToolTip(hint);
        l->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
        // Mouse events pass through the label to the picture beneath, so a drag can also start on
        // the text.
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        return l;
    };
    ModelST = label("ModelST", QRect(26, 17, 90, 16), QStringLiteral("Модель"));
    NumST = label("NumST", QRect(150, 17, 120, 16), QStringLiteral("Номер прибора"));
    VerST = label("VerST", QRect(300, 17, 100, 16), QStringLiteral("Версия прошивки "));

    DisplayPnl = fk::place<QFrame>(this, "DisplayPnl", QRect(98, 60, 220, 46));
    DisplayPnl->setAutoFillBackground(true);
    DisplayPnl->setStyleSheet(QStringLiteral("QFrame#DisplayPnl { background: yellow; }"));
    QFont mono(QStringLiteral("Courier New"));
    mono.setPixelSize(19);
    mono.setBold(true);
    mono.setStyleHint(QFont::TypeWriter);
    // Measured from the font in use, because a substitute for the named font may have another
    // width. Label sizes and the offset of the marks both follow from it.
    const int charWidth = QFontMetrics(mono).horizontalAdvance(QLatin1Char('0'));
    // Leaves room for the extra blank that leads the line of marks. With a width of 11 the text
    // starts at 19 and the marks at 8, so the third character and mark number 3 both lie at 41.
    const int left = 8 + charWidth;
    StaticText1 = fk::place<QLabel>(DisplayPnl, "StaticText1", QRect(left, 10, 16 * charWidth + 2, 24));
    StaticText1->setFont(mono);
    StaticText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaticText1->setStyleSheet(QStringLiteral("background: yellow; color: black;"));
    // The marks begin one blank before the line, so mark i sits under character i.
    StaticText4 = fk::place<QLabel>(DisplayPnl, "StaticText4", QRect(left - charWidth, 14, 18 * charWidth + 2, 26));
    StaticText4->setFont(mono);
    StaticText4->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaticText4->setStyleSheet(QStringLiteral("background: transparent; color: black;"));
    // The marks lie over the text, so without this they would take the mouse events meant for
    // StaticText1.
    StaticText4->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The marks are transparent and on top, so the characters show through. Their label starts 4
    // pixels lower, which puts the marks below the characters.
    StaticText4->raise();

    LeftBtn = key("LeftBtn", keyLeft, QRect(104, 142, 48, 40));
    DownBtn = key("DownBtn", keyDown, QRect(184, 142, 48, 40));
    RightBtn = key("RightBtn", keyRight, QRect(264, 142, 48, 40));
    Esc_Btn = key("Esc_Btn", keyEsc, QRect(104, 198, 48, 36));
    Sys_Btn = key("Sys_Btn", keySys, QRect(184, 198, 48, 36));
    Enter_Btn = key("Enter_Btn", keyEnter, QRect(264, 198, 48, 36));
    menu_Btn = fk::place<QToolButton>(this, "menu_Btn", QRect(346, 198, 48, 36));
    menu_Btn->setProperty("Tag", int(keySys));
    menu_Btn->setFocusPolicy(Qt::NoFocus);
    menu_Btn->setIconSize(QSize(24, 24));
    menu_Btn->setIcon(glyph(0));
    // This slot does not read the tag, so a click on the menu key sends no key press to the
    // device.
    connect(menu_Btn, &QToolButton::clicked, this, &TQX7M_Form::menu_BtnClick);
    SetKeys({Enter_Btn, Esc_Btn, Sys_Btn, LeftBtn, RightBtn, DownBtn});

    PopupMenu1 = fk::named(new QMenu(this), "PopupMenu1");
    mTypeOfUnit = fk::action(PopupMenu1, "mTypeOfUnit", QStringLiteral("Список приборов"), this,
                             &TQX7M_Form::mTypeOfUnitClick);
    fk::named(PopupMenu1->addSeparator(), "N3");
    ParamMnuItem = fk::action(PopupMenu1, "ParamMnuItem", QStringLiteral("Настройка подключения"), this,
                              &TQX7M_Form::ParamMnuItemClick);
    ParamMnuItem->setVisible(false);
    N2 = fk::action(PopupMenu1, "N2", QStringLiteral("Дополнительные настройки"), this, &TQX7M_Form::N2Click);
    StatMnuItem = fk::action(PopupMenu1, "StatMnuItem", QStringLiteral("Внутренние настройки"), this,
                             &TQX7M_Form::StatMnuItemClick);
    StatMnuItem->setEnabled(false);
    TermMnuItem = fk::action(PopupMenu1, "TermMnuItem", QStringLiteral("Терминал"), this,
                             &TQX7M_Form::TermMnuItemClick);
    fk::named(PopupMenu1->addSeparator(), "N4");
    HelpMnuItem = fk::action(PopupMenu1, "HelpMnuItem", QStringLiteral("Помощь..."));
    HelpMnuItem->setVisible(false);
    AboutMnuItem = fk::action(PopupMenu1, "AboutMnuItem", QStringLiteral("О программе..."), this,
                              &TQX7M_Form::AboutMnuItemClick);
    fk::named(PopupMenu1->addSeparator(), "N5");
    ExitMnuItem = fk::action(PopupMenu1, "ExitMnuItem", QStringLiteral("Выход"), this, &TQX7M_Form::N1Click);
    // Connected to the menu itself, so the items are brought up to date before it appears, and
    // contextMenuEvent only has to open it.
    connect(PopupMenu1, &QMenu::aboutToShow, this, &TQX7M_Form::PopupMenu1Popup);
    connect(PopupMenu1, &QMenu::aboutToHide, this, &TQX7M_Form::PopupMenu1Change);

    // A separate menu for service commands, opened by PictureMouseUp after a middle click on the
    // service spot.
    PopupMenu2 = fk::named(new QMenu(this), "PopupMenu2");
    Master1 = fk::action(PopupMenu2, "Master1", QStringLiteral("Сервисный режим"), this, &TQX7M_Form::Master1Click);
    Reset1 = fk::action(PopupMenu2, "Reset1", QStringLiteral("Перезагрузка"), this, &TQX7M_Form::Reset1Click);
}

void TQX7M_Form::FormCreate()
{
    FMenuOpen = false;
    setMask(MakeRegion(Outline().data(), int(Outline().size())));
    FMessageText.clear();
    SetLabels(QString(), QString(), QString());
    FPollBusy = 0;
    PlaceCentred(this, QGuiApplication::primaryScreen());
}

// The device receives the view and the window base receives the widget. Until a window has been
// set, menu_BtnClick finds no companion and does nothing.
void TQX7M_Form::SetSettingsWindow(TStatQX7MView *view, QWidget *window)
{
    SetSettingsView(view);
    SetCompanion(window);
}

// ---- what the device holds, on screen

void TQX7M_Form::ShowForSession()
{
    show();
    raise();
}

// Both lines are set together, because a mark belongs to a position in the text.
void TQX7M_Form::DisplayChanged()
{
    StaticText1->setText(DisplayLine());
    StaticText4->setText(CursorLine());
}

void TQX7M_Form::LabelsChanged()
{
    VerST->setText(VersionText());
    NumST->setText(NumberText());
    ModelST->setText(ModelText());
}

// ---- window events

void TQX7M_Form::FormHide()
{
    if (Peers::Get().StartWindowEnabled())
        Peers::Get().ShowDeviceList();
}

// ---- dragging by the picture, and the service spot

void TQX7M_Form::PictureMouseUp(QMouseEvent *event)
{
    // The base comes first for every button, so its own handling of the release is not skipped
    // when the service menu opens.
    TPanelWindow::PictureMouseUp(event);
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::MiddleButton && InServiceSpot(pos))
        PopupMenu2->popup(this->pos() + pos);
}

void TQX7M_Form::PlaceCompanions()
{
    Peers::Get().PlaceConnectionWindow(this);
    TPanelWindow::PlaceCompanions();
}

// ---- keys

void TQX7M_Form::Left_BtnClick(QToolButton *Sender)
{
    // A key the device refuses is not shown as pressed.
    if (!Sender || !PressKey(Sender->property("Tag").toInt()))
        return;
    ShowPressed(Sender);
}

void TQX7M_Form::menu_BtnClick()
{
    // Shows the settings window and brings it to the front; a second click does not close it. The
    // link is not checked here, unlike in the menu item's enabled state.
    if (QWidget *w = Companion()) {
        w->show();
        KeepWhole(w);
        w->raise();
    }
}

void TQX7M_Form::StaticText1DblClick()
{
    // The double click may come inside an exchange's wait: the box opens once the poll
    // step has ended, and the poll goes on under it.
    OpenWhenOutOfStep(Link(), [this] {
        // FMessageText is both the starting text and the result, so the next box opens with the
        // last text entered. Cancelling sends nothing.
        if (!dlg::InputQuery(QStringLiteral("Сообщение"), QStringLiteral("На дисплей"), FMessageText))
            return;
        // Sent once the link is free.
        const QString text = FMessageText;
        // The text is captured by value because sending may have to wait, and FMessageText could
        // be edited again by then.
        RunWhenIdle(Link(), [this, text] { SendDisplayText(text); });
    });
}

// ---- menus

void TQX7M_Form::PopupMenu1Popup()
{
    FMenuOpen = true;
    // The link may be null, which counts as not connected.
    const bool connected = Link() && Link()->Connected();
    Peers::Get().EnableSearch(connected);
    StatMnuItem->setEnabled(connected);
}

void TQX7M_Form::PopupMenu1Change()
{
    FMenuOpen = false;
}

void TQX7M_Form::mTypeOfUnitClick()
{
    Peers::Get().ShowDeviceList();
}

void TQX7M_Form::ParamMnuItemClick()
{
    Peers::Get().EditNewConnection();
}

void TQX7M_Form::N2Click()
{
    Peers::Get().ShowSettings();
}

void TQX7M_Form::StatMnuItemClick()
{
    menu_BtnClick();
}

void TQX7M_Form::TermMnuItemClick()
{
    Peers::Get().ShowTerminal();
}

void TQX7M_Form::AboutMnuItemClick()
{
    // The box opens once a poll step the choice came in has ended, so the poll goes on.
    OpenWhenOutOfStep(Link(), [] { Peers::Get().ShowAbout(); });
}

// The slot of ExitMnuItem. The whole sequence sits inside the lambda, so the window does not close
// before the hang-up has been asked for.
void TQX7M_Form::N1Click()
{
    // The modem's hang-up needs the link: it waits for a transaction under way.
    RunWhenIdle(Link(), [this] {
        Peers::Get().HangUpModem();
        Peers::Get().EndProgram();
        close();
    });
}

void TQX7M_Form::contextMenuEvent(QContextMenuEvent *event)
{
    // Without a loop of its own, so a poll step the right click came in goes on.
    PopupMenu1->popup(event->globalPos());
}

void TQX7M_Form::Master1Click()
{
    // This and Reset1Click differ only in the code they pass; the rest is left to AskCommand.
    AskCommand(CommandService);
}

void TQX7M_Form::Reset1Click()
{
    AskCommand(CommandRestart);
}
