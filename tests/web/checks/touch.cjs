// Touch: one finger paints along its path to the lift without scrolling or zooming the
// page; a second finger adds nothing.
'use strict';

const assert = require('node:assert/strict');
const { check } = require('../suite/registry.cjs');
const picture = require('../suite/picture.cjs');
const { pixelMiddle, stampUnder } = require('../suite/session.cjs');

// Whole CSS pixels of the view: BiDi's fingers move by whole ones.
const whole = (rect, [x, y]) => [Math.floor(rect.left + x) - rect.left, Math.floor(rect.top + y) - rect.top];

check('a finger drag paints a trail to the lift without scrolling', { start: { ratio: 2 } }, async (s) => {
  await s.setView(320, 568, true);
  await s.load();
  const rect = await s.page('canvasRect');
  const side = rect.width;
  assert.ok(await s.page('canScroll'), 'the page must be able to scroll for this check');
  // Upwards, as a finger scrolling the page down would move.
  const path = Array.from({ length: 41 }, (_, i) =>
    whole(rect, [side * (0.2 + (0.6 * i) / 40), side * (0.9 - (0.7 * i) / 40)]));
  const start = await s.framesDrawn();
  await s.touch([['start', 0, ...path[0]], ...path.slice(1).map((p) => ['move', 0, ...p]), ['end', 0]]);
  assert.deepEqual(await s.page('scrollAndZoom'), [0, 0, 1], 'the page scrolled or zoomed while painting');
  await s.waitFrames(2);
  const image = await s.picture();
  // The trail runs up and to the right: its end cools along the row to its right.
  picture.assertTrail(image, path.map(([x, y]) => stampUnder(x, y, side)),
    (await s.framesDrawn()) - start);
});

check('a second finger adds nothing, and one finger again paints', { start: { ratio: 3 } }, async (s) => {
  await s.setView(390, 844, true);
  await s.load();
  const rect = await s.page('canvasRect');
  const side = rect.width;
  const at = (x, y) => whole(rect, pixelMiddle(x, y, side));
  const start = await s.framesDrawn();
  const moves = [];
  for (let x = 280; x > 80; x -= 20) moves.push(['move', 1, ...at(x, 300)]);
  await s.touch([['start', 0, ...at(100, 100)], ['start', 1, ...at(300, 300)], ...moves,
    ['end', 1], ['end', 0]]);
  await s.tap(...at(300, 100));
  await s.waitFrames(2);
  const image = await s.picture();
  const stamps = [stampUnder(...at(100, 100), side), stampUnder(...at(300, 100), side)];
  picture.assertHeatCentred(image, stamps);
  picture.assertFarIsCold(image, stamps, (await s.framesDrawn()) - start);
});
