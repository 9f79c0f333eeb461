// tests include their fixtures from their folder, and the main window
#include "Fixture.h"
#include "service/shell/QX_7M.h"
