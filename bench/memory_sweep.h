// The frame sweep's memory traffic with no arithmetic, as a bound for the real sweep:
// the same field columns read and written and the same picture rows written, in the
// same order, with nothing computed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "display/colour_map.h"
#include "field/heat_field.h"

constexpr int STRIP_COLUMNS = 16;  // columns whose pixel rows the frame sweep writes together

// Each column read and written back in place one column over, and the picture written
// strip by strip in rows of 48 bytes. Leaves the field shifted and the picture garbage.
inline void loads_and_stores_only() {
    constexpr std::size_t strip_bytes = STRIP_COLUMNS * PIXEL_BYTES;
    constexpr std::size_t row_bytes = GRID_SIZE * PIXEL_BYTES;
    for (int x = 1; x < GRID_SIZE; ++x) {
        std::memcpy(heat_field[x - 1], heat_field[x], sizeof heat_field[x]);
        if (x % STRIP_COLUMNS == 0) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(heat_field[x - 1]);
            for (std::size_t y = 0; y < GRID_SIZE; ++y) {
                std::memcpy(frame_image + y * row_bytes + (x - STRIP_COLUMNS) * PIXEL_BYTES,
                            bytes + y, strip_bytes);
            }
        }
    }
}
