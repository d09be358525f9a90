// T's tone, read against the field itself (window.heat2d): its pitch is the heat of the
// marker's cell, off the diagonal too, held at the top of its scale however high the
// heat piles; it follows heat that comes and fades under a still marker; and it stops
// while the page is hidden. Numbers only, so that it holds in every language.
// Cells here are the program's: x from the left, y from the bottom.
'use strict';

const assert = require('node:assert/strict');
const { check } = require('../suite/registry.cjs');
const {
  MARKER_START, OFF_DIAGONAL, PILED, TONE_LOW, TONE_OCTAVES, sleep,
} = require('../suite/session.cjs');

const TONE_TOP = TONE_LOW * 2 ** TONE_OCTAVES; // 880 Hz
const FOLLOWED = 500; // ms within which the tone reads the heat under the marker anew
const FADE = 1500; // ms of a stamp's heat fading under a still marker

const pitchOf = (value) => TONE_LOW * 2 ** (TONE_OCTAVES * Math.min(Math.max(value, 0), 1));
const hz = (frequency) => `${frequency.toFixed(1)} Hz`;

// The page's clock, and its readings of the heat watched from now on at cell.
async function watchTone(s, cell) {
  await s.call('told.js', 'watchHeatReads', ...cell);
  return (await s.call('told.js', 'toneAt')).now;
}

// Waits up to FOLLOWED ms for a reading of the heat made by the page after since (its
// clock) whose pitch the tone has: the pitch of the heat at [x, y] at that reading.
// Returns the tone, with that reading: the heat at [x, y] and at [y, x] then.
async function pitchFollows(s, [x, y], since, when) {
  const deadline = Date.now() + FOLLOWED;
  for (;;) {
    const tone = await s.call('told.js', 'toneAt');
    assert.ok(tone.on, `${when}: the tone is off`);
    const { last } = tone;
    const fresh = last !== null && last.at > since;
    if (fresh && Math.abs(tone.frequency - pitchOf(last.cell)) < 1e-6) return { ...tone, ...last };
    if (Date.now() > deadline) {
      if (!fresh) {
        assert.fail(`${when}: no reading of the heat under the still marker in ${FOLLOWED} ms, the `
          + `tone at ${hz(tone.frequency)}: it follows only the marker's moves`);
      }
      let why = 'not the pitch of its heat';
      if (tone.frequency > TONE_TOP) why = `above the top of its scale, ${hz(TONE_TOP)}`;
      else if (last.value !== last.cell && last.value === last.mirror) why = `the pitch of (${y}, ${x}), read at (y, x)`;
      assert.fail(`${when}: the tone at ${hz(tone.frequency)} over (${x}, ${y}), whose heat `
        + `${last.cell.toFixed(3)} is ${hz(pitchOf(last.cell))} (${last.mirror.toFixed(3)} at (${y}, ${x})): ${why}`);
    }
    await sleep(20);
  }
}

// The tone over a stamp off the diagonal, then over heat piled far past the top.
check('the tone\'s pitch is the heat of the marker\'s cell, off the diagonal, held at the top', async (s) => {
  await s.load();
  await s.focusPicture();
  await s.arrowsTo(MARKER_START, OFF_DIAGONAL);
  let since = await watchTone(s, OFF_DIAGONAL);
  await s.press(' ', 't');
  const stamped = await pitchFollows(s, OFF_DIAGONAL, since, 'a stamp');
  assert.ok(stamped.cell >= 0.05, `only ${stamped.cell.toFixed(3)} under the marker after a stamp`);
  assert.equal(Math.trunc(stamped.mirror * 100), 0, 'the mirrored cell is not cold: no fixture off the diagonal');
  since = (await s.call('told.js', 'toneAt')).now;
  await s.press(...Array(PILED).fill(' '));
  const piled = await pitchFollows(s, OFF_DIAGONAL, since, `${PILED} presses`);
  assert.ok(piled.cell >= 5, `only ${piled.cell.toFixed(2)} after ${PILED} presses`);
  assert.ok(Math.abs(piled.frequency - TONE_TOP) < 0.01, `the tone at ${hz(piled.frequency)} over `
    + `heat of ${piled.cell.toFixed(2)}: not held at the top of its scale, ${hz(TONE_TOP)}`);
});

// The marker stands still: heat is added under it (a click, handed to the program), then
// fades; the pitch rises with it and falls with it.
check('the tone follows heat that comes and fades under a still marker', async (s) => {
  await s.load();
  await s.focusPicture();
  await s.arrowsTo(MARKER_START, OFF_DIAGONAL);
  let since = await watchTone(s, OFF_DIAGONAL);
  await s.press('t');
  const cold = await pitchFollows(s, OFF_DIAGONAL, since, 'a cold cell');
  assert.ok(Math.abs(cold.frequency - TONE_LOW) <= 1, `${hz(cold.frequency)} over a cold cell`);
  since = (await s.call('told.js', 'toneAt')).now;
  await s.call('told.js', 'heatAt', ...OFF_DIAGONAL, 1);
  const heated = await pitchFollows(s, OFF_DIAGONAL, since, 'heat added under the still marker');
  assert.ok(heated.frequency > cold.frequency + 20,
    `${hz(heated.frequency)}: the tone did not rise with the heat added under the marker`);
  await sleep(FADE);
  since = (await s.call('told.js', 'toneAt')).now;
  const faded = await pitchFollows(s, OFF_DIAGONAL, since, `${FADE} ms of the heat fading under the still marker`);
  assert.ok(faded.frequency < heated.frequency - 20,
    `${hz(heated.frequency)}, then ${hz(faded.frequency)}: the tone did not fall as the heat faded`);
});

// Hidden (the focus stays on the picture), the tone stops; shown again, it stays off
// until T.
check('the tone stops while the page is hidden, and stays off as it is shown again', async (s) => {
  await s.load();
  await s.focusPicture();
  await s.press('t');
  assert.ok((await s.page('tone')).on, 'T did not turn the tone on');
  assert.deepEqual(await s.call('told.js', 'setHidden', true), [true, 'canvas'], 'the page hidden');
  assert.equal((await s.page('tone')).on, false, 'the tone plays on while the page is hidden');
  await sleep(FOLLOWED);
  assert.equal((await s.page('tone')).on, false, 'the tone came back on while the page is hidden');
  assert.deepEqual(await s.call('told.js', 'setHidden', false), [false, 'canvas'], 'the page shown');
  await sleep(FOLLOWED);
  assert.equal((await s.page('tone')).on, false, 'the tone came back on by itself as the page was shown');
  await s.press('t');
  assert.ok((await s.page('tone')).on, 'T does not turn the tone on again after the page was shown');
});
