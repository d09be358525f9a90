// Colour mapping of the heat field: a ramp from cold blue through purple to red.
// GL-free, so that the tests and benchmarks can check the picture byte for byte.
// frame_image holds rows bottom-up, as OpenGL's pixel transfer expects.
#pragma once

#include <cstdint>

#include "field/heat_field.h"

constexpr double GREEN_FACTOR = 0.3;                              // scale of the green channel
constexpr int PIXEL_BYTES = 3;                                    // red, green, blue
constexpr int IMAGE_BYTES = GRID_SIZE * GRID_SIZE * PIXEL_BYTES;  // one whole picture

// The picture of the last frame: the pixel of cell (x, y) starts at byte (y * 400 + x) * 3.
extern std::uint8_t frame_image[IMAGE_BYTES];

// A value on the colour scale to one channel byte: clamped to [0, 1], then v * 255 truncated.
constexpr std::uint8_t to_channel_byte(double v) {
    if (v >= 1.0) {
        return 255;
    }
    if (v <= 0.0) {
        return 0;
    }
    return static_cast<std::uint8_t>(v * 255.0);
}

// Writes the colour of every cell of heat_field into frame_image.
void fill_frame_image();
