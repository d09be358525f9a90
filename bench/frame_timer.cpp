// One frame's compute timed with the steady clock alone, beside the plain
// transcription, in alternating rounds on the benchmarks' stroke workload. Needs
// nothing but the core, so the same source runs natively and, built with emscripten,
// under node; scripts/bench sets the two side by side.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "display/colour_map.h"
#include "display/frame_sweep.h"
#include "field/heat_field.h"
#include "reference_kernels.h"
#include "workload.h"

namespace {

constexpr int WARM_UP_FRAMES = 3000;  // strokes and steps before measuring
constexpr int FRAMES = 100;           // frames per loop and round
constexpr int ROUNDS = 15;            // the median of these is reported

using Clock = std::chrono::steady_clock;

alignas(64) Grid workload;  // the field every round starts from
alignas(64) std::uint8_t plain_image[IMAGE_BYTES];

// Each timed loop and frame is a function of its own, called many times: V8 compiles a
// wasm function with its optimising compiler only for the calls after it has run a while,
// and main, which runs once, never gets that.
[[gnu::noinline]] void plain_frame() {
    reference_image(heat_field, plain_image);
    reference_step(heat_field);
}

// Microseconds a frame of work takes over FRAMES frames from the workload.
[[gnu::noinline]] double frame_us(void (*work)()) {
    std::memcpy(heat_field, workload, sizeof workload);
    const Clock::time_point start = Clock::now();
    for (int frame = 0; frame < FRAMES; ++frame) {
        work();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return 1e6 * seconds / FRAMES;
}

double median(std::array<double, ROUNDS> values) {
    std::sort(values.begin(), values.end());
    return values[ROUNDS / 2];
}

}  // namespace

// Prints "target NAME", then "frame_us" and "plain_us", the medians of the rounds;
// fails if the two loops do not end with the same picture.
int main() {
    warm_up_field(WARM_UP_FRAMES, [] { diffuse_step(); });
    std::memcpy(workload, heat_field, sizeof workload);
    std::array<double, ROUNDS> program{};
    std::array<double, ROUNDS> plain{};
    frame_us(fill_frame_image_and_step);  // each touches its code and memory once
    frame_us(plain_frame);
    for (int round = 0; round < ROUNDS; ++round) {
        program[round] = frame_us(fill_frame_image_and_step);
        plain[round] = frame_us(plain_frame);
    }
    // Each loop's last round started from the same field, so their last pictures must be
    // the same, or the figures are not worth having. Reading the plain picture here also
    // keeps the compiler from dropping the loop that writes it.
    if (std::memcmp(frame_image, plain_image, sizeof plain_image) != 0) {
        std::printf("the program's picture differs from the plain transcription's\n");
        return 1;
    }
    std::printf("target %s\nframe_us %.1f\nplain_us %.1f\n", frame_sweep_target(), median(program),
                median(plain));
    return 0;
}
