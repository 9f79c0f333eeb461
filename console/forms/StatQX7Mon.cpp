// The settings window's monitoring pages: the table of values "Таблица значений
// параметров", the trend "Осциллограмма текущих параметров" with its curves, width
// and slice cursor, the ADC codes and the monitor log, as the frame and the poll
// step use them; and the window's resize rules.
#include "console/forms/StatQX7Frm.h"

#include "common/PumpWait.h"
#include "common/SysUtils.h"
#include "common/forms/FormKit.h"
#include "console/devices/QX7Panel.h"
#include "console/devices/QX7Y.h"
#include "console/devices/QX7_Frm_Proto.h"
#include "console/forms/StatQX7MonChart.h"
#include "console/widgets/MStrGrid.h"
#include "console/widgets/StrGrid.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QEvent>
#include <QGraphicsScene>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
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
    // The position is read before the append because appendPlainText scrolls by itself when the
    // view is at the bottom; the maximum is read after it, so it already counts the new line.
    QScrollBar *bar = memo->verticalScrollBar();
    const int keep = bar->value();
    memo->appendPlainText(line);
    bar->setValue(scroll ? bar->maximum() : keep);
}

// The trend keeps date-times in days (local time); the chart's axis takes
// milliseconds since the epoch.
constexpr double kMsPerDay = 86400000.0;
// On the trend's day scale this is the day number of 1 January 1970, the point where the axis's
// milliseconds start at zero.
constexpr double kEpochDays = 25569.0;

// The offset in force now, whatever time is being converted. msOfDays subtracts it and daysOfMs
// adds it, so the two undo each other as long as it does not change between the calls.
qint64 localOffsetMs()
{
    return qint64(QDateTime::currentDateTime().offsetFromUtc()) * 1000;
}

// With a local offset of +3 h, 25569.5 (noon on 1 January 1970) gives 0.5 * 86400000 - 10800000 =
// 32400000 ms, which is 09:00 UTC and noon again on a local clock.
double msOfDays(double days)
{
    return (days - kEpochDays) * kMsPerDay - double(localOffsetMs());
}

double daysOfMs(double ms)
{
    return (ms + double(localOffsetMs())) / kMsPerDay + kEpochDays;
}

// A day fraction seldom comes to whole milliseconds in a double; rounding instead of truncating
// keeps a time from falling one millisecond early.
QDateTime dateTimeOfDays(double days)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(msOfDays(days))));
}

} // namespace

// ---- the slice cursor's overlay

TSliceOverlay::TSliceOverlay(QChartView *view)
    : QWidget(view->viewport())
    , m_view(view)
{
    setObjectName(QStringLiteral("SliceOverlay"));
    // It covers the chart's viewport and paints all of it, so the chart view itself
    // is never asked to paint; the mouse goes through to the chart.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Qt does not clear the background for such a widget, so paintEvent has to cover every pixel;
    // the picture, filled with white first, does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, the viewport would get mouse moves only while a button is held, and the
    // cursor line would not follow a free mouse.
    view->viewport()->setMouseTracking(true);
    view->viewport()->installEventFilter(this);
    setGeometry(view->viewport()->rect());
    // A change in the scene makes the stored picture stale. Moving the slice cursor touches no
    // scene item, so it does not come through here.
    connect(view->scene(), &QGraphicsScene::changed, this, [this] { Invalidate(); });
}

// Has the chart rendered again at the next paint. Where only the cursor or the slice box changed,
// a plain update() is enough and reuses the picture.
void TSliceOverlay::Invalidate()
{
    m_dirty = true;
    update();
}

