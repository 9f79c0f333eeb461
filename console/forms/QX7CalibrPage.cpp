/*
 * Builds the calibration page inside the window's existing grid layout and turns menu, chart and
 * edit events into changes of the tables. Table commands go through run(): the open edit is taken,
 * both grids are copied into Page, the command works on Page, and afterCommand() writes the
 * outcome to the grids and then to the model. RecomputeDeviations() feeds the chart and records
 * which table row stands behind a plotted point; dragging relies on those lists. The model is
 * fetched through the host whenever it is needed, and the code copes with there being none.
 */
#include "console/forms/QX7CalibrPage.h"

#include "common/Messages.h"
#include "common/SysUtils.h"
#include "common/forms/FormKit.h"
#include "console/devices/QX7Y.h"
#include "console/widgets/MyTable.h"

#include <QAction>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLogValueAxis>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScatterSeries>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QValueAxis>

#include <cmath>

using namespace QX7Calibr;

namespace {

// Moves every item of the layout one row down, so that row 0 is free.
void freeTopRow(QGridLayout *gl)
{
    // Holds a layout item together with the position and span it had before it was taken out.
    struct Item
    {
        QLayoutItem *item;
        int row, col, rows, cols;
    };
    QList<Item> items;
    // Index 0 is taken repeatedly because the remaining items move down after a removal. Nothing
    // is added back inside this loop: count() would then not reach zero.
    while (gl->count() > 0) {
        Item it{};
        // The position has to be read before takeAt(), since the layout no longer knows the item
        // afterwards.
        gl->getItemPosition(0, &it.row, &it.col, &it.rows, &it.cols);
        it.item = gl->takeAt(0);
        items.append(it);
    }
    for (const Item &it : items)
        gl->addItem(it.item, it.row + 1, it.col, it.rows, it.cols);
}

// Copies the whole grid as text, header row 0 included, so row numbers mean the same in the copy
// and in the grid.
TCells cellsOf(const TStringGrid *g)
{
    TCells t(g->ColCount(), g->RowCount());
    for (int r = 0; r < g->RowCount(); ++r)
        for (int c = 0; c < g->ColCount(); ++c)
            t.SetCell(c, r, g->Cells(c, r));
    return t;
}

// Writes just the cells whose text differs, so refilling a grid with an unchanged table sets no
// cell.
void fillGrid(TStringGrid *g, const TCells &t)
{
    if (g->ColCount() != t.ColCount())
        g->SetColCount(t.ColCount());
    if (g->RowCount() != t.RowCount()) {
        // A table with a header alone still leaves the grid two rows, qMax(2, 1) = 2, and the
        // first of them is made fixed again after the resize.
        g->SetRowCount(qMax(2, t.RowCount()));
        g->SetFixedRows(1);
    }
    for (int r = 0; r < t.RowCount(); ++r)
        for (int c = 0; c < t.ColCount(); ++c)
            if (g->Cells(c, r) != t.Cell(c, r))
                g->SetCells(c, r, t.Cell(c, r));
}

} // namespace

// The host structure is copied, so the caller's may be temporary, but the widgets it points at
// stay in use for the life of the page. They must be set before construction, as must Model,
// because build() already uses them. The window is the QObject parent and deletes the page with
// itself.
TQX7CalibrPage::TQX7CalibrPage(const TQX7CalibrPageHost &host)
    : QObject(host.Window)
    , BackupFolder(QCoreApplication::applicationDirPath())
    , m_host(host)
{
    build();
}

