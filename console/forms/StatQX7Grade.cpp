// The settings window's page "Градуировка": the calibration table, the computed
// table and the measurement run's controls, as the frame and the exchange use them.
// The page's own editing, files and corrections build on these.
#include "console/forms/StatQX7Frm.h"

#include "common/SysUtils.h"
#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "console/devices/QX7Calibr.h"
#include "console/devices/QX7ComputedFile.h"
#include "console/devices/QX7Y.h"
#include "console/forms/QX7CalibrPage.h"
#include "console/widgets/MyTable.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QToolButton>

namespace {

// The row index doubles as the point number because row 0 of both tables holds the headings: row 1
// is point 1.
QString pointLabel(int row)
{
    return QStringLiteral("Точка ") + QString::number(row);
}

} // namespace

// Creates the widgets and wires their signals; headings, point labels and starting row counts come
// from setupGradeTables. The host built by calibrPageHost copies the pointers assigned here, so
// this has to run before it.
void TStatQX7Form::buildGradePage()
{
    auto *gl = new QGridLayout(tsGrade);
    gl->setContentsMargins(4, 4, 4, 4);   // the tables' room: their columns are as wide as their values
    Calibr_Grid = fk::make<TMyTable>(tsGrade, "Calibr_Grid");
    Calibr_Grid->SetColCount(4);
    Calibr_Grid->SetRowCount(9);
    gl->addWidget(Calibr_Grid, 0, 0, 1, 4);
    gl->addWidget(fk::make<QLabel>(tsGrade, "CountOfPointLab", QStringLiteral("Число точек")), 1, 0);
    CountOfPointEdt = fk::make<QSpinBox>(tsGrade, "CountOfPointEdt");
    CountOfPointEdt->setRange(1, 25);
    gl->addWidget(CountOfPointEdt, 1, 1);
    // Connected only after setRange: a new spin box holds 0, so raising the minimum to 1 changes
    // its value and emits valueChanged. Connected earlier, the handler would run while Result_Grid
    // is still null.
    connect(CountOfPointEdt, &QSpinBox::valueChanged, this, [this] { CountOfPointEdtChange(CountOfPointEdt); });
    Result_Grid = fk::make<TMyTable>(tsGrade, "Result_Grid");
    Result_Grid->SetColCount(5);
    gl->addWidget(Result_Grid, 2, 0, 1, 4);
    OperationBox = fk::make<QComboBox>(tsGrade, "OperationBox");
    OperationBox->addItems({QStringLiteral("Подготовка"), QStringLiteral("Чтение накопленных"),
                            QStringLiteral("Копирование")});
    gl->addWidget(OperationBox, 3, 0);
    T_Edt = fk::make<QLineEdit>(tsGrade, "T_Edt");
    Gi_Edt = fk::make<QLineEdit>(tsGrade, "Gi_Edt");
    Ge_Edt = fk::make<QLineEdit>(tsGrade, "Ge_Edt");
    Shs_Lab = fk::make<QLabel>(tsGrade, "Shs_Lab", QStringLiteral("Shs"));
    Shs_Edt = fk::make<QLineEdit>(tsGrade, "Shs_Edt");
    gl->addWidget(T_Edt, 3, 1);
    gl->addWidget(Gi_Edt, 3, 2);
    gl->addWidget(Ge_Edt, 3, 3);
    gl->addWidget(Shs_Lab, 4, 2);
    gl->addWidget(Shs_Edt, 4, 3);
    Result126_Memo = fk::make<QPlainTextEdit>(tsGrade, "Result126_Memo");
    gl->addWidget(Result126_Memo, 5, 0, 1, 4);


    // the tables' pop-up menus: the calibration table's and the computed table's
    PopupMenu1 = fk::named(new QMenu(this), "PopupMenu1");
    PopupMenu2 = fk::named(new QMenu(this), "PopupMenu2");
    // Both actions belong to the computed table's menu. PopupMenu1 gets no actions here and is
    // handed on through the host.
    MenuItem2 = fk::action(PopupMenu2, "MenuItem2", QStringLiteral("Добавить точку"), this,
                           &TStatQX7Form::MenuItem2Click);
    N14 = fk::action(PopupMenu2, "N14", QStringLiteral("Загрузить таблицу из файла..."), this,
                     &TStatQX7Form::N14Click);
    // With this policy the grid emits customContextMenuRequested instead of handling the event
    // itself. The position of a scroll area's signal is in viewport coordinates, so the viewport,
    // not the grid, maps it to the screen.
    Calibr_Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Calibr_Grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu1->popup(Calibr_Grid->viewport()->mapToGlobal(p)); });
    Result_Grid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Result_Grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { PopupMenu2->popup(Result_Grid->viewport()->mapToGlobal(p)); });
}

