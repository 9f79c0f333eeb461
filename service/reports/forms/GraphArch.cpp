#include "service/reports/forms/GraphArch.h"

#include "common/FileWrite.h"
#include "common/Messages.h"
#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "common/forms/KeepOnEscape.h"
#include "common/forms/WidgetPrint.h"
#include "service/reports/GraphArch_State.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QCategoryAxis>
#include <QGraphicsLayout>
#include <QGraphicsTextItem>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPagedPaintDevice>
#include <QSet>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QStyle>
#include <QToolButton>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {
// The room the chart keeps on either side of an axis label, in pixels.
constexpr double ChartLabelPadding = 4;
// The bottom axis's labels: their size, and the smallest they shrink to where the
// chart gives the axis less room than they need (it cuts them to "..." then).
constexpr double BottomLabelPt = 7;
constexpr double SmallestLabelPt = 5;

// The chart's mark of a text it cut.
bool cutText(const QString &t)
{
    return t.endsWith(QStringLiteral("...")) || t.endsWith(QChar(0x2026));
}
} // namespace

TGraphArch::TGraphArch(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("GraphArch"));
    setWindowTitle(QStringLiteral("Временные диаграммы"));
    resize(734, 513);
    // The view zoomed and scrolled to, and the event diagram's redraw after a zoom,
    // stay whatever Escape is pressed on; the window closes by its close box.
    fk::keepOnEscape(this);
    // small enough for a corner of the screen, large enough for whole axis texts
    setMinimumSize(MinWidth, MinHeight);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    ToolBar1 = fk::make<QToolBar>(this, "ToolBar1");
    // the pictures of the style, as the other windows' tool bars have them
    QStyle *st = style();
    ToolButton1 = fk::tool(ToolBar1, "ToolButton1", QStringLiteral("Печатать графики"),
                           st->standardIcon(QStyle::SP_FileDialogDetailedView), this, &TGraphArch::PrintGraph);
    ToolButton2 = fk::tool(ToolBar1, "ToolButton2", QStringLiteral("Сохранить в файл"),
                           st->standardIcon(QStyle::SP_DialogSaveButton), this, &TGraphArch::ToolButton2Click);
    ToolButton3 = fk::tool(ToolBar1, "ToolButton3", QStringLiteral("Исходный размер окна"),
                           st->standardIcon(QStyle::SP_TitleBarNormalButton), this, &TGraphArch::ToolButton3Click);
    ToolButton5 = fk::tool(ToolBar1, "ToolButton5", QStringLiteral("Исходный просмотр"),
                           st->standardIcon(QStyle::SP_ArrowBack), this, &TGraphArch::ToolButton5Click);
    showToolButton5(false);   // event diagram only
    lay->addWidget(ToolBar1);
    Capt_ = fk::make<QLabel>(this, "Capt_");
    Capt_->setVisible(false);
    lay->addWidget(Capt_);
    // the list lies over its strip (and over the chart when expanded)
    m_listStrip = fk::make<QWidget>(this, "EventNameListStrip");
    m_listStrip->setVisible(false);
    lay->addWidget(m_listStrip);
    EventNameList = fk::make<QListWidget>(this, "EventNameList");
    EventNameList->setVisible(false);
    Chart1 = new QChart();
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setBackgroundBrush(Qt::white);
    Chart1->legend()->setAlignment(Qt::AlignBottom);
    Chart1View = fk::make<QChartView>(this, "Chart1View", Chart1);
    Chart1View->setRubberBand(QChartView::RectangleRubberBand);
    lay->addWidget(Chart1View, 1);
    connect(Chart1, &QChart::plotAreaChanged, this, [this] {
        if (!m_placingTimeLabels)
            QTimer::singleShot(0, this, &TGraphArch::placeTimeLabels);
        QTimer::singleShot(0, this, &TGraphArch::fitChartTexts);
    });
    StatusBar1 = fk::make<QStatusBar>(this, "StatusBar1");
    lay->addWidget(StatusBar1);
    buildEventParts();
    connect(this, &QDialog::finished, this, &TGraphArch::FormClose);
    m_initial = geometry();
}

