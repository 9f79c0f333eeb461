/*
 * Shows a meter's parameters, state and clock on three pages, and keeps a trend of the parameter
 * values as a table and a chart. Buttons place read and write requests in m_data, and the methods
 * ending in Shown copy m_data back into the controls. AddTrendPoint stores the current values in
 * m_trend and then brings m_columns, the table model and the chart up to date. The grid models
 * hold references to m_data and m_trend, not copies, so both must outlive the models. The chart's
 * points are computed only while the chart can be seen; otherwise it is marked stale.
 */
#include "console/forms/StatQX7M_Frm.h"

#include "common/AppPaths.h"
#include "common/ConvertText.h"
#include "common/SysUtils.h"
#include "common/forms/Dialogs.h"
#include "common/forms/FormKit.h"
#include "console/link/ConsoleState.h"
#include "console/link/LinkPort.h"
#include "console/widgets/MyChkLst.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QDir>
#include <QFrame>
#include <QGraphicsScene>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValueAxis>

#include <cmath>

TStatQX7M_Form *StatQX7M_Form = nullptr;

using namespace StatQX7M_Frm;

namespace StatQX7M_Frm {

namespace {

const QColor kNavy(0, 0, 128);
const QColor kSilver(192, 192, 192);
const QColor kScrollBar(200, 200, 200);   // the system scroll-bar colour
// Lies above Qt::UserRole, so it cannot clash with the roles Qt itself asks for. TTrendModel
// answers it and TBandHeader asks for it.
constexpr int kGroupRole = Qt::UserRole + 1;   // GridView2: the caption of a column's band
constexpr int kTrendColumns = SeriesCount + 2;  // "Время", 84 series, one more

QColor colourOf(const TRgb &c)
{
    return QColor(c.r, c.g, c.b);
}

} // namespace

// GridView1: one column per heat system, one row per parameter; texts on demand.
class TParamModel : public QAbstractTableModel
{
public:
    TParamModel(TStatQX7MData &data, QObject *parent)
        : QAbstractTableModel(parent)
        , m_data(data)
    {
    }
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : ParamCount;
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : SystemCount;
    }
    // Nothing is cached here: text and colour are taken from m_data at the moment the view asks
    // for a cell. The view's column is the heat system and its row the parameter, which is the
    // order Index expects. Any state other than psRead and psOff gets the silver background.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        const int s = index.column();
        const int p = index.row();
        switch (role) {
        case Qt::DisplayRole:
            return m_data.CellText(s, p);
        case Qt::BackgroundRole:
            switch (m_data.FParamState[size_t(Index(s, p))]) {
            case psRead: return QColor(Qt::white);
            case psOff: return QPalette().color(QPalette::Button);
            default: return kSilver;
            }
        case Qt::ForegroundRole:
            return kNavy;
        default:
            return QVariant();
        }
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= SystemCount)
            return QVariant();
        if (role == Qt::DisplayRole)
            return m_data.Headers[size_t(section)];
        return QVariant();
    }
    // The table's size is fixed, so it is enough to announce the whole rectangle as changed; the
    // view keeps its hidden columns and scroll position, with no model reset.
    void refresh()
    {
        Q_EMIT dataChanged(index(0, 0), index(ParamCount - 1, SystemCount - 1));
    }
    void headersChanged() { Q_EMIT headerDataChanged(Qt::Horizontal, 0, SystemCount - 1); }
    void reset()
    {
        beginResetModel();
        endResetModel();
    }

private:
    TStatQX7MData &m_data;
};

// GridView2: a row per trend point, "Время", a column per series and one more.
class TTrendModel : public QAbstractTableModel
{
public:
    TTrendModel(const TStatQX7MData &data, const TQX7MTrend &trend, QObject *parent)
        : QAbstractTableModel(parent)
        , m_data(data)
        , m_trend(trend)
    {
    }
    // Gives the row count already announced to the view, not m_trend.Rows(). The trend has its new
    // point before pointAdded runs, and a view must not see a new row outside beginInsertRows and
    // endInsertRows.
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : m_rows;
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : kTrendColumns;
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid())
            return QVariant();
        switch (role) {
        case Qt::DisplayRole: return m_trend.CellText(index.column(), index.row());
        case Qt::TextAlignmentRole: return int(Qt::AlignCenter);
        case Qt::BackgroundRole: return QPalette().color(QPalette::ToolTipBase);
        default: return QVariant();
        }
    }
    // Answers two roles: kGroupRole gives the caption of the column's band, DisplayRole the
    // caption of the parameter. Column 0 holds the time, so column 1 takes SubHeaders[0]. Columns
    // outside the heat systems have no parameter caption and fall back to their band's: "Время"
    // for column 0 and an empty text for the last column.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= kTrendColumns)
            return QVariant();
        const int band = TStatQX7M_Form::TrendSection(section);
        if (role == kGroupRole)
            return band == 0 ? QStringLiteral("Время") : band <= SystemCount ? QStringLiteral("ТС%1").arg(band) : QString();
        if (role == Qt::DisplayRole)
            return band >= 1 && band <= SystemCount ? m_data.SubHeaders[size_t(section - 1)]
                                                    : headerData(section, orientation, kGroupRole);
        return QVariant();
    }
    // The trend got a point: one row more, or every row moved up by one.
    void pointAdded()
    {
        // With 5 rows announced and 6 in the trend, row 5 is inserted. m_rows has to change
        // between the begin and end calls, because the view reads the new count through rowCount
        // as soon as the insertion ends.
        if (m_trend.Rows() > m_rows) {
            beginInsertRows(QModelIndex(), m_rows, m_trend.Rows() - 1);
            m_rows = m_trend.Rows();
            endInsertRows();
        } else if (m_rows > 0) {
            Q_EMIT dataChanged(index(0, 0), index(m_rows - 1, kTrendColumns - 1));
        }
    }
    void headersChanged() { Q_EMIT headerDataChanged(Qt::Horizontal, 0, kTrendColumns - 1); }

