#pragma once
// Configuration transfer with a QX-7M over the link the main window opened: the
// configuration memory read into a configuration file, the image written back, the
// meter's clock set and its restart. Everything goes to the meter at Prot_::DevAddr
// through the command routines of Prot_, on the UI thread; every request pumps
// window messages.
#include "service/config/Conf_Image.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <functional>

namespace Conf {

// The configuration file read from the meter at addr: its number as eight upper-case
// hexadecimal digits, byte 3 first, then ".cfg" (78 56 34 12 gives "12345678.cfg").
QString MeterConfFileName(const quint8 addr[4]);

inline constexpr int ConfBlockSize = 16;
// Memory blocks are read while their offset is below this: 157 blocks, the last at 2496.
inline constexpr int ConfReadLimit = 2503;

// How a transfer shows its progress and learns that it is to stop.
struct TTransferProgress
{
    std::function<void(int percent)> Progress;  // before each request
    std::function<bool()> Aborted;              // before each read request
};

enum class TReadResult { Read, Aborted, LinkFailed, FileFailed };

// Reads the meter's memory 0..2511 in 157 requests of 16 bytes and writes it with
// version (six characters, blanks added) after it into fileName. The file is written
// beside its place and takes it only when all 2518 bytes are in, so a failed or
// aborted read leaves an older file as it was. error receives the file system's
// reason for FileFailed.
TReadResult ReadConfMemory(const QString &fileName, const QByteArray &version, const TTransferProgress &progress,
                           QString *error = nullptr);

enum class TWriteResult { Written, LinkFailed, WriteProtected };

// Writes image into the meter's memory 0..639 in 40 requests of 16 bytes; stops at
// the first request that fails or is answered write-protected (0xF0). Blocks
// written before stay written. *blocksSent receives how many blocks went out, the
// one that failed included (its answer may be lost after the meter took it).
TWriteResult WriteConfImage(const TConfImage &image, const TTransferProgress &progress, int *blocksSent = nullptr);

// The write's clock step: Control 0x03 with day, month, year mod 100, hour, minute
// and second of t, binary. True when the meter acknowledged it.
bool SetMeterClock(const QDateTime &t);

// Control 0x0D with zero data: the meter restarts (and comes back at 9600 baud).
bool RestartMeter();

// The firmware text as the file's six-character trailer: code page 1251, blanks
// added, cut to six.
QByteArray VersionTrailer(const QString &version);

} // namespace Conf
