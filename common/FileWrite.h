#pragma once
// Writing files so that a failure names its cause as the system knows it ("Нет
// свободного места на устройстве", "Файл слишком велик") rather than Qt's
// "Unknown error", which a write cut short by a full disk or a flush leaves behind.
// The cause is taken from the error number of the failing call and named in Russian,
// never from the device's text.
#include <QByteArray>
#include <QString>

class QFileDevice;
class QSaveFile;

namespace common {

// The cause of a failed call by the error number it left, in Russian as the user's
// messages are ("Доступ запрещён", "Файловая система доступна только для чтения");
// a number without words of its own is named by its number.
QString SystemCause(int err);
// The cause of a failed operation on file: SystemCause(err) when the call left an
// error number, else the kind of failure the device knows of, in Russian.
QString FileCause(const QFileDevice &file, int err);

// Opens a save file (written beside its place, put there by CommitFile); false with
// the reason in *why, the system's cause where an existing file may not be replaced
// (a read-only file system, no permission).
bool OpenSaveFile(QSaveFile &file, QString *why);
// Writes all len bytes; a device that takes only part of them is asked for the rest,
// so that the failure that stops it is the one reported. False with the reason in
// *why and the error number of the failing call in *err (0 when it left none), for a
// writer that goes on differently after some causes (no room).
bool WriteAll(QFileDevice &file, const char *data, qint64 len, QString *why, int *err = nullptr);
// Flushes what the device buffers; false with the reason in *why (and the error
// number in *err, as WriteAll leaves it).
bool FlushFile(QFileDevice &file, QString *why, int *err = nullptr);
// Flushes, then puts the saved file in place; false with the reason in *why (the
// file is not put in place then).
bool CommitFile(QSaveFile &file, QString *why);

// Writes bytes as the whole new contents of fileName: into a temporary file beside
// it, which takes the place of an older file only when every byte is on the disk. A
// failure (no room, a read-only folder or file) leaves the older file as it was and
// nothing else behind; false with the reason in *why.
bool WriteWholeFile(const QString &fileName, const QByteArray &bytes, QString *why);

// Appends bytes at the end of fileName (made when missing), all or nothing: a write
// cut short is taken back, so the file keeps what it held before (a file made for
// them goes again); false with the reason in *why.
bool AppendWhole(const QString &fileName, const QByteArray &bytes, QString *why);

} // namespace common
