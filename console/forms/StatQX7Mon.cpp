// The settings window's monitoring pages: the table of values "Таблица значений
// параметров", the chart, the ADC codes and the monitor log, as the frame and the
// poll step use them.
#include "console/forms/StatQX7Frm.h"

#include "common/SysUtils.h"
#include "common/forms/FormKit.h"
#include "console/devices/QX7Panel.h"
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

const QStringList kPGridRows = {
    QStringLiteral("G1 т/ч"), QStringLiteral("G2 т/ч"), QStringLiteral("G3 т/ч"), QStringLiteral("t1"),
    QStringLiteral("t2"), QStringLiteral("tx"), QStringLiteral("ta"), QStringLiteral("P1 атм"),
    QStringLiteral("P2 атм"), QStringLiteral("P3 атм"), QStringLiteral("W ГКал/ч"), QStringLiteral("t2ЛУФ"),
    QStringLiteral("txЛУФ"), QStringLiteral("tпр"), QStringLiteral("W2 ГКал/ч"), QStringLiteral("tгвс"),
    QStringLiteral("Останов счета"), QStringLiteral("Остан.накопл.Q"), QStringLiteral("Прямая труба"),
    QStringLiteral("Обратн.труба"), QStringLiteral("Ток в кат.QX-7"), QStringLiteral("Ток в кат.ЛУФ"),
    QStringLiteral("Переполн.АЦП G1"), QStringLiteral("Переполн.АЦП G2"), QStringLiteral("Цепь терм.QX-7"),
    QStringLiteral("Цепь терм.ЛУФ"), QStringLiteral("Перекл.нал.(внутр)"), QStringLiteral("Перекл.нал.(платф)"),
    QStringLiteral("Связь с ЛУФ"), QStringLiteral("EEPROM1"), QStringLiteral("RTC"), QStringLiteral("ОЗУ"),
    QStringLiteral("ПЗУ")};

} // namespace

void TStatQX7Form::buildMonitorPages()
{
    auto *ml = new QVBoxLayout(tsMon);
    PGrid = fk::make<TMStrGrid>(tsMon, "PGrid");
    ml->addWidget(PGrid);
    auto *cl = new QVBoxLayout(tsMonGraph);
    m_chart = new QChart;
    m_timeAxis = new QValueAxis;
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    MonChart = fk::named(new QChartView(m_chart, tsMonGraph), "MonChart");
    cl->addWidget(MonChart);
    auto *al = new QVBoxLayout(tsADC);
    Memo1 = fk::make<QPlainTextEdit>(tsADC, "Memo1");
    Memo1->setReadOnly(true);
    al->addWidget(Memo1);
    auto *tl = new QVBoxLayout(tsMonTable);
    Memo2 = fk::make<QPlainTextEdit>(tsMonTable, "Memo2");
    Memo2->setReadOnly(true);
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
        PGrid->SetCells(0, r, kPGridRows.at(r - 1));
}

void TStatQX7Form::clearMonitorPages()
{
    ResetMonitoring();
    Memo1->clear();
    Memo2->clear();
    PageControl1->setTabVisible(pgMonGraph, false);
}

void TStatQX7Form::ResetMonitoring()
{
    for (TChannel &c : m_channels)
        c = TChannel();
    for (int r = 1; r <= 33; ++r)
        for (int c = 1; c <= 4; ++c)
            PGrid->SetCells(c, r, QString());
}

void TStatQX7Form::SetChannelRow(int k, int row)
{
    if (k >= 1 && k <= 33)
        m_channels[size_t(k)].Row = row;
}

void TStatQX7Form::SetChannelLimit(int k, bool upper, float value)
{
    if (k < 1 || k > 33)
        return;
    (upper ? m_channels[size_t(k)].MaxLimit : m_channels[size_t(k)].MinLimit) = value;
}

void TStatQX7Form::SetMonitorCell(int col, int row, const QString &text)
{
    PGrid->SetCells(col, row, text);
}

void TStatQX7Form::UpdateMonitorValue(int k, double value)
{
    if (Tag == 1 || k < 1)
        return;
    if (k <= 16) {
        m_channels[size_t(k)].Value = float(value);
        PGrid->SetCells(1, k, common::Format(QStringLiteral("%8.4f"), {value}));
    }
}

void TStatQX7Form::AddMonitorLine(const QString &text)
{
    if (Memo2->blockCount() > 1024) {
        QTextCursor c(Memo2->document()->firstBlock());
        c.select(QTextCursor::BlockUnderCursor);
        c.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    Memo2->appendPlainText(common::FormatDateTime(QStringLiteral("dd/mm/yy   hh:nn:ss      "),
                                                  QDateTime::currentDateTime())
                           + text);
    if (RbCheckBox2->isChecked())
        Memo2->verticalScrollBar()->setValue(Memo2->verticalScrollBar()->maximum());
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
    return i >= 0 && i < AdcEntries ? FAdcCodes.at(size_t(i)) : 0;
}

void TStatQX7Form::SetAdcCode(int i, int v)
{
    if (i >= 0 && i < AdcEntries)
        FAdcCodes[size_t(i)] = v;
}

