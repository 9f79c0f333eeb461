#pragma once
#include "b/B.h"
#include "x/X.h"
