// The pointer handlers. Positions are passed on unclamped: the stamp itself keeps
// every change inside the grid.
#include "app/pointer_input.h"

#include <GL/glut.h>

#include "app/pointer_cell.h"
#include "field/heat_field.h"
#include "field/heat_stamp.h"

int last_button = GLUT_LEFT_BUTTON;
int window_height = GRID_SIZE;

namespace {

void stamp_at_pointer(int x, int y) {
    const Cell cell = pointer_to_cell(x, y, window_height);
    add_heat_stamp(cell.x, cell.y);
}

}  // namespace

void on_mouse_button(int button, int state, int x, int y) {
    last_button = button;
    if (button == GLUT_LEFT_BUTTON && state == GLUT_DOWN) {
        stamp_at_pointer(x, y);
    }
}

void on_mouse_drag(int x, int y) {
    if (last_button == GLUT_LEFT_BUTTON) {
        stamp_at_pointer(x, y);
    }
    glutPostRedisplay();
}