private:
    const TStatQX7MData &m_data;
    const TQX7MTrend &m_trend;
    int m_rows = 0;
};

// GridView2's header: the bands "Время", "ТС1".."ТС4" and one more above the
// parameter captions of their columns.
class TBandHeader : public QHeaderView
{
public:
    explicit TBandHeader(QWidget *parent)
        : QHeaderView(Qt::Horizontal, parent)
    {
        // A header created by hand is not clickable by default, unlike the one a QTableView makes
        // for itself. Without this sectionClicked is not emitted and GridView2HeaderClick would
        // not run.
        setSectionsClickable(true);
    }

protected:
    QSize sizeHint() const override
    {
        QSize s = QHeaderView::sizeHint();
        // Room for two lines of text, since paintSection puts the band in the upper half and the
        // parameter caption in the lower one.
        s.setHeight(2 * fontMetrics().height() + 8);
        return s;
    }
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        const int band = TStatQX7M_Form::TrendSection(logicalIndex);
        const bool split = band >= 1 && band <= SystemCount;
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        // The lower half takes the odd pixel: a height of 41 gives 20 pixels to the band and 21 to
        // the caption, so no gap is left between them. A column outside the heat systems uses the
        // full height for its single caption.
        opt.rect = split ? QRect(rect.left(), rect.top() + rect.height() / 2, rect.width(), rect.height() - rect.height() / 2)
                         : rect;
        opt.section = logicalIndex;
        opt.text = model()->headerData(logicalIndex, Qt::Horizontal, Qt::DisplayRole).toString();
        opt.textAlignment = Qt::AlignCenter;
        style()->drawControl(QStyle::CE_Header, &opt, painter, this);
        if (!split)
            return;
        // The band spans its visible columns; each column draws its share.
        const int first = 1 + (band - 1) * ParamCount;
        // The band's column range, with column 0 left out for the time. With 21 parameters per
        // system (84 series in 4 systems), band 2 runs from column 22 to column 42.
        const int last = first + ParamCount - 1;
        int left = -1, right = -1;
        for (int c = first; c <= last; ++c) {
            if (isSectionHidden(c))
                continue;
            const int x = sectionViewportPosition(c);
            if (left < 0)
                left = x;
            right = x + sectionSize(c);
        }
        QStyleOptionHeader top = opt;
        top.rect = QRect(left, rect.top(), right - left, rect.height() / 2);
        top.text = model()->headerData(logicalIndex, Qt::Horizontal, kGroupRole).toString();
        painter->save();
        // The band's caption is drawn at the band's width for each of its columns. The clip keeps
        // only the part above this column; without it one section's painting would run over its
        // neighbours and over the lower half.
        painter->setClipRect(QRect(rect.left(), rect.top(), rect.width(), rect.height() / 2));
        style()->drawControl(QStyle::CE_Header, &top, painter, this);
        painter->restore();
    }
};

// Chart1: the chart is painted once into a picture whenever it changes; a cursor
// move paints the picture and the cursor, slice box and legend over it.
class TTrendChartView : public QChartView
{
public:
    TTrendChartView(QChart *chart, QWidget *parent)
        : QChartView(chart, parent)
    {
        // Without tracking, Qt delivers move events only while a mouse button is held, and the
        // cursor line would not follow the mouse.
        viewport()->setMouseTracking(true);
        setMouseTracking(true);
        // Changes to axes, titles or series reach the picture through the scene, so code that
        // alters the chart need not know about the cached picture.
        connect(chart->scene(), &QGraphicsScene::changed, this, [this] { Invalidate(); });
    }
    std::function<void(const QPoint &)> OnMouseMove;
    std::function<void(QPainter &)> OnAfterDraw;
    std::function<void()> OnResize;
    int Renders = 0;   // how often the chart itself was painted

    // Use this when the chart's contents changed. When only the cursor moved, a plain viewport
    // update is enough, because it paints the existing picture again and skips the costly
    // rendering.
    void Invalidate()
    {
        m_dirty = true;
        viewport()->update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const qreal dpr = viewport()->devicePixelRatioF();
        const QSize size = viewport()->size();
        // The picture is kept in device pixels: a viewport of 600 by 400 at a ratio of 1.5 needs
        // 900 by 600. A changed size or ratio therefore forces a new rendering even when the chart
        // itself is clean.
        if (m_dirty || m_picture.size() != size * dpr) {
            // the picture of the last paint is painted over while the size holds: a
            // picture of a megabyte or more is not made anew at every read
            if (m_picture.size() != size * dpr)
                m_picture = QPixmap(size * dpr);
            m_picture.setDevicePixelRatio(dpr);
            // The pixmap may still hold the previous rendering, so it is filled before the chart
            // is painted over it.
            m_picture.fill(palette().color(QPalette::Base));
            QPainter p(&m_picture);
            p.setRenderHint(QPainter::Antialiasing, renderHints().testFlag(QPainter::Antialiasing));
            render(&p, QRectF(QPointF(0, 0), QSizeF(size)), viewport()->rect());
            m_dirty = false;
            ++Renders;
        }
        // The cursor is painted on the viewport and not into the picture, so the next paint wipes
        // the old cursor line simply by drawing the picture again.
        QPainter painter(viewport());
        painter.drawPixmap(0, 0, m_picture);
        if (OnAfterDraw)
            OnAfterDraw(painter);
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        QChartView::mouseMoveEvent(event);
        if (OnMouseMove)
            OnMouseMove(event->position().toPoint());
    }
    void resizeEvent(QResizeEvent *event) override
    {
        // The base class has to resize the chart first, because OnResize works on the chart in its
        // new size.
        QChartView::resizeEvent(event);
        if (OnResize)
            OnResize();
        m_dirty = true;
    }

private:
    QPixmap m_picture;
    bool m_dirty = true;
};

} // namespace StatQX7M_Frm

