#pragma once
// The request frames an emulator's frameReceived spy caught, and those of one command.
#include <QByteArray>
#include <QList>
#include <QSignalSpy>

namespace spyframes {

inline QList<QByteArray> framesOf(const QSignalSpy &spy)
{
    QList<QByteArray> out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toByteArray();
    return out;
}

// The frames with command code `code` (byte 4) and, with sub >= 0, byte 5 `sub`.
inline QList<QByteArray> withCommand(const QList<QByteArray> &fs, quint8 code, int sub = -1)
{
    QList<QByteArray> out;
    for (const QByteArray &f : fs)
        if (quint8(f[4]) == code && (sub < 0 || quint8(f[5]) == sub))
            out << f;
    return out;
}

} // namespace spyframes
