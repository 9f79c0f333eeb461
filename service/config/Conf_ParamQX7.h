#pragma once
// Parameters of an older QX-7 calculator or DR-7 flow meter, read by number: which
// numbers its type answers, and how one is shown in the parameter list and written
// into the dump file.
#include <QByteArray>
#include <QList>
#include <QString>

namespace Conf {

struct TOldParam
{
    int Num;
    int Len;    // 1: a byte; 4: a float
};

inline constexpr int OldParamLast = 150;
inline constexpr int DR7Type = 20;   // the DR-7 flow meter with a medium choice

// The parameters a device of type byte `type` answers, in increasing number: for the
// DR-7 0, 29, 30, 68, 70 and 101..150; for the other types 0..6 and 26..116.
QList<TOldParam> OldMeterParams(int type);

// The list's texts of a parameter from its answer data (Len bytes): the byte in
// decimal or the float with two decimals; the data bytes in decimal, each followed
// by a blank.
QString OldParamValueText(const TOldParam &p, const QByteArray &data);
QString OldParamBytesText(const TOldParam &p, const QByteArray &data);

// The dump file's line: number, three blanks and the value, padded with blanks to 18
// characters (13 for the floats from 117 on), then line feed and carriage return. A
// longer value is written whole.
QByteArray OldParamLine(const TOldParam &p, const QByteArray &data);

// Progress shown after parameter n: n × 100 / 151, rounded.
int OldParamProgress(int n);

} // namespace Conf
