// The heat stamp: the amounts it adds, where its square is cut, and centres anywhere
// in the int range.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "case_name.h"
#include "field/heat_field.h"
#include "field/heat_stamp.h"
#include "reference_kernels.h"

namespace {

// A stamp centre, in grid cells. It may lie outside the grid, even at the limits of int.
struct Centre {
    int x;
    int y;
};

// An expected amount at one cell. The test indexes heat_field with x and y unchecked, so both must
// lie in 0 to GRID_SIZE - 1.
struct CellValue {
    int x;
    int y;
    double value;
};

// The rectangle of cells a case changes; every cell in it gains heat, every other stays 0.
struct Box {
    // Both ends of each range are included: 196 to 204 is nine columns, the centre 200 and four on
    // each side.
    int x0;
    int x1;
    int y0;
    int y1;
};

struct StampCase {
    const char* name;
    std::vector<Centre> centres;
    std::optional<Box> changed;  // nothing changes if empty
    std::vector<CellValue> values;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StampCase.
void PrintTo(const StampCase& c, std::ostream* out) {
    *out << c.name;
}

// Amounts from the table of offsets, to the six places it gives.
constexpr double D1 = 0.818731;   // d2 = 1
// Each amount is exp(-0.2 * d2), where d2 is the squared distance from the centre in cells. The
// corner of the square, four cells off both ways, has d2 = 16 + 16 = 32.
constexpr double D2 = 0.670320;   // d2 = 2
constexpr double D4 = 0.449329;   // d2 = 4
constexpr double D9 = 0.165299;   // d2 = 9
constexpr double D16 = 0.040762;  // d2 = 16
constexpr double D32 = 0.001662;  // d2 = 32

// The edge cases come in pairs, one centre on each side of the last that reaches the grid. A stamp
// at column 403 covers 399 to 407 and so warms column 399; at 404 it begins at 400 and changes
// nothing.
const std::vector<StampCase> stamp_cases = {
    {"inside the grid",
     {{200, 200}},
     Box{196, 204, 196, 204},
     {{200, 200, 1.0},
      {201, 200, D1},
      {200, 199, D1},
      {199, 201, D2},
      {202, 200, D4},
      {200, 197, D9},
      {204, 200, D16},
      {200, 196, D16},
      {204, 204, D32},
      {196, 196, D32}}},
    {"two at one centre add up",
     {{200, 200}, {200, 200}},
     Box{196, 204, 196, 204},
     {{200, 200, 2.0}, {201, 200, 2 * D1}}},
    {"top-right corner", {{399, 399}}, Box{395, 399, 395, 399}, {{399, 399, 1.0}}},
    {"row just above the grid",
     {{200, 400}},
     Box{196, 204, 396, 399},
     {{200, 399, D1}, {200, 396, D16}}},
    {"column just right of the grid", {{403, 100}}, Box{399, 399, 96, 104}, {{399, 100, D16}}},
    {"wholly right of the grid", {{404, 200}}, std::nullopt, {}},
    {"wholly above the grid", {{200, 404}}, std::nullopt, {}},
    {"cut at zero near the bottom-left corner",
     {{2, 2}},
     Box{0, 6, 0, 6},
     {{2, 2, 1.0}, {0, 2, D4}, {0, 0, 0.201897}}},
    {"cut at zero left of the grid",
     {{-3, 200}},
     Box{0, 1, 196, 204},
     {{0, 200, D9}, {1, 200, D16}}},
    {"last column left of the grid that reaches it",
     {{-4, 200}},
     Box{0, 0, 196, 204},
     {{0, 200, D16}}},
    {"wholly left of the grid", {{-5, 200}}, std::nullopt, {}},
    {"wholly below the grid", {{200, -5}}, std::nullopt, {}},
    {"int limits",
     {{INT_MIN, INT_MIN},
      {INT_MAX, INT_MAX},
      {INT_MIN, 200},
      {200, INT_MIN},
      {INT_MAX, 200},
      {200, INT_MAX},
      {INT_MAX - 3, 200},
      {INT_MIN + 3, 200}},
     std::nullopt,
     {}},
};

class StampCases : public testing::TestWithParam<StampCase> {};

TEST_P(StampCases, AddsTheBumpInsideTheGridOnly) {
    const StampCase& c = GetParam();
    // The field is a global that the tests share, so heat left by an earlier one would fail the
    // zero checks.
    std::memset(heat_field, 0, sizeof heat_field);
    for (const Centre centre : c.centres) {
        add_heat_stamp(centre.x, centre.y);
    }
    for (int x = 0; x < GRID_SIZE; ++x) {
        for (int y = 0; y < GRID_SIZE; ++y) {
            // An empty box makes this false before it is dereferenced, so every cell must then be
            // 0.
            const bool inside = c.changed && x >= c.changed->x0 && x <= c.changed->x1 &&
                                y >= c.changed->y0 && y <= c.changed->y1;
            if (inside) {
                ASSERT_GT(heat_field[x][y], 0.0) << "cell (" << x << ", " << y << ")";
            } else {
                ASSERT_EQ(heat_field[x][y], 0.0) << "cell (" << x << ", " << y << ")";
            }
        }
    }
    // The tolerance is half a unit in the sixth place. The doubled amount just fits: 2 * 0.818731
    // is 4.94e-7 above 2 * exp(-0.2).
    for (const CellValue& cell : c.values) {
        EXPECT_NEAR(heat_field[cell.x][cell.y], cell.value, 5e-7)
            << "cell (" << cell.x << ", " << cell.y << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Stamp, StampCases, testing::ValuesIn(stamp_cases), CaseName());

TEST(Stamp, CentreAndNearestAmountsAreExact) {
    std::memset(heat_field, 0, sizeof heat_field);
    add_heat_stamp(200, 200);
    add_heat_stamp(200, 200);
    EXPECT_EQ(heat_field[200][200], 2.0);
    // Cleared again because the amounts below are those of a single stamp.
    std::memset(heat_field, 0, sizeof heat_field);
    add_heat_stamp(200, 200);
    EXPECT_EQ(heat_field[201][200], std::exp(-0.2));
    EXPECT_EQ(heat_field[200][199], std::exp(-0.2));
    EXPECT_EQ(heat_field[204][204], std::exp(32 * -0.2));
}

// The square is a product of two equal rows: 1 + 2 * (0.818731 + 0.449329 + 0.165299 + 0.040762) =
// 3.948, and 3.948 squared is 15.59. The centre is far from every edge, so nothing is cut.
TEST(Stamp, AWholeStampAddsAboutFifteenAndAHalf) {
    std::memset(heat_field, 0, sizeof heat_field);
    add_heat_stamp(123, 321);
    EXPECT_NEAR(field_sum(heat_field), 15.59, 0.005);
}

}  // namespace
