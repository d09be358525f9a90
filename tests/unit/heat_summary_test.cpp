// The heat field in numbers, as the page puts them in words: the band and percentage of a
// value, and the summary of made fields (stamps alone, apart, near, at an edge, the cold
// field, a field after many steps), its counts and cell exactly. The words themselves are
// the page's catalogues' and are checked in the browser suite (tests/web/checks/words.cjs).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "case_name.h"
#include "field/heat_field.h"
#include "field/heat_stamp.h"
#include "field/heat_summary.h"

namespace {

void clear_field() {
    std::memset(heat_field, 0, sizeof heat_field);
}

struct BandCase {
    double value;
    HeatBand band;
    int percent;
};

TEST(HeatBand, BandAndPercentOnEachSideOfEveryEdge) {
    const std::vector<BandCase> cases = {
        {0.0, HeatBand::cold, 0},
        {-0.2, HeatBand::cold, 0},
        {0.0499, HeatBand::cold, 4},
        {0.05, HeatBand::cool, 5},
        {0.3499, HeatBand::cool, 34},
        {0.35, HeatBand::warm, 35},
        {0.46, HeatBand::warm, 46},
        {0.6499, HeatBand::warm, 64},
        {0.65, HeatBand::hot, 65},
        {0.999, HeatBand::hot, 99},
        {1.0, HeatBand::top, 100},
        {2.0, HeatBand::top, 200},
        {1e300, HeatBand::top, MAX_PERCENT},
    };
    for (const BandCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(heat_band(c.value), c.band);
        EXPECT_EQ(heat_percent(c.value), c.percent);
    }
}

// A made field: stamps at the centres given, or cells set to a value, then steps.
struct SummaryCase {
    const char* name;
    std::vector<std::pair<int, int>> stamps;
    std::vector<std::pair<int, int>> warm_cells_set;  // cells set to 0.5
    int steps;
    HeatState state;
    int places;
    int warm_cells;
    int hottest_x;
    int hottest_y;
    int hottest_percent;
};

void PrintTo(const SummaryCase& c, std::ostream* out) {
    *out << c.name;
}

// A stamp's warm cells are those within d2 <= 5 of its centre (exp(-0.2 * 5) = 0.37):
// 21 of them, fewer where the grid cuts the square.
const std::vector<SummaryCase> summary_cases = {
    {"all cold", {}, {}, 0, HeatState::none, 0, 0, 0, 0, 0},
    {"one stamp", {{200, 200}}, {}, 0, HeatState::spreading, 1, 21, 200, 200, 100},
    // Equal peaks: the first in storage order (the lower column) is the hottest.
    {"two stamps far apart",
     {{300, 300}, {100, 100}},
     {},
     0,
     HeatState::spreading,
     2,
     42,
     100,
     100,
     100},
    // Six apart, the column between them is 2 * exp(-1.8) = 0.33: not warm.
    {"two stamps near but apart",
     {{200, 200}, {206, 200}},
     {},
     0,
     HeatState::spreading,
     2,
     42,
     200,
     200,
     100},
    // Five apart, their warm cells touch.
    {"two stamps near enough to join",
     {{200, 200}, {205, 200}},
     {},
     0,
     HeatState::spreading,
     1,
     42,
     200,
     200,
     100},
    // Three apart, they overlap: the two cells between them are the hottest,
    // exp(-0.2) + exp(-0.8) = 1.268.
    {"two stamps overlapping",
     {{200, 200}, {203, 200}},
     {},
     0,
     HeatState::spreading,
     1,
     36,
     201,
     200,
     126},
    {"a stamp at the left edge", {{0, 200}}, {}, 0, HeatState::spreading, 1, 13, 0, 200, 100},
    {"a stamp in the top right corner",
     {{399, 399}},
     {},
     0,
     HeatState::spreading,
     1,
     8,
     399,
     399,
     100},
    {"cells meeting at a corner are one place",
     {},
     {{10, 10}, {11, 11}},
     0,
     HeatState::spreading,
     1,
     2,
     10,
     10,
     50},
    {"cells a cell apart are two places",
     {},
     {{10, 10}, {12, 12}},
     0,
     HeatState::spreading,
     2,
     2,
     10,
     10,
     50},
    {"a stamp after 10 steps", {{200, 200}}, {}, 10, HeatState::spreading, 1, 13, 200, 200, 55},
    {"a stamp after 50 steps, nowhere warm",
     {{200, 200}},
     {},
     50,
     HeatState::spreading,
     0,
     0,
     200,
     200,
     20},
    {"a stamp after 1000 steps, all gone",
     {{200, 200}},
     {},
     1000,
     HeatState::gone,
     0,
     0,
     200,
     200,
     1},
};

class Summary : public testing::TestWithParam<SummaryCase> {
  protected:
    void SetUp() override { clear_field(); }
    void TearDown() override { clear_field(); }
};

TEST_P(Summary, CountsTheWarmPlacesAndFindsTheHottest) {
    const SummaryCase& c = GetParam();
    for (const auto& [x, y] : c.stamps) {
        add_heat_stamp(x, y);
    }
    for (const auto& [x, y] : c.warm_cells_set) {
        heat_field[x][y] = 0.5;
    }
    for (int i = 0; i < c.steps; ++i) {
        diffuse_step();
    }
    const HeatSummary summary = summarize_heat(heat_field);
    EXPECT_EQ(summary.state, c.state);
    EXPECT_EQ(summary.warm_places, c.places);
    EXPECT_EQ(summary.warm_cells, c.warm_cells);
    EXPECT_EQ(summary.hottest_x, c.hottest_x);
    EXPECT_EQ(summary.hottest_y, c.hottest_y);
    EXPECT_EQ(heat_percent(summary.hottest), c.hottest_percent);
    EXPECT_EQ(summary.hottest, heat_field[c.hottest_x][c.hottest_y]);
    // The same field summarised again gives the same: nothing is left over from a call.
    const HeatSummary again = summarize_heat(heat_field);
    EXPECT_EQ(again.warm_places, summary.warm_places);
    EXPECT_EQ(again.warm_cells, summary.warm_cells);
}

INSTANTIATE_TEST_SUITE_P(MadeFields, Summary, testing::ValuesIn(summary_cases), CaseName());

// The warm share in whole per cent, and the wide places of a painted block: one place
// whatever its size, filled without running out of room.
TEST(SummaryShare, ABlockOfWarmCellsIsItsShareOfThePicture) {
    clear_field();
    for (int x = 50; x < 150; ++x) {
        for (int y = 50; y < 150; ++y) {
            heat_field[x][y] = 0.7;
        }
    }
    HeatSummary summary = summarize_heat(heat_field);
    EXPECT_EQ(summary.warm_places, 1);
    EXPECT_EQ(summary.warm_cells, 10000);
    EXPECT_EQ(warm_share_percent(summary), 6);  // 10,000 of 160,000 cells: 6.25 %

    // Every cell warm: one place, all of the picture.
    for (auto& column : heat_field) {
        for (double& cell : column) {
            cell = 2.0;
        }
    }
    summary = summarize_heat(heat_field);
    EXPECT_EQ(summary.warm_places, 1);
    EXPECT_EQ(warm_share_percent(summary), 100);

    // A chequerboard of warm cells touches only at corners: still one place.
    clear_field();
    for (int x = 0; x < GRID_SIZE; ++x) {
        for (int y = (x % 2); y < GRID_SIZE; y += 2) {
            heat_field[x][y] = 0.5;
        }
    }
    summary = summarize_heat(heat_field);
    EXPECT_EQ(summary.warm_places, 1);
    EXPECT_EQ(warm_share_percent(summary), 50);
    clear_field();
}

// The numbers alone, without their words: the warm share of made fields on each side of
// 1 % (1,600 of the 160,000 cells), truncated as every percentage is, never rounded.
struct ShareCase {
    int warm_cells;
    int percent;
};

TEST(SummaryNumbers, TheWarmShareIsTruncatedOnEachSideOfOnePercent) {
    const std::vector<ShareCase> cases = {
        {1, 0},    {960, 0},                         // 0.6 %
        {1599, 0}, {1600, 1}, {1601, 1}, {2400, 1},  // 1.5 %
        {3199, 1}, {3200, 2},
    };
    for (const ShareCase& c : cases) {
        SCOPED_TRACE(c.warm_cells);
        clear_field();
        for (int cell = 0; cell < c.warm_cells; ++cell) {
            heat_field[cell / GRID_SIZE][cell % GRID_SIZE] = 0.5;
        }
        const HeatSummary summary = summarize_heat(heat_field);
        EXPECT_EQ(summary.warm_cells, c.warm_cells);
        EXPECT_EQ(warm_share_percent(summary), c.percent)
            << c.warm_cells << " warm cells of " << GRID_SIZE * GRID_SIZE
            << ": the warm share in whole per cent, truncated, not rounded";
    }
    clear_field();
}

// Each band from its first percentage on, the value just below it in the band before; and
// the summary of a field of one such cell: warm from the warm band's first percentage,
// heat still seen from the cool band's.
struct BandEdgeCase {
    double value;
    HeatBand band;
    int percent;
    HeatState state;  // of a field with this one cell
    int warm_cells;
};

TEST(SummaryNumbers, EachBandBeginsAtItsFirstPercentage) {
    const std::vector<BandEdgeCase> cases = {
        {0.0499, HeatBand::cold, 4, HeatState::gone, 0},
        {COOL_FROM_PERCENT / 100.0, HeatBand::cool, COOL_FROM_PERCENT, HeatState::spreading, 0},
        {0.3499, HeatBand::cool, 34, HeatState::spreading, 0},
        {WARM_FROM_PERCENT / 100.0, HeatBand::warm, WARM_FROM_PERCENT, HeatState::spreading, 1},
        {0.6499, HeatBand::warm, 64, HeatState::spreading, 1},
        {HOT_FROM_PERCENT / 100.0, HeatBand::hot, HOT_FROM_PERCENT, HeatState::spreading, 1},
        {0.9999, HeatBand::hot, 99, HeatState::spreading, 1},
        {TOP_PERCENT / 100.0, HeatBand::top, TOP_PERCENT, HeatState::spreading, 1},
        {5.0, HeatBand::top, 500, HeatState::spreading, 1},
    };
    for (const BandEdgeCase& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(heat_band(c.value), c.band)
            << "the band of a value at or just below a band's edge";
        EXPECT_EQ(heat_percent(c.value), c.percent) << "the percentage, truncated";
        clear_field();
        heat_field[123][321] = c.value;
        const HeatSummary summary = summarize_heat(heat_field);
        EXPECT_EQ(summary.state, c.state) << "heat seen from the cool band on";
        EXPECT_EQ(summary.warm_cells, c.warm_cells) << "warm from the warm band on";
        EXPECT_EQ(summary.warm_places, c.warm_cells);
        EXPECT_EQ(heat_percent(summary.hottest), c.percent);
    }
    clear_field();
}

}  // namespace