// ---- the window

TStatQX7M_Form::TStatQX7M_Form(TLinkPort *link, QWidget *parent)
    : QMainWindow(parent)
    , m_link(link)
{
    setObjectName(QStringLiteral("StatQX7M_Form"));
    setWindowTitle(QStringLiteral("Внутренние настройки QX7М"));
    buildWindow();
    FormCreate();
}

TStatQX7M_Form::~TStatQX7M_Form()
{
    // The grids' models and the chart read the window's data: the controls go while
    // the data is still there.
    hide();
    // Left to the base class, the children would be deleted only after the members m_data and
    // m_trend were destroyed, while the models still held references to them.
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
}

// Maps a column of GridView2 to its band: 0 for the time, 1 to SystemCount for the heat systems,
// SystemCount + 1 for the last column. With 21 parameters per system, column 21 gives 1 + 20 / 21
// = 1, column 22 gives 1 + 21 / 21 = 2, column 84 gives 4 and column 85 gives 5. The trend model,
// its header and the header click all rely on it, so they agree on the bands.
int TStatQX7M_Form::TrendSection(int column)
{
    if (column <= 0)
        return 0;
    if (column <= SeriesCount)
        return 1 + (column - 1) / ParamCount;
    return SystemCount + 1;
}

// Creates the controls, then their layouts, and makes the connections last. buildChart has to run
// after TabSheet6 exists and before the chart page's layout takes Chart1.
void TStatQX7M_Form::buildWindow()
{
    // ---- tool bar
    ToolBar1 = fk::named(addToolBar(QString()), "ToolBar1");
    ToolBar1->setMovable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ReadFromQX7Btn = fk::tool(ToolBar1, "ReadFromQX7Btn", QStringLiteral("Считать данные \r\nс прибора"),
                              style()->standardIcon(QStyle::SP_ArrowDown), this, &TStatQX7M_Form::ReadFromQX7BtnClick);
    ReadFromQX7Btn->setText(QStringLiteral("Считать"));
    RepeatBtn = fk::tool(ToolBar1, "RepeatBtn", QStringLiteral("Циклическое чтение данных с прибора"),
                         style()->standardIcon(QStyle::SP_BrowserReload), this, &TStatQX7M_Form::RepeatBtnClick);
    RepeatBtn->setCheckable(true);
    RepeatBtn->setToolButtonStyle(Qt::ToolButtonIconOnly);
    SaveToQX7Btn = fk::tool(ToolBar1, "SaveToQX7Btn", QStringLiteral("Записать данные\r\nв прибор"),
                            style()->standardIcon(QStyle::SP_ArrowUp), this, &TStatQX7M_Form::SaveToQX7BtnClick);
    SaveToQX7Btn->setText(QStringLiteral("Записать"));

    // ---- menu
    FileMnu = fk::menu(menuBar(), "FileMnu", QStringLiteral("Файл"));
    LoadMnu = fk::action(FileMnu, "LoadMnu", QStringLiteral("Загрузить..."));
    LoadMnu->setEnabled(false);
    SaveToFlieMnu = fk::action(FileMnu, "SaveToFlieMnu", QStringLiteral("Сохранить как..."), this,
                               &TStatQX7M_Form::SaveToFlieMnuClick);
    CloseMnu = fk::action(FileMnu, "CloseMnu", QStringLiteral("Закрыть"));
    DeviceMnu = fk::menu(menuBar(), "DeviceMnu", QStringLiteral("Операции с прибором"));
    LoadFromDeviceMnu = fk::action(DeviceMnu, "LoadFromDeviceMnu", QStringLiteral("Загрузить данные с прибора"));
    SaveToDeviceMnu = fk::action(DeviceMnu, "SaveToDeviceMnu", QStringLiteral("Сохранить данные в прибор"));

    // ---- pages
    auto *central = fk::make<QWidget>(this, "Panel1");
    setCentralWidget(central);
    PageControl = fk::make<QTabWidget>(central, "PageControl");
    TabSheet1 = fk::make<QWidget>(PageControl, "TabSheet1");
    TabSheet2 = fk::make<QWidget>(PageControl, "TabSheet2");
    TabSheet3 = fk::make<QWidget>(PageControl, "TabSheet3");
    PageControl->addTab(TabSheet1, QStringLiteral("Параметры тепловых систем"));
    PageControl->addTab(TabSheet2, QStringLiteral("Состояние"));
    PageControl->addTab(TabSheet3, QStringLiteral("Дата и Время"));
    (new QVBoxLayout(central))->addWidget(PageControl);

    // Page 0: the map and its trends.
    PageControl1 = fk::make<QTabWidget>(TabSheet1, "PageControl1");
    TabSheet4 = fk::make<QWidget>(PageControl1, "TabSheet4");
    TabSheet5 = fk::make<QWidget>(PageControl1, "TabSheet5");
    TabSheet6 = fk::make<QWidget>(PageControl1, "TabSheet6");
    PageControl1->addTab(TabSheet4, QStringLiteral("Полная карта параметров"));
    PageControl1->addTab(TabSheet5, QStringLiteral("Цифровой тренд"));
    PageControl1->addTab(TabSheet6, QStringLiteral("Графический тренд"));
    (new QVBoxLayout(TabSheet1))->addWidget(PageControl1);

    GridView1 = fk::make<QTableView>(TabSheet4, "GridView1");
    m_paramModel = new TParamModel(m_data, GridView1);
    GridView1->setModel(m_paramModel);
    GridView1->setSelectionMode(QAbstractItemView::NoSelection);
    GridView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridView1->verticalHeader()->hide();
    GridView1->horizontalHeader()->setFixedHeight(40);
    GridView1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    GridView1->horizontalHeader()->setDefaultSectionSize(140);
    GridView1->horizontalHeader()->setSectionsClickable(true);
    {
        QPalette pal = GridView1->palette();
        // The base colour shows only where there are no cells, since the model gives every cell
        // its own background.
        pal.setColor(QPalette::Base, kScrollBar);
        GridView1->setPalette(pal);
    }
    GroupBox1 = fk::make<QGroupBox>(TabSheet4, "GroupBox1", QStringLiteral("Настройки трендов"));
    TrendActiveChk = fk::make<QCheckBox>(GroupBox1, "TrendActiveChk",
                                         QStringLiteral("Тренд значений параметров                    Глубина"));
    TrendLengthEdt = fk::make<QSpinBox>(GroupBox1, "TrendLengthEdt");
    // The depth is read anew for each trend point and handed to m_trend.Add, so a changed value
    // takes effect with the next point.
    TrendLengthEdt->setRange(0, 100000);
    TrendLengthEdt->setValue(1000);
    auto *trendRow = new QHBoxLayout(GroupBox1);
    trendRow->addWidget(TrendActiveChk);
    trendRow->addWidget(TrendLengthEdt);
    trendRow->addStretch();
    auto *mapPage = new QVBoxLayout(TabSheet4);
    mapPage->addWidget(GridView1, 1);
    mapPage->addWidget(GroupBox1);

    GridView2 = fk::make<QTableView>(TabSheet5, "GridView2");
    GridView2->setHorizontalHeader(fk::named(new TBandHeader(GridView2), "GridView2Header"));
    m_trendModel = new TTrendModel(m_data, m_trend, GridView2);
    GridView2->setModel(m_trendModel);
    GridView2->setSelectionMode(QAbstractItemView::NoSelection);
    GridView2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridView2->verticalHeader()->hide();
    GridView2->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    GridView2->horizontalHeader()->setDefaultSectionSize(80);
    GridView2->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    (new QVBoxLayout(TabSheet5))->addWidget(GridView2);

    buildChart();
    // the chart, and beside it the slice: its box with the cursor's time over the
    // value of every active series, a list that scrolls when they are more than
    // the chart is high
    SlicePanel = fk::make<QFrame>(TabSheet6, "SlicePanel");
    {
        QFont font(QStringLiteral("Arial"));
        font.setPointSize(8);
        SlicePanel->setFont(font);
    }
    auto *sliceBox = fk::make<QFrame>(SlicePanel, "SliceBox");
    sliceBox->setFrameStyle(QFrame::Panel | QFrame::Raised);
    sliceBox->setLineWidth(2);
    SliceTitle = fk::make<QLabel>(sliceBox, "SliceTitle", QStringLiteral("Срезка значений"));
    SliceTime = fk::make<QLabel>(sliceBox, "SliceTime");
    auto *boxLayout = new QVBoxLayout(sliceBox);
    boxLayout->setContentsMargins(4, 2, 4, 2);
    boxLayout->setSpacing(0);
    boxLayout->addWidget(SliceTitle, 0, Qt::AlignHCenter);
    boxLayout->addWidget(SliceTime, 0, Qt::AlignHCenter);
    SliceList = fk::make<QListWidget>(SlicePanel, "SliceList");
    SliceList->setSelectionMode(QAbstractItemView::NoSelection);
    SliceList->setFocusPolicy(Qt::NoFocus);
    SliceList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A starting width that matches the box above; showSliceList widens the list when a line needs
    // more.
    SliceList->setFixedWidth(sliceBox->sizeHint().width());
    auto *slicePanel = new QVBoxLayout(SlicePanel);
    slicePanel->setContentsMargins(0, 0, 0, 0);
    slicePanel->addWidget(sliceBox);
    slicePanel->addWidget(SliceList, 1);
    auto *chartPage = new QHBoxLayout(TabSheet6);
    chartPage->addWidget(Chart1, 1);
    chartPage->addWidget(SlicePanel);

    // Page 1: state and mode.
    GroupBox2 = fk::make<QGroupBox>(TabSheet2, "GroupBox2", QStringLiteral("Установка режима вычислителя"));
    WriteStateByte6 = fk::make<TMyCheckList>(GroupBox2, "WriteStateByte6");
    for (const QString &c : WriteStateCaptions)
        WriteStateByte6->AddItem(c);
    (new QVBoxLayout(GroupBox2))->addWidget(WriteStateByte6);
    GroupBox3 = fk::make<QGroupBox>(TabSheet2, "GroupBox3", QStringLiteral("Состояние ВУ"));
    StateByte6 = fk::make<TMyCheckList>(GroupBox3, "StateByte6");
    for (const QString &c : State6Captions)
        StateByte6->AddItem(c);
    StateByte7 = fk::make<TMyCheckList>(GroupBox3, "StateByte7");
    for (const QString &c : State7Captions)
        StateByte7->AddItem(c);
    // These two lists only display what was read. WriteStateByte6 is the one the user can tick.
    StateByte6->setEnabled(false);
    StateByte7->setEnabled(false);
    auto *stateBox = new QVBoxLayout(GroupBox3);
    stateBox->addWidget(StateByte6);
    stateBox->addWidget(StateByte7);
    // the groups one above the other, so that every caption is read whole; each
    // list as high as its items
    for (TMyCheckList *list : {WriteStateByte6, StateByte6, StateByte7})
        list->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    auto *statePage = new QVBoxLayout(TabSheet2);
    statePage->addWidget(GroupBox2);
    statePage->addWidget(GroupBox3);
    statePage->addStretch();

    // Page 2: the clock.
    GroupBox4 = fk::make<QGroupBox>(TabSheet3, "GroupBox4", QStringLiteral("Дата и время"));
    DateLabel = fk::make<QLabel>(GroupBox4, "DateLabel", QStringLiteral("Дата:"));
    TimeLabel = fk::make<QLabel>(GroupBox4, "TimeLabel", QStringLiteral("Время:"));
    BitBtn2 = fk::make<QPushButton>(GroupBox4, "BitBtn2", QStringLiteral("Установить текущее время"));
    auto *clockBox = new QVBoxLayout(GroupBox4);
    clockBox->addWidget(DateLabel);
    clockBox->addWidget(TimeLabel);
    clockBox->addWidget(BitBtn2, 0, Qt::AlignLeft);
    clockBox->addStretch();
    auto *clockPage = new QVBoxLayout(TabSheet3);
    clockPage->addWidget(GroupBox4);
    clockPage->addStretch();

    resize(700, 560);

    // Connected only after pages and items have been added: the first addTab already emits
    // currentChanged, and a handler running then would work with a half-built window.
    connect(BitBtn2, &QPushButton::clicked, this, &TStatQX7M_Form::BitBtn2Click);
    connect(PageControl, &QTabWidget::currentChanged, this, &TStatQX7M_Form::PageControlChange);
    connect(PageControl1, &QTabWidget::currentChanged, this, &TStatQX7M_Form::PageControl1Change);
    connect(GridView1, &QTableView::clicked, this, &TStatQX7M_Form::GridView1CellClick);
    connect(GridView1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TStatQX7M_Form::GridView1HeaderClick);
    connect(GridView2->horizontalHeader(), &QHeaderView::sectionClicked, this, &TStatQX7M_Form::GridView2HeaderClick);
    // clicked is emitted for the user's action and not for setChecked, so code that ticks the box
    // must call TrendActiveChkClick itself to show the trend pages.
    connect(TrendActiveChk, &QCheckBox::clicked, this, &TStatQX7M_Form::TrendActiveChkClick);
    // toggled also fires when the button is switched from code, which keeps the flag in m_data
    // equal to the button.
    connect(RepeatBtn, &QToolButton::toggled, this, [this](bool down) { m_data.RepeatDown = down; });
    connect(WriteStateByte6, &QListWidget::itemChanged, this, [this](QListWidgetItem *item) {
        if (!m_settingLists)
            writeStateItem(WriteStateByte6->row(item), item->checkState() != Qt::Unchecked);
    });
}

