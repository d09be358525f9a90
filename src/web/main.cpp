// heat2d in the browser: start-up on the page's canvas with emscripten's HTML5 API. The
// picture is drawn with WebGL where a context can be had and its shaders compile and link,
// else with a 2D canvas (on a fresh canvas where WebGL had the page's one). The cold
// picture is drawn once at start; from the first input on the browser's animation frames
// drive the one frame loop, one step per frame drawn. Until then nothing can change (a
// step of an all-zero field is all zero), so no frame is asked for. A lost WebGL context
// is asked back, and no frame is drawn until it is there again. The page hears once when
// the first picture is drawn.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include "display/colour_map.h"
#include "display/frame_sweep.h"
#include "web/canvas2d_display.h"
#include "web/frame_loop.h"
#include "web/webgl_display.h"

namespace {

constexpr const char* CANVAS = "#canvas";  // the page's picture, found by this selector

EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl = 0;  // the WebGL context; 0 when drawing in 2D
bool canvas2d = false;                      // true when the 2D canvas draws the picture
bool context_lost = false;    // true from the loss event until the context is made again
bool looping = false;         // true from the first input on: the frame loop runs
unsigned frames_drawn = 0;    // frames that stepped the field
unsigned pictures_drawn = 0;  // every picture drawn: the first, frames and redraws

// Tells the page how the picture is drawn, so that it can say so: without graphics
// acceleration (with webgl_failed, because WebGL was there and failed), or not at all.
EM_JS(void, report_drawn_in_2d, (bool webgl_failed), {
    if (Module.onDrawnWithoutWebGL) {
        Module.onDrawnWithoutWebGL(webgl_failed);
    }
});

EM_JS(void, report_no_picture, (), {
    if (Module.onNoWebGL) {
        Module.onNoWebGL();
    }
});

// Tells the page that a context that came back could not be made ready to draw: the
// picture stands still from here on.
EM_JS(void, report_drawing_failed, (), {
    if (Module.onDrawingFailed) {
        Module.onDrawingFailed();
    }
});

// A canvas that has had a WebGL context gives no 2D one: the page's canvas is replaced by
// a fresh copy of it (the same attributes, its size and place, the focus if it had it),
// which the page is handed to listen to instead.
EM_JS(void, take_fresh_canvas, (const char* selector), {
    var used = document.querySelector(UTF8ToString(selector));
    var fresh = used.cloneNode(false);
    var focused = document.activeElement == used;
    used.replaceWith(fresh);
    if (focused) {
        fresh.focus();
    }
    if (Module.onCanvasReplaced) {
        Module.onCanvasReplaced(fresh);
    }
});

// Tells the page that the first picture is on the canvas: from then on an error of the
// page is no longer one that kept the program from starting.
EM_JS(void, report_first_picture, (), {
    if (Module.onFirstPicture) {
        Module.onFirstPicture();
    }
});

// Whether the browser has WebGL at all. The generated GL code tests its contexts with
// instanceof WebGLRenderingContext, which throws where that name is not defined (WebKit
// with WebGL turned off), so such a browser goes to the 2D canvas without asking.
EM_JS(bool, browser_defines_webgl, (), { return typeof WebGLRenderingContext != "undefined"; });

// Whether a frame can be drawn now. The context itself is asked too: the browser fires
// its loss event as a task of its own, so a frame may come between the loss and the
// event, and a frame drawn then would be lost with the step it took.
bool can_draw() {
    if (canvas2d) {
        return true;
    }
    return webgl > 0 && !context_lost && emscripten_is_webgl_context_lost(webgl) == EM_FALSE;
}

void draw_picture() {
    if (canvas2d) {
        draw_canvas2d_picture();
    } else {
        draw_webgl_picture();
    }
    ++pictures_drawn;
    if (pictures_drawn == 1) {
        report_first_picture();
    }
}

// The viewport covers the canvas's drawing buffer, as the desktop's reshape callback
// keeps it on the whole window.
void cover_canvas() {
    int width = 0;
    int height = 0;
    emscripten_get_canvas_element_size(CANVAS, &width, &height);
    cover_webgl_viewport(width, height);
}

// Returning true asks the browser for the context back.
EM_BOOL on_context_lost(int /*event_type*/, const void* /*reserved*/, void* /*user_data*/) {
    context_lost = true;
    return EM_TRUE;
}

// The context comes back empty: the GL objects are made again, over the canvas's size
// as it is now, and the picture is drawn again at once, without a step. The field and
// its picture never left the program's memory, so it shows the heat as it was.
// If the display cannot be made again in it (and it is not lost once more), the page
// hears that the picture has stopped.
EM_BOOL on_context_restored(int /*event_type*/, const void* /*reserved*/, void* /*user_data*/) {
    if (!init_webgl_display()) {
        if (emscripten_is_webgl_context_lost(webgl) == EM_FALSE) {
            report_drawing_failed();
        }
        return EM_TRUE;
    }
    cover_canvas();
    context_lost = false;
    if (can_draw()) {
        draw_picture();
    }
    return EM_TRUE;
}

// The browser's animation frames, each calling heat2d_frame, for as long as the page is
// open. Emscripten's own loop hands the frame's time to the program as a double, which
// costs a new number object in JavaScript every frame; the frame needs no time.
EM_JS(void, request_animation_frames, (), {
    function frame() {
        Module._heat2d_frame();
        requestAnimationFrame(frame);
    }
    requestAnimationFrame(frame);
});

// How far WebGL got: none to be had, a context whose display failed (now given up), or
// drawing.
enum class WebGLStart { ABSENT, FAILED, STARTED };

WebGLStart start_webgl() {
    if (!browser_defines_webgl()) {
        return WebGLStart::ABSENT;
    }
    EmscriptenWebGLContextAttributes attributes{};
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = EM_FALSE;  // an opaque picture: RGB, as on the desktop
    attributes.depth = EM_FALSE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.enableExtensionsByDefault = EM_FALSE;  // the display needs none
    webgl = emscripten_webgl_create_context(CANVAS, &attributes);
    if (webgl <= 0) {
        webgl = 0;
        return WebGLStart::ABSENT;
    }
    emscripten_webgl_make_context_current(webgl);
    if (!init_webgl_display()) {
        emscripten_webgl_destroy_context(webgl);
        webgl = 0;
        return WebGLStart::FAILED;
    }
    cover_canvas();
    emscripten_set_webglcontextlost_callback(CANVAS, nullptr, EM_FALSE, on_context_lost);
    emscripten_set_webglcontextrestored_callback(CANVAS, nullptr, EM_FALSE, on_context_restored);
    return WebGLStart::STARTED;
}

}  // namespace

