#pragma once
// Configuration files (extension cfg): the meter's configuration memory 0..2511,
// the image over its first 640 bytes, each slot's flow range at 820 + 188i and
// 824 + 188i, and after a read from the meter its six-character firmware version.
#include <QByteArray>
#include <QString>

class QIODevice;
class QWidget;

namespace Conf {

constexpr int ConfMemorySize = 2512;            // a new project
constexpr int ConfVersionSize = 6;
constexpr int ConfFileSize = ConfMemorySize + ConfVersionSize;  // a file read from a meter
constexpr int GMinOffset(int slot) { return 820 + 188 * slot; }
constexpr int GMaxOffset(int slot) { return 824 + 188 * slot; }

// Decodes a configuration file into ConfImage and the model: the image, the
// slots' flow ranges and FirmwareVersion (" " without a version). A file that is
// neither 2512 nor 2518 bytes long, or that cannot be read, is refused with a
// message and changes nothing. fileName names the file in the message.
bool UnPackFileConf(const QByteArray &contents, const QString &fileName);
// The same for an open file (read from its start) or a file by name.
bool UnPackFileConf(QIODevice &file);
bool UnPackFileConf(const QString &fileName);

// Encodes the model and saves it; to be run after the pages' input check. Asks
// for the file ("Задайте файл конфигурации"); a new project (NewProject) proposes
// "00000001.cfg" and becomes 2512 bytes of 0xFF with the image and the flow ranges
// written over them; otherwise "<ConfName>_2.cfg" is proposed and becomes a copy
// of ConfFileName with the image over its start; a source that cannot be read is
// reported ("Ошибка! Вот ее код: ") and nothing is written. The file is replaced in one step,
// so a failure leaves an existing file as it was. True when the file was written
// (then ConfSaveName names it).
bool PackFileConf(QWidget *parent = nullptr);

} // namespace Conf
