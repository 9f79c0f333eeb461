/*
 * Keeps the list of devices, shows it in a grid and starts sessions with the chosen one. FItems
 * holds the data and the settings file stores it; SelectItem copies an item into the connection
 * window and StoreItem copies the fields back. FCurrent is the item last selected this way, while
 * the grid's focused row is just the cursor, so handlers call SelectItem on the focused row before
 * acting. Loading and saving pump events and report progress in the start window. Hiding the list
 * with no device window visible starts the program's exit.
 */
#include "console/UserFrm.h"

#include "common/AppPaths.h"
#include "common/forms/Dialogs.h"
#include "common/IniFile.h"
#include "common/SysUtils.h"
#include "console/CmdLine.h"
#include "console/ConnectFrm.h"
#include "console/DopSetFrm.h"
#include "console/HexEdits.h"
#include "console/KorvexIni.h"
#include "console/StartFrm.h"
#include "console/TermFrm.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

TUserForm *UserForm = nullptr;

namespace {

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
        , FForm(form)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem opt(option);
        // Clearing the flags keeps the base class from drawing its own highlight over the colour
        // filled in below, which has to be painted before the text.
        opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        painter->fillRect(opt.rect, FForm->GridView1GetCellColors(index.row()));
        QStyledItemDelegate::paint(painter, opt, index);
    }

private:
    TUserForm *FForm;
};

QPushButton *button(QWidget *parent, const char *name, const QString &caption, const QString &hint)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setToolTip(hint);
    return b;
}

QString formatOrMessage(const QString &fmt, const QVariantList &args)
{
    // A bad format yields the error's text instead of an exception, so a log line cannot interrupt
    // the copying of settings in SelectItem.
    try {
        return common::Format(fmt, args);
    } catch (const common::EConvertError &e) {
        return e.Message();
    }
}

void showConversionError(const common::EConvertError &e)
{
    dlg::MessageBox(e.Message(), TStartForm::ProductTitle(), dlg::MB_OK | dlg::MB_ICONERROR);
}

// The COM number of a port text ("COM12" gives 12); 1 when it is not a number.
quint16 comNumber(const QString &portText)
{
    bool ok = false;
    // Skips the three letters before the number. Text shorter than that, a negative number or one
    // above 65535 ends in the fallback 1.
    const int n = portText.mid(3).trimmed().toInt(&ok);
    return ok && n >= 0 && n <= 65535 ? quint16(n) : quint16(1);
}

} // namespace

