/*
 * Holds the console's shared settings and its two modes in a single static object, created at
 * first use and reached through these functions.
 */
#include "console/link/ConsoleState.h"

namespace ConsoleState {

namespace {

struct TState
{
    KorvexIni::TCommonSettings settings;
    bool FExtended = false;
    bool FCmdLineMode = false;
};

TState &state()
{
    static TState s;
    return s;
}

} // namespace

KorvexIni::TCommonSettings &Settings()
{
    return state().settings;
}

bool Extended()
{
    return state().FExtended;
}

// The flag is stored before the signal goes out, so a directly connected slot that calls
// Extended() sees the new value. Setting the same value again still emits.
void SetExtended(bool on)
{
    state().FExtended = on;
    Q_EMIT Notifier()->ExtendedChanged(on);
}

bool CmdLineMode()
{
    return state().FCmdLineMode;
}

void SetCmdLineMode(bool on)
{
    state().FCmdLineMode = on;
}

TNotifier *Notifier()
{
    static TNotifier notifier;
    return &notifier;
}

// Overwrites the object in place, so references from Settings() stay valid. ExtendedChanged isn't
// emitted.
void Reset()
{
    state() = TState();
}

} // namespace ConsoleState
