// The recording stand-in: each GLUT or GL entry point the program uses appends one
// line to the log. The signatures come from the real headers, so they cannot drift.
#include "recording_toolkit.h"

#include <GL/glut.h>

#include <cstring>

#include "display/colour_map.h"
#include "field/heat_field.h"

namespace {

// Turns the program's GLUT and GL calls into data a test can compare. Each entry point hands its
// text to record, which pairs it with the probe cell's value at that moment, so the log also shows
// which calls came before a diffusion step and which after. The log, callbacks, arguments and
// pixels live in function-local statics handed out by reference, which the entry points fill and
// the tests read.
bool recording = true;

// Logs one call. The text is made only while recording, so that a call made while
// recording is off allocates nothing.
template <class Text>
void record(Text text) {
    if (recording) {
        toolkit_calls().push_back({std::string(text()), heat_field[PROBE_X][PROBE_Y]});
    }
}

// For fixed texts. A string literal prefers this non-template overload; the lambda passed on then
// selects the template, so it does not call itself.
void record(const char* text) {
    record([text] { return text; });
}

std::string ints(std::initializer_list<long long> values) {
    std::string out;
    for (const long long v : values) {
        // An empty out marks the first value, which gets no comma: {640, 480} gives "640, 480".
        out += (out.empty() ? "" : ", ") + std::to_string(v);
    }
    return out;
}

std::string gl_enum(GLenum value) {
    switch (value) {
        case GL_RGB:
            return "GL_RGB";
        case GL_UNSIGNED_BYTE:
            return "GL_UNSIGNED_BYTE";
        default:
            return std::to_string(value);
    }
}

}  // namespace

std::vector<ToolkitCall>& toolkit_calls() {
    static std::vector<ToolkitCall> calls;
    return calls;
}

RegisteredCallbacks& registered_callbacks() {
    static RegisteredCallbacks callbacks;
    return callbacks;
}

std::vector<std::string>& init_arguments() {
    static std::vector<std::string> arguments;
    return arguments;
}

std::vector<std::uint8_t>& drawn_pixels() {
    static std::vector<std::uint8_t> pixels;
    return pixels;
}

void set_toolkit_recording(bool on) {
    recording = on;
}

// Leaves the recording switch and the heat field as they are: a test that turned recording off
// must turn it on again itself.
void reset_toolkit_record() {
    toolkit_calls().clear();
    registered_callbacks() = {};
    init_arguments().clear();
    drawn_pixels().clear();
}

std::vector<std::string> toolkit_call_texts() {
    std::vector<std::string> texts;
    for (const ToolkitCall& call : toolkit_calls()) {
        texts.push_back(call.text);
    }
    return texts;
}

extern "C" {

// NOLINTNEXTLINE(readability-non-const-parameter): the signature is GLUT's
void glutInit(int* argc, char** argv) {
    if (recording) {
        // Copies the strings and leaves argc and argv unchanged, whereas the real glutInit may
        // remove the options it knows.
        init_arguments().assign(argv, argv + *argc);
    }
    record([&] { return "glutInit(" + std::to_string(*argc) + ")"; });
}
void glutInitWindowSize(int width, int height) {
    record([&] { return "glutInitWindowSize(" + ints({width, height}) + ")"; });
}
void glutInitWindowPosition(int x, int y) {
    record([&] { return "glutInitWindowPosition(" + ints({x, y}) + ")"; });
}
void glutInitDisplayMode(unsigned int mode) {
    record([&] { return "glutInitDisplayMode(" + std::to_string(mode) + ")"; });
}
int glutCreateWindow(const char* title) {
    record([&] { return "glutCreateWindow(\"" + std::string(title) + "\")"; });
    return 1;
}
void glutDisplayFunc(void (*callback)()) {
    registered_callbacks().display = callback;
    record("glutDisplayFunc");
}
void glutReshapeFunc(void (*callback)(int, int)) {
    registered_callbacks().reshape = callback;
    record("glutReshapeFunc");
}
void glutMouseFunc(void (*callback)(int, int, int, int)) {
    registered_callbacks().mouse = callback;
    record("glutMouseFunc");
}
void glutMotionFunc(void (*callback)(int, int)) {
    registered_callbacks().motion = callback;
    record("glutMotionFunc");
}
void glutMainLoop() {
    // Calls no callback. Coming back lets the caller run on to its own return, whose value a test
    // can check.
    record("glutMainLoop");
}
void glutSwapBuffers() {
    record("glutSwapBuffers");
}
void glutPostRedisplay() {
    // Logs the request without calling the display callback, so one draw_frame call stays one
    // frame.
    record("glutPostRedisplay");
}

void glClear(GLbitfield mask) {
    record([&] {
        return mask == GL_COLOR_BUFFER_BIT ? "glClear(GL_COLOR_BUFFER_BIT)"
                                           : "glClear(" + std::to_string(mask) + ")";
    });
}
void glDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const GLvoid* pixels) {
    record([&] {
        // Compares addresses, not contents: a copy of the picture is logged as "other".
        const bool ours = pixels == static_cast<const void*>(frame_image);
        return "glDrawPixels(" + ints({width, height}) + ", " + gl_enum(format) + ", " +
               gl_enum(type) + ", " + (ours ? "frame_image" : "other") + ")";
    });
    if (recording) {
        const auto* bytes = static_cast<const std::uint8_t*>(pixels);
        // Takes three bytes per pixel and no row padding, whatever format and type say: 400 x 400
        // gives 480000 bytes. The cast comes first so that the whole product is computed in
        // std::size_t, not int.
        drawn_pixels().assign(bytes, bytes + static_cast<std::size_t>(width) * height * 3);
    }
}
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    record([&] { return "glViewport(" + ints({x, y, width, height}) + ")"; });
}

}  // extern "C"
