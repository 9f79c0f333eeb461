#pragma once
// A device window's shape as rows of pixel columns.

// Row y of the shape covers the columns Left .. Right - 1.
struct TRegionRow
{
    int y;
    int Left;
    int Right;
};
