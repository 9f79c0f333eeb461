#pragma once

// The console's main block: its windows, created once and kept to the end, and the
// wiring through which they reach each other and the link.
namespace Korvex {

// Sets the application's title and creates the windows hidden, the start window
// (the main window) first and shown; hands each its link and points the peer
// entries at the windows that serve them.
void CreateForms();
// Destroys them in the reverse order; their destruction saves the settings and,
// outside command-line mode, the device list. The peer entries and the console's
// modes go back to their defaults.
void FreeForms();

} // namespace Korvex
