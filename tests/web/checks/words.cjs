// The picture in words and as a tone: the marker's cell with its colour band and
// percentage as the field has it, D's words as the core's summary of the same field, and
// T's tone, its pitch following the heat under the marker, read through window.heat2d.
// Cells here are the program's: x from the left, y from the bottom.
'use strict';

const assert = require('node:assert/strict');
const { check } = require('../suite/registry.cjs');
const { SAID_EVERY, TONE_LOW, repeat, sleep } = require('../suite/session.cjs');

// The colour bands by the percentage of the scale they start at, as the core has them.
const BANDS = [[100, 'at the top of the scale'], [65, 'hot'], [35, 'warm'], [5, 'cool'],
  [0, 'cold']];
const PRESSES = 5; // presses of Space on one cell: heat that stays warm for seconds
const valueText = async (s) => (await s.page('valueSaid')).text;

// The band and percentage in the words said of cell, which must agree.
function cellHeat(text, cell) {
  const match = /^column (\d+), row (\d+), ([a-z ]+), (\d+) percent$/.exec(text || '');
  assert.ok(match, `the cell's words: ${text}`);
  assert.deepEqual([Number(match[1]), Number(match[2])], cell, `the cell said in ${text}`);
  const percent = Number(match[4]);
  assert.equal(match[3], BANDS.find(([least]) => percent >= least)[1], `${percent} percent`);
  return percent;
}

// Cold before any heat, at the top of the scale at a press on a cold field, a lower band
// a cell away once it spreads; D's words are the summary of the field: one place with its
// hottest where the heat was added, then two places with the hottest in one of them.
check('the marker says its heat, and D the whole picture', async (s) => {
  await s.load();
  await s.focusPicture();
  assert.equal(await valueText(s), 'column 200, row 200, cold, 0 percent');
  await sleep(SAID_EVERY + 100); // past the cell said as the picture takes the focus
  await s.press('ArrowRight');
  assert.equal(await valueText(s), 'column 201, row 200, cold, 0 percent');
  await sleep(SAID_EVERY + 100);
  await s.press(' ');
  assert.equal(await valueText(s), 'column 201, row 200, at the top of the scale, 100 percent', 'Space');
  await sleep(SAID_EVERY + 100);
  await s.press('ArrowRight');
  // The cell beside the centre got exp(-0.2) and loses heat from then on.
  const percent = cellHeat(await valueText(s), [202, 200]);
  assert.ok(percent > 0 && percent <= 81, `${percent} percent beside the centre`);

  await s.press('d');
  let [words, summary] = await s.page('summarySaid');
  const warm = summary.hottestPercent >= 35;
  assert.deepEqual([summary.places, summary.hottestX, summary.hottestY], [warm ? 1 : 0, 201, 200]);
  assert.equal(words, `${warm ? 'Heat in 1 place.' : 'Faint heat, nowhere warm.'} The `
    + `hottest, ${summary.hottestPercent} percent, at column 201, row 200.`
    + `${warm ? ' Less than 1 percent of the picture is warm.' : ''} The heat is spreading `
    + 'and fading.');

  // Two places far apart, each stamped PRESSES times: warm for seconds.
  await s.press(...repeat(' ', PRESSES));
  await s.shift(...repeat('ArrowRight', 10));
  await s.press(...repeat(' ', PRESSES), 'd');
  [words, summary] = await s.page('summarySaid');
  assert.equal(summary.places, 2, words);
  assert.ok([202, 302].includes(summary.hottestX) && summary.hottestY === 200, words);
  assert.equal(words, `Heat in 2 places. The hottest, ${summary.hottestPercent} percent, at `
    + `column ${summary.hottestX}, row 200. Less than 1 percent of the picture is warm. The `
    + 'heat is spreading and fading.');
});

// Off until T, each turn said; the pitch rises from a cold cell onto a hot one; off, no
// oscillator runs; leaving the picture stops it.
check('T turns a tone on whose pitch follows the heat, off with T or the focus', async (s) => {
  await s.load();
  await s.focusPicture();
  assert.deepEqual(await s.page('tone'), { on: false, frequency: 0 }, 'a tone before T');
  await s.press(...repeat(' ', PRESSES)); // heat at (200, 200)
  await s.shift(...repeat('ArrowRight', 5)); // a cold cell
  await s.press('t');
  assert.equal(await s.said(), 'Tone on.');
  const cold = await s.page('tone');
  assert.ok(cold.on, 'T did not turn the tone on');
  assert.ok(Math.abs(cold.frequency - TONE_LOW) <= 1, `${cold.frequency} Hz over a cold cell`);
  await s.shift(...repeat('ArrowLeft', 5)); // back onto the heat
  const hot = await s.page('tone');
  assert.ok(hot.frequency > 2 * cold.frequency, `${hot.frequency} Hz over the heat`);
  await s.press('t');
  assert.equal(await s.said(), 'Tone off.');
  assert.equal((await s.page('tone')).on, false, 'an oscillator runs after T again');
  await s.press('t');
  assert.ok((await s.page('tone')).on);
  await s.press('Tab');
  assert.equal((await s.page('tone')).on, false, 'the tone goes on as the focus leaves');
});
