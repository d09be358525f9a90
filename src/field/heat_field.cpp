// The diffusion step: forward time, centred space, with a Dirichlet border of zero.
// Each interior cell becomes its old value plus 0.1 times the discrete Laplacian,
// summed in a fixed order so that every result is reproducible to the bit.
#include "field/heat_field.h"

alignas(64) double heat_field[GRID_SIZE][GRID_SIZE];

void diffuse_step() {
    // The next state is built apart so that every read sees the field before the step.
    double scratch_field[GRID_SIZE][GRID_SIZE];
    for (auto& column : scratch_field) {
        for (double& cell : column) {
            cell = 0.0;
        }
    }
    for (int x = 1; x < GRID_SIZE - 1; ++x) {
        for (int y = 1; y < GRID_SIZE - 1; ++y) {
            const double lap = heat_field[x - 1][y] + heat_field[x][y - 1] + heat_field[x + 1][y] +
                               heat_field[x][y + 1] - 4.0 * heat_field[x][y];
            scratch_field[x][y] = lap * DIFFUSION_RATE + heat_field[x][y];
        }
    }
    for (int x = 0; x < GRID_SIZE; ++x) {
        for (int y = 0; y < GRID_SIZE; ++y) {
            heat_field[x][y] = scratch_field[x][y];
        }
    }
}
