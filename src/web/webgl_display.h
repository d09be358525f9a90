// The display for the browser. WebGL has no glDrawPixels, so each frame's picture goes
// up as a texture drawn on one quad that fills the canvas, row 0 at the bottom.
#pragma once

// Makes the texture, the quad and the shader program in the current GL context: once at
// start, and again in a context that came back after it was lost.
void init_webgl_display();

// One frame, as the desktop's draw_frame makes it: the picture and the step, then the
// picture drawn.
void draw_web_frame();

// The number of frames drawn so far; the page's tests read it to count frames.
extern "C" unsigned heat2d_frames_drawn();
