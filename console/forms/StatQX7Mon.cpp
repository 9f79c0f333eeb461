// The settings window's monitoring pages: the table of values "Таблица значений
// параметров", the chart, the ADC codes and the monitor log, as the frame and the
// poll step use them.
#include "console/forms/StatQX7Frm.h"

#include "common/SysUtils.h"
#include "common/forms/FormKit.h"
#include "console/devices/QX7Panel.h"
#include "console/devices/QX7Y.h"
#include "console/devices/QX7_Frm_Proto.h"
#include "console/widgets/MStrGrid.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateTime>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QVBoxLayout>
#include <QValueAxis>

namespace {

QColor colorOf(const QX7Monitor::TRgb &c)
{
    return QColor(c.r, c.g, c.b);
}

// A line into a memo of at most MemoLines lines; without scrolling the view stays.
void addMemoLine(QPlainTextEdit *memo, const QString &line, bool scroll)
{
    QScrollBar *bar = memo->verticalScrollBar();
    const int keep = bar->value();
    memo->appendPlainText(line);
    bar->setValue(scroll ? bar->maximum() : keep);
}

} // namespace

void TStatQX7Form::buildMonitorPages()
{
    auto *ml = new QVBoxLayout(tsMon);
    PGrid = fk::make<TMStrGrid>(tsMon, "PGrid");
    ml->addWidget(PGrid);
    PGrid->OnGetColorCell = [this](TMStrGrid *, int col, int row, QColor &font, QColor &brush) {
        const QX7Monitor::TCellColors c = m_rows.Colors(col, row);
        if (c.Font)
            font = colorOf(*c.Font);
        if (c.Brush)
            brush = colorOf(*c.Brush);
    };
    auto *cl = new QVBoxLayout(tsMonGraph);
    m_chart = new QChart;
    m_timeAxis = new QValueAxis;
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    MonChart = fk::named(new QChartView(m_chart, tsMonGraph), "MonChart");
    cl->addWidget(MonChart);
    auto *al = new QVBoxLayout(tsADC);
    Memo1 = fk::make<QPlainTextEdit>(tsADC, "Memo1");
    Memo1->setReadOnly(true);
    Memo1->setMaximumBlockCount(QX7Monitor::MemoLines);
    al->addWidget(Memo1);
    CheckBox1 = fk::make<QCheckBox>(tsADC, "CheckBox1", QStringLiteral("Со скроллингом"));
    CheckBox1->setChecked(true);
    MMvoltBox = fk::make<QCheckBox>(tsADC, "MMvoltBox", QStringLiteral("В микро вольтах"));
    MMvoltBox->setChecked(true);
    RbCheckBox1 = fk::make<QCheckBox>(tsADC, "RbCheckBox1", QStringLiteral("Записывать в файл"));
    chkTypeF = fk::make<QCheckBox>(tsADC, "chkTypeF", QStringLiteral("F,%(Gi)"));
    chkTypeF->setToolTip(QStringLiteral("С галочкой - F = (Gi/Gimax)*100\r\nБез галочки - F = (UG/UGmax)*100"));
    for (QCheckBox *b : {CheckBox1, MMvoltBox, RbCheckBox1, chkTypeF})
        al->addWidget(b);
    auto *tl = new QVBoxLayout(tsMonTable);
    Memo2 = fk::make<QPlainTextEdit>(tsMonTable, "Memo2");
    Memo2->setReadOnly(true);
    Memo2->setMaximumBlockCount(QX7Monitor::MemoLines);
    RbCheckBox2 = fk::make<QCheckBox>(tsMonTable, "RbCheckBox2", QStringLiteral("Со скроллингом"));
    RbCheckBox2->setChecked(true);
    RbCheckBox4 = fk::make<QCheckBox>(tsMonTable, "RbCheckBox4", QStringLiteral("Записывать в файл"));
    tl->addWidget(Memo2);
    tl->addWidget(RbCheckBox2);
    tl->addWidget(RbCheckBox4);
}

