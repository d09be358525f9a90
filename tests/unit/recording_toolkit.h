// A recording stand-in for the few GLUT and GL calls the program makes. Linked in
// place of the real libraries, it logs each call with its arguments, keeps the
// registered callbacks, and returns from glutMainLoop at once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ToolkitCall {
    std::string text;  // the call as written, e.g. "glViewport(0, 0, 640, 480)"
    double probe;      // heat_field at PROBE_X, PROBE_Y when the call was made
};

constexpr int PROBE_X = 200;  // the cell whose value each logged call records
constexpr int PROBE_Y = 200;

struct RegisteredCallbacks {
    void (*display)() = nullptr;
    void (*reshape)(int, int) = nullptr;
    void (*mouse)(int, int, int, int) = nullptr;
    void (*motion)(int, int) = nullptr;
};

std::vector<ToolkitCall>& toolkit_calls();
RegisteredCallbacks& registered_callbacks();
std::vector<std::string>& init_arguments();  // argv as glutInit saw it
std::vector<std::uint8_t>& drawn_pixels();   // the image of the last glDrawPixels

// While off, calls are not logged and nothing is allocated; callbacks are still kept.
void set_toolkit_recording(bool on);

// Forgets every call, callback and picture recorded so far.
void reset_toolkit_record();

// The logged calls' texts, in order.
std::vector<std::string> toolkit_call_texts();
