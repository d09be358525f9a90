// The picture in words for the page, on demand only: the heat of one cell (as the marker's
// words and the tone's pitch) and the summary of the whole field, computed by the core.
// The words are written into static buffers that the page reads as UTF-8 at once; the
// summary they were made from is kept, for the page's test hook.
#include <emscripten/emscripten.h>

#include <algorithm>

#include "field/heat_field.h"
#include "field/heat_summary.h"

namespace {

char cell_words[CELL_WORDS_SIZE];
char summary_words[SUMMARY_WORDS_SIZE];
HeatSummary last_summary{};  // the summary last put in words

// A cell of the grid: the page's marker never leaves it, but the page is not trusted.
int clamp_to_grid(int i) {
    return std::clamp(i, 0, GRID_SIZE - 1);
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE double heat2d_cell_value(int x, int y) {
    return heat_field[clamp_to_grid(x)][clamp_to_grid(y)];
}

// The cell's heat as a whole percentage of the top of the colour scale.
extern "C" EMSCRIPTEN_KEEPALIVE int heat2d_cell_percent(int x, int y) {
    return heat_percent(heat_field[clamp_to_grid(x)][clamp_to_grid(y)]);
}

// "column 200, row 200, warm, 46 percent"
extern "C" EMSCRIPTEN_KEEPALIVE const char* heat2d_cell_words(int x, int y) {
    const int cx = clamp_to_grid(x);
    const int cy = clamp_to_grid(y);
    return write_cell_words(cx, cy, heat_field[cx][cy], cell_words, sizeof cell_words);
}

// "Heat in 2 places. The hottest, 63 percent, at column 212, row 180. ..."
extern "C" EMSCRIPTEN_KEEPALIVE const char* heat2d_summary_words() {
    last_summary = summarize_heat(heat_field);
    return write_summary_words(last_summary, summary_words, sizeof summary_words);
}

// The numbers of the summary last put in words.
extern "C" EMSCRIPTEN_KEEPALIVE int heat2d_summary_places() {
    return last_summary.warm_places;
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

// 0 no heat, 1 all gone, 2 spreading and fading.
extern "C" EMSCRIPTEN_KEEPALIVE int heat2d_summary_state() {
    return static_cast<int>(last_summary.state);
}