void TStatQX7M_Form::buildChart()
{
    auto *chart = new QChart;
    chart->setTitle(QStringLiteral("Графический тренд активных параметров"));
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    m_axisX = new QDateTimeAxis(chart);
    m_axisX->setTitleText(QStringLiteral("Время"));
    m_axisX->setFormat(QStringLiteral("HH:mm:ss"));
    m_axisY = new QValueAxis(chart);
    m_axisY->setTitleText(QStringLiteral("Значение параметра"));
    chart->addAxis(m_axisX, Qt::AlignBottom);
    chart->addAxis(m_axisY, Qt::AlignLeft);
    for (int k = 0; k < SeriesCount; ++k) {
        auto *s = new QLineSeries(chart);
        s->setObjectName(QStringLiteral("Series%1").arg(k + 1));
        s->setName(m_data.SeriesTitles[size_t(k)]);
        // The series must be in the chart before attachAxis, and the axes were added above for the
        // same reason: Qt refuses to attach an axis when either one is missing from the chart.
        chart->addSeries(s);
        s->attachAxis(m_axisX);
        s->attachAxis(m_axisY);
        m_series[size_t(k)] = s;
    }
    m_chartView = new TTrendChartView(chart, TabSheet6);
    Chart1 = fk::named(static_cast<QChartView *>(m_chartView), "Chart1");
    m_chartView->OnMouseMove = [this](const QPoint &p) { Chart1MouseMove(p); };
    m_chartView->OnAfterDraw = [this](QPainter &p) { Chart1AfterDraw(p); };
    // The slice is beside the chart; the series are reduced anew to the plot's new
    // columns once the chart is laid out.
    m_chartView->OnResize = [this] {
        if (!Chart1)
            return;
        Chart1->chart()->setMargins(QMargins(8, 8, 26, 8));
        // The plot area has its new size only after the chart has been laid out, hence the zero
        // timer. The window as context drops the call if the window is destroyed first. If the
        // plot is as many columns wide as at the last syncChart, the points are left alone.
        QTimer::singleShot(0, this, [this] {
            if (chartShown() && m_syncedColumns != PlotRect().width())
                syncChart();
        });
    };
}