TUserForm::TUserForm(QWidget *parent)
    : QWidget(parent)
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

    btnAdd = button(this, "btnAdd", QStringLiteral("Добавить"), QStringLiteral("Добавить новый прибор в список"));
    btnSub = button(this, "btnSub", QStringLiteral("Удалить"), QStringLiteral("Удалить выбранный прибор из списка"));
    btnEdit = button(this, "btnEdit", QStringLiteral("Редактировать"),
                     QStringLiteral("Редактировать выбранный в списке прибор "));
    btnShowTerm = button(this, "btnShowTerm", QStringLiteral("Терминал"),
                         QStringLiteral("Окно обмена информацией с прибором"));
    btnShowDopSet = button(this, "btnShowDopSet", QStringLiteral("Настройки"),
                           QStringLiteral("Дополнительные настройки"));
    btnZUPAL = button(this, "btnZUPAL", QStringLiteral("ZUPAL"), QString());
    btnZUPAL->hide();
    btnLintra = button(this, "btnLintra", QStringLiteral("Lintra"), QString());
    btnLintra->hide();
    btnConnect = button(this, "btnConnect", QStringLiteral("Подключиться"),
                        QStringLiteral("Подключиться к выбранному объекту"));
    btnConnect->setDefault(true);
    // Disabled until a row with an item is focused. Other methods read this state as the sign that
    // the selection is valid.
    btnConnect->setEnabled(false);
    btnExit = button(this, "btnExit", QStringLiteral("Закрыть"), QStringLiteral("Закрыть"));

    GridView1 = new QTableWidget(this);
    GridView1->setObjectName(QStringLiteral("GridView1"));
    GridView1->setColumnCount(6);
    GridView1->setHorizontalHeaderLabels({QStringLiteral("№ п.п."), QStringLiteral("Тип"),
                                          QStringLiteral("Сетевой адрес"), QStringLiteral("Подключение"),
                                          QStringLiteral("Таймаут"), QStringLiteral("Комментарий")});
    GridView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridView1->setSelectionMode(QAbstractItemView::SingleSelection);
    GridView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridView1->verticalHeader()->hide();
    GridView1->setItemDelegate(new RowColourDelegate(this));
    GridView1->setColumnWidth(0, 50);
    GridView1->setColumnWidth(2, 90);
    GridView1->setColumnWidth(3, 350);
    GridView1->setColumnWidth(4, 55);
    GridView1->setColumnWidth(5, 150);
    // The grid has one row more than the list; with no items that is a single blank row.
    GridView1->setRowCount(1);

    auto *tools = new QHBoxLayout;
    for (QPushButton *b : {btnAdd, btnSub, btnEdit, btnShowTerm, btnShowDopSet, btnZUPAL, btnLintra})
        tools->addWidget(b);
    tools->addStretch();
    tools->addWidget(btnConnect);
    tools->addWidget(btnExit);
    auto *main = new QVBoxLayout(this);
    main->addLayout(tools);
    main->addWidget(GridView1);
    resize(900, 300);

    connect(GridView1, &QTableWidget::cellClicked, this, &TUserForm::GridView1Click);
    // Both signals are needed: this one covers the keyboard and setCurrentCell, cellClicked a
    // repeated click on the same row.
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
    // Windows hidden while the application quits must not start the exit timer again through
    // FormHide.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { FEnding = true; });

    ConnectFrm::TPeers &peers = ConnectFrm::Peers();
    peers.CurrentKind = [this] { return int(CurrentKind()); };
    peers.DeviceListVisible = [this] { return isVisible(); };
    peers.ShowDeviceList = [this] {
        show();
        raise();
    };
    peers.StoreItem = [this] { StoreItem(); };
    peers.SaveList = [this] { SaveList(); };
    peers.ConnectSelected = [this] { btnConnectClick(); };
}

void TUserForm::FormDestroy()
{
    // Set before SaveList, which pumps events, and before the window is hidden by its destruction,
    // so FormHide does nothing from here on.
    FEnding = true;
    SaveList();
    ConnectFrm::TPeers &peers = ConnectFrm::Peers();
    // The entries capture this window and must not outlive it.
    peers.CurrentKind = nullptr;
    peers.DeviceListVisible = nullptr;
    peers.ShowDeviceList = nullptr;
    peers.StoreItem = nullptr;
    peers.SaveList = nullptr;
    peers.ConnectSelected = nullptr;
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
    // In command-line mode the single item built by the start window stays in place and the file
    // is not read.
    if (StartForm && StartForm->CmdLineMode())
        return;
    FNotLoaded = false;
    if (StartForm)
        StartForm->show();
    TIniFile ini(KorvexIni::FileName());
    if (StartForm) {
        // Comes before SelectItem, which uses this flag to choose the model box it fills.
        StartForm->SetExtended(ini.ReadBool(QStringLiteral("Users"), QStringLiteral("Extended"), false));
        if (DopSetForm)
            DopSetForm->ExtChk->setChecked(StartForm->Extended());
    }
    // A negative or absurd count in a hand-edited file gives no items or is cut.
    const int count = qBound(0, ini.ReadInteger(QStringLiteral("Users"), QStringLiteral("Count"), 0), 100000);
    // The items exist, blank, before the loop fills them, so the grid and handlers run by the
    // event pump see a list of the final length.
    SetCount(count);
    ShowInfo(QStringLiteral("Загрузка информации..."));
    if (StartForm)
        StartForm->ProgressBar1->setMaximum(count);
    for (int i = 0; i < count; ++i) {
        if (StartForm)
            StartForm->ProgressBar1->setValue(i + 1);
        QCoreApplication::processEvents();
        if (i < Count())   // a handler run by the pump may have changed the list
            FItems[i] = UserItem::Read(ini, i);
    }
    // The grid is filled once after the loop, not once per item.
    RefreshGrid();
    // Needs the loaded items. A stored index outside the list selects nothing, disables the
    // connect button and drops the link.
    SelectItem(ini.ReadInteger(QStringLiteral("Users"), QStringLiteral("Current"), 0));
    // The start window's own timer may have hidden it already.
    if (StartForm && StartForm->isVisible())
        StartForm->hide();
}

