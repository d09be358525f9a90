// The heat2d page in Firefox: Debian's firefox-esr, headless, driven over WebDriver BiDi
// by puppeteer-core. Real mouse, touch, wheel and key input; the picture read back from
// screenshots cut to the canvas; every test ends with no error or warning in the console,
// in the page's own log (window.heat2dLog) or among the page's requests.
//
// Usage: node firefox_test.cjs BUILD_DIR NPM_DIR   (BUILD_DIR holds index.html and
// heat2d.js; NPM_DIR holds node_modules with puppeteer-core). Run it under run_isolated.py.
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
const SIZE = 400; // the canvas's backing store and the field, in pixels and cells
const COLD = [0, 76, 255]; // the colour of a cell holding 0
const VIEWPORT = { width: 600, height: 700 }; // the canvas is shown whole
const LOAD_TIMEOUT = 20000; // ms for the page to draw its first frames
const FAR = 60; // pixels this far from any heat added stay exactly cold ...
const MAX_FRAMES_FOR_FAR = 250; // ... for this many frames
const BLOB_RADIUS = 30; // pixels around a press counted as its heat
const TEST_TIMEOUT = 60000; // ms for one test
const CONTENT_TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm',
  '.png': 'image/png', '.css': 'text/css', '.svg': 'image/svg+xml' };

const [buildDir, npmDir] = process.argv.slice(2).map((dir) => path.resolve(dir));
if (!buildDir || !npmDir) {
  console.error('usage: node firefox_test.cjs BUILD_DIR NPM_DIR');
  process.exit(2);
}
const puppeteer = createRequire(path.join(npmDir, 'package.json'))('puppeteer-core');

// ---- Pictures ------------------------------------------------------------------------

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
    if (png.toString('latin1', at + 4, at + 8) === 'IDAT') parts.push(png.subarray(at + 8, at + 8 + length));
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

// The canvas's 400 x 400 pixels (RGB, rows top-down) from a screenshot of the viewport,
// each read at the centre of the block of screen pixels that shows it: rect is the
// canvas's CSS box in the viewport, ratio the device pixel ratio.
function canvasPicture(png, rect, ratio) {
  const shot = decodePng(png);
  const scaleX = (rect.width * ratio) / SIZE;
  const scaleY = (rect.height * ratio) / SIZE;
  assert.ok(scaleX >= 1 && scaleY >= 1, `the canvas is shown smaller than its pixels: ${JSON.stringify(rect)}`);
  const left = rect.left * ratio;
  const top = rect.top * ratio;
  assert.ok(left + SIZE * scaleX <= shot.width + 0.5 && top + SIZE * scaleY <= shot.height + 0.5,
    'the canvas is not wholly in view');
  const picture = Buffer.alloc(SIZE * SIZE * 3);
  for (let y = 0; y < SIZE; y++) {
    const row = Math.floor(top + (y + 0.5) * scaleY);
    for (let x = 0; x < SIZE; x++) {
      const from = (row * shot.width + Math.floor(left + (x + 0.5) * scaleX)) * shot.channels;
      shot.data.copy(picture, (y * SIZE + x) * 3, from, from + 3);
    }
  }
  return picture;
}

const pixel = (picture, x, y) => [...picture.subarray((y * SIZE + x) * 3, (y * SIZE + x) * 3 + 3)];
const isCold = (rgb) => rgb[0] === COLD[0] && rgb[1] === COLD[1] && rgb[2] === COLD[2];

// [x, y, red] of every pixel that is not the cold colour.
function warmPixels(picture) {
  const warm = [];
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) {
      const rgb = pixel(picture, x, y);
      if (!isCold(rgb)) warm.push([x, y, rgb[0]]);
    }
  }
  return warm;
}

