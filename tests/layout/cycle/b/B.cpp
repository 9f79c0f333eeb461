#include "b/B.h"
#include "Near.h"
