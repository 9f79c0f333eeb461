#pragma once
// Writing files so that a failure names its cause as the system does ("No space
// left on device", "File too large") rather than Qt's "Unknown error", which a
// write cut short by a full disk or a flush leaves behind.
#include <QString>

class QFileDevice;
class QSaveFile;

namespace common {

// Writes all len bytes; a device that takes only part of them is asked for the rest,
// so that the failure that stops it is the one reported. False with the reason in
// *why.
bool WriteAll(QFileDevice &file, const char *data, qint64 len, QString *why);
// Flushes what the device buffers; false with the reason in *why.
bool FlushFile(QFileDevice &file, QString *why);
// Flushes, then puts the saved file in place; false with the reason in *why (the
// file is not put in place then).
bool CommitFile(QSaveFile &file, QString *why);

// Makes bytes the whole content of path: written beside it, flushed and put in place
// in one step; false with the reason in *why, path then as it was.
bool WriteWholeFile(const QString &path, const QByteArray &bytes, QString *why);

} // namespace common