// The red-weighted centre of the warm pixels within BLOB_RADIUS of (x, y); null if none.
function blobCentre(warm, x, y) {
  const blob = warm.filter(([px, py]) => Math.max(Math.abs(px - x), Math.abs(py - y)) <= BLOB_RADIUS);
  const weight = blob.reduce((sum, [, , red]) => sum + red, 0);
  if (weight === 0) return null;
  return [blob.reduce((sum, [px, , red]) => sum + px * red, 0) / weight,
    blob.reduce((sum, [, py, red]) => sum + py * red, 0) / weight];
}

// The points of a painted path left without heat; a stamp is centred one row above the
// pixel pressed on, so that row is read.
const coldOnTrail = (picture, points) => points.filter(([x, y]) => pixel(picture, x, y - 1)[0] === 0);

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

function serve() {
  server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname);
    const file = path.join(buildDir, name === '/' ? 'index.html' : name);
    fs.readFile(file.startsWith(buildDir + path.sep) ? file : '', (error, body) => {
      if (error) {
        problems.push(`request failed: ${name}`);
        response.writeHead(404).end();
        return;
      }
      response.writeHead(200, { 'Content-Type': CONTENT_TYPES[path.extname(file)] || 'application/octet-stream' });
      response.end(body);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
}

async function framesDrawn() {
  return page.evaluate(() => { try { return Module._heat2d_frames_drawn(); } catch (e) { return 0; } });
}

// Waits until count more frames have been drawn; returns the counter then.
async function waitFrames(count, timeout = 20000) {
  const target = (await framesDrawn()) + count;
  const deadline = Date.now() + timeout;
  for (let now = await framesDrawn(); now < target; now = await framesDrawn()) {
    assert.ok(Date.now() < deadline, `the page drew only ${now} of ${target} frames`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
  return target;
}

const canvasRect = () => page.$eval('#canvas', (canvas) => {
  const r = canvas.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
});

// The viewport position (whole CSS pixels) on canvas pixel (x, y).
const clientPoint = (rect, [x, y]) => [Math.floor(rect.left + ((x + 0.5) * rect.width) / SIZE),
  Math.floor(rect.top + ((y + 0.5) * rect.height) / SIZE)];

async function picture() {
  const ratio = await page.evaluate(() => window.devicePixelRatio);
  return canvasPicture(Buffer.from(await page.screenshot()), await canvasRect(), ratio);
}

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
  for (const point of points.slice(1)) await page.touchscreen.touchMove(...clientPoint(rect, point));
  await page.touchscreen.touchEnd();
}

function assertCentred(picture, points) {
  const warm = warmPixels(picture);
  for (const [x, y] of points) {
    const centre = blobCentre(warm, x, y);
    assert.ok(centre, `no heat under (${x}, ${y})`);
    assert.ok(Math.abs(centre[0] - x) <= 1 && Math.abs(centre[1] - y) <= 1,
      `heat for (${x}, ${y}) centred at (${centre[0].toFixed(2)}, ${centre[1].toFixed(2)})`);
  }
}

function assertTrail(picture, points) {
  const cold = coldOnTrail(picture, points);
  assert.equal(cold.length, 0, `${cold.length} trail points left without heat: ${JSON.stringify(cold.slice(0, 5))}`);
}

function assertFarIsCold(picture, heated, frames) {
  assert.ok(frames < MAX_FRAMES_FOR_FAR, 'too many frames for the far check');
  const far = warmFarFrom(picture, heated);
  assert.deepEqual(far.slice(0, 5), [], `${far.length} warm pixels far from the heat`);
}

describe('the page in Firefox', { timeout: 5 * TEST_TIMEOUT }, () => {
  before(async () => {
    await serve();
    profile = fs.mkdtempSync(path.join(os.tmpdir(), 'heat2d-firefox-'));
    browser = await puppeteer.launch({
      browser: 'firefox',
      executablePath: FIREFOX,
      headless: true,
      userDataDir: profile,
      // Headless Firefox gives WebGL (in software, through Mesa's EGL) only with both.
      env: { ...process.env, MOZ_WEBGL_FORCE_EGL: '1' },
      extraPrefsFirefox: { 'webgl.force-enabled': true, 'dom.w3c_touch_events.enabled': 1 },
    });
    page = await browser.newPage();
    await page.setViewport(VIEWPORT);
    page.on('console', (message) => {
      if (['error', 'warn', 'warning', 'assert'].includes(message.type())) {
        problems.push(`console ${message.type()}: ${message.text()}`);
      }
    });
    page.on('pageerror', (error) => problems.push(`uncaught: ${error.message}`));
  });

  after(async () => {
    await browser?.close();
    server?.close();
    if (profile) fs.rmSync(profile, { recursive: true, force: true });
  });

  beforeEach(async () => {
    problems = [];
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    const deadline = Date.now() + LOAD_TIMEOUT;
    while ((await framesDrawn()) < 3) {
      assert.ok(Date.now() < deadline, 'the page drew no frames');
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  });

  afterEach(async () => {
    const log = await page.evaluate(() => window.heat2dLog);
    assert.ok(Array.isArray(log), 'the page keeps no log (window.heat2dLog)');
    assert.deepEqual([...problems, ...log], [], 'errors or warnings');
  });

  it('loads cold, drawn by software WebGL', { timeout: TEST_TIMEOUT }, async () => {
    assert.equal(await page.title(), TITLE);
    assert.deepEqual(await page.$eval('#canvas', (c) => [c.width, c.height]), [SIZE, SIZE]);
    assert.deepEqual(warmPixels(await picture()), []);
    const renderer = await page.evaluate(() => {
      const gl = document.createElement('canvas').getContext('webgl');
      const info = gl && gl.getExtension('WEBGL_debug_renderer_info');
      return gl && gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER);
    });
    assert.match(String(renderer), /llvmpipe|softpipe|swiftshader/i, 'WebGL not in software');
    console.error(`  WebGL renderer in Firefox: ${renderer}`);
  });

  it('runs its frame loop without input', { timeout: TEST_TIMEOUT }, async () => {
    // One step per frame, at the display's rate: reported, not judged.
    const start = await framesDrawn();
    const began = Date.now();
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const frames = (await framesDrawn()) - start;
    assert.ok(frames > 0);
    console.error(`  frames per second in headless Firefox: ${((frames * 1000) / (Date.now() - began)).toFixed(1)}`);
  });

  it('warms the spot under a left click and nothing far away', { timeout: TEST_TIMEOUT }, async () => {
    const points = [[200, 150], [60, 340], [330, 70], [345, 335]];
    const start = await framesDrawn();
    for (const point of points) await mousePath([point]);
    await waitFrames(2);
    const shown = await picture();
    assertCentred(shown, points);
    assertFarIsCold(shown, points, (await framesDrawn()) - start);
  });

  it('paints a trail with a left drag, to the release point', { timeout: TEST_TIMEOUT }, async () => {
    const start = await framesDrawn();
    await mousePath(TRAIL);
    await waitFrames(2);
    const shown = await picture();
    assertTrail(shown, TRAIL);
    assertFarIsCold(shown, TRAIL, (await framesDrawn()) - start);
  });

  it('warms the spot under a tap and paints a trail with one finger', { timeout: TEST_TIMEOUT }, async () => {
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
    assertCentred(shown, [...taps, [340, 340]]);
    assertTrail(shown, trail);
    assertFarIsCold(shown, [...taps, ...trail, [340, 340]], (await framesDrawn()) - start);
  });

  it('takes the wheel and keys on the picture quietly, adding nothing', { timeout: TEST_TIMEOUT }, async () => {
    const rect = await canvasRect();
    await page.mouse.move(...clientPoint(rect, [200, 200]));
    for (const deltaY of [120, -120, 360]) await page.mouse.wheel({ deltaY });
    for (const key of ['a', ' ', 'Escape', 'ArrowUp', 'Enter']) await page.keyboard.press(key);
    await waitFrames(3);
    assert.deepEqual(warmPixels(await picture()), [], 'heat from the wheel or keys');
  });
});