void TQX7CalibrPage::build()
{
    const TQX7CalibrPageHost *f = &m_host;
    QWidget *page = f->tsGrade;

    // the top panel: flow-test mode and the graph's controls
    auto *gl = qobject_cast<QGridLayout *>(page->layout());
    // The page must already have a QGridLayout that holds both tables. The shift comes before the
    // position lookups further down; made after them, it would leave the row stretches and the
    // chart one row off.
    freeTopRow(gl);
    Panel3 = fk::make<QWidget>(page, "Panel3");
    auto *pl = new QHBoxLayout(Panel3);
    pl->setContentsMargins(2, 2, 2, 2);
    cbOutlay = fk::make<QCheckBox>(Panel3, "cbOutlay", QStringLiteral("Проливка"));
    SpeedButton1 = fk::make<QToolButton>(Panel3, "SpeedButton1");
    SpeedButton1->setText(QStringLiteral("График"));
    OldGraphModeChk = fk::make<QCheckBox>(Panel3, "OldGraphModeChk", QStringLiteral("график \"А\" Точки:"));
    OldGraphModeChk->setChecked(true);
    cbGraphMode = fk::make<QComboBox>(Panel3, "cbGraphMode");
    // The index of the entry is handed as it is to QX7Calibr::RecomputeDeviations(), so the order
    // of these two texts is part of the behaviour.
    cbGraphMode->addItems({QStringLiteral("Все"), QStringLiteral(">= 0")});
    // Chosen before currentIndexChanged is connected at the end of build(), so this line starts no
    // recomputation.
    cbGraphMode->setCurrentIndex(1);
    for (QWidget *w : std::initializer_list<QWidget *>{cbOutlay, SpeedButton1, OldGraphModeChk, cbGraphMode})
        pl->addWidget(w, 0, Qt::AlignTop);
    pl->addStretch();
    gl->addWidget(Panel3, 0, 0, 1, 4);

    // the graph over the computed table
    m_chart = new QChart;
    m_chart->legend()->setVisible(true);
    Series2 = fk::named(new QScatterSeries, "Series2");
    Series2->setName(QStringLiteral("Градуировочная Gi\\Ge"));
    Series2->setColor(Qt::red);
    Series2->setMarkerShape(QScatterSeries::MarkerShapeRectangle);
    Series2->setMarkerSize(8);
    Series1 = fk::named(new QScatterSeries, "Series1");
    Series1->setName(QStringLiteral("Расчетная  Gi\\Ge"));
    Series1->setColor(Qt::green);
    Series1->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    Series1->setMarkerSize(8);
    m_chart->addSeries(Series2);
    m_chart->addSeries(Series1);
    m_geAxis = new QLogValueAxis;
    m_geAxis->setTitleText(QStringLiteral("Ge, м3/ч"));
    m_geAxis->setLabelFormat(QStringLiteral("%g"));
    // A logarithmic axis needs positive limits; these stand until RecomputeDeviations() finds a
    // point to scale by.
    m_geAxis->setRange(0.01, 100);
    m_devAxis = new QValueAxis;
    m_devAxis->setTitleText(QStringLiteral("%"));
    m_devAxis->setRange(-1, 1);
    m_chart->addAxis(m_geAxis, Qt::AlignBottom);
    m_chart->addAxis(m_devAxis, Qt::AlignLeft);
    // attachAxis() works only when the series and the axis already belong to the chart, hence its
    // place after addSeries() and addAxis().
    for (QScatterSeries *s : {Series2, Series1}) {
        s->attachAxis(m_geAxis);
        s->attachAxis(m_devAxis);
    }
    // the room goes to the plot and the axes' numbers, not to margins
    m_chart->setMargins(QMargins(4, 2, 4, 2));
    m_chart->setBackgroundRoundness(0);
    m_chart->layout()->setContentsMargins(0, 0, 0, 0);
    // The view takes ownership of m_chart.
    Chart1 = fk::named(new QChartView(m_chart, page), "Chart1");
    Chart1->setMinimumHeight(ChartMinHeight);
    Chart1->hide();
    int row = 0, col = 0, rows = 1, cols = 1;
    gl->getItemPosition(gl->indexOf(f->Result_Grid), &row, &col, &rows, &cols);
    // The chart gets the same layout cells as the computed table and lies over it when shown;
    // GraphMnuClick() raises it for that reason.
    gl->addWidget(Chart1, row, col, rows, cols);
    // the table and the graph (or the computed table) share the page's height; the
    // memo keeps a few lines
    gl->setRowStretch(row, 1);
    {
        int r = 0, c = 0, rs = 1, cs = 1;
        gl->getItemPosition(gl->indexOf(f->Calibr_Grid), &r, &c, &rs, &cs);
        gl->setRowStretch(r, 1);
    }
    const QFontMetrics memoFont(f->Result126_Memo->font());
    f->Result126_Memo->setMaximumHeight(memoFont.lineSpacing() * MemoLines + 2 * f->Result126_Memo->frameWidth()
                                        + 8);
    // The viewport receives the mouse events of a chart view. The filter supplies the pixel
    // heights, which the series' pressed signal does not carry: that gives chart values.
    m_chartViewport = Chart1->viewport();
    m_chartViewport->installEventFilter(this);
    connect(Series2, &QScatterSeries::pressed, this, [this](const QPointF &p) { seriesPressed(0, p); });
    connect(Series1, &QScatterSeries::pressed, this, [this](const QPointF &p) { seriesPressed(1, p); });
    connect(f->Timer1, &QTimer::timeout, this, &TQX7CalibrPage::Timer1Timer);

    // the translation panel
    TestPanel = fk::make<QFrame>(page, "TestPanel");
    TestPanel->setFrameShape(QFrame::Panel);
    auto *tl = new QHBoxLayout(TestPanel);
    tl->addWidget(fk::make<QLabel>(TestPanel, "labTestGi", QStringLiteral("Gi")));
    ceTestGi = fk::make<QLineEdit>(TestPanel, "ceTestGi");
    tl->addWidget(ceTestGi);
    tl->addWidget(fk::make<QLabel>(TestPanel, "labTestGv", QStringLiteral("Gv")));
    ceTestGv = fk::make<QLineEdit>(TestPanel, "ceTestGv");
    tl->addWidget(ceTestGv);
    labPoint = fk::make<QLabel>(TestPanel, "labPoint", QStringLiteral("Точка -1"));
    tl->addWidget(labPoint);
    TestPanel->hide();
    gl->addWidget(TestPanel, gl->rowCount(), 0, 1, 4);
    // textChanged is also emitted when code sets the text, so each of the two handlers blocks the
    // other field's signals while filling it.
    connect(ceTestGi, &QLineEdit::textChanged, this, &TQX7CalibrPage::ceTestGiChange);
    connect(ceTestGv, &QLineEdit::textChanged, this, &TQX7CalibrPage::ceTestGvChange);

    // the calibration table's menu
    PopupMenu1 = f->PopupMenu1;
    SortMnu = fk::action(PopupMenu1, "SortMnu", QStringLiteral("Сортировать"), this, &TQX7CalibrPage::SortMnuClick);
    SortMnu->setVisible(false);
    InsertCalibrPointMnu = fk::action(PopupMenu1, "InsertCalibrPointMnu", QStringLiteral("Добавить точку"), this,
                                      &TQX7CalibrPage::InsertCalibrPointMnuClick);
    InsertCalibrPointMnu->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Insert));
    DeleteCalibrPointMnu = fk::action(PopupMenu1, "DeleteCalibrPointMnu", QStringLiteral("Удалить точку"), this,
                                      &TQX7CalibrPage::DeleteCalibrPointMnuClick);
    DeleteCalibrPointMnu->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete));
    ReverseTableMnu = fk::action(PopupMenu1, "ReverseTableMnu", QStringLiteral("Отрицательная ветвь"), this,
                                 &TQX7CalibrPage::ReverseTableMnuClick);
    CopyRGridWClearMnu =
        fk::action(PopupMenu1, "CopyRGridWClearMnu",
                   QStringLiteral("Копировать расчетные данные в  градуировочные (с пред очисткой)"), this,
                   &TQX7CalibrPage::CopyRGridWClearMnuClick);
    PopupMenu1->addSeparator();
    GraphMnu = fk::action(PopupMenu1, "GraphMnu", QStringLiteral("График"));
    GraphMnu->setCheckable(true);
    connect(GraphMnu, &QAction::triggered, this, &TQX7CalibrPage::GraphMnuClick);
    // setChecked() does not emit triggered, so the button has to call the handler itself after
    // flipping the menu entry. The entry's check mark thus remains the one record of whether the
    // graph is on.
    connect(SpeedButton1, &QToolButton::clicked, this, [this] {
        GraphMnu->setChecked(!GraphMnu->isChecked());
        GraphMnuClick();
    });
    Correct2AllByGiMnu = fk::action(PopupMenu1, "Correct2AllByGiMnu", QStringLiteral("Сдвинуть все значения Gi  в %"),
                                    this, &TQX7CalibrPage::Correct2AllByGiMnuClick);
    CorrectPointByGiMnu = fk::action(PopupMenu1, "CorrectPointByGiMnu", QStringLiteral("Корректировать текущую Gi в %"),
                                     this, &TQX7CalibrPage::CorrectPointByGiMnuClick);
    CorrectAllByGiMnu = fk::action(PopupMenu1, "CorrectAllByGiMnu",
                                   QStringLiteral("Корректировать все значения Gi  в %"), this,
                                   &TQX7CalibrPage::CorrectAllByGiMnuClick);
    f->Calibr_Grid->addActions({InsertCalibrPointMnu, DeleteCalibrPointMnu});

    // the computed table's menu
    PopupMenu2 = f->PopupMenu2;
    PopupMenu2->addSeparator();
    N11 = fk::action(PopupMenu2, "N11", QStringLiteral("Копировать расчетные данные в  градуировочные (с пред очисткой)"),
                     this, &TQX7CalibrPage::CopyRGridWClearMnuClick);
    N6 = fk::action(PopupMenu2, "N6", QStringLiteral("Копировать все данные"), this, &TQX7CalibrPage::N6Click);
    Ge1 = fk::action(PopupMenu2, "Ge1", QStringLiteral("Копировать выбранную строку (по Ge)"), this,
                     &TQX7CalibrPage::Ge1Click);
    MenuItem2 = f->MenuItem2;
    MenuItem1 = fk::action(PopupMenu2, "MenuItem1", QStringLiteral("Удалить точку"), this,
                           &TQX7CalibrPage::MenuItem1Click);
    MenuItem1->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Delete));
    f->Result_Grid->addActions({MenuItem1});
    // DeleteCalibrPointMnu and MenuItem1 share Ctrl+Shift+Delete. With the widget context the
    // shortcut belongs to the table that has the focus; with the default window context the two
    // would be ambiguous. This is also why the actions are added to the grids and not just to the
    // menus.
    for (QAction *a : {InsertCalibrPointMnu, DeleteCalibrPointMnu, MenuItem1})
        a->setShortcutContext(Qt::WidgetShortcut);

    // selections and cell editing: Gi, Ge and Shs by typing, F2 or a double click;
    // the model follows the editor's text, the table is sorted once the edit is taken
    connect(f->Calibr_Grid, &TMyTable::OnSelectCell, this, &TQX7CalibrPage::Calibr_GridSelectCell);
    connect(f->Result_Grid, &TMyTable::OnSelectCell, this, &TQX7CalibrPage::Result_GridSelectCell);
    TMyTable *calibrGrid = f->Calibr_Grid;
    // The column count is read at every call and not captured, because UpdateShsColumns() can
    // change it later.
    calibrGrid->SetCanEditCell(
        [calibrGrid](int col, int row) { return CalibrCellEditable(col, row, calibrGrid->ColCount()); });
    connect(calibrGrid, &TStringGrid::OnSetEditText, this, &TQX7CalibrPage::Calibr_GridSetEditText);
    connect(calibrGrid, &TStringGrid::OnEditCommitted, this, [this](int col, int row, const QString &text) {
        // taken once the grid has closed its editor, or before the next command
        m_pendingEdit = TPendingEdit{col, row, text};
        QTimer::singleShot(0, this, &TQX7CalibrPage::flushEdit);
    });

    // the columns as wide as their values
    for (TMyTable *g : {f->Calibr_Grid, f->Result_Grid})
        g->SetFitColumns(true);
    applyColumnSamples();
    // the calibration table's rows in sight, however many it has
    QAbstractItemModel *tableRows = f->Calibr_Grid->model();
    connect(tableRows, &QAbstractItemModel::rowsInserted, this, &TQX7CalibrPage::fitTableHeight);
    connect(tableRows, &QAbstractItemModel::rowsRemoved, this, &TQX7CalibrPage::fitTableHeight);
    m_tableScrollBar = f->Calibr_Grid->horizontalScrollBar();
    m_tableScrollBar->installEventFilter(this);
    fitTableHeight();

    connect(cbOutlay, &QCheckBox::clicked, this, &TQX7CalibrPage::cbOutlayClick);
    connect(OldGraphModeChk, &QCheckBox::clicked, this, &TQX7CalibrPage::RecomputeDeviations);
    connect(cbGraphMode, &QComboBox::currentIndexChanged, this, &TQX7CalibrPage::RecomputeDeviations);
    // Brings menu entries, memo, panel height and window width in line with the box's initial
    // state. It must stay at the end, as it touches the actions and Panel3 created above.
    cbOutlayClick();
}