void TGraphArch::showToolButton5(bool visible)
{
    for (QAction *a : ToolBar1->actions())
        if (ToolBar1->widgetForAction(a) == ToolButton5)
            a->setVisible(visible);
}

void TGraphArch::ShowData(const Report_::TGraphData &data)
{
    clearEventLines();
    m_events = false;
    setMinimumHeight(MinHeight);   // no event list to keep whole
    Chart1->zoomReset();
    Chart1->removeAllSeries();
    dropAxes();
    showToolButton5(false);
    Capt_->hide();
    m_listStrip->hide();
    Chart1->legend()->show();
    Chart1->setMargins(QMargins(3, 0, 0, 0));
    m_title = data.Title;
    Chart1->setTitle(data.Title);
    Chart1View->show();
    EventNameList->hide();
    // the rows' "дата / время" under their points, turned 90°
    auto *x = new QCategoryAxis;
    x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    x->setLabelsAngle(-90);
    QFont axisFont = x->labelsFont();
    axisFont.setPointSizeF(BottomLabelPt);
    x->setLabelsFont(axisFont);
    m_timeX = x;
    auto *y = new QValueAxis;
    y->setLabelFormat(QStringLiteral("%.2f"));
    Chart1->addAxis(x, Qt::AlignBottom);
    Chart1->addAxis(y, Qt::AlignLeft);
    m_timeLabels.clear();
    double lo = 0, hi = 1, xmax = 1;
    for (const Report_::TGraphSeries &s : data.Series) {
        auto *line = new QLineSeries;
        line->setName(s.Title);
        QPen pen(QColor::fromRgb(s.Color));
        pen.setWidth(2);
        line->setPen(pen);
        for (const Report_::TGraphPoint &p : s.Points) {
            line->append(p.X, p.Y);
            lo = std::min(lo, p.Y);
            hi = std::max(hi, p.Y);
            xmax = std::max(xmax, p.X);
            // a row's label from the first curve that has the row
            const auto j = qsizetype(p.X);
            if (j >= 0 && j == m_timeLabels.size())
                m_timeLabels << p.Label;
        }
        // a gap and the segment after it in the colour of active window borders
        for (int j = 0; j < s.Points.size(); ++j)
            if (s.Points[j].Color != s.Color)
                line->setPointConfiguration(j, {{QXYSeries::PointConfiguration::Color, QColor::fromRgb(s.Points[j].Color)}});
        Chart1->addSeries(line);
        line->attachAxis(x);
        line->attachAxis(y);
    }
    m_placingTimeLabels = true;
    x->setRange(0, xmax);
    m_placingTimeLabels = false;
    y->setRange(lo, hi + (hi - lo) * 0.05);
    m_homeLo = y->min();
    m_homeHi = y->max();
    connect(x, &QCategoryAxis::rangeChanged, this, [this] {
        if (!m_placingTimeLabels)
            QTimer::singleShot(0, this, &TGraphArch::placeTimeLabels);
    });
    placeTimeLabels();
    fitChartTexts();
}