// Watches the viewport without consuming its events: the base class's answer lets them go on to
// the chart view.
bool TSliceOverlay::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport is the parent; the chart view is not asked, since the viewport's
    // events also come while the view is being destroyed.
    QWidget *viewport = parentWidget();
    if (viewport && watched == viewport) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
            // No layout manages the overlay, so it has to follow the viewport's size by hand. Show
            // is treated like a resize, so OnResize runs then too.
            setGeometry(viewport->rect());
            Invalidate();
            if (OnResize)
                OnResize();
        } else if (event->type() == QEvent::MouseMove && OnMouseMove) {
            // The overlay lies exactly over the viewport, so the viewport's coordinates serve as
            // its own without conversion.
            OnMouseMove(static_cast<QMouseEvent *>(event)->position().toPoint());
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Paints in two layers: the chart from a stored picture, rendered only when dirty or of another
// size, then OnAfterDraw straight onto the widget. The cursor and the slice box therefore never
// get into the picture, and a mouse move costs one pixmap copy.
void TSliceOverlay::paintEvent(QPaintEvent *)
{
    const qreal dpr = devicePixelRatioF();
    if (m_dirty || m_picture.size() != size() * dpr) {
        // The pixmap is sized in device pixels and drawn in logical ones: 600 x 400 at a ratio of
        // 1.5 is stored as 900 x 600, which keeps the curves sharp on a scaled screen.
        m_picture = QPixmap(size() * dpr);
        m_picture.setDevicePixelRatio(dpr);
        m_picture.fill(Qt::white);
        QPainter p(&m_picture);
        p.setRenderHints(m_view->renderHints());
        m_view->render(&p, QRectF(QPointF(0, 0), QSizeF(size())), m_view->viewport()->rect());
        m_dirty = false;
        ++Renders;
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_picture);
    if (OnAfterDraw)
        OnAfterDraw(painter);
}

// ---- building and setting up

void TStatQX7Form::buildMonitorPages()
{
    setMinimumWidth(QX7Monitor::MinFormWidth);

    auto *ml = new QVBoxLayout(tsMon);
    PGrid = fk::make<TMStrGrid>(tsMon, "PGrid");
    ml->addWidget(PGrid);
    // the columns as wide as the names and the widest values ("%8.4f", the limits' "%7.2f")
    PGrid->SetFitColumns(true);
    // The samples are wider than the formats' minimum: -12345 with four decimals takes 11
    // characters, not 8, so the columns have room for a large negative value.
    PGrid->SetColumnSample(1, common::Format(QStringLiteral("%8.4f"), {-12345.0}));
    PGrid->SetColumnSample(2, common::Format(QStringLiteral("%7.2f"), {-12345.0}));
    PGrid->SetColumnSample(3, common::Format(QStringLiteral("%7.2f"), {-12345.0}));
    // Colours are asked for while the grid paints and are not stored in its cells. A colour that
    // m_rows leaves empty keeps the grid's own. A change of colour alone thus needs a repaint,
    // which UpdateMonitorValue requests.
    PGrid->OnGetColorCell = [this](TMStrGrid *, int col, int row, QColor &font, QColor &brush) {
        const QX7Monitor::TCellColors c = m_rows.Colors(col, row);
        if (c.Font)
            font = colorOf(*c.Font);
        if (c.Brush)
            brush = colorOf(*c.Brush);
    };

    // the trend: its width and curves over the chart
    auto *cl = new QVBoxLayout(tsMonGraph);
    auto *top = fk::make<QWidget>(tsMonGraph, "TrendPanel");
    auto *tl = new QHBoxLayout(top);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->addWidget(fk::make<QLabel>(top, "PeriodLab", QStringLiteral("Ширина видимого тренда \r\nзначений, мин:")));
    Period = fk::make<QSpinBox>(top, "Period");
    Period->setRange(1, 999);
    // Set before valueChanged is connected below: PeriodChange reads m_timeAxis, which does not
    // exist yet at this point.
    Period->setValue(m_trend.Period);
    tl->addWidget(Period);
    CheckListBox1 = fk::make<QListWidget>(top, "CheckListBox1");
    CheckListBox1->setFlow(QListView::LeftToRight);
    CheckListBox1->setWrapping(true);
    CheckListBox1->setResizeMode(QListView::Adjust);
    CheckListBox1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    CheckListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Room for three rows, as both scroll bars are off. The row height, font height + 4, must
    // match the grid size set in eventFilter: with a font of 16 and a frame of 1 this gives 3 * 20
    // + 2 + 2 = 64.
    CheckListBox1->setFixedHeight(3 * (CheckListBox1->fontMetrics().height() + 4) + 2 * CheckListBox1->frameWidth() + 2);
    CheckListBox1->installEventFilter(this);
    tl->addWidget(CheckListBox1, 1);
    cl->addWidget(top);
    m_chart = new QChart;
    m_chart->legend()->hide();
    m_timeAxis = new QDateTimeAxis;
    m_timeAxis->setFormat(QStringLiteral("hh:mm:ss"));
    m_valueAxis = new QValueAxis;
    // The axes belong to the chart from here on and outlive its series; resetMonitorPages attaches
    // each new series to these two.
    m_chart->addAxis(m_timeAxis, Qt::AlignBottom);
    m_chart->addAxis(m_valueAxis, Qt::AlignLeft);
    MonChart = fk::named(new QChartView(m_chart, tsMonGraph), "MonChart");
    cl->addWidget(MonChart, 1);
    m_sliceOverlay = new TSliceOverlay(MonChart);
    m_sliceOverlay->OnAfterDraw = [this](QPainter &p) { MonChartAfterDraw(p); };
    m_sliceOverlay->OnMouseMove = [this](const QPoint &pos) { MonChartMouseMove(pos); };
    // The margins come first, since they move the plot. refreshTrend then gets a chance to hand
    // over points gathered while the chart was out of sight.
    m_sliceOverlay->OnResize = [this] {
        FormResize();
        refreshTrend();
    };
    m_trendTimer = new QTimer(this);
    // A single shot with zero delay runs once the event loop is reached, so a burst of
    // UpdateMonitorValue calls ends in one refresh instead of one per value.
    m_trendTimer->setSingleShot(true);
    m_trendTimer->setInterval(0);
    connect(m_trendTimer, &QTimer::timeout, this, [this] { refreshTrend(); });
    connect(Period, &QSpinBox::valueChanged, this, [this] { PeriodChange(); });
    connect(CheckListBox1, &QListWidget::itemChanged, this, [this] { CheckListBox1ClickCheck(); });
    // Points gathered on another page wait in m_trend; switching to the trend page is what brings
    // them onto the curves.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { refreshTrend(); });

    auto *al = new QVBoxLayout(tsADC);
    Memo1 = fk::make<QPlainTextEdit>(tsADC, "Memo1");
    Memo1->setReadOnly(true);
    // At the limit each further line drops the oldest one, so a long run does not grow the memo;
    // RbCheckBox1 is what keeps the lines in a file.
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
    auto *ttl = new QVBoxLayout(tsMonTable);
    Memo2 = fk::make<QPlainTextEdit>(tsMonTable, "Memo2");
    Memo2->setReadOnly(true);
    Memo2->setMaximumBlockCount(QX7Monitor::MemoLines);
    RbCheckBox2 = fk::make<QCheckBox>(tsMonTable, "RbCheckBox2", QStringLiteral("Со скроллингом"));
    RbCheckBox2->setChecked(true);
    RbCheckBox4 = fk::make<QCheckBox>(tsMonTable, "RbCheckBox4", QStringLiteral("Записывать в файл"));
    ttl->addWidget(Memo2);
    ttl->addWidget(RbCheckBox2);
    ttl->addWidget(RbCheckBox4);
}

void TStatQX7Form::setupMonitorTables()
{
    const double now = QX7Panel::NowInDays();
    // An empty trend starts with two minutes from now, 2/1440 of a day. The range stays fixed
    // until TrimTrend or SetTrendAxisAutomatic hands the axis back to the data.
    setTrendTimeRange(now, now + 2.0 / 1440);
    m_axisAutomatic = false;

    PGrid->SetColCount(5);
    // One heading row and the 33 parameter rows; the names are listed from 0, hence r - 1.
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
    resetMonitorPages();
    // a new session: no ADC sample seen, half periods and spread start afresh
    m_adc.Reset();
    Memo1->clear();
    Memo2->clear();
    // The trend page stays hidden until SetMonGraphTabVisible(true).
    PageControl1->setTabVisible(pgMonGraph, false);
}

// Pending events are handled first, while the old series and rows still stand. Handlers may
// therefore run inside this call, before anything is reset. The ADC state and both memos are kept,
// unlike in clearMonitorPages.
void TStatQX7Form::ResetMonitoring()
{
    common::ProcessMessages();
    resetMonitorPages();
}

// The limit read's reset without its message pump (a new session clears the pages
// while the panel starts it).
void TStatQX7Form::resetMonitorPages()
{
    m_timeAxis->setFormat(QStringLiteral("hh:mm:ss"));
    // This deletes the series objects, so m_series is emptied at once; a pointer obtained earlier
    // from MonSeries is no longer valid either.
    m_chart->removeAllSeries();
    m_series.fill(nullptr);
    m_rows.Reset();
    for (int r = 1; r <= 33; ++r)
        for (int c = 1; c <= 4; ++c)
            PGrid->SetCells(c, r, QString());
    m_trend.Reset();
    // The width is the user's setting, not session data, so it is taken back from the box after
    // the reset.
    m_trend.Period = Period->value();
    {
        // Each flag, check state and colour set on an item emits itemChanged, which would run
        // CheckListBox1ClickCheck on a half-filled list.
        const QSignalBlocker block(CheckListBox1);
        CheckListBox1->clear();
        for (int k = 1; k <= QX7Monitor::ChannelCount; ++k) {
            PGrid->SetCells(0, k, QX7Monitor::RowNames().at(k - 1));
            auto *s = fk::named(new QLineSeries, QStringLiteral("Series%1").arg(k));
            s->setName(QX7Monitor::SeriesTitle(k));
            QPen pen(colorOf(QX7Monitor::SeriesColor(k)));
            pen.setWidth(2);
            s->setPen(pen);
            // The series has to be in the chart before it can attach to the chart's axes.
            m_chart->addSeries(s);
            s->attachAxis(m_timeAxis);
            s->attachAxis(m_valueAxis);
            m_series[size_t(k - 1)] = s;
            // The constructor appends the item, so row k - 1 of the list stands for m_series[k -
            // 1]; CheckListBox1ClickCheck relies on this match.
            auto *item = new QListWidgetItem(QX7Monitor::SeriesTitle(k), CheckListBox1);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(Qt::Checked);
            item->setForeground(colorOf(QX7Monitor::SeriesColor(k)));
        }
    }
    m_chart->legend()->hide();
    // Lets UpdateMonitorValue accept values again, as it ignores them while Tag is 1.
    Tag = 0;
    // Marked dirty although there are no points, so that the next refresh in sight runs in full.
    m_trendDirty = true;
    m_trendTimer->start();
}

// Channels count from 1 here and from 0 in m_series; a number out of range gives null.
QLineSeries *TStatQX7Form::MonSeries(int k) const
{
    return k >= 1 && k <= QX7Monitor::ChannelCount ? m_series[size_t(k - 1)] : nullptr;
}

void TStatQX7Form::SetChannelRow(int k, int row)
{
    m_rows.SetRow(k, row);
}

// Changes the limit in m_rows only. The texts in the grid's limit columns are not touched here.
void TStatQX7Form::SetChannelLimit(int k, bool upper, float value)
{
    m_rows.SetLimit(k, upper, value);
}

// Both copies are written because UpdateMonitorValue compares them: a text put only into the
// grid's column 1 or 4 would be overwritten from m_rows at the next value.
void TStatQX7Form::SetMonitorCell(int col, int row, const QString &text)
{
    m_rows.SetCell(col, row, text);
    PGrid->SetCells(col, row, text);
}

// Passes one value to the table model and, for a charted channel, to the trend, then copies the
// changed texts to the grid. Numbers above ChannelCount reach the table model only; those below 1
// are dropped.
void TStatQX7Form::UpdateMonitorValue(int k, double value)
{
    if (Tag == 1 || k < 1)
        return;
    const bool repaint = m_rows.Update(k, value);
    if (k <= QX7Monitor::ChannelCount) {
        // The value goes through float, so the trend holds single precision: 0.1 is kept as about
        // 0.100000001.
        m_trend.Add(k, QX7Panel::NowInDays(), double(float(value)));
        m_trendDirty = true;
        m_trendTimer->start();
    }
    // All rows are compared, not just one, and only differing cells are written, which spares the
    // grid needless repaints.
    for (int r = 1; r <= QX7Monitor::RowCount; ++r) {
        if (PGrid->Cells(1, r) != m_rows.Cell(1, r))
            PGrid->SetCells(1, r, m_rows.Cell(1, r));
        if (PGrid->Cells(4, r) != m_rows.Cell(4, r))
            PGrid->SetCells(4, r, m_rows.Cell(4, r));
    }
    // A colour can change while the text stays the same, and the comparison above does not see
    // that.
    if (repaint)
        PGrid->viewport()->update();
}

// ---- the trend

void TStatQX7Form::setTrendTimeRange(double first, double last)
{
    m_timeAxis->setRange(dateTimeOfDays(first), dateTimeOfDays(last));
}

// Fits the time axis only in automatic mode and the value axis only when asked. Without data the
// ranges stay as they are. Equal ends are widened, since an axis needs a span: one second for
// time, and one unit each way for values, so a flat 5 is shown from 4 to 6.
void TStatQX7Form::fitTrendAxes(bool values)
{
    double a = 0, b = 0;
    if (m_axisAutomatic && m_trend.TimeSpan(a, b))
        setTrendTimeRange(a, b > a ? b : a + 1.0 / 86400);
    if (values && m_trend.ValueSpan(a, b)) {
        if (!(b > a)) {
            a -= 1;
            b += 1;
        }
        m_valueAxis->setRange(a, b);
    }
}

void TStatQX7Form::refreshTrend()
{
    // Points go onto the series only while the chart is in sight: a series lays all
    // its points out again whenever it changes.
    const bool inSight = isVisible() && PageControl1->currentWidget() == tsMonGraph;
    fitTrendAxes(inSight);
    // The dirty flag survives a call made out of sight, so the points are still handed over once
    // the chart is shown.
    if (!m_trendDirty || !inSight)
        return;
    for (int i = 0; i < QX7Monitor::ChannelCount; ++i) {
        QLineSeries *s = m_series[size_t(i)];
        if (!s)
            continue;
        const QList<QPointF> &samples = m_trend.Series[size_t(i)].Points;
        QList<QPointF> points;
        points.reserve(samples.size());
        for (const QPointF &p : samples)
            points.append(QPointF(msOfDays(p.x()), p.y()));
        // One replace means one new layout per curve; appending point by point would cause one for
        // each point.
        s->replace(points);
    }
    m_trendDirty = false;
}

void TStatQX7Form::TrimTrend()
{
    MonChart->setEnabled(false);
    m_trend.Period = Period->value();
    // The new width must be in m_trend before this call. Only a channel that lost points makes the
    // curves stale; otherwise they need no rebuilding on this account.
    const std::array<int, QX7Monitor::ChannelCount> removed = m_trend.Trim(QX7Panel::NowInDays());
    for (int n : removed)
        if (n > 0)
            m_trendDirty = true;
    // Ends the fixed range that PeriodChange or the initial setup left, so the axis follows the
    // remaining points.
    m_axisAutomatic = true;
    refreshTrend();
    MonChart->setEnabled(true);
}

// Given in local days, the same scale as the stored points, so it can be compared with them
// directly.
double TStatQX7Form::TrendAxisMaximum() const
{
    return daysOfMs(double(m_timeAxis->max().toMSecsSinceEpoch()));
}

void TStatQX7Form::SetTrendAxisAutomatic()
{
    m_axisAutomatic = true;
    refreshTrend();
}

// Keeps the left edge and moves the right one: a width of 10 with the axis starting at 12:00:00
// shows up to 12:10:00. No points are removed here; TrimTrend does that, and it also makes the
// axis automatic again.
void TStatQX7Form::PeriodChange()
{
    m_trend.Period = Period->value();
    const double first = daysOfMs(double(m_timeAxis->min().toMSecsSinceEpoch()));
    m_axisAutomatic = false;
    setTrendTimeRange(first, first + double(m_trend.Period) / 1440);
}

// Reads every item again, whichever one changed. A curve counts as active only if its item is both
// checked and enabled.
void TStatQX7Form::CheckListBox1ClickCheck()
{
    for (int i = 0; i < CheckListBox1->count() && i < QX7Monitor::ChannelCount; ++i) {
        const QListWidgetItem *item = CheckListBox1->item(i);
        const bool active = item->checkState() == Qt::Checked && (item->flags() & Qt::ItemIsEnabled);
        m_trend.Series[size_t(i)].Active = active;
        if (m_series[size_t(i)])
            m_series[size_t(i)]->setVisible(active);
    }
    fitTrendAxes(isVisible() && PageControl1->currentWidget() == tsMonGraph);
    m_sliceOverlay->update();
}

void TStatQX7Form::MonChartMouseMove(const QPoint &pos)
{
    m_mouse = pos;
    m_sliceOverlay->update();   // the cursor and the slice box only: the chart stays as drawn
}

// Runs after each overlay paint, in the overlay's coordinates. It draws the box right of the plot,
// the cursor line with its time when the mouse is inside the plot, and one row per active curve.
// With the mouse outside, no new slice is taken, but the rows are still drawn.
void TStatQX7Form::MonChartAfterDraw(QPainter &p)
{
    const QRectF plot = m_chart->plotArea();
    const int r = int(plot.right());
    p.save();
    // the box: a raised frame over the chart's colour
    const QRect box(r + 7, 0, 2141, 30);
    // Only a solid brush has one colour to fill with; for a gradient or an empty brush the box is
    // white.
    const QBrush back = m_chart->backgroundBrush();
    p.fillRect(box, back.style() == Qt::SolidPattern ? back.color() : QColor(Qt::white));
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(box.topLeft(), box.topRight());
    p.drawLine(box.topLeft(), box.bottomLeft());
    p.setPen(QPen(QColor(128, 128, 128), 2));
    p.drawLine(box.bottomLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomRight());
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(8);
    p.setFont(font);
    p.setPen(QPen(Qt::black, 3));
    const auto text = [&p](int x, int y, const QString &t) {
        p.drawText(QRect(x, y, 4000, 100), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, t);
    };
    text(r + 34, 2, QStringLiteral("Срез значений от:"));

    QStringList drawn;
    const int s = m_trend.SliceSeries();
    QLineSeries *series = m_series[size_t(s)];
    const int x = m_mouse.x();
    // Strictly inside the plot: with edges at 50 and 450 the cursor is drawn for columns 51 to
    // 448.
    if (series && x > plot.left() && x < plot.right() - 1) {
        p.drawLine(x, 0, x, height());
        // Any one series will do for the conversion, as all of them share both axes. The axis
        // gives milliseconds and the trend expects days.
        const double t = daysOfMs(m_chart->mapToValue(QPointF(x, m_mouse.y()), series).x());
        const QString when = common::FormatDateTime(common::ShortDateFormat() + QStringLiteral(" hh:nn:ss"),
                                                    dateTimeOfDays(t));
        text(r + 29, 14, when);
        drawn << when;
        // Lets the trend compare its points with the cursor in pixels. The value 0 is a filler, as
        // only x is used.
        m_trend.TakeSlice(t, x, [this, series](double days) {
            return m_chart->mapToPosition(QPointF(msOfDays(days), 0), series).x();
        });
    }
    int k = 0;
    // k counts the rows drawn and i the channels, so an inactive curve leaves no gap: with
    // channels 0 and 2 active, the texts stand at 31 and 43.
    for (int i = 0; i < QX7Monitor::ChannelCount; ++i) {
        if (!m_trend.Series[size_t(i)].Active)
            continue;
        p.setPen(QPen(colorOf(QX7Monitor::SeriesColor(i + 1)), 3));
        p.drawLine(r + 10, 12 * k + 38, r + 18, 12 * k + 38);
        p.setPen(QPen(Qt::black, 3));
        const QString line = m_trend.SliceText(i);
        text(r + 22, 12 * k + 31, line);
        drawn << line;
        ++k;
    }
    m_sliceTexts = drawn;
    p.restore();
}

// ---- the window's size

void TStatQX7Form::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    FormResize();
}