// ---- tables in and out

void TQX7CalibrPage::copyIn()
{
    // Callers commit the open edit first, because only what stands in the grid cells is copied
    // here. Without a model the table counts as having no Shs column and the address is 0.
    TQX7Y *m = m_host.Model();
    Page.Calibr = cellsOf(m_host.Calibr_Grid);
    Page.Result = cellsOf(m_host.Result_Grid);
    Page.Shs = m && m->SHS_Active();
    // Read through the pointer for every command, so a change of the window's setting takes effect
    // at the next one.
    Page.CompatFormats = *m_host.FCompatFormats;
    Page.BackupFolder = BackupFolder;
    Page.NetAddr = m ? m->NetAddr() : 0;
    Page.CalibrHighlight = m_host.Calibr_Grid->S_Row();
}

void TQX7CalibrPage::copyOut()
{
    fillGrid(m_host.Calibr_Grid, Page.Calibr);
    fillGrid(m_host.Result_Grid, Page.Result);
    // A command may have shortened the table. With the highlight on row 9 and 9 rows left,
    // numbered 0 to 8, it moves to row 8.
    m_host.Calibr_Grid->SetS_Row(qMin(Page.CalibrHighlight, m_host.Calibr_Grid->RowCount() - 1));
}

// Reached from the zero timer and from CommitEdit(). Whichever comes first takes the edit, and the
// other finds nothing pending and returns.
void TQX7CalibrPage::flushEdit()
{
    if (!m_pendingEdit)
        return;
    const TPendingEdit e = *m_pendingEdit;
    // Must be cleared before the call below: that call enters run(), which calls CommitEdit() and
    // so this method again. An edit still pending there would be taken over and over without end.
    m_pendingEdit.reset();
    Calibr_GridEditCommitted(e.col, e.row, e.text);
}

