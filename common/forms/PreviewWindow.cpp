/*
 * Shows a PrintDocument as a scrolling column of page widgets under a toolbar. setZoom, directly
 * or by way of fit, settles the zoom; pageSizes then resizes the pages and ShowPage brings the
 * current one back to the top. Pictures are painted only when a page widget gets a paint event,
 * and picture() keeps them in a cache of limited size. m_current follows the user's scrolling
 * through scrolled(), while m_placing marks scrolling done by the window itself, which must not be
 * read back as the user's.
 */
#include "common/forms/PreviewWindow.h"

#include "common/forms/FormKit.h"
#include "common/forms/WindowPlace.h"

#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace dlg {

namespace {

constexpr int Gap = 12;                          // pixels around and between pages
// 96 MiB, that is 100663296 bytes; picture() drops older pictures above it.
constexpr qint64 PictureBudget = 96ll << 20;     // bytes of page pictures kept
constexpr double ZoomStep = 1.25, MinZoom = 0.1, MaxZoom = 8;

// One page of the preview: the window sizes it and paints it.
class PageWidget : public QWidget
{
public:
    PageWidget(PreviewWindow *window, int index, QWidget *parent) : QWidget(parent), m_window(window), m_index(index)
    {
        // Qt then does not clear the widget before painting, so PaintPage has to cover all of it,
        // which it does by drawing the picture over the widget's full size.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    // Pages outside the view get no paint events, and this keeps a long document from being
    // painted whole at opening.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        m_window->PaintPage(p, m_index);
    }

private:
    PreviewWindow *m_window;
    int m_index;
};

QToolButton *textTool(QToolBar *bar, const char *name, const QString &text, const QString &hint)
{
    QToolButton *b = fk::tool(bar, name, hint);
    b->setText(text);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

} // namespace

PreviewWindow::PreviewWindow(const QString &caption, const PrintDocument &doc, QWidget *parent)
    : QDialog(parent), m_doc(doc)
{
    setObjectName(QLatin1String(preview::Dialog));
    setWindowTitle(caption);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    m_ratio = devicePixelRatioF();
    // A document without pages still opens: the page box stays at 1, and ShowPage, fit and print
    // return at once while m_pages is empty.
    const int n = std::max(0, doc.pageCount);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    QToolBar *bar = fk::make<QToolBar>(this, "PreviewTools");
    outer->addWidget(bar);
    connect(textTool(bar, preview::FitWidth, QStringLiteral("По ширине"), QStringLiteral("По ширине страницы")),
            &QToolButton::clicked, this, [this] { setZoom(FitToWidth); });
    connect(textTool(bar, preview::FitPage, QStringLiteral("Страница"), QStringLiteral("Страница целиком")),
            &QToolButton::clicked, this, [this] { setZoom(FitToPage); });
    connect(textTool(bar, preview::ZoomIn, QStringLiteral("+"), QStringLiteral("Увеличить")), &QToolButton::clicked, this,
            [this] { setZoom(Custom, m_zoom * ZoomStep); });
    connect(textTool(bar, preview::ZoomOut, QStringLiteral("−"), QStringLiteral("Уменьшить")), &QToolButton::clicked, this,
            [this] { setZoom(Custom, m_zoom / ZoomStep); });
    bar->addSeparator();
    connect(textTool(bar, preview::First, QStringLiteral("«"), QStringLiteral("Первая страница")), &QToolButton::clicked,
            this, [this] { ShowPage(0); });
    // Goes to -1 on the first page; ShowPage clamps it, so these buttons need no checks at either
    // end.
    connect(textTool(bar, preview::Prev, QStringLiteral("‹"), QStringLiteral("Предыдущая страница")),
            &QToolButton::clicked, this, [this] { ShowPage(m_current - 1); });
    m_pageBox = fk::make<QSpinBox>(bar, preview::PageBox);
    m_pageBox->setRange(1, std::max(1, n));
    // Typing "12" would otherwise jump to page 1 first; now the value counts once the entry is
    // finished.
    m_pageBox->setKeyboardTracking(false);
    bar->addWidget(m_pageBox);
    m_count = fk::make<QLabel>(bar, preview::PageCount, QStringLiteral(" из %1 ").arg(n));
    bar->addWidget(m_count);
    connect(textTool(bar, preview::Next, QStringLiteral("›"), QStringLiteral("Следующая страница")),
            &QToolButton::clicked, this, [this] { ShowPage(m_current + 1); });
    connect(textTool(bar, preview::Last, QStringLiteral("»"), QStringLiteral("Последняя страница")),
            &QToolButton::clicked, this, [this, n] { ShowPage(n - 1); });
    bar->addSeparator();
    connect(textTool(bar, preview::Print, QStringLiteral("Печать"), QStringLiteral("Печать")), &QToolButton::clicked, this,
            [this] { print(); });
    connect(m_pageBox, &QSpinBox::valueChanged, this, [this](int v) { ShowPage(v - 1); });
    auto *zoomIn = new QShortcut(QKeySequence::ZoomIn, this);
    connect(zoomIn, &QShortcut::activated, this, [this] { setZoom(Custom, m_zoom * ZoomStep); });
    auto *zoomOut = new QShortcut(QKeySequence::ZoomOut, this);
    connect(zoomOut, &QShortcut::activated, this, [this] { setZoom(Custom, m_zoom / ZoomStep); });

    m_scroll = fk::make<QScrollArea>(this, preview::Scroll);
    m_scroll->setBackgroundRole(QPalette::Dark);
    // A bar that came and went would change the viewport's width, and with it the zoom that fits
    // the width.
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setWidgetResizable(false);
    m_sheet = fk::named(new QWidget, "PreviewSheet");
    m_layout = new QVBoxLayout(m_sheet);
    m_layout->setContentsMargins(Gap, Gap, Gap, Gap);
    m_layout->setSpacing(Gap);
    // pageSizes alone decides the sheet's size; the layout must not force its own minimum on it.
    m_layout->setSizeConstraint(QLayout::SetNoConstraint);
    m_pages.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        QWidget *page = fk::named(new PageWidget(this, i, m_sheet), QLatin1String(preview::PagePrefix) + QString::number(i + 1));
        m_layout->addWidget(page, 0, Qt::AlignHCenter);
        m_pages.push_back(page);
    }
    m_layout->addStretch(1);
    m_scroll->setWidget(m_sheet);
    outer->addWidget(m_scroll, 1);
    m_scroll->viewport()->installEventFilter(this);
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });
    // The view's range follows the pages' sizes only once the window is up (and after
    // every change of them): the page kept comes to the top then.
    connect(m_scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
        // Range changes raised while pageSizes or place is at work are left alone.
        if (!m_placing)
            place();
    });

    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // At most 900 wide and nine tenths of the screen high, but at least 400: a free height of 1040
    // gives 936.
    resize(std::min(900, avail.width()), std::max(400, avail.height() * 9 / 10));
    // centred over the window it was opened from (the screen when none), whole on its
    // screen; placed again when it is shown, once its frame is known (showEvent)
    m_over = parent ? parent->window()->frameGeometry() : avail;
    PlaceCentred(this, m_over);
    // Comes after the pages and the scroll area are built, since fit measures both.
    setZoom(FitToWidth);
    // The arrow and page keys then scroll the pages at once instead of changing the page box.
    m_scroll->setFocus();
}

void PreviewWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // whole with its frame, which the window system adds only once it is shown
    if (!m_placedShown && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        PlaceCentred(this, m_over);
    // Set at the first showing in any state, so showing the window again does not undo a move by
    // the user.
    m_placedShown = true;
}

QSize PreviewWindow::pixels(int page) const
{
    const QSizeF inches = m_doc.pageSize(page);
    const int dpi = std::max(8, qRound(logicalDpiX() * m_zoom * m_ratio));
    return QSize(qRound(std::ceil(inches.width() * dpi) / m_ratio), qRound(std::ceil(inches.height() * dpi) / m_ratio));
}

void PreviewWindow::setZoom(Mode mode, double zoom)
{
    m_mode = mode;
    // The fit modes come back here: fit works out the zoom and calls setZoom again with Custom.
    if (mode != Custom) {
        fit();
        return;
    }
    zoom = std::clamp(zoom, MinZoom, MaxZoom);
    // Remembered before the sizes change, so that the same page is shown again after them.
    const int keep = m_current;
    const bool changed = zoom != m_zoom;
    m_zoom = zoom;
    if (changed) {
        // Pictures made for another zoom have the wrong size. The three members go together:
        // m_used lists the pages in m_pictures, longest unused first, and m_bytes is the sum of
        // their sizes.
        m_pictures.clear();
        m_used.clear();
        m_bytes = 0;
    }
    pageSizes();
    ShowPage(keep);
}

