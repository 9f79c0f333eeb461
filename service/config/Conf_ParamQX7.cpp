/*
 * Chooses the parameter numbers a device type answers and turns the raw bytes of an answer into
 * text. OldMeterParams gives each number its length, and the text functions take that length, not
 * the size of the data, to decide between byte and float.
 */
#include "service/config/Conf_ParamQX7.h"

#include "common/SysUtils.h"

#include <QtEndian>

#include <bit>
#include <cmath>

namespace Conf {

namespace {

bool readByDR7(int n)
{
    return n == 0 || n == 29 || n == 30 || n == 68 || n == 70 || (n >= 101 && n <= 150);
}

bool readByOthers(int n)
{
    return (n >= 0 && n <= 6) || (n >= 26 && n <= 116);
}

quint8 byteOf(const QByteArray &data)
{
    return data.isEmpty() ? 0 : quint8(data.at(0));
}

float floatOf(const QByteArray &data)
{
    if (data.size() < 4)
        return 0;
    // The four bytes are a little-endian single: 00 00 C0 3F gives 0x3FC00000, which is 1.5.
    // Shorter data has been turned into 0 above, so nothing is read past its end.
    return std::bit_cast<float>(qFromLittleEndian<quint32>(data.constData()));
}

} // namespace

QList<TOldParam> OldMeterParams(int type)
{
    QList<TOldParam> out;
    for (int n = 0; n <= OldParamLast; ++n) {
        if (type == DR7Type ? !readByDR7(n) : !readByOthers(n))
            continue;
        // 0..31 are bytes, the rest floats
        out.append({n, n < 32 ? 1 : 4});
    }
    return out;
}

QString OldParamValueText(const TOldParam &p, const QByteArray &data)
{
    if (p.Len == 1)
        return QString::number(byteOf(data));
    return common::Format(QStringLiteral("%f"), {double(floatOf(data))});
}

QString OldParamBytesText(const TOldParam &p, const QByteArray &data)
{
    QString out;
    for (int i = 0; i < p.Len; ++i)
        out += QString::number(i < data.size() ? quint8(data.at(i)) : 0) + QLatin1Char(' ');
    return out;
}

QByteArray OldParamLine(const TOldParam &p, const QByteArray &data)
{
    const QString head = QString::number(p.Num) + QStringLiteral("   ") + OldParamValueText(p, data);
    const int width = (p.Len == 4 && p.Num >= 117) ? 13 : 18;
    QByteArray line = head.toLatin1();
    while (line.size() < width)
        line.append(' ');
    return line + "\n\r";
}

int OldParamProgress(int n)
{
    // Parameter 75 gives 49.67 and so 50; the last, 150, gives 99, so 100 is not reached here.
    return int(std::nearbyint(double(n) * 100.0 / 151.0));
}

} // namespace Conf
