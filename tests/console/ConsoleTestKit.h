#pragma once
// What the console's tests share: the check word of the QX-7 family's frames,
// written out as the frames carry it, a single float's bytes as they carry it, the
// console's settings file in a test's own folder, and a wait measured by the clock.
#include "common/SysUtils.h"
#include "console/link/KorvexIni.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <functional>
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

// The four bytes of a single float as the QX-7 family's frames carry it.
inline QByteArray single(float v)
{
    QByteArray b(4, '\0');
    std::memcpy(b.data(), &v, 4);
    return b;
}

// "Korvex.INI" in dir is the console's settings file; numbers use decimal.
inline void useSettingsIn(const QTemporaryDir &dir, QChar decimal = QLatin1Char('.'))
{
    KorvexIni::SetFileName(dir.filePath(QStringLiteral("Korvex.INI")));
    common::SetDecimalSeparator(decimal);
}

// Handles events until done() holds or ms milliseconds have passed on the clock;
// false on the time-out, or at once when the running test has failed meanwhile (a
// check in a timer's slot). QTRY_* counts its passes instead of the time, and one
// pass that runs a poll step against a slow meter lasts as long as the step's
// exchanges (a failing QTRY of 10 s then waits many minutes).
inline bool waitUntil(const std::function<bool()> &done, int ms)
{
    const bool ok = QTest::qWaitFor([&] { return QTest::currentTestFailed() || done(); }, ms);
    return ok && !QTest::currentTestFailed();
}

} // namespace ctk
