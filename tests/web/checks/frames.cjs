// The page in a course's page (suite/host.html): in frames of the sizes courses give it,
// and in a sandboxed one, it fits, its instructions in view or one press of "How to
// paint" away, and paints by mouse and keys without scrolling the course's page. And the
// failures seen in its variants: a shader that fails draws in 2D with its note, a
// damaged program says to get the page again; and its layout does not shift as it loads.
'use strict';

const assert = require('node:assert/strict');
const { check } = require('../suite/registry.cjs');
const picture = require('../suite/picture.cjs');
const { MARKER_START, pressCall, sleep } = require('../suite/session.cjs');

const { SIZE, LAYOUT_SLACK } = picture;
const FRAMES = [[300, 300], [480, 360], [560, 315], [800, 450]]; // frames a course page gives it
const FRAME_FILL = 0.75; // the least side of the picture in a frame, as a part of its shorter side
const SANDBOX = 'allow-scripts'; // a sandboxed frame as one embeds a page one does not own
const FRAME_CELL = [150, 250]; // the cell the checks in a frame paint on
const KEY_CELL = [137, 251]; // the cell a click on a variant's picture paints on
// The shader failures, and what the page's log says of each.
const SHADER_FAILURES = [['compile-does-nothing', 'did not compile'],
  ['link-does-nothing', 'did not link'], ['shader-syntax-error', 'did not compile']];
const SHIFT_LIMIT = 0.05; // the largest layout-shift score allowed as the page loads
const SHIFT_SETTLE = 1000; // ms after the first picture within which a late shift counts
const pressAndRelease = (cell) => [pressCall(cell, 0), pressCall(cell, 1)];

const hostUrl = (s, width, height, more = '') => `${s.url}host.html?width=${width}&height=${height}${more}`;
const inView = (r, width, height) => r.left >= -LAYOUT_SLACK && r.top >= -LAYOUT_SLACK
  && r.right <= width + LAYOUT_SLACK && r.bottom <= height + LAYOUT_SLACK;

// In the frame: nothing scrolls and no scrollbar takes room, the picture is whole in
// view and at least FRAME_FILL of the frame's shorter side, the heading is in view, and
// the instructions are in view or one press of "How to paint" away, which shows them in
// view and, pressed again, the picture.
async function checkTheFrameFits(s, width, height) {
  const facts = await s.call('frames.js', 'frameFacts');
  assert.ok(facts.problem, 'a problem shown');
  assert.deepEqual(facts.view, [width, height, width, height], 'a scrollbar takes room');
  assert.ok(facts.scroll[0] <= width && facts.scroll[1] <= height, 'the frame scrolls');
  assert.ok(inView(facts.canvas, width, height), `the picture ${JSON.stringify(facts.canvas)}`);
  assert.ok(facts.canvas.width >= FRAME_FILL * Math.min(width, height), 'the picture is too small');
  assert.ok(inView(facts.title, width, height), 'the heading is out of view');
  if (inView(facts.painting, width, height)) return;
  assert.ok(facts.help, 'the instructions are out of view and no way to them shown');
  const clickHelp = async () => {
    const { helpBox } = await s.call('frames.js', 'frameFacts');
    const [x, y] = [helpBox.left + helpBox.width / 2, helpBox.top + helpBox.height / 2];
    await s.driver.input([['move', Math.round(s.frameCorner[0] + x), Math.round(s.frameCorner[1] + y)],
      ['down', 0], ['up', 0]]);
  };
  await clickHelp();
  const shown = await s.call('frames.js', 'frameFacts');
  assert.equal(shown.expanded, 'true');
  assert.ok(inView(shown.painting, width, height), 'the instructions out of view after How to paint');
  assert.ok(shown.scroll[1] <= height, 'the frame scrolls with the instructions');
  await clickHelp();
  assert.equal((await s.call('frames.js', 'frameFacts')).expanded, 'false');
}

// In the frame: a click and the keys each paint on their cell, passed on as on a page
// of its own, and the course's page does not scroll on the keys.
async function checkItPaintsInTheFrame(s) {
  await s.recordCalls();
  await s.clickCell(FRAME_CELL);
  assert.deepEqual(await s.calls(), pressAndRelease(FRAME_CELL), 'a click in the frame');
  await s.call('frames.js', 'focusCanvas');
  await s.press('ArrowRight', ' ', 'ArrowDown', 'ArrowDown');
  assert.deepEqual(await s.calls(), pressAndRelease([MARKER_START[0] + 1, MARKER_START[1]]), 'the keys');
  await s.driver.leaveFrame();
  await sleep(300); // for a smooth scroll to begin
  const scrolled = await s.call('frames.js', 'scroll');
  await s.driver.enterFrame();
  assert.deepEqual(scrolled, [0, 0], 'the course\'s page scrolled on the keys');
}

for (const [width, height] of FRAMES) {
  check(`fits and paints in a course page's frame of ${width} x ${height}`, async (s) => {
    await s.loadInFrame(hostUrl(s, width, height));
    await checkTheFrameFits(s, width, height);
    await checkItPaintsInTheFrame(s);
  });
}

