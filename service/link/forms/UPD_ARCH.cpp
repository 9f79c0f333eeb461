/*
 * Lists the sectors of the data-transfer device in a window, opens the copy an occupied sector
 * holds, shows its archives and converts it into an archive file; it also clears sectors and sets
 * the start date. One tree widget serves both lists: m_sectorMode tells which is shown, and
 * m_selected keeps the sector number while the archives are listed. Opening a sector runs
 * GetBD_UPDClick, FillList_UPD and then convert, all on the same m_copy, whose head is read first.
 * m_busy turns away handlers that would start more device work, and Connection::ReadStop carries a
 * stop request into the work under way.
 */
#include "service/link/forms/UPD_ARCH.h"

#include "common/PumpWait.h"
#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "service/link/Connection.h"
#include "service/link/Prot_.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>

using namespace UPD_ARCH;

// The open window or null: OpenFromMainWindow sets it and the destructor clears it.
TForm8 *Form8 = nullptr;

namespace {

// The list's pictures: sector states, then archive states.
QIcon listImage(int index)
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect box(2, 2, 11, 11);
    switch (index) {
    case ImgOccupied: // holds a copy
        p.setPen(Qt::darkGray);
        p.setBrush(QColor(40, 110, 200));
        p.drawRect(box);
        p.setPen(QPen(Qt::white, 1.5));
        p.drawLine(5, 6, 10, 6);
        p.drawLine(5, 9, 10, 9);
        break;
    case ImgCleared: // cleared or damaged: nothing to read
        p.setPen(Qt::gray);
        p.setBrush(QColor(225, 225, 225));
        p.drawRect(box);
        break;
    case ImgFree:
        p.setPen(Qt::darkGray);
        p.setBrush(Qt::white);
        p.drawRect(box);
        break;
    case ImgNoData:
        // No brush is set here, so the box is an outline with a transparent inside, unlike the
        // white ImgFree.
        p.setPen(Qt::gray);
        p.drawRect(box);
        break;
    case ImgWrapped:
        p.setBrush(QColor(230, 140, 20));
        p.setPen(Qt::darkGray);
        p.drawEllipse(box);
        break;
    case ImgNotWrapped:
        p.setBrush(QColor(40, 160, 60));
        p.setPen(Qt::darkGray);
        p.drawRect(box);
        break;
    default: // a head that is not valid
        p.setPen(Qt::darkGray);
        p.setBrush(QColor(200, 40, 40));
        p.drawRect(box);
        p.setPen(QPen(Qt::white, 1.5));
        p.drawLine(5, 5, 10, 10);
        p.drawLine(10, 5, 5, 10);
        break;
    }
    return QIcon(pm);
}

// Adds a row owned by the list, so clearing the list deletes it. The image number is stored under
// Qt::UserRole beside the icon, because an icon cannot be turned back into a state: RowImage reads
// that number and the click handlers decide by it.
QTreeWidgetItem *addRow(QTreeWidget *list, const QStringList &texts, int image)
{
    auto *item = new QTreeWidgetItem(list, texts);
    item->setIcon(0, listImage(image));
    item->setData(0, Qt::UserRole, image);
    return item;
}

const QString kInterrupted = QStringLiteral("Загрузка архива прервана!");
const QString kLinkFailure = QStringLiteral("Сбой связи!");

} // namespace

