// Every test program's start (cmake/QxTest.cmake links it into each): it measures the
// machine's slowness once (tests/common/TimeScale.h) for the limits inside the test,
// gives Qt Test's limit of one function the same factor, and keeps the program's own
// time limit, QX_TEST_TIMEOUT seconds (the build's factor in them) on the machine the
// limits are written for: when that time times the slowness has passed, the slowness
// is measured again, and the program ends with a message only once the limit times
// the largest slowness measured has passed. CTest's own limit lies well above, for a
// program that hangs so that not even this start's thread runs.
#include "tests/common/TimeScale.h"

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

void keepLimit(double limitS, double slowness)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    auto elapsedS = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    double allowed = limitS * slowness;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, allowed - elapsedS())));
        slowness = std::max(slowness, qxt::measureSlowness());
        if (limitS * slowness > elapsedS() + 0.5) {
            allowed = limitS * slowness;
            continue;
        }
        std::fprintf(stderr,
                     "Time limit passed: %.0f s, %.0f s at the machine's measured slowness (%.2f); the test ends here\n",
                     limitS, limitS * slowness, slowness);
        std::fflush(stderr);
        std::abort();
    }
}

struct Start
{
    Start()
    {
        // children of a test hear the slowness their parent measured
        const double slowness = qxt::machineSlowness();
        if (!qEnvironmentVariableIsSet("QX_TEST_MACHINE_SLOWNESS"))
            qputenv("QX_TEST_MACHINE_SLOWNESS", QByteArray::number(slowness, 'f', 3));
        // Qt Test reads its limit of one function when the first test function starts
        if (const int f = qEnvironmentVariableIntValue("QX_TEST_FUNCTION_TIMEOUT"); f > 0)
            qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(std::llround(f * slowness)));
        if (const int limit = qEnvironmentVariableIntValue("QX_TEST_TIMEOUT"); limit > 0)
            std::thread(keepLimit, double(limit), slowness).detach();
    }
};

const Start start;

} // namespace
