// One frame's compute: the picture of the field as it stands, then the field's next
// step. Both come out exactly as fill_frame_image followed by diffuse_step would
// make them; GL-free, so every shell and the tests share it.
#pragma once

// Writes the picture of heat_field into frame_image, then advances heat_field one step.
void fill_frame_image_and_step();

// The SIMD target the run-time dispatch picks for the frame sweep on this processor,
// as Highway names it: "AVX2", "AVX3", "NEON", "SCALAR" and so on.
const char* frame_sweep_target();