// Runs after buildWindow because it needs the controls and the series. The two trend pages start
// hidden and appear when TrendActiveChk is ticked.
void TStatQX7M_Form::FormCreate()
{
    FSliceValues.fill(0.0f);
    PageControl1->setCurrentIndex(0);
    PageControl1->setTabVisible(1, false);
    PageControl1->setTabVisible(2, false);
    for (int k = 0; k < SeriesCount; ++k) {
        QPen pen(colourOf(TrendColor(k)));
        // showSliceList reads the colour back from this pen, so the marks in the slice list always
        // match the lines in the chart.
        pen.setWidth(2);
        m_series[size_t(k)]->setPen(pen);
    }
    SaveToFlieMnu->setEnabled(false);
    enableWrite();
}

// ---- buttons and pages

void TStatQX7M_Form::ReadFromQX7BtnClick()
{
    // Only leaves a request in m_data; the handler does not wait for an answer or touch the link.
    m_data.AskRead();
}

void TStatQX7M_Form::RepeatBtnClick()
{
    m_data.RepeatDown = RepeatBtn->isChecked();
    // Pressing the button asks for the first read at once. Releasing it just clears the flag and
    // does not place a request.
    if (m_data.RepeatDown)
        m_data.AskRead();
}

void TStatQX7M_Form::SaveToQX7BtnClick()
{
    // The button's enabled state doubles as the rule for whether writing is allowed, so a call
    // that does not come from a click obeys it as well.
    if (SaveToQX7Btn->isEnabled())
        m_data.AskSave();
}