void TQX7CalibrPage::CommitEdit()
{
    // An edit that the grid reports through OnEditCommitted during this call is merely stored, so
    // flushEdit() has to follow to put it through at once.
    m_host.Calibr_Grid->CommitEdit();
    flushEdit();
}

// Runs a command synchronously on Page. A pending edit is a complete nested run() that ends before
// copyIn(), so the command sees the table with that edit included. afterCommand() follows whether
// or not the command changed anything.
template<class F>
void TQX7CalibrPage::run(F command)
{
    CommitEdit();
    copyIn();
    QList<bool> checks;
    // Checks requested by the command are collected and carried out after afterCommand(), because
    // until then the grids and the model still hold the old table.
    Page.OnCheckTable = [&checks](bool warn) { checks.append(warn); };
    command();
    // The callback refers to the local list, so it must not outlive this call.
    Page.OnCheckTable = nullptr;
    afterCommand();
    for (bool warn : checks)
        m_host.CheckCalibrationTable(warn);
}

void TQX7CalibrPage::afterCommand()
{
    // Renumbering comes before copyOut(), so the grids receive the new numbers in the same pass.
    Page.Calibr.Renumber();
    Page.Result.Renumber();
    copyOut();
    {
        // The spin box is set silently and the window's handler called explicitly below. It then
        // runs once, and also when the number of points is unchanged, a case in which setValue()
        // emits no signal.
        const QSignalBlocker block(m_host.CountOfPointEdt);
        // Row 0 is the header: a table of 9 rows gives 8 points.
        m_host.CountOfPointEdt->setValue(Page.Calibr.RowCount() - 1);
    }
    m_host.CountOfPointEdtChange(nullptr);   // renumber, recompute, check
    // The model takes Page.Calibr, the table the command worked on, and comes last, after the
    // window has handled the new point count.
    if (TQX7Y *m = m_host.Model())
        TableToModel(Page.Calibr, Page.Shs, *m);
}

