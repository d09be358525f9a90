// One frame's compute, as the picture and then the step.
#include "display/frame_sweep.h"

#include "display/colour_map.h"
#include "field/heat_field.h"

void fill_frame_image_and_step() {
    fill_frame_image();
    diffuse_step();
}
