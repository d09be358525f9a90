// The display for the browser without WebGL. Each frame frame_image goes, as RGBA and
// with its rows turned top-down, into one reused ImageData, is put on a 400 x 400
// canvas of its own, and that is drawn over the page's canvas, whose drawing buffer
// has the device pixels it is shown on, with smoothing off: every cell a solid block.
#include "web/canvas2d_display.h"

#include <emscripten/emscripten.h>

#include "display/colour_map.h"
#include "field/heat_field.h"

namespace {

// The picture's context, canvas and image, kept in Module.picture2d.
EM_JS(bool, take_2d_context, (const char* selector, int size), {
    var canvas = document.querySelector(UTF8ToString(selector));
    var context = canvas && canvas.getContext("2d", {alpha : false});
    if (!context) {
        return false;
    }
    var picture = document.createElement("canvas");
    picture.width = size;
    picture.height = size;
    var pictureContext = picture.getContext("2d");
    var image = pictureContext.createImageData(size, size);
    image.data.fill(255);  // opaque; only red, green and blue change from here on
    Module.picture2d = {
        canvas : canvas,
        context : context,
        picture : picture,
        pictureContext : pictureContext,
        image : image
    };
    return true;
});

EM_JS(void, draw_2d, (const std::uint8_t* pixels, int size), {
    var shown = Module.picture2d;
    var rgba = shown.image.data;
    for (var row = 0; row < size; ++row) {
        var from = pixels + (size - 1 - row) * size * 3;  // rows bottom-up in frame_image
        var to = row * size * 4;
        for (var x = 0; x < size; ++x, from += 3, to += 4) {
            rgba[to] = HEAPU8[from];
            rgba[to + 1] = HEAPU8[from + 1];
            rgba[to + 2] = HEAPU8[from + 2];
        }
    }
    shown.pictureContext.putImageData(shown.image, 0, 0);
    // A new drawing buffer size resets the context's settings: set it every time.
    shown.context.imageSmoothingEnabled = false;
    shown.context.drawImage(shown.picture, 0, 0, shown.canvas.width, shown.canvas.height);
});

}  // namespace

bool init_canvas2d_display(const char* selector) {
    return take_2d_context(selector, GRID_SIZE);
}

void draw_canvas2d_picture() {
    draw_2d(frame_image, GRID_SIZE);
}
