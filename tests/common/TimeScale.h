#pragma once
// Time limits on the test's side, scaled with what runs the test. A limit is written
// for a plain build on the machine the project is made on, as it is usually loaded;
// it grows by two factors:
// - the build's: builds that run slower (the sanitizers) configure with
//   QX_TEST_TIMEOUT_SCALE, and every test runs with QX_TEST_TIME_SCALE set to it;
// - the machine's measured slowness: a fixed piece of work timed on the clock, against
//   the time it takes there. A busy machine (other programs keeping its cores busy) or
//   a slower one takes longer. Every test program measures it as it starts
//   (tests/common/TestLimit.cpp) and hands it on in QX_TEST_MACHINE_SLOWNESS, to its
//   children too.
// Only the slack of a limit scales: a bound the program itself must keep (a time-out
// not reached too early, a slice rounding) stays as written.
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <cmath>
#include <cstdint>

namespace qxt {

// The build's factor on every time limit of the test (1 unless the build is a slow one).
inline int buildScale()
{
    static const int scale = qMax(1, qEnvironmentVariableIntValue("QX_TEST_TIME_SCALE"));
    return scale;
}

// The largest slowness a limit takes: a machine slower than this is not waited for.
constexpr double MaxSlowness = 8.0;

// How many times longer than there this machine takes now for a fixed piece of work:
// 20 runs of a chain of shifts that no build makes faster or slower (about 40 ms
// there), timed as one span, so that a share of a core that other programs keep busy
// shows; from 1 to MaxSlowness.
inline double measureSlowness()
{
    constexpr int Runs = 20;
    constexpr double RunMs = 2.0; // one run there
    using Clock = std::chrono::steady_clock;
    std::uint64_t x = std::uint64_t(Clock::now().time_since_epoch().count()) | 1;
    const Clock::time_point start = Clock::now();
    for (int r = 0; r < Runs; ++r)
        for (int i = 0; i < 1000000; ++i) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
        }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    volatile std::uint64_t sink = x; // the work is done, not left out
    (void)sink;
    return qBound(1.0, ms / (Runs * RunMs), MaxSlowness);
}

// The machine's slowness as the test program measured it at its start (measured here
// when a program runs without the kit's start).
inline double machineSlowness()
{
    static const double slowness = [] {
        const double s = qEnvironmentVariable("QX_TEST_MACHINE_SLOWNESS").toDouble();
        return s >= 1.0 ? s : measureSlowness();
    }();
    return slowness;
}

// The factor on every time limit of the test.
inline double timeScale()
{
    return buildScale() * machineSlowness();
}

// ms milliseconds, as long as the build and the machine need for them.
inline int scaled(int ms)
{
    return int(std::ceil(ms * timeScale()));
}

} // namespace qxt
