// The heat field in words. One pass finds the hottest cell and marks the warm cells; each
// warm place is then filled from its first cell with a stack of cells to visit. Both the
// marks and the stack are static, as large as the field, so a call allocates nothing.
#include "field/heat_summary.h"

#include <cstdint>
#include <cstdio>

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

const char* heat_band_word(HeatBand band) {
    switch (band) {
        case HeatBand::cold:
            return "cold";
        case HeatBand::cool:
            return "cool";
        case HeatBand::warm:
            return "warm";
        case HeatBand::hot:
            return "hot";
        case HeatBand::top:
            return "at the top of the scale";
    }
    return "cold";
}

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

const char* write_summary_words(const HeatSummary& summary, char* out, std::size_t size) {
    if (size == 0) {
        return out;
    }
    switch (summary.state) {
        case HeatState::none:
            std::snprintf(out, size, "No heat: the picture is cold everywhere.");
            return out;
        case HeatState::gone:
            std::snprintf(out, size, "The heat is all gone: the picture is cold everywhere.");
            return out;
        case HeatState::spreading:
            break;
    }
    char places[40];
    if (summary.warm_places == 0) {
        std::snprintf(places, sizeof places, "Faint heat, nowhere warm.");
    } else {
        std::snprintf(places, sizeof places, "Heat in %d %s.", summary.warm_places,
                      summary.warm_places == 1 ? "place" : "places");
    }
    char share[48];
    const int percent = warm_share_percent(summary);
    if (summary.warm_cells == 0) {
        share[0] = '\0';
    } else if (percent == 0) {
        std::snprintf(share, sizeof share, " Less than 1 percent of the picture is warm.");
    } else {
        std::snprintf(share, sizeof share, " %d percent of the picture is warm.", percent);
    }
    std::snprintf(out, size,
                  "%s The hottest, %d percent, at column %d, row %d.%s "
                  "The heat is spreading and fading.",
                  places, heat_percent(summary.hottest), summary.hottest_x, summary.hottest_y,
                  share);
    return out;
}

const char* write_cell_words(int x, int y, double value, char* out, std::size_t size) {
    if (size > 0) {
        std::snprintf(out, size, "column %d, row %d, %s, %d percent", x, y,
                      heat_band_word(heat_band(value)), heat_percent(value));
    }
    return out;
}
