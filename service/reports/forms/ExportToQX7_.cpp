/*
 * Shows the stored meters with their date ranges and runs the export of one meter's records over a
 * chosen period. Showing the window opens the database and fills the list; a click on a meter
 * reads its row into m_meter, on which the later steps depend. Export_Click then opens the period
 * panel and stays in a local event loop while Button1Click runs the export, which reports back
 * through ShowWorking and SetProgress. A result other than Failed, or closing the window, ends
 * that loop through endWait. m_writing blocks a new choice, a second start and closing while the
 * export is at work.
 */
#include "service/reports/forms/ExportToQX7_.h"

#include "common/PumpWait.h"
#include "common/forms/DateTyping.h"
#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "common/forms/KeepOnEscape.h"
#include "service/link/QX_7M_State.h"
#include "service/reports/Report_State.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

using namespace ExportToQX7_;

TExportToQX7 *ExportToQX7 = nullptr;

TExportToQX7::TExportToQX7(QWidget *parent, TDM_ *dm) : QDialog(parent), m_dm(dm)
{
    // With no data module given, the window makes one and its destructor deletes it; one passed in
    // stays the caller's.
    if (!m_dm) {
        m_dm = new TDM_;
        m_ownDm = true;
    }
    setObjectName(QStringLiteral("ExportToQX7"));
    setWindowTitle(QStringLiteral("Экспорт в файл *.qx7"));
    setFixedSize(330, 330);
    // The chosen meter and period stay, and an export runs to its end, whatever
    // Escape is pressed on; the window closes by its close box.
    fk::keepOnEscape(this);

    Label1 = fk::place<QLabel>(this, "Label1", QRect(12, 8, 150, 18), QStringLiteral("Список приборов"));
    ListQX = fk::place<QListWidget>(this, "ListQX", QRect(12, 28, 150, 250));
    Export_ = fk::place<QPushButton>(this, "Export_", QRect(12, 290, 150, 28), QStringLiteral("Экспорт "));
    Export_->setEnabled(false);
    Label2 = fk::place<QLabel>(this, "Label2", QRect(176, 28, 140, 18), QStringLiteral("Дата начала"));
    DateBeg_ = fk::place<QDateEdit>(this, "DateBeg_", QRect(176, 48, 140, 24));
    Label3 = fk::place<QLabel>(this, "Label3", QRect(176, 80, 140, 18), QStringLiteral("Дата окончания"));
    DateEnd_ = fk::place<QDateEdit>(this, "DateEnd_", QRect(176, 100, 140, 24));
    for (QDateEdit *e : {DateBeg_, DateEnd_}) {
        e->setReadOnly(true);
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    }

    Export_Panel_ = fk::place<QFrame>(this, "Export_Panel_", QRect(20, 40, 290, 250));
    Export_Panel_->setFrameShape(QFrame::Panel);
    Export_Panel_->setAutoFillBackground(true);
    QPalette yellow = Export_Panel_->palette();
    yellow.setColor(QPalette::Window, Qt::yellow);
    Export_Panel_->setPalette(yellow);
    Label4 = fk::place<QLabel>(Export_Panel_, "Label4", QRect(10, 8, 270, 18), QStringLiteral("Выберите период"));
    Label4->setAlignment(Qt::AlignCenter);
    Label5 = fk::place<QLabel>(Export_Panel_, "Label5", QRect(10, 34, 130, 18), QStringLiteral("Дата начала"));
    Export_DBeg = fk::place<QDateEdit>(Export_Panel_, "Export_DBeg", QRect(10, 54, 130, 24));
    Label6 = fk::place<QLabel>(Export_Panel_, "Label6", QRect(150, 34, 130, 18), QStringLiteral("Дата окончания"));
    Export_DEnd = fk::place<QDateEdit>(Export_Panel_, "Export_DEnd", QRect(150, 54, 130, 24));
    for (QDateEdit *e : {Export_DBeg, Export_DEnd}) {
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        fk::typeable(e);
    }
    Button1 = fk::place<QPushButton>(Export_Panel_, "Button1", QRect(95, 92, 100, 28), QStringLiteral("Ok"));
    Label7 = fk::place<QLabel>(Export_Panel_, "Label7", QRect(10, 130, 270, 18),
                               QStringLiteral("Идёт обработка. Ждите..."));
    Label7->setAlignment(Qt::AlignCenter);
    Label7->hide();
    ListTables_ = fk::place<QListWidget>(Export_Panel_, "ListTables_", QRect(10, 150, 60, 40));
    ListTables_->hide();
    ProgressBar1 = fk::place<QProgressBar>(Export_Panel_, "ProgressBar1", QRect(10, 214, 270, 20));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    Export_Panel_->hide();

    connect(ListQX, &QListWidget::itemClicked, this, [this] { ListQXClick(); });
    connect(Export_, &QPushButton::clicked, this, &TExportToQX7::Export_Click);
    connect(Button1, &QPushButton::clicked, this, &TExportToQX7::Button1Click);
}

TExportToQX7::~TExportToQX7()
{
    endWait();
    if (m_ownDm)
        delete m_dm;
}

