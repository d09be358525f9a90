// The display for the browser. WebGL has no glDrawPixels, so each frame's picture goes
// up as a texture drawn on one quad that fills the canvas, row 0 at the bottom.
#pragma once

// Makes the texture, the quad and the shader program; needs the current GL context.
void init_webgl_display();

// The display callback: the picture and the step, the picture drawn, the next frame
// asked for, as the desktop's draw_frame does.
void draw_web_frame();

// The number of frames drawn so far; the page's tests read it to count frames.
extern "C" unsigned heat2d_frames_drawn();
