#include "service/config/Rave.h"

#include "service/config/FontFaces.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace Rave {

namespace {

QPointF dotsPerInch(const QPainter &painter)
{
    const QPaintDevice *d = painter.device();
    return QPointF(d->logicalDpiX(), d->logicalDpiY());
}

// A line width in points at the painter's resolution; never thinner than one dot.
double penWidth(double points, const QPointF &dpi)
{
    return std::max(1.0, points * dpi.x() / 72.0);
}

// A 1200 dpi device for measuring texts as they print.
const QImage &measuringDevice()
{
    static const QImage device = [] {
        QImage img(1, 1, QImage::Format_RGB32);
        img.setDotsPerMeterX(qRound(1200 / 0.0254));
        img.setDotsPerMeterY(qRound(1200 / 0.0254));
        return img;
    }();
    return device;
}

} // namespace

// The painter as the page's components left it. A component sets the pen, brush and
// font it needs (nothing else of the painter changes), so within one page a change
// is made only when it differs from the last one.
struct TPaintState
{
    bool HasFont = false;
    QString FontName;
    double FontSize = 0;
    bool Bold = false;
    double Ascent = 0;        // of the font on the painter's device
    bool HasPen = false;
    QPen Pen;
    bool NoBrush = false;

    void usePen(QPainter &painter, const QPen &pen)
    {
        if (!HasPen || Pen != pen) {
            painter.setPen(pen);
            Pen = pen;
            HasPen = true;
        }
    }
};

// ---- components ------------------------------------------------------------------

TRaveComponent::~TRaveComponent() = default;

void TRaveComponent::setParent(TRavePage *page)
{
    if (page == m_parent)
        return;
    std::unique_ptr<TRaveComponent> self;
    if (m_parent) {
        auto &list = m_parent->m_components;
        const auto it = std::find_if(list.begin(), list.end(), [this](const auto &c) { return c.get() == this; });
        if (it != list.end()) {
            self = std::move(*it);
            list.erase(it);
        }
    }
    if (!self)
        self.reset(this);
    m_parent = page;
    if (page)
        page->m_components.push_back(std::move(self));
    else
        (void)self.release();
}

QString TRaveText::printedText(const TPrintContext &context) const
{
    return AppendTotalPages ? Text + QString::number(context.TotalPages) : Text;
}

QFont TRaveText::font() const
{
    QFont f(Fonts::localFace(FontName));
    f.setPointSizeF(FontSize > 0 ? FontSize : 10);
    f.setBold(Bold);
    return f;
}

QSizeF TRaveText::extent(const TPrintContext &context) const
{
    const QFontMetricsF fm(font(), &measuringDevice());
    return QSizeF(fm.horizontalAdvance(printedText(context)) / 1200.0, fm.height() / 1200.0);
}

void TRaveText::paint(QPainter &painter, const TPrintContext &context) const
{
    const QString text = printedText(context);
    if (text.isEmpty())
        return;
    const QPointF dpi = dotsPerInch(painter);
    TPaintState own;
    TPaintState &st = context.State ? *context.State : own;
    const double size = FontSize > 0 ? FontSize : 10;
    if (!st.HasFont || st.FontName != FontName || st.FontSize != size || st.Bold != Bold) {
        painter.setFont(font());
        st.Ascent = QFontMetricsF(painter.font(), painter.device()).ascent();
        st.HasFont = true;
        st.FontName = FontName;
        st.FontSize = size;
        st.Bold = Bold;
    }
    st.usePen(painter, QPen(FontColor));
    painter.drawText(QPointF(Left * dpi.x(), Top * dpi.y() + st.Ascent), text);
}

void TRaveRectangle::paint(QPainter &painter, const TPrintContext &context) const
{
    const QPointF dpi = dotsPerInch(painter);
    TPaintState own;
    TPaintState &st = context.State ? *context.State : own;
    QPen pen(BorderColor, penWidth(BorderWidth, dpi));
    pen.setJoinStyle(Qt::MiterJoin);
    st.usePen(painter, pen);
    if (!st.NoBrush) {
        painter.setBrush(Qt::NoBrush);
        st.NoBrush = true;
    }
    painter.drawRect(QRectF(Left * dpi.x(), Top * dpi.y(), Width * dpi.x(), Height * dpi.y()));
}