// The widget pointers are copied as they stand at the call, so the pages, aTranslate and Timer1
// must exist by then. The callbacks capture this window and must not be called after it is
// destroyed.
TQX7CalibrPageHost TStatQX7Form::calibrPageHost()
{
    TQX7CalibrPageHost h;
    h.Window = this;
    h.tsGrade = tsGrade;
    h.Calibr_Grid = Calibr_Grid;
    h.Result_Grid = Result_Grid;
    h.CountOfPointEdt = CountOfPointEdt;
    h.OperationBox = OperationBox;
    h.Shs_Lab = Shs_Lab;
    h.Shs_Edt = Shs_Edt;
    h.Result126_Memo = Result126_Memo;
    h.PopupMenu1 = PopupMenu1;
    h.PopupMenu2 = PopupMenu2;
    h.MenuItem2 = MenuItem2;
    h.aTranslate = aTranslate;
    h.Timer1 = Timer1;
    // Passed by address, so a later SetCompatibleFormats is seen through the host without building
    // it again.
    h.FCompatFormats = &FCompatFormats;
    // Asked for at each call rather than stored, because SetModel can replace the model, or set it
    // to null, after the host is built.
    h.Model = [this] { return Model(); };
    h.CheckCalibrationTable = [this](bool warn) { CheckCalibrationTable(warn); };
    h.CountOfPointEdtChange = [this](QObject *Sender) { CountOfPointEdtChange(Sender); };
    h.WindowResized = [this] { KeepWholeBesidePanel(); };
    return h;
}

void TStatQX7Form::setupGradeTables()
{
    // Nine rows are the heading and eight points. SetPointCount then goes through
    // CountOfPointEdtChange, which also fixes the heading row, and leaves the model's own count
    // untouched.
    Calibr_Grid->SetRowCount(9);
    SetPointCount(8);
    for (int r = 1; r <= 8; ++r)
        Calibr_Grid->SetCells(0, r, pointLabel(r));
    Calibr_Grid->SetCells(1, 0, QStringLiteral("Gi - внутр. зн."));
    Calibr_Grid->SetCells(2, 0, QStringLiteral("Ge - эт. расход"));
    Calibr_Grid->SetCells(3, 0, QStringLiteral("Shs - внутр. зн."));
    Calibr_Grid->SetCells(4, 0, QStringLiteral("% отклонения"));

    // Six columns are the point label and five values, one more than buildGradePage gave the
    // table.
    Result_Grid->SetColCount(6);
    Result_Grid->SetRowCount(9);
    Result_Grid->SetFixedRows(1);
    for (int r = 1; r <= 8; ++r) {
        Result_Grid->SetCells(0, r, pointLabel(r));
        for (int c = 1; c <= 3; ++c)
            Result_Grid->SetCells(c, r, QString());
    }
    const QStringList resultHeads = {QStringLiteral("Gi - средн. зн."), QStringLiteral("Ge - средн. эт. расход"),
                                     QStringLiteral("Shs - средн. зн."), QStringLiteral("Расч. погр. %"),
                                     QStringLiteral("% отклонения")};
    // Column 0 has no heading, so column c takes entry c - 1: column 5 gets the last one, the
    // deviation.
    for (int c = 1; c <= 5; ++c)
        Result_Grid->SetCells(c, 0, resultHeads.at(c - 1));
    SetCompatibleFormats(true);
}

void TStatQX7Form::clearGradePage()
{
    // the previous meter's table is gone from the model and both grids
    if (m_model) {
        m_model->Gi.fill(0);
        m_model->Ge.fill(0);
        m_model->Shs.fill(0);
    }
    // Both loops start at 1 to keep the heading row and the label column. The row counts stay as
    // they are, so the point count still matches the calibration table.
    for (int r = 1; r < Calibr_Grid->RowCount(); ++r)
        for (int c = 1; c < Calibr_Grid->ColCount(); ++c)
            Calibr_Grid->SetCells(c, r, QString());
    for (int r = 1; r < Result_Grid->RowCount(); ++r)
        for (int c = 1; c < Result_Grid->ColCount(); ++c)
            Result_Grid->SetCells(c, r, QString());
    Result126_Memo->clear();
}

// Calibration files (".DAT") of the page; the frame dispatches kind 1 here.
void TStatQX7Form::loadCalibrationFile(const QString &file)
{
    // The page is marked as filled only when the load reports success; after a failed load its
    // mark stays as it was.
    if (m_calibrPage && m_calibrPage->LoadCalibrationFile(file))
        SetPageFilled(pgGrade, true);
}

void TStatQX7Form::saveCalibrationFile(const QString &file)
{
    if (m_calibrPage)
        m_calibrPage->SaveCalibrationFile(file);
}

