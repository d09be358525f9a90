// Plain scalar transcriptions of the step and of the colour mapping, written from
// their definitions with no cleverness at all. They are the oracle that the
// program's kernels must match bit for bit and byte for byte.
#pragma once

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>

#include "display/colour_map.h"
#include "field/heat_field.h"

using Grid = double[GRID_SIZE][GRID_SIZE];

// One step in three passes: clear the next state, build the interior, copy it back.
inline void reference_step(Grid& field) {
    static Grid next;
    for (auto& column : next) {
        for (double& cell : column) {
            cell = 0.0;
        }
    }
    for (int x = 1; x <= GRID_SIZE - 2; ++x) {
        for (int y = 1; y <= GRID_SIZE - 2; ++y) {
            double lap = field[x - 1][y];
            lap += field[x][y - 1];
            lap += field[x + 1][y];
            lap += field[x][y + 1];
            lap -= 4.0 * field[x][y];
            next[x][y] = lap * 0.1 + field[x][y];
        }
    }
    for (int x = 0; x < GRID_SIZE; ++x) {
        for (int y = 0; y < GRID_SIZE; ++y) {
            field[x][y] = next[x][y];
        }
    }
}

// The sum of all cells of a field.
inline double field_sum(const Grid& field) {
    double sum = 0.0;
    for (const auto& column : field) {
        for (const double cell : column) {
            sum += cell;
        }
    }
    return sum;
}

// The bits of a double. (The browser build's C++ library has no std::bit_cast yet.)
inline std::uint64_t bits_of(double v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// The first cell whose bits differ between two fields, as "(x, y): a vs b"; empty if none.
inline std::string first_difference(const Grid& actual, const Grid& expected) {
    for (int x = 0; x < GRID_SIZE; ++x) {
        for (int y = 0; y < GRID_SIZE; ++y) {
            if (bits_of(actual[x][y]) != bits_of(expected[x][y])) {
                std::ostringstream text;
                text << std::setprecision(17) << "(" << x << ", " << y << "): " << actual[x][y]
                     << " vs " << expected[x][y];
                return text.str();
            }
        }
    }
    return {};
}

// The picture of a field, one cell at a time, pixel of (x, y) at byte (y * 400 + x) * 3.
// Each channel byte is the program's own to_channel_byte, which its table of values
// (tests/colour_map_test.cpp) pins to the definition.
inline void reference_image(const Grid& field, std::uint8_t* image) {
    for (int x = 0; x < GRID_SIZE; ++x) {
        for (int y = 0; y < GRID_SIZE; ++y) {
            const double u = field[x][y];
            std::uint8_t* pixel = image + (y * GRID_SIZE + x) * 3;
            pixel[0] = to_channel_byte(u);
            pixel[1] = to_channel_byte((1.0 - u) * 0.3);
            pixel[2] = to_channel_byte(1.0 - u);
        }
    }
}