void TRaveLine::paint(QPainter &painter, const TPrintContext &context) const
{
    const QPointF dpi = dotsPerInch(painter);
    TPaintState own;
    TPaintState &st = context.State ? *context.State : own;
    QPen pen(LineColor, penWidth(LineWidth, dpi));
    pen.setCapStyle(Qt::SquareCap);
    st.usePen(painter, pen);
    painter.drawLine(QPointF(Left * dpi.x(), Top * dpi.y()),
                     QPointF((Left + Width) * dpi.x(), (Top + Height) * dpi.y()));
}

// ---- pages and reports -----------------------------------------------------------

TRavePage::TRavePage(TRaveReport *report, const QString &name) : Name(name), m_report(report) {}

TRavePage::~TRavePage() = default;

void TRavePage::setOrientation(TOrientation orientation)
{
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    std::swap(PageWidth, PageHeight);
}

TRaveComponent *TRavePage::Component(int index) const
{
    return index >= 0 && index < ComponentCount() ? m_components[size_t(index)].get() : nullptr;
}

void TRavePage::paint(QPainter &painter, const TPrintContext &context) const
{
    // the components in one run: each changes only the pen, brush and font it
    // needs, and only when they differ from what the one before it left
    painter.save();
    TPaintState state;
    TPrintContext run = context;
    run.State = &state;
    for (const auto &c : m_components)
        c->paint(painter, run);
    painter.restore();
}

TRaveReport::TRaveReport(const QString &name, const QString &fullName) : Name(name), FullName(fullName)
{
    m_pages.push_back(std::make_unique<TRavePage>(this, QStringLiteral("Page1")));
}

TRaveReport::~TRaveReport() = default;

TRavePage *TRaveReport::CreatePage()
{
    m_pages.push_back(std::make_unique<TRavePage>(this, QStringLiteral("Page%1").arg(m_pages.size() + 1)));
    return m_pages.back().get();
}

TRavePage *TRaveReport::Page(int index) const
{
    return index >= 0 && index < PageCount() ? m_pages[size_t(index)].get() : nullptr;
}

QList<TRavePage *> TRaveReport::PrintOrder() const
{
    QList<TRavePage *> order;
    for (TRavePage *p = FirstPage(); p && !order.contains(p); p = p->GotoPage) {
        // A go-to page of another report is not printed with this one.
        if (p->Report() != this)
            break;
        order.append(p);
    }
    return order;
}

dlg::PrintDocument TRaveReport::Document(const QString &title) const
{
    const QList<TRavePage *> order = PrintOrder();
    dlg::PrintDocument doc;
    doc.title = title.isEmpty() ? FullName : title;
    doc.pageCount = int(order.size());
    doc.pageSize = [order](int page) {
        const TRavePage *p = order.value(page);
        return p ? QSizeF(p->PageWidth, p->PageHeight) : QSizeF(A4Width, A4Height);
    };
    doc.paintPage = [order](QPainter &painter, int page) {
        if (const TRavePage *p = order.value(page))
            p->paint(painter, {page + 1, int(order.size())});
    };
    return doc;
}

bool TRaveReport::WritePdf(const QString &fileName) const
{
    return dlg::WritePdf(Document(), fileName);
}

QImage TRaveReport::RenderPage(int index, double dpi) const
{
    const QList<TRavePage *> order = PrintOrder();
    const TRavePage *p = order.value(index);
    if (!p || dpi <= 0)
        return QImage();
    QImage img = dlg::PaperImage(QSizeF(p->PageWidth, p->PageHeight), dpi);
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing);
    p->paint(painter, {int(index) + 1, int(order.size())});
    return img;
}

