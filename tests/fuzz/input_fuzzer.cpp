// Fuzzer over everything that can reach the field: button and motion events, reshapes,
// stamps, steps and whole frames, with any ints. After every operation it checks what
// must always hold; AddressSanitizer catches any access outside the arrays.
//
// Input: a sequence of operations, each an opcode byte and its int arguments. An int is
// one byte k: below 128 it picks INTERESTING[k % size], else the next four bytes are it.
#include <GL/glut.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/pointer_cell.h"
#include "app/pointer_input.h"
#include "app/window.h"
#include "display/colour_map.h"
#include "display/draw_frame.h"
#include "field/heat_field.h"
#include "field/heat_stamp.h"
#include "recording_toolkit.h"
#include "reference_kernels.h"

namespace {

constexpr int MAX_HEAVY = 2;  // steps and frames per input, to keep each run short
constexpr std::array INTERESTING = {0,   1,   2,   3,       4,           5,           -1,
                                    -4,  -5,  150, 200,     395,         399,         400,
                                    403, 404, 500, INT_MIN, INT_MIN + 1, INT_MAX - 4, INT_MAX};

enum Operation { BUTTON, DRAG, RESHAPE, STAMP, STEP, FRAME, OPERATIONS };

long long operations = 0;

class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t next_byte() { return at_ < size_ ? data_[at_++] : 0; }
    int next_int() {
        const std::uint8_t k = next_byte();
        if (k < 128) {
            return INTERESTING[k % INTERESTING.size()];
        }
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) {
            bits |= static_cast<std::uint32_t>(next_byte()) << (8 * i);
        }
        int value = 0;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

alignas(64) Grid before;
alignas(64) std::uint8_t expected_image[IMAGE_BYTES];

[[noreturn]] void fail(const char* what, int x, int y) {
    std::fprintf(stderr, "invariant broken: %s at cell (%d, %d)\n", what, x, y);
    std::abort();
}

// The checks walk the whole field after every operation; they index it only within
// its bounds, so they are left out of sanitizing and coverage to keep runs fast.
#define UNCHECKED __attribute__((no_sanitize("address", "undefined", "coverage")))

UNCHECKED bool same_bits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

UNCHECKED bool same_column(const double* a, const double* b) {
    std::uint64_t differ = 0;
    for (int y = 0; y < GRID_SIZE; ++y) {
        differ |= std::bit_cast<std::uint64_t>(a[y]) ^ std::bit_cast<std::uint64_t>(b[y]);
    }
    return differ == 0;
}

// Brings `before` up to date with the field, after the checks of an operation passed.
UNCHECKED void remember_field() {
    for (int x = 0; x < GRID_SIZE; ++x) {
        for (int y = 0; y < GRID_SIZE; ++y) {
            before[x][y] = heat_field[x][y];
        }
    }
}

// The light operations (events, reshapes, stamps) are checked together: each marks the
// stamp square it must have added, and one pass then checks the whole field.
bool stamped[GRID_SIZE][GRID_SIZE];
bool any_stamped = false;

UNCHECKED void expect_stamp(Cell centre) {
    const long long x0 = std::max(centre.x - 4LL, 0LL);
    const long long x1 = std::min(centre.x + 4LL, GRID_SIZE - 1LL);
    const long long y0 = std::max(centre.y - 4LL, 0LL);
    const long long y1 = std::min(centre.y + 4LL, GRID_SIZE - 1LL);
    for (long long x = x0; x <= x1; ++x) {
        for (long long y = y0; y <= y1; ++y) {
            stamped[x][y] = true;
            any_stamped = true;
        }
    }
}

// Since `before`, exactly the marked cells changed, each gained heat and is finite.
UNCHECKED void check_stamps() {
    for (int x = 0; x < GRID_SIZE; ++x) {
        if (!any_stamped) {
            if (!same_column(heat_field[x], before[x])) {
                fail("changed outside any stamp", x, -1);
            }
            continue;
        }
        for (int y = 0; y < GRID_SIZE; ++y) {
            const double now = heat_field[x][y];
            if (!stamped[x][y] && !same_bits(now, before[x][y])) {
                fail("changed outside any stamp", x, y);
            }
            if (stamped[x][y] && !(now > before[x][y] && std::isfinite(now))) {
                fail("stamp did not add heat", x, y);
            }
        }
    }
    if (any_stamped) {
        remember_field();
        std::memset(stamped, 0, sizeof stamped);
        any_stamped = false;
    }
}

// After a step: finite, non-negative, zero border, and the interior within the old range.
// Afterwards `before` is up to date.
UNCHECKED void check_step() {
    double old_max = 0.0;
    double old_min = INFINITY;
    for (const auto& column : before) {
        for (const double v : column) {
            old_max = std::max(old_max, v);
            old_min = std::min(old_min, v);
        }
    }
    const double slack = old_max * 4e-16 + 1e-300;
    for (int x = 0; x < GRID_SIZE; ++x) {
        for (int y = 0; y < GRID_SIZE; ++y) {
            const double v = heat_field[x][y];
            const bool border = x == 0 || y == 0 || x == GRID_SIZE - 1 || y == GRID_SIZE - 1;
            if (!std::isfinite(v) || v < 0.0) {
                fail("not finite or negative", x, y);
            }
            if (border && v != 0.0) {
                fail("border not zero", x, y);
            }
            if (!border && (v > old_max + slack || v < old_min - slack)) {
                fail("step left the old range", x, y);
            }
        }
    }
    remember_field();
}

void run(Reader& input) {
    int heavy = 0;
    while (!input.done()) {
        ++operations;
        switch (input.next_byte() % OPERATIONS) {
            case BUTTON: {
                const int button = input.next_int();
                const int state = input.next_int();
                const int x = input.next_int();
                const int y = input.next_int();
                const bool paints = button == GLUT_LEFT_BUTTON && state == GLUT_DOWN;
                const Cell cell = pointer_to_cell(x, y, window_height);
                on_mouse_button(button, state, x, y);
                if (paints) {
                    expect_stamp(cell);
                }
                if (last_button != button) {
                    fail("last button not recorded", button, state);
                }
                break;
            }
            case DRAG: {
                const int x = input.next_int();
                const int y = input.next_int();
                const bool paints = last_button == GLUT_LEFT_BUTTON;
                const Cell cell = pointer_to_cell(x, y, window_height);
                on_mouse_drag(x, y);
                if (paints) {
                    expect_stamp(cell);
                }
                break;
            }
            case RESHAPE: {
                const int width = input.next_int();
                const int height = input.next_int();
                resize_viewport(width, height);
                if (window_height != height) {
                    fail("height not recorded", width, height);
                }
                break;
            }
            case STAMP: {
                const int x = input.next_int();
                const int y = input.next_int();
                add_heat_stamp(x, y);
                expect_stamp(Cell{x, y});
                break;
            }
            case STEP:
                if (heavy++ < MAX_HEAVY) {
                    check_stamps();
                    diffuse_step();
                    check_step();
                }
                break;
            default:
                if (heavy++ < MAX_HEAVY) {
                    check_stamps();
                    reference_image(before, expected_image);
                    draw_frame();
                    check_step();
                    if (std::memcmp(frame_image, expected_image, IMAGE_BYTES) != 0) {
                        fail("picture differs from the plain mapping", -1, -1);
                    }
                }
                break;
        }
    }
    check_stamps();
}

void report_operations() {
    std::fprintf(stderr, "operations fuzzed: %lld\n", operations);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    set_toolkit_recording(false);
    std::atexit(report_operations);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Every input starts from the program's state at start-up.
    std::memset(heat_field, 0, sizeof heat_field);
    last_button = GLUT_LEFT_BUTTON;
    window_height = GRID_SIZE;
    remember_field();
    Reader input(data, size);
    run(input);
    return 0;
}