void start_frame_loop() {
    if (!looping && (webgl > 0 || canvas2d)) {
        looping = true;
        request_animation_frames();
    }
}

// One animation frame: the picture and the step, then the picture drawn. While the
// context is lost nothing is drawn and no step is taken. Called by the frame loop only.
extern "C" EMSCRIPTEN_KEEPALIVE void heat2d_frame() {
    if (can_draw()) {
        fill_frame_image_and_step();
        draw_picture();
        ++frames_drawn;
    }
}

// The page has given the canvas a drawing buffer of a new size: the picture is drawn
// again over all of it at once, without a step, as setting the size has cleared it.
extern "C" EMSCRIPTEN_KEEPALIVE void heat2d_canvas_resized(int width, int height) {
    if (!can_draw()) {
        return;  // no display yet, or a lost context: it covers the canvas when it is back
    }
    if (!canvas2d) {
        cover_webgl_viewport(width, height);
    }
    draw_picture();
}

extern "C" EMSCRIPTEN_KEEPALIVE unsigned heat2d_frames_drawn() {
    return frames_drawn;
}

extern "C" EMSCRIPTEN_KEEPALIVE unsigned heat2d_pictures_drawn() {
    return pictures_drawn;
}

int main() {
    fill_frame_image();  // the cold picture, which the WebGL display's texture starts with
    const WebGLStart webgl_start = start_webgl();
    if (webgl_start != WebGLStart::STARTED) {
        if (webgl_start == WebGLStart::FAILED) {
            take_fresh_canvas(CANVAS);
        }
        canvas2d = init_canvas2d_display(CANVAS);
        if (!canvas2d) {
            report_no_picture();
            return 0;
        }
        report_drawn_in_2d(webgl_start == WebGLStart::FAILED);
    }
    draw_picture();  // the frame loop waits for the first input: start_frame_loop
    if (!canvas2d) {
        warn_of_gl_error("drawing the first picture");
    }
    return 0;  // the runtime stays: the browser calls back into it from here on
}