void TUserForm::SaveList()
{
    // Keeps the one-item command-line list from replacing the stored one.
    if (StartForm && StartForm->CmdLineMode())
        return;
    if (StartForm)
        StartForm->show();
    ShowInfo(QStringLiteral("Сохранение информации..."));
    TIniFile ini(KorvexIni::FileName());
    ini.BeginUpdate();
    ini.WriteInteger(QStringLiteral("Users"), QStringLiteral("Count"), Count());
    if (StartForm)
        StartForm->ProgressBar1->setMaximum(Count());
    for (int i = 0; i < Count(); ++i) {
        if (StartForm)
            StartForm->ProgressBar1->setValue(i + 1);
        QCoreApplication::processEvents();
        UserItem::Write(ini, i, FItems.at(i));
    }
    ini.WriteInteger(QStringLiteral("Users"), QStringLiteral("Current"), FCurrent);
    // A failed write becomes known only here, so the user is told at this point, with the file
    // name and the reason.
    if (!ini.EndUpdate())
        dlg::MessageDlg(QStringLiteral("Не удалось сохранить список приборов в файл ") + ini.FileName()
                            + QStringLiteral("\r\n") + ini.lastError(),
                        dlg::mtError, dlg::mbOK);
    if (StartForm && StartForm->isVisible())
        StartForm->hide();
}

// New items are added blank at the end and surplus ones are cut from the end. The grid gets one
// blank row more than there are items: 3 items give 4 rows.
void TUserForm::SetCount(int n)
{
    n = qMax(0, n);
    FItems.resize(n);
    GridView1->setRowCount(n + 1);
    RefreshGrid();
}

void TUserForm::ShowInfo(const QString &Text)
{
    if (StartForm)
        StartForm->ToLog(Text);
}

qint8 TUserForm::ItemKind(int i) const
{
    // Without such an item, the answer is the model chosen in the connection window's basic box,
    // or 0 when that window does not exist.
    if (i >= 0 && i < Count())
        return FItems.at(i).typeOfUnit;
    return ConnectForm ? qint8(ConnectForm->cbModel->currentIndex()) : qint8(0);
}

// ---- the grid

QString TUserForm::GridView1GetCellText(int col, int row) const
{
    // The blank last row has no item behind it and shows empty cells.
    if (row < 0 || row >= Count())
        return QString();
    const TUserItem &it = FItems.at(row);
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
    // The current item is tested before the focused row, so a row that is both is painted green
    // and not grey.
    if (row == FCurrent && row >= 0 && row < Count())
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
            // A cell is created on first use and then reused; the table owns it.
            if (!cell) {
                cell = new QTableWidgetItem;
                GridView1->setItem(r, c, cell);
            }
            cell->setText(GridView1GetCellText(c, r));
        }
    }
    GridView1->viewport()->update();
}

// ---- the current item and the connection window

