// The display callback. The picture is drawn at the default raster position, the
// window's lower-left corner, unscaled; whatever lies outside it stays black. The
// step runs as soon as the picture is made, while the field is still in the cache:
// the picture shows the field before the step all the same.
#include "display/draw_frame.h"

#include <GL/glut.h>

#include "display/colour_map.h"
#include "display/frame_sweep.h"
#include "field/heat_field.h"

void draw_frame() {
    glClear(GL_COLOR_BUFFER_BIT);
    fill_frame_image_and_step();
    glDrawPixels(GRID_SIZE, GRID_SIZE, GL_RGB, GL_UNSIGNED_BYTE, frame_image);
    glutSwapBuffers();
    glutPostRedisplay();
}
