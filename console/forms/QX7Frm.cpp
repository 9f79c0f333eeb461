/*
 * Builds the masked panel window with its picture, display, keys and context menu, and keeps it in
 * step with the TQX7Panel object it owns. Key clicks and device commands go down to m_panel, while
 * commands for windows elsewhere in the program go through Peers. In the other direction the
 * panel's captions and menu flags are copied onto the widgets by LabelsChanged and LufMenuChanged.
 * The widgets must exist before FormCreate runs, because it clears the labels. The settings window
 * and the context menu exclude each other: opening the first detaches the second until the
 * settings window calls back.
 */
#include "console/forms/QX7Frm.h"

#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "common/forms/WindowPlace.h"
#include "console/devices/QX7SettingsView.h"
#include "console/forms/Peers.h"
#include "console/forms/QX7Outline.h"
#include "console/forms/StatQX7Frm.h"
#include "console/link/LinkPort.h"
#include "console/widgets/JpegImage.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>

// Neither the constructor nor the destructor touches this pointer, so creating or deleting a
// window leaves it as it was.
TQX7_Form *QX7_Form = nullptr;

// The picture's resource sits in a static library: it is pulled in by name.
static void initPanelResources()
{
    // Q_INIT_RESOURCE declares a function of its own, so it has to be expanded outside any
    // namespace. That is why this helper stands before the anonymous one.
    Q_INIT_RESOURCE(QX7Panel);
}

namespace {

// Glyph of an arrow key, pointing left, down or right.
QIcon arrowGlyph(int key)
{
    QPixmap pm(24, 24);
    // A new QPixmap has undefined contents, so it has to be cleared before the arrow is drawn on
    // it.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x20, 0x24, 0x28));
    QPainterPath path;
    switch (key) {
    // The tip is at x 5 and the back edge at x 18. The right arrow is the same shape mirrored in
    // the 24-pixel width: 24 - 5 = 19 and 24 - 18 = 6.
    case QX7_Frm::keyLeft: path.addPolygon(QPolygonF({{5, 12}, {18, 4}, {18, 20}})); break;
    case QX7_Frm::keyDown: path.addPolygon(QPolygonF({{12, 19}, {4, 6}, {20, 6}})); break;
    default: path.addPolygon(QPolygonF({{19, 12}, {6, 4}, {6, 20}})); break;
    }
    p.drawPath(path);
    return QIcon(pm);
}

} // namespace

// The panel receives this window before the widgets are built. StaticText1 is still null at that
// point, so LabelsChanged must not be called until buildWindow has run.
TQX7_Form::TQX7_Form(TLinkPort *link, QWidget *parent)
    : TPanelWindow(parent)
    , m_panel(std::make_unique<TQX7Panel>(link, this))
{
    setObjectName(QStringLiteral("QX7_Form"));
    buildWindow();
    FormCreate();
}

TQX7_Form::~TQX7_Form()
{
    // Messages of the link that are under way are served before the window goes.
    if (TLinkPort *link = m_panel->Link())
        link->ReleasePollStep();
    // The model outlives this step, because m_panel is destroyed after the destructor's body. It
    // has to drop its pointer before the settings window is deleted.
    m_panel->Model()->AttachSettingsWindow(nullptr);
    // Deleted by hand while m_panel, which the settings window was given, still exists.
    delete m_settings;
    m_settings = nullptr;
}

// Makes one device key. The number stored in the "Tag" property is what LeftBtnClick reads back
// and hands to the panel. The keys take no focus, so a click does not move keyboard focus away
// from the window.
QToolButton *TQX7_Form::key(const char *name, int tag, const QRect &geo)
{
    QToolButton *b = fk::place<QToolButton>(this, name, geo);
    b->setProperty("Tag", tag);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(24, 24));
    // The clicked signal does not carry the button, so the lambda captures it.
    connect(b, &QToolButton::clicked, this, [this, b] { LeftBtnClick(b); });
    return b;
}

