// heat2d in the browser: start-up on the page's canvas through emscripten's GLUT, with
// the desktop's pointer handlers and a WebGL display. glutMainLoop hands control to the
// browser, which then calls the display callback once per animation frame.
#include <GL/glut.h>
#include <GLES2/gl2.h>

#include "app/pointer_input.h"
#include "app/window.h"  // WINDOW_TITLE
#include "field/heat_field.h"
#include "web/webgl_display.h"

namespace {

// The reshape callback. As on the desktop the picture keeps its 400 x 400 pixels at
// the lower-left corner, unscaled, and the pointer's y flip follows the canvas height.
void resize_canvas(int /*width*/, int height) {
    glViewport(0, 0, GRID_SIZE, GRID_SIZE);
    window_height = height;
}

}  // namespace

int main(int argc, char** argv) {
    glutInit(&argc, argv);
    glutInitWindowSize(GRID_SIZE, GRID_SIZE);  // the canvas's own pixels
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutCreateWindow(WINDOW_TITLE);
    init_webgl_display();
    glutDisplayFunc(draw_web_frame);
    glutReshapeFunc(resize_canvas);
    glutMouseFunc(on_mouse_button);
    glutMotionFunc(on_mouse_drag);
    glutMainLoop();  // reports the canvas size to resize_canvas, then returns to the browser
    return 0;
}