void PreviewWindow::fit()
{
    // Without pages the largest width would be 0 and the division below would fail.
    if (m_mode == Custom || m_pages.empty())
        return;
    // The largest width and height over all pages, possibly from different ones, so that one zoom
    // fits every page.
    double w = 0, h = 0;
    for (int i = 0; i < int(m_pages.size()); ++i) {
        const QSizeF s = m_doc.pageSize(i);
        w = std::max(w, s.width());
        h = std::max(h, s.height());
    }
    // the resolution a page is painted at is whole dots per inch: the largest one
    // whose pages fit (a pixel spare for the rounding of the page's size)
    const QSize view = m_scroll->viewport()->size();
    double dpi = double(view.width() - 2 * Gap - 1) / w;
    if (m_mode == FitToPage)
        dpi = std::min(dpi, double(view.height() - 2 * Gap - 1) / h);
    // A view 876 wide leaves 851 for the page; 8.27 inches then allow 102.9 dpi, cut to 102. At 96
    // dpi and ratio 1 that is a zoom of 1.0625, from which pixels() gets 102 again.
    const double whole = std::max(8.0, std::floor(dpi * m_ratio));
    // setZoom stores Custom, so the fit mode is put back; without it the next resize would no
    // longer fit the pages.
    const Mode mode = m_mode;
    setZoom(Custom, whole / (logicalDpiX() * m_ratio));
    m_mode = mode;
}

void PreviewWindow::pageSizes()
{
    const QScopedValueRollback placing(m_placing, true);
    for (int i = 0; i < int(m_pages.size()); ++i)
        m_pages[std::size_t(i)]->setFixedSize(pixels(i));
    // The layout is recomputed here and now, not at the next event, because place() reads the
    // pages' positions straight afterwards. The sheet is at least as wide as the viewport, so that
    // narrower pages are centred in the view.
    m_layout->invalidate();
    const QSize hint = m_layout->minimumSize();
    m_sheet->resize(std::max(hint.width(), m_scroll->viewport()->width()), hint.height());
    m_layout->activate();
    m_layout->setGeometry(QRect(QPoint(0, 0), m_sheet->size()));
}

int PreviewWindow::CurrentPage() const
{
    // the first page of which a quarter of the view, or half the page when it is
    // smaller, is still in sight below the view's top
    const int top = m_scroll->verticalScrollBar()->value();
    // In a view 800 high the quarter is 200. A first page 1000 high has its bottom at 1011 and
    // stays current up to a scroll value of 823, where 1011 + 12 - 823 is just 200.
    const int quarter = m_scroll->viewport()->height() / 4;
    for (int i = 0; i < int(m_pages.size()); ++i) {
        const QRect r = m_pages[std::size_t(i)]->geometry();
        if (r.bottom() + Gap - top >= std::min(quarter, r.height() / 2))
            return i;
    }
    return std::max(0, int(m_pages.size()) - 1);
}

