/*
 * Builds report pages from texts, rectangles and lines, paints them, and sends them to a PDF, a
 * printer or the preview. A page keeps its components in two stores, compact records first and
 * full objects after them, and that order is both the index order and the painting order.
 * TRvProject owns the reports and passes the active one to TRvSystem, which takes a
 * dlg::PrintDocument from it; that document's callbacks lead back to the pages, so the report must
 * stay alive and unchanged while the document is in use.
 */
#include "service/config/Rave.h"

#include "common/FileWrite.h"
#include "service/config/FontFaces.h"

#include <QEventLoop>
#include <QFont>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <QPen>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <exception>
#include <thread>
#include <typeinfo>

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
    // Half a point at 96 dpi is 0.67 dots and becomes 1; one point at 1200 dpi is 16.67 dots. The
    // horizontal resolution serves for lines in both directions.
    return std::max(1.0, points * dpi.x() / 72.0);
}

// A 1200 dpi device for measuring texts as they print.
const QImage &measuringDevice()
{
    static const QImage device = [] {
        QImage img(1, 1, QImage::Format_RGB32);
        // An image takes its resolution in dots per metre: 1200 / 0.0254 rounds to 47244, which Qt
        // reports as 1200 dpi again. TRaveText::extent divides by that same 1200, so the two
        // numbers must change together.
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
    // While this is false the remembered font says nothing about the painter, so the first text
    // sets its font whatever the fields hold. HasPen does the same for the pen.
    bool HasFont = false;
    QString FontName;
    double FontSize = 0;
    bool Bold = false;
    double Ascent = 0;        // of the font on the painter's device
    bool HasPen = false;
    QPen Pen;
    // Once set it stays true for the page, because no component here sets a brush again.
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

namespace {

// The pen of frames and lines: square caps for a line's ends, mitred corners for a
// frame (a line has no corners, a frame no ends), so one pen serves both and the
// painter keeps it from one to the next.
QPen framePen(const QColor &color, double width)
{
    return QPen(color, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
}

} // namespace

// ---- components ------------------------------------------------------------------

TRaveComponent::~TRaveComponent() = default;

// Moves the component to the end of the page's list, which makes the page its owner. A component
// without a parent must come from new and belong to no other smart pointer, since it is taken over
// here as a raw pointer. With a null page the ownership goes back to the caller, who then has to
// delete it.
void TRaveComponent::setParent(TRavePage *page)
{
    if (page == m_parent)
        return;
    // Holds the component while it leaves the old page's list; erasing the entry with the pointer
    // still in it would destroy the object in the middle of its own method.
    std::unique_ptr<TRaveComponent> self;
    if (m_parent) {
        auto &list = m_parent->m_components;
        const auto it = std::find_if(list.begin(), list.end(), [this](const auto &c) { return c.get() == this; });
        if (it != list.end()) {
            self = std::move(*it);
            list.erase(it);
        }
    }
    // Nothing was found in a list, so this is the first time a page takes the component.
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
    // The total is known only when the page order is, so it is added at painting time: the text "1
    // / " in a report of 7 pages prints as "1 / 7".
    return AppendTotalPages ? Text + QString::number(context.TotalPages) : Text;
}

QFont TRaveText::font() const
{
    QFont f(Fonts::localFace(FontName));
    // A size of 0 or less falls back to 10 points. paint applies the same rule before it compares
    // sizes with the painter's state; if the two differed, a text could be drawn in the font left
    // by another.
    f.setPointSizeF(FontSize > 0 ? FontSize : 10);
    f.setBold(Bold);
    return f;
}

QSizeF TRaveText::extent(const TPrintContext &context) const
{
    const QFontMetricsF fm(font(), &measuringDevice());
    // Both measures are in inches, taken at 1200 dpi and not at the screen's resolution. The width
    // includes the page total when one is appended, so it depends on the context given.
    return QSizeF(fm.horizontalAdvance(printedText(context)) / 1200.0, fm.height() / 1200.0);
}

void TRaveText::paint(QPainter &painter, const TPrintContext &context) const
{
    const QString text = printedText(context);
    if (text.isEmpty())
        return;
    const QPointF dpi = dotsPerInch(painter);
    // A text painted on its own has no shared state; the empty one makes it set both font and pen.
    TPaintState own;
    TPaintState &st = context.State ? *context.State : own;
    const double size = FontSize > 0 ? FontSize : 10;
    if (!st.HasFont || st.FontName != FontName || st.FontSize != size || st.Bold != Bold) {
        painter.setFont(font());
        // The ascent belongs to the font at this device's resolution, so it is taken anew with
        // each font change and kept for the following texts in the same font.
        st.Ascent = QFontMetricsF(painter.font(), painter.device()).ascent();
        st.HasFont = true;
        st.FontName = FontName;
        st.FontSize = size;
        st.Bold = Bold;
    }
    // a text is filled in the pen's colour: a solid pen of that colour left by a line
    // or a frame serves as well
    if (!st.HasPen || st.Pen.color() != FontColor || st.Pen.style() != Qt::SolidLine ||
        st.Pen.brush().style() != Qt::SolidPattern)
        st.usePen(painter, QPen(FontColor));
    // drawText wants the baseline while Top is the upper edge, hence the ascent: Top 1 at 96 dpi
    // with an ascent of 11 dots puts the baseline at 107.
    painter.drawText(QPointF(Left * dpi.x(), Top * dpi.y() + st.Ascent), text);
}

void TRaveRectangle::paint(QPainter &painter, const TPrintContext &context) const
{
    const QPointF dpi = dotsPerInch(painter);
    TPaintState own;
    TPaintState &st = context.State ? *context.State : own;
    st.usePen(painter, framePen(BorderColor, penWidth(BorderWidth, dpi)));
    // Without this a brush already set on the painter would fill the frame and cover what was
    // painted under it.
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
    st.usePen(painter, framePen(LineColor, penWidth(LineWidth, dpi)));
    // Width and Height are distances to the end point, not a box: a Width of 0 gives a vertical
    // line, a Height of 0 a horizontal one.
    painter.drawLine(QPointF(Left * dpi.x(), Top * dpi.y()),
                     QPointF((Left + Width) * dpi.x(), (Top + Height) * dpi.y()));
}

std::unique_ptr<TRaveComponent> TRaveText::copy() const
{
    return std::make_unique<TRaveText>(*this);
}

std::unique_ptr<TRaveComponent> TRaveRectangle::copy() const
{
    return std::make_unique<TRaveRectangle>(*this);
}

std::unique_ptr<TRaveComponent> TRaveLine::copy() const
{
    return std::make_unique<TRaveLine>(*this);
}

// ---- pages and reports -----------------------------------------------------------

TRavePage::TRavePage(TRaveReport *report, const QString &name) : Name(name), m_report(report) {}

TRavePage::~TRavePage() = default;

// The size is swapped only on a real change; setting the same orientation twice would otherwise
// turn the page back.
void TRavePage::setOrientation(TOrientation orientation)
{
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    std::swap(PageWidth, PageHeight);
}

namespace {

enum : quint8 { pkText, pkRectangle, pkLine };
enum : quint8 { pfBold = 1, pfTotalPages = 2 };

// What a page holds of packed components at most: styles (their index has eight
// bits), a text's characters (23 bits), all characters (32 bits).
constexpr std::size_t MaxStyles = 256;
constexpr qsizetype MaxLength = (1 << 23) - 1;
constexpr std::size_t MaxChars = 0xffffffffu;

// True when the value survives the way to float and back: 0.5 does, the double 0.1 does not, but
// 0.1f widened to double does. NaN is refused because it differs from itself.
bool floatHolds(double v)
{
    return double(float(v)) == v;
}

// The colour as one QRgb, when that is all it is.
bool plainColor(const QColor &c, QRgb &out)
{
    // The round trip refuses colours that eight bits a channel cannot carry, and those held in
    // another colour model, which compare unequal to the RGB colour built from out.
    out = c.rgba();
    return QColor::fromRgba(out) == c;
}

const QRgb Black = QColor(Qt::black).rgba();

} // namespace

// The caller gets a copy of its own, also for components kept as objects, so nothing done to it
// reaches the page.
std::unique_ptr<const TRaveComponent> TRavePage::Component(int index) const
{
    return copyOf(index);
}

std::unique_ptr<TRaveComponent> TRavePage::copyOf(int index) const
{
    if (index < 0 || index >= ComponentCount())
        return nullptr;
    // Packed records take the first indexes: with 3 packed and 2 objects, index 2 is the last
    // record and index 3 the first object.
    const std::size_t i = std::size_t(index);
    return i < m_packed.size() ? object(m_packed[i]) : m_components[i - m_packed.size()]->copy();
}

// Counts in both stores without unpacking: a record's style tells its kind, an object is asked by
// its type. Each true comparison adds 1.
int TRavePage::TextCount() const
{
    int n = 0;
    for (const TPacked &p : m_packed)
        n += m_styles[p.Style].Kind == pkText;
    for (const auto &c : m_components)
        n += dynamic_cast<const TRaveText *>(c.get()) != nullptr;
    return n;
}

// Finds the style in the page's table or adds it, and returns its index, or -1 when the style is
// new and the table already has 256 entries. Indexes stay valid because no entry is moved or
// removed here.
int TRavePage::styleIndex(const TPackedStyle &style)
{
    // a page has a few, and its components take them in turns of two (a row's
    // lines and texts): those two are looked at first
    int &latest = m_recentStyles[0], &before = m_recentStyles[1];
    if (latest >= 0 && m_styles[std::size_t(latest)] == style)
        return latest;
    if (before >= 0 && m_styles[std::size_t(before)] == style) {
        // The hit becomes the latest one, so styles that alternate as A, B, A, B are each found
        // within these two tests.
        std::swap(latest, before);
        return latest;
    }
    const auto it = std::find(m_styles.begin(), m_styles.end(), style);
    const int index = int(it - m_styles.begin());
    if (it == m_styles.end()) {
        if (m_styles.size() >= MaxStyles)
            return -1;
        m_styles.push_back(style);
    }
    // The found index becomes the latest, the old latest moves to second place and the old second
    // drops out.
    before = std::exchange(latest, index);
    return index;
}

// Appends a text as one record plus its characters in m_chars. Exactly one source is used: wide
// when it is not null, otherwise latin1; size counts characters in both. On false no record,
// character or style has been added, so the caller can fall back to an object.
bool TRavePage::packText(const TPackedStyle &style, float left, float top, const QChar *wide, const char *latin1,
                         qsizetype size)
{
    bool twoBytes = false;
    if (wide)
        for (qsizetype i = 0; i < size && !twoBytes; ++i)
            twoBytes = wide[i].unicode() > 0xff;
    // One character above 0xff makes the whole text two bytes wide: ten characters take 10 bytes
    // in Latin-1 and 20 with a single Cyrillic letter among them.
    const std::size_t bytes = std::size_t(size) * (twoBytes ? 2 : 1);
    if (size > MaxLength || m_chars.size() + bytes > MaxChars)
        return false;
    // Asked only after the length limits hold, so that a refused text leaves no unused style in
    // the table.
    const int st = styleIndex(style);
    if (st < 0)
        return false;
    // The record notes the present end of m_chars as its start, so it has to be made before the
    // characters are appended.
    TPacked p{left, top, 0, 0, quint32(m_chars.size()), quint32(st), twoBytes, quint32(size)};
    m_packed.push_back(p);
    if (twoBytes) {
        const auto *b = reinterpret_cast<const char *>(wide);
        m_chars.insert(m_chars.end(), b, b + bytes);
    } else if (wide) {
        const std::size_t at = m_chars.size();
        m_chars.resize(at + bytes);
        for (qsizetype i = 0; i < size; ++i)
            m_chars[at + std::size_t(i)] = char(wide[i].unicode());
    } else {
        m_chars.insert(m_chars.end(), latin1, latin1 + size);
    }
    return true;
}

bool TRavePage::packShape(const TPackedStyle &style, float left, float top, float width, float height)
{
    const int st = styleIndex(style);
    if (st < 0)
        return false;
    m_packed.push_back(TPacked{left, top, width, height, 0, quint32(st), 0, 0});
    return true;
}

// Turns the leading objects into records and stops at the first that a record cannot hold exactly.
// It may not skip that one and go on: records are painted before objects, so a later component
// would slip under an earlier one and the indexes would change. The objects left over stay as they
// are, in their order.
void TRavePage::Pack()
{
    std::size_t n = 0;
    for (; n < m_components.size(); ++n) {
        const TRaveComponent *c = m_components[n].get();
        if (!floatHolds(c->Left) || !floatHolds(c->Top) || !floatHolds(c->Width) || !floatHolds(c->Height))
            break;
        TPackedStyle style{0, 0, 0, 0, 0};
        // The exact type is compared, not whether a cast works: a class derived from one of these
        // could carry fields or a paint of its own that a record would lose.
        const std::type_info &type = typeid(*c);
        bool packed = false;
        if (type == typeid(TRaveText)) {
            const auto *t = static_cast<const TRaveText *>(c);
            // a text has no size of its own: the engine measures it
            if (t->Width != 0 || t->Height != 0 || !floatHolds(t->FontSize) || !plainColor(t->FontColor, style.Color))
                break;
            qsizetype font = m_fonts.indexOf(t->FontName);
            if (font < 0) {
                // The style keeps the font's index in 16 bits, so the table may grow to 65536
                // names, the last with index 65535.
                if (m_fonts.size() > 0xffff)
                    break;
                m_fonts.append(t->FontName);
                font = m_fonts.size() - 1;
            }
            style.Kind = pkText;
            style.Size = float(t->FontSize);
            style.Font = quint16(font);
            style.Flags = quint8((t->Bold ? pfBold : 0) | (t->AppendTotalPages ? pfTotalPages : 0));
            packed = packText(style, float(c->Left), float(c->Top), t->Text.constData(), nullptr, t->Text.size());
        } else if (type == typeid(TRaveRectangle)) {
            const auto *r = static_cast<const TRaveRectangle *>(c);
            if (!floatHolds(r->BorderWidth) || !plainColor(r->BorderColor, style.Color))
                break;
            style.Kind = pkRectangle;
            style.Size = float(r->BorderWidth);
            packed = packShape(style, float(c->Left), float(c->Top), float(c->Width), float(c->Height));
        } else if (type == typeid(TRaveLine)) {
            const auto *l = static_cast<const TRaveLine *>(c);
            if (!floatHolds(l->LineWidth) || !plainColor(l->LineColor, style.Color))
                break;
            style.Kind = pkLine;
            style.Size = float(l->LineWidth);
            packed = packShape(style, float(c->Left), float(c->Top), float(c->Width), float(c->Height));
        }
        // Reached with false for a type not handled above, or when the style table or the
        // character store is full.
        if (!packed)
            break;
    }
    // Only the n objects now held as records go; the first one that could not be packed becomes
    // the front of the list.
    m_components.erase(m_components.begin(), m_components.begin() + std::ptrdiff_t(n));
    // what was reserved for a page like the one before and not taken goes back
    if (m_packed.capacity() - m_packed.size() > m_packed.size() / 8)
        m_packed.shrink_to_fit();
    // With 800 bytes used, 900 reserved are kept, since the 100 spare ones do not exceed an
    // eighth; 901 are given back.
    if (m_chars.capacity() - m_chars.size() > m_chars.size() / 8)
        m_chars.shrink_to_fit();
}

// Takes the room for records and characters in one step each, which pays when the new page will be
// filled much like the other. Only the packed store of the other page counts, so it should have
// been packed first.
void TRavePage::ReserveLike(const TRavePage &other)
{
    m_packed.reserve(other.m_packed.size());
    m_chars.reserve(other.m_chars.size());
}

// Tries to add a text straight as a record, without making an object. It returns false when a
// limit is met, and also while the page has objects, because the record would be painted before
// them.
bool TRavePage::packPlainText(float left, float top, int size, bool bold, bool totalPages, const QChar *wide,
                              const char *latin1, qsizetype length)
{
    // Taken from a new TRaveText, so that packed texts and those made as objects have the same
    // face.
    static const QString arial = TRaveText().FontName;
    if (!m_components.empty())
        return false;
    qsizetype font = m_fonts.indexOf(arial);
    // With a full font table font stays -1, and the return below then refuses the text before its
    // index is used.
    if (font < 0 && m_fonts.size() <= 0xffff) {
        m_fonts.append(arial);
        font = m_fonts.size() - 1;
    }
    const TPackedStyle style{float(size), Black, quint16(font), pkText,
                             quint8((bold ? pfBold : 0) | (totalPages ? pfTotalPages : 0))};
    return font >= 0 && packText(style, left, top, wide, latin1, length);
}

void TRavePage::AddText(const QString &text, float left, float top, int size, bool bold, bool totalPages)
{
    if (packPlainText(left, top, size, bold, totalPages, text.constData(), nullptr, text.size()))
        return;
    // Once one object stands here, later additions become objects too, until Pack has emptied the
    // list.
    auto *t = new TRaveText;
    t->Left = left;
    t->Top = top;
    t->Bold = bold;
    t->FontSize = size;
    t->Text = text;
    t->AppendTotalPages = totalPages;
    t->setParent(this);
}

void TRavePage::AddText(QLatin1StringView text, float left, float top, int size, bool bold, bool totalPages)
{
    if (packPlainText(left, top, size, bold, totalPages, nullptr, text.data(), text.size()))
        return;
    // The other overload tries to pack once more and then makes the object, so the fallback is
    // written only there.
    AddText(QString(text), left, top, size, bold, totalPages);
}

// kind and Shape must name the same shape: the record is made from kind, the object from Shape,
// and which of them is used depends on the state of the page.
template <class Shape>
void TRavePage::addShape(quint8 kind, float left, float top, float width, float height)
{
    if (m_components.empty() && packShape({1, Black, 0, kind, 0}, left, top, width, height))
        return;
    auto *c = new Shape;
    c->Left = left;
    c->Top = top;
    c->Width = width;
    c->Height = height;
    c->setParent(this);
}

void TRavePage::AddRectangle(float left, float top, float width, float height)
{
    addShape<TRaveRectangle>(pkRectangle, left, top, width, height);
}

void TRavePage::AddLine(float left, float top, float width, float height)
{
    addShape<TRaveLine>(pkLine, left, top, width, height);
}

// Fills one of the caller's three objects from the record and returns a reference to it, so a page
// can be painted without an allocation for each component. The result holds only until the same
// objects are used for the next record. As they still carry the values of an earlier one, each
// field that a record describes has to be set.
TRaveComponent &TRavePage::asObject(const TPacked &p, TRaveText &text, TRaveRectangle &rectangle,
                                    TRaveLine &line) const
{
    const TPackedStyle &s = m_styles[p.Style];
    TRaveComponent *c = nullptr;
    switch (s.Kind) {
    case pkText: {
        text.Text.resize(p.Length);
        QChar *d = text.Text.data();
        const char *chars = m_chars.data() + p.Chars;
        // Two-byte characters may begin at an odd place behind a Latin-1 text, so they are copied
        // as bytes and not read through a QChar pointer. The other branch goes through uchar, as a
        // signed char 0xE9 would otherwise become 0xFFE9.
        if (p.Wide)
            std::memcpy(static_cast<void *>(d), chars, std::size_t(p.Length) * sizeof(QChar));
        else
            for (quint32 i = 0; i < p.Length; ++i)
                d[i] = QChar(ushort(uchar(chars[i])));
        if (text.FontName != m_fonts.value(s.Font))
            text.FontName = m_fonts.value(s.Font);
        text.FontSize = s.Size;
        text.Bold = (s.Flags & pfBold) != 0;
        text.AppendTotalPages = (s.Flags & pfTotalPages) != 0;
        text.FontColor = QColor::fromRgba(s.Color);
        c = &text;
        break;
    }
    case pkRectangle:
        rectangle.BorderWidth = s.Size;
        rectangle.BorderColor = QColor::fromRgba(s.Color);
        c = &rectangle;
        break;
    default:
        line.LineWidth = s.Size;
        line.LineColor = QColor::fromRgba(s.Color);
        c = &line;
        break;
    }
    // Set for texts too: their records hold a width and height of 0, which is the only size Pack
    // accepts for them.
    c->Left = p.Left;
    c->Top = p.Top;
    c->Width = p.Width;
    c->Height = p.Height;
    return *c;
}

std::unique_ptr<TRaveComponent> TRavePage::object(const TPacked &p) const
{
    TRaveText text;
    TRaveRectangle rectangle;
    TRaveLine line;
    // asObject returns one of the locals above, so the caller needs a copy that outlives them.
    return asObject(p, text, rectangle, line).copy();
}

void TRavePage::paint(QPainter &painter, const TPrintContext &context) const
{
    // the components in one run: each changes only the pen, brush and font it
    // needs, and only when they differ from what the one before it left
    painter.save();
    // Starts empty for each page, so the first component sets what it needs whatever the painter
    // was left with. The save and restore around the run give the caller back its own pen, brush
    // and font.
    TPaintState state;
    TPrintContext run = context;
    run.State = &state;
    // each packed one painted as the object it stands for
    TRaveText text;
    TRaveRectangle rectangle;
    TRaveLine line;
    for (const TPacked &p : m_packed)
        asObject(p, text, rectangle, line).paint(painter, run);
    for (const auto &c : m_components)
        c->paint(painter, run);
    painter.restore();
}

TRaveReport::TRaveReport(const QString &name, const QString &fullName) : Name(name), FullName(fullName)
{
    // A report has a page from the start, so the first call of CreatePage makes "Page2".
    m_pages.push_back(std::make_unique<TRavePage>(this, QStringLiteral("Page1")));
}

TRaveReport::~TRaveReport() = default;

// The new page belongs to the report but is printed only when the GotoPage of a page already in
// the print order leads to it.
TRavePage *TRaveReport::CreatePage()
{
    m_pages.push_back(std::make_unique<TRavePage>(this, QStringLiteral("Page%1").arg(m_pages.size() + 1)));
    return m_pages.back().get();
}

// Follows GotoPage from the first page and ends at a page already listed, so Page1 to Page2 and
// back to Page1 gives two pages and no endless loop.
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
    // The callbacks own a copy of the list but not the pages in it. Page numbers count from 0
    // here; one outside the list gives a null page, for which A4 is the size and nothing is
    // painted.
    doc.pageSize = [order](int page) {
        const TRavePage *p = order.value(page);
        return p ? QSizeF(p->PageWidth, p->PageHeight) : QSizeF(A4Width, A4Height);
    };
    doc.paintPage = [order](QPainter &painter, int page) {
        // The context counts from 1, as a reader does: the callback's page 0 is painted as page 1
        // of order.size().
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
    // An index outside the print order, or a resolution of 0 or less, gives a null image.
    if (!p || dpi <= 0)
        return QImage();
    QImage img = dlg::PaperImage(QSizeF(p->PageWidth, p->PageHeight), dpi);
    QPainter painter(&img);
    painter.setRenderHint(QPainter::Antialiasing);
    p->paint(painter, {int(index) + 1, int(order.size())});
    return img;
}

// Measures and paints a sample in three faces, plain and bold, so that this first use of the fonts
// is done before a real report needs them. Later calls return at once.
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

void RunAside(const std::function<void()> &work, const std::function<void()> &meanwhile)
{
    // Runs work on a second thread while an event loop keeps this one serving its messages, and
    // returns only when work has ended. Messages handled in the loop can start other actions of
    // the program, so the caller must keep them away from what work uses.
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    QEventLoop loop;
    // every 10 ms or so: meanwhile told, and the end seen should the word of it have
    // come before the loop ran
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done) {
            loop.quit();
            return;
        }
        if (meanwhile)
            meanwhile();
    });
    std::thread aside([&] {
        try {
            work();
        } catch (...) {
            // An exception that left the thread's function would end the program, so it is kept
            // and thrown again on the calling thread.
            failure = std::current_exception();
        }
        // Set before the quit is posted; the timer tests this flag and ends the loop by itself if
        // needed.
        done = true;
        // the window's thread waits no longer than that
        QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
    });
    if (meanwhile)
        meanwhile();
    tick.start(10);
    loop.exec();
    tick.stop();
    // The join comes before failure is read and before loop goes out of scope, because the second
    // thread uses both.
    aside.join();
    // and once as it ended
    if (meanwhile)
        meanwhile();
    if (failure)
        std::rethrow_exception(failure);
}

