// The display callback, which is also the program's main loop: it draws the field,
// advances the simulation by one step, swaps buffers and asks for the next frame.
#pragma once

void draw_frame();