void TQX7_Form::buildWindow()
{
    setFixedSize(342, 325);
    setFocusPolicy(Qt::StrongFocus);

    // The picture is created first because later siblings are stacked above earlier ones. Created
    // after the labels and keys, it would cover them.
    imgQX7 = fk::place<QLabel>(this, "imgQX7", QRect(0, 0, 344, 322));
    // The resource must be registered before the ":/" path is opened. If opening fails, the label
    // stays without a picture and the rest of the window is still built.
    initPanelResources();
    QFile picture(QStringLiteral(":/console/images/QX7Panel.jpg"));
    if (picture.open(QIODevice::ReadOnly))
        imgQX7->setPixmap(QPixmap::fromImage(DecodeJpeg(picture.readAll())));
    SetPicture(imgQX7);

    const auto label = [this](const char *name, const QRect &geo, const QString &hint) {
        QLabel *l = fk::place<TPanelLabel>(this, name, geo);
        l->setToolTip(hint);
        l->setStyleSheet(QStringLiteral("color: #102040; background: transparent;"));
        return l;
    };
    ModelST = label("ModelST", QRect(175, 33, 54, 16), QStringLiteral("Модель"));
    NumST = label("NumST", QRect(229, 35, 84, 16), QStringLiteral("Номер прибора"));
    VerST = label("VerST", QRect(190, 50, 100, 16), QStringLiteral("Версия прошивки "));

    DisplayPnl = fk::place<QFrame>(this, "DisplayPnl", QRect(58, 124, 223, 43));
    DisplayPnl->setAutoFillBackground(true);
    // The selector names the frame by its object name, which keeps the rule from spreading to the
    // labels inside. A change of the name has to be made here too.
    DisplayPnl->setStyleSheet(QStringLiteral("QFrame#DisplayPnl { background: yellow; }"));
    QFont mono(QStringLiteral("Courier New"));
    // The size is in pixels, not points, so the text does not outgrow the fixed label on a screen
    // with another DPI.
    mono.setPixelSize(21);
    mono.setBold(true);
    // If the named font is missing, a typewriter font is preferred, so the cursor mark still lines
    // up with its character.
    mono.setStyleHint(QFont::TypeWriter);
    StaticText4 = fk::place<QLabel>(DisplayPnl, "StaticText4", QRect(6, 8, 213, 24));
    StaticText4->setFont(mono);
    StaticText4->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaticText4->setStyleSheet(QStringLiteral("background: transparent; color: black;"));
    StaticText1 = fk::place<QLabel>(DisplayPnl, "StaticText1", QRect(6, 8, 213, 21));
    StaticText1->setFont(mono);
    StaticText1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    StaticText1->setStyleSheet(QStringLiteral("background: yellow; color: black;"));
    // StaticText1 is opaque and must stay on top. It covers rows 8 to 28 of the frame, while
    // StaticText4 reaches from 8 to 31, so only what StaticText4 paints in its last three rows is
    // seen.
    StaticText1->raise();

    LeftBtn = key("LeftBtn", QX7_Frm::keyLeft, QRect(70, 192, 44, 44));
    DownBtn = key("DownBtn", QX7_Frm::keyDown, QRect(148, 192, 44, 44));
    RightBtn = key("RightBtn", QX7_Frm::keyRight, QRect(226, 192, 44, 44));
    Esc_Btn = key("Esc_Btn", QX7_Frm::keyEsc, QRect(70, 250, 44, 24));
    Sys_Btn = key("Sys_Btn", QX7_Frm::keySys, QRect(148, 250, 44, 24));
    Enter_Btn = key("Enter_Btn", QX7_Frm::keyEnter, QRect(226, 250, 44, 24));
    LeftBtn->setIcon(arrowGlyph(QX7_Frm::keyLeft));
    DownBtn->setIcon(arrowGlyph(QX7_Frm::keyDown));
    RightBtn->setIcon(arrowGlyph(QX7_Frm::keyRight));
    Esc_Btn->setText(QStringLiteral("Esc"));
    Sys_Btn->setText(QStringLiteral("Sys"));
    Enter_Btn->setText(QStringLiteral("Enter"));
    // Not made by key(), whose click would go to the panel as a key press. It is left out of
    // SetKeys for the same reason: it is a command of this window, not of the device.
    menu_Btn = fk::place<QToolButton>(this, "menu_Btn", QRect(148, 282, 44, 24));
    menu_Btn->setProperty("Tag", 10);
    menu_Btn->setAutoRaise(true);
    menu_Btn->setFocusPolicy(Qt::NoFocus);
    menu_Btn->setText(QStringLiteral("Меню"));
    connect(menu_Btn, &QToolButton::clicked, this, &TQX7_Form::menu_BtnClick);
    SetKeys({Enter_Btn, Esc_Btn, Sys_Btn, LeftBtn, RightBtn, DownBtn});

    m_panel->Timer1->setObjectName(QStringLiteral("Timer1"));

    PopupMenu1 = fk::named(new QMenu(this), "PopupMenu1");
    const auto item = [this](const char *name, const QString &caption, void (TQX7_Form::*slot)(),
                             const QKeySequence &shortcut = QKeySequence()) {
        QAction *a = fk::action(PopupMenu1, name, caption, this, slot);
        a->setShortcut(shortcut);
        // The menu hangs in no menu bar, so its shortcuts work through the window: SetMenuAttached
        // adds the same actions there, and this context makes them respond anywhere in it.
        a->setShortcutContext(Qt::WindowShortcut);
        return a;
    };
    const auto separator = [this](const char *name) { return fk::named(PopupMenu1->addSeparator(), name); };
    mTypeOfUnit = item("mTypeOfUnit", QStringLiteral("Список приборов"), &TQX7_Form::mTypeOfUnitClick);
    N7 = separator("N7");
    N3 = item("N3", QStringLiteral("Настройка подключения"), &TQX7_Form::N3Click, QKeySequence(QStringLiteral("Ctrl+P")));
    N3->setVisible(false);
    N10 = item("N10", QStringLiteral("Дополнительные настройки"), &TQX7_Form::N10Click);
    N8 = separator("N8");
    mnuLUF = item("mnuLUF", QStringLiteral("ЛУФ"), &TQX7_Form::mnuLUFClick);
    mnuLUF->setCheckable(true);
    mnuLUF->setEnabled(false);
    N1 = item("N1", QStringLiteral("Синхронизация времени"), &TQX7_Form::N1Click);
    NStartCounters = item("NStartCounters", QStringLiteral("Запуск счета"), &TQX7_Form::NStartCountersClick,
                          QKeySequence(QStringLiteral("Ctrl+S")));
    NModel = item("NModel", QStringLiteral("Установка модели"), &TQX7_Form::NModelClick,
                  QKeySequence(QStringLiteral("Ctrl+U")));
    // Disabled until PopupMenu1Popup finds the link open; the monitoring and inner settings items
    // below start the same way.
    NModel->setEnabled(false);
    N9 = separator("N9");
    NMonitor = item("NMonitor", QStringLiteral("Мониторинг значений"), &TQX7_Form::NMonitorClick,
                    QKeySequence(QStringLiteral("Ctrl+M")));
    NMonitor->setEnabled(false);
    N4 = item("N4", QStringLiteral("Внутренние настройки"), &TQX7_Form::N4Click, QKeySequence(QStringLiteral("Ctrl+N")));
    N4->setEnabled(false);
    NTerm = item("NTerm", QStringLiteral("Терминал"), &TQX7_Form::NTermClick, QKeySequence(QStringLiteral("Ctrl+T")));
    N2 = separator("N2");
    NHelp = item("NHelp", QStringLiteral("Помощь..."), &TQX7_Form::NHelpClick, QKeySequence(QStringLiteral("Ctrl+H")));
    NHelp->setVisible(false);
    N5 = item("N5", QStringLiteral("О программе..."), &TQX7_Form::N5Click, QKeySequence(QStringLiteral("Ctrl+A")));
    N6 = separator("N6");
    mnuExit = item("mnuExit", QStringLiteral("Выход"), &TQX7_Form::mnuExitClick, QKeySequence(QStringLiteral("Ctrl+Q")));
    // Only the closing side is connected. The opening side, PopupMenu1Popup, is called directly by
    // contextMenuEvent.
    connect(PopupMenu1, &QMenu::aboutToHide, this, &TQX7_Form::PopupMenu1Change);
    // Must come after the last item is created, because it attaches the actions the menu holds at
    // this moment.
    SetMenuAttached(true);
}