check('fits and paints in a sandboxed frame, with nothing in its log', async (s) => {
  await s.loadInFrame(hostUrl(s, 480, 360, `&sandbox=${SANDBOX}`));
  assert.equal((await s.call('frames.js', 'frameFacts')).origin, 'null', 'not sandboxed');
  await checkTheFrameFits(s, 480, 360);
  await checkItPaintsInTheFrame(s);
  await s.settle();
  assert.deepEqual(await s.page('log'), [], 'errors and warnings the page kept in the sandboxed frame');
});

// Touch comes in the view's coordinates: a finger on the frame's picture paints there.
check('a finger paints in a sandboxed frame', async (s) => {
  await s.leaveFrame();
  await s.setView(600, 700, true);
  await s.loadInFrame(hostUrl(s, 480, 360, `&sandbox=${SANDBOX}`));
  await s.recordCalls();
  const rect = await s.page('canvasRect');
  await s.tap(Math.floor(rect.width / 2), Math.floor(rect.height / 2));
  const made = await s.calls();
  assert.deepEqual(made.map((call) => call.slice(0, 3)), [['button', 0, 0], ['button', 0, 1]],
    'a touch in the sandboxed frame');
});

// A shader that does not compile or link, forced before the page's scripts run: the
// picture is drawn in 2D, with the note that says so and why in the page's log, and a
// click paints under the pointer.
for (const [variant, logged] of SHADER_FAILURES) {
  check(`a shader that fails is drawn in 2D with its note: ${variant}`, async (s, context) => {
    context.problemsExpected = true; // the failures are in the console too
    await s.load(`${s.url}variant/${variant}/`);
    const drawing = await s.page('drawing');
    assert.ok(drawing.problemHidden, 'a failure shown, with a picture to show');
    assert.ok(drawing.noteShown, 'no note that the picture is drawn without WebGL');
    assert.ok(drawing.note.includes('failed'), drawing.note);
    assert.ok(drawing.in2d, 'the picture is not drawn in 2D');
    const log = await s.page('log');
    assert.ok(log.some((line) => line.includes(logged)), `the page's log does not say why: ${log}`);
    await s.recordCalls();
    await s.clickCell(KEY_CELL);
    assert.deepEqual(await s.calls(), pressAndRelease(KEY_CELL), 'a click on the 2D picture');
    await s.waitFrames(2);
    const shown = await s.page('canvasPixels');
    const image = picture.cellsOf(picture.decode(Buffer.from(shown.split(',')[1], 'base64')));
    picture.assertHeatCentred(image, [[KEY_CELL[0], SIZE - 1 - KEY_CELL[1]]]);
  });
}

check('a damaged program says to get the page again', async (s, context) => {
  context.problemsExpected = true;
  await s.driver.goto(`${s.url}variant/damaged-wasm/`);
  const message = await s.waitForProblem();
  assert.ok(message.includes('damaged') && message.includes('copy or download the page again'), message);
  assert.ok(!message.includes('another browser'), message);
  const facts = await s.call('frames.js', 'frameFacts');
  assert.equal(facts.painting.height, 0, 'the instructions to paint stay on a page that failed');
  assert.equal(await s.page('canvasShown'), false, 'a black square where the picture was');
});

// In the frames, and in a few views on a slow phone's link and processor, from before
// the first paint until SHIFT_SETTLE after the first picture.
check('the layout does not shift as the page loads', async (s) => {
  const variant = 'variant/layout-shifts/';
  const scores = {};
  const shift = async () => {
    await sleep(SHIFT_SETTLE);
    const shifts = await s.page('layoutShifts');
    assert.ok(shifts !== null, 'this engine reports no layout shifts');
    return shifts.reduce((sum, value) => sum + value, 0);
  };
  for (const [width, height] of FRAMES) {
    await s.loadInFrame(hostUrl(s, width, height, `&page=${variant}`));
    scores[`frame ${width} x ${height}`] = await shift();
  }
  await s.leaveFrame();
  const cdp = (method, params) => s.driver.cdp(method, params);
  await cdp('Network.enable');
  await cdp('Network.setCacheDisabled', { cacheDisabled: true });
  await cdp('Network.emulateNetworkConditions', { offline: false, latency: 400,
    downloadThroughput: 400e3 / 8, uploadThroughput: 400e3 / 8 });
  await cdp('Emulation.setCPUThrottlingRate', { rate: 4 });
  try {
    for (const [name, width, height, touch] of [['900 x 650', 900, 650, false],
      ['laptop 1366 x 768', 1366, 768, false], ['phone upright', 390, 844, true]]) {
      await s.setView(width, height, touch);
      await s.load(s.url + variant);
      scores[`${name} on the slow profile`] = await shift();
    }
  } finally {
    await cdp('Emulation.setCPUThrottlingRate', { rate: 1 });
    await cdp('Network.emulateNetworkConditions', { offline: false, latency: 0,
      downloadThroughput: -1, uploadThroughput: -1 });
    await cdp('Network.setCacheDisabled', { cacheDisabled: false });
  }
  const over = Object.entries(scores).filter(([, score]) => score > SHIFT_LIMIT);
  assert.deepEqual(over, [], 'the layout shifts as the page loads');
});