void TUserForm::SelectItem(int n)
{
    // Stored even when it is out of range: -1 means no current item, and StoreItem checks the
    // range for itself.
    FCurrent = n;
    const bool valid = n >= 0 && n < Count();
    btnConnect->setEnabled(valid);
    if (!ConnectForm)
        return;
    if (!valid) {
        // Without a valid item the link is dropped, so the old device does not stay connected with
        // nothing selected.
        ConnectForm->btnDisconnectClick();
        GridView1->viewport()->update();
        return;
    }
    // A change of the row emits currentCellChanged and so runs GridView1Click before the next
    // line.
    GridView1->setCurrentCell(n, 0);
    GridView1->viewport()->update();
    TConnectForm *c = ConnectForm;
    c->ToLog(QStringLiteral("копируем настройки из таблицы в систему обмена с прибором "));
    // Taken as a copy, so the values stay the same while the setters below run handlers, even if
    // one changes the list.
    const TUserItem it = FItems.at(n);

    const bool extended = StartForm ? StartForm->Extended() : c->Extended();
    QComboBox *models = extended ? c->cbModelExt : c->cbModel;
    // A model number past the end of the box, such as an extended model with the basic box,
    // selects nothing.
    models->setCurrentIndex(it.typeOfUnit < models->count() ? it.typeOfUnit : -1);
    // Called directly because the combo box gives no change signal when the index stays the same.
    c->cbModelExtChange();

    c->SetNetAddrValue(it.NetAddr);
    c->SubNetAddr->setValue(it.SubNetAddr);
    // A negative subnet address means that none is used.
    c->cbUseSubNetAddr->setChecked(it.SubNetAddr >= 0);
    c->SetConnectionKind(it.typeOfConnect);
    c->cbModem->setChecked(it.modem);
    c->edtTelNum->setVisible(c->cbModem->isChecked());
    c->edtTelNum->setText(it.telnum);
    c->TimeOutEdt->setValue(it.timeOut);
    c->ToLog(formatOrMessage(QStringLiteral("Модель %s Номер %x Тип подключения %s"),
                             {models->currentText(), it.NetAddr, c->ConnectionKindCaption()}));
    c->Memo1->setPlainText(it.Comments);

    switch (c->ConnectionKind()) {
    case TConnectForm::lkSerial:
        c->ComPort_Number->setCurrentText(QStringLiteral("COM") + QString::number(it.Port));
        // Baud packs two indexes: the low four bits select the rate and the high four the parity.
        // 0x23 selects rate 3 and parity 2. An index beyond its box clears the choice.
        c->cbBaud->setCurrentIndex((it.Baud & 0x0F) < c->cbBaud->count() ? it.Baud & 0x0F : -1);
        c->cbParity->setCurrentIndex((it.Baud >> 4) < c->cbParity->count() ? it.Baud >> 4 : -1);
        c->ToLog(formatOrMessage(QStringLiteral("%s (%s,%s)"), {c->ComPort_Number->currentText(),
                                                              c->cbBaud->currentText(),
                                                              c->cbParity->currentText()}));
        break;
    case TConnectForm::lkTCP:
        c->TCPPort_IP->setText(it.IP_Addr);
        c->TCPPort_Number->setValue(it.Port);
        c->ToLog(formatOrMessage(QStringLiteral("%s:%d"), {c->TCPPort_IP->text(), c->TCPPort_Number->value()}));
        break;
    default:
        c->ZANDORBROKER_IP->setText(it.IP_Addr);
        c->ZANDORBROKER_Port->setValue(it.Port);
        c->NODX_ID->setText(QString::number(it.Hardware_ID));
        c->NODX_Port->setCurrentIndex(it.DK_Port < c->NODX_Port->count() ? it.DK_Port : -1);
        // A stored 0xFF gives index 15 here, which clears the choice as long as the box has 15
        // entries or fewer.
        c->NODX_Baud->setCurrentIndex((it.Baud & 0x0F) < c->NODX_Baud->count() ? it.Baud & 0x0F : -1);
        c->ToLog(formatOrMessage(QStringLiteral("%s:%d (%s,%s,%s)"),
                                 {c->ZANDORBROKER_IP->text(), c->ZANDORBROKER_Port->value(), c->NODX_ID->text(),
                                  c->NODX_Port->currentText(), c->NODX_Baud->currentText()}));
        break;
    }
}

