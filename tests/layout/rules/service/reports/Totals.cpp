#include "service/shell/QX_7M.h"
