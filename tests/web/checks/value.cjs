// The picture's value as a slider, read against the field itself (window.heat2d): its
// number (aria-valuenow) is the heat of the marker's cell in whole per cent, held at
// 100, on a cell off the diagonal, whose mirror is cold; and the marker's cell is said
// anew as the picture takes the focus. Numbers only, so that it holds in every language.
// Cells here are the program's: x from the left, y from the bottom.
'use strict';

const assert = require('node:assert/strict');
const { check } = require('../suite/registry.cjs');
const { MARKER_START, OFF_DIAGONAL, PILED, SAID_EVERY, sleep } = require('../suite/session.cjs');

const TOP = 100; // the slider's number at the top of the scale, and its maximum
const FADE = 1000; // ms for a stamp's heat to fade below the top of the scale

// The slider's number for a value: its whole per cent, truncated as the core's, held at TOP.
const sliderNumber = (value) => Math.min(TOP, Math.max(0, Math.trunc(value * 100)));
const percentText = (value) => `${Math.trunc(value * 100)} percent`;

// Each number the slider took since told.js's watchSlider, against the heat of cell
// [x, y] and of its mirror [y, x] read in the same task.
function assertEachNumberIsTheCells(seen, [x, y], when) {
  assert.ok(seen.length > 0, `${when}: the slider's number did not change`);
  for (const { now, value, mirror } of seen) {
    const why = now > TOP ? `not held at ${TOP}` : now === sliderNumber(mirror) ? 'read at (y, x)'
      : 'not the heat of the marker\'s cell';
    assert.equal(now, sliderNumber(value), `${when}: aria-valuenow ${now} at (${x}, ${y}), whose `
      + `heat is ${percentText(value)} (${percentText(mirror)} at (${y}, ${x})): ${why}`);
  }
}

// One press on a cold cell, the heat faded, then heat piled up far past the top: at
// each, the number is the cell's own, held at TOP, and its mirror is cold throughout.
check('the slider\'s number is the heat of the marker\'s cell, off the diagonal, held at 100', async (s) => {
  await s.load();
  await s.focusPicture();
  await s.arrowsTo(MARKER_START, OFF_DIAGONAL);
  await s.said('valueSaid');
  const { min, max } = await s.call('told.js', 'slider');
  assert.deepEqual([min, max], [0, TOP], 'the slider\'s bounds');
  await sleep(SAID_EVERY + 100);

  await s.call('told.js', 'watchSlider', ...OFF_DIAGONAL);
  await s.press(' ');
  await s.said('valueSaid');
  assertEachNumberIsTheCells(await s.call('told.js', 'sliderSeen'), OFF_DIAGONAL, 'one press');

  // Away and back once the heat has faded: said at the cell's heat then.
  await sleep(FADE);
  await s.call('told.js', 'watchSlider', ...OFF_DIAGONAL);
  await s.press('ArrowUp', 'ArrowDown');
  await s.said('valueSaid');
  const faded = await s.call('told.js', 'sliderSeen');
  const back = faded[faded.length - 1];
  assert.ok(back.value > 0 && back.value < 1, `${percentText(back.value)} after ${FADE} ms: no faded heat to read`);
  assertEachNumberIsTheCells(faded.slice(-1), OFF_DIAGONAL, 'faded, away and back');

  await sleep(SAID_EVERY + 100);
  await s.call('told.js', 'watchSlider', ...OFF_DIAGONAL);
  await s.press(...Array(PILED).fill(' '));
  await s.said('valueSaid');
  const piled = await s.call('told.js', 'sliderSeen');
  const last = piled[piled.length - 1];
  assert.ok(last.value >= 5, `only ${percentText(last.value)} after ${PILED} presses`);
  assertEachNumberIsTheCells(piled, OFF_DIAGONAL, `${PILED} presses`);
  assert.equal((await s.call('told.js', 'slider')).now, TOP, `piled heat of ${percentText(last.value)}`);
  assert.equal(Math.trunc(last.mirror * 100), 0, 'the mirrored cell is not cold: no fixture off the diagonal');
});

// The focus leaves, heat comes to the marker's cell (a click, handed to the program: no
// key, no focus), the focus comes back: the cell is said with its heat now, not as it
// was said before.
check('the marker\'s cell is said anew as the picture takes the focus again', async (s) => {
  await s.load();
  await s.focusPicture();
  const before = await s.said('valueSaid');
  const cold = await s.call('told.js', 'slider');
  assert.equal(cold.now, 0, 'the marker\'s cell is not cold on a fresh page');
  await s.page('blur');
  assert.notEqual((await s.page('active'))[0], 'canvas', 'the picture kept the focus');
  await s.call('told.js', 'heatAt', ...MARKER_START, 1);
  await sleep(SAID_EVERY + 100);
  await s.call('told.js', 'watchSlider', ...MARKER_START);
  assert.equal(await s.call('told.js', 'focusPicture'), 'canvas', 'the picture does not take the focus');
  const now = await s.said('valueSaid');
  const seen = await s.call('told.js', 'sliderSeen');
  assert.ok(seen.length > 0 && seen[seen.length - 1].value > 0,
    'the marker\'s cell was not said anew as the picture took the focus: what is said is the '
    + `cell from before the heat was added ("${now}")`);
  assertEachNumberIsTheCells(seen, MARKER_START, 'the focus back');
  assert.notEqual(now, before, 'the words said as the picture takes the focus are those of the '
    + 'cold cell from before the heat was added');
});