// Returns true only if the item was changed. The link is dropped in any case once the connection
// window exists, since the fields may no longer match it.
bool TUserForm::StoreItem()
{
    if (!ConnectForm)
        return false;
    TConnectForm *c = ConnectForm;
    c->btnDisconnectClick();
    if (FCurrent < 0 || FCurrent >= Count()) {
        RefreshGrid();
        return false;
    }
    const int kind = c->ConnectionKind();

    // Every field is taken into a copy first; the item changes only when all are good.
    TUserItem it = FItems.at(FCurrent);
    qint32 hardwareId = it.Hardware_ID;
    // The hardware number is free text and matters only for this kind; for the others the stored
    // number is kept and the text is not checked.
    if (kind == TConnectForm::lkBroker) {
        try {
            hardwareId = common::StrToInt(c->NODX_ID->text());
        } catch (const common::EConvertError &e) {
            showConversionError(e);
            return false;
        }
    }
    const bool extended = StartForm ? StartForm->Extended() : c->Extended();
    it.typeOfUnit = qint8((extended ? c->cbModelExt : c->cbModel)->currentIndex());
    it.NetAddr = c->NetAddrValue();
    it.SubNetAddr = c->SubNetAddr->value();
    it.typeOfConnect = quint8(kind);
    it.timeOut = quint16(qBound(0, c->TimeOutEdt->value(), 65535));
    it.Comments = c->Memo1->toPlainText();
    // Only the fields of the chosen kind are replaced. The others keep their old values, though
    // Port, Baud and IP_Addr are shared between kinds.
    switch (kind) {
    case TConnectForm::lkSerial:
        it.Port = comNumber(c->ComPort_Number->currentText());
        // The reverse of the unpacking in SelectItem: rate 3 and parity 2 give 3 + 2 * 16 = 35, or
        // 0x23. A box without a choice counts as 0.
        it.Baud = quint8(qMax(0, c->cbBaud->currentIndex()) + qMax(0, c->cbParity->currentIndex()) * 16);
        it.modem = c->cbModem->isChecked();
        it.telnum = c->edtTelNum->text();
        break;
    case TConnectForm::lkTCP:
        it.IP_Addr = c->TCPPort_IP->text();
        it.Port = quint16(c->TCPPort_Number->value());
        break;
    default:
        it.IP_Addr = c->ZANDORBROKER_IP->text();
        it.Port = quint16(c->ZANDORBROKER_Port->value());
        it.Hardware_ID = hardwareId;
        it.DK_Port = quint8(qMax(0, c->NODX_Port->currentIndex()));
        it.Baud = quint8(c->NODX_Baud->currentIndex());   // 0xFF: no rate chosen
        break;
    }
    FItems[FCurrent] = it;
    // Tells btnAddClick that the item was saved while the dialog was open.
    FStoredDuringAdd = true;
    RefreshGrid();
    return true;
}

void TUserForm::ConnectSelected()
{
    if (!ConnectForm)
        return;
    TConnectForm *c = ConnectForm;
    // Hanging up a modem call that is still up belongs to the modem window, which
    // the console does not have yet.
    if (Count() == 0 || !btnConnect->isEnabled()) {
        // With nothing to connect to, the list is shown so the user can add or choose a device.
        show();
        return;
    }
    c->btnConnectClick();
    const int k = CurrentKind();
    bool ok = c->Connected();
    // Over a modem an open link is not enough; the modem must also have reached state 4 or higher.
    if (ok && c->ModemMode()) {
        const TModemLink *modem = ConnectFrm::Modem();
        ok = modem && modem->State() >= 4;
    }
    if (ok) {
        // If the session does not start, the list comes back. When the link itself fails, its
        // visibility is left as it was.
        ok = ConnectFrm::StartDeviceSession(k);
        if (!ok)
            show();
    }
    if (ok) {
        // Hiding the list runs FormHide, which starts the exit timer unless a device window is
        // visible, so the session's window has to be up by now.
        hide();
        if (StartForm)
            StartForm->hide();
    }
}