bool TStatQX7Form::eventFilter(QObject *watched, QEvent *event)
{
    // the curves' check list in six columns
    if (watched == CheckListBox1 && event->type() == QEvent::Resize) {
        // the viewport follows the list's new size only after this event
        const int inner = static_cast<QResizeEvent *>(event)->size().width() - 2 * CheckListBox1->frameWidth();
        // The pixel held back keeps six cells narrower than the viewport: an inner width of 600
        // gives 99 each, 594 in all. On a narrow list the floor of 40 wins and the rows wrap
        // sooner.
        const int cell = qMax(40, (inner - 1) / 6);
        CheckListBox1->setGridSize(QSize(cell, CheckListBox1->fontMetrics().height() + 4));
    }
    // the measurement run's controls take Panel3's width under its top row
    if (RunPanel && watched == RunPanel->parentWidget() && event->type() == QEvent::Resize)
        RunPanel->setGeometry(0, 28, RunPanel->parentWidget()->width(), 72);
    return QMainWindow::eventFilter(watched, event);
}

// Called for the window's own resize and for the chart viewport's, which also changes without it.
// The null tests allow for calls made before the parts are built.
void TStatQX7Form::FormResize()
{
    // room for the slice box right of the plot
    if (m_chart && MonChart) {
        QMargins m = m_chart->margins();
        const int w = MonChart->width();
        // A share of the width in whole pixels: 20 percent of 1000 would give 200. The slice box
        // is placed from the plot's right edge, so it moves along with this margin.
        m.setRight(w * QX7Monitor::RightMarginPercent(w) / 100);
        m_chart->setMargins(m);
    }
    if (EEPROM_Grid) {
        // The second column takes what is left: 280 less the two fixed columns of 110 keeps 60
        // pixels for the rest of the grid.
        EEPROM_Grid->SetColWidths(1, width() - 280);
        EEPROM_Grid->SetColWidths(2, 110);
        EEPROM_Grid->SetColWidths(3, 110);
    }
    if (Panel8 && Panel8->parentWidget()) {
        const QWidget *area = Panel8->parentWidget();
        Panel8->move((area->width() - Panel8->width()) / 2, (area->height() - Panel8->height()) / 2);
        if (QLayout *l = Panel8->layout())
            l->setAlignment(CancelBtn, Qt::AlignHCenter);
    }
}