void PrepareFonts()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    TRaveReport report(QStringLiteral("Fonts"), QStringLiteral("Fonts"));
    double top = 0.1;
    for (const char *face : {"Arial", "Times New Roman", "Courier New"})
        for (bool bold : {false, true}) {
            auto *t = new TRaveText;
            t->FontName = QLatin1String(face);
            t->FontSize = 8;
            t->Bold = bold;
            t->Text = QStringLiteral("Страница 1 из 2: 0123456789.,:- Итого");
            t->Top = top;
            top += 0.2;
            t->setParent(report.FirstPage());
            (void)t->extent();
        }
    (void)report.RenderPage(0, 96);
}

// ---- print engine ------------------------------------------------------------------

bool TRvSystem::Execute(const TRaveReport &report)
{
    const dlg::PrintDocument doc = report.Document(DocumentTitle);
    dlg::PrintSetup setup;
    setup.destination = DefaultDest;
    setup.fileName = OutputFileName;
    if (AllowSetup && !dlg::PrintSetupDialog(TitleSetup, doc, setup))
        return false;
    const auto notify = [](const std::function<void()> &event) {
        if (event)
            event();
    };
    switch (setup.destination) {
    case dlg::pdFile: {
        QString file = setup.fileName;
        if (file.isEmpty())
            file = dlg::SaveFileName(nullptr, TitleSetup, OutputFileName, QStringLiteral("PDF (*.pdf)|*.pdf"),
                                     QStringLiteral("pdf"));
        if (file.isEmpty())
            return false;
        notify(OnBeforePrint);
        QString why;
        const bool ok = dlg::WritePdf(doc, file, &why);
        notify(OnAfterPrint);
        if (!ok)
            dlg::ShowMessage(QStringLiteral("Не удалось записать файл ") + file + QLatin1Char('\n') + why);
        return ok;
    }
    case dlg::pdPrinter: {
        notify(OnBeforePrint);
        const bool ok = dlg::PrintToPrinter(TitleStatus, doc, setup);
        notify(OnAfterPrint);
        if (!ok)
            dlg::ShowMessage(QStringLiteral("Принтер недоступен"));
        return ok;
    }
    default:
        notify(OnPreviewShow);
        dlg::PrintPreview(TitlePreview, doc, PreviewMaximized);
        return true;
    }
}

// ---- project -------------------------------------------------------------------------

TRvProject::TRvProject() = default;
TRvProject::~TRvProject() = default;

void TRvProject::Open()
{
    if (m_active)
        return;
    m_reports.push_back(std::make_unique<TRaveReport>(QStringLiteral("Report"), QStringLiteral("Report")));
    m_reports.push_back(std::make_unique<TRaveReport>(QStringLiteral("Map_Report"), QStringLiteral("Map_Report")));
    m_active = true;
}

void TRvProject::Close()
{
    m_activeReport = nullptr;
    m_reports.clear();
    m_madeReports = 0;
    m_active = false;
}

bool TRvProject::SelectReport(const QString &name, bool fullName)
{
    Open();
    for (const auto &r : m_reports)
        if ((fullName ? r->FullName : r->Name) == name) {
            m_activeReport = r.get();
            return true;
        }
    return false;
}

TRaveReport *TRvProject::NewReport()
{
    Open();
    QString name;
    const auto taken = [this](const QString &n) {
        return std::any_of(m_reports.begin(), m_reports.end(), [&n](const auto &r) { return r->Name == n; });
    };
    do
        name = QStringLiteral("Report%1").arg(++m_madeReports);
    while (taken(name));
    m_reports.push_back(std::make_unique<TRaveReport>(name, name));
    m_activeReport = m_reports.back().get();
    return m_activeReport;
}

TRaveReport *TRvProject::Report(int index) const
{
    return index >= 0 && index < ReportCount() ? m_reports[size_t(index)].get() : nullptr;
}

void TRvProject::SetParam(const QString &name, const QString &value)
{
    m_params.insert(name, value);
}

QString TRvProject::GetParam(const QString &name) const
{
    return m_params.value(name);
}

bool TRvProject::Execute()
{
    if (!m_activeReport)
        return false;
    return (Engine ? Engine : &m_ownEngine)->Execute(*m_activeReport);
}

} // namespace Rave