void TQX7_Form::FormCreate()
{
    m_panel->FSyncPending = false;
    // Pixels outside the mask are neither drawn nor receive mouse events, which gives the window
    // the outline's shape.
    setMask(MakeRegion(QX7Outline, QX7OutlineRows));
    FMenuOpen = false;
    // The settings window belongs to the device model; this window creates it for it.
    m_settings = new TStatQX7Form(m_panel.get());
    // The counterpart of SetMenuAttached(false) in openSettings. Without this call the right click
    // and the shortcuts would stay off after the first use of the settings window.
    m_settings->OnRestorePanelMenu = [this] { SetMenuAttached(true); };
    SetCompanion(m_settings);
    FModel()->AttachSettingsWindow(m_settings);
    // applicationDirPath returns no trailing slash; it is added so that a file name can be
    // appended directly.
    QX7_Frm::ProgramFolder = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    NumST->clear();
    ModelST->clear();
    VerST->clear();
    PlaceCentred(this, QGuiApplication::primaryScreen());
}

QString TQX7_Form::HelpFileName()
{
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    // completeBaseName drops only the last suffix, so a program named "panel.test.exe" gives
    // "panel.test.CHM".
    return exe.absolutePath() + QLatin1Char('/') + exe.completeBaseName() + QStringLiteral(".CHM");
}

