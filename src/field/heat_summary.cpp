// The heat field in numbers. One pass finds the hottest cell and marks the warm cells; each
// warm place is then filled from its first cell with a stack of cells to visit. Both the
// marks and the stack are static, as large as the field, so a call allocates nothing.
#include "field/heat_summary.h"

#include <cstdint>

namespace {

constexpr int CELLS = GRID_SIZE * GRID_SIZE;

// Per cell, x-major as the field: 1 for a warm cell not yet reached by a fill, else 0.
std::uint8_t unvisited_warm[CELLS];
// The cells a fill has yet to visit; each is pushed once, as it is unmarked when pushed.
int to_visit[CELLS];

// Marks every cell of the warm place that holds cell `first` visited.
void fill_warm_place(int first) {
    int pending = 0;
    unvisited_warm[first] = 0;
    to_visit[pending++] = first;
    while (pending > 0) {
        const int cell = to_visit[--pending];
        const int x = cell / GRID_SIZE;
        const int y = cell % GRID_SIZE;
        for (int nx = x - 1; nx <= x + 1; ++nx) {
            for (int ny = y - 1; ny <= y + 1; ++ny) {
                if (nx < 0 || nx >= GRID_SIZE || ny < 0 || ny >= GRID_SIZE) {
                    continue;
                }
                const int next = nx * GRID_SIZE + ny;
                if (unvisited_warm[next] != 0) {
                    unvisited_warm[next] = 0;
                    to_visit[pending++] = next;
                }
            }
        }
    }
}

}  // namespace

HeatSummary summarize_heat(const double (&field)[GRID_SIZE][GRID_SIZE]) {
    HeatSummary summary{HeatState::none, 0, 0, 0, 0, field[0][0]};
    bool any_heat = false;
    for (int x = 0; x < GRID_SIZE; ++x) {
        for (int y = 0; y < GRID_SIZE; ++y) {
            const double v = field[x][y];
            any_heat = any_heat || v != 0.0;
            if (v > summary.hottest) {
                summary.hottest = v;
                summary.hottest_x = x;
                summary.hottest_y = y;
            }
            const bool warm = heat_band(v) >= HeatBand::warm;
            unvisited_warm[x * GRID_SIZE + y] = warm ? 1 : 0;
            summary.warm_cells += warm ? 1 : 0;
        }
    }
    if (heat_band(summary.hottest) != HeatBand::cold) {
        summary.state = HeatState::spreading;
    } else if (any_heat) {
        summary.state = HeatState::gone;
    }
    if (summary.warm_cells > 0) {
        for (int cell = 0; cell < CELLS; ++cell) {
            if (unvisited_warm[cell] != 0) {
                ++summary.warm_places;
                fill_warm_place(cell);
            }
        }
    }
    return summary;
}

int warm_share_percent(const HeatSummary& summary) {
    return static_cast<int>(static_cast<long long>(summary.warm_cells) * 100 / CELLS);
}
