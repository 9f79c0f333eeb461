#pragma once
// How the emulators count down a fault that hits a number of answers.

namespace emu {

// count: the answers still to get the fault (-1: every one, 0: none). True when
// this answer gets it; a positive count is taken down by one.
inline bool takeFault(int &count)
{
    if (count < 0)
        return true;
    if (count > 0) {
        --count;
        return true;
    }
    return false;
}

// The n-th request or answer (counted from 1) gets a fault that hits the at-th and,
// with every > 0, each every-th after it (at 0: none).
inline bool hitsNth(int n, int at, int every)
{
    if (at <= 0 || n < at)
        return false;
    return n == at || (every > 0 && (n - at) % every == 0);
}

} // namespace emu