// ---- what the window asks of the page

TCells TQX7CalibrPage::CalibrCells() const
{
    return cellsOf(m_host.Calibr_Grid);
}

// Keeps the series and its row list in step: point i of the series came from table row rows[i].
// Since points with Ge of 0 or less are left out, the index alone does not give the row. For
// example, Ge values 0, 0.5 and 2 in rows 1, 2 and 3 become points 0 and 1 with rows 2 and 3.
void TQX7CalibrPage::fillSeries(QScatterSeries *s, const QList<TGraphPoint> &points, QList<int> &rows)
{
    s->clear();
    rows.clear();
    QList<QPointF> shown;
    for (const TGraphPoint &p : points)
        if (p.Ge > 0) {   // the logarithmic axis
            shown.append(QPointF(p.Ge, p.Deviation));
            rows.append(p.Row);
        }
    s->replace(shown);
}

// Works on copies of both grids and sends back the deviation columns alone. It neither commits an
// edit nor writes to the model, so it can run while a cell is being typed in.
void TQX7CalibrPage::RecomputeDeviations()
{
    TQX7Y *m = m_host.Model();
    if (!m)
        return;
    // The series are refilled below, so a point index kept from an earlier press may no longer
    // mean the same point.
    FDragging = false;
    TCells calibr = cellsOf(m_host.Calibr_Grid);
    TCells result = cellsOf(m_host.Result_Grid);
    const bool shs = m->SHS_Active();
    // The namespace is spelled out because this method has the same name and would hide the
    // function that does the calculation.
    const TDeviations d =
        QX7Calibr::RecomputeDeviations(calibr, result, shs, OldGraphModeChk->isChecked(), cbGraphMode->currentIndex());
    FMax = d.Window;
    // only the deviation columns go back, so an open cell editor keeps its text
    const int c = CalibrDeviationCol(shs);
    // Rows start at 1 to spare the header. The deviation column of the computed table lies one
    // further right than in the calibration table, hence c + 1 in the second loop, and both loops
    // are skipped when the grid lacks that column.
    for (int r = 1; r < calibr.RowCount() && c < m_host.Calibr_Grid->ColCount(); ++r)
        if (m_host.Calibr_Grid->Cells(c, r) != calibr.Cell(c, r))
            m_host.Calibr_Grid->SetCells(c, r, calibr.Cell(c, r));
    for (int r = 1; r < result.RowCount() && c + 1 < m_host.Result_Grid->ColCount(); ++r)
        if (m_host.Result_Grid->Cells(c + 1, r) != result.Cell(c + 1, r))
            m_host.Result_Grid->SetCells(c + 1, r, result.Cell(c + 1, r));
    fillSeries(Series2, d.Calibr, CalibrPointRows);
    fillSeries(Series1, d.Result, ResultPointRows);
    // The vertical range starts at -1 to 1 and can only widen. With Ge from 0.5 to 20 and
    // deviations from -0.4 to 2.5, the axes become about 0.33 to 30 and, with a tenth of 3.5 as
    // padding, -1.35 to 2.85.
    double x0 = 0, x1 = 0, y0 = -1, y1 = 1;
    bool any = false;
    for (QScatterSeries *s : {Series2, Series1})
        for (const QPointF &p : s->points()) {
            if (!any) {
                x0 = x1 = p.x();
                any = true;
            }
            x0 = qMin(x0, p.x());
            x1 = qMax(x1, p.x());
            y0 = qMin(y0, p.y());
            y1 = qMax(y1, p.y());
        }
    // Dividing and multiplying by the same factor gives equal margins on a logarithmic axis, keeps
    // the lower limit above zero and leaves some width even around a single point. With no points
    // the previous range stays.
    if (any)
        m_geAxis->setRange(x0 / 1.5, x1 * 1.5);
    const double pad = (y1 - y0) * 0.1;
    m_devAxis->setRange(y0 - pad, y1 + pad);
}

void TQX7CalibrPage::applyColumnSamples()
{
    // The samples depend on the Shs layout and on the number format, so they are set again when
    // UpdateShsColumns() changes the columns.
    TQX7Y *m = m_host.Model();
    const bool shs = m && m->SHS_Active();
    const bool compat = *m_host.FCompatFormats;
    const QStringList calibr = CalibrColumnSamples(shs, compat);
    const QStringList result = ResultColumnSamples(shs, compat);
    for (int c = 0; c < calibr.size(); ++c)
        m_host.Calibr_Grid->SetColumnSample(c, calibr.at(c));
    for (int c = 0; c < result.size(); ++c)
        m_host.Result_Grid->SetColumnSample(c, result.at(c));
}

