// Start-up and the window: toolkit initialisation, the one window, the callbacks,
// and the reshape callback that keeps the viewport on the whole window.
#pragma once

constexpr const char* WINDOW_TITLE = "partielle Differentialgleichungen";  // the window's title

// Runs the program: sets up the toolkit and the window, then enters the event loop.
// Returns 0 if the event loop ever returns.
int run_heat2d(int argc, char** argv);

// The reshape callback: the viewport follows the window's new size, and so does the
// pointer's y flip.
void resize_viewport(int width, int height);
