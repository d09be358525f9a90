// Pointer position to cell: the small pure mapping behind the pointer handlers.
// Window y counts down from the top; cell y counts up from the picture's bottom row,
// which sits at the window's bottom edge, so y is flipped with the window's height.
#pragma once

#include <algorithm>
#include <climits>

struct Cell {
    int x;
    int y;
    bool operator==(const Cell&) const = default;
};

// The cell of window pixel (x, y) in a window height pixels high: (x, height - y).
// The row is saturated to the int range; a centre that far out adds nothing anyway.
constexpr Cell pointer_to_cell(int x, int y, int height) {
    const long long row = static_cast<long long>(height) - y;
    return {x, static_cast<int>(std::clamp<long long>(row, INT_MIN, INT_MAX))};
}