void TStatQX7Form::setupMonitorTables()
{
    const double now = QX7Panel::NowInDays();
    m_timeAxis->setRange(now, now + 2.0 / 1440);
    m_axisAutomatic = false;

    PGrid->SetColCount(5);
    PGrid->SetRowCount(34);
    const QStringList heads = {QStringLiteral("Параметр"), QStringLiteral("Значение"), QStringLiteral("Мин."),
                               QStringLiteral("Макс."), QStringLiteral("Состояние")};
    for (int c = 0; c < 5; ++c)
        PGrid->SetCells(c, 0, heads.at(c));
    for (int r = 1; r <= 33; ++r)
        PGrid->SetCells(0, r, QX7Monitor::RowNames().at(r - 1));
}

void TStatQX7Form::clearMonitorPages()
{
    ResetMonitoring();
    // a new session: no ADC sample seen, half periods and spread start afresh
    m_adc.Reset();
    Memo1->clear();
    Memo2->clear();
    PageControl1->setTabVisible(pgMonGraph, false);
}

void TStatQX7Form::ResetMonitoring()
{
    m_rows.Reset();
    for (int r = 1; r <= 33; ++r)
        for (int c = 1; c <= 4; ++c)
            PGrid->SetCells(c, r, QString());
}

void TStatQX7Form::SetChannelRow(int k, int row)
{
    m_rows.SetRow(k, row);
}

void TStatQX7Form::SetChannelLimit(int k, bool upper, float value)
{
    m_rows.SetLimit(k, upper, value);
}

void TStatQX7Form::SetMonitorCell(int col, int row, const QString &text)
{
    m_rows.SetCell(col, row, text);
    PGrid->SetCells(col, row, text);
}

void TStatQX7Form::UpdateMonitorValue(int k, double value)
{
    if (Tag == 1 || k < 1)
        return;
    const bool repaint = m_rows.Update(k, value);
    for (int r = 1; r <= QX7Monitor::RowCount; ++r) {
        if (PGrid->Cells(1, r) != m_rows.Cell(1, r))
            PGrid->SetCells(1, r, m_rows.Cell(1, r));
        if (PGrid->Cells(4, r) != m_rows.Cell(4, r))
            PGrid->SetCells(4, r, m_rows.Cell(4, r));
    }
    if (repaint)
        PGrid->viewport()->update();
}

void TStatQX7Form::AddMonitorLine(const QString &text)
{
    const QString line = QX7Monitor::MonitorLine(QDateTime::currentDateTime(), text);
    addMemoLine(Memo2, line, RbCheckBox2->isChecked());
    if (RbCheckBox4->isChecked())
        LogMonitorLine(line);
}

void TStatQX7Form::LogMonitorLine(const QString &text)
{
    const QString number = m_model ? m_model->NetAddrText() : QString();
    QX7Monitor::AppendLog(QX7Monitor::LogFileName(QX7_Frm::ProgramFolder, QStringLiteral("Monitor_"), number),
                          QX7Monitor::MonitorLogHeader(), text);
}

void TStatQX7Form::AddAdcLine()
{
    m_adc.Microvolts = MMvoltBox->isChecked();
    m_adc.TypeF = chkTypeF->isChecked();
    const std::optional<QString> line = m_adc.AddAdcLine(Tag);
    if (!line)
        return;
    addMemoLine(Memo1, *line, CheckBox1->isChecked());
    if (RbCheckBox1->isChecked())
        LogAdcLine(*line);
}

void TStatQX7Form::LogAdcLine(const QString &line)
{
    const QString number = m_model ? m_model->NetAddrText() : QString();
    QX7Monitor::AppendLog(QX7Monitor::LogFileName(QX7_Frm::ProgramFolder, QStringLiteral("ADC_"), number),
                          QX7Monitor::AdcLogHeader(), line);
}

void TStatQX7Form::TrimTrend()
{
    m_axisAutomatic = true;
}

double TStatQX7Form::TrendAxisMaximum() const
{
    return m_timeAxis->max();
}

void TStatQX7Form::SetTrendAxisAutomatic()
{
    m_axisAutomatic = true;
}

void TStatQX7Form::SetMonGraphTabVisible(bool on)
{
    PageControl1->setTabVisible(pgMonGraph, on);
}

int TStatQX7Form::AdcCode(int i) const
{
    return i >= 0 && i < AdcEntries ? m_adc.FAdcCodes.at(size_t(i)) : 0;
}

void TStatQX7Form::SetAdcCode(int i, int v)
{
    if (i >= 0 && i < AdcEntries)
        m_adc.FAdcCodes[size_t(i)] = v;
}

