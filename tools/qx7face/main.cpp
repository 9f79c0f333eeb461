// Draws the QX-7 front panel picture (344 x 322) that the console's QX-7 window
// shows, writes it as a JPEG, and writes the window's outline table, one row span
// per pixel row y = 3..317, read back from the drawing's opaque pixels, so that the
// window's shape and the picture agree.
//
//   qx7face <picture.jpg> <outline.cpp>
#include <QCoreApplication>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr int kWidth = 344;
constexpr int kHeight = 322;
constexpr int kFirstRow = 3;
constexpr int kLastRow = 317;

double smooth(double u)
{
    return u * u * (3 - 2 * u);
}

// The body's edges (inclusive columns) of row y: a chamfered top left, the top
// right bending into the side, sides that widen slowly downwards, rounded bottom
// corners.
int leftEdge(int y)
{
    if (y <= 32)
        return 46 - y;
    if (y <= 41)
        return 14;
    if (y <= 89)
        return 14 - int(std::lround(3 * smooth((y - 41) / 49.0)));
    if (y <= 105)
        return 11;
    if (y <= 278)
        return 11 - int(std::lround(8 * smooth((y - 105) / 174.0)));
    if (y <= 280)
        return 3;
    return 3 + int(std::lround(27 * std::pow((y - 280) / 37.0, 1.3)));
}

int rightEdge(int y)
{
    if (y <= 23)
        return 294 + y;
    if (y <= 31)
        return 317 + int(std::lround(6 * (1 - std::pow(1 - (y - 23) / 9.0, 1.5))));
    if (y <= 41)
        return 323;
    if (y <= 89)
        return 323 + int(std::lround(4 * smooth((y - 41) / 49.0)));
    if (y <= 105)
        return 327;
    if (y <= 278)
        return 327 + int(std::lround(12 * smooth((y - 105) / 174.0)));
    if (y <= 280)
        return 339;
    return 339 - int(std::lround(28 * std::pow((y - 280) / 37.0, 1.3)));
}

void keyFace(QPainter &p, const QRect &r)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(0xE6, 0xE8, 0xEA));
    g.setColorAt(1, QColor(0xA8, 0xAE, 0xB4));
    p.setPen(QPen(QColor(0x20, 0x24, 0x28), 1));
    p.setBrush(g);
    p.drawRoundedRect(QRectF(r).adjusted(0.5, 0.5, -0.5, -0.5), 5, 5);
}

struct TDrawing
{
    QImage body;      // the panel's body alone, transparent around it
    QImage picture;   // the whole face, flat
};

TDrawing drawFace()
{
    QImage body(kWidth, kHeight, QImage::Format_ARGB32);
    body.fill(Qt::transparent);
    {
        QPainter p(&body);
        QLinearGradient g(0, kFirstRow, 0, kLastRow);
        g.setColorAt(0, QColor(0x4A, 0x55, 0x60));
        g.setColorAt(1, QColor(0x26, 0x2C, 0x33));
        for (int y = kFirstRow; y <= kLastRow; ++y) {
            const int l = leftEdge(y), r = rightEdge(y);
            p.fillRect(QRect(l, y, r - l + 1, 1), g);
            // a light rim on the left, a dark one on the right
            p.fillRect(QRect(l, y, 2, 1), QColor(0x8C, 0x96, 0xA0));
            p.fillRect(QRect(r - 1, y, 2, 1), QColor(0x1A, 0x1E, 0x22));
        }
        p.fillRect(QRect(leftEdge(kFirstRow), kFirstRow, rightEdge(kFirstRow) - leftEdge(kFirstRow) + 1, 2),
                   QColor(0x8C, 0x96, 0xA0));
    }

    QImage face = body;
    QPainter p(&face);
    p.setRenderHint(QPainter::Antialiasing);
    p.setCompositionMode(QPainter::CompositionMode_SourceAtop);   // stays on the body

    // name plate with the model, number and version fields
    p.setPen(QPen(QColor(0x30, 0x36, 0x3C), 1));
    p.setBrush(QColor(0xD4, 0xD8, 0xDC));
    p.drawRoundedRect(QRectF(28.5, 26.5, 286, 46), 6, 6);
    QFont logo(QStringLiteral("Liberation Sans"));
    logo.setPixelSize(26);
    logo.setBold(true);
    p.setFont(logo);
    p.setPen(QColor(0x10, 0x38, 0x90));
    p.drawText(QRect(36, 28, 120, 42), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("QX-7"));
    p.setPen(QPen(QColor(0x90, 0x98, 0xA0), 1));
    p.drawLine(QPointF(166.5, 31), QPointF(166.5, 68));

    // display window in its bezel
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x10, 0x12, 0x14));
    p.drawRoundedRect(QRectF(48, 114, 243, 63), 8, 8);
    p.setBrush(QColor(0xE8, 0xE0, 0x58));
    p.drawRect(QRect(58, 124, 223, 43));

    // key pad: three arrow keys, Esc, Sys, Enter and the menu key
    p.setPen(QPen(QColor(0x1A, 0x1E, 0x22), 1));
    p.setBrush(QColor(0x34, 0x3B, 0x43));
    p.drawRoundedRect(QRectF(52.5, 184.5, 235, 126), 10, 10);
    for (int x : {70, 148, 226})
        keyFace(p, QRect(x, 192, 44, 44));
    for (int x : {70, 148, 226})
        keyFace(p, QRect(x, 250, 44, 24));
    keyFace(p, QRect(148, 282, 44, 24));
    p.end();

    // flat on a light background outside the body (the window's shape hides it)
    QImage picture(kWidth, kHeight, QImage::Format_RGB32);
    picture.fill(QColor(0xF0, 0xF0, 0xF0));
    QPainter q(&picture);
    q.drawImage(0, 0, face);
    q.end();
    return {body, picture};
}