TForm8::TForm8(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    // no close box: "Выход" closes the window
    setObjectName(QStringLiteral("Form8"));
    setWindowTitle(QStringLiteral("Архивы УПД"));
    // A closed window deletes itself, so nobody else may delete it or keep its pointer past a
    // close.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(560, 470);

    Label6 = fk::place<QLabel>(this, "Label6", QRect(8, 8, 400, 20));
    QFont bold = Label6->font();
    bold.setBold(true);
    Label6->setFont(bold);

    ListView1 = fk::place<QTreeWidget>(this, "ListView1", QRect(8, 30, 544, 250));
    ListView1->setRootIsDecorated(false);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView1, &QTreeWidget::itemClicked, this, [this] { ListView1Click(); });
    // The keyboard moves the current row without a click, so both signals are needed. One mouse
    // click may run the handler twice, which gives the same result.
    connect(ListView1, &QTreeWidget::currentItemChanged, this, [this] { ListView1Click(); });
    connect(ListView1, &QTreeWidget::itemDoubleClicked, this, [this] { GetBD_UPDClick(); });
    PopupMenu1 = fk::make<QMenu>(this, "PopupMenu1");
    N1 = fk::action(PopupMenu1, "N1", QStringLiteral("Очистка выбранных секторов"), this, &TForm8::N1Click);
    // For a scroll area Qt gives the point in viewport coordinates; mapping it from ListView1
    // itself would put the menu too high by the header.
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(at)); });

    Label1 = fk::place<QLabel>(this, "Label1", QRect(8, 288, 300, 20));
    Label2 = fk::place<QLabel>(this, "Label2", QRect(312, 288, 60, 20));
    Button1 = fk::place<QPushButton>(this, "Button1", QRect(432, 284, 120, 26), QStringLiteral("Прервать"));
    Button1->setEnabled(false);

    GetBD_UPD = fk::place<QPushButton>(this, "GetBD_UPD", QRect(8, 316, 100, 28), QStringLiteral("Чтение БД"));
    ClearList = fk::place<QPushButton>(this, "ClearList", QRect(114, 316, 120, 28), QStringLiteral("Очистка сектора"));
    Beg_Date = fk::place<QPushButton>(this, "Beg_Date", QRect(240, 316, 90, 28), QStringLiteral("Нач.дата"));
    BackList = fk::place<QPushButton>(this, "BackList", QRect(336, 316, 90, 28), QStringLiteral("Назад"));
    ExitRdb_UPD = fk::place<QPushButton>(this, "ExitRdb_UPD", QRect(432, 316, 120, 28), QStringLiteral("Выход"));
    connect(GetBD_UPD, &QPushButton::clicked, this, &TForm8::GetBD_UPDClick);
    connect(ClearList, &QPushButton::clicked, this, &TForm8::ClearListClick);
    connect(Beg_Date, &QPushButton::clicked, this, &TForm8::Beg_DateClick);
    connect(BackList, &QPushButton::clicked, this, &TForm8::BackListClick);
    connect(ExitRdb_UPD, &QPushButton::clicked, this, &TForm8::ExitRdb_UPDClick);
    connect(Button1, &QPushButton::clicked, this, &TForm8::Button1Click);

    // The date edit and its two buttons are children of this frame, so hiding or showing the frame
    // does the same to all three.
    DTWin = fk::place<QFrame>(this, "DTWin", QRect(8, 352, 380, 44));
    DTWin->setFrameShape(QFrame::StyledPanel);
    DateTimePicker1 = fk::place<QDateEdit>(DTWin, "DateTimePicker1", QRect(8, 9, 140, 26));
    DateTimePicker1->setCalendarPopup(true);
    Button2 = fk::place<QPushButton>(DTWin, "Button2", QRect(156, 8, 106, 28), QStringLiteral("Записать дату"));
    Button3 = fk::place<QPushButton>(DTWin, "Button3", QRect(266, 8, 106, 28), QStringLiteral("Стереть дату "));
    connect(Button2, &QPushButton::clicked, this, &TForm8::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm8::Button3Click);
    DTWin->setVisible(false);

    ProgressBar2 = buildReadPanel(this, "ProgressBar2", QStringLiteral("Стоп"));
    connect(BtSkip, &QPushButton::clicked, this, &TForm8::BtSkipClick);
    connect(BtStop, &QPushButton::clicked, this, &TForm8::BtStopClick);
    buildStatusBar(this, 0, 300);
}