void TStatQX7Form::N14Click()
{
    // Any answer other than Yes, closing the box included, leaves the table alone.
    if (dlg::MessageDlg(QStringLiteral("Заполнить таблицу из файла?"), dlg::mtConfirmation, dlg::mbYes | dlg::mbNo,
                        this)
        != dlg::mrYes)
        return;
    // The dialog settings are shared between pages, so they are pointed at this page before the
    // dialog reads its filter and extension.
    PointDialogAtPage(m_openDialog, pgGrade);
    const QString file = dlg::OpenFileName(this, QStringLiteral("Загрузка параметров"), FSaveFolder, OpenFilter,
                                           m_openDialog.ext, m_openDialog.filter);
    if (file.isEmpty())
        return;
    // LoadComputedTable writes only the Gi, Ge and Shs cells, so the deviations have to be
    // recomputed after it.
    LoadComputedTable(file);
    RecomputeDeviations();
}

void TStatQX7Form::LoadComputedTable(const QString &file)
{
    // A missing file leaves the current table unchanged, since the rows are resized only further
    // down.
    if (!QFileInfo::exists(file))
        return;
    // One flag decides both how the records are read and whether column 3 is written, so the two
    // agree. Without a model Shs counts as inactive.
    const bool shs = m_model && m_model->SHS_Active();
    const QList<QX7ComputedFile::TRecord> records = QX7ComputedFile::Read(file, shs);
    // One extra row for the heading: three records give four rows, filled from row 1 to row 3.
    Result_Grid->SetRowCount(int(records.size()) + 1);
    int a = 1;
    for (const QX7ComputedFile::TRecord &r : records) {
        // Only Gi follows the compatibility flag, with exponent notation when it is on; Ge and Shs
        // use the fixed format either way.
        Result_Grid->SetCells(1, a, common::Format(FCompatFormats ? QStringLiteral("%9.7e") : QStringLiteral("%8.8f"),
                                                   {double(r.Gi)}));
        Result_Grid->SetCells(2, a, common::Format(QStringLiteral("%8.8f"), {double(r.Ge)}));
        if (shs)
            Result_Grid->SetCells(3, a, common::Format(QStringLiteral("%8.8f"), {double(r.Shs)}));
        ++a;
    }
}

void TStatQX7Form::Table1PopUpMnuClick()
{
    // popup takes screen coordinates, and x() and y() give the window's place there: a window at
    // (100, 80) opens the menu at (300, 130).
    PopupMenu1->popup(QPoint(x() + 200, y() + 50));
}

void TStatQX7Form::Table2PopUpMnuClick()
{
    PopupMenu2->popup(QPoint(x() + 200, y() + 50));
}

// Does nothing unless the calibration page is the active one. The message about the number of
// points appears only with warn set; the check for empty cells runs either way.
void TStatQX7Form::CheckCalibrationTable(bool warn)
{
    if (ActivePage() != pgGrade)
        return;
    if (warn && Calibr_Grid->RowCount() > 16)
        dlg::ShowMessage(QStringLiteral("Внимание: Калибровочная таблица содержит некорректное количество точек\r\n"
                                        "Скорректируйте состав таблицы"));
    // a point needs its Gi and its Ge; an empty Shs goes with the model's value
    if (SaveToQX7YBtn->isEnabled() && m_calibrPage
        && QX7Calibr::HasEmptyCalibrationCells(m_calibrPage->CalibrCells())) {
        // This method only switches the write button off; filling the cells does not switch it on
        // again here. The menus are synchronised right after the button changes.
        SaveToQX7YBtn->setEnabled(false);
        syncMenus();
    }
}

void TStatQX7Form::UpdateShsColumns()
{
    // The columns follow SHS_Active; the cells stay (the table is refilled from the
    // model only after a read or a load).
    if (m_calibrPage)
        m_calibrPage->UpdateShsColumns();
}

int TStatQX7Form::PointCount() const
{
    // Counts points without the heading, so the calibration table has one row more.
    return CountOfPointEdt->value();
}

void TStatQX7Form::SetPointCount(int n)
{
    // While the flag is set, CountOfPointEdtChange does not write the count back to the model. The
    // signal is handled inside setValue, so the flag can be dropped straight after.
    m_settingCount = true;
    // setValue emits nothing when the value is unchanged, so the handler is called directly;
    // otherwise the rows and labels would not be brought up to date.
    if (CountOfPointEdt->value() == n)
        CountOfPointEdtChange(CountOfPointEdt);
    else
        CountOfPointEdt->setValue(n);
    m_settingCount = false;
}

