// The heat2d page in Firefox: Debian's firefox-esr, headless, driven over WebDriver BiDi
// by puppeteer-core. Real mouse, touch, wheel and key input, painting with the keys; the
// picture read back from screenshots cut to the canvas, or from the canvas at an exact
// frame; every test ends with no error or warning in the console,
// in the page's own log (window.heat2d.log) or among the page's requests; the page adds
// few names to its window, one of them its hooks object.
//
// Usage: node firefox_test.cjs BUILD_DIR NPM_DIR   (BUILD_DIR holds the built page;
// NPM_DIR holds node_modules with puppeteer-core). Run it under run_isolated.py.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const { createRequire } = require('node:module');
const { after, afterEach, before, beforeEach, describe, it } = require('node:test');
const zlib = require('node:zlib');

const FIREFOX = '/usr/bin/firefox-esr';
const TITLE = 'partielle Differentialgleichungen';
const SIZE = 400; // the field's cells, and the picture's pixels, per side
const COLD = [0, 76, 255]; // the colour of a cell holding 0
const VIEWPORT = { width: 600, height: 700 }; // the view of most tests, in CSS pixels
const FILL = 0.85; // the least side of the picture, as a part of the view's shorter side
const LAYOUT_SLACK = 1 / 64; // CSS pixels a layout position may lie off a device pixel
const LOAD_TIMEOUT = 20000; // ms for the page to draw its first picture
const FAR = 60; // pixels this far from any heat added stay exactly cold ...
const MAX_FRAMES_FOR_FAR = 250; // ... for this many frames
const BLOB_RADIUS = 30; // pixels around a press counted as its heat
const CENTRE_TOLERANCE = 0.1; // cells a blob's centre may lie from its stamp's centre
const EDGE_MARGIN = 0.02; // cells either side of a cell edge, where nearest sampling picks either
const STAMP_CORE = 3; // cells either side of a fresh stamp's centre that all differ in colour
const TEST_TIMEOUT = 60000; // ms for one test
// A walk of views, larger, smaller and turned, each one's fit compared with a fresh load's.
const RESIZE_WALK = [{ width: 1280, height: 800 }, { width: 1920, height: 1080 }, VIEWPORT,
  { width: 1100, height: 1000 }, { width: 700, height: 600 }, VIEWPORT];
// Pixel ratios one after another at the same CSS size, as a window moved between screens.
const RATIO_WALK = [1.5, 1.25, 2.625, 2, 1];
const LOSSES = 6; // times the context-loss test loses the context
const STILL_WHILE_LOST = 500; // ms the frame counter must stand still while it is lost
const MARKER_START = [200, 200]; // the keys' marker's first cell
const KEY_CELL = [137, 251]; // the cell the keys and a click are compared on
const FRAMES_AFTER_PRESS = 40; // frames after a press at which two loads' pictures are compared
const LEAST_OUTLINE = 2; // CSS pixels of the focus ring at least ...
const LEAST_CONTRAST = 3; // ... and its contrast against the background, #202020
const TRAIL_END_STEP = 4; // pixels beyond a trail's end over which it must cool
// The course's page with the page in a frame, and the page's variants, as the Python
// tests' servers serve them (page_checks.py).
const HOST_PAGE = path.join(__dirname, 'host.html');
const VARIANTS = JSON.parse(fs.readFileSync(path.join(__dirname, 'page_variants.json'), 'utf8'));
delete VARIANTS['//'];
const FRAMES = [[300, 300], [480, 360], [560, 315], [800, 450]]; // frames a course page gives it
const FRAME_FILL = 0.75; // the least side of the picture in a frame, of its shorter side
const SANDBOX = 'allow-scripts'; // a sandboxed frame as one embeds a page one does not own
const FRAME_CELL = [150, 250]; // the cell the checks in a frame paint on
const SHADER_FAILURES = ['compile-does-nothing', 'link-does-nothing', 'shader-syntax-error'];
const MOST_NAMES_ADDED = 3; // names the page, heat2d.js with it, may add to its window
// What the hooks object window.heat2d holds, as added_names.js reports it.
const HOOKS = { framesDrawn: 'function', picturesDrawn: 'function', log: 'array',
  program: 'function' };
const ADDED_NAMES = fs.readFileSync(path.join(__dirname, 'added_names.js'), 'utf8');
const CONTENT_TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.png': 'image/png',
  '.svg': 'image/svg+xml', '.wasm': 'application/wasm' };

const [buildDir, npmDir] = process.argv.slice(2).map((dir) => path.resolve(dir));
if (!buildDir || !npmDir) {
  console.error('usage: node firefox_test.cjs BUILD_DIR NPM_DIR');
  process.exit(2);
}
const puppeteer = createRequire(path.join(npmDir, 'package.json'))('puppeteer-core');

// ---- Pictures --------------------------------------------------------------------------

// Decodes an 8-bit, non-interlaced PNG (as browsers write screenshots) to
// { width, height, channels, data } with rows top-down.
function decodePng(png) {
  const width = png.readUInt32BE(16);
  const height = png.readUInt32BE(20);
  const [depth, colourType, , , interlace] = png.subarray(24, 29);
  const channels = { 2: 3, 6: 4 }[colourType];
  assert.ok(depth === 8 && channels && interlace === 0, 'an unexpected kind of PNG');
  const parts = [];
  for (let at = 8; at < png.length;) {
    const length = png.readUInt32BE(at);
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') {
      parts.push(png.subarray(at + 8, at + 8 + length));
    }
    at += length + 12;
  }
  const raw = zlib.inflateSync(Buffer.concat(parts));
  const stride = width * channels;
  const data = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? data[y * stride + i - channels] : 0; // left
      const b = y > 0 ? data[(y - 1) * stride + i] : 0; // above
      const c = i >= channels && y > 0 ? data[(y - 1) * stride + i - channels] : 0; // above left
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a
        : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predictor = [0, a, b, (a + b) >> 1, paeth][filter];
      data[y * stride + i] = (line[i] + predictor) & 0xff;
    }
  }
  return { width, height, channels, data };
}

// The block of screen pixels [x0, x1) x [y0, y1) that shows canvas pixel (x, y): rect is
// the canvas's CSS box in the viewport, ratio the device pixel ratio. Each screen pixel
// belongs to the cell its middle falls in.
function screenBlock(rect, ratio, x, y) {
  const scale = (rect.width * ratio) / SIZE;
  const left = rect.left * ratio;
  const top = rect.top * ratio;
  return [Math.round(left + x * scale), Math.round(left + (x + 1) * scale),
    Math.round(top + y * scale), Math.round(top + (y + 1) * scale)];
}

// The canvas's 400 x 400 pixels (RGB, rows top-down) from a screenshot of the viewport,
// each read at the centre of the block of screen pixels that shows it.
function canvasPicture(png, rect, ratio) {
  const shot = decodePng(png);
  const scale = (rect.width * ratio) / SIZE;
  assert.ok(scale >= 1, `the canvas is shown smaller than its pixels: ${JSON.stringify(rect)}`);
  const [left, , top] = screenBlock(rect, ratio, 0, 0);
  const [, right, , bottom] = screenBlock(rect, ratio, SIZE - 1, SIZE - 1);
  assert.ok(left >= 0 && top >= 0 && right <= shot.width && bottom <= shot.height,
    'the canvas is not wholly in view');
  const picture = Buffer.alloc(SIZE * SIZE * 3);
  for (let y = 0; y < SIZE; y++) {
    const row = Math.floor((rect.top + ((y + 0.5) * rect.height) / SIZE) * ratio);
    for (let x = 0; x < SIZE; x++) {
      const column = Math.floor((rect.left + ((x + 0.5) * rect.width) / SIZE) * ratio);
      const from = (row * shot.width + column) * shot.channels;
      shot.data.copy(picture, (y * SIZE + x) * 3, from, from + 3);
    }
  }
  return picture;
}