void TStatQX7Form::AddMonitorLine(const QString &text)
{
    // The time stamp is made once, so the memo and the file get the same line. LogMonitorLine adds
    // no time itself and expects a finished line.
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

// The options are read at each call, so a changed box takes effect from the next line on. An empty
// result means there is nothing to show, and then nothing is logged either.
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
    // Without a model the number is empty, and the line is still passed on for logging.
    const QString number = m_model ? m_model->NetAddrText() : QString();
    QX7Monitor::AppendLog(QX7Monitor::LogFileName(QX7_Frm::ProgramFolder, QStringLiteral("ADC_"), number),
                          QX7Monitor::AdcLogHeader(), line);
}

void TStatQX7Form::SetMonGraphTabVisible(bool on)
{
    PageControl1->setTabVisible(pgMonGraph, on);
}

// Entries count from 0, unlike the channels in MonSeries. An index out of range reads as 0, which
// a caller cannot tell from a stored 0; SetAdcCode ignores such an index.
int TStatQX7Form::AdcCode(int i) const
{
    return i >= 0 && i < AdcEntries ? m_adc.FAdcCodes.at(size_t(i)) : 0;
}

void TStatQX7Form::SetAdcCode(int i, int v)
{
    if (i >= 0 && i < AdcEntries)
        m_adc.FAdcCodes[size_t(i)] = v;
}

