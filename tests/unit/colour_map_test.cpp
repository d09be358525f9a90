// The colour mapping: channel bytes, cell colours, and where each cell's pixel lies.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "display/colour_map.h"
#include "reference_kernels.h"

namespace {

// Checks the colour mapping at two levels: to_channel_byte on single values, and fill_frame_image
// on whole fields whose pixels are read back through bytes_at. The picture tests share the global
// heat_field and frame_image, so each clears the field, plants its cells and only then fills the
// picture.
struct ChannelCase {
    double value;
    int byte;
};

// The value is clamped to 0..1, multiplied by 255 and cut, not rounded: 0.999 gives 254.745, so
// 254, and only 1.0 or more reaches 255.
constexpr std::array channel_cases = {
    ChannelCase{1.0, 255},        ChannelCase{0.999, 254}, ChannelCase{0.5, 127},
    ChannelCase{0.3, 76},         ChannelCase{0.0, 0},     ChannelCase{-0.0, 0},
    ChannelCase{-0.2, 0},         ChannelCase{7.3, 255},   ChannelCase{1e-300, 0},
    ChannelCase{0.99999999, 254},
};

TEST(ChannelByte, ClampsThenTruncates) {
    for (const ChannelCase& c : channel_cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        EXPECT_EQ(to_channel_byte(c.value), c.byte);
    }
}

struct ColourCase {
    double value;
    std::array<int, 3> rgb;
};

constexpr std::array colour_cases = {
    ColourCase{0.0, {0, 76, 255}}, ColourCase{0.5, {127, 38, 127}}, ColourCase{1.0, {255, 0, 0}},
    ColourCase{2.0, {255, 0, 0}},  ColourCase{0.25, {63, 57, 191}}, ColourCase{-1.0, {0, 153, 255}},
};

// The three bytes of the picture that start at byte offset.
std::array<int, 3> bytes_at(int offset) {
    return {frame_image[offset], frame_image[offset + 1], frame_image[offset + 2]};
}

TEST(CellColour, RampsFromBlueThroughPurpleToRed) {
    std::memset(heat_field, 0, sizeof heat_field);
    for (std::size_t i = 0; i < colour_cases.size(); ++i) {
        // Cells that follow each other in x are neighbouring pixels, so case i lands at pixel 20 *
        // 400 + 10 + i.
        heat_field[10 + i][20] = colour_cases[i].value;
    }
    fill_frame_image();
    for (std::size_t i = 0; i < colour_cases.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "value " << colour_cases[i].value);
        EXPECT_EQ(bytes_at((20 * GRID_SIZE + 10 + static_cast<int>(i)) * PIXEL_BYTES),
                  colour_cases[i].rgb);
    }
}

TEST(PixelLayout, RowsRunBottomUpAndHoldOneRowOfCells) {
    std::memset(heat_field, 0, sizeof heat_field);
    heat_field[0][0] = 1.0;
    // The corners (399, 0) and (0, 399) hold different values, so swapping x and y would show.
    heat_field[399][0] = 0.5;
    heat_field[0][399] = 0.25;
    heat_field[399][399] = 2.0;
    fill_frame_image();
    constexpr int row = GRID_SIZE * PIXEL_BYTES;
    EXPECT_EQ(bytes_at(0), (std::array{255, 0, 0})) << "cell (0, 0) is the first pixel";
    EXPECT_EQ(bytes_at(row - 3), (std::array{127, 38, 127}))
        << "cell (399, 0) is the last pixel of the first row";
    EXPECT_EQ(bytes_at(399 * row), (std::array{63, 57, 191})) << "cell (0, 399) starts the top row";
    EXPECT_EQ(bytes_at(IMAGE_BYTES - 3), (std::array{255, 0, 0})) << "cell (399, 399) ends it";
    EXPECT_EQ(bytes_at(3), (std::array{0, 76, 255})) << "cell (1, 0) is cold";
}

}  // namespace