// ---- the panel's state on screen

void TQX7_Form::ShowPanel()
{
    show();
    raise();
}

// The captions in m_panel are the source and the labels are copies. Text set directly on a label
// lasts only until the next call, so change the caption instead.
void TQX7_Form::LabelsChanged()
{
    VerST->setText(m_panel->VerST.Caption);
    ModelST->setText(m_panel->ModelST.Caption);
    NumST->setText(m_panel->NumST.Caption);
    StaticText1->setText(m_panel->StaticText1.Caption);
    StaticText4->setText(m_panel->StaticText4.Caption);
}

void TQX7_Form::LufMenuChanged()
{
    mnuLUF->setEnabled(m_panel->mnuLUFEnabled);
    // setChecked emits toggled but not triggered, so a tick set from here does not count as a
    // user's choice.
    mnuLUF->setChecked(m_panel->mnuLUFChecked);
}

void TQX7_Form::ShowDeviceList()
{
    Peers::Get().ShowDeviceList();
}

// Adds the menu's actions to the window or removes them, which switches their shortcuts along with
// the right click. Repeating a call creates no duplicates, because QWidget::addAction moves an
// action that is already there.
void TQX7_Form::SetMenuAttached(bool on)
{
    m_menuAttached = on;
    for (QAction *a : PopupMenu1->actions()) {
        if (on)
            addAction(a);
        else
            removeAction(a);
    }
}

// ---- window events

void TQX7_Form::FormHide()
{
    if (Peers::Get().StartWindowEnabled())
        Peers::Get().ShowDeviceList();
}

void TQX7_Form::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // ActivationChange arrives both when the window gains and when it loses activation; the second
    // test keeps the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TQX7_Form::FormActivate()
{
    FMenuOpen = false;
}

void TQX7_Form::contextMenuEvent(QContextMenuEvent *event)
{
    if (!m_menuAttached)
        return;
    // Runs before the menu is shown, so the items appear with the enabled state that fits the link
    // now.
    PopupMenu1Popup();
    // Shown without a loop of its own: the right click is often handled while a poll
    // step waits for an answer, and a menu (or the model dialog chosen from it) run
    // there would hold that step, and with it the poll, until it closed.
    PopupMenu1->popup(event->globalPos());
}

// ---- dragging by the picture

void TQX7_Form::PlaceCompanions()
{
    Peers::Get().PlaceConnectionWindow(this);
    // The base call is still needed: it moves the settings window along, while Peers places just
    // the connection window.
    TPanelWindow::PlaceCompanions();
}

// ---- keys

void TQX7_Form::LeftBtnClick(QToolButton *Sender)
{
    // The panel decides whether the key counts. If KeyPressed refuses it, the button is not shown
    // as pressed either.
    if (!Sender || !m_panel->KeyPressed(Sender->property("Tag").toInt()))
        return;
    ShowPressed(Sender);
    common::ProcessMessages();
}

