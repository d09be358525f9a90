// Fills the frame image from the heat field, one cell at a time.
#include "display/colour_map.h"

alignas(64) std::uint8_t frame_image[IMAGE_BYTES];

void fill_frame_image() {
    for (int x = 0; x < GRID_SIZE; ++x) {
        for (int y = 0; y < GRID_SIZE; ++y) {
            const double u = heat_field[x][y];
            std::uint8_t* pixel = &frame_image[(y * GRID_SIZE + x) * PIXEL_BYTES];
            pixel[0] = to_channel_byte(u);
            pixel[1] = to_channel_byte((1.0 - u) * GREEN_FACTOR);
            pixel[2] = to_channel_byte(1.0 - u);
        }
    }
}
