// The display for the browser: frame_image uploaded each frame into one RGB texture,
// sampled nearest (no mipmaps) on a quad over the whole viewport, which covers the
// canvas's drawing buffer of device pixels: WebGL enlarges the picture, every cell a
// solid block, and the browser shows the buffer pixel for pixel.
// Texture row 0 is at t = 0, the bottom of the quad, so the picture stands as on the
// desktop. The shader program is the least WebGL 1 needs to draw a texture; it is made
// again whenever a lost context comes back. A driver that does not compile or link it is
// reported, with what the engine says, so that the page draws another way instead of a
// black square. The upload goes straight to the WebGL context through one view of
// frame_image made once, so that a frame makes no garbage.
#include "web/webgl_display.h"

#include <GLES2/gl2.h>
#include <emscripten/emscripten.h>

#include "display/colour_map.h"
#include "field/heat_field.h"

namespace {

constexpr const char* VERTEX_SHADER = R"(
attribute vec2 corner;
varying vec2 texel;
void main() {
    texel = corner * 0.5 + 0.5;
    gl_Position = vec4(corner, 0.0, 1.0);
}
)";

// High precision where the device has it, so that every pixel centre picks its texel.
constexpr const char* FRAGMENT_SHADER = R"(
#ifdef GL_FRAGMENT_PRECISION_HIGH
precision highp float;
#else
precision mediump float;
#endif
uniform sampler2D picture;
varying vec2 texel;
void main() {
    gl_FragColor = vec4(texture2D(picture, texel).rgb, 1.0);
}
)";

constexpr GLenum CONTEXT_LOST_WEBGL = 0x9242;  // WebGL's error while the context is lost
constexpr GLsizei LOG_CHARS = 1024;            // of a shader's or program's log, at most

// The quad's corners in clip space, as one triangle strip.
constexpr GLfloat QUAD_CORNERS[] = {-1.0F, -1.0F, 1.0F, -1.0F, -1.0F, 1.0F, 1.0F, 1.0F};
constexpr GLsizei QUAD_VERTICES = 4;

// The view of frame_image in wasm memory that every upload hands to WebGL, kept in
// Module.frameImageView. The memory never grows (the link leaves ALLOW_MEMORY_GROWTH
// off), so the view stays valid for as long as the page is open.
EM_JS(void, make_frame_image_view, (const std::uint8_t* pixels, int bytes), {
    if (!Module.frameImageView) {
        Module.frameImageView = HEAPU8.subarray(pixels, pixels + bytes);
    }
});

// What glTexSubImage2D does for the whole texture, called on the current context
// itself: emscripten's glTexSubImage2D makes a new view of the heap on every call.
EM_JS(void, upload_frame_image, (GLenum target, int size, GLenum format, GLenum type), {
    GL.currentContext.GLctx.texSubImage2D(target, 0, 0, 0, size, size, format, type,
                                          Module.frameImageView);
});

// What the engine says, and why the display failed, in the console, which the page keeps
// in its log. Put together in JavaScript: printf's formatting would cost the wasm more
// than all the rest of the display.
EM_JS(void, warn_of, (const char* what, const char* said),
      { console.warn("WebGL " + UTF8ToString(what) + ": " + UTF8ToString(said)); });

EM_JS(void, tell_failure, (const char* what, const char* failed),
      { console.error("WebGL: the " + UTF8ToString(what) + " did not " + UTF8ToString(failed)); });

EM_JS(void, tell_gl_error, (GLenum error, const char* when),
      { console.error("WebGL: error 0x" + error.toString(16) + " " + UTF8ToString(when)); });

// What the engine said about a shader or a program: warnings of a build that worked, or
// why one failed.
void warn_of_log(const char* what, GLuint object, bool is_program) {
    char log[LOG_CHARS] = {};
    GLsizei length = 0;
    if (is_program) {
        glGetProgramInfoLog(object, LOG_CHARS, &length, log);
    } else {
        glGetShaderInfoLog(object, LOG_CHARS, &length, log);
    }
    while (length > 0 && (log[length - 1] == '\n' || log[length - 1] == ' ')) {
        log[--length] = '\0';  // the engines end their logs with a new line
    }
    if (length > 0) {
        warn_of(what, log);
    }
}

// The shader, compiled; 0 if it did not compile.
GLuint compile_shader(GLenum kind, const char* source, const char* what) {
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    warn_of_log(what, shader, false);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        tell_failure(what, "compile");
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The program of both shaders, linked and in use; false if either shader or the link failed.
bool use_shader_program() {
    const GLuint vertex = compile_shader(GL_VERTEX_SHADER, VERTEX_SHADER, "vertex shader");
    const GLuint fragment = compile_shader(GL_FRAGMENT_SHADER, FRAGMENT_SHADER, "fragment shader");
    if (vertex == 0 || fragment == 0) {
        return false;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glBindAttribLocation(program, 0, "corner");
    glLinkProgram(program);
    warn_of_log("shader program", program, true);
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        tell_failure("shader program", "link");
        return false;
    }
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "picture"), 0);
    return true;
}

}  // namespace

bool init_webgl_display() {
    make_frame_image_view(frame_image, IMAGE_BYTES);
    if (!use_shader_program()) {
        return false;
    }

    GLuint quad = 0;
    glGenBuffers(1, &quad);
    glBindBuffer(GL_ARRAY_BUFFER, quad);
    glBufferData(GL_ARRAY_BUFFER, sizeof QUAD_CORNERS, QUAD_CORNERS, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);

    // A 400 x 400 texture: clamped at the edges and unfiltered, as WebGL 1 requires of a
    // size that is not a power of two, and as a picture shown pixel for pixel wants.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, GRID_SIZE, GRID_SIZE, 0, GL_RGB, GL_UNSIGNED_BYTE,
                 frame_image);
    return warn_of_gl_error("making the display");
}

// A lost context's own error is no fault: the loss is handled by its events.
bool warn_of_gl_error(const char* when) {
    const GLenum error = glGetError();
    if (error == GL_NO_ERROR || error == CONTEXT_LOST_WEBGL) {
        return true;
    }
    tell_gl_error(error, when);
    while (glGetError() != GL_NO_ERROR) {
    }
    return false;
}

void cover_webgl_viewport(int width, int height) {
    glViewport(0, 0, width, height);
}

// The browser shows the canvas when the animation frame's callback returns: there is
// no buffer swap to ask for.
void draw_webgl_picture() {
    upload_frame_image(GL_TEXTURE_2D, GRID_SIZE, GL_RGB, GL_UNSIGNED_BYTE);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, QUAD_VERTICES);
}