bool TRvSystem::writePaced(const dlg::PrintDocument &doc, const QString &file, QString &why, bool &stopped) const
{
    // The pages are painted and the file put in place on a thread of its own, which
    // alone touches the report meanwhile (the window waits, its report buttons off),
    // so the window serves its messages without a pause whatever a page, the PDF's
    // growing buffer or the disk costs. OnPageWritten is told the pages written on
    // the window's thread until the file is in place; once it says stop while pages
    // are left, they are not painted and nothing is written.
    const int pages = doc.pageCount;
    // Painting can change to Stopped or to Writing, and neither changes again. Both threads move
    // on by compare-and-exchange from Painting, so just one of them wins and a stop cannot fall
    // into a write already begun.
    enum : int { Painting, Stopped, Writing };
    std::atomic<int> written{0}, state{Painting};
    dlg::PrintDocument paced = doc;
    paced.paintPage = [&](QPainter &painter, int page) {
        // After a stop the remaining pages pass through without being painted; PdfBytes still runs
        // to its end, and its result is dropped below.
        if (state == Stopped)
            return;
        doc.paintPage(painter, page);
        written = page + 1;
    };
    bool ok = false;
    RunAside(
        [&] {
            const QByteArray pdf = dlg::PdfBytes(paced);
            // from here on the writing is no longer stopped
            int painting = Painting;
            // If the stop came first, ok stays false and why empty, and the file is not touched.
            if (!state.compare_exchange_strong(painting, Writing))
                return;
            if (pdf.isEmpty()) {
                why = QStringLiteral("Не удалось нарисовать страницы");
                return;
            }
            // QPdfWriter does not see a short write; the bytes in memory are written checked
            ok = common::WriteWholeFile(file, pdf, &why);
        },
        [&] {
            // A failed exchange overwrites its expected value, so it is set anew on each call.
            // While the file is being written OnPageWritten is still told the count, but its
            // answer has no effect; after a stop it is not asked again.
            int painting = Painting;
            if (state != Stopped && !OnPageWritten(written, pages))
                state.compare_exchange_strong(painting, Stopped);
        });
    // The second thread has been joined by now, so state, ok and why are final.
    stopped = state == Stopped;
    return ok;
}

