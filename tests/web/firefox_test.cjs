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
const VIEWPORT = { width: 600, height: 700 }; // the canvas is shown whole, at its own size
const LARGE_VIEWPORT = { width: 1100, height: 1000 }; // room for it at twice its size
const LOAD_TIMEOUT = 20000; // ms for the page to draw its first frames
const FAR = 60; // pixels this far from any heat added stay exactly cold ...
const MAX_FRAMES_FOR_FAR = 250; // ... for this many frames
const BLOB_RADIUS = 30; // pixels around a press counted as its heat
const CENTRE_TOLERANCE = 0.5; // pixels a blob's centre may lie from its stamp's centre
const TEST_TIMEOUT = 60000; // ms for one test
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
// the canvas's CSS box in the viewport, ratio the device pixel ratio.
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

// The canvas pixels not shown as one solid block of screen pixels (blended with their
// neighbours by smoothing, or cut by an uneven scale).
function mixedBlocks(png, rect, ratio) {
  const shot = decodePng(png);
  const at = (x, y) => shot.data.readUIntBE((y * shot.width + x) * shot.channels, 3);
  const mixed = [];
  for (let y = 0; y < SIZE; y++) {
    for (let x = 0; x < SIZE; x++) {
      const [x0, x1, y0, y1] = screenBlock(rect, ratio, x, y);
      let solid = true;
      for (let sy = y0; sy < y1 && solid; sy++) {
        for (let sx = x0; sx < x1 && solid; sx++) solid = at(sx, sy) === at(x0, y0);
      }
      if (!solid) mixed.push([x, y]);
    }
  }
  return mixed;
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

// Serves the build folder on the loopback; a request for anything missing is a problem.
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
      const type = CONTENT_TYPES[path.extname(file)] || 'application/octet-stream';
      response.writeHead(200, { 'Content-Type': type }).end(body);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The page's frame counter, 0 until its program is running.
const framesDrawn = () => page.evaluate(() => {
  try { return Module._heat2d_frames_drawn(); } catch (e) { return 0; }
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

async function loadPage() {
  await page.goto(`http://127.0.0.1:${server.address().port}/`);
  await waitFrames(3);
}

const canvasRect = () => page.$eval('#canvas', (canvas) => {
  const r = canvas.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
});

// The viewport position (whole CSS pixels) on canvas pixel (x, y).
const clientPoint = (rect, [x, y]) => [Math.floor(rect.left + ((x + 0.5) * rect.width) / SIZE),
  Math.floor(rect.top + ((y + 0.5) * rect.height) / SIZE)];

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

// Each press's heat is centred on its stamp, within CENTRE_TOLERANCE.
function assertCentred(shown, points) {
  const warm = warmPixels(shown);
  for (const point of points) {
    const centre = blobCentre(warm, ...point);
    assert.ok(centre, `no heat under (${point})`);
    const stamp = stampCentre(point);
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

const check = (name, body) => it(name, { timeout: TEST_TIMEOUT }, body);

describe('the page in Firefox', () => {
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
    await loadPage();
  });

  afterEach(async () => {
    const log = await page.evaluate(() => window.heat2dLog);
    assert.ok(Array.isArray(log), 'the page keeps no log (window.heat2dLog)');
    assert.deepEqual([...problems, ...log], [], 'errors or warnings');
  });

  check('loads cold, drawn by software WebGL', async () => {
    assert.equal(await page.title(), TITLE);
    assert.deepEqual(await page.$eval('#canvas', (c) => [c.width, c.height]), [SIZE, SIZE]);
    assert.deepEqual(warmPixels(await picture()).slice(0, 5), []);
    const renderer = await page.evaluate(() => {
      const gl = document.createElement('canvas').getContext('webgl');
      const info = gl && gl.getExtension('WEBGL_debug_renderer_info');
      return gl && gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER);
    });
    assert.match(String(renderer), /llvmpipe|softpipe|swiftshader/i, 'WebGL not in software');
    console.error(`  WebGL renderer in Firefox: ${renderer}`);
  });

  check('runs its frame loop without input', async () => {
    // One step per frame, at the display's rate: reported, not judged.
    const start = await framesDrawn();
    const began = Date.now();
    await sleep(2000);
    const frames = (await framesDrawn()) - start;
    assert.ok(frames > 0);
    const rate = (frames * 1000) / (Date.now() - began);
    console.error(`  frames per second in headless Firefox: ${rate.toFixed(1)}`);
  });

  check('warms the spot under a left click and nothing far away', async () => {
    const points = [[200, 150], [60, 340], [330, 70], [345, 335]];
    const start = await framesDrawn();
    for (const point of points) await mousePath([point]);
    await waitFrames(2);
    const shown = await picture();
    assertCentred(shown, points);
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
    assertCentred(shown, [...taps, [340, 340]]);
    assertTrail(shown, trail);
    assertFarIsCold(shown, [...taps, ...trail, [340, 340]], (await framesDrawn()) - start);
  });

  // The picture enlarged: by CSS on a large view, and by the pixel ratio.
  const ENLARGED = [
    { name: 'on a large view', viewport: LARGE_VIEWPORT, side: 2 * SIZE },
    { name: 'at pixel ratio 2', viewport: { ...VIEWPORT, deviceScaleFactor: 2 }, side: SIZE },
  ];
  for (const { name, viewport, side } of ENLARGED) {
    check(`shows every cell as one solid block and lands clicks centred ${name}`, async () => {
      await page.setViewport(viewport);
      try {
        await loadPage();
        assert.equal((await canvasRect()).width, side, 'the picture\'s size on screen');
        const points = [[200, 150], [60, 340], [345, 335]];
        for (const point of points) await mousePath([point]);
        await waitFrames(2);
        const shot = await screenshot();
        assert.equal(shot[2], viewport.deviceScaleFactor || 1, 'the pixel ratio');
        const mixed = mixedBlocks(...shot);
        const some = JSON.stringify(mixed.slice(0, 5));
        assert.equal(mixed.length, 0, `cells not shown as solid blocks: ${some}`);
        assertCentred(canvasPicture(...shot), points);
      } finally {
        await page.setViewport(VIEWPORT);
      }
    });
  }

  check('takes the wheel and keys on the picture quietly, adding nothing', async () => {
    const rect = await canvasRect();
    await page.mouse.move(...clientPoint(rect, [200, 200]));
    for (const deltaY of [120, -120, 360]) await page.mouse.wheel({ deltaY });
    for (const key of ['a', ' ', 'Escape', 'ArrowUp', 'Enter']) await page.keyboard.press(key);
    await waitFrames(3);
    await page.evaluate(() => window.scrollTo(0, 0)); // the wheel scrolls the page as usual
    assert.deepEqual(warmPixels(await picture()).slice(0, 5), [], 'heat from the wheel or keys');
  });
});
