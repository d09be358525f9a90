// The heat field: 400 x 400 cells of a diffusing quantity, and its time step.
// Cell (x, y) counts x from the left edge and y from the bottom edge; storage is
// x-major, so heat_field[x] is one column of GRID_SIZE cells. The border ring is
// held at zero by the step.
#pragma once

constexpr int GRID_SIZE = 400;          // cells per side of the field and of the picture
constexpr double DIFFUSION_RATE = 0.1;  // factor applied to the discrete Laplacian per step

// The whole model; zero at start, changed by diffuse_step and add_heat_stamp.
extern double heat_field[GRID_SIZE][GRID_SIZE];

// Advances heat_field by one explicit five-point step with a zero border.
void diffuse_step();
