#pragma once
// Waits that keep window messages flowing (the programs' long operations run on the
// UI thread).
#include <functional>

namespace common {

// Waits ms milliseconds in a nested event loop with a timer.
void PumpWait(int ms);
// The same, ending early once stop() holds (looked at every 10 ms).
void PumpWait(int ms, const std::function<bool()> &stop);
// Handles the window messages pending now, once.
void ProcessMessages();

} // namespace common
