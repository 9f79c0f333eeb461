/*
 * Shows what a meter's archives hold and its current values, and starts the reading of archives
 * into a file. Opening runs from OpenFromMainWindow through FillChildForm2, GetDB and FillListArh
 * to FillList, which ends with CurrentVal; a false result from any step closes the window. Each
 * request leaves its answer in one frame that ans and ansByte read, so values are taken out before
 * the next request. Between requests UpdateFormLoad2 lets the window handle events, which is how
 * the stop button gets through. GetBdClick hands the file reading to m_read, and m_busy marks both
 * kinds of reading.
 */
#include "service/link/forms/Arhiv.h"

#include "common/ConvertText.h"
#include "common/PumpWait.h"
#include "common/forms/DateTyping.h"
#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "common/SysUtils.h"
#include "service/link/Connection.h"
#include "service/link/Prot_.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>

using namespace ArchFile;

// The one open archive window, or null; set by OpenFromMainWindow and cleared when the window
// goes.
TForm4 *Form4 = nullptr;

using namespace Arhiv;

namespace {

// Answer byte n (of the meter frame).
const quint8 *ans(int n)
{
    // The pointer leads into the frame of the latest answer; bytes needed after another request
    // must be copied, as FillList does with the record dates.
    return Prot_::AnswerFrame() + n;
}
quint8 ansByte(int n)
{
    return *ans(n);
}

// Five decimals, padded on the left to at least eight characters: 1.5 gives " 1.50000".
QString fmt85(float v)
{
    return common::Format(QStringLiteral("%8.5f"), {double(v)});
}

QIcon listImage(int index)
{
    // Drawn on a transparent ground, so only the shape shows in the row. The numbers are those
    // RowImage returns; 14 takes the default branch.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    switch (index) {
    case 12: // no data
        p.setPen(Qt::gray);
        p.drawRect(2, 2, 11, 11);
        break;
    case 13: // wrapped
        p.setBrush(QColor(230, 140, 20));
        p.setPen(Qt::darkGray);
        p.drawEllipse(2, 2, 11, 11);
        break;
    default: // holds data, not wrapped
        p.setBrush(QColor(40, 160, 60));
        p.setPen(Qt::darkGray);
        p.drawRect(2, 2, 11, 11);
        break;
    }
    return QIcon(pm);
}

// Each column at least its width of widths and as wide as its header and its widest
// text (beside the row's picture), so that no text is cut; a list wider than its box
// scrolls sideways.
void fitColumns(QTreeWidget *view, const QList<int> &widths)
{
    // QTreeView makes sizeHintForColumn protected, while QAbstractItemView has it public, so it is
    // called through the base class. In the loop, widths.value gives 0 for a column beyond the
    // list, leaving the header and texts to decide.
    QAbstractItemView *items = view;
    for (int c = 0; c < view->columnCount(); ++c)
        view->setColumnWidth(c, std::max({widths.value(c), items->sizeHintForColumn(c), view->header()->sectionSizeHint(c)}));
}

const QList<int> ListWidths{75, 90, 130, 130};

// Takes day, month and two-digit year from the first three bytes. ok turns false for a date the
// calendar lacks, such as 31.02, and the returned date is then invalid.
QDate dateOf(const quint8 *p, bool &ok)
{
    // The century turns at 50: year byte 50 gives 2050 and 51 gives 1951.
    const int y = p[2] <= 50 ? 2000 + p[2] : 1900 + p[2];
    const QDate d(y, p[1], p[0]);
    ok = d.isValid();
    return d;
}

} // namespace

// ---- window -------------------------------------------------------------------

