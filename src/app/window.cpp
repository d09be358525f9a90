// Start-up: one double-buffered RGB window at a fixed place, four callbacks, and the
// toolkit's event loop, inside which the whole run happens. The reshape callback
// keeps the viewport on the whole window and tells the pointer input its height.
#include "app/window.h"

#include <GL/glut.h>

#include "app/pointer_input.h"
#include "display/draw_frame.h"
#include "field/heat_field.h"

constexpr int WINDOW_X = 30;  // initial screen position of the window, in pixels
constexpr int WINDOW_Y = 30;

int run_heat2d(int argc, char** argv) {
    glutInit(&argc, argv);
    glutInitWindowSize(GRID_SIZE, GRID_SIZE);
    glutInitWindowPosition(WINDOW_X, WINDOW_Y);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutCreateWindow(WINDOW_TITLE);
    glutDisplayFunc(draw_frame);
    glutReshapeFunc(resize_viewport);
    glutMouseFunc(on_mouse_button);
    glutMotionFunc(on_mouse_drag);
    glutMainLoop();
    return 0;
}

void resize_viewport(int width, int height) {
    glViewport(0, 0, width, height);
    window_height = height;  // the pointer's y flip follows the window
}
