// The heat stamp: the only way heat enters the field. A Gaussian bump cut to a
// 9 x 9 square around a centre cell, added to what is there without any ceiling.
#pragma once

constexpr int STAMP_RADIUS = 4;        // the square reaches this many cells to each side
constexpr double STAMP_FALLOFF = 0.2;  // a cell at squared distance d2 gains exp(-0.2 * d2)

// Adds a bump centred on cell (cx, cy). Any int is accepted: the part of the square
// that lies outside the grid is cut off, so a centre far outside adds nothing.
void add_heat_stamp(int cx, int cy);