void TGraphArch::fitChartTexts()
{
    // the title in lines as wide as the chart, broken between words
    if (!m_events && !m_title.isEmpty()) {
        const QFontMetricsF fm(Chart1->titleFont());
        const QMargins m = Chart1->margins();
        const qreal room = Chart1->size().width() - m.left() - m.right() - 2 * ChartLabelPadding - 16;
        QStringList lines;
        for (const QString &word : m_title.split(QLatin1Char(' '))) {
            if (!lines.isEmpty() && fm.horizontalAdvance(lines.last() + QLatin1Char(' ') + word) <= room)
                lines.last() += QLatin1Char(' ') + word;
            else
                lines << word;
        }
        const QString title = lines.join(QStringLiteral("<br>"));
        if (Chart1->title() != title)
            Chart1->setTitle(title);
    }
    // the bottom labels smaller while the chart cuts them
    QAbstractAxis *x = Chart1->axes(Qt::Horizontal).value(0);
    if (!x)
        return;
    bool cut = false;
    for (QGraphicsItem *item : Chart1->scene()->items()) {
        auto *t = dynamic_cast<QGraphicsTextItem *>(item);
        if (t && t->isVisible() && t->rotation() != 0 && cutText(t->toPlainText()))
            cut = true;
    }
    QFont f = x->labelsFont();
    if (cut && f.pointSizeF() > SmallestLabelPt) {
        f.setPointSizeF(std::max(SmallestLabelPt, f.pointSizeF() - 0.5));
        x->setLabelsFont(f);
        if (x == m_timeX)
            QTimer::singleShot(0, this, &TGraphArch::placeTimeLabels);
        // again once the chart has laid the labels out anew
        QTimer::singleShot(0, this, &TGraphArch::fitChartTexts);
    }
}

int TGraphArch::chartRoom(const QString &text, double pt) const
{
    // a turned label needs its text's length and the padding on either side, and the
    // chart gives its bottom axis at most 0.4 of its plot's height
    QFont f = Chart1->font();
    if (QAbstractAxis *x = Chart1->axes(Qt::Horizontal).value(0))
        f = x->labelsFont();
    f.setPointSizeF(pt > 0 ? pt : SmallestLabelPt);
    QGraphicsTextItem box;
    box.setFont(f);
    box.setPlainText(text);
    qreal left = 0, top = 0, right = 0, bottom = 0;
    Chart1->layout()->getContentsMargins(&left, &top, &right, &bottom);
    const QMargins m = Chart1->margins();
    return int(std::ceil((box.boundingRect().width() + 2 * ChartLabelPadding) / 0.4 + top + bottom + m.top() +
                         m.bottom() + 2 * Chart1View->frameWidth()));
}

void TGraphArch::growChartTexts()
{
    // a new size: the labels start again from their own size
    if (QAbstractAxis *x = Chart1->axes(Qt::Horizontal).value(0)) {
        QFont f = x->labelsFont();
        if (f.pointSizeF() < BottomLabelPt) {
            f.setPointSizeF(BottomLabelPt);
            x->setLabelsFont(f);
        }
    }
    QTimer::singleShot(0, this, &TGraphArch::fitChartTexts);
}

void TGraphArch::placeTimeLabels()
{
    QCategoryAxis *x = m_timeX;
    if (!x || m_events || !Chart1->axes(Qt::Horizontal).contains(x))
        return;
    const double lo = x->min(), hi = x->max();
    // as many labels as the chart draws whole, on whole rows: it cuts a turned label
    // to "..." once the label's share of the axis, less the padding it keeps on either
    // side, is narrower than the label's text box (measured as a text item of the
    // labels' font, whose margins leave some room over)
    QGraphicsTextItem box;
    box.setFont(x->labelsFont());
    box.setPlainText(QStringLiteral("0"));
    const double pitch = box.boundingRect().height() + 2 * ChartLabelPadding;
    const int room = std::max(1, int(Chart1->plotArea().width() / pitch));
    const qsizetype first = std::max<qsizetype>(0, qsizetype(std::ceil(lo)));
    const qsizetype last = std::min<qsizetype>(m_timeLabels.size() - 1, qsizetype(std::floor(hi)));
    const qsizetype step = std::max<qsizetype>(1, qsizetype(std::ceil(double(last - first + 1) / room)));
    m_placingTimeLabels = true;
    for (const QString &l : x->categoriesLabels())
        x->remove(l);
    x->setStartValue(lo);
    QSet<QString> used;
    for (qsizetype j = first; j <= last; j += step)
        if (!used.contains(m_timeLabels[j])) {
            used.insert(m_timeLabels[j]);
            x->append(m_timeLabels[j], double(j));
        }
    x->setRange(lo, hi);
    m_placingTimeLabels = false;
}