bool writeJpeg(const QImage &image, const QString &fileName)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 92, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.constScanLine(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    QFile f(fileName);
    const bool ok = f.open(QIODevice::WriteOnly)
                    && f.write(reinterpret_cast<const char *>(buffer), qint64(size)) == qint64(size);
    std::free(buffer);
    return ok;
}

struct TRow
{
    int y, left, right;   // right: the first column outside
};

// One span per row from the body's opaque pixels; false when a row has a gap.
bool outlineOf(const QImage &body, std::vector<TRow> &rows)
{
    for (int y = kFirstRow; y <= kLastRow; ++y) {
        int l = -1, r = -1;
        for (int x = 0; x < body.width(); ++x)
            if (qAlpha(body.pixel(x, y)) == 255) {
                if (l < 0)
                    l = x;
                else if (r != x - 1)
                    return false;
                r = x;
            }
        if (l < 0)
            return false;
        rows.push_back({y, l, r + 1});
    }
    return true;
}

bool writeOutline(const std::vector<TRow> &rows, const QString &fileName)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QTextStream out(&f);
    out << "// The QX-7 window's shape: one span of pixel columns per row of its picture.\n"
           "// Generated by tools/qx7face from its drawing of the panel; run it again rather\n"
           "// than editing the table.\n"
           "#include \"console/forms/QX7Outline.h\"\n\n"
           "const TRegionRow QX7Outline[QX7OutlineRows] = {\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i % 5 == 0)
            out << "   ";
        out << " {" << rows[i].y << ", " << rows[i].left << ", " << rows[i].right << "},";
        if (i % 5 == 4 || i + 1 == rows.size())
            out << "\n";
    }
    out << "};\n";
    return out.status() == QTextStream::Ok;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: qx7face <picture.jpg> <outline.cpp>\n");
        return 2;
    }
    const TDrawing d = drawFace();
    std::vector<TRow> rows;
    if (!outlineOf(d.body, rows) || rows.size() != size_t(kLastRow - kFirstRow + 1)) {
        std::fprintf(stderr, "qx7face: the body is not one span per row\n");
        return 1;
    }
    for (size_t i = 1; i < rows.size(); ++i)
        if (std::abs(rows[i].left - rows[i - 1].left) > 1 || std::abs(rows[i].right - rows[i - 1].right) > 1) {
            std::fprintf(stderr, "qx7face: row %d moves by more than a column\n", rows[i].y);
            return 1;
        }
    if (!writeJpeg(d.picture, QString::fromLocal8Bit(argv[1])) || !writeOutline(rows, QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "qx7face: cannot write the files\n");
        return 1;
    }
    return 0;
}
