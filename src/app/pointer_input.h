// Pointer input: a left-button press adds a heat stamp under the pointer, and so does
// every drag movement while the left button is the last button used.
#pragma once

extern int last_button;    // code of the most recent button event, press or release
extern int window_height;  // the height last reported by the reshape callback

// The mouse callback: remembers the button; a left press adds a stamp.
void on_mouse_button(int button, int state, int x, int y);

// The motion callback (a button is held): adds a stamp if the left button was used last.
void on_mouse_drag(int x, int y);