void TStatQX7M_Form::BitBtn2Click()
{
    m_data.AskSave();
}

void TStatQX7M_Form::PageControlChange()
{
    // A write asked for on one page never lands on the next one.
    m_data.PageChanged();
    enableWrite();
    if (ConsoleState::Settings().autoread)
        m_data.AskRead();
}

void TStatQX7M_Form::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Qt sends ActivationChange when the window loses activation too; isActiveWindow limits the
    // automatic read to the moment it becomes active.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && ConsoleState::Settings().autoread)
        m_data.AskRead();
}

// Decides by page whether the write button works: not on the parameter page, on the state page
// only once the state has been read in this session, and otherwise yes. Call it whenever the page
// or StateReadInSession changes, since the button does not follow them by itself.
void TStatQX7M_Form::enableWrite()
{
    switch (PageControl->currentIndex()) {
    case pgParams: SaveToQX7Btn->setEnabled(false); break;
    case pgState: SaveToQX7Btn->setEnabled(m_data.StateReadInSession); break;
    default: SaveToQX7Btn->setEnabled(true); break;
    }
}

int TStatQX7M_Form::ActivePage() const
{
    return PageControl->currentIndex();
}

bool TStatQX7M_Form::TrendActive() const
{
    return TrendActiveChk->isChecked();
}

void TStatQX7M_Form::TrendActiveChkClick()
{
    const bool on = TrendActiveChk->isChecked();
    // The check box is on the first page, so neither trend page is current when a click hides
    // them.
    PageControl1->setTabVisible(1, on);
    PageControl1->setTabVisible(2, on);
}

void TStatQX7M_Form::PageControl1Change()
{
    // The menu item saves the trend as a table, so it is available only while the page with that
    // table is the current one.
    SaveToFlieMnu->setEnabled(PageControl1->currentWidget() == TabSheet5);
    // Catches up on what syncChart skipped while the chart was out of sight.
    if (chartShown() && m_chartStale)
        syncChart();
}

// ---- the parameter map

void TStatQX7M_Form::GridView1CellClick(const QModelIndex &index)
{
    if (!index.isValid())
        return;
    m_data.ToggleParam(index.column(), index.row());
    ApplyParamStates();
}

void TStatQX7M_Form::GridView1HeaderClick(int section)
{
    m_data.ToggleSystem(section);
    ApplyParamStates();
}

void TStatQX7M_Form::GridView2HeaderClick(int column)
{
    // A click on any column of a band counts for its whole heat system: with 21 parameters per
    // system, column 22 is band 2 and switches system 1, counted from zero. The time column and
    // the last column belong to no system and do nothing.
    const int band = TrendSection(column);
    if (band >= 1 && band <= SystemCount)
        GridView1HeaderClick(band - 1);
}

void TStatQX7M_Form::ApplyParamStates()
{
    for (int k = 0; k < SeriesCount; ++k) {
        // Series k is shown in column k + 1, because column 0 holds the time. The column and the
        // chart line follow separate rules in m_data, so one can be visible without the other.
        GridView2->setColumnHidden(k + 1, !m_data.TrendColumnVisible(k));
        m_series[size_t(k)]->setVisible(m_data.SeriesActive(k));
    }
    m_paramModel->refresh();
    GridView2->viewport()->update();
    GridView2->horizontalHeader()->viewport()->update();
    // The vertical range is computed from the active series, so switching one on or off calls for
    // new axes as well as new points.
    syncChart();
}

void TStatQX7M_Form::FormulaShown(int s)
{
    // The number indexes arrays in m_data and m_series below, so a system out of range is ignored.
    if (s < 0 || s >= SystemCount)
        return;
    GridView1->setColumnHidden(s, !m_data.ColumnVisible[size_t(s)]);
    for (int p = 0; p < ParamCount; ++p) {
        const int k = Index(s, p);
        m_series[size_t(k)]->setName(m_data.SeriesTitles[size_t(k)]);
        GridView2->setColumnHidden(k + 1, !m_data.TrendColumnVisible(k));
        m_series[size_t(k)]->setVisible(m_data.SeriesActive(k));
    }
    m_paramModel->headersChanged();
    m_trendModel->headersChanged();
    m_paramModel->refresh();
}

void TStatQX7M_Form::ValuesShown()
{
    m_paramModel->refresh();
}

void TStatQX7M_Form::SessionShown()
{
    // FormulaShown also refreshes the parameter grid, so the values need no separate call here.
    for (int s = 0; s < SystemCount; ++s)
        FormulaShown(s);
    showStateLists();
    showClock();
    enableWrite();
}

// ---- state and clock

void TStatQX7M_Form::showStateLists()
{
    // setCheckState emits itemChanged at once. Without this flag the handler would take each tick
    // set here for the user's and write it back into m_data.
    m_settingLists = true;
    const auto tick = [](TMyCheckList *list, int i, bool on) {
        // item returns null for a row that does not exist; such a flag is skipped.
        if (QListWidgetItem *item = list->item(i))
            item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    };
    for (int i = 0; i < 4; ++i) {
        tick(WriteStateByte6, i, m_data.WriteStateByte6[size_t(i)]);
        tick(StateByte6, i, m_data.StateByte6[size_t(i)]);
    }
    for (int i = 0; i < 8; ++i)
        tick(StateByte7, i, m_data.StateByte7[size_t(i)]);
    m_settingLists = false;
}