void TGraphArch::dropAxes()
{
    for (QAbstractAxis *a : Chart1->axes()) {
        // Qt Charts deletes a removed axis's labels, grid and line later, from the event
        // loop that removed it; the diagram's own modal loop, run from that same call,
        // does not, and they would be drawn over the next diagram's axes. Hidden now,
        // they are not drawn meanwhile.
        a->hide();
        Chart1->removeAxis(a);
        delete a;   // removing gives the axis back to us
    }
}

QValueAxis *TGraphArch::leftAxis() const
{
    return qobject_cast<QValueAxis *>(Chart1->axes(Qt::Vertical).value(0));
}

void TGraphArch::ScrollLeftAxis(double by)
{
    QValueAxis *y = leftAxis();
    if (!y)
        return;
    const double span = y->max() - y->min();
    if (span >= m_homeHi - m_homeLo - 1e-9)
        return;   // all of it is shown
    const double lo = std::clamp(y->min() + by, m_homeLo, m_homeHi - span);
    if (lo == y->min())
        return;
    y->setRange(lo, lo + span);
    Chart1Scroll();
}

void TGraphArch::Chart1Scroll()
{
    UpdateGraph_();
}

bool TGraphArch::panEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        m_pan.Press(*static_cast<QMouseEvent *>(event));
        return false;
    case QEvent::MouseMove: {
        qreal dy = 0;
        if (!m_pan.Move(*static_cast<QMouseEvent *>(event), Qt::Vertical, dy))
            return false;
        QValueAxis *y = leftAxis();
        const double h = Chart1->plotArea().height();
        // the lines follow the pointer
        if (dy != 0 && y && h > 0)
            ScrollLeftAxis(dy * (y->max() - y->min()) / h);
        return true;
    }
    case QEvent::MouseButtonRelease:
        return m_pan.Release(*static_cast<QMouseEvent *>(event));   // a plain right click stays the chart's zoom out
    case QEvent::Wheel: {
        QValueAxis *y = leftAxis();
        if (!y)
            return false;
        m_wheelRest += static_cast<QWheelEvent *>(event)->angleDelta().y();
        const int notches = m_wheelRest / 120;
        m_wheelRest -= notches * 120;
        if (notches != 0) {
            // the event diagram by whole lines, the curves by a tenth of the view
            const double step = m_events ? 1.0 : (y->max() - y->min()) / 10;
            ScrollLeftAxis(notches * step);
        }
        return true;
    }
    default:
        return false;
    }
}

void TGraphArch::ToolButton3Click()
{
    setWindowState(Qt::WindowNoState);
    setGeometry(m_initial);
}

QImage TGraphArch::windowPicture()
{
    EventNameList->hide();
    return grab().toImage().convertToFormat(QImage::Format_RGB888);
}

void TGraphArch::PrintGraph()
{
    EventNameList->hide();
    dlg::PrintRequest request;
    request.parent = this;
    request.landscape = true;
    const dlg::PrintChoice choice = dlg::PrintDialog(request);
    if (choice.accepted) {
        dlg::PrintJob job(choice, QPageLayout::Landscape);
        QPagedPaintDevice &printer = job.Device();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        StatusBar1->showMessage(QStringLiteral("Идет печать..."));
        QApplication::processEvents();
        QPainter painter;
        if (painter.begin(&printer)) {
            // the window as it showed before printing, stretched over the page
            StatusBar1->clearMessage();
            fk::paintWindow(painter, this, QRect(1, 1, printer.width(), printer.height()), Chart1View);
            StatusBar1->showMessage(QStringLiteral("Идет печать..."));
            if (m_events) {
                // the whole event list on a page of its own, scaled as the window
                printer.newPage();
                expandListWhole(EvGraphCount * 15);
                const int w = int(std::nearbyint(double(EventNameList->width()) * printer.width() / width()));
                const int h = std::min(int(std::nearbyint(double(EventNameList->height()) * printer.height() / height())),
                                       printer.height());
                fk::paintWindow(painter, EventNameList, QRect(1, 1, w, h));
            }
            painter.end();
            job.Finish();
        } else {
            dlg::ShowMessage(QStringLiteral("Ошибка печати"));
        }
        StatusBar1->clearMessage();
        QApplication::restoreOverrideCursor();
    }
    restoreList();
}

