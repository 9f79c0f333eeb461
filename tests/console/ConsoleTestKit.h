#pragma once
// What the console's tests share: the check word of the QX-7 family's frames,
// written out as the frames carry it, and the console's settings file in a test's
// own folder.
#include "common/SysUtils.h"
#include "console/link/KorvexIni.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <utility>

namespace ctk {

// The frame followed by the XOR of all its bytes, then their sum modulo 256.
inline QByteArray withCheckWord(QByteArray frame)
{
    quint8 x = 0, s = 0;
    for (char c : std::as_const(frame)) {
        x ^= quint8(c);
        s = quint8(s + quint8(c));
    }
    frame.append(char(x));
    frame.append(char(s));
    return frame;
}

// "Korvex.INI" in dir is the console's settings file; numbers use decimal.
inline void useSettingsIn(const QTemporaryDir &dir, QChar decimal = QLatin1Char('.'))
{
    KorvexIni::SetFileName(dir.filePath(QStringLiteral("Korvex.INI")));
    common::SetDecimalSeparator(decimal);
}

} // namespace ctk
