// heat2d in the browser: start-up on the page's canvas with emscripten's HTML5 API. The
// WebGL context is made here, asked back whenever the browser takes it away, and the
// browser's animation frames drive the frame loop, one step per frame drawn.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include "web/webgl_display.h"

namespace {

constexpr const char* CANVAS = "#canvas";  // the page's picture, found by this selector

bool context_lost = false;  // true from a context loss until the context is back

// Tells the page that no WebGL context could be had, so that it says so in words.
EM_JS(void, report_no_webgl, (), {
    if (Module.onNoWebGL) {
        Module.onNoWebGL();
    }
});

// Returning true asks the browser for the context back.
EM_BOOL on_context_lost(int /*event_type*/, const void* /*reserved*/, void* /*user_data*/) {
    context_lost = true;
    return EM_TRUE;
}

// The context comes back empty: the GL objects are made again. The field never left
// the program's memory, so the next frame shows the heat as it was.
EM_BOOL on_context_restored(int /*event_type*/, const void* /*reserved*/, void* /*user_data*/) {
    init_webgl_display();
    context_lost = false;
    return EM_TRUE;
}

// One animation frame. While the context is lost nothing is drawn and no step is taken.
EM_BOOL on_animation_frame(double /*time*/, void* /*user_data*/) {
    if (!context_lost) {
        draw_web_frame();
    }
    return EM_TRUE;  // and the next frame, for as long as the page is open
}

}  // namespace

int main() {
    EmscriptenWebGLContextAttributes attributes{};
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.alpha = EM_FALSE;  // an opaque picture: RGB, as on the desktop
    attributes.depth = EM_FALSE;
    attributes.stencil = EM_FALSE;
    attributes.antialias = EM_FALSE;
    attributes.enableExtensionsByDefault = EM_FALSE;  // the display needs none
    const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context =
        emscripten_webgl_create_context(CANVAS, &attributes);
    if (context <= 0) {
        report_no_webgl();
        return 0;
    }
    emscripten_webgl_make_context_current(context);
    init_webgl_display();
    emscripten_set_webglcontextlost_callback(CANVAS, nullptr, EM_FALSE, on_context_lost);
    emscripten_set_webglcontextrestored_callback(CANVAS, nullptr, EM_FALSE, on_context_restored);
    emscripten_request_animation_frame_loop(on_animation_frame, nullptr);
    return 0;  // the runtime stays: the browser calls back into it from here on
}