void TGraphArch::expandListWhole(int height)
{
    // expanded, so that its resizing keeps one column of rows as tall as their text
    ListExpanded = true;
    ResizeExNameLst(true);
    // every line of it, also where its rows are taller than the height asked
    const int rows = EventNameList->count() > 0 ? EventNameList->sizeHintForRow(0) * EventNameList->count() : 0;
    EventNameList->resize(EventNameList->width(), std::max(height, rows + 2 * EventNameList->frameWidth()));
    // all of it in sight: no scroll bar left over from its smaller sizes
    EventNameList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TGraphArch::ToolButton2Click()
{
    QString name = QDir::currentPath() + QLatin1Char('/') + GraphArch::Attr.MeterNumber + QStringLiteral(".bmp");
    for (;;) {
        name = dlg::SaveFileName(this, QString(), name, QStringLiteral("*.bmp|*.bmp"), QStringLiteral("bmp"));
        if (name.isEmpty())
            return;
        if (!QFileInfo::exists(name))
            break;
        if (dlg::MessageBox(QStringLiteral("Файл ") + name + QStringLiteral(" уже есть. Оставить записанное ранее?"),
                            QStringLiteral("Сообщение"), dlg::MB_YESNO | dlg::MB_ICONQUESTION)
            != dlg::IDYES)
            break;
    }
    QImage picture = windowPicture();
    if (m_events) {
        // the expanded list below the window's picture
        expandListWhole(int(std::nearbyint(EvGraphCount * 13.5)));
        const QImage list = EventNameList->grab().toImage();
        QImage all(picture.width(), picture.height() + list.height(), QImage::Format_RGB888);
        all.fill(Qt::white);
        QPainter p(&all);
        p.drawImage(0, 0, picture);
        p.drawImage(0, picture.height(), list);
        p.end();
        picture = all;
    }
    restoreList();
    // The picture is made in memory and written in one checked step: a full disk
    // leaves an older picture as it was.
    QBuffer bmp;
    bmp.open(QIODevice::WriteOnly);
    QString why = QStringLiteral("не удалось создать рисунок BMP");
    if (!picture.save(&bmp, "BMP") || !common::WriteWholeFile(name, bmp.data(), &why))
        dlg::MessageBox(QStringLiteral("Не удалось записать файл ") + name + QLatin1Char('\n') + why,
                        QStringLiteral("Ошибка"), dlg::MB_OK | dlg::MB_ICONERROR);
}

void InstallGraphArch(QWidget *parent)
{
    QPointer<QWidget> owner(parent);
    auto window = std::make_shared<QPointer<TGraphArch>>();
    Report_::SetGraphPresenter([owner, window](const Report_::TGraphData &data) {
        if (!*window)
            *window = new TGraphArch(owner);
        (*window)->ShowData(data);
        (*window)->exec();
    });
    Report_::SetEvGraphPresenter({[owner, window](std::shared_ptr<Report_::TEvDiagram> diagram) {
                                      if (!*window)
                                          *window = new TGraphArch(owner);
                                      return (*window)->CreateEventGraph(std::move(diagram));
                                  },
                                  [window] {
                                      if (*window)
                                          (*window)->exec();
                                  }});
}