TForm8::~TForm8()
{
    // Deletion after a close is deferred, so the pointer is cleared only while it still names this
    // window and not a newer one.
    if (Form8 == this)
        Form8 = nullptr;
}

TForm8 *TForm8::OpenFromMainWindow()
{
    // A second call only brings the open window forward; the sector list is not read again.
    if (Form8) {
        Form8->raise();
        Form8->activateWindow();
        return Form8;
    }
    Form8 = new TForm8;
    // Shown before the reading starts, so that the rows can be seen arriving one by one.
    Form8->show();
    if (!Form8->FillListArh_UPD()) {
        TForm8 *f = Form8;
        f->close(); // clears ArchBusy
        return nullptr;
    }
    Form8->ListView1->setFocus();
    return Form8;
}

// State of a row as addRow stored it. No row gives -1, so callers may pass currentItem() without
// checking it for null.
int TForm8::RowImage(const QTreeWidgetItem *item)
{
    return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

void TForm8::spin()
{
    m_spin = !m_spin;
    Label2->setText(m_spin ? QStringLiteral("\\") : QStringLiteral("/"));
    // repaint draws the mark at once, while update would wait for the event loop, which a long
    // read may not reach.
    Label2->repaint();
}

// ---- sector list ------------------------------------------------------------------

bool TForm8::FillListArh_UPD()
{
    Label6->setText(QStringLiteral("Список секторов"));
    m_sectorMode = true;
    m_selected = -1;
    // All five buttons go off, and only a full list turns "Нач.дата" and "Выход" on again. After a
    // failure they stay off, which is why both callers close the window then.
    for (QPushButton *b : {GetBD_UPD, ClearList, Beg_Date, BackList, ExitRdb_UPD})
        b->setEnabled(false);
    ListView1->clear();
    ListView1->setColumnCount(4);
    ListView1->setHeaderLabels({QStringLiteral("Сектор"), QStringLiteral("Статус"), QStringLiteral("Дата"),
                                QStringLiteral("Архив")});
    ListView1->setColumnWidth(0, 68);
    ListView1->setColumnWidth(1, 75);
    ListView1->setColumnWidth(2, 70);
    ListView1->setColumnWidth(3, 120);
    Label1->setText(QStringLiteral("Количество найденных секторов"));
    Label2->setText(QStringLiteral("0"));
    TimeTextStatus(QString(), -1, 0);
    TimeTextStatus(QString(), -1, 1);

    m_copy.setCapacity(Prot_::UpdCapacity);
    // The old value is put back instead of false: clearSectors comes here through relist with
    // m_busy already set, and it must stay set until ClearBd ends. When opening the window or
    // going back it was false and becomes false again.
    const bool wasBusy = m_busy;
    m_busy = true;
    bool ok = true;
    for (int s = 0; s < Prot_::UpdCapacity && ok; ++s) {
        SectorRow row;
        ok = ReadSectorRow(s, row);
        if (!ok)
            break;
        // One row is added for each sector from 0 up without gaps, so the row index is the sector
        // number. ListView1Click and GetBD_UPDClick rely on this; sorting the list or leaving rows
        // out would make them read or clear another sector.
        addRow(ListView1, QStringList{QString::number(s)} + row.texts, row.image);
        Label2->setText(QString::number(s + 1));
        ListView1->repaint();
    }
    m_busy = wasBusy;
    if (!ok)
        return false; // the list stays as far as it came
    Beg_Date->setEnabled(true);
    ExitRdb_UPD->setEnabled(true);
    return true;
}

void TForm8::ListView1Click()
{
    // the archive rows of a copy choose nothing
    if (!m_sectorMode || m_busy)
        return;
    QTreeWidgetItem *item = ListView1->currentItem();
    // With no current row the selection becomes -1, which ClearBd refuses, and both buttons go off
    // because RowImage gives -1 too.
    m_selected = item ? ListView1->indexOfTopLevelItem(item) : -1;
    const bool readable = RowImage(item) == ImgOccupied;
    GetBD_UPD->setEnabled(readable);
    ClearList->setEnabled(readable);
}

// Returns false when the window is closing, so a caller must not go on to show results in it.
bool TForm8::relist()
{
    if (FillListArh_UPD()) {
        ListView1->setFocus();
        return true;
    }
    // a window whose list cannot be read cannot be left otherwise
    close();
    // Deletion on close is deferred to the event loop, so the object is still alive to emit the
    // signal.
    emit listLost(kInterrupted);
    return false;
}

void TForm8::BackToList_UPD()
{
    relist();
}

void TForm8::BackListClick()
{
    if (m_busy)
        return;
    DTWin->setVisible(false);
    BackToList_UPD();
}

// ---- a copy's archives and its conversion -------------------------------------------

void TForm8::archiveColumns()
{
    ListView1->clear();
    ListView1->setColumnCount(4);
    ListView1->setHeaderLabels({QStringLiteral("Архив"), QStringLiteral("Кол-во зап."),
                                QStringLiteral("Начальная дата"), QStringLiteral("Конечная дата")});
    ListView1->setColumnWidth(0, 75);
    ListView1->setColumnWidth(1, 90);
    ListView1->setColumnWidth(2, 130);
    ListView1->setColumnWidth(3, 130);
}

// Ends an archive listing, complete or not. True is passed only when every archive was listed, and
// only then may the copy be cleared from here; "Назад" and "Выход" come back in either case.
void TForm8::listEnded(bool cleared)
{
    Button1->setEnabled(false);
    Label1->clear();
    Label2->clear();
    ClearList->setEnabled(cleared);
    BackList->setEnabled(true);
    ExitRdb_UPD->setEnabled(true);
}

bool TForm8::FillList_UPD()
{
    Connection::Attempts = 0;
    Connection::GoodAnswers = 0;
    // Drops a stop left over from earlier work; Button1, enabled just below, can then ask for a
    // new one.
    Connection::ReadStop = false;
    for (QPushButton *b : {GetBD_UPD, ClearList, Beg_Date, ExitRdb_UPD})
        b->setEnabled(false);
    Button1->setEnabled(true);
    GetBD_UPD->setText(QStringLiteral("Читать БД"));
    m_sectorMode = false;
    archiveColumns();
    Label1->setText(QStringLiteral("Подождите. Идет обработка...  "));

    spin();
    // The sector is taken from m_selected, since archiveColumns has already emptied the sector
    // list and there is no current row to ask.
    const UpdCopy::Outcome head = m_copy.ReadHead(m_selected);
    if (head == UpdCopy::NotQX7M) {
        TimeTextStatus(QStringLiteral("Данные в УПД не являются архивом QX-7М"), -1, 0);
        listEnded(false);
        return false;
    }
    if (head != UpdCopy::Ok) {
        TimeTextStatus(kInterrupted, -1, 0);
        listEnded(false);
        return false;
    }
    m_copy.PresetHeader();
    TimeTextStatus(m_copy.StatusText(), -1, 0);

    // The first callback turns the spinner; the second adds a row for each archive handed over,
    // with its name looked up by the index a. Rows added before a stop or a failure stay in the
    // list.
    const UpdCopy::Outcome list = m_copy.ReadArchives(
        [this] { spin(); },
        [this](int a, const UpdCopy::ArchiveRow &row) {
            addRow(ListView1, {Arhiv::ArchNames[a], row.count, row.first, row.last}, row.image);
            ListView1->repaint();
        });
    if (list == UpdCopy::Stopped) {
        TimeTextStatus(QStringLiteral("Прервано пользователем"), -1, 0);
        listEnded(false);
        return false;
    }
    if (list != UpdCopy::Ok) {
        TimeTextStatus(kInterrupted, -1, 0);
        listEnded(false);
        return false;
    }
    listEnded(true);
    return true;
}

void TForm8::GetBD_UPDClick()
{
    // A double click arrives here too, whatever the state of the button, so the conditions that
    // enable the button are checked again.
    if (m_busy || !m_sectorMode || RowImage(ListView1->currentItem()) != ImgOccupied)
        return;
    m_selected = ListView1->indexOfTopLevelItem(ListView1->currentItem());
    m_busy = true;
    DTWin->setVisible(false);
    Label6->setText(QStringLiteral("Содержание архива"));
    GetBD_UPD->setEnabled(false);
    TimeTextStatus(QString(), -1, 0);
    TimeTextStatus(QString(), -1, 1);
    if (FillList_UPD())
        convert();
    // m_busy covers both listing and conversion. If m_closeAfterRead is set, the window closes
    // only here, after the read has returned and nothing uses m_copy any more.
    m_busy = false;
    if (m_closeAfterRead)
        close();
}

// Converts the copy that FillList_UPD has just listed. The device number is read first, as the
// read source needs it; without it no conversion starts and the buttons stay as listEnded left
// them.
void TForm8::convert()
{
    std::array<quint8, 4> addr{};
    if (!m_copy.ReadNumber(addr)) {
        TimeTextStatus(kInterrupted, -1, 0);
        return;
    }
    // nothing else starts while the copy is read
    const bool clear = ClearList->isEnabled();
    for (QPushButton *b : {ClearList, BackList, ExitRdb_UPD})
        b->setEnabled(false);
    Arhiv::ReadSource source;
    source.addr = addr;
    source.withConfig = false;
    // The source only points at m_copy, which is a member and so outlives the call.
    source.copy = &m_copy;
    m_read.ReadWhole(source);
    // The fault is checked after the whole read, so its text replaces the status the read left
    // behind.
    if (m_copy.indexFault())
        TimeTextStatus(kInterrupted, -1, 0);
    Panel1->setVisible(false);
    ClearList->setEnabled(clear);
    BackList->setEnabled(true);
    ExitRdb_UPD->setEnabled(true);
}

// ---- what a read shows ---------------------------------------------------------------

void TForm8::ReadStarted()
{
    TArchReadPanel::ReadStarted();
    // Done after the base call, so the stop button ends up enabled whatever the base has set.
    BtStop->setEnabled(true);
}

// ---- clearing -------------------------------------------------------------------------

void TForm8::ClearListClick()
{
    ClearBd();
}

void TForm8::N1Click()
{
    ClearBd();
}

void TForm8::ClearBd()
{
    // The menu item is not disabled along with the "Очистка сектора" button, so every condition is
    // checked here and not left to the button's state.
    if (m_busy)
        return;
    // only a valid occupied sector: the one chosen in the sector list, or the one
    // whose archives are listed
    if (m_sectorMode && RowImage(ListView1->currentItem()) != ImgOccupied)
        return;
    if (m_selected < 0)
        return;
    m_busy = true;
    clearSectors();
    m_busy = false;
    if (m_closeAfterRead)
        close();
}

void TForm8::clearSectors()
{
    Connection::ReadStop = false;
    DTWin->setVisible(false);

    // The head is read again before anything is erased, and its outcome decides the extent: a good
    // head gives all sectors of the copy, a link failure ends the routine, and any other outcome
    // leaves just the chosen sector.
    const UpdCopy::Outcome head = m_copy.ReadHead(m_selected);
    if (head == UpdCopy::LinkFailed) {
        TimeTextStatus(kLinkFailure, -1, 0);
        return;
    }
    QList<int> sectors;
    QString question;
    if (head == UpdCopy::Ok) {
        sectors = m_copy.sectors();
        QStringList names;
        for (int s : std::as_const(sectors))
            names << QString::number(s);
        question = QStringLiteral("В УПД будут очищен архив прибора QX-7М №") + m_copy.MeterNumber()
                   + QStringLiteral(". Сектора №: ") + names.join(QStringLiteral(", ")) + QStringLiteral(".")
                   + QStringLiteral("\r") + QStringLiteral("Вы уверены?");
    } else {
        // another device's copy, or a sector list that cannot be trusted: this sector
        sectors = {m_selected};
        question = QStringLiteral("В УПД будет очищен сектор №") + QString::number(m_selected) + QStringLiteral(".")
                   + QStringLiteral("\r") + QStringLiteral("Вы уверены?");
    }
    // Nothing has been erased up to here; any answer but Yes leaves the device as it was.
    if (dlg::MessageBox(question, QStringLiteral("Очистка"), dlg::MB_YESNO | dlg::MB_ICONQUESTION) != dlg::IDYES)
        return;

    Capt->clear();
    CurrTime->clear();
    Repit->clear();
    Accomplish->clear();
    // The loop below looks only at ReadStop, so there is nothing to skip.
    BtSkip->setEnabled(false);
    BtStop->setEnabled(true);
    Panel1->setVisible(true);
    setProgress(0);
    int cleared = 0;
    for (int s : std::as_const(sectors)) {
        if (!ClearSector(s)) {
            // the sectors cleared so far stay cleared
            Panel1->setVisible(false);
            TimeTextStatus(kLinkFailure, -1, 0);
            return;
        }
        ++cleared;
        // Share of sectors done: with four sectors the bar goes 25, 50, 75, 100. The list is not
        // empty here, since the loop is running over it.
        setProgress(cleared * 100.0 / sectors.size());
        Stage->setText(QStringLiteral("Чистка секторов"));
        // Lets a click on "Стоп" arrive. A stop therefore takes effect between two sectors, and
        // those already cleared stay cleared.
        common::ProcessMessages();
        if (Connection::ReadStop) {
            Panel1->setVisible(false);
            return;
        }
    }
    Panel1->setVisible(false);
    // The text is set after the list is read again because FillListArh_UPD blanks both status
    // panels.
    if (relist())
        TimeTextStatus(QStringLiteral("Данные успешно очищены"), -1, 0);
}

// ---- start date ----------------------------------------------------------------------

void TForm8::Beg_DateClick()
{
    // The picker starts at today's date; no date is read from the device.
    DateTimePicker1->setDate(QDate::currentDate());
    DTWin->setVisible(true);
    DTWin->raise();
}

void TForm8::Button2Click()
{
    if (m_busy)
        return;
    // Keeps the other handlers out while the date is written. Success shows no text, the date
    // frame just disappears.
    m_busy = true;
    const bool ok = WriteStartDate(DateTimePicker1->date());
    m_busy = false;
    DTWin->setVisible(false);
    if (!ok)
        TimeTextStatus(kLinkFailure, -1, 0);
}

void TForm8::Button3Click()
{
    if (m_busy)
        return;
    m_busy = true;
    const bool ok = EraseStartDate();
    m_busy = false;
    DTWin->setVisible(false);
    if (!ok)
        TimeTextStatus(kLinkFailure, -1, 0);
}

// ---- buttons ---------------------------------------------------------------------------

void TForm8::Button1Click()
{
    // Only leaves a request: the loop that is running must notice the flag and end itself, so the
    // window stays busy for a moment after the click.
    Connection::ReadStop = true;
}

void TForm8::BtStopClick()
{
    Connection::ReadStop = true;
}

void TForm8::BtSkipClick()
{
    Connection::ReadSkip = true;
}

void TForm8::ExitRdb_UPDClick()
{
    close();
}

// "Выход" and every close() in the code come through here, and FormClose decides; while it returns
// false the base class is not called.
void TForm8::closeEvent(QCloseEvent *event)
{
    // a list, clearing or read under way stops first
    if (FormClose(event, this, Form8))
        QWidget::closeEvent(event);
}