void TQX7CalibrPage::UpdateShsColumns()
{
    TQX7Y *m = m_host.Model();
    const bool shs = m && m->SHS_Active();
    m_host.Shs_Lab->setVisible(shs);
    m_host.Shs_Edt->setVisible(shs);
    TCells calibr = cellsOf(m_host.Calibr_Grid);
    TCells result = cellsOf(m_host.Result_Grid);
    // Compared before SetShsLayout(), which brings both tables to the wanted layout; afterwards
    // the difference could no longer be seen.
    const bool relaid = calibr.ColCount() != CalibrColumns(shs) || result.ColCount() != ResultColumns(shs);
    SetShsLayout(calibr, result, shs);
    // A Shs column that comes up shows each point's Shs as the model holds it (the
    // meter's, when the table was read before shunting control was known).
    if (relaid && shs && m)
        ShsFromModel(calibr, *m);
    fillGrid(m_host.Calibr_Grid, calibr);
    fillGrid(m_host.Result_Grid, result);
    // The new samples must be in place before the columns are fitted. The deviations are
    // recomputed because their column moves with the Shs column.
    if (relaid) {
        applyColumnSamples();
        m_host.Calibr_Grid->FitAllColumns();
        m_host.Result_Grid->FitAllColumns();
        RecomputeDeviations();
    }
}

void TQX7CalibrPage::ShowModelShs()
{
    TQX7Y *m = m_host.Model();
    if (!m || !m->SHS_Active())
        return;
    TCells calibr = cellsOf(m_host.Calibr_Grid);
    // The grid is refilled only when ShsFromModel() reports true; otherwise it is left alone.
    if (ShsFromModel(calibr, *m))
        fillGrid(m_host.Calibr_Grid, calibr);
}

bool TQX7CalibrPage::SaveCalibrationFile(const QString &fileName)
{
    // Committing first puts a value still being typed into the file too. This is not a run() of
    // its own: the save leaves Page.Calibr as copyIn() read it.
    CommitEdit();
    copyIn();
    QString error;
    if (QX7Calibr::SaveCalibrationFile(fileName, Page.Calibr, Page.Shs, &error))
        return true;
    dlg::MessageDlg(QStringLiteral("Ошибка записи файла ") + fileName + QStringLiteral(": ") + error, dlg::mtError,
                    dlg::mbOK, m_host.Window);
    return false;
}

bool TQX7CalibrPage::LoadCalibrationFile(const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    // The file is parsed here just for its header, then read again by the command. Shs has to be
    // switched on in the model before run(), because copyIn() takes Page.Shs and the column layout
    // from the state at that moment. A file without the Shs header does not switch it off.
    const bool shsHeader = ParseCalibrationFile(f.readAll()).ShsHeader;
    f.close();
    TQX7Y *m = m_host.Model();
    if (shsHeader && m && !m->SHS_Active())
        m->SetSHS_Active(true);   // sets FLAGS_P bit 7 and lays the columns out
    bool ok = false;
    // run() finishes before it returns, so capturing the local ok by reference is sound. The grids
    // and the model are updated afterwards even if the load gives false.
    run([&] { ok = Page.LoadCalibrationFile(fileName); });
    return ok;
}

// ---- selections and editing

void TQX7CalibrPage::Calibr_GridSelectCell(int col, int row)
{
    // copyIn() does not fetch the selected cell, so this handler is what keeps Page's selection
    // current for the commands.
    Page.FCalibrCol = col;
    Page.FCalibrRow = row;
    m_host.Calibr_Grid->SetS_Row(row);
}

void TQX7CalibrPage::Result_GridSelectCell(int col, int row)
{
    Page.FResultCol = col;
    Page.FResultRow = row;
    m_host.Result_Grid->SetS_Row(row);
    // The third entry names the point to copy into, so its text follows the selected row. The
    // count is tested because the box may have fewer entries.
    if (m_host.OperationBox->count() > 2)
        m_host.OperationBox->setItemText(2, QStringLiteral("Копируем в Точку ") + QString::number(row));
}

void TQX7CalibrPage::Calibr_GridSetEditText(int col, int row, const QString &text)
{
    // Row 0 is the header and has no counterpart among the points. Just the model is written here;
    // Page and the sorted table follow when the edit is committed.
    if (row < 1 || row >= m_host.Calibr_Grid->RowCount())
        return;
    if (TQX7Y *m = m_host.Model())
        EditTextToModel(col, row, text, m->SHS_Active(), *m);
}

void TQX7CalibrPage::Calibr_GridEditCommitted(int col, int row, const QString &text)
{
    if (row < 1 || row >= m_host.Calibr_Grid->RowCount() || col < 1)
        return;
    run([&] { Page.EditCalibrCell(col, row, text); });
}

// ---- commands

void TQX7CalibrPage::SortMnuClick()
{
    run([&] { Page.SortCalibr(); });
}

