#pragma once
#include <QByteArray>
#include <QImage>

// JPEG pictures (the meters' front panels) decoded with libjpeg. A null image when
// the bytes are not a JPEG picture libjpeg can read.
QImage DecodeJpeg(const QByteArray &data);
