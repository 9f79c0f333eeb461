#pragma once
// Whether the program is ending. Once quit() has run, nested event loops return at
// once without delivering events or timer ticks, so every wait of the link looks here.

namespace ConnectFrm {

// True once the program is asked to quit or is closing down (UI thread).
bool ApplicationTerminated();
// The same for the poll thread: only the flag it may share.
bool TerminatedForThread();
// Starts watching the application for its quit (idempotent; needs the application).
void WatchQuit();

} // namespace ConnectFrm
