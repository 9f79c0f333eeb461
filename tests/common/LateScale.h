#pragma once
// The late-meter cases through the programs keep the lateness as a multiple of the
// time-out, not the minutes: their time-outs are the programs' own divided by
// lateScaleDiv() (QX_LATE_SCALE_DIV, 6 unless set: the service program's 300 ms become
// 50 ms, its shortest; 1 runs them at the programs' own time-outs, as a user meets
// them). Where a case has rows for several latenesses, only some run unless
// QX_LATE_ALL is set (lateAll()).
#include <QtGlobal>

namespace qxt {

inline int lateScaleDiv()
{
    const int div = qEnvironmentVariableIntValue("QX_LATE_SCALE_DIV");
    return div > 0 ? div : 6;
}

// A time-out of the program, scaled down.
inline int lateScaled(int ms)
{
    return qMax(1, ms / lateScaleDiv());
}

inline bool lateAll()
{
    return qEnvironmentVariableIntValue("QX_LATE_ALL") > 0;
}

} // namespace qxt
