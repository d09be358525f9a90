// The benchmarks' workload: a field with heat everywhere, made the way a user makes
// it, by strokes of stamps that are left to spread for a while.
#pragma once

#include <cmath>

#include "field/heat_field.h"
#include "field/heat_stamp.h"

constexpr int STAMP_EVERY = 4;  // frames between two stamps of the stroke

// The stamp centre of the stroke at frame number frame: a Lissajous curve over the field.
inline void stroke_stamp(int frame) {
    const double t = frame * 0.013;
    add_heat_stamp(static_cast<int>(200.0 + 180.0 * std::sin(3.0 * t)),
                   static_cast<int>(200.0 + 180.0 * std::sin(2.0 * t + 0.5)));
}

// Fills heat_field by drawing the stroke over the given number of frames.
template <typename Step>
void warm_up_field(int frames, Step step) {
    for (int frame = 0; frame < frames; ++frame) {
        if (frame % STAMP_EVERY == 0) {
            stroke_stamp(frame);
        }
        step();
    }
}
