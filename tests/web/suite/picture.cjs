// The picture as the checks judge it: a screenshot (PNG) cut to the canvas's device
// pixels, read back to its 400 x 400 cells; whether each cell shows as one solid block;
// and the measures of heat: warm cells, a stamp's centre, a trail, cold far away.
// Images are { width, height, data } with RGBA rows top-down.
'use strict';

const assert = require('node:assert/strict');
const { PNG } = require('./npm.cjs')('pngjs');

const SIZE = 400; // the field's cells, and the picture's pixels, per side
const COLD = [0, 76, 255]; // the colour of a cell holding 0
const LAYOUT_SLACK = 1 / 64; // CSS pixels a layout position may lie off, Chromium's layout unit
const EDGE_MARGIN = 0.02; // cells either side of a cell's edge where nearest sampling may pick either
const STAMP_CORE = 3; // cells either side of a fresh stamp's centre that all differ in colour
const FAR = 60; // cells this far from any heat added stay exactly cold ...
const MAX_FRAMES_FOR_FAR = 250; // ... for this many frames: what the spread brings is below 1e-16
const BLOB_RADIUS = 30; // cells around a stamp counted as its heat
const CENTRE_TOLERANCE = 0.1; // cells a blob's centre may lie from its stamp's centre
const TRAIL_END_STEP = 4; // cells beyond a trail's end over which it must cool

const decode = (png) => PNG.sync.read(png);
const save = (file, image) => require('node:fs').writeFileSync(file, PNG.sync.write(image));

const pixel = (image, x, y) => {
  const at = (y * image.width + x) * 4;
  return [image.data[at], image.data[at + 1], image.data[at + 2]];
};
const colourKey = (image, x, y) => image.data.readUIntBE((y * image.width + x) * 4, 3);

function crop(image, left, top, width, height) {
  const data = Buffer.alloc(width * height * 4);
  for (let y = 0; y < height; y++) {
    image.data.copy(data, y * width * 4, ((top + y) * image.width + left) * 4,
      ((top + y) * image.width + left + width) * 4);
  }
  return { width, height, data };
}

// The canvas's screen pixels from a screenshot of the view: rect is the canvas's CSS box,
// ratio the device pixel ratio. The page puts the canvas on whole device pixels, within
// the layout's slack; a box that is not is an error.
function canvasCut(png, rect, ratio) {
  const shot = decode(png);
  const box = [rect.left, rect.top, rect.width, rect.height].map((v) => v * ratio);
  assert.ok(box.every((v) => Math.abs(v - Math.round(v)) <= LAYOUT_SLACK * ratio),
    `the canvas ${JSON.stringify(rect)} at ratio ${ratio} is not on whole device pixels`);
  const [left, top, width, height] = box.map(Math.round);
  assert.ok(left >= 0 && top >= 0 && left + width <= shot.width && top + height <= shot.height,
    `the canvas ${JSON.stringify(rect)} is not wholly in the ${shot.width} x ${shot.height} screenshot`);
  return crop(shot, left, top, width, height);
}

// The 400 x 400 cells of the canvas's screen pixels, each read at the middle of the
// block of screen pixels that shows it.
function cellsOf(shot) {
  assert.ok(shot.width >= SIZE && shot.height >= SIZE,
    `the canvas is shown smaller than its cells: ${shot.width} x ${shot.height}`);
  const data = Buffer.alloc(SIZE * SIZE * 4);
  for (let y = 0; y < SIZE; y++) {
    const row = Math.floor(((y + 0.5) * shot.height) / SIZE);
    for (let x = 0; x < SIZE; x++) {
      const from = (row * shot.width + Math.floor(((x + 0.5) * shot.width) / SIZE)) * 4;
      shot.data.copy(data, (y * SIZE + x) * 4, from, from + 4);
    }
  }
  return { width: SIZE, height: SIZE, data };
}

// Cells from RGB bytes, row 0 at the top (as read from the canvas by paint_and_read.js).
function fromRgb(bytes) {
  const data = Buffer.alloc(SIZE * SIZE * 4);
  for (let i = 0; i < SIZE * SIZE; i++) {
    bytes.copy(data, i * 4, i * 3, i * 3 + 3);
    data[i * 4 + 3] = 255;
  }
  return { width: SIZE, height: SIZE, data };
}

// The cell a screen pixel along a side length pixels long shows: -1 when its middle lies
// within EDGE_MARGIN of a cell's edge, where nearest sampling may pick either.
function cellOf(i, length) {
  const where = ((i + 0.5) * SIZE) / length;
  const fraction = where - Math.floor(where);
  return fraction > EDGE_MARGIN && fraction < 1 - EDGE_MARGIN ? Math.floor(where) : -1;
}

// How many screen pixels of the canvas differ from the colour of their cell (blended
// with their neighbours by smoothing, or cut by an uneven scale), not counting those
// right on a cell's edge when the scale is not whole.
function blocksNotSolid(shot) {
  const whole = shot.width % SIZE === 0 && shot.height % SIZE === 0;
  const middle = (cell, length) => Math.floor(((cell + 0.5) * length) / SIZE);
  let differ = 0;
  for (let y = 0; y < shot.height; y++) {
    const cellY = whole ? Math.floor((y * SIZE) / shot.height) : cellOf(y, shot.height);
    for (let x = 0; x < shot.width && cellY >= 0; x++) {
      const cellX = whole ? Math.floor((x * SIZE) / shot.width) : cellOf(x, shot.width);
      if (cellX >= 0 && colourKey(shot, x, y)
        !== colourKey(shot, middle(cellX, shot.width), middle(cellY, shot.height))) differ++;
    }
  }
  return differ;
}