void TStatQX7M_Form::writeStateItem(int item, bool checked)
{
    // The row of an unknown item is -1, which would become a huge index after the cast. The tick
    // is only stored in m_data here; sending it needs a separate write request.
    if (item >= 0 && item < 4)
        m_data.WriteStateByte6[size_t(item)] = checked;
}

void TStatQX7M_Form::StateShown()
{
    showStateLists();
    enableWrite();
}

void TStatQX7M_Form::showClock()
{
    DateLabel->setText(m_data.DateLabel);
    TimeLabel->setText(m_data.TimeLabel);
}

void TStatQX7M_Form::ClockShown()
{
    showClock();
}

// ---- trend

void TStatQX7M_Form::AddTrendPoint()
{
    // TrendClock, when set, replaces the system clock. Times are milliseconds since the epoch,
    // held in a double, which represents them exactly.
    const double now = TrendClock ? TrendClock() : double(QDateTime::currentMSecsSinceEpoch());
    // The order matters: the trend takes the point first, because m_columns, the table model and
    // the chart all read it from there. The result of Add is handed on to m_columns.
    const bool dropped = m_trend.Add(now, m_data.FParamValue, TrendLengthEdt->value());
    m_columns.Added(m_trend, dropped);
    m_trendModel->pointAdded();
    GridView2->viewport()->update();
    syncChart();
}

bool TStatQX7M_Form::chartShown() const
{
    // Being the current page is not enough: isVisible is also false when the outer page or the
    // window itself is hidden.
    return PageControl1->currentWidget() == TabSheet6 && Chart1->isVisible();
}

// Rebuilds the chart from the trend: the time range first, then the value range over the active
// series, then the reduced points, and only then the axes and series of the chart. While the chart
// is out of sight it just sets m_chartStale, which saves the work for every new point.
void TStatQX7M_Form::syncChart()
{
    if (!chartShown()) {
        m_chartStale = true;
        return;
    }
    m_chartStale = false;
    const int n = m_trend.Count();
    // An empty trend starts at the current time. With no point or a single one both ends coincide,
    // and the range is widened to one second, because an axis of zero length could not be divided
    // into columns.
    double xMin = n > 0 ? m_trend.Time(0) : double(QDateTime::currentMSecsSinceEpoch());
    double xMax = n > 0 ? m_trend.Time(n - 1) : xMin;
    if (xMax <= xMin)
        xMax = xMin + 1000.0;
    const int width = qMax(1, PlotRect().width());
    m_syncedColumns = width;
    double yMin = INFINITY, yMax = -INFINITY;
    // Prepare is given the time range and the plot's width before Extent and Points are asked for
    // that range.
    m_columns.Prepare(m_trend, xMin, xMax, width);
    for (int k = 0; k < SeriesCount; ++k)
        if (m_data.SeriesActive(k))
            m_columns.Extent(m_trend, k, yMin, yMax);
    // With no active values yMin is still above yMax, and the axis becomes 0 to 1. The negated
    // test also catches NaN. A flat line gets room on both sides: a constant 50 is drawn on an
    // axis from 49 to 51.
    if (!(yMin <= yMax)) {
        yMin = 0.0;
        yMax = 1.0;
    } else if (yMax - yMin < 1e-9) {
        yMin -= 1.0;
        yMax += 1.0;
    }
    // Half a pixel row of the plot.
    const double tolerance = 0.5 * (yMax - yMin) / double(qMax(1, PlotRect().height()));
    // An inactive series keeps an empty list. The tolerance above follows the scale: a range of 0
    // to 100 over 400 pixel rows gives 0.5 * 100 / 400 = 0.125.
    std::array<QList<QPointF>, SeriesCount> points;
    double lo = yMin, hi = yMax;
    for (int k = 0; k < SeriesCount; ++k)
        if (m_data.SeriesActive(k))
            points[size_t(k)] = m_columns.Points(m_trend, k, lo, hi, tolerance);
    // Every range change lays out every series again: the old points go first, so
    // each series is laid out once, with its new points.
    for (QLineSeries *s : m_series)
        if (s->count() > 0)
            s->clear();
    m_axisX->setRange(QDateTime::fromMSecsSinceEpoch(qint64(xMin)), QDateTime::fromMSecsSinceEpoch(qint64(xMax)));
    m_axisY->setRange(yMin, yMax);
    // Inactive series were already emptied above, so skipping them leaves no old line behind.
    for (int k = 0; k < SeriesCount; ++k)
        if (!points[size_t(k)].isEmpty())
            m_series[size_t(k)]->replace(points[size_t(k)]);
    // The scene reports its changes only once control is back in the event loop, so the picture is
    // marked dirty directly.
    m_chartView->Invalidate();
}

// The plot area in the viewport's pixels, the coordinates that mouse positions and the cursor line
// use.
QRect TStatQX7M_Form::PlotRect() const
{
    const QRectF area = Chart1->chart()->plotArea();
    return Chart1->mapFromScene(area).boundingRect();
}

// Linear from pixel to time: with the plot starting at 60, 500 pixels wide and showing 10 seconds,
// x = 310 gives 250 / 500 * 10000 = 5000 ms after the start. Columns outside the plot are not
// clamped and give times beyond the axis. A plot without width gives the start of the axis.
double TStatQX7M_Form::TimeAtColumn(int x) const
{
    const QRectF area = Chart1->mapFromScene(Chart1->chart()->plotArea()).boundingRect();
    const double min = double(m_axisX->min().toMSecsSinceEpoch());
    const double max = double(m_axisX->max().toMSecsSinceEpoch());
    if (area.width() <= 0)
        return min;
    return min + (x - area.left()) / area.width() * (max - min);
}

