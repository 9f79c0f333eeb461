#pragma once
// The order the console's tables of numbers are kept in (the calibration tables and
// the grids of TMyTable): data rows first..last rising by the number of one column.

namespace TableSort {

// Neighbouring rows are swapped, pass after pass, until a pass moves none; numbers
// are compared as floats, as the meter keeps them. A row whose number cannot be read
// ends the sort where it stands. number(row, double &value) reads a row's number and
// says whether it is one; swapNext(row) swaps row and row + 1.
template<class Number, class SwapNext>
void Rising(int first, int last, Number number, SwapNext swapNext)
{
    if (last - first < 1)
        return;
    bool moved = true;
    while (moved) {
        moved = false;
        for (int i = first; i < last; ++i) {
            double lower = 0, upper = 0;   // the values of rows i + 1 and i
            if (!number(i + 1, lower) || !number(i, upper))
                return;
            if (float(lower) < float(upper)) {
                swapNext(i);
                moved = true;
            }
        }
    }
}

} // namespace TableSort