void TExportToQX7::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TExportToQX7::FormShow()
{
    for (QWidget *w : {static_cast<QWidget *>(DateBeg_), static_cast<QWidget *>(DateEnd_),
                       static_cast<QWidget *>(Label2), static_cast<QWidget *>(Label3)})
        w->hide();
    Report_::DbFileName = Report_::DefaultDbFileName;
    const QString dir = QX_7M::ArchDir.isEmpty() ? QDir::currentPath() : QX_7M::ArchDir;
    const QString path = QDir(dir).filePath(Report_::DbFileName);
    if (!QFileInfo(path).isFile()) {
        dlg::ShowMessage(QStringLiteral("Отсутствует файл ") + Report_::DbFileName);
        return;
    }
    // Qt sends a show event again when a minimized window is restored, so a connection that is
    // still open is kept.
    if (!m_dm->IsOpen() && !m_dm->Open(path)) {
        dlg::ShowMessage(m_dm->LastError());
        return;
    }
    ListQX->clear();
    // A row read during an earlier showing must not remain selected for export once the list is
    // filled anew.
    m_meter.reset();
    try {
        ListQX->addItems(MeterKeys(*m_dm));
    } catch (const EDatabaseError &e) {
        // an empty database has no Config table yet: no meters; one that cannot be
        // read says why
        if (e.MissingTable() != QLatin1String("Config"))
            dlg::ShowMessage(DatabaseFailure(e, QStringLiteral("список приборов не прочитан")));
    }
    if (ListQX->count() > 0)
        ListQX->setFocus();
    Export_->setEnabled(false);
}

void TExportToQX7::FormClose()
{
    m_dm->Close();
}

void TExportToQX7::ListQXClick()
{
    QListWidgetItem *item = ListQX->currentItem();
    // Clicks can still be delivered during an export, because ShowWorking processes events;
    // replacing m_meter then would change the row the export was started with.
    if (!item || m_writing)
        return;
    ExportMeter = item->text();
    try {
        m_meter = ReadMeterRow(*m_dm, ExportMeter);
    } catch (const EDatabaseError &e) {
        m_meter.reset();
        dlg::ShowMessage(e.Message());
    }
    if (!m_meter)
        return;
    DateBeg_->setDate(m_meter->DateHomeDay);
    DateEnd_->setDate(m_meter->DateRead);
    Export_->setEnabled(true);
    for (QWidget *w : {static_cast<QWidget *>(DateBeg_), static_cast<QWidget *>(DateEnd_),
                       static_cast<QWidget *>(Label2), static_cast<QWidget *>(Label3)})
        w->show();
    common::ProcessMessages();
}

void TExportToQX7::Export_Click()
{
    // A failed read leaves no row to export. A second call during the wait would nest another loop
    // and overwrite the pointer that endWait uses.
    if (!m_meter || m_wait)
        return;
    ExportDone = 0;
    // Limits left by the previously exported meter go first, and the new range is set before the
    // dates, since a date edit keeps its value within its limits. For a meter stored from 01.03 to
    // 31.03 the panel starts with that whole span, and it can be narrowed but not widened.
    for (QDateEdit *e : {Export_DBeg, Export_DEnd}) {
        e->clearMinimumDate();
        e->clearMaximumDate();
        e->setDateRange(m_meter->DateHomeDay, m_meter->DateRead);
    }
    Export_DBeg->setDate(m_meter->DateHomeDay);
    Export_DEnd->setDate(m_meter->DateRead);
    // until an export has run to its end; closing the window counts as cancel and the
    // program's quitting ends every loop
    QEventLoop wait;
    m_wait = &wait;
    m_waitEnded = false;
    Export_Panel_->show();
    Export_Panel_->raise();
    common::ProcessMessages();
    // The event processing above may already have delivered a close or a finished export.
    // QEventLoop::quit has no effect before exec, so without this flag the loop would start with
    // nothing left to end it.
    if (!m_waitEnded)
        wait.exec();
    // The loop is a local variable, so the pointer must not outlive this call.
    m_wait = nullptr;

    Export_Panel_->hide();
    common::ProcessMessages();
}

void TExportToQX7::Button1Click()
{
    if (!m_meter || m_writing)
        return;
    // Equal dates pass and give a period of one day.
    if (Export_DEnd->date() < Export_DBeg->date()) {
        dlg::ShowMessage(QStringLiteral("Дата начала больше даты окончания"));
        return;
    }
    // while the export reads the database (partly on a thread of its own) no other
    // meter is chosen
    m_writing = true;
    ListQX->setEnabled(false);
    TExportFile file(*m_dm, *this);
    const ExportResult r = file.CreateFile(*m_meter, Export_DBeg->date(), Export_DEnd->date());
    ListQX->setEnabled(true);
    m_writing = false;
    // After a failure the panel stays open and the wait goes on, so another period can be tried
    // with Ok or the window closed.
    if (r != ExportResult::Failed) {
        ExportDone = 1;
        endWait();
    }
}

void TExportToQX7::ShowWorking(bool shown)
{
    // The label is painted before the work that follows, but waiting clicks are delivered as well,
    // which is why the handlers test m_writing.
    Label7->setVisible(shown);
    common::ProcessMessages();
}

void TExportToQX7::SetProgress(int value)
{
    ProgressBar1->setValue(value);
}

// Sets the flag as well as quitting, so it works both before and during exec. With no wait in
// progress the flag does no harm, as Export_Click clears it at its start.
void TExportToQX7::endWait()
{
    m_waitEnded = true;
    if (m_wait)
        m_wait->quit();
}

void TExportToQX7::closeEvent(QCloseEvent *event)
{
    // QDialog::closeEvent leads to reject(), which does the actual closing; during an export the
    // event is refused here first.
    if (m_writing) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Closing in mid-export would shut the connection the export is reading. Otherwise the wait is
// told to end, the database is closed and the dialog is hidden; Export_Click resumes after its
// loop once this call has returned.
void TExportToQX7::reject()
{
    if (m_writing)
        return;
    endWait();
    FormClose();
    QDialog::reject();
}
