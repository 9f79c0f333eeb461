/*
 * Keeps the user's list of devices in a grid and connects the console to the one chosen. The list
 * is read from the settings file, edited through the connection window reached by Peers, and
 * written back when the form is destroyed. Two positions matter: the focused row is where the
 * grid's cursor stands, while m_current is the item whose settings were last copied to the
 * connection window. SelectItem brings the two together and copies item to window, StoreItem
 * copies window to item, and ConnectSelected then opens the link with whatever the window holds.
 * So an action on the focused row has to call SelectItem first.
 */
#include "console/forms/UserFrm.h"

#include "common/AppPaths.h"
#include "common/ConvertText.h"
#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "common/IniFile.h"
#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "console/forms/Peers.h"
#include "console/link/CmdLine.h"
#include "console/link/ConnectLink.h"
#include "console/link/ConnectionSettings.h"
#include "console/link/ConsoleState.h"
#include "console/link/ConsoleTexts.h"
#include "console/link/DeviceModels.h"
#include "console/link/KorvexIni.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QShowEvent>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

TUserForm *UserForm = nullptr;

using ConnectFrm::TConnectionSettings;

namespace {

// Directory set by SetProgramDir. While it is empty, SiblingPath uses the program's own directory.
// Being a local static, it is constructed on first use and so does not depend on the order in
// which globals are initialised.
QString &programDirOverride()
{
    static QString dir;
    return dir;
}

// Paints each row in the colour the list gives it; the selection is not drawn over it.
class RowColourDelegate : public QStyledItemDelegate
{
public:
    explicit RowColourDelegate(TUserForm *form)
        : QStyledItemDelegate(form)
        , m_form(form)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        // With these two flags left in, the style would paint its highlight and focus frame over
        // the row colour filled in below.
        opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        painter->fillRect(opt.rect, m_form->GridView1GetCellColors(index.row()));
        QStyledItemDelegate::paint(painter, opt, index);
    }

private:
    TUserForm *m_form;
};

// Formats a line for the log. A value that does not fit the format yields the error's text as the
// line, so a bad setting cannot break off the selection of an item halfway.
QString formatOrMessage(const QString &fmt, const QVariantList &args)
{
    try {
        return common::Format(fmt, args);
    } catch (const common::EConvertError &e) {
        return ConvertText::Of(e);
    }
}

void showConversionError(const common::EConvertError &e)
{
    dlg::MessageBox(ConvertText::Of(e), ConsoleTexts::ProductTitle(), dlg::MB_OK | dlg::MB_ICONERROR);
}

} // namespace

// The link is optional: the methods here test m_link before using it, and without one the list can
// still be shown and edited.
TUserForm::TUserForm(TConnectLink *link, QWidget *parent)
    : QWidget(parent)
    , m_link(link)
{
    setObjectName(QStringLiteral("UserForm"));
    FormCreate();
}

TUserForm::~TUserForm()
{
    FormDestroy();
}

