// Frame-rate benchmark: the real draw_frame loop in a real window, beside the plain
// transcription of its kernels, the floor (the same clear, pixel transfer and swap
// with no compute) and the floor with the sweep's memory traffic alone, in
// alternating rounds with the same stroke workload. Reports the frame rates against
// the floor's, and the compute each frame costs inside the loop: its frame time less
// the floor's.
#include <GL/glut.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/colour_map.h"
#include "display/draw_frame.h"
#include "display/frame_sweep.h"
#include "field/heat_field.h"
#include "memory_sweep.h"
#include "processor_name.h"
#include "reference_kernels.h"
#include "workload.h"

namespace {

constexpr int WARM_UP_FRAMES = 2000;  // strokes and steps before the first round
constexpr int FRAMES = 400;           // frames per loop and round
constexpr int ROUNDS = 7;             // the median of these is reported
constexpr int LOOPS = 4;

using Clock = std::chrono::steady_clock;

enum Loop { PROGRAM, PLAIN, FLOOR, TRAFFIC };
constexpr std::array<const char*, LOOPS> LOOP_NAMES = {"program", "plain", "floor", "traffic"};

alignas(64) Grid start_field;
alignas(64) std::uint8_t other_image[IMAGE_BYTES];
std::array<std::array<double, ROUNDS>, LOOPS> fps{};
int loop = PROGRAM;
int round_number = -1;  // -1 is an unrecorded warm-up round
int frame = 0;
Clock::time_point loop_start;

void plain_frame() {
    glClear(GL_COLOR_BUFFER_BIT);
    reference_image(heat_field, other_image);
    glDrawPixels(GRID_SIZE, GRID_SIZE, GL_RGB, GL_UNSIGNED_BYTE, other_image);
    glutSwapBuffers();
    reference_step(heat_field);
    glutPostRedisplay();
}

// A few bytes change every frame, so that no cache of earlier pictures can help.
void floor_frame() {
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < 8; ++i) {
        other_image[(frame * 7919 + i * 60013) % IMAGE_BYTES] += 1;
    }
    glDrawPixels(GRID_SIZE, GRID_SIZE, GL_RGB, GL_UNSIGNED_BYTE, other_image);
    glutSwapBuffers();
    glutPostRedisplay();
}

// The floor plus the sweep's loads and stores with no arithmetic: the frame rate a
// sweep could reach if its compute were free.
void traffic_frame() {
    glClear(GL_COLOR_BUFFER_BIT);
    loads_and_stores_only();
    glDrawPixels(GRID_SIZE, GRID_SIZE, GL_RGB, GL_UNSIGNED_BYTE, frame_image);
    glutSwapBuffers();
    glutPostRedisplay();
}

double median(std::array<double, ROUNDS> values) {
    std::sort(values.begin(), values.end());
    return values[ROUNDS / 2];
}

// Microseconds a frame of loop l takes beyond a frame of the floor, from the medians:
// the compute that the loop adds to the transfer and the swap.
double compute_us(int l) {
    return 1e6 * (1.0 / median(fps[l]) - 1.0 / median(fps[FLOOR]));
}

void report() {
    std::printf("Frame loop on %s, %s target, %d rounds of %d frames each:\n",
                processor_name().c_str(), frame_sweep_target(), ROUNDS, FRAMES);
    std::printf("frames per second (median, then every round), and time a frame (median):\n");
    for (int l = 0; l < LOOPS; ++l) {
        std::printf("  %-8s %8.1f  [", LOOP_NAMES[l], median(fps[l]));
        for (const double f : fps[l]) {
            std::printf(" %.0f", f);
        }
        std::printf(" ]  %.0f µs\n", 1e6 / median(fps[l]));
    }
    const double program_us = compute_us(PROGRAM);
    const double plain_us = compute_us(PLAIN);
    std::printf(
        "| frames/s, program / floor (transfer and swap only), median of rounds | ≥ 0.85 | %.2f "
        "|\n",
        median(fps[PROGRAM]) / median(fps[FLOOR]));
    std::printf(
        "| frame-loop compute per frame, program (1/fps less 1/fps of the floor, "
        "medians of rounds) | — | %.0f µs |\n",
        program_us);
    std::printf("| frame-loop compute per frame, plain transcription | — | %.0f µs |\n", plain_us);
    if (program_us > 0.0) {
        std::printf("| frame-loop compute speed-up over the plain transcription | — | %.2f × |\n",
                    plain_us / program_us);
    } else {  // the program's frames are as fast as the floor's, within the noise
        std::printf("| frame-loop compute speed-up over the plain transcription | — | n/a |\n");
    }
    std::printf(
        "| frames/s, loads and stores alone / floor (the ceiling of one sweep) | — | %.2f |\n",
        median(fps[TRAFFIC]) / median(fps[FLOOR]));
}

// The display callback: one frame of the current loop, with the stroke workload.
void bench_frame() {
    if (frame == 0) {
        std::memcpy(heat_field, start_field, sizeof start_field);
        loop_start = Clock::now();
    }
    if (loop != FLOOR && frame % STAMP_EVERY == 0) {
        stroke_stamp(WARM_UP_FRAMES + frame);
    }
    switch (loop) {
        case PROGRAM:
            draw_frame();
            break;
        case PLAIN:
            plain_frame();
            break;
        case TRAFFIC:
            traffic_frame();
            break;
        default:
            floor_frame();
            break;
    }
    if (++frame < FRAMES) {
        return;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - loop_start).count();
    if (round_number >= 0) {
        fps[loop][round_number] = FRAMES / seconds;
    }
    frame = 0;
    if (++loop == LOOPS) {
        loop = PROGRAM;
        if (++round_number == ROUNDS) {
            report();
            std::exit(0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    warm_up_field(WARM_UP_FRAMES, [] { diffuse_step(); });
    std::memcpy(start_field, heat_field, sizeof start_field);
    reference_image(heat_field, other_image);

    glutInit(&argc, argv);
    glutInitWindowSize(GRID_SIZE, GRID_SIZE);
    glutInitWindowPosition(30, 30);
    glutInitDisplayMode(GLUT_DOUBLE | GLUT_RGB);
    glutCreateWindow("heat2d frame rate");
    glutDisplayFunc(bench_frame);
    glutMainLoop();
    return 0;
}
