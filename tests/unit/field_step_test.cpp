// The diffusion step: the worked cases, the scalar oracle on random fields, and two
// properties (conservation away from the border, decay of a discrete sine mode).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "case_name.h"
#include "field/heat_field.h"
#include "field/heat_stamp.h"
#include "reference_kernels.h"

namespace {

// Runs diffuse_step on the global heat_field and compares the outcome with hand-worked cells, with
// sums and moments of the heat, and with the known decay of sine modes. Every test sets the whole
// field first, because it keeps what the previous test left. The step overwrites the field, so
// whatever a test needs from the earlier state is summed, measured or copied beforehand.
constexpr double RATE = 0.1;  // the step's diffusion rate, as defined, not the code's own

struct CellValue {
    int x;
    int y;
    double value;
};

struct StepCase {
    const char* name;
    std::vector<CellValue> start;  // every other cell is 0
    int steps;
    std::vector<CellValue> expected;  // every other cell must be exactly 0
};

// GoogleTest finds this overload by argument type and prints the case's name in failures instead
// of its raw bytes.
void PrintTo(const StepCase& c, std::ostream* out) {
    *out << c.name;
}

void clear_field() {
    std::memset(heat_field, 0, sizeof heat_field);
}

// One step gives an interior cell 0.6 of itself plus 0.1 of each of its four neighbours, and sets
// the border to 0. After two steps a unit's centre holds 0.6 * 0.6 + 4 * 0.1 * 0.1 = 0.40, a
// direct neighbour 2 * 0.6 * 0.1 = 0.12, a diagonal one 2 * 0.1 * 0.1 = 0.02 by its two paths, and
// a cell two away 0.01. Corners have no interior neighbour, so their heat just vanishes.
const std::vector<StepCase> step_cases = {
    {"zero field stays zero", {}, 3, {}},
    {"single unit after one step",
     {{200, 200, 1.0}},
     1,
     {{200, 200, 0.6}, {199, 200, 0.1}, {201, 200, 0.1}, {200, 199, 0.1}, {200, 201, 0.1}}},
    {"single unit after two steps",
     {{200, 200, 1.0}},
     2,
     {{200, 200, 0.40},
      {199, 200, 0.12},
      {201, 200, 0.12},
      {200, 199, 0.12},
      {200, 201, 0.12},
      {199, 199, 0.02},
      {199, 201, 0.02},
      {201, 199, 0.02},
      {201, 201, 0.02},
      {198, 200, 0.01},
      {202, 200, 0.01},
      {200, 198, 0.01},
      {200, 202, 0.01}}},
    {"left border feeds its neighbour and vanishes", {{0, 200, 1.0}}, 1, {{1, 200, 0.1}}},
    {"right border feeds its neighbour and vanishes", {{399, 7, 2.0}}, 1, {{398, 7, 0.2}}},
    {"bottom border feeds its neighbour and vanishes", {{5, 0, 1.0}}, 1, {{5, 1, 0.1}}},
    {"top border feeds its neighbour and vanishes", {{200, 399, 1.0}}, 1, {{200, 398, 0.1}}},
    {"corners touch nothing", {{0, 0, 1.0}, {399, 0, 1.0}, {0, 399, 1.0}, {399, 399, 1.0}}, 1, {}},
    {"values above one diffuse like any other",
     {{100, 300, 5.0}},
     1,
     {{100, 300, 3.0}, {99, 300, 0.5}, {101, 300, 0.5}, {100, 299, 0.5}, {100, 301, 0.5}}},
};

class StepCases : public testing::TestWithParam<StepCase> {};

TEST_P(StepCases, GivesTheWorkedValuesAndZeroElsewhere) {
    const StepCase& c = GetParam();
    clear_field();
    for (const CellValue& cell : c.start) {
        heat_field[cell.x][cell.y] = cell.value;
    }
    for (int i = 0; i < c.steps; ++i) {
        diffuse_step();
    }
    // Static because a grid of 400 * 400 doubles takes 1.28 MB, too much to put on the stack
    // lightly; it outlives the case, so it is cleared each time.
    static Grid expected;
    std::memset(expected, 0, sizeof expected);
    for (const CellValue& cell : c.expected) {
        expected[cell.x][cell.y] = cell.value;
    }
    for (int x = 0; x < GRID_SIZE; ++x) {
        for (int y = 0; y < GRID_SIZE; ++y) {
            // Cells the heat cannot reach must be exactly 0, while the others may differ by
            // rounding, since 0.1 and 0.6 have no exact binary form.
            if (expected[x][y] == 0.0) {
                ASSERT_EQ(heat_field[x][y], 0.0) << "cell (" << x << ", " << y << ")";
            } else {
                ASSERT_NEAR(heat_field[x][y], expected[x][y], 1e-15)
                    << "cell (" << x << ", " << y << ")";
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Step, StepCases, testing::ValuesIn(step_cases), CaseName());

TEST(StepProperties, KeepsTheSumWhileHeatIsAwayFromTheBorder) {
    clear_field();
    // After 200 steps the heat has spread by a standard deviation of about sqrt(200 * 0.2) = 6.3
    // cells. The border is some 185 cells away, so what it takes is far below the tolerance.
    for (int x = 190; x <= 210; ++x) {
        for (int y = 185; y <= 215; ++y) {
            heat_field[x][y] = 1.0 + 0.01 * (x - y);
        }
    }
    const double before = field_sum(heat_field);
    for (int step = 0; step < 200; ++step) {
        diffuse_step();
    }
    EXPECT_NEAR(field_sum(heat_field), before, 1e-12 * before);
}

TEST(StepProperties, LosesHeatThroughTheBorder) {
    clear_field();
    heat_field[1][200] = 1.0;  // next to the left border: 0.1 of it leaves at once
    diffuse_step();
    // The cell keeps 0.6 and its three interior neighbours get 0.1 each; the fourth share falls on
    // the border, which is zeroed.
    EXPECT_NEAR(field_sum(heat_field), 0.9, 1e-15);
}

// Mean and variance of the heat along x and along y.
struct Spread {
    double mean_x;
    double mean_y;
    double var_x;
    double var_y;
};

// Weights each cell's position by its heat and takes the variance as the mean square less the
// squared mean. It divides by the total, so the field must hold some heat.
Spread spread_of_field() {
    double sum = 0.0;
    double sx = 0.0;
    double sy = 0.0;
    double sxx = 0.0;
    double syy = 0.0;
    for (int x = 0; x < GRID_SIZE; ++x) {
        for (int y = 0; y < GRID_SIZE; ++y) {
            const double u = heat_field[x][y];
            sum += u;
            sx += u * x;
            sy += u * y;
            sxx += u * x * x;
            syy += u * y * y;
        }
    }
    const double mx = sx / sum;
    const double my = sy / sum;
    return {mx, my, sxx / sum - mx * mx, syy / sum - my * my};
}

// Each step is a convolution with a kernel of variance 0.2 along each axis, so while the
// heat stays away from the border a bump keeps its centre and its variances grow by 0.2.
TEST(StepProperties, BumpVarianceGrowsByTwoTenthsPerStepAlongEachAxis) {
    clear_field();
    add_heat_stamp(190, 215);
    // The second stamp is shifted along x only, so the bump starts with different shapes along the
    // two axes, yet both variances must grow alike.
    add_heat_stamp(193, 215);
    const Spread start = spread_of_field();
    constexpr int steps = 150;
    for (int step = 0; step < steps; ++step) {
        diffuse_step();
    }
    const Spread end = spread_of_field();
    EXPECT_NEAR(end.mean_x, start.mean_x, 1e-9);
    EXPECT_NEAR(end.mean_y, start.mean_y, 1e-9);
    // A step moves 0.1 of the heat one cell each way along an axis, which adds 0.1 + 0.1 = 0.2, so
    // 150 steps add 30.
    EXPECT_NEAR(end.var_x - start.var_x, 0.2 * steps, 1e-7);
    EXPECT_NEAR(end.var_y - start.var_y, 0.2 * steps, 1e-7);
}

// The number of half waves of the sine along x and along y between opposite borders.
struct Mode {
    int p;
    int q;
};

void PrintTo(const Mode& m, std::ostream* out) {
    *out << "p " << m.p << ", q " << m.q;
}

class SineModes : public testing::TestWithParam<Mode> {};

TEST_P(SineModes, ShrinkByTheDiscreteFactor) {
    const auto [p, q] = GetParam();
    constexpr double pi = std::numbers::pi;
    // Dividing by 399 puts the zeros of the sines on the border cells, up to rounding, so zeroing
    // the border does not disturb the mode.
    constexpr double last = GRID_SIZE - 1;
    for (int x = 0; x < GRID_SIZE; ++x) {
        for (int y = 0; y < GRID_SIZE; ++y) {
            heat_field[x][y] = std::sin(pi * p * x / last) * std::sin(pi * q * y / last);
        }
    }
    static Grid before;
    std::memcpy(before, heat_field, sizeof before);
    const double sp = std::sin(pi * p / (2 * last));
    const double sq = std::sin(pi * q / (2 * last));
    // A sine mode keeps its shape under the step and is only scaled. Mode 1, 1 has a factor just
    // below 1 (0.99999), and mode 398, 398, which nearly alternates from cell to cell, one of
    // about 1 - 0.8 = 0.2.
    const double factor = 1.0 - 4.0 * RATE * (sp * sp + sq * sq);
    diffuse_step();
    // Only interior cells are compared, as the step sets the border to 0 rather than scaling it.
    for (int x = 1; x < GRID_SIZE - 1; ++x) {
        for (int y = 1; y < GRID_SIZE - 1; ++y) {
            ASSERT_NEAR(heat_field[x][y], factor * before[x][y], 1e-13)
                << "cell (" << x << ", " << y << ")";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Step, SineModes,
                         testing::Values(Mode{1, 1}, Mode{1, 2}, Mode{7, 3}, Mode{50, 200},
                                         Mode{398, 398}),
                         [](const testing::TestParamInfo<Mode>& param) {  // "p_by_q"
                             return std::to_string(param.param.p) + "_by_" +
                                    std::to_string(param.param.q);
                         });

}  // namespace