void TUserForm::LoadAndConnect()
{
    if (!FNotLoaded)
        return;
    // Cleared here as well as in LoadList, because in command-line mode LoadList returns before
    // clearing it.
    FNotLoaded = false;
    LoadList();
    ConnectSelected();
}

QString TUserForm::BuildSiblingArgs() const
{
    CmdLine::LinkSettings s;
    if (!ConnectForm)
        return QString();
    const TConnectForm *c = ConnectForm;
    // Fields of every link kind are handed over, with the kind itself, and CmdLine::Build makes
    // one text of them. RunSibling catches the conversion error this may raise.
    s.netAddr = c->NetAddrValue();
    s.kind = c->ConnectionKind();
    s.portText = c->ComPort_Number->currentText();
    s.baudText = c->cbBaud->currentText();
    s.timeout = c->TimeOutEdt->value();
    s.tcpPort = c->TCPPort_Number->value();
    s.tcpIp = c->TCPPort_IP->text();
    s.brokerPort = c->ZANDORBROKER_Port->value();
    s.nodxBaudText = c->NODX_Baud->currentText();
    s.brokerIp = c->ZANDORBROKER_IP->text();
    s.nodxId = c->NODX_ID->text();
    s.nodxPort = qMax(0, c->NODX_Port->currentIndex());
    return CmdLine::Build(s);
}

// ---- device windows

void TUserForm::HideDeviceWindows()
{
    // Families without a registered window, or whose window is not created, are skipped.
    for (TDeviceFamily f : {TDeviceFamily::QX7, TDeviceFamily::QX7M, TDeviceFamily::Another})
        if (TDeviceWindow *w = ConnectFrm::DeviceWindow(f))
            if (QWidget *win = w->Window())
                win->hide();
}

bool TUserForm::AnyDeviceWindowVisible() const
{
    for (TDeviceFamily f : {TDeviceFamily::QX7, TDeviceFamily::QX7M, TDeviceFamily::Another})
        if (TDeviceWindow *w = ConnectFrm::DeviceWindow(f))
            if (QWidget *win = w->Window(); win && win->isVisible())
                return true;
    return false;
}

// ---- handlers

void TUserForm::GridView1Click()
{
    const int row = FocusedRow();
    const bool valid = row >= 0 && row < Count();
    // Follows the focus only: FCurrent and the connection window stay unchanged until SelectItem
    // is called.
    btnConnect->setEnabled(valid);
    if (valid) {
        const int k = FItems.at(row).typeOfUnit;
        // Offered for models 0 to 7, and only if the program file is present.
        btnZUPAL->setVisible(k >= 0 && k <= 7 && QFileInfo(SiblingPath(QStringLiteral("zupal"))).isFile());
    }
    GridView1->viewport()->update();
}

void TUserForm::GridView1DblClick()
{
    if (btnConnect->isEnabled())
        btnConnectClick();
}

void TUserForm::FormActivate()
{
    // Checked at each activation, so the button appears or disappears when the program file does.
    btnLintra->setVisible(QFileInfo(SiblingPath(QStringLiteral("Lintra"))).isFile());
}

void TUserForm::btnAddClick()
{
    if (!ConnectForm)
        return;
    // Drops the link and clears the current item before the list grows. With 3 items, the next two
    // lines make 4 and set FCurrent to 3, the new one.
    SelectItem(-1);
    SetCount(Count() + 1);
    FCurrent = Count() - 1;
    // The save button connects the focused row: that is the new item.
    GridView1->setCurrentCell(FCurrent, 0);
    // Reset before the dialog opens, since its save button may call StoreItem through the peer
    // entry while exec is running.
    FStoredDuringAdd = false;
    const int result = ConnectForm->exec();
    if (result == dlg::mrYes) {
        // The save button has stored the item already, unless it could not.
        if (!FStoredDuringAdd)
            StoreItem();
    } else {
        // Cancelled: the blank item at the end is removed and the last remaining one becomes
        // current, or -1 if the list was empty.
        SetCount(Count() - 1);
        FCurrent = Count() - 1;
    }
    RefreshGrid();
}

