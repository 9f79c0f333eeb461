#pragma once

// The console's main block: its windows, created once and kept to the end.
namespace Korvex {

// Sets the application's title and creates the windows hidden, the start window
// (the main window) first and shown.
void CreateForms();
// Destroys them in the reverse order; their destruction saves the settings and,
// outside command-line mode, the device list.
void FreeForms();

} // namespace Korvex
