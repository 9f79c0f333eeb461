#pragma once
// The emulated QX-7M's configuration memory from a configuration file that stays
// equal to the memory after every memory write, and the command-line options that
// fill the memory (emulator/EmuConfig.h: the memory's content and the file's form).
//
//   meter-emulator --conf-file 12345678.cfg      memory 0..2511 from the file, and back
//   meter-emulator --model dr7 --old-type 20 --old-param 29=7,117=12.5
#include <QString>

namespace emu {

class Device;

// Memory 0..2511 of d from the file, and from now on written back into the file's
// first 2512 bytes after every memory write (a trailer stays as it is). False with
// error when the file cannot be read.
bool useConfFile(Device &d, const QString &path, QString &error);

} // namespace emu
