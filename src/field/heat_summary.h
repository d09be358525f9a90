// The heat field as the page says it, in numbers: the colour band a value is shown in, its
// percentage of the top of the colour scale, and a summary of the whole field (is there
// heat, in how many separate warm places, the hottest cell, the warm share, spreading or
// all gone). The page puts them in its reader's words. Pure functions over a field,
// computed on demand only; nothing here runs in the frame.
#pragma once

#include "field/heat_field.h"

// A value as a whole percentage of the top of the colour scale (1.0), truncated as the
// colour bytes are: 0.999 is 99 %, 1 is 100 %, and stamps piled up may pass 100 %.
// Negative values, which the field never holds, are 0 %; huge ones are held at MAX_PERCENT.
constexpr int MAX_PERCENT = 1000000;
constexpr int heat_percent(double v) {
    const double percent = v * 100.0;
    if (!(percent > 0.0)) {
        return 0;
    }
    if (percent >= MAX_PERCENT) {
        return MAX_PERCENT;
    }
    return static_cast<int>(percent);
}

// The edges of the colour bands in per cent of the scale, on the picture's ramp from the
// cold blue (0, 76, 255) at 0 through purple to red (255, 0, 0) at 100 %, where the colour
// stops changing. Below 5 % every channel is within 5 % of the cold blue; from 35 % red is
// about half of blue (exactly at 1/3), from 65 % about twice blue (exactly at 2/3). The
// band is taken from the percentage, so the two said together always agree.
constexpr int COOL_FROM_PERCENT = 5;
constexpr int WARM_FROM_PERCENT = 35;
constexpr int HOT_FROM_PERCENT = 65;
constexpr int TOP_PERCENT = 100;

// Numbered as the page's shell hands them to the page: 0 cold to 4 at the top.
enum class HeatBand { cold = 0, cool = 1, warm = 2, hot = 3, top = 4 };

// The band a value is shown in.
constexpr HeatBand heat_band(double v) {
    const int percent = heat_percent(v);
    if (percent >= TOP_PERCENT) {
        return HeatBand::top;
    }
    if (percent >= HOT_FROM_PERCENT) {
        return HeatBand::hot;
    }
    if (percent >= WARM_FROM_PERCENT) {
        return HeatBand::warm;
    }
    if (percent >= COOL_FROM_PERCENT) {
        return HeatBand::cool;
    }
    return HeatBand::cold;
}

// What the whole field shows. A warm place is a group of warm cells (warm, hot or at
// the top) that touch along a side or at a corner (8-connected), as the eye joins them.
enum class HeatState {
    none = 0,       // every cell exactly 0: nothing was ever added, or it has all drained
    gone = 1,       // some heat left, but every cell is cold: it looks cold everywhere
    spreading = 2,  // some cell is not cold: the heat is spreading and fading
};

struct HeatSummary {
    HeatState state;
    int warm_places;  // separate warm places
    int warm_cells;   // cells that are warm, hot or at the top
    int hottest_x;    // the hottest cell; the first in storage order on a tie
    int hottest_y;
    double hottest;  // its value
};

// Summarises a field. Not reentrant: the search for warm places uses static storage
// (no heap), so that a call costs no allocation.
HeatSummary summarize_heat(const double (&field)[GRID_SIZE][GRID_SIZE]);

// The warm share of the picture, in whole per cent, truncated.
int warm_share_percent(const HeatSummary& summary);
