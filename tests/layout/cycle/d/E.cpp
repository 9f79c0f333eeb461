#include "d/E.h"
#include "d/D.h"
