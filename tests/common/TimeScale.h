#pragma once
// Time limits inside a test, scaled as its CTest limit is. Builds that run slower
// (the sanitizers) configure with QX_TEST_TIMEOUT_SCALE, and every test then runs
// with QX_TEST_TIME_SCALE set to that factor; a limit written here for a plain build
// grows by it. Only the slack of a limit scales: a bound the program itself must
// keep (a time-out not reached too early, a slice rounding) stays as written.
#include <QtGlobal>

namespace qxt {

// The factor on every time limit of the test (1 unless the build is a slow one).
inline int timeScale()
{
    static const int scale = qMax(1, qEnvironmentVariableIntValue("QX_TEST_TIME_SCALE"));
    return scale;
}

// ms milliseconds, as long as the build needs for them.
inline int scaled(int ms)
{
    return ms * timeScale();
}

} // namespace qxt