TForm4::TForm4(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("Form4"));
    setWindowTitle(QStringLiteral("Архив"));
    // close() therefore also destroys the window, but later, from the event loop; code that runs
    // right after close() may still use the object.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(560, 470);

    Label2 = fk::place<QLabel>(this, "Label2", QRect(8, 10, 400, 20));

    ListView1 = fk::place<QTreeWidget>(this, "ListView1", QRect(8, 40, 544, 145));
    ListView1->setRootIsDecorated(false);
    ListView1->setHeaderLabels({QStringLiteral("Архив"), QStringLiteral("Кол-во зап."),
                                QStringLiteral("Начальная дата"), QStringLiteral("Конечная дата")});

    ListView2 = fk::make<QTreeWidget>(this, "ListView2");
    ListView2->setRootIsDecorated(false);
    // ListView2 is made without a rectangle, so this call gives it its first position.
    placeValues(false);
    connect(ListView2, &QTreeWidget::itemDoubleClicked, this, [this] { ListView2DblClick(); });

    Read_Diap = fk::place<QCheckBox>(this, "Read_Diap", QRect(8, 292, 300, 22), QStringLiteral("Задать диапазон считывания:"));
    connect(Read_Diap, &QCheckBox::clicked, this, &TForm4::Read_DiapClick);

    Diap_Panel = fk::place<QFrame>(this, "Diap_Panel", QRect(8, 318, 360, 60));
    Diap_Panel->setFrameShape(QFrame::StyledPanel);
    Label3 = fk::place<QLabel>(Diap_Panel, "Label3", QRect(8, 4, 160, 18), QStringLiteral("Начальная дата"));
    Label4 = fk::place<QLabel>(Diap_Panel, "Label4", QRect(184, 4, 160, 18), QStringLiteral("Конечная дата"));
    Arch_Beg = fk::place<QDateEdit>(Diap_Panel, "Arch_Beg", QRect(8, 26, 160, 24));
    Arch_End = fk::place<QDateEdit>(Diap_Panel, "Arch_End", QRect(184, 26, 160, 24));
    // typed as in the report window: a date outside the daily archive is refused
    m_refusals = new fk::DateRefusals(this);
    for (QDateEdit *e : {Arch_Beg, Arch_End}) {
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        e->setCalendarPopup(true);
        m_refusals->Watch(e);
    }
    // Hidden until Read_Diap is ticked; without the tick GetBdClick reads the whole archive
    // whatever the dates say.
    Diap_Panel->setVisible(false);

    BDToFile = fk::place<QPushButton>(this, "BDToFile", QRect(382, 300, 170, 28), QStringLiteral("Считать в файл"));
    BExit = fk::place<QPushButton>(this, "BExit", QRect(382, 338, 170, 28), QStringLiteral("Выход"));
    connect(BDToFile, &QPushButton::clicked, this, &TForm4::GetBdClick);
    connect(BExit, &QPushButton::clicked, this, &TForm4::BExitClick);

    // Must come before the two connects below, since BtSkip and BtStop belong to the inherited
    // read panel.
    ProgressBar1 = buildReadPanel(this, "ProgressBar1", QStringLiteral("Прервать"));
    connect(BtSkip, &QPushButton::clicked, this, &TForm4::BtSkipClick);
    connect(BtStop, &QPushButton::clicked, this, &TForm4::BtStopClick);
    buildStatusBar(this, 1, 220);
    // the status bar's small print, so that both texts fit the window's width whole
    QFont small = StatusBar1->font();
    small.setPointSizeF(std::min(small.pointSizeF(), 8.0));
    StatusBar1->setFont(small);
}

TForm4::~TForm4()
{
    // The destructor may run after Form4 has been cleared and set to a newer window, so it only
    // clears a pointer to itself.
    if (Form4 == this)
        Form4 = nullptr;
}

bool TForm4::OpenFromMainWindow(const QString &adrText)
{
    // An open window is only brought to the front; its list is not read again and adrText is not
    // used.
    if (Form4) {
        Form4->raise();
        Form4->activateWindow();
        return true;
    }
    Form4 = new TForm4;
    Form4->setWindowTitle(QStringLiteral("Архив ВУ ") + adrText);
    Form4->show();
    if (Form4->FillChildForm2())
        return true;
    // The closed window is deleted later, so the pointer is cleared at once; otherwise the next
    // call could raise a window about to vanish.
    Form4 = nullptr; // FillListArh closed it
    // FillList clears ReadStop at its start, so a set flag here means that this very read was
    // stopped, and not that the link failed.
    dlg::ShowMessage(Connection::ReadStop ? QStringLiteral("Загрузка архива прервана")
                                          : QStringLiteral("Сбой по связи!"));
    return false;
}

