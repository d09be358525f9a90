// Memory over many frames: drawing, stepping and painting allocate nothing from the
// heap. Every operator new in this test program is counted, and glibc's own count of
// allocated bytes must not move either.
#include <gtest/gtest.h>
#include <malloc.h>

#include <GL/glut.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/pointer_input.h"
#include "display/draw_frame.h"
#include "field/heat_field.h"
#include "recording_toolkit.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
// The operator new above takes its memory from malloc, so free is the matching release.
// Kept out of line: inlined, GCC would take new and free for a mismatched pair.
namespace {
__attribute__((noinline)) void release(void* p) noexcept {
    std::free(p);
}
}  // namespace
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t /*size*/) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t /*size*/) noexcept {
    release(p);
}

namespace {

TEST(FrameMemory, HundredsOfPaintedFramesAllocateNothing) {
    std::memset(heat_field, 0, sizeof heat_field);
    set_toolkit_recording(false);
    draw_frame();  // the first call picks the SIMD target
    const long news_before = allocations;
    const std::size_t bytes_before = mallinfo2().uordblks;
    for (int frame = 0; frame < 400; ++frame) {
        if (frame % 4 == 0) {
            on_mouse_button(GLUT_LEFT_BUTTON, GLUT_DOWN, frame % 400, 150);
            on_mouse_drag(frame % 400 + 3, 160);
            on_mouse_button(GLUT_LEFT_BUTTON, GLUT_UP, frame % 400 + 3, 160);
        }
        draw_frame();
    }
    const long news = allocations - news_before;
    const std::size_t bytes_after = mallinfo2().uordblks;
    set_toolkit_recording(true);
    EXPECT_EQ(news, 0);
    EXPECT_EQ(bytes_after, bytes_before);
}

}  // namespace