void TUserForm::FormCreate()
{
    setWindowTitle(QStringLiteral("Объекты пользователя"));

    btnAdd = fk::make<QPushButton>(this, "btnAdd", QStringLiteral("Добавить"));
    btnAdd->setToolTip(QStringLiteral("Добавить новый прибор в список"));
    btnSub = fk::make<QPushButton>(this, "btnSub", QStringLiteral("Удалить"));
    btnSub->setToolTip(QStringLiteral("Удалить выбранный прибор из списка"));
    btnEdit = fk::make<QPushButton>(this, "btnEdit", QStringLiteral("Редактировать"));
    btnEdit->setToolTip(QStringLiteral("Редактировать выбранный в списке прибор "));
    btnShowTerm = fk::make<QPushButton>(this, "btnShowTerm", QStringLiteral("Терминал"));
    btnShowTerm->setToolTip(QStringLiteral("Окно обмена информацией с прибором"));
    btnShowDopSet = fk::make<QPushButton>(this, "btnShowDopSet", QStringLiteral("Настройки"));
    btnShowDopSet->setToolTip(QStringLiteral("Дополнительные настройки"));
    btnZUPAL = fk::make<QPushButton>(this, "btnZUPAL", QStringLiteral("ZUPAL"));
    btnZUPAL->hide();
    btnLintra = fk::make<QPushButton>(this, "btnLintra", QStringLiteral("Lintra"));
    btnLintra->hide();
    btnConnect = fk::make<QPushButton>(this, "btnConnect", QStringLiteral("Подключиться"));
    btnConnect->setToolTip(QStringLiteral("Подключиться к выбранному объекту"));
    btnConnect->setDefault(true);
    // Nothing is selected yet. GridView1Click and SelectItem enable the button when the row is a
    // real item, and other methods read its enabled state as "an item is selected".
    btnConnect->setEnabled(false);
    btnExit = fk::make<QPushButton>(this, "btnExit", QStringLiteral("Закрыть"));
    btnExit->setToolTip(QStringLiteral("Закрыть"));

    GridView1 = fk::make<QTableWidget>(this, "GridView1");
    GridView1->setColumnCount(6);
    GridView1->setHorizontalHeaderLabels({QStringLiteral("№ п.п."), QStringLiteral("Тип"),
                                          QStringLiteral("Сетевой адрес"), QStringLiteral("Подключение"),
                                          QStringLiteral("Таймаут"), QStringLiteral("Комментарий")});
    GridView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridView1->setSelectionMode(QAbstractItemView::SingleSelection);
    GridView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridView1->verticalHeader()->hide();
    // The view does not take ownership of a delegate; the form, passed as its parent, deletes it.
    GridView1->setItemDelegate(new RowColourDelegate(this));
    GridView1->setColumnWidth(0, 50);
    GridView1->setColumnWidth(2, 90);
    GridView1->setColumnWidth(3, 350);
    GridView1->setColumnWidth(4, 55);
    GridView1->setColumnWidth(5, 150);
    // A column is at least as wide as its caption, which shows whole; one the user
    // narrows further ends its caption in "…", as the cells do.
    QHeaderView *head = GridView1->horizontalHeader();
    head->setTextElideMode(Qt::ElideRight);
    // For example, a column set to 50 pixels whose caption needs 62 becomes 62, while the
    // 350-pixel column keeps its width if its caption needs less.
    for (int c = 0; c < GridView1->columnCount(); ++c)
        GridView1->setColumnWidth(c, qMax(GridView1->columnWidth(c), head->sectionSizeHint(c)));
    // The blank row that follows the items; with an empty list it is the only one. SetCount keeps
    // the same rule of one row more than there are items.
    GridView1->setRowCount(1);

    auto *tools = new QHBoxLayout;
    for (QPushButton *b : {btnAdd, btnSub, btnEdit, btnShowTerm, btnShowDopSet, btnZUPAL, btnLintra})
        tools->addWidget(b);
    tools->addStretch();
    tools->addWidget(btnConnect);
    tools->addWidget(btnExit);
    StatusBar1 = fk::make<QStatusBar>(this, "StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    auto *main = new QVBoxLayout(this);
    main->addLayout(tools);
    main->addWidget(GridView1);
    main->addWidget(StatusBar1);
    resize(900, 300);
    // The connection window is made first and holds its defaults still: they are
    // what a new item starts from.
    m_newItemSettings = Peers::Get().ConnectionSettings();
    if (m_link)
        connect(m_link, &TLinkPort::DialEnded, this,
                [this](const QString &answer, bool) { StatusBar1->showMessage(DialStatusText(answer)); });
    if (m_link)
        connect(m_link, &TLinkPort::CallEnded, this, [this](bool confirmed) {
            if (confirmed)
                StatusBar1->showMessage(CallEndedStatusText());
        });

    connect(GridView1, &QTableWidget::cellClicked, this, &TUserForm::GridView1Click);
    // This signal also covers moves by keyboard and by code, such as setCurrentCell in SelectItem.
    // A mouse click on another row therefore runs the handler twice, which is harmless because it
    // only sets button states from the focused row.
    connect(GridView1, &QTableWidget::currentCellChanged, this, &TUserForm::GridView1Click);
    connect(GridView1, &QTableWidget::cellDoubleClicked, this, &TUserForm::GridView1DblClick);
    connect(btnAdd, &QPushButton::clicked, this, &TUserForm::btnAddClick);
    connect(btnSub, &QPushButton::clicked, this, &TUserForm::btnSubClick);
    connect(btnEdit, &QPushButton::clicked, this, &TUserForm::btnEditClick);
    connect(btnConnect, &QPushButton::clicked, this, &TUserForm::btnConnectClick);
    connect(btnExit, &QPushButton::clicked, this, &TUserForm::btnExitClick);
    connect(btnShowTerm, &QPushButton::clicked, this, &TUserForm::btnShowTermClick);
    connect(btnShowDopSet, &QPushButton::clicked, this, &TUserForm::btnShowDopSetClick);
    connect(btnZUPAL, &QPushButton::clicked, this, &TUserForm::btnZUPALClick);
    connect(btnLintra, &QPushButton::clicked, this, &TUserForm::btnLintraClick);
    // Windows are hidden while the application quits; with the flag set, FormHide no longer starts
    // the exit timer for that.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_ending = true; });
}

void TUserForm::FormDestroy()
{
    // Set before saving, because SaveList pumps events and a hide handled there must not start the
    // exit timer.
    m_ending = true;
    SaveList();
}

QString TUserForm::SiblingPath(const QString &baseName)
{
    const QString dir = programDirOverride().isEmpty() ? common::programDir() : programDirOverride();
#ifdef Q_OS_WIN
    return QDir(dir).absoluteFilePath(baseName + QStringLiteral(".exe"));
#else
    return QDir(dir).absoluteFilePath(baseName);
#endif
}

void TUserForm::SetProgramDir(const QString &dir)
{
    programDirOverride() = dir;
}

// ---- the list and the settings file

void TUserForm::LoadList()
{
    if (ConsoleState::CmdLineMode())
        return;
    m_notLoaded = false;
    Peers::TPeers &peers = Peers::Get();
    peers.ShowStartWindow();
    TIniFile ini(KorvexIni::FileName());
    ConsoleState::SetExtended(KorvexIni::ReadExtended(ini));   // TStartForm::SetExtended
    peers.ShowExtended(ConsoleState::Extended());
    // A negative or absurd count in a hand-edited file gives no items or is cut.
    const int count = qBound(0, ini.ReadInteger(QStringLiteral("Users"), QStringLiteral("Count"), 0), 100000);
    // The list gets its full size first and its items one by one afterwards, so until the loop
    // ends the remaining rows show default items. The grid's texts are renewed once, after the
    // loop.
    SetCount(count);
    ShowInfo(QStringLiteral("Загрузка информации..."));
    peers.SetProgressMax(count);
    for (int i = 0; i < count; ++i) {
        peers.SetProgress(i + 1);
        common::ProcessMessages();
        if (i < Count())   // a handler run by the pump may have changed the list
            m_items[i] = UserItem::Read(ini, i);
    }
    RefreshGrid();
    // A missing entry selects the first item. A stored number outside the list, -1 included, is
    // accepted by SelectItem and means no selection.
    SelectItem(ini.ReadInteger(QStringLiteral("Users"), QStringLiteral("Current"), 0));
    peers.HideStartWindow();
}

// Writes the whole list, its length and the current item. In command line mode it returns at once,
// so the single item made by TakeCommandLineItem does not replace the user's stored list.
void TUserForm::SaveList()
{
    if (ConsoleState::CmdLineMode())
        return;
    Peers::TPeers &peers = Peers::Get();
    peers.ShowStartWindow();
    ShowInfo(QStringLiteral("Сохранение информации..."));
    TIniFile ini(KorvexIni::FileName());
    // The writes up to EndUpdate form one group, and its result is the one place where a failed
    // save is noticed and reported.
    ini.BeginUpdate();
    ini.WriteInteger(QStringLiteral("Users"), QStringLiteral("Count"), Count());
    peers.SetProgressMax(Count());
    for (int i = 0; i < Count(); ++i) {
        peers.SetProgress(i + 1);
        common::ProcessMessages();
        UserItem::Write(ini, i, m_items.at(i));
    }
    ini.WriteInteger(QStringLiteral("Users"), QStringLiteral("Current"), m_current);
    if (!ini.EndUpdate())
        dlg::MessageDlg(QStringLiteral("Не удалось сохранить список приборов в файл ") + ini.FileName()
                            + QStringLiteral("\r\n") + ini.lastError(),
                        dlg::mtError, dlg::mbOK);
    peers.HideStartWindow();
}

// Resizes the list and the grid together. With n = 3 the items are 0 to 2 and the grid has rows 0
// to 3, the last one blank. A negative n counts as 0. m_current is left alone, so callers set it
// themselves.
void TUserForm::SetCount(int n)
{
    n = qMax(0, n);
    m_items.resize(n);
    GridView1->setRowCount(n + 1);
    RefreshGrid();
}

void TUserForm::ShowInfo(const QString &Text)
{
    Peers::Get().ToLog(Text);
}

// Device model of item i; for an index outside the list, the model set in the link, or 0 when
// there is no link.
qint8 TUserForm::ItemKind(int i) const
{
    if (i >= 0 && i < Count())
        return m_items.at(i).typeOfUnit;
    return m_link ? qint8(m_link->Settings().model) : qint8(0);   // cbModel
}

// ---- the grid

QString TUserForm::GridView1GetCellText(int col, int row) const
{
    // The blank row after the items ends here, as does any other row without an item.
    if (row < 0 || row >= Count())
        return QString();
    const TUserItem &it = m_items.at(row);
    switch (col) {
    case 0: return QString::number(row + 1);
    case 1: return ConnectFrm::ModelName(it.typeOfUnit);
    case 2: return UserItem::AddressText(it);
    case 3: return UserItem::ConnectionText(it);
    case 4: return QString::number(it.timeOut);
    case 5: return it.Comments;
    default: return QString();
    }
}

QColor TUserForm::GridView1GetCellColors(int row) const
{
    // Green for the current item wins over grey for the focused row: with m_current 2 and the
    // focus on row 4, row 2 is green, row 4 grey and the rest white. The range test keeps the
    // blank row from turning green when m_current lies outside the list.
    if (row == m_current && row >= 0 && row < Count())
        return QColor(0x80, 0xFF, 0x80);
    if (row == FocusedRow())
        return QColor(0xC0, 0xC0, 0xC0);
    return QColor(Qt::white);
}

int TUserForm::FocusedRow() const
{
    return GridView1->currentRow();
}

void TUserForm::RefreshGrid()
{
    for (int r = 0; r < GridView1->rowCount(); ++r) {
        for (int c = 0; c < GridView1->columnCount(); ++c) {
            QTableWidgetItem *cell = GridView1->item(r, c);
            if (!cell) {
                cell = new QTableWidgetItem;
                GridView1->setItem(r, c, cell);
            }
            cell->setText(GridView1GetCellText(c, r));
        }
    }
    // An item whose text is unchanged causes no repaint, yet its row colour may have changed with
    // m_current, so the whole view is repainted.
    GridView1->viewport()->update();
}

// ---- the current item and the connection window

void TUserForm::SelectItem(int n)
{
    m_current = n;
    const bool valid = n >= 0 && n < Count();
    btnConnect->setEnabled(valid);
    Peers::TPeers &peers = Peers::Get();
    if (!valid) {
        peers.Disconnect();
        GridView1->viewport()->update();
        return;
    }
    // If this moves the focus, GridView1Click runs at once and sets the buttons for the new row.
    GridView1->setCurrentCell(n, 0);
    GridView1->viewport()->update();
    ShowInfo(QStringLiteral("копируем настройки из таблицы в систему обмена с прибором "));
    // A copy, not a reference, so it stays valid even if one of the calls below leads to a change
    // of m_items.
    const TUserItem it = m_items.at(n);
    const bool extended = ConsoleState::Extended();
    // The window's present settings are the base, so whatever CopyToConnection does not set for
    // this item keeps its value.
    TConnectionSettings s = peers.ConnectionSettings();
    UserItem::CopyToConnection(it, extended, s);
    peers.SetConnectionSettings(s);
    s = peers.ConnectionSettings();   // as the window shows them
    ShowInfo(formatOrMessage(QStringLiteral("Модель %s Номер %x Тип подключения %s"),
                             {ConnectFrm::ModelName(s.ModelIndex(extended)), it.NetAddr, s.KindCaption()}));
    switch (s.kind) {
    case common::LinkKind::Serial:
        ShowInfo(formatOrMessage(QStringLiteral("%s (%s,%s)"), {s.comPort, s.BaudText(), s.ParityText()}));
        break;
    case common::LinkKind::Tcp:
        ShowInfo(formatOrMessage(QStringLiteral("%s:%d"), {s.tcpIp, s.tcpPort}));
        break;
    case common::LinkKind::Broker:
        ShowInfo(formatOrMessage(QStringLiteral("%s:%d (%s,%s,%s)"), {s.brokerIp, s.brokerPort, s.nodxId,
                                                                    s.NodxPortText(), s.NodxBaudText()}));
        break;
    }
}

// Takes the connection window's settings into the current item, after dropping the connection.
// Returns false when there is no current item or a value cannot be converted; in the second case
// the user sees the error and the item keeps its old contents.
bool TUserForm::StoreItem()
{
    Peers::TPeers &peers = Peers::Get();
    peers.Disconnect();
    if (m_current < 0 || m_current >= Count()) {
        RefreshGrid();
        return false;
    }
    TUserItem it;
    try {
        // The result goes to a separate variable first, so an exception leaves m_items untouched.
        it = UserItem::FromConnection(m_items.at(m_current), peers.ConnectionSettings(), ConsoleState::Extended());
    } catch (const common::EConvertError &e) {
        showConversionError(e);
        return false;
    }
    m_items[m_current] = it;
    // Tells btnAddClick that the save button did the storing while its dialog was open. It is set
    // by every successful store; btnAddClick clears it before opening the dialog.
    m_storedDuringAdd = true;
    RefreshGrid();
    return true;
}

// Opens the link with the settings the connection window holds and starts the device session. The
// form hides on success and shows itself when no item is selected or the session does not start.
void TUserForm::ConnectSelected()
{
    if (!m_link)
        return;
    StatusBar1->clearMessage();   // a dial of this connection says how it ended
    // A call that is still up is ended first.
    if (m_link->ModemMode() && m_link->Connected()) {
        const TModemLink *modem = m_link->Modem();
        if (modem && modem->State() >= TModemLink::ConnectedState) {
            Peers::Get().EndModemCall();
            // Gives the modem a second after the hang-up before the link is opened again.
            ConnectFrm::Delay(1000);
        }
    }
    if (Count() == 0 || !btnConnect->isEnabled()) {
        show();
        return;
    }
    Peers::Get().Connect();
    const int k = CurrentKind();
    bool ok = m_link->Connected();
    // Over a modem an open link is not enough: the call itself must have reached the connected
    // state too.
    if (ok && m_link->ModemMode()) {
        const TModemLink *modem = m_link->Modem();
        ok = modem && modem->State() >= TModemLink::ConnectedState;
    }
    if (ok) {
        ok = m_link->StartDeviceSession(k);
        if (!ok)
            show();
    }
    if (ok) {
        // Hiding runs FormHide, which looks for a visible device window before it starts the exit
        // timer, so it comes after StartDeviceSession.
        hide();
        Peers::Get().HideStartWindow();
    }
}

// Runs once: the flag makes later calls return at once. It is cleared here as well as in LoadList,
// because LoadList returns before clearing it in command line mode, where the connection is still
// made.
void TUserForm::LoadAndConnect()
{
    if (!m_notLoaded)
        return;
    m_notLoaded = false;
    LoadList();
    ConnectSelected();
}

// Builds a list of one item from the settings already in the connection window. The item must
// exist and be current before StoreItem, which otherwise stores nothing; SelectItem then enables
// the connect button and copies the stored item back to the window.
void TUserForm::TakeCommandLineItem()
{
    SetCount(1);
    SetCurrent(0);
    StoreItem();
    SelectItem(0);
}

// Can throw EConvertError for settings that do not convert; RunSibling catches it.
QString TUserForm::BuildSiblingArgs() const
{
    return CmdLine::Build(ConnectFrm::SiblingSettings(Peers::Get().ConnectionSettings()));
}

// ---- device windows

void TUserForm::HideDeviceWindows()
{
    if (!m_link)
        return;
    for (TDeviceWindow *w : m_link->DeviceWindows())
        if (QWidget *win = w->Window())
            win->hide();
}

bool TUserForm::AnyDeviceWindowVisible() const
{
    if (!m_link)
        return false;
    for (TDeviceWindow *w : m_link->DeviceWindows())
        if (QWidget *win = w->Window(); win && win->isVisible())
            return true;
    return false;
}

// ---- handlers

void TUserForm::GridView1Click()
{
    const int row = FocusedRow();
    const bool valid = row >= 0 && row < Count();
    btnConnect->setEnabled(valid);
    if (valid) {
        const int k = m_items.at(row).typeOfUnit;
        btnZUPAL->setVisible(ConnectFrm::IsQX7Model(k) && QFileInfo(SiblingPath(QStringLiteral("zupal"))).isFile());
    }
    GridView1->viewport()->update();
}

void TUserForm::GridView1DblClick()
{
    if (btnConnect->isEnabled())
        btnConnectClick();
}

// Looks for the program each time the window is shown or activated, so the button follows a file
// added or removed while the console runs.
void TUserForm::FormActivate()
{
    btnLintra->setVisible(QFileInfo(SiblingPath(QStringLiteral("Lintra"))).isFile());
}

void TUserForm::btnAddClick()
{
    Peers::TPeers &peers = Peers::Get();
    // Drops the connection and the selection before the list grows, so the old current item is not
    // the one that gets stored.
    SelectItem(-1);
    SetCount(Count() + 1);
    m_current = Count() - 1;
    // The save button connects the focused row: that is the new item.
    GridView1->setCurrentCell(m_current, 0);
    // Cleared before the dialog opens; afterwards a true value can only come from a store made
    // while it was open.
    m_storedDuringAdd = false;
    // The new item starts from the defaults, whatever the window showed before; a
    // cancelled one leaves the window as it was.
    const ConnectFrm::TConnectionSettings before = peers.ConnectionSettings();
    peers.SetConnectionSettings(m_newItemSettings);
    const int result = peers.EditNewConnection();
    if (result == dlg::mrYes) {
        // The save button has stored the item already, unless it could not.
        if (!m_storedDuringAdd)
            StoreItem();
    } else {
        // Cancelled: the added item is the last one, so shortening the list by one removes just
        // that. The last remaining item becomes current, or -1 when the list is empty again.
        SetCount(Count() - 1);
        m_current = Count() - 1;
        peers.SetConnectionSettings(before);
    }
    RefreshGrid();
}

void TUserForm::btnSubClick()
{
    // The focused row is the one to delete, while RemoveByLast works on m_current. On the blank
    // row SelectItem disables the button, and the test below ends the method.
    SelectItem(FocusedRow());
    if (!btnConnect->isEnabled())
        return;
    UserItem::RemoveByLast(m_items, m_current);
    GridView1->setRowCount(Count() + 1);
    RefreshGrid();
}

void TUserForm::btnEditClick()
{
    SelectItem(FocusedRow());
    if (btnConnect->isEnabled())
        Peers::Get().EditConnection();
}

// An empty answer stands for a dial that timed out; otherwise the modem's own words are shown, so
// "BUSY" gives "Модем: BUSY".
QString TUserForm::DialStatusText(const QString &answer)
{
    return QStringLiteral("Модем: ") + (answer.isEmpty() ? QStringLiteral("Время истекло") : answer);
}

QString TUserForm::CallEndedStatusText()
{
    return QStringLiteral("Модем: Соединение закрыто");
}

void TUserForm::btnConnectClick()
{
    // A connection needs the link: a click during an exchange connects once it is free.
    RunWhenIdle(m_link.data(), [this] { connectItem(); });
}

// The order matters: selecting copies the row's settings to the connection window, and only then
// can ConnectSelected open the link with them. The final refresh repaints the row colours after
// the change of current item.
void TUserForm::connectItem()
{
    HideDeviceWindows();
    SelectItem(FocusedRow());
    ConnectSelected();
    RefreshGrid();
}

void TUserForm::btnExitClick()
{
    close();
    // With no device window and no start window on screen the user has nothing left to work with,
    // so the exit timer is started.
    if (!AnyDeviceWindowVisible() && !Peers::Get().StartWindowVisible())
        Peers::Get().StartExitTimer();
}

void TUserForm::btnShowTermClick()
{
    Peers::Get().ShowTerminal();
}

void TUserForm::btnShowDopSetClick()
{
    Peers::Get().ShowSettings();
}

void TUserForm::btnZUPALClick()
{
    RunWhenIdle(m_link.data(), [this] { RunSibling(QStringLiteral("zupal")); });
}

void TUserForm::btnLintraClick()
{
    RunWhenIdle(m_link.data(), [this] { RunSibling(QStringLiteral("Lintra")); });
}

// Hands the link to another program and waits for it to end. The focused item is selected first
// because the program's arguments are built from the connection window. In modem mode the call is
// set up here beforehand if the modem is not yet visible.
void TUserForm::RunSibling(const QString &baseName)
{
    if (m_siblingRunning || !m_link)
        return;
    HideDeviceWindows();
    SelectItem(FocusedRow());
    TModemLink *modem = m_link->Modem();
    if (m_link->ModemMode() && !(modem && modem->IsVisible()))
        Peers::Get().Connect();
    // The sibling program takes the link over: release it first.
    Peers::Get().Disconnect();
    common::ProcessMessages();

    // However the start ends, a call the program was to use is ended afterwards.
    struct HangUpAfter
    {
        // A guarded pointer, since events are processed while the program runs and the link could
        // be destroyed in that time; it then reads as null and no call is ended.
        QPointer<TConnectLink> link;
        // As a destructor it runs on each return below: a missing program file, settings that do
        // not convert, or the normal end.
        ~HangUpAfter()
        {
            const TModemLink *modem = link ? link->Modem() : nullptr;
            if (modem && modem->IsVisible())
                Peers::Get().EndModemCall();
        }
    } hangUp{m_link};
    const QString path = SiblingPath(baseName);
    if (!QFileInfo(path).isFile())
        return;
    QString args;
    try {
        args = BuildSiblingArgs();
    } catch (const common::EConvertError &e) {
        showConversionError(e);
        return;
    }
    // The list stays on screen but takes no clicks until the program ends.
    m_siblingRunning = true;
    setEnabled(false);
    // The argument text is passed as one list element, so it is not split at blanks here. -1 means
    // no time limit.
    RunAndWait(path, {args}, -1);
    setEnabled(true);
    m_siblingRunning = false;
}

// Starts the exit timer when this window goes and no device window is visible. ConnectSelected,
// closing and any other hide from within the program all come through here.
void TUserForm::FormHide()
{
    if (m_ending)
        return;
    if (!AnyDeviceWindowVisible())
        Peers::Get().StartExitTimer();
}

void TUserForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormActivate();
}

void TUserForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for example on minimising, and must not
    // lead to the program's exit.
    if (!event->spontaneous())
        FormHide();
}

void TUserForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The event comes both on gaining and on losing activation; the second test keeps only the
    // gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

// Runs a program and returns its exit code while the console's own events go on being handled. A
// negative time waits without limit; when the time runs out the result is 259 and the program is
// left running. 0 is also returned when the program could not be started.
int RunAndWait(const QString &program, const QStringList &arguments, int milliseconds)
{
    // Created on the heap without a parent because it may have to outlive this call. Each way out
    // settles its deletion: at once if it has ended or never started, by deleteLater if it is
    // still running.
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        return 0;
    }
    QEventLoop loop;
    QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
    // The loop is the timer's context, so if the program ends first the pending timer goes away
    // with the loop.
    if (milliseconds >= 0)
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    // A very short program may end before the signal is connected. Its finish would then never
    // reach the loop, and with no time limit exec() would not return.
    if (process->state() != QProcess::NotRunning)
        loop.exec();
    if (process->state() != QProcess::NotRunning) {
        // Still running after the time allowed: it keeps running on its own.
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        return 259;   // the platform's "still active" exit code
    }
    const int code = process->exitCode();
    delete process;
    return code;
}