// Any number is accepted: one out of range goes to the nearest page.
void PreviewWindow::ShowPage(int page)
{
    if (m_pages.empty())
        return;
    m_current = std::clamp(page, 0, int(m_pages.size()) - 1);
    place();
}

void PreviewWindow::place()
{
    if (m_pages.empty())
        return;
    const QScopedValueRollback placing(m_placing, true);
    // Leaves half a gap above the page. The bar limits the value to its range, so near the end the
    // page may stay lower in the view; m_current keeps its number because scrolled() returns while
    // m_placing is set.
    m_scroll->verticalScrollBar()->setValue(m_pages[std::size_t(m_current)]->y() - Gap / 2);
    // the box names that page, also at the end of the view, where the last pages
    // cannot come to its top
    const QSignalBlocker quiet(m_pageBox);
    m_pageBox->setValue(m_current + 1);
}

void PreviewWindow::scrolled()
{
    if (m_placing)
        return;
    m_current = CurrentPage();
    // With its signal on, the box would call ShowPage and snap the view to the page's top in the
    // middle of scrolling.
    const QSignalBlocker quiet(m_pageBox);
    m_pageBox->setValue(m_current + 1);
}

bool PreviewWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Refitting can show or hide the horizontal bar, which resizes the viewport again; m_sizing
    // stops that second event from starting over.
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize && !m_sizing) {
        m_sizing = true;
        if (m_mode != Custom)
            fit();
        else
            pageSizes();
        m_sizing = false;
    }
    return QDialog::eventFilter(watched, event);
}

// The reference is good only until the next call or a change of zoom, either of which may drop the
// picture.
const QImage &PreviewWindow::picture(int page)
{
    const auto it = m_pictures.find(page);
    if (it != m_pictures.end()) {
        // Moves the page to the end of the list, as the one used last.
        m_used.remove(page);
        m_used.push_back(page);
        return it->second;
    }
    const int dpi = std::max(8, qRound(logicalDpiX() * m_zoom * m_ratio));
    QImage img = PaperImage(m_doc.pageSize(page), dpi);
    {
        // The inner block ends the painter before the image is measured and moved into the cache.
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        m_doc.paintPage(p, page);
    }
    m_painted.push_back(page);
    m_bytes += img.sizeInBytes();
    m_used.push_back(page);
    // the pictures used longest ago go first; the one just made stays
    while (m_bytes > PictureBudget && m_used.size() > 1) {
        // The new page is already last in m_used but not yet in m_pictures; as the loop stops at
        // one entry, it is never the one looked up here.
        const int old = m_used.front();
        m_used.pop_front();
        m_bytes -= m_pictures[old].sizeInBytes();
        m_pictures.erase(old);
    }
    return m_pictures.emplace(page, std::move(img)).first->second;
}

void PreviewWindow::PaintPage(QPainter &painter, int page)
{
    const QImage &img = picture(page);
    painter.drawImage(QRect(QPoint(0, 0), m_pages[std::size_t(page)]->size()), img);
}

void PreviewWindow::print()
{
    if (m_pages.empty())
        return;
    PrintRequest request;
    request.parent = this;
    request.title = windowTitle();
    const QSizeF first = m_doc.pageSize(0);
    // The dialog starts with the first page's orientation; a square page counts as portrait.
    request.landscape = first.width() > first.height();
    const PrintChoice choice = PrintDialog(request);
    if (!choice.accepted)
        return;
    // A PDF is written directly from the document, without going through a printer.
    if (choice.toFile) {
        QString why;
        if (!WritePdf(m_doc, choice.fileName, &why))
            ShowMessage(QStringLiteral("Не удалось записать файл ") + choice.fileName + QLatin1Char('\n') + why);
        return;
    }
    PrintSetup setup;
    setup.destination = pdPrinter;
    setup.printerName = choice.printerName;
    // One message serves every reason for which the job was not printed.
    if (!PrintToPrinter(windowTitle(), m_doc, setup))
        ShowMessage(QStringLiteral("Принтер недоступен"));
}

} // namespace dlg
