// The display for the browser without WebGL. Each frame frame_image is written, as RGBA
// with its rows turned top-down, into a buffer in wasm memory that one ImageData, made
// once, lies over; that is put on a 400 x 400 canvas of its own, which is drawn over the
// page's canvas, whose drawing buffer has the device pixels it is shown on, with
// smoothing off: every cell a solid block. No frame makes garbage in JavaScript.
#include "web/canvas2d_display.h"

#include <emscripten/emscripten.h>

#include <cstdint>

#include "display/colour_map.h"
#include "field/heat_field.h"

namespace {

constexpr int RGBA_BYTES = 4;  // red, green, blue and alpha
constexpr int PICTURE_BYTES = GRID_SIZE * GRID_SIZE * RGBA_BYTES;
constexpr std::uint8_t OPAQUE = 255;  // the alpha of every pixel

// The picture as the 2D canvas takes it: rows top-down, RGBA.
std::uint8_t picture_rgba[PICTURE_BYTES];

// The picture's context, canvas and image, kept in Module.picture2d; the image's pixels
// are picture_rgba's bytes. The memory never grows, so that view stays valid.
EM_JS(bool, take_2d_context, (const char* selector, int size, std::uint8_t* rgba, int bytes), {
    var canvas = document.querySelector(UTF8ToString(selector));
    var context = canvas && canvas.getContext("2d", {alpha : false});
    if (!context) {
        return false;
    }
    var picture = document.createElement("canvas");
    picture.width = size;
    picture.height = size;
    Module.picture2d = {
        canvas : canvas,
        context : context,
        picture : picture,
        pictureContext : picture.getContext("2d"),
        image : new ImageData(new Uint8ClampedArray(HEAPU8.buffer, rgba, bytes), size, size)
    };
    return true;
});

EM_JS(void, draw_2d, (), {
    var shown = Module.picture2d;
    shown.pictureContext.putImageData(shown.image, 0, 0);
    // A new drawing buffer size resets the context's settings: set it every time.
    shown.context.imageSmoothingEnabled = false;
    shown.context.drawImage(shown.picture, 0, 0, shown.canvas.width, shown.canvas.height);
});

// frame_image's rows, bottom-up RGB, into picture_rgba's, top-down RGBA; the alpha
// bytes stay as init_canvas2d_display set them.
void write_rgba_rows() {
    for (int row = 0; row < GRID_SIZE; ++row) {
        const std::uint8_t* from = frame_image + (GRID_SIZE - 1 - row) * GRID_SIZE * PIXEL_BYTES;
        std::uint8_t* to = picture_rgba + row * GRID_SIZE * RGBA_BYTES;
        for (int x = 0; x < GRID_SIZE; ++x, from += PIXEL_BYTES, to += RGBA_BYTES) {
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    }
}

}  // namespace

bool init_canvas2d_display(const char* selector) {
    for (int i = 0; i < PICTURE_BYTES; i += RGBA_BYTES) {
        picture_rgba[i + 3] = OPAQUE;
    }
    return take_2d_context(selector, GRID_SIZE, picture_rgba, PICTURE_BYTES);
}

void draw_canvas2d_picture() {
    write_rgba_rows();
    draw_2d();
}
