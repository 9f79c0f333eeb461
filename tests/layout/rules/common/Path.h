#pragma once
// includes from the folder of the file, not from the root
#include "Text.h"
