// How the page recovers: after a shader failure the picture is drawn in 2D on a fresh
// canvas, and the keys, the wheel and a finger on it still reach the program and paint;
// a frame or redraw between the context's loss and its event draws nothing, every time.
'use strict';

const assert = require('node:assert/strict');
const { check } = require('../suite/registry.cjs');
const picture = require('../suite/picture.cjs');
const { MARKER_START, pressCall } = require('../suite/session.cjs');

const { SIZE } = picture;
const FAILED_SHADER = 'shader-syntax-error'; // the variant whose shaders do not compile
const WHEEL_BUTTONS = [3, 4]; // the toolkit's wheel up and down (WebKit's turns the other way)
const FINGER_MOVES = 10; // moves of the finger's drag
const LOSSES = 3; // times the context is lost with a frame run before its event

// The variant whose WebGL display fails, drawn in 2D on the canvas that replaced it.
async function loadFallback(s, context) {
  context.problemsExpected = true; // the shader's failure is in the console too
  await s.load(`${s.url}variant/${FAILED_SHADER}/`);
  assert.ok((await s.page('drawing')).in2d, 'the picture is not drawn in 2D after the shader failed');
  await s.recordCalls();
}

// The canvas's own pixels, cell by cell, two frames on.
async function shownCells(s) {
  await s.waitFrames(2);
  const shown = await s.page('canvasPixels');
  return picture.cellsOf(picture.decode(Buffer.from(shown.split(',')[1], 'base64')));
}

check('after a shader failure, the keys on the 2D picture still paint', async (s, context) => {
  await loadFallback(s, context);
  await s.focusPicture();
  await s.press(' ');
  assert.deepEqual(await s.calls(), [pressCall(MARKER_START, 0), pressCall(MARKER_START, 1)],
    'Space on the 2D picture after the shader failed: its keys are not listened to');
  picture.assertHeatCentred(await shownCells(s), [[MARKER_START[0], SIZE - 1 - MARKER_START[1]]]);
});

check('after a shader failure, the wheel on the 2D picture is still a button', async (s, context) => {
  await loadFallback(s, context);
  const rect = await s.page('canvasRect');
  await s.driver.input([['move', Math.round(rect.left + rect.width / 4), Math.round(rect.top + rect.height / 4)],
    ['wheel', 0, -120]]);
  await s.settle(); // the wheel's event comes after the input has been sent
  const turned = (await s.calls()).filter(([what, button]) => what === 'button' && WHEEL_BUTTONS.includes(button));
  assert.deepEqual(turned.map((call) => call[2]), [0, 1],
    'the wheel on the 2D picture after the shader failed: it is not listened to');
});

// A drag, not a tap: a tap unheard by the page still comes to it as a click.
check('after a shader failure, a finger on the 2D picture still paints', async (s, context) => {
  await s.setView(600, 700, true);
  await loadFallback(s, context);
  const rect = await s.page('canvasRect');
  const [x, y] = [Math.floor(rect.width / 4), Math.floor(rect.height / 2)];
  await s.touch([['start', 0, x, y], ...Array.from({ length: FINGER_MOVES }, (_, i) => ['move', 0, x + 4 * (i + 1), y]),
    ['end', 0]]);
  const made = await s.calls();
  const kinds = made.map(([what, , state]) => (what === 'drag' ? 'drag' : `button ${state}`));
  assert.deepEqual([kinds[0], kinds[kinds.length - 1], kinds.includes('drag')], ['button 0', 'button 1', true],
    `a finger's drag on the 2D picture after the shader failed: its touches are not listened to (${kinds})`);
  const [, , , px, py] = made[0];
  assert.ok(!picture.isCold(await shownCells(s), px, py - 1), 'no heat where the finger went down');
});

// Lost in a script that then runs the page's frame and a redraw, before the browser can
// deliver the loss's event: neither may draw or step, however the frames fall.
check('a frame run between the context\'s loss and its event draws nothing', async (s) => {
  await s.load();
  await s.startFrames();
  for (let loss = 0; loss < LOSSES; loss++) {
    const { before, after, lost } = await s.page('frameWhileLosing');
    assert.ok(lost, 'the context was not lost');
    assert.deepEqual(after, before, `loss ${loss}: [frames, pictures] drawn between the context's `
      + 'loss and its event');
    await s.page('restoreContext');
    await s.waitFrames(2);
  }
});