void TUserForm::btnSubClick()
{
    SelectItem(FocusedRow());
    // SelectItem has just set the button's state, so a focus on the blank row ends here.
    if (!btnConnect->isEnabled())
        return;
    UserItem::RemoveByLast(FItems, FCurrent);
    // The items are already shortened, so only the row count is adjusted, again to one more than
    // the list.
    GridView1->setRowCount(Count() + 1);
    RefreshGrid();
}

void TUserForm::btnEditClick()
{
    SelectItem(FocusedRow());
    if (btnConnect->isEnabled() && ConnectForm)
        ConnectForm->show();
}

void TUserForm::btnConnectClick()
{
    // The order matters: old device windows go first, then the focused item fills the connection
    // window, and only then is the link opened with those settings.
    HideDeviceWindows();
    SelectItem(FocusedRow());
    ConnectSelected();
    RefreshGrid();
}

void TUserForm::btnExitClick()
{
    close();
    // Covers the case where close hides nothing because the list is already hidden. If FormHide
    // has started the timer, this merely restarts its second.
    if (!AnyDeviceWindowVisible() && StartForm && !StartForm->isVisible())
        StartForm->ExitTimer->start();
}

void TUserForm::btnShowTermClick()
{
    if (TermForm) {
        TermForm->show();
        TermForm->raise();
    }
}

void TUserForm::btnShowDopSetClick()
{
    if (DopSetForm) {
        DopSetForm->show();
        DopSetForm->raise();
    }
}

void TUserForm::btnZUPALClick()
{
    RunSibling(QStringLiteral("zupal"));
}

void TUserForm::btnLintraClick()
{
    RunSibling(QStringLiteral("Lintra"));
}

void TUserForm::RunSibling(const QString &baseName)
{
    // RunAndWait spins an event loop, so the flag stops a second launch from inside it.
    if (FSiblingRunning || !ConnectForm)
        return;
    HideDeviceWindows();
    SelectItem(FocusedRow());
    TModemLink *modem = ConnectFrm::Modem();
    if (ConnectForm->ModemMode() && !(modem && modem->IsVisible()))
        ConnectForm->btnConnectClick();
    // The sibling program takes the link over: release it first.
    ConnectForm->btnDisconnectClick();
    // Lets events queued by the disconnection be handled before the other program starts.
    QCoreApplication::processEvents();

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
    FSiblingRunning = true;
    setEnabled(false);
    // The whole text goes as a single argument, and -1 means waiting without a time limit.
    RunAndWait(path, {args}, -1);
    setEnabled(true);
    FSiblingRunning = false;
}

void TUserForm::FormHide()
{
    // During shutdown hiding is expected and must not start the exit again.
    if (FEnding || !StartForm)
        return;
    // With neither the list nor a device window on screen the user has nothing left to work with,
    // so the program ends a second later.
    if (!AnyDeviceWindowVisible())
        StartForm->ExitTimer->start();
}

void TUserForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    FormActivate();
}

void TUserForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // A spontaneous hide comes from the window system, for example on minimising, and must not end
    // the program.
    if (!event->spontaneous())
        FormHide();
}

void TUserForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

// Returns the program's exit code, 0 if it could not be started, or 259 if it is still running
// when the time is up. A negative time waits until it ends.
int RunAndWait(const QString &program, const QStringList &arguments, int milliseconds)
{
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start();
    if (!process->waitForStarted()) {
        delete process;
        return 0;
    }
    // A local event loop is used instead of a blocking wait, so the console's windows keep
    // repainting and its timers keep running.
    QEventLoop loop;
    QObject::connect(process, &QProcess::finished, &loop, &QEventLoop::quit);
    // The timer is tied to the loop, so it has no effect once this function has returned.
    if (milliseconds >= 0)
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    // A short program may have ended already; its finished signal would not come again and the
    // loop would wait for nothing.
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
