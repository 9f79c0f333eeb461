/*
 * Decodes JPEG bytes in memory into a 32-bit QImage through libjpeg. Errors inside the library
 * jump back into decode, which releases the decompressor and returns false; DecodeJpeg then gives
 * a null image.
 */
#include "console/widgets/JpegImage.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace {

struct TJpegError
{
    // mgr has to stay the first member: libjpeg hands back a pointer to it, and failed casts that
    // to the whole struct.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};

// libjpeg requires error_exit not to return, and its default handler ends the process.
[[noreturn]] void failed(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<TJpegError *>(cinfo->err)->jump, 1);
}

void silent(j_common_ptr, int) {}

// The decode itself, apart from anything with a destructor (longjmp skips them).
bool decode(const QByteArray &data, QImage &out)
{
    jpeg_decompress_struct cinfo;
    TJpegError err;
    cinfo.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = failed;
    err.mgr.emit_message = silent;
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(data.constData()), (unsigned long)(data.size()));
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    // RGB output gives 3 bytes a pixel, the layout of Format_RGB888 below.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3 || cinfo.output_width == 0 || cinfo.output_height == 0
        || cinfo.output_width > 16384 || cinfo.output_height > 16384) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    out = QImage(int(cinfo.output_width), int(cinfo.output_height), QImage::Format_RGB888);
    while (cinfo.output_scanline < cinfo.output_height) {
        // Rows are decoded straight into the image. scanLine finds each start, as QImage pads rows
        // to 4 bytes: 5 pixels take 15 bytes in a 16-byte row.
        JSAMPROW row = out.scanLine(int(cinfo.output_scanline));
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

QImage DecodeJpeg(const QByteArray &data)
{
    if (data.isEmpty())
        return QImage();
    QImage image;
    if (!decode(data, image))
        return QImage();
    return image.convertToFormat(QImage::Format_RGB32);
}
