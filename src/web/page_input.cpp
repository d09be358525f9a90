// The page's pointer input, handed to the desktop's own handlers. The page's script maps
// every mouse, touch and wheel event to the picture's 400 x 400 pixels (origin top-left,
// from the canvas's rectangle on screen, whatever its size) and calls these. The first
// of them starts the frame loop.
#include <emscripten/emscripten.h>

#include "app/pointer_input.h"
#include "web/frame_loop.h"

extern "C" EMSCRIPTEN_KEEPALIVE void heat2d_mouse_button(int button, int state, int x, int y) {
    start_frame_loop();
    on_mouse_button(button, state, x, y);
}

extern "C" EMSCRIPTEN_KEEPALIVE void heat2d_mouse_drag(int x, int y) {
    start_frame_loop();
    on_mouse_drag(x, y);
}

// The shared drag handler asks for a redisplay, as GLUT wants on the desktop. In the
// browser every animation frame is drawn once the loop runs, which the drag has started.
extern "C" void glutPostRedisplay() {}