// Switches between two layouts: the values below the archive list, or enlarged to 390 pixels over
// it. raise() is needed because the archive list stays visible underneath.
void TForm4::placeValues(bool enlarged)
{
    m_enlarged = enlarged;
    if (enlarged) {
        ListView2->setGeometry(8, 40, 544, 390);
        ListView2->raise();
    } else {
        ListView2->setGeometry(8, 192, 544, 89);
    }
}

void TForm4::setReadControls(bool enabled)
{
    BDToFile->setEnabled(enabled);
    BExit->setEnabled(enabled);
    Read_Diap->setEnabled(enabled);
}

bool TForm4::UpdateFormLoad2(const QString &RepeatText)
{
    Repit->setText(RepeatText);
    // Handles pending events, among them a click on the stop button, so ReadStop may change during
    // this call. False means that the caller must give up its read.
    common::ProcessMessages();
    return !Connection::ReadStop;
}

int TForm4::RowImage(const QTreeWidgetItem *item)
{
    return item ? item->data(0, Qt::UserRole).toInt() : -1;
}

// ---- list ---------------------------------------------------------------------

bool TForm4::FillChildForm2()
{
    // The buttons come back only on success; on failure the window closes with them disabled.
    setReadControls(false);
    ProgressBar1->setVisible(true);
    return GetDB();
}

bool TForm4::GetDB()
{
    Connection::Attempts = 0;
    Connection::GoodAnswers = 0;
    if (!FillListArh())
        return false;
    setReadControls(true);
    TimeTextStatus(QStringLiteral("Считаны содержание архива и мгновенные значения!"), -1, 1);
    return true;
}

bool TForm4::FillListArh()
{
    TimeTextStatus(QStringLiteral("Считывается заголовок БД!"), -1, 0);
    ListView1->clear();
    // Events are handled while the list is read, so GetBdClick could be entered meanwhile; m_busy
    // makes it return. It is cleared before close(), so the close is not taken for one during a
    // read.
    m_busy = true;
    const bool ok = FillList();
    m_busy = false;
    if (!ok)
        close();
    return ok;
}

bool TForm4::FillList()
{
    // A stop left over from an earlier read would otherwise end this one at the first
    // UpdateFormLoad2.
    Connection::ReadStop = false;
    BtSkip->setVisible(false);
    Accomplish->setVisible(false);
    CurrTime->setVisible(false);
    Panel1->setVisible(true);
    placeValues(false);
    fitColumns(ListView1, ListWidths);
    ListView2->clear();
    setProgress(0);

    for (int a = 0; a < ArchiveCount; ++a) {
        ArchStateRow &st = ArchState[a];
        // Emptied before the request, so an early return leaves no counts of a previous reading
        // for this archive.
        st = ArchStateRow();
        if (!Prot_::ReadArchState(a))
            return false;
        if (!UpdateFormLoad2(RepeatText()))
            return false;
        // Byte 5 holds the flags, bytes 6 and 8 begin two 16-bit indexes. All three are taken now
        // because the record requests below replace the answer.
        st.flags = ansByte(5);
        const quint16 newest = GetU16(ans(6));
        const quint16 top = GetU16(ans(8));
        int image = 12;
        QString first, last;
        if (st.flags & FlagData) {
            const bool wrapped = st.flags & FlagWrapped;
            image = wrapped ? 13 : 14;
            // Indexes start at 0. With newest 4 and top 99, an archive that has not wrapped holds
            // 5 records (0 to 4), and a wrapped one holds 100 (0 to 99).
            st.count = wrapped ? quint16(top + 1) : quint16(newest + 1);
            st.newest = newest;
            st.oldest = OldestIndex(a, wrapped, newest, top);

            if (!Prot_::ReadArchRecord(a, st.oldest, Prot_::PartHead)) {
                // A false result has two meanings: an answer of StNoData only drops this archive
                // from the list, while anything else ends the whole reading.
                if (ansByte(Prot_::CmdByte) != Prot_::StNoData)
                    return false;
                st.count = 0; // the meter holds no record there: no row
                continue;
            }
            quint8 firstDt[6], lastDt[6];
            // Copied because reading the newest record overwrites the answer, and the raw bytes
            // are needed again for the date pickers.
            std::memcpy(firstDt, ans(5), 6);
            first = DateTimeText(firstDt, " ");
            if (!UpdateFormLoad2(RepeatText()))
                return false;
            if (!Prot_::ReadArchRecord(a, st.newest, Prot_::PartHead))
                return false;
            std::memcpy(lastDt, ans(5), 6);
            last = DateTimeText(lastDt, " ");
            if (!UpdateFormLoad2(RepeatText()))
                return false;

            // Only the daily archive sets the period that can be picked, from its oldest to its
            // newest day; both ends are preselected, so an untouched period covers all of it.
            if (a == Daily) {
                bool ok1 = false, ok2 = false;
                const QDate d1 = dateOf(firstDt, ok1), d2 = dateOf(lastDt, ok2);
                if (ok1 && ok2) {
                    Arch_Beg->setDateRange(d1, d2);
                    Arch_Beg->setDate(d1);
                    Arch_End->setDateRange(d1, d2);
                    Arch_End->setDate(d2);
                } else {
                    // Names the date that failed: the first one if it is invalid, otherwise the
                    // last. The pickers keep their former limits and the list goes on.
                    dlg::ShowMessage(ConvertText::NoSuchDate(ok1 ? last : first));
                }
            }
        }
        // An archive without FlagData also gets a row, with picture 12, count 0 and empty dates.
        auto *item = new QTreeWidgetItem(ListView1, {ArchNames[a], QString::number(st.count), first, last});
        item->setIcon(0, listImage(image));
        // The picture number is stored beside the icon, because RowImage could not tell it from
        // the icon.
        item->setData(0, Qt::UserRole, image);
        fitColumns(ListView1, ListWidths);
        ListView1->repaint();
        setProgress(m_progress + 3);
    }
    if (!CurrentVal())
        return false;
    setReadControls(true);
    BtSkip->setVisible(true);
    Accomplish->setVisible(true);
    CurrTime->setVisible(true);
    Panel1->setVisible(false);
    return true;
}

