// Every screen: the picture fits each view crisp with heat under the pointer or finger,
// and fits again, without a reload, as the view turns, resizes, zooms or changes its
// pixel ratio, as a fresh load there would fit it.
'use strict';

const assert = require('node:assert/strict');
const { check } = require('../suite/registry.cjs');
const { checkFit, checkHeatLands } = require('../suite/fit.cjs');
const { WINDOW } = require('../suite/engines.cjs');

// The views the page must fit: name, CSS width and height, pixel ratio, touch (a tablet
// or phone), and where the words go. Sorted by ratio: a browser whose ratio is its
// screen's is started afresh for each ratio.
const VIEWS = [
  ['laptop 1280 x 800', 1280, 800, 1, false, 'beside'],
  ['laptop 1366 x 768', 1366, 768, 1, false, 'beside'],
  ['window 1100 x 1000', 1100, 1000, 1, false, 'below'],
  ['large screen 1920 x 1080', 1920, 1080, 1, false, 'beside'],
  ['projector 2560 x 1440', 2560, 1440, 1, false, 'beside'],
  ['laptop 1536 x 864 at ratio 1.25', 1536, 864, 1.25, false, 'beside'],
  ['laptop 1280 x 720 at ratio 1.5', 1280, 720, 1.5, false, 'beside'],
  ['screen 1707 x 960 at ratio 1.5', 1707, 960, 1.5, false, 'beside'],
  ['laptop 1280 x 800 at ratio 2', 1280, 800, 2, false, 'beside'],
  ['large screen at ratio 2', 1920, 1080, 2, false, 'beside'],
  ['tablet upright 768 x 1024', 768, 1024, 2, true, 'below'],
  ['tablet turned 1024 x 768', 1024, 768, 2, true, 'beside'],
  ['phone upright at ratio 2', 390, 844, 2, true, 'below'],
  ['small phone upright', 320, 568, 2, true, 'below'],
  ['phone 412 x 915 at ratio 2.625', 412, 915, 2.625, true, 'below'],
  ['laptop 1280 x 800 at ratio 3', 1280, 800, 3, false, 'beside'],
  ['phone upright', 390, 844, 3, true, 'below'],
  ['phone turned', 844, 390, 3, true, 'beside'],
];
// Where the refit checks add heat, one place for each new view of the same page: far
// enough apart that the heat of one is not counted in the next one's.
const REFIT_TARGETS = [[70, 70], [200, 70], [330, 70], [70, 330], [330, 330]];
// A walk of view sizes, larger, smaller and turned, each one's fit compared with a
// fresh load's.
const RESIZE_WALK = [[1280, 800], [1920, 1080], [600, 700], [1280, 720], [600, 700],
  [1100, 1000], [600, 700], [700, 600], [1366, 768], [700, 600], [390, 844]];
// Pixel ratios one after another at the same CSS size, as a window moved between screens.
const RATIO_WALK = [1.5, 1.25, 2.625, 2, 1];

for (const [name, width, height, ratio, touch, words] of VIEWS) {
  check(`fits the view, crisp, heat under the pointer: ${name}`, { start: { ratio } }, async (s) => {
    await s.setView(width, height, touch);
    await s.load();
    assert.equal((await s.page('layout')).ratio, ratio, 'the pixel ratio');
    await checkFit(s, words);
    await checkHeatLands(s, { touch });
  });
}

// The drawing buffer follows each new size, and heat lands under the finger.
check('turning and resizing refit the picture without a reload', { start: { ratio: 3 } }, async (s) => {
  await s.setView(390, 844, true);
  await s.load();
  await s.page('markSameDocument');
  const steps = [['turned', 844, 390, 'beside'], ['upright', 390, 844, 'below'],
    ['small window', 700, 300, 'beside'], ['tablet', 1024, 1366, 'below']];
  for (const [i, [, width, height, words]] of steps.entries()) {
    await s.setView(width, height, true);
    await s.waitForFit(height);
    await checkFit(s, words);
    await checkHeatLands(s, { touch: true, targets: [REFIT_TARGETS[i]], farCheck: false });
  }
  assert.ok(await s.page('sameDocument'), 'reloaded');
});

// Zoom on a 1280 x 800 screen: the view's CSS size shrinks as the pixel ratio grows.
// Chromium's emulated ratio shows some pictures stretched by a device pixel all the
// same (one 721 device pixels wide at ratio 2): the fit, buffer and viewport are judged,
// and where heat lands, but not the pixels (the views at real pixel ratios judge those).
check('zoom refits the picture without a reload', async (s) => {
  await s.driver.setView({ width: 1280, height: 800, ratio: 1, emulatedRatio: 1 });
  await s.load();
  await s.page('markSameDocument');
  for (const [i, zoom] of [1.25, 1.5, 2, 1].entries()) {
    const width = Math.round(1280 / zoom);
    const height = Math.round(800 / zoom);
    await s.driver.setView({ width, height, ratio: zoom, emulatedRatio: zoom });
    await s.waitForFit(height);
    assert.equal((await s.page('layout')).ratio, zoom, 'the pixel ratio');
    await checkFit(s, 'beside');
    await checkHeatLands(s, { targets: [REFIT_TARGETS[i]], farCheck: false, crisp: false });
  }
  assert.ok(await s.page('sameDocument'), 'reloaded');
});

// Each change of the ratio at the same CSS size is heard, not only the first: the
// picture is fitted again, on whole device pixels, with a drawing buffer of as many.
check('refits the picture on every change of the pixel ratio at the same size', async (s) => {
  await s.load();
  await s.page('markSameDocument');
  for (const ratio of RATIO_WALK) {
    await s.driver.setView({ ...WINDOW, ratio, emulatedRatio: ratio });
    await s.settle();
    await s.settle();
    assert.equal((await s.page('layout')).ratio, ratio, 'the pixel ratio');
    await checkFit(s, null);
  }
  assert.ok(await s.page('sameDocument'), 'reloaded');
});

// Larger, smaller, turned: each size's fit, to the device pixel, as a fresh load at
// that size gives it. Shrinking from a larger view is where an old, larger picture
// overflowed the view as it was measured.
for (const ratio of [1, 1.5]) {
  check(`after any walk of view sizes the picture is as on a fresh load, at ratio ${ratio}`,
    { start: { ratio } }, async (s) => {
      await s.setView(...RESIZE_WALK[0]);
      await s.load();
      await s.page('markSameDocument');
      const walked = [];
      for (const [width, height] of RESIZE_WALK) {
        await s.setView(width, height);
        await s.settle();
        walked.push(await s.page('pictureFit'));
      }
      assert.ok(await s.page('sameDocument'), 'reloaded');
      for (const [i, [width, height]] of RESIZE_WALK.entries()) {
        await s.setView(width, height);
        await s.load();
        assert.deepEqual(walked[i], await s.page('pictureFit'),
          `${width} x ${height}: not as on a fresh load`);
      }
    });
}
