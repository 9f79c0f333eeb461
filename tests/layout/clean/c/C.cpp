#include "c/C.h"
#include "c/B.h"