bool TForm4::CurrentVal()
{
    TimeTextStatus(QStringLiteral("Считываются мгновенные значения..."), -1, 0);
    const quint8 zeros[6] = {};
    // The date in the clock's answer begins at byte 6, not at byte 5 as in a record head.
    if (!Prot_::Control(Prot_::CtlClock, zeros) || !UpdateFormLoad2(RepeatText()))
        return false;
    Label2->setText(DateTimeText(ans(6), "    "));

    QStringList columns{QStringLiteral("Формула")};
    int codes[HeatSystems];
    for (int k = 0; k < HeatSystems; ++k) {
        if (!Prot_::ReadCurrent(Prot_::CurFormula, k, 0) || !UpdateFormLoad2(RepeatText()))
            return false;
        codes[k] = ansByte(7);
        // With the low six bits all set there is no formula. Otherwise each half of the byte is
        // shown plus one: 0x12 becomes " 2 -  3".
        columns << ((codes[k] & 0x3F) == 0x3F ? QStringLiteral("Нет")
                                               : QString::asprintf("%2d - %2d", codes[k] / 16 + 1, codes[k] % 16 + 1));
        setProgress(m_progress + 3);
    }
    ListView2->setColumnCount(columns.size());
    ListView2->setHeaderLabels(columns);
    const QList<int> valueWidths(columns.size(), 100);
    fitColumns(ListView2, valueWidths);

    const QStringList names = CurrentValueNames();
    // Each cell costs one request, and a stop is noticed after each. Columns shown as dashes are
    // requested too, so the number of requests does not depend on the formulas.
    for (int row = 0; row < 21; ++row) {
        auto *item = new QTreeWidgetItem(ListView2, {names.value(row)});
        for (int k = 0; k < HeatSystems; ++k) {
            const int code = codes[k];
            // Codes 7 and 15 (shown as " 1 -  8" and " 1 - 16") fill the first six rows from other
            // parameters and label them v1 to v3 and g1 to g3.
            const bool special = code == 7 || code == 15;
            int param = row;
            if (special && row <= 5) {
                static const int remap[6] = {-1, 8, 9, 0, 18, 19};
                // Row 0 depends on the code, 12 for 7 and 10 for 15, so the -1 in remap is never
                // used. Rows 1 to 5 take 8, 9, 0, 18 and 19 for both codes.
                param = row == 0 ? (code == 7 ? 12 : 10) : remap[row];
            }
            if (!Prot_::ReadCurrent(Prot_::CurValue, k, param) || !UpdateFormLoad2(RepeatText()))
                return false;
            float v = GetFloat(ans(8));
            // Parameters 0 to 6 arrive as two floats to be added. The test is on param, not row:
            // row 3 of a special formula reads parameter 0 and needs the sum, while its row 0
            // reads 10 or 12 and does not.
            if (param < 7)
                v += GetFloat(ans(12));
            QString text;
            if (code == 255) {
                text = QStringLiteral("-");
            } else if (special) {
                static const char *const vNames[3] = {"v1 = ", "v2 = ", "v3 = "};
                static const char *const gNames[3] = {"g1 = ", "g2 = ", "g3 = "};
                // For code 15, parameters 8, 9, 10, 18 and 19 already stand in the top rows, so
                // their own rows show a dash. Code 7 dashes the same rows, and also the g rows and
                // rows 12 and 13.
                if (row <= 2)
                    text = QLatin1String(vNames[row]) + fmt85(v);
                else if (row <= 5)
                    text = code == 7 ? QStringLiteral("-") : QLatin1String(gNames[row - 3]) + fmt85(v);
                else if (row == 8 || row == 9 || row == 10 || row == 18 || row == 19)
                    text = QStringLiteral("-");
                else if ((row == 12 || row == 13) && code == 7)
                    text = QStringLiteral("-");
                else
                    text = fmt85(v);
            } else {
                text = fmt85(v);
            }
            item->setText(k + 1, text);
        }
        fitColumns(ListView2, valueWidths);
        setProgress(m_progress + 4);
    }

    if (!Prot_::ReadCurrent(Prot_::CurValue, 0, 21))
        return false;
    // A meter without this value answers StAbsent, which is no failure: the row is left out and
    // the reading still succeeds.
    if (ansByte(Prot_::CmdByte) != Prot_::StAbsent) {
        auto *item = new QTreeWidgetItem(ListView2, {QStringLiteral("tатм")});
        item->setText(1, fmt85(GetFloat(ans(8))));
        fitColumns(ListView2, valueWidths);
    }
    return UpdateFormLoad2(RepeatText());
}

