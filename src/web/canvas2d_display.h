// The display for the browser without WebGL: frame_image drawn with the canvas's 2D
// context, each cell a solid block, where no WebGL context can be had.
#pragma once

// Takes the 2D context of the canvas that selector finds; false if there is none.
bool init_canvas2d_display(const char* selector);

// Draws frame_image as it stands over the canvas's whole drawing buffer.
void draw_canvas2d_picture();
