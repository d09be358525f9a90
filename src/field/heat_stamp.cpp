// The heat stamp. Its square is cut to the grid on all four sides; the bounds are
// worked out in 64 bits so that centres near the int limits cannot overflow.
#include "field/heat_stamp.h"

#include <algorithm>
#include <cmath>

#include "field/heat_field.h"

namespace {

// The first and last index of [centre - radius, centre + radius] inside 0..GRID_SIZE-1.
struct Span {
    int first;
    int last;
};

Span clipped_span(int centre) {
    const long long first = static_cast<long long>(centre) - STAMP_RADIUS;
    const long long last = static_cast<long long>(centre) + STAMP_RADIUS;
    return {static_cast<int>(std::clamp<long long>(first, 0, GRID_SIZE)),
            static_cast<int>(std::clamp<long long>(last, -1, GRID_SIZE - 1))};
}

}  // namespace

void add_heat_stamp(int cx, int cy) {
    const Span xs = clipped_span(cx);
    const Span ys = clipped_span(cy);
    for (int x = xs.first; x <= xs.last; ++x) {
        for (int y = ys.first; y <= ys.last; ++y) {
            // Within the span both offsets are at most STAMP_RADIUS, so no overflow here.
            const int dx = x - cx;
            const int dy = y - cy;
            const int d2 = dx * dx + dy * dy;
            const double amount = std::exp(d2 * -STAMP_FALLOFF);
            heat_field[x][y] = amount + heat_field[x][y];
        }
    }
}