// The canvas's screen pixels in a decoded screenshot: its side in screen pixels and the
// colour at a screen pixel of it.
function canvasPixels(png, rect, ratio) {
  const shot = decodePng(png);
  const left = Math.round(rect.left * ratio);
  const top = Math.round(rect.top * ratio);
  const at = (x, y) => shot.data.readUIntBE(((top + y) * shot.width + left + x) * shot.channels, 3);
  return { side: Math.round(rect.width * ratio), at };
}

// The cell a screen pixel along a side of side pixels shows: the one its middle falls
// in; -1 when the middle lies within EDGE_MARGIN of a cell's edge, where nearest
// sampling may pick either.
function cellOf(i, side) {
  const where = ((i + 0.5) * SIZE) / side;
  const fraction = where - Math.floor(where);
  return fraction > EDGE_MARGIN && fraction < 1 - EDGE_MARGIN ? Math.floor(where) : -1;
}

// The screen pixels of the canvas that differ from the colour of their cell, read in the
// middle of the cell's block (blended with their neighbours by smoothing, or cut by an
// uneven scale), as [x, y] of their cells.
function mixedBlocks(png, rect, ratio) {
  const { side, at } = canvasPixels(png, rect, ratio);
  const middle = (cell) => Math.floor(((cell + 0.5) * side) / SIZE);
  const mixed = [];
  for (let y = 0; y < side; y++) {
    const cellY = cellOf(y, side);
    for (let x = 0; x < side && cellY >= 0; x++) {
      const cellX = cellOf(x, side);
      if (cellX >= 0 && at(x, y) !== at(middle(cellX), middle(cellY))) mixed.push([cellX, cellY]);
    }
  }
  return mixed;
}

