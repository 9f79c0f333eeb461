#pragma once
// and closes a circle with the header that includes it
#include "common/Path.h"
