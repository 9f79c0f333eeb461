#pragma once
#include "d/E.h"