void TQX7CalibrPage::InsertCalibrPointMnuClick()
{
    run([&] { Page.InsertCalibrPoint(); });
}

void TQX7CalibrPage::DeleteCalibrPointMnuClick()
{
    run([&] { Page.DeleteCalibrPoint(); });
}

void TQX7CalibrPage::ReverseTableMnuClick()
{
    run([&] { Page.ReverseTable(); });
}

void TQX7CalibrPage::CopyRGridWClearMnuClick()
{
    run([&] { Page.CopyComputedToCalibration(); });
}

void TQX7CalibrPage::N6Click()
{
    run([&] { Page.CopyAllResultRows(); });
}

void TQX7CalibrPage::Ge1Click()
{
    run([&] { Page.CopySelectedResultRow(); });
}

void TQX7CalibrPage::MenuItem1Click()
{
    run([&] { Page.DeleteResultPoint(); });
}

void TQX7CalibrPage::CorrectPointByGiMnuClick()
{
    // Read before run(), which commits a pending edit and refills the grids, so this is the row
    // selected when the entry was chosen.
    const int row = m_host.Calibr_Grid->FLastSelRow();
    run([&] { Page.CorrectPoint(row); });
}

void TQX7CalibrPage::CorrectAllByGiMnuClick()
{
    run([&] { Page.CorrectAll(); });
}

void TQX7CalibrPage::Correct2AllByGiMnuClick()
{
    run([&] { Page.ShiftAll(); });
}

void TQX7CalibrPage::fitTableHeight()
{
    TMyTable *g = m_host.Calibr_Grid;
    int h = 2 * g->frameWidth();
    if (g->horizontalHeader()->isVisible())
        h += g->horizontalHeader()->height();
    // The grid's row 0 is the table's header, hence the extra one. With 12 points there are 13
    // rows and qMin(13, 9) counts 9; with 3 points all 4 rows count.
    const int rows = qMin(g->rowCount(), RowsInSight + 1);
    for (int r = 0; r < rows; ++r)
        h += g->rowHeight(r);
    // A visible scroll bar would otherwise cover part of the last counted row. The event filter
    // calls this method again when the bar appears or goes.
    if (g->horizontalScrollBar()->isVisible())
        h += g->horizontalScrollBar()->height();
    g->setMinimumHeight(h);
}

void TQX7CalibrPage::windowRelaid()
{
    // The height the pages now need is taken at once, before the window is placed:
    // the layouts inside the window tell theirs up one by one through posted
    // requests, which are handled here instead of later.
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    if (QLayout *l = m_host.Window->layout())
        l->activate();
    // Comes last, so that the callback finds the layouts already settled.
    if (m_host.WindowResized)
        m_host.WindowResized();
}

void TQX7CalibrPage::cbOutlayClick()
{
    // Connected to clicked, which setChecked() does not emit, so code that sets the box itself has
    // to call this method as well.
    const bool on = cbOutlay->isChecked();
    m_host.Result126_Memo->setVisible(on);
    for (QAction *a : {Correct2AllByGiMnu, CorrectPointByGiMnu, CorrectAllByGiMnu, ReverseTableMnu, CopyRGridWClearMnu,
                       DeleteCalibrPointMnu, InsertCalibrPointMnu})
        a->setVisible(on);
    m_host.Window->resize(on ? 702 : 563, m_host.Window->height());
    Panel3->setFixedHeight(on ? 100 : 26);
    // Must follow the changes of visibility, width and panel height, whose layout requests it
    // works off.
    windowRelaid();
}

void TQX7CalibrPage::GraphMnuClick()
{
    // The points are computed before the chart becomes visible, so it does not first show an
    // outdated table.
    if (GraphMnu->isChecked())
        RecomputeDeviations();
    Chart1->setVisible(GraphMnu->isChecked());
    if (Chart1->isVisible())
        Chart1->raise();
    windowRelaid();
}

void TQX7CalibrPage::aTranslateExecute()
{
    TestPanel->setVisible(m_host.aTranslate->isChecked());
}

void TQX7CalibrPage::showTestResult()
{
    labPoint->setText(common::Format(QStringLiteral("Точка %d"), {FTest.PointNumber()}));
}

void TQX7CalibrPage::ceTestGiChange()
{
    TQX7Y *m = m_host.Model();
    if (!m)
        return;
    // Translates with the model's first CountOfTable() points and not with the grid's text. FTest
    // receives the result and is shared with ceTestGvChange().
    GiToGv(m->Gi.data(), m->Ge.data(), m->CountOfTable(), CellValue(ceTestGi->text()), FTest);
    {
        // Without the blocker, setText() would start ceTestGvChange(), which would translate back
        // and overwrite the Gi field while the user is typing in it.
        const QSignalBlocker block(ceTestGv);
        ceTestGv->setText(common::FloatToStr(FTest.Gv));
    }
    showTestResult();
}