// The sizes in screen pixels of the cells around each stamp, along the screen row and
// column through its centre: within STAMP_CORE cells of a fresh stamp's centre every
// cell has a colour of its own, so each run of one colour is one cell.
function cellSizes(png, rect, ratio, stamps) {
  const { side, at } = canvasPixels(png, rect, ratio);
  const sizes = new Set();
  for (const [x, y] of stamps) {
    const row = Math.floor(((y + 0.5) * side) / SIZE);
    const column = Math.floor(((x + 0.5) * side) / SIZE);
    for (const [read, centre] of [[(i) => at(i, row), x], [(i) => at(column, i), y]]) {
      const first = Math.floor(((centre - STAMP_CORE) * side) / SIZE);
      const last = Math.ceil(((centre + STAMP_CORE + 1) * side) / SIZE);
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

const pixel = (picture, x, y) => [...picture.subarray((y * SIZE + x) * 3, (y * SIZE + x + 1) * 3)];

// [x, y, red] of every pixel that is not the cold colour.
function warmPixels(picture) {
  const warm = [];
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) {
      const [red, green, blue] = pixel(picture, x, y);
      if (red !== COLD[0] || green !== COLD[1] || blue !== COLD[2]) warm.push([x, y, red]);
    }
  }
  return warm;
}

// The red-weighted centre of the warm pixels within BLOB_RADIUS of (x, y); null if none.
function blobCentre(warm, x, y) {
  const near = ([px, py]) => Math.max(Math.abs(px - x), Math.abs(py - y)) <= BLOB_RADIUS;
  const blob = warm.filter(near);
  const weight = blob.reduce((sum, [, , red]) => sum + red, 0);
  if (weight === 0) return null;
  return [blob.reduce((sum, [px, , red]) => sum + px * red, 0) / weight,
    blob.reduce((sum, [, py, red]) => sum + py * red, 0) / weight];
}

// Where a press on canvas pixel (x, y) centres its stamp: cell (x, 400 - y), which is
// shown one row above the pixel.
const stampCentre = ([x, y]) => [x, y - 1];

// The points of a painted path left without heat, read at their stamps' centres.
const coldOnTrail = (picture, points) =>
  points.filter((point) => pixel(picture, ...stampCentre(point))[0] === 0);

// The warm pixels farther than FAR from every heated point.
const warmFarFrom = (picture, heated) => warmPixels(picture).filter(([x, y]) =>
  heated.every(([hx, hy]) => Math.max(Math.abs(x - hx), Math.abs(y - hy)) > FAR));

// Moves six pixels apart, so that the stamps overlap; the last one well beyond the
// others' reach, so that only a stamp at the release point warms it.
const TRAIL = [...Array.from({ length: 40 }, (_, i) => [60 + 6 * i, 200]), [320, 200]];

// ---- The browser and the page ----------------------------------------------------------

let server;
let profile;
let browser;
let page;
let problems; // console errors and warnings, uncaught errors and failed requests of a test
const requested = new Map(); // the requests for each path, counted
let withheld = null; // a file the server answers 404 for, as if it were missing

// The bytes of the page's file as the variant serves it: index.html with the variant's
// script first in its head, heat2d.js with its replacement made, and a service worker
// that keeps nothing.
function variantFile(variant, name, body) {
  const changes = VARIANTS[variant];
  if (name === 'sw.js') return Buffer.from('// no offline copy of a variant\n');
  if (name === 'index.html' && changes.head_script) {
    return Buffer.from(body.toString('utf8').replace('<head>',
      `<head>\n<script>${changes.head_script}</script>`));
  }
  if (name === 'heat2d.js' && changes.replace_in_program) {
    const [old, now] = changes.replace_in_program;
    assert.ok(body.includes(old), `heat2d.js holds no ${old}`);
    return Buffer.from(body.toString('latin1').replace(old, now), 'latin1');
  }
  return body;
}

// Serves the build folder on the loopback, the course's page (/host.html) and the page's
// variants (/variant/NAME/FILE); a request for anything missing is a problem.
function serve() {
  server = http.createServer((request, response) => {
    let name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    requested.set(name, (requested.get(name) || 0) + 1);
    if (name === `/${withheld}`) {
      response.writeHead(404).end();
      return;
    }
    const variant = /^\/variant\/([^/]+)\/(.*)$/.exec(name);
    if (variant && VARIANTS[variant[1]]) name = `/${variant[2] || 'index.html'}`;
    const file = name === '/host.html' ? HOST_PAGE
      : path.join(buildDir, name === '/' ? 'index.html' : name);
    if (variant && name === '/sw.js') {
      response.writeHead(200, { 'Content-Type': 'text/javascript' })
        .end(variantFile(variant[1], 'sw.js'));
      return;
    }
    const allowed = file === HOST_PAGE || file.startsWith(buildDir + path.sep);
    fs.readFile(allowed ? file : '', (error, body) => {
      if (error) {
        problems.push(`request failed: ${name}`);
        response.writeHead(404).end();
        return;
      }
      const type = CONTENT_TYPES[path.extname(file)] || 'application/octet-stream';
      const sent = variant ? variantFile(variant[1], path.basename(file), body) : body;
      response.writeHead(200, { 'Content-Type': type }).end(sent);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page's frame counter, the frames that stepped: 0 until its program is running and
// has had its first input.
const framesDrawn = () => page.evaluate(() => {
  try { return heat2d.framesDrawn(); } catch (e) { return 0; }
});

// Every picture the page has drawn, the first, cold one included; 0 until it runs.
const picturesDrawn = () => page.evaluate(() => {
  try { return heat2d.picturesDrawn(); } catch (e) { return 0; }
});

// Waits until count more frames have been drawn.
async function waitFrames(count) {
  const target = (await framesDrawn()) + count;
  const deadline = Date.now() + LOAD_TIMEOUT;
  for (let now = await framesDrawn(); now < target; now = await framesDrawn()) {
    assert.ok(Date.now() < deadline, `the page drew only ${now} of ${target} frames`);
    await sleep(10);
  }
}

// Opens the page and waits for its first picture. Its frames start with the first input:
// a check that counts or waits for frames presses first (startFrames).
async function loadPage() {
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  const deadline = Date.now() + LOAD_TIMEOUT;
  while ((await picturesDrawn()) < 1) {
    assert.ok(Date.now() < deadline, 'the page drew no picture');
    await sleep(50);
  }
}

// Starts the page's frame loop with input that adds no heat, a right click on the
// picture, and waits for its first frames.
async function startFrames() {
  const rect = await canvasRect();
  await page.mouse.click(...clientPoint(rect, [10, 10]), { button: 'right' });
  await waitFrames(2);
}

const canvasRect = () => page.$eval('#canvas', (canvas) => {
  const r = canvas.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
});

// The viewport position (whole CSS pixels) on canvas pixel (x, y).
const clientPoint = (rect, [x, y]) => [Math.floor(rect.left + ((x + 0.5) * rect.width) / SIZE),
  Math.floor(rect.top + ((y + 0.5) * rect.height) / SIZE)];

// The canvas pixel the page takes a press aimed at canvas pixel (x, y) for, as page.js
// maps it from the whole CSS pixel the press is made at.
function pressedPixel(rect, point) {
  const [clientX, clientY] = clientPoint(rect, point);
  return [Math.floor(((clientX - rect.left) * SIZE) / rect.width),
    Math.floor(((clientY - rect.top) * SIZE) / rect.height)];
}

// A screenshot of the viewport, with the canvas's box and the pixel ratio to read it by.
async function screenshot() {
  const ratio = await page.evaluate(() => window.devicePixelRatio);
  return [Buffer.from(await page.screenshot()), await canvasRect(), ratio];
}

const picture = async () => canvasPicture(...(await screenshot()));

// A left press at the path's first canvas pixel, moves through the others, the release
// at the last: with the mouse, or with one finger.
async function mousePath(points) {
  const rect = await canvasRect();
  await page.mouse.move(...clientPoint(rect, points[0]));
  await page.mouse.down();
  for (const point of points.slice(1)) await page.mouse.move(...clientPoint(rect, point));
  await page.mouse.up();
}

async function fingerPath(points) {
  const rect = await canvasRect();
  await page.touchscreen.touchStart(...clientPoint(rect, points[0]));
  for (const point of points.slice(1)) {
    await page.touchscreen.touchMove(...clientPoint(rect, point));
  }
  await page.touchscreen.touchEnd();
}

// Each press's heat is centred on its stamp, within CENTRE_TOLERANCE: rect is the
// canvas's box the presses were aimed by.
function assertCentred(shown, points, rect) {
  const warm = warmPixels(shown);
  for (const point of points) {
    const stamp = stampCentre(pressedPixel(rect, point));
    const centre = blobCentre(warm, ...stamp);
    assert.ok(centre, `no heat under (${point})`);
    const off = Math.max(Math.abs(centre[0] - stamp[0]), Math.abs(centre[1] - stamp[1]));
    assert.ok(off <= CENTRE_TOLERANCE, `the heat of a press on (${point}) is centred at `
      + `(${centre.map((c) => c.toFixed(2))}), not (${stamp})`);
  }
}

function assertTrail(shown, points) {
  const cold = coldOnTrail(shown, points);
  assert.equal(cold.length, 0, `points left without heat: ${JSON.stringify(cold.slice(0, 5))}`);
}

function assertFarIsCold(shown, heated, frames) {
  assert.ok(frames < MAX_FRAMES_FOR_FAR, 'too many frames for the far check');
  const far = warmFarFrom(shown, heated);
  assert.deepEqual(far.slice(0, 5), [], `${far.length} warm pixels far from the heat`);
}

// The picture is the largest square that fits whole in the view, at least FILL of its
// shorter side, on whole device pixels (within the layout's slack), with a drawing
// buffer of as many.
function assertFits(rect, viewport, ratio, buffer) {
  const slack = LAYOUT_SLACK * ratio;
  assert.ok(rect.width >= FILL * Math.min(viewport.width, viewport.height),
    `the picture is too small: ${rect.width}`);
  assert.ok(rect.left >= 0 && rect.top >= 0 && rect.left + rect.width <= viewport.width
    && rect.top + rect.height <= viewport.height, 'the picture is not whole in view');
  for (const value of [rect.left, rect.top, rect.width]) {
    assert.ok(Math.abs(value * ratio - Math.round(value * ratio)) <= slack,
      `the picture at ${JSON.stringify(rect)} is not on whole device pixels`);
  }
  const side = Math.round(rect.width * ratio);
  assert.deepEqual(buffer, [side, side], 'the drawing buffer');
}

// Two of the browser's animation frames, whether the program asks for them or not: by
// then a resize has been handled and the drawing buffer follows it.
const settle = () => page.evaluate(() => new Promise((resolve) => {
  requestAnimationFrame(() => requestAnimationFrame(resolve));
}));

// How the picture is laid out, in whole device pixels: its corner, its side on screen,
// its drawing buffer, and whether the words are beside it.
const pictureFit = () => page.$eval('#canvas', (c) => {
  const r = c.getBoundingClientRect();
  const px = (v) => Math.round(v * window.devicePixelRatio);
  return { corner: [px(r.left), px(r.top)], side: [px(r.width), px(r.height)],
    buffer: [c.width, c.height],
    beside: document.getElementById('about').getBoundingClientRect().left >= r.right };
});

// The frames drawn a second over ms of wall time.
async function frameRate(ms) {
  const start = await framesDrawn();
  const began = Date.now();
  await sleep(ms);
  return (((await framesDrawn()) - start) * 1000) / (Date.now() - began);
}

const check = (name, body) => it(name, { timeout: TEST_TIMEOUT }, body);

// ---- The keys --------------------------------------------------------------------------
// Cells here are the program's: x from the left, y from the bottom. The calls of the
// program's input exports are recorded by wrapping them on the program's object,
// heat2d.program, through which page.js calls them; the frame counter at the first press
// is recorded with them.

const recordCalls = () => page.evaluate(() => {
  window.heat2dCalls = [];
  window.heat2dPressedAt = null;
  // heat2d.js binds an export to the wasm function by setting it anew at its first call:
  // that is let through to the function wrapped, and the wrapper stays.
  const { program } = heat2d;
  for (const [name, what] of [['_heat2d_mouse_button', 'button'], ['_heat2d_mouse_drag', 'drag']]) {
    let exported = program[name];
    const wrapper = (...args) => {
      if (what === 'button' && window.heat2dPressedAt === null) {
        window.heat2dPressedAt = heat2d.framesDrawn();
      }
      window.heat2dCalls.push([what, ...args]);
      return exported(...args);
    };
    Object.defineProperty(program, name, { configurable: true, get: () => wrapper,
      set: (value) => { exported = value; } });
  }
});

// The calls recorded since the last read.
const takeCalls = () => page.evaluate(() => {
  const made = window.heat2dCalls;
  window.heat2dCalls = [];
  return made;
});

// The call a key at cell makes: the left button at the pixel a click on it passes.
const pressCall = ([x, y], state) => ['button', 0, state, x, SIZE - y];

// The canvas's own pixels as a PNG data URL, read in an animation frame after the page's
// own (registered after the press), frames frames after the first press recorded.
const canvasAtFrame = (frames) => page.evaluate((count) => new Promise((resolve) => {
  function read() {
    const after = heat2d.framesDrawn() - window.heat2dPressedAt;
    if (after < count) {
      requestAnimationFrame(read);
    } else {
      resolve(after === count ? document.getElementById('canvas').toDataURL()
        : `missed: ${after} frames after the press`);
    }
  }
  requestAnimationFrame(read);
}), frames);

async function pressKeys(...keys) {
  for (const key of keys) await page.keyboard.press(key);
}

async function shiftKeys(...keys) {
  await page.keyboard.down('Shift');
  await pressKeys(...keys);
  await page.keyboard.up('Shift');
}

const repeat = (key, count) => Array(count).fill(key);
const activeElement = () => page.evaluate(() => [document.activeElement.id,
  document.activeElement.textContent]);

// Tab, from the page just loaded: the picture comes first and takes the focus.
async function focusPicture() {
  await pressKeys('Tab');
  assert.equal((await activeElement())[0], 'canvas', 'Tab does not reach the picture first');
}

// The arrow keys from cell start to cell: Shift's leaps of ten, then single steps.
async function arrowsTo(start, cell) {
  for (const [axis, plus, minus] of [[0, 'ArrowRight', 'ArrowLeft'], [1, 'ArrowUp', 'ArrowDown']]) {
    const distance = cell[axis] - start[axis];
    const key = distance > 0 ? plus : minus;
    await shiftKeys(...repeat(key, Math.floor(Math.abs(distance) / 10)));
    await pressKeys(...repeat(key, Math.abs(distance) % 10));
  }
}

// Whether the marker shows, and the cell its middle is on.
const markerAt = () => page.evaluate(() => {
  const marker = document.getElementById('marker');
  const m = marker.getBoundingClientRect();
  const c = document.getElementById('canvas').getBoundingClientRect();
  const cell = c.width / 400;
  return [getComputedStyle(marker).display !== 'none',
    [Math.floor((m.left + m.width / 2 - c.left) / cell),
      399 - Math.floor((m.top + m.height / 2 - c.top) / cell)]];
});

// The whole CSS pixel of the view that page.js maps to canvas pixel pixel, along a side
// of the canvas starting at start, side CSS pixels long.
function wholePixelOn(start, side, pixel) {
  for (let client = Math.floor(start + (pixel * side) / SIZE);
    client <= Math.ceil(start + ((pixel + 1) * side) / SIZE); client++) {
    if (Math.floor(((client - start) * SIZE) / side) === pixel) return client;
  }
  throw new Error(`no whole CSS pixel on canvas pixel ${pixel}`);
}

// A click on the canvas pixel that maps to cell, (x, 400 - y).
async function clickCell([x, y]) {
  const rect = await canvasRect();
  await page.mouse.click(wholePixelOn(rect.left, rect.width, x),
    wholePixelOn(rect.top, rect.height, SIZE - y));
}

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

// Serves the page and starts headless Firefox on a fresh profile with the launch options
// given, one page open at the viewport, its console errors and warnings and its uncaught
// errors kept in problems.
async function startFirefox(options, viewport) {
  await serve();
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'heat2d-firefox-'));
  browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: FIREFOX,
    headless: true,
    userDataDir: profile,
    ...options,
  });
  page = await browser.newPage();
  await page.setViewport(viewport);
  page.on('console', (message) => {
    if (['error', 'warn', 'warning', 'assert'].includes(message.type())) {
      problems.push(`console ${message.type()}: ${message.text()}`);
    }
  });
  page.on('pageerror', (error) => problems.push(`uncaught: ${error.message}`));
}

// Closes the browser and the server and removes the profile, however far the start got.
async function stopFirefox() {
  await browser?.close();
  server?.close();
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
}

describe('the page in Firefox', () => {
  before(async () => {
    await startFirefox({
      // Headless Firefox gives WebGL (in software, through Mesa's EGL) only with both.
      env: { ...process.env, MOZ_WEBGL_FORCE_EGL: '1' },
      extraPrefsFirefox: { 'webgl.force-enabled': true, 'dom.w3c_touch_events.enabled': 1 },
    }, VIEWPORT);
  });

  after(stopFirefox);

  beforeEach(async () => {
    problems = [];
    await loadPage();
  });

  afterEach(async () => {
    const log = await page.evaluate(() => window.heat2d && window.heat2d.log);
    assert.ok(Array.isArray(log), 'the page keeps no log (window.heat2d.log)');
    assert.deepEqual([...problems, ...log], [], 'errors or warnings');
  });

  check('loads cold, drawn by software WebGL', async () => {
    assert.equal(await page.title(), TITLE);
    const [buffer, side, ratio] = await page.$eval('#canvas', (c) => [[c.width, c.height],
      c.getBoundingClientRect().width, window.devicePixelRatio]);
    assert.deepEqual(buffer, [Math.round(side * ratio), Math.round(side * ratio)],
      'the drawing buffer');
    assert.deepEqual(warmPixels(await picture()).slice(0, 5), []);
    const renderer = await page.evaluate(() => {
      const gl = document.createElement('canvas').getContext('webgl');
      const info = gl && gl.getExtension('WEBGL_debug_renderer_info');
      return gl && gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER);
    });
    assert.match(String(renderer), /llvmpipe|softpipe|swiftshader/i, 'WebGL not in software');
    console.error(`  WebGL renderer in Firefox: ${renderer}`);
  });

  check('adds few names to its window, one of them its hooks object', async () => {
    const frame = await page.evaluateHandle(
      () => document.body.appendChild(document.createElement('iframe')));
    await (await frame.contentFrame()).evaluate(() => 0); // what the driver leaves, there too
    await frame.dispose();
    const { added, hooks } = await page.evaluate(ADDED_NAMES);
    assert.ok(added.length <= MOST_NAMES_ADDED, `names added to the window: ${added}`);
    assert.ok(added.includes('heat2d'), `no heat2d among the names added: ${added}`);
    assert.deepEqual(hooks, HOOKS, 'what window.heat2d holds');
  });

  check('runs its frame loop from the first press on, without more input', async () => {
    // One step per frame, at the display's rate: reported, not judged.
    await startFrames();
    const rate = await frameRate(2000);
    assert.ok(rate > 0);
    console.error(`  frames per second in headless Firefox: ${rate.toFixed(1)}`);
  });

  check('warms the spot under a left click and nothing far away', async () => {
    const points = [[200, 150], [60, 340], [330, 70], [345, 335]];
    const start = await framesDrawn();
    for (const point of points) await mousePath([point]);
    await waitFrames(2);
    const shown = await picture();
    assertCentred(shown, points, await canvasRect());
    assertFarIsCold(shown, points, (await framesDrawn()) - start);
  });

  check('paints a trail with a left drag, to the release point', async () => {
    const start = await framesDrawn();
    await mousePath(TRAIL);
    await waitFrames(2);
    const shown = await picture();
    assertTrail(shown, TRAIL);
    assertFarIsCold(shown, TRAIL, (await framesDrawn()) - start);
  });

  check('warms the spot under a tap and paints a trail with one finger', async () => {
    const taps = [[120, 320], [300, 90]];
    const start = await framesDrawn();
    for (const tap of taps) await fingerPath([tap]);
    const trail = TRAIL.map(([x, y]) => [x, y + 60]);
    await fingerPath(trail);
    // A second finger, down and moving while the first is held still, adds nothing.
    const rect = await canvasRect();
    const first = await page.touchscreen.touchStart(...clientPoint(rect, [340, 340]));
    const second = await page.touchscreen.touchStart(...clientPoint(rect, [60, 60]));
    for (const x of [80, 100, 120]) await second.move(...clientPoint(rect, [x, 60]));
    await second.end();
    await first.end();
    await waitFrames(2);
    const shown = await picture();
    assertCentred(shown, [...taps, [340, 340]], rect);
    assertTrail(shown, trail);
    assertFarIsCold(shown, [...taps, ...trail, [340, 340]], (await framesDrawn()) - start);
  });

  // The picture enlarged to fill the view, at pixel ratios whole and not.
  const ENLARGED = [
    { width: 1280, height: 800 }, { width: 1100, height: 1000 },
    { width: 1536, height: 864, deviceScaleFactor: 1.25 },
    { width: 1280, height: 720, deviceScaleFactor: 1.5 },
    { width: 768, height: 1024, deviceScaleFactor: 2 },
    { width: 412, height: 915, deviceScaleFactor: 2.625 },
  ];
  for (const viewport of ENLARGED) {
    const ratio = viewport.deviceScaleFactor || 1;
    const name = `${viewport.width} x ${viewport.height} at ratio ${ratio}`;
    check(`fills a ${name} view, every cell one solid block, clicks centred`, async () => {
      await page.setViewport(viewport);
      try {
        await loadPage();
        const points = [[200, 150], [60, 340], [345, 335]];
        for (const point of points) await mousePath([point]);
        await waitFrames(2);
        const shot = await screenshot();
        const [, rect, shownRatio] = shot;
        assert.equal(shownRatio, ratio, 'the pixel ratio');
        assertFits(rect, viewport, ratio, await page.$eval('#canvas', (c) => [c.width, c.height]));
        const mixed = mixedBlocks(...shot);
        const some = JSON.stringify(mixed.slice(0, 5));
        assert.equal(mixed.length, 0, `cells not shown as solid blocks: ${some}`);
        const side = Math.round(rect.width * ratio);
        const stamps = points.map((point) => stampCentre(pressedPixel(rect, point)));
        const sizes = [...cellSizes(...shot, stamps)];
        const allowed = [Math.floor(side / SIZE), Math.ceil(side / SIZE)];
        assert.ok(sizes.length > 0 && sizes.every((size) => allowed.includes(size)),
          `cells ${sizes} device pixels wide, not ${allowed}`);
        assertCentred(canvasPicture(...shot), points, rect);
        const rate = await frameRate(1000);
        console.error(`  Firefox, ${name}: picture ${side} x ${side} device pixels, `
          + `${mixed.length} blended, ${rate.toFixed(1)} frames per second`);
      } finally {
        await page.setViewport(VIEWPORT);
      }
    });
  }

  check('fits the picture after a walk of view sizes as a fresh load does', async () => {
    try {
      const walked = [];
      for (const viewport of RESIZE_WALK) {
        await page.setViewport(viewport);
        await settle();
        walked.push(await pictureFit());
      }
      for (const [i, viewport] of RESIZE_WALK.entries()) {
        await page.setViewport(viewport);
        await loadPage();
        assert.deepEqual(walked[i], await pictureFit(),
          `${viewport.width} x ${viewport.height}: not as on a fresh load`);
      }
    } finally {
      await page.setViewport(VIEWPORT);
    }
  });

  // Each change of the ratio at the same CSS size is heard, not only the first: the
  // picture is fitted again, its side and corner on whole device pixels, with a drawing
  // buffer of as many. (BiDi's viewport sets the ratio without a resize; as in the
  // device modes of developer tools, the device pixels reported stay the screen's.)
  check('refits the picture on every change of the pixel ratio at the same size', async () => {
    await page.evaluate(() => { window.sameDocument = true; });
    try {
      for (const ratio of RATIO_WALK) {
        await page.setViewport({ ...VIEWPORT, deviceScaleFactor: ratio });
        await settle();
        assert.equal(await page.evaluate(() => window.devicePixelRatio), ratio, 'the pixel ratio');
        const buffer = await page.$eval('#canvas', (c) => [c.width, c.height]);
        assertFits(await canvasRect(), VIEWPORT, ratio, buffer);
      }
      assert.ok(await page.evaluate(() => window.sameDocument), 'reloaded');
    } finally {
      await page.setViewport(VIEWPORT);
    }
  });

  // The counter is read in the same script that loses the context, so a frame drawn
  // before the page hears of the loss counts too; several losses give that its chances.
  check('draws no frame while the WebGL context is lost, and draws again after', async () => {
    await startFrames();
    await page.evaluate(() => {
      window.loseContext = document.getElementById('canvas').getContext('webgl')
        .getExtension('WEBGL_lose_context');
    });
    for (let loss = 0; loss < LOSSES; loss++) {
      const atLoss = await page.evaluate(() => {
        window.loseContext.loseContext();
        return heat2d.framesDrawn();
      });
      await sleep(STILL_WHILE_LOST);
      const whileLost = await framesDrawn();
      await page.evaluate(() => window.loseContext.restoreContext());
      await waitFrames(2);
      assert.equal(whileLost, atLoss, 'frames drawn while the context was lost');
    }
  });

  check('paints with Space at the marker as a click on its cell does, to the byte', async () => {
    // Two fresh loads; the marker shows over the first picture, and is not in its pixels.
    const pictures = [];
    const made = [];
    for (const way of ['keys', 'click']) {
      await loadPage();
      await recordCalls();
      if (way === 'keys') {
        await focusPicture();
        await arrowsTo(MARKER_START, KEY_CELL);
        assert.deepEqual(await markerAt(), [true, KEY_CELL], "the marker's cell");
        await pressKeys(' ');
      } else {
        await clickCell(KEY_CELL);
      }
      pictures.push(await canvasAtFrame(FRAMES_AFTER_PRESS));
      made.push(await takeCalls());
    }
    assert.deepEqual(made[0], [pressCall(KEY_CELL, 0), pressCall(KEY_CELL, 1)],
      'the calls of Space at the marker');
    assert.deepEqual(made[1], made[0], 'a click on the cell makes other calls');
    assert.match(pictures[0], /^data:image\/png;base64,/, 'the picture could not be read');
    assert.ok(pictures[0] === pictures[1], "the key's picture and the click's differ");
    const shown = decodePng(Buffer.from(pictures[0].split(',')[1], 'base64'));
    assert.ok(shown.data.some((v, i) => i % shown.channels === 0 && v > 0), 'no heat');
  });

  check('moves the marker one cell an arrow, ten with Shift, held at the edges', async () => {
    await recordCalls();
    assert.equal((await markerAt())[0], false, 'the marker shows without the focus');
    await focusPicture();
    assert.deepEqual(await markerAt(), [true, MARKER_START], "the marker's first cell");
    assert.equal(await page.$eval('#cell', (cell) => cell.textContent), 'column 200, row 200',
      'the cell said as the focus comes');
    const steps = [
      ['right', ['ArrowRight'], false, [201, 200]],
      ['up', ['ArrowUp'], false, [201, 201]],
      ['Shift left', ['ArrowLeft'], true, [191, 201]],
      ['Shift down', ['ArrowDown'], true, [191, 191]],
      ['left edge', repeat('ArrowLeft', 20), true, [0, 191]],
      ['beyond it', ['ArrowLeft'], false, [0, 191]],
      ['top edge', repeat('ArrowUp', 21), true, [0, 399]],
      ['right edge', repeat('ArrowRight', 41), true, [399, 399]],
      ['bottom edge', repeat('ArrowDown', 41), true, [399, 0]],
      ['beyond it', ['ArrowDown'], false, [399, 0]],
      ['back in', ['ArrowLeft', 'ArrowUp'], false, [398, 1]],
    ];
    for (const [name, keys, shift, cell] of steps) {
      await (shift ? shiftKeys : pressKeys)(...keys);
      assert.deepEqual(await markerAt(), [true, cell], `${name}: where the marker shows`);
      await pressKeys(' ');
      assert.deepEqual(await takeCalls(), [pressCall(cell, 0), pressCall(cell, 1)], name);
    }
    let said;
    for (let last = null; said !== last || said === undefined; await sleep(600)) {
      last = said;
      said = await page.$eval('#cell', (cell) => cell.textContent);
    }
    assert.equal(said, 'column 398, row 1', 'the last cell said');
  });

  check('paints a trail with Space held while the marker moves, to its release', async () => {
    await recordCalls();
    await focusPicture();
    const start = [100, 180];
    const end = [140, 180];
    await arrowsTo(MARKER_START, start);
    const began = await framesDrawn();
    await page.keyboard.down(' ');
    await pressKeys(...repeat('ArrowRight', end[0] - start[0]));
    await page.keyboard.up(' ');
    await pressKeys(...repeat('ArrowRight', 20));
    const drags = Array.from({ length: end[0] - start[0] },
      (_, i) => ['drag', start[0] + 1 + i, SIZE - start[1]]);
    assert.deepEqual(await takeCalls(), [pressCall(start, 0), ...drags, pressCall(end, 1)]);
    await waitFrames(2);
    const shown = await picture();
    const points = [[start[0], SIZE - start[1]], ...drags.map(([, x, y]) => [x, y])];
    assertTrail(shown, points);
    const [endX, endY] = stampCentre(points[points.length - 1]);
    const reds = Array.from({ length: TRAIL_END_STEP + 1 }, (_, i) => pixel(shown, endX + i, endY)[0]);
    assert.ok(reds.every((red, i) => i === 0 || red <= reds[i - 1]) && reds[0] > reds[TRAIL_END_STEP],
      `the trail does not end at the release: red from there on ${reds}`);
    assertFarIsCold(shown, points, (await framesDrawn()) - began);
  });

  check('lets go on Escape and as the focus leaves; other keys add nothing', async () => {
    await recordCalls();
    await pressKeys(' ', 'Enter', 'ArrowLeft', 'a'); // no focus yet
    assert.deepEqual(await takeCalls(), [], 'keys without the focus');
    await focusPicture();
    const cell = MARKER_START;
    const cases = [
      ['Escape lets go', async () => {
        await page.keyboard.down(' ');
        await pressKeys('Escape', 'ArrowUp');
        await page.keyboard.up(' ');
      }, [pressCall(cell, 0), pressCall(cell, 1)], [200, 201]],
      ['Enter paints as Space', async () => {
        await page.keyboard.down('Enter');
        await pressKeys('ArrowDown');
        await page.keyboard.up('Enter');
      }, [pressCall([200, 201], 0), ['drag', 200, 200], pressCall(cell, 1)], cell],
      ['the other key adds nothing', async () => {
        await page.keyboard.down(' ');
        await pressKeys('Enter');
        await page.keyboard.up(' ');
      }, [pressCall(cell, 0), pressCall(cell, 1)], cell],
      ['other keys add nothing', () => pressKeys('a', '+', 'Home', 'PageDown', 'Escape'), [], cell],
      ['leaving the focus lets go', async () => {
        await page.keyboard.down(' ');
        await pressKeys('Tab', 'ArrowLeft');
        await page.keyboard.up(' ');
      }, [pressCall(cell, 0), pressCall(cell, 1)], null],
    ];
    for (const [name, keys, made, at] of cases) {
      await keys();
      assert.deepEqual(await takeCalls(), made, name);
      if (at) {
        assert.deepEqual(await markerAt(), [true, at], name);
      } else {
        assert.equal((await activeElement())[1], 'How it works', 'the focus did not go on');
      }
    }
    await pressKeys(' ', 'ArrowUp'); // on the link
    assert.deepEqual(await takeCalls(), [], 'keys after the focus left');
    assert.equal((await markerAt())[0], false, 'the marker shows without the focus');
  });

  check('takes the focus first, visibly, scrolls nothing, lets clicks through', async () => {
    await recordCalls();
    assert.ok(await page.evaluate(() => document.documentElement.scrollHeight > innerHeight),
      'the page must be able to scroll for this check');
    await focusPicture();
    const [style, width, colour] = await page.$eval('#canvas', (canvas) => {
      const s = getComputedStyle(canvas);
      return [s.outlineStyle, parseFloat(s.outlineWidth), s.outlineColor];
    });
    assert.ok(!['none', 'hidden'].includes(style), 'no focus ring');
    assert.ok(width >= LEAST_OUTLINE, `the focus ring is ${width} px`);
    const rgb = colour.slice(colour.indexOf('(') + 1, colour.indexOf(')')).split(',').slice(0, 3)
      .map(Number);
    assert.ok(contrast(rgb, [0x20, 0x20, 0x20]) >= LEAST_CONTRAST, `the focus ring ${colour}`);
    await pressKeys(...repeat('ArrowDown', 8), ' ', 'Enter');
    await shiftKeys('ArrowDown', 'ArrowDown');
    await sleep(300); // for a smooth scroll to begin
    assert.deepEqual(await page.evaluate(() => [scrollX, scrollY]), [0, 0], 'the keys scrolled');
    await takeCalls();
    const [shown, cell] = await markerAt();
    assert.ok(shown);
    await clickCell(cell); // on the marker: a click on the picture
    assert.deepEqual(await takeCalls(), [pressCall(cell, 0), pressCall(cell, 1)], 'a click on the marker');
    assert.equal((await activeElement())[0], 'canvas');
    await pressKeys('Tab');
    assert.equal((await activeElement())[1], 'How it works', 'Tab does not go on to the link');
    await shiftKeys('Tab');
    assert.equal((await activeElement())[0], 'canvas', 'Shift+Tab does not come back');
  });

  check('takes the wheel and keys on the picture quietly, adding nothing', async () => {
    await startFrames();
    const rect = await canvasRect();
    await page.mouse.move(...clientPoint(rect, [200, 200]));
    for (const deltaY of [120, -120, 360]) await page.mouse.wheel({ deltaY });
    for (const key of ['a', ' ', 'Escape', 'ArrowUp', 'Enter']) await page.keyboard.press(key);
    await waitFrames(3);
    await page.evaluate(() => window.scrollTo(0, 0)); // the wheel scrolls the page as usual
    assert.deepEqual(warmPixels(await picture()).slice(0, 5), [], 'heat from the wheel or keys');
  });
});

// With WebGL turned off the page draws with the 2D canvas: the same pixels, crisp, clicks
// centred, no failure shown.
describe('the page in Firefox without WebGL', () => {
  before(async () => {
    await startFirefox({ extraPrefsFirefox: { 'webgl.disabled': true } },
      { ...VIEWPORT, deviceScaleFactor: 2 });
    problems = [];
    await loadPage();
  });

  after(stopFirefox);

  check('draws the exact cold picture and lands a click under the pointer', async () => {
    assert.equal(await page.evaluate(() => document.createElement('canvas').getContext('webgl')),
      null, 'this browser has WebGL after all');
    const shown = await page.evaluate(() => [document.getElementById('problem').hidden,
      document.getElementById('unaccelerated').offsetHeight > 0]);
    assert.deepEqual(shown, [true, true], 'a failure shown, or no note');
    let shot = await screenshot();
    assert.deepEqual(warmPixels(canvasPicture(...shot)).slice(0, 5), [], 'not the cold picture');
    const [, rect, ratio] = shot;
    assertFits(rect, VIEWPORT, ratio, await page.$eval('#canvas', (c) => [c.width, c.height]));
    const points = [[200, 150], [60, 340]];
    const start = await framesDrawn();
    for (const point of points) await mousePath([point]);
    await waitFrames(2);
    shot = await screenshot();
    const mixed = mixedBlocks(...shot);
    assert.equal(mixed.length, 0, `cells not shown as solid blocks: ${mixed.slice(0, 5)}`);
    const picture = canvasPicture(...shot);
    assertCentred(picture, points, rect);
    assertFarIsCold(picture, points, (await framesDrawn()) - start);
    const rate = await frameRate(2000);
    console.error(`  frames per second in headless Firefox without WebGL: ${rate.toFixed(1)}`);
    const log = await page.evaluate(() => window.heat2d.log);
    assert.deepEqual([...problems, ...log], [], 'errors or warnings');
  });
});

// The page where it is put and when it fails: in a course page's frames and a sandboxed
// one, with a shader that fails, with its program damaged.
describe('the page in Firefox in a course page, and failing', () => {
  before(async () => {
    await startFirefox({
      env: { ...process.env, MOZ_WEBGL_FORCE_EGL: '1' },
      extraPrefsFirefox: { 'webgl.force-enabled': true },
    }, VIEWPORT);
  });

  after(stopFirefox);

  beforeEach(() => { problems = []; });

  const base = () => `http://127.0.0.1:${server.address().port}/`;

  // Opens the course's page with the page in a frame and waits, in the frame, for its
  // first picture; returns the frame.
  async function loadInFrame(width, height, sandbox) {
    await page.goto(`${base()}host.html?width=${width}&height=${height}`
      + (sandbox ? `&sandbox=${sandbox}` : ''));
    const frame = await (await page.waitForSelector('#frame')).contentFrame();
    const deadline = Date.now() + LOAD_TIMEOUT;
    while (!(await frame.evaluate(() => {
      try { return heat2d.picturesDrawn() > 0; } catch (e) { return false; }
    }))) {
      assert.ok(Date.now() < deadline, 'the page drew no picture in the frame');
      await sleep(50);
    }
    return frame;
  }

  // What the frame shows, as page_checks.py's FRAME_FACTS reads it.
  const frameFacts = (frame) => frame.evaluate(() => {
    const e = document.documentElement;
    const box = (element) => {
      const r = element.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width };
    };
    const help = document.getElementById('help');
    return { view: [e.clientWidth, e.clientHeight, innerWidth, innerHeight],
      scroll: [e.scrollWidth, e.scrollHeight], canvas: box(document.getElementById('canvas')),
      title: box(document.querySelector('h1')),
      painting: box(document.getElementById('painting')),
      help: getComputedStyle(help).visibility === 'visible' && help.offsetWidth > 0,
      expanded: help.getAttribute('aria-expanded'),
      problem: document.getElementById('problem').hidden };
  });

  const inView = (r, width, height) => r.left >= -LAYOUT_SLACK && r.top >= -LAYOUT_SLACK
    && r.right <= width + LAYOUT_SLACK && r.bottom <= height + LAYOUT_SLACK;

  // Nothing scrolls, the picture and the heading are in view, the instructions in view
  // or one press of "How to paint" away.
  async function assertFrameFits(frame, width, height) {
    const facts = await frameFacts(frame);
    assert.ok(facts.problem, 'a problem shown');
    assert.deepEqual(facts.view, [width, height, width, height], 'a scrollbar takes room');
    assert.ok(facts.scroll[0] <= width && facts.scroll[1] <= height, `it scrolls: ${facts.scroll}`);
    assert.ok(inView(facts.canvas, width, height), `the picture ${JSON.stringify(facts.canvas)}`);
    assert.ok(facts.canvas.width >= FRAME_FILL * Math.min(width, height), 'the picture is too small');
    assert.ok(inView(facts.title, width, height), 'the heading is out of view');
    if (inView(facts.painting, width, height)) return;
    assert.ok(facts.help, 'the instructions are out of view and no way to them shown');
    await (await frame.$('#help')).click();
    const shown = await frameFacts(frame);
    assert.equal(shown.expanded, 'true');
    assert.ok(inView(shown.painting, width, height), 'the instructions out of view after How to paint');
    assert.ok(shown.scroll[1] <= height, 'the frame scrolls with the instructions');
    await (await frame.$('#help')).click();
    assert.equal((await frameFacts(frame)).expanded, 'false');
  }

  // The calls of the program's press and drag exports, recorded in the frame.
  const recordIn = (frame) => frame.evaluate(() => {
    window.heat2dCalls = [];
    const program = heat2d.program;
    for (const [name, what] of [['_heat2d_mouse_button', 'button'], ['_heat2d_mouse_drag', 'drag']]) {
      let exported = program[name];
      const wrapper = (...args) => {
        window.heat2dCalls.push([what, ...args]);
        return exported(...args);
      };
      Object.defineProperty(program, name, { configurable: true, get: () => wrapper,
        set: (value) => { exported = value; } });
    }
  });
  const callsIn = (frame) => frame.evaluate(() => {
    const made = window.heat2dCalls;
    window.heat2dCalls = [];
    return made;
  });

  // A click on the frame's canvas pixel for cell, made in the view of the course's page.
  async function clickCellIn(frame, [x, y]) {
    const [left, top] = await page.$eval('#frame', (f) => {
      const r = f.getBoundingClientRect();
      return [r.left, r.top];
    });
    const rect = await frame.$eval('#canvas', (c) => {
      const r = c.getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height };
    });
    await page.mouse.click(left + wholePixelOn(rect.left, rect.width, x),
      top + wholePixelOn(rect.top, rect.height, SIZE - y));
  }

  // A click and the keys each paint on their cell; the course's page does not scroll.
  async function assertPaintsIn(frame) {
    await recordIn(frame);
    await clickCellIn(frame, FRAME_CELL);
    assert.deepEqual(await callsIn(frame), [pressCall(FRAME_CELL, 0), pressCall(FRAME_CELL, 1)],
      'a click in the frame');
    await frame.evaluate(() => document.getElementById('canvas').focus());
    await pressKeys('ArrowRight', ' ', 'ArrowDown', 'ArrowDown');
    const cell = [MARKER_START[0] + 1, MARKER_START[1]];
    assert.deepEqual(await callsIn(frame), [pressCall(cell, 0), pressCall(cell, 1)], 'the keys');
    await sleep(300); // for a smooth scroll to begin
    assert.deepEqual(await page.evaluate(() => [scrollX, scrollY]), [0, 0],
      "the course's page scrolled on the keys");
  }

  for (const [width, height] of FRAMES) {
    check(`fits a ${width} x ${height} frame of a course page and paints in it`, async () => {
      const frame = await loadInFrame(width, height);
      await assertFrameFits(frame, width, height);
      await assertPaintsIn(frame);
      assert.deepEqual([...problems, ...await frame.evaluate(() => window.heat2d.log)], []);
    });
  }

  check('works in a sandboxed frame, without a service worker', async () => {
    const frame = await loadInFrame(480, 360, SANDBOX);
    assert.equal(await frame.evaluate(() => origin), 'null', 'not sandboxed');
    await assertFrameFits(frame, 480, 360);
    await assertPaintsIn(frame);
    assert.deepEqual([...problems, ...await frame.evaluate(() => window.heat2d.log)], []);
  });

  check('draws in 2D with its note when a shader does not compile or link', async () => {
    for (const variant of SHADER_FAILURES) {
      await page.goto(`${base()}variant/${variant}/`);
      const deadline = Date.now() + LOAD_TIMEOUT;
      while ((await picturesDrawn()) < 1) {
        assert.ok(Date.now() < deadline, `${variant}: the page drew no picture`);
        await sleep(50);
      }
      const [problemHidden, noteShown, note, in2d, log] = await page.evaluate(() => {
        const c = document.getElementById('canvas');
        const n = document.getElementById('unaccelerated');
        return [document.getElementById('problem').hidden, n.offsetHeight > 0, n.textContent,
          c.getContext('2d') !== null, window.heat2d.log];
      });
      assert.ok(problemHidden, `${variant}: a failure shown, with a picture to show`);
      assert.ok(noteShown && note.includes('failed'), `${variant}: no note`);
      assert.ok(in2d, `${variant}: the picture is not drawn in 2D`);
      assert.ok(log.some((line) => line.includes(VARIANTS[variant].logged)),
        `${variant}: the page's log does not say why: ${log}`);
      await recordCalls();
      await clickCell(KEY_CELL);
      assert.deepEqual(await takeCalls(), [pressCall(KEY_CELL, 0), pressCall(KEY_CELL, 1)],
        `${variant}: a click on the 2D picture`);
      await waitFrames(2);
      const url = await page.$eval('#canvas', (c) => c.toDataURL());
      const shown = decodePng(Buffer.from(url.split(',')[1], 'base64'));
      const middle = (shown.height * (SIZE - KEY_CELL[1] - 0.5)) / SIZE;
      const at = (Math.floor(middle) * shown.width + Math.floor((shown.width * (KEY_CELL[0] + 0.5)) / SIZE))
        * shown.channels;
      assert.ok(shown.data[at] > 0, `${variant}: no heat under the click`);
    }
  });

  check('says a damaged program is damaged, to get the page again', async () => {
    await page.goto(`${base()}variant/damaged-wasm/`);
    const deadline = Date.now() + LOAD_TIMEOUT;
    let message = null;
    while (!(message = await page.evaluate(() => {
      const p = document.getElementById('problem');
      return !p.hidden && p.offsetHeight > 0 ? p.textContent : null;
    }))) {
      assert.ok(Date.now() < deadline, 'the page shows no problem');
      await sleep(50);
    }
    assert.match(message, /damaged/);
    assert.match(message, /copy or download the page again/);
    assert.doesNotMatch(message, /another browser/);
    assert.equal(await page.$eval('#painting', (p) => p.offsetHeight), 0,
      'the instructions to paint stay on a page that failed');
    assert.equal(await page.$eval('#canvas', (c) => c.offsetHeight), 0, 'a black square');
  });

  it('keeps its layout as it loads', { skip: 'Firefox reports no layout shifts '
    + '(it has no layout-shift performance entries); Chromium measures them' }, () => {});
});