// The sizes in screen pixels of the cells around each stamp, along the screen row and
// column through its centre: within STAMP_CORE cells of a fresh stamp's centre every
// cell has a colour of its own, so each run of one colour is one cell.
function cellSizes(shot, stamps) {
  const sizes = new Set();
  for (const [x, y] of stamps) {
    const row = Math.floor(((y + 0.5) * shot.height) / SIZE);
    const column = Math.floor(((x + 0.5) * shot.width) / SIZE);
    for (const [read, centre, length] of [[(i) => colourKey(shot, i, row), x, shot.width],
      [(i) => colourKey(shot, column, i), y, shot.height]]) {
      const first = Math.floor(((centre - STAMP_CORE) * length) / SIZE);
      const last = Math.ceil(((centre + STAMP_CORE + 1) * length) / SIZE);
      const runs = [];
      for (let i = first; i < last; i++) {
        if (i > first && read(i) === read(i - 1)) runs[runs.length - 1] += 1;
        else runs.push(1);
      }
      for (const run of runs.slice(1, -1)) sizes.add(run); // the first and last may be cut
    }
  }
  return sizes;
}

// Every screen pixel differs in size by one device pixel at most, around the stamps.
function assertCellSizes(shot, stamps) {
  const sizes = [...cellSizes(shot, stamps)].sort();
  const allowed = [Math.floor(shot.width / SIZE), Math.ceil(shot.width / SIZE)];
  assert.ok(sizes.length > 0 && sizes.every((size) => allowed.includes(size)),
    `cells ${sizes} device pixels wide, not ${allowed}`);
}

const isCold = (image, x, y) => pixel(image, x, y).every((v, i) => v === COLD[i]);

// [x, y, red] of every cell of a 400 x 400 picture that is not the cold colour.
function warmPixels(image) {
  const warm = [];
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) {
      if (!isCold(image, x, y)) warm.push([x, y, pixel(image, x, y)[0]]);
    }
  }
  return warm;
}

const allCold = (image) => warmPixels(image).length === 0;

// How many colours the image shows.
function colours(image) {
  const seen = new Set();
  for (let i = 0; i < image.width * image.height; i++) seen.add(image.data.readUIntBE(i * 4, 3));
  return seen.size;
}

// The red-weighted centre of the warm cells within BLOB_RADIUS of (x, y); null if none.
function blobCentre(warm, x, y) {
  const blob = warm.filter(([px, py]) => Math.max(Math.abs(px - x), Math.abs(py - y)) <= BLOB_RADIUS);
  const weight = blob.reduce((sum, [, , red]) => sum + red, 0);
  if (weight === 0) return null;
  return [blob.reduce((sum, [px, , red]) => sum + px * red, 0) / weight,
    blob.reduce((sum, [, py, red]) => sum + py * red, 0) / weight];
}

// Each stamp's heat is centred on its cell, within tolerance along x and y.
function assertHeatCentred(image, stamps, tolerance = CENTRE_TOLERANCE) {
  const warm = warmPixels(image);
  for (const [x, y] of stamps) {
    const centre = blobCentre(warm, x, y);
    assert.ok(centre, `no heat where the stamp at (${x}, ${y}) should be`);
    assert.ok(Math.abs(centre[0] - x) <= tolerance && Math.abs(centre[1] - y) <= tolerance,
      `the heat of the stamp at (${x}, ${y}) is centred at (${centre.map((c) => c.toFixed(2))})`);
  }
}

// Every cell farther than FAR from all the heated cells is exactly cold, frames after
// the heat was added.
function assertFarIsCold(image, heated, frames) {
  assert.ok(frames < MAX_FRAMES_FOR_FAR, `too many frames for the far check: ${frames}`);
  const far = warmPixels(image).filter(([x, y]) =>
    heated.every(([hx, hy]) => Math.max(Math.abs(x - hx), Math.abs(y - hy)) > FAR));
  assert.deepEqual(far.slice(0, 5), [], `${far.length} warm cells far from the heat`);
}

// A trail of stamp centres, drawn rightwards, is warm all along and cools steadily from
// its end rightwards (so it was painted to the release point and not beyond), and
// nothing far away is warm.
function assertTrail(image, trail, frames) {
  const cold = trail.filter(([x, y]) => pixel(image, x, y)[0] === 0);
  assert.deepEqual(cold.slice(0, 5), [], `${cold.length} trail points left without heat`);
  const [endX, endY] = trail[trail.length - 1];
  const reds = Array.from({ length: TRAIL_END_STEP + 1 }, (_, i) => pixel(image, endX + i, endY)[0]);
  assert.ok(reds.every((red, i) => i === 0 || red <= reds[i - 1]) && reds[0] > reds[TRAIL_END_STEP],
    `the trail does not end at the release point: red from there on ${reds}`);
  assertFarIsCold(image, trail, frames);
}

// WCAG's contrast of two sRGB colours.
function contrast(first, second) {
  const luminance = (rgb) => {
    const [r, g, b] = rgb.map((c) => {
      const v = c / 255;
      return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [lighter, darker] = [luminance(first), luminance(second)].sort((a, b) => b - a);
  return (lighter + 0.05) / (darker + 0.05);
}

module.exports = { SIZE, COLD, LAYOUT_SLACK, decode, save, pixel, canvasCut, cellsOf, fromRgb,
  blocksNotSolid, assertCellSizes, warmPixels, allCold, colours, blobCentre,
  assertHeatCentred, assertFarIsCold, assertTrail, contrast, isCold };