void TQX7_Form::menu_BtnClick()
{
    // Despite its caption, the button opens or closes the inner settings and does not show the
    // context menu.
    N4Click();
}

// ---- context menu

void TQX7_Form::PopupMenu1Popup()
{
    FMenuOpen = true;
    const bool open = m_panel->LinkOpen();
    // An open link is not enough here: the panel must also have set VerST.Tag to 1. With the link
    // open and the tag at 0, the item stays disabled.
    NModel->setEnabled(open && m_panel->VerST.Tag == 1);
    N4->setEnabled(open);
    NMonitor->setEnabled(open);
    NTerm->setEnabled(open);
    Peers::Get().EnableSearch(open);
}

void TQX7_Form::PopupMenu1Change()
{
    FMenuOpen = false;
}

void TQX7_Form::mTypeOfUnitClick()
{
    Peers::Get().ShowDeviceList();
}

void TQX7_Form::N3Click()
{
    Peers::Get().EditConnection();
}

void TQX7_Form::N10Click()
{
    Peers::Get().ShowSettings();
}

void TQX7_Form::NTermClick()
{
    Peers::Get().ShowTerminal();
}

void TQX7_Form::mnuLUFClick()
{
    // the action has toggled its tick already
    m_panel->SetLufChecked(mnuLUF->isChecked());
}

void TQX7_Form::N1Click()
{
    m_panel->SyncTimeCommand();
}

void TQX7_Form::NStartCountersClick()
{
    m_panel->StartCountersCommand();
}

void TQX7_Form::NModelClick()
{
    // The enabled state is refreshed when the menu opens, so a shortcut may arrive after the link
    // has closed; hence the second check. OnModelDialog is tested because calling an empty
    // std::function throws.
    if (m_panel->LinkOpen() && OnModelDialog)
        OnModelDialog();
}

// Shows the one settings window in either of its two modes. The callers must have checked LinkOpen
// first, because the link is used here without a null test.
void TQX7_Form::openSettings(bool monitoring)
{
    if (monitoring) {
        m_settings->resize(850, 680);
        m_settings->setWindowTitle(QStringLiteral("Мониторинг значений"));
    } else {
        m_settings->resize(500, 600);
        // The address is copied from the link to the model first, because the title reads it back
        // from the model.
        FModel()->SetNetAddr(m_panel->Link()->NetAddrValue());
        m_settings->setWindowTitle(QStringLiteral("Внутренние настройки QX-7 №")
                                   + common::IntToHex(quint32(FModel()->NetAddr()), 8));
    }
    m_settings->SetLufButton(m_panel->mnuLUFChecked, m_panel->mnuLUFEnabled);
    SetMenuAttached(false);
    m_settings->SetPagesMode(monitoring);
    FModel()->ShowSettings();
    m_settings->KeepWholeBesidePanel();   // already shown in the other mode
}

void TQX7_Form::N4Click()
{
    if (!m_panel->LinkOpen())
        return;
    // The test looks at visibility, not at the mode, so this command also closes the window when
    // it is showing the monitoring pages. NMonitorClick never closes it and switches the mode in
    // place.
    if (m_settings->isVisible()) {
        m_settings->close();
        return;
    }
    openSettings(false);
}

void TQX7_Form::NMonitorClick()
{
    if (m_panel->LinkOpen())
        openSettings(true);
}

void TQX7_Form::NHelpClick()
{
    const QString help = HelpFileName();
    // With no help file beside the program, the command does nothing and shows no message.
    if (QFileInfo(help).isFile())
        dlg::OpenDocument(help);
}

void TQX7_Form::N5Click()
{
    // The box opens once a poll step the choice came in has ended, so the poll goes on.
    OpenWhenOutOfStep(m_panel->Link(), [] { Peers::Get().ShowAbout(); });
}

void TQX7_Form::mnuExitClick()
{
    // The modem's hang-up needs the link: it waits for a transaction under way.
    RunWhenIdle(m_panel->Link(), [this] {
        Peers::Get().HangUpModem();
        Peers::Get().EndProgram();
        close();
    });
}
