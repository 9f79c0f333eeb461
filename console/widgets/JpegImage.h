#pragma once
#include <QByteArray>
#include <QImage>
#include <QString>

// JPEG pictures (the meters' front panels) decoded with libjpeg. A null image when
// the bytes are not a JPEG picture libjpeg can read.
QImage DecodeJpeg(const QByteArray &data);
QImage LoadJpeg(const QString &fileName);
