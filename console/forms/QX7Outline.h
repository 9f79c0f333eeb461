#pragma once
// The QX-7 window's shape, traced from its picture (images/QX7Panel.jpg): rows
// y = 3..317 of the client area, each spanning columns Left .. Right - 1.
#include "console/widgets/RegionRow.h"

constexpr int QX7OutlineRows = 315;
extern const TRegionRow QX7Outline[QX7OutlineRows];