// Sends the report where the setup says. Without the dialog that is DefaultDest; with it, the
// user's choice comes back in setup and is noted in LastDestination, which stays 0 if the dialog
// is cancelled.
bool TRvSystem::Execute(const TRaveReport &report)
{
    const dlg::PrintDocument doc = report.Document(DocumentTitle);
    dlg::PrintSetup setup;
    setup.destination = DefaultDest;
    setup.fileName = OutputFileName;
    LastDestination = 0;
    if (AllowSetup && !dlg::PrintSetupDialog(TitleSetup, doc, setup))
        return false;
    LastDestination = setup.destination;
    const auto notify = [](const std::function<void()> &event) {
        if (event)
            event();
    };
    switch (setup.destination) {
    case dlg::pdFile: {
        QString file = setup.fileName;
        // No name was set, so the user is asked; a name still empty after that counts as a cancel,
        // before any event is sent.
        if (file.isEmpty())
            file = dlg::SaveFileName(nullptr, TitleSetup, OutputFileName, QStringLiteral("PDF (*.pdf)|*.pdf"),
                                     QStringLiteral("pdf"));
        if (file.isEmpty())
            return false;
        notify(OnBeforePrint);
        QString why;
        bool stopped = false;
        // writePaced calls OnPageWritten without testing it, so it is chosen only when a handler
        // is set.
        const bool ok = OnPageWritten ? writePaced(doc, file, why, stopped) : dlg::WritePdf(doc, file, &why);
        notify(OnAfterPrint);
        // A stop asked for through OnPageWritten also returns false, but it is no error and gets
        // no message.
        if (!ok && !stopped)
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
    // The preview takes any other destination and reports true in each case; OnBeforePrint and
    // OnAfterPrint are not sent from here.
    default:
        notify(OnPreviewShow);
        dlg::PrintPreview(TitlePreview, doc, PreviewMaximized);
        return true;
    }
}

// ---- project -------------------------------------------------------------------------

TRvProject::TRvProject() = default;
TRvProject::~TRvProject() = default;

// Does nothing on an open project, so SelectReport and NewReport can call it each time.
// DropMadeReports counts on exactly these two reports standing first.
void TRvProject::Open()
{
    if (m_active)
        return;
    m_reports.push_back(std::make_unique<TRaveReport>(QStringLiteral("Report"), QStringLiteral("Report")));
    m_reports.push_back(std::make_unique<TRaveReport>(QStringLiteral("Map_Report"), QStringLiteral("Map_Report")));
    m_active = true;
}

// Destroys all reports, so pointers to them or their pages end here. The parameters stay, and made
// reports are numbered from 1 again.
void TRvProject::Close()
{
    m_activeReport = nullptr;
    m_reports.clear();
    m_madeReports = 0;
    m_active = false;
}

// Opens the project if needed. When no report has the name, the one active before stays active, so
// the result has to be checked before Execute.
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
    // The count goes up on each try, so a name in use is passed over. It is not reset by
    // DropMadeReports: after Report1 and Report2 were dropped, the next is Report3.
    do
        name = QStringLiteral("Report%1").arg(++m_madeReports);
    while (taken(name));
    m_reports.push_back(std::make_unique<TRaveReport>(name, name));
    m_activeReport = m_reports.back().get();
    return m_activeReport;
}

void TRvProject::DropMadeReports()
{
    // the project's own reports come first
    constexpr std::size_t own = 2;
    if (m_reports.size() <= own)
        return;
    // The active pointer is cleared before its report is destroyed; Execute then returns false
    // until another is selected.
    for (std::size_t i = own; i < m_reports.size(); ++i)
        if (m_reports[i].get() == m_activeReport)
            m_activeReport = nullptr;
    m_reports.erase(m_reports.begin() + std::ptrdiff_t(own), m_reports.end());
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
    // An engine set from outside goes before the project's own, and with it its titles, events and
    // destination.
    return (Engine ? Engine : &m_ownEngine)->Execute(*m_activeReport);
}

} // namespace Rave
