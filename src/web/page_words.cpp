// The picture as the page says it, on demand only, in numbers that the page puts into its
// reader's words from its catalogues: the heat of one cell (its band and percentage, as
// the marker's words, and its value, as the tone's pitch) and the summary of the whole
// field, computed by the core. The summary last made is kept, for its numbers' getters.
#include <emscripten/emscripten.h>

#include <algorithm>

#include "field/heat_field.h"
#include "field/heat_summary.h"

namespace {

HeatSummary last_summary{};  // the summary last made

// A cell of the grid: the page's marker never leaves it, but the page is not trusted.
int clamp_to_grid(int i) {
    return std::clamp(i, 0, GRID_SIZE - 1);
}

double cell_value(int x, int y) {
    return heat_field[clamp_to_grid(x)][clamp_to_grid(y)];
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE double heat2d_cell_value(int x, int y) {
    return cell_value(x, y);
}

// The cell's heat as a whole percentage of the top of the colour scale.
extern "C" EMSCRIPTEN_KEEPALIVE int heat2d_cell_percent(int x, int y) {
    return heat_percent(cell_value(x, y));
}

// The cell's colour band: 0 cold, 1 cool, 2 warm, 3 hot, 4 the scale's top (as HeatBand).
extern "C" EMSCRIPTEN_KEEPALIVE int heat2d_cell_band(int x, int y) {
    return static_cast<int>(heat_band(cell_value(x, y)));
}

// Summarises the field now; its numbers are then read one by one.
extern "C" EMSCRIPTEN_KEEPALIVE void heat2d_summarize() {
    last_summary = summarize_heat(heat_field);
}

// 0 no heat, 1 all gone, 2 spreading and fading.
extern "C" EMSCRIPTEN_KEEPALIVE int heat2d_summary_state() {
    return static_cast<int>(last_summary.state);
}

extern "C" EMSCRIPTEN_KEEPALIVE int heat2d_summary_places() {
    return last_summary.warm_places;
}

extern "C" EMSCRIPTEN_KEEPALIVE int heat2d_summary_warm_cells() {
    return last_summary.warm_cells;
}

extern "C" EMSCRIPTEN_KEEPALIVE int heat2d_summary_hottest_x() {
    return last_summary.hottest_x;
}

extern "C" EMSCRIPTEN_KEEPALIVE int heat2d_summary_hottest_y() {
    return last_summary.hottest_y;
}

extern "C" EMSCRIPTEN_KEEPALIVE int heat2d_summary_hottest_percent() {
    return heat_percent(last_summary.hottest);
}

extern "C" EMSCRIPTEN_KEEPALIVE int heat2d_summary_warm_share() {
    return warm_share_percent(last_summary);
}
