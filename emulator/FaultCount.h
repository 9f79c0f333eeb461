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

} // namespace emu