// The service worker's offline copy on a first visit: each file fetched once, and kept;
// served without one file, the rest kept, and the page's log saying which is not.
const KEPT = ['favicon.png', 'heat2d.js', 'icon-192.png', 'icon-512.png', 'index.html',
  'manifest.webmanifest', 'numerics.html', 'numerics.svg', 'page.js'];
for (const missing of [null, 'numerics.svg']) {
  describe(`the page in Firefox, kept offline, ${missing ? `served without ${missing}` : 'served whole'}`, () => {
    before(async () => {
      withheld = missing;
      await startFirefox({}, VIEWPORT);
      problems = [];
    });

    after(async () => {
      withheld = null;
      await stopFirefox();
    });

    check('fetches each file once on the first visit and keeps what it got', async () => {
      requested.clear();
      await loadPage();
      const kept = KEPT.filter((name) => name !== missing).map((name) => `/${name}`);
      const deadline = Date.now() + LOAD_TIMEOUT;
      let state;
      for (;;) {
        state = await page.evaluate(async () => {
          const names = await caches.keys();
          const entries = names.length ? await (await caches.open(names[0])).keys() : [];
          return { controlled: navigator.serviceWorker.controller !== null, caches: names.length,
            kept: entries.map((entry) => new URL(entry.url).pathname).sort() };
        });
        if (state.controlled && state.kept.length === kept.length) break;
        assert.ok(Date.now() < deadline, `the service worker did not take over: ${JSON.stringify(state)}`);
        await sleep(200);
      }
      await sleep(2000); // for any request that would come late
      assert.deepEqual(state.kept, kept, 'the offline copy');
      assert.equal(state.caches, 1, 'a cache other than the offline copy');
      const twice = [...requested].filter(([, count]) => count > 1);
      assert.deepEqual(twice, [], 'files requested more than once');
      const log = await page.evaluate(() => heat2d.log);
      assert.deepEqual(log, missing
        ? [`service worker: the offline copy is without ${missing}: the server answered 404`] : []);
    });
  });
}