// The inverse of TimeAtColumn, rounded to a whole pixel. An axis of zero length would divide by
// zero, so it gives the plot's left edge instead.
int TStatQX7M_Form::ColumnOfTime(double msecs) const
{
    const QRectF area = Chart1->mapFromScene(Chart1->chart()->plotArea()).boundingRect();
    const double min = double(m_axisX->min().toMSecsSinceEpoch());
    const double max = double(m_axisX->max().toMSecsSinceEpoch());
    if (max <= min)
        return qRound(area.left());
    return qRound(area.left() + (msecs - min) / (max - min) * area.width());
}

void TStatQX7M_Form::Chart1MouseMove(const QPoint &pos)
{
    FCursorX = pos.x();
    FCursorY = pos.y();
    // A plain update and not Invalidate: the chart's picture stays valid, and only the cursor and
    // the slice are worked out again.
    Chart1->viewport()->update();
}

// Runs at the end of every paint of the chart view. SliceAtCursor turns the cursor position into a
// slice with the two conversions between column and time and fills FSliceValues, which
// showSliceList then prints. It is given plot.right() + 1 because QRect::right is the last pixel
// inside: left 60 and width 500 give 559, while the edge is 560.
void TStatQX7M_Form::Chart1AfterDraw(QPainter &painter)
{
    const QRect plot = PlotRect();
    painter.save();
    try {
        // The cursor on the chart; the slice's time and values beside it.
        const TSlice slice = SliceAtCursor(
            m_trend, m_data.ReferenceSeries(), FCursorX, plot.left(), plot.right() + 1,
            [this](int x) { return TimeAtColumn(x); }, [this](double t) { return ColumnOfTime(t); }, FSliceValues);
        painter.setPen(Qt::black);
        if (slice.lineDrawn)
            painter.drawLine(FCursorX, 0, FCursorX, Chart1->viewport()->height());
        // The label is set only when its text differs, because this code runs with every mouse
        // move.
        if (SliceTime->text() != slice.timeText)
            SliceTime->setText(slice.timeText);
        showSliceList();
    } catch (const common::EConvertError &e) {
        // A conversion error is shown in the window title and goes no further, so it does not
        // leave the paint event and the painter is still restored below.
        setWindowTitle(ConvertText::Of(e));
    }
    painter.restore();
}

// Lists the active series with value and unit, in series order. Existing items are reused and
// changed only where they differ, since this runs inside every chart paint and rebuilding the list
// would also lose its scroll position.
void TStatQX7M_Form::showSliceList()
{
    QStringList texts;
    QList<QColor> colours;
    for (int k = 0; k < SeriesCount; ++k) {
        if (!m_data.SeriesActive(k))
            continue;
        texts << common::Format(QStringLiteral("%s %8.3f %s"),
                                {m_data.SeriesTitles[size_t(k)], double(FSliceValues[size_t(k)]), m_data.Unit(k)});
        colours << m_series[size_t(k)]->pen().color();
    }
    // takeItem removes the item from the list and passes its ownership to the caller, so it has to
    // be deleted here.
    while (SliceList->count() > texts.size())
        delete SliceList->takeItem(SliceList->count() - 1);
    const int side = SliceList->fontMetrics().height();
    int widest = 0;
    for (int i = 0; i < texts.size(); ++i) {
        QListWidgetItem *item = SliceList->item(i);
        // Creating the item with the list as its parent appends it, which puts it exactly in row i
        // because the rows are filled in order.
        if (!item)
            item = new QListWidgetItem(SliceList);
        if (item->text() != texts.at(i))
            item->setText(texts.at(i));
        // the series' colour as the chart draws it: a short thick line
        if (item->data(Qt::UserRole).value<QColor>() != colours.at(i)) {
            // The item keeps the colour of its mark under Qt::UserRole, so the icon is painted
            // only when that colour changes. A new item holds no valid colour yet and therefore
            // gets its icon the first time.
            QPixmap mark(side, side);
            mark.fill(Qt::transparent);
            QPainter p(&mark);
            p.setPen(QPen(colours.at(i), 3));
            p.drawLine(1, side / 2, side - 2, side / 2);
            p.end();
            item->setIcon(QIcon(mark));
            item->setData(Qt::UserRole, colours.at(i));
        }
        widest = qMax(widest, SliceList->fontMetrics().horizontalAdvance(texts.at(i)));
    }
    // as wide as its widest line has been
    const int need = widest + side + 16 + 2 * SliceList->frameWidth() + SliceList->verticalScrollBar()->sizeHint().width();
    // The width only grows: setFixedWidth also sets the minimum width, which thus remembers the
    // largest need so far. At 180 a need of 200 widens the list to 200, and a later need of 150
    // leaves it there, so the chart beside it does not jump as the values change.
    if (SliceList->width() < need || SliceList->minimumWidth() < need)
        SliceList->setFixedWidth(qMax(need, SliceList->minimumWidth()));
}

void TStatQX7M_Form::SaveToFlieMnuClick()
{
    // The suggested file name is the net address as eight hex digits: 0x1A2B gives 00001A2B.txt,
    // and without a link it is 00000000.txt.
    const quint32 addr = m_link ? quint32(m_link->NetAddrValue()) : 0u;
    const QString start = QDir(common::programDir()).filePath(common::IntToHex(addr, 8) + QStringLiteral(".txt"));
    const QString name = dlg::SaveFileName(this, QString(), start, QString());
    // An empty name means the dialog was cancelled, and nothing is written.
    if (name.isEmpty())
        return;
    QString error;
    // The table is written from m_data and m_trend, not from the grid. On failure SaveTrendTable
    // returns false and its text is shown to the user.
    if (!SaveTrendTable(QDir::toNativeSeparators(name), m_data, m_trend, QDateTime::currentDateTime(), &error))
        dlg::MessageDlg(error, dlg::mtError, dlg::mbOK, this);
}
