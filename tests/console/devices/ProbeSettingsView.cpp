#include "tests/console/devices/ProbeSettingsView.h"