// ---- reading ------------------------------------------------------------------

void TForm4::GetBdClick()
{
    // Covers a click handled while another read is running; m_busy is tested first, so Tell is not
    // called during a read.
    if (m_busy || m_refusals->Tell())
        return;
    m_busy = true;
    setReadControls(false);
    Arhiv::ReadSource source;
    // The address and withConfig are copied into source, so the read works from its own
    // description of the meter.
    std::memcpy(source.addr.data(), Prot_::DevAddr, 4);
    source.withConfig = Prot_::DevQX7M;
    // the pickers stay usable during the read: the period is the one asked for now
    if (!Read_Diap->isChecked())
        m_read.ReadWhole(source);
    else
        m_read.ReadRange(source, Arch_Beg->date(), Arch_End->date());
    Panel1->setVisible(false);
    setReadControls(true);
    m_busy = false;
    // With m_closeAfterRead set, the window closes only here, after m_read has returned and m_busy
    // is false. Nothing may follow that relies on the window staying open.
    if (m_closeAfterRead)
        close();
}

// ---- buttons ------------------------------------------------------------------

void TForm4::BtStopClick()
{
    // Only raises the flag; the list reading ends when UpdateFormLoad2 next looks at it, after the
    // request in progress.
    Connection::ReadStop = true;
}

void TForm4::BtSkipClick()
{
    Connection::ReadSkip = true;
}

void TForm4::BExitClick()
{
    close();
}

void TForm4::Read_DiapClick()
{
    Diap_Panel->setVisible(Read_Diap->isChecked());
}

void TForm4::ListView2DblClick()
{
    placeValues(!m_enlarged);
}

// The base handler runs only if FormClose returns true; FormClose receives the event and the Form4
// pointer.
void TForm4::closeEvent(QCloseEvent *event)
{
    // a read under way asks what to keep before the window closes
    if (FormClose(event, this, Form4))
        QWidget::closeEvent(event);
}