// With a Sender the table is resized to the count, so 10 points make 11 rows. With a null Sender
// the rows and the model's count are left alone, and only labels, deviations and the empty cell
// check are renewed.
void TStatQX7Form::CountOfPointEdtChange(QObject *Sender)
{
    const int n = CountOfPointEdt->value();
    if (Sender) {
        Calibr_Grid->SetRowCount(n + 1);
        Calibr_Grid->SetFixedRows(1);
        // The user's count is the model's too, so a later refresh keeps the points.
        if (!m_settingCount && m_model)
            m_model->SetCountOfTable(n);
    }
    for (int r = 1; r <= n; ++r)
        Calibr_Grid->SetCells(0, r, pointLabel(r));
    RecomputeDeviations();
    CheckCalibrationTable(false);
}

void TStatQX7Form::MenuItem2Click()
{
    // Adds one row at the end without a label or values; the point count of the calibration table
    // is not affected.
    Result_Grid->SetRowCount(Result_Grid->RowCount() + 1);
}

QString TStatQX7Form::CalibrCell(int col, int row) const
{
    return Calibr_Grid->Cells(col, row);
}

void TStatQX7Form::SetCalibrCell(int col, int row, const QString &text)
{
    Calibr_Grid->SetCells(col, row, text);
}

void TStatQX7Form::SortCalibr()
{
    // Without its Shs column the table does not show a point's Shs; the model keeps
    // it, and it moves with its point's row.
    const bool carryShs = m_model && Calibr_Grid->ColCount() < QX7Calibr::CalibrColumns(true);
    const int n = qMin(Calibr_Grid->RowCount() - 1, QX7Calibr::MaxPoints);
    if (carryShs)
        for (int r = 1; r <= n; ++r) {
            // The original index is stored in the label's item, so a row without one gets it
            // first.
            if (!Calibr_Grid->item(r, 0))
                Calibr_Grid->SetCells(0, r, pointLabel(r));
            // The tag is the point's index in the model's Shs before sorting. If the point of row
            // 3, tagged 2, ends up in row 1, Shs[0] takes the old Shs[2].
            Calibr_Grid->item(r, 0)->setData(Qt::UserRole, r - 1);
        }
    Calibr_Grid->Sort();
    if (!carryShs)
        return;
    // A copy, because the loop overwrites the model's values while later rows still need the old
    // ones.
    const auto shs = m_model->Shs;
    for (int r = 1; r <= n; ++r) {
        QTableWidgetItem *label = Calibr_Grid->item(r, 0);
        bool ok = false;
        // A missing label gives -1 and a label without a tag leaves ok false; in both cases the
        // model's value at that place is kept.
        const int from = label ? label->data(Qt::UserRole).toInt(&ok) : -1;
        if (ok && from >= 0 && from < int(shs.size()))
            m_model->Shs[size_t(r - 1)] = shs[size_t(from)];
        // The tag is removed so that a later sort cannot pick up an outdated index.
        if (label)
            label->setData(Qt::UserRole, QVariant());
    }
}

int TStatQX7Form::ResultRowCount() const
{
    // Includes the heading row, unlike PointCount.
    return Result_Grid->RowCount();
}

void TStatQX7Form::SetResultRowCount(int n)
{
    // n includes the heading. At least two rows remain, so n = 0 still leaves the heading and one
    // point row.
    Result_Grid->SetRowCount(qMax(n, 2));
    Result_Grid->SetFixedRows(1);
    // Labels stop at row 8 or at the last row, whichever comes first.
    for (int r = 1; r <= 8 && r < Result_Grid->RowCount(); ++r)
        Result_Grid->SetCells(0, r, pointLabel(r));
    Result_Grid->SetCells(1, 0, QStringLiteral("Gi - средн. зн."));
    Result_Grid->SetCells(2, 0, QStringLiteral("Ge - средн. эт. расход"));
    Result_Grid->SetCells(3, 0, QStringLiteral("Shs - средн. зн."));
}

QString TStatQX7Form::ResultCell(int col, int row) const
{
    return Result_Grid->Cells(col, row);
}

void TStatQX7Form::SetResultCell(int col, int row, const QString &text)
{
    Result_Grid->SetCells(col, row, text);
}

void TStatQX7Form::SelectOperation(int item)
{
    // The index follows the order of addItems in buildGradePage: 0 prepares, 1 reads the
    // accumulated values, 2 copies. In Qt, -1 leaves nothing selected.
    OperationBox->setCurrentIndex(item);
}

void TStatQX7Form::ClearResults()
{
    Result126_Memo->clear();
}

void TStatQX7Form::AddResultLine(const QString &line)
{
    // Each call starts a new paragraph at the end of the memo, so the line needs no line break of
    // its own.
    Result126_Memo->appendPlainText(line);
}

void TStatQX7Form::SetRunValues(double t, double gi, double ge, double shs)
{
    T_Edt->setText(common::FloatToStr(t));
    Gi_Edt->setText(common::FloatToStr(gi));
    Ge_Edt->setText(common::FloatToStr(ge));
    Shs_Edt->setText(common::FloatToStr(shs));
}