void TQX7CalibrPage::ceTestGvChange()
{
    TQX7Y *m = m_host.Model();
    if (!m)
        return;
    GvToGi(m->Gi.data(), m->Ge.data(), m->CountOfTable(), CellValue(ceTestGv->text()), FTest);
    {
        // The same guard in the other direction: filling Gi must not rewrite the Gv being typed.
        const QSignalBlocker block(ceTestGi);
        ceTestGi->setText(common::FloatToStr(FTest.Gi));
    }
    showTestResult();
}

// ---- dragging a point

void TQX7CalibrPage::seriesPressed(int series, const QPointF &p)
{
    // The signal gives a position and no index, so the nearest point is searched for.
    const QList<QPointF> pts = (series == 0 ? Series2 : Series1)->points();
    int best = -1;
    double dist = 0;
    for (int i = 0; i < pts.size(); ++i) {
        // Distance is the ratio of the Ge values, as on the logarithmic axis; the deviation weighs
        // so little that it mainly separates points of equal Ge. For a press at (2, 0.5), the
        // point (2, 0.5) gives 0, (2, 3) gives 0.0000025 and (2.2, 0.5) about 0.095. The logarithm
        // is defined because fillSeries() admits positive Ge only.
        const double d = std::fabs(std::log(pts.at(i).x() / p.x())) + std::fabs(pts.at(i).y() - p.y()) * 1e-6;
        if (best < 0 || d < dist) {
            best = i;
            dist = d;
        }
    }
    if (best >= 0)
        Chart1ClickSeries(series, best, m_pressY);
}

void TQX7CalibrPage::Chart1ClickSeries(int series, int index, int y)
{
    m_host.Timer1->start();
    // The count runs from the press and is not reset by mouse moves; DragStep() receives it with
    // each step.
    FDragTicks = 0;
    if (series == 0) {
        FDragIndex = index;
        FDragging = index > 0;   // the lowest-Ge point stays
        FDragLastY = y;
    } else {
        FDragging = false;
        // A point of the computed table cannot be dragged; pressing it selects its row and keeps
        // the column selected before.
        if (index >= 0 && index < ResultPointRows.size())
            Result_GridSelectCell(Page.FResultCol, ResultPointRows.at(index));
    }
}

void TQX7CalibrPage::Timer1Timer()
{
    ++FDragTicks;
}

void TQX7CalibrPage::Chart1MouseMove(int y)
{
    // Moves without a drag end here. The index is tested against both the series and the row list,
    // since both are used with it below.
    if (!FDragging || FMax.MaxGe == 0 || FDragIndex < 0 || FDragIndex >= Series2->count()
        || FDragIndex >= CalibrPointRows.size())
        return;
    const QPointF p = Series2->at(FDragIndex);
    const float oldY = float(p.y());
    const float newY = DragStep(oldY, FDragLastY, y, FDragTicks);
    // Ge stays fixed and the point moves only vertically.
    Series2->replace(FDragIndex, QPointF(p.x(), double(newY)));
    const int row = CalibrPointRows.at(FDragIndex);   // the point's own row
    TCells calibr = cellsOf(m_host.Calibr_Grid);
    // The new Gi text is computed in a copy and just column 1 of the point's row goes back to the
    // grid. The deviation column and the model are brought up to date on release.
    DragPoint(calibr, row, double(oldY), double(newY), *m_host.FCompatFormats);
    m_host.Calibr_Grid->SetCells(1, row, calibr.Cell(1, row));
    // The next step is measured from this height, not from where the press began.
    FDragLastY = y;
}

void TQX7CalibrPage::Chart1MouseUp()
{
    m_host.Timer1->stop();
    // Remembered first, because the flag is cleared here and in RecomputeDeviations() too. A
    // release without a drag refreshes the graph but leaves the model as it is.
    const bool dragged = FDragging;
    FDragging = false;
    RecomputeDeviations();
    if (dragged)
        if (TQX7Y *m = m_host.Model())
            TableToModel(cellsOf(m_host.Calibr_Grid), m->SHS_Active(), *m);
}

bool TQX7CalibrPage::eventFilter(QObject *watched, QEvent *event)
{
    // Compared by the pointer kept: the viewport's events also come while the chart
    // view is being destroyed, when it can no longer be asked.
    // the table's horizontal scroll bar takes a row's room when it comes or goes
    // (compared by the pointer kept, as the viewport below)
    if (m_tableScrollBar && watched == m_tableScrollBar
        && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        QTimer::singleShot(0, this, &TQX7CalibrPage::fitTableHeight);
    if (m_chartViewport && watched == m_chartViewport) {
        switch (event->type()) {
        // The height is stored and the event travels on, so the chart view still emits pressed,
        // and seriesPressed() then finds this value ready.
        case QEvent::MouseButtonPress: m_pressY = int(static_cast<QMouseEvent *>(event)->position().y()); break;
        case QEvent::MouseMove: Chart1MouseMove(int(static_cast<QMouseEvent *>(event)->position().y())); break;
        case QEvent::MouseButtonRelease: Chart1MouseUp(); break;
        default: break;
        }
    }
    // The filter consumes nothing itself: scroll bar and chart view go on to handle their own
    // events.
    return QObject::eventFilter(watched, event);
}
