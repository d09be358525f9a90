// The display for the browser, with WebGL. WebGL has no glDrawPixels, so each frame's
// picture goes up as a texture drawn on one quad that fills the viewport, row 0 at the
// bottom.
#pragma once

// Makes the texture, the quad and the shader program in the current GL context: once at
// start, and again in a context that came back after it was lost. False, with the
// reason in the console, if the shaders did not compile or link or GL reported an error.
bool init_webgl_display();

// Whether GL reports no error since it was last asked; an error is told in the console,
// as happening when ("drawing the first picture"), and false returned.
bool warn_of_gl_error(const char* when);

// The viewport over the whole drawing buffer of width x height pixels.
void cover_webgl_viewport(int width, int height);

// Draws frame_image as it stands.
void draw_webgl_picture();
