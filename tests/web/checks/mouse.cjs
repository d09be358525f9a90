// The mouse: the left button paints under the pointer and along a drag to the release
// point; the other buttons, the wheel and keys on the picture add nothing, as on the
// desktop.
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { check } = require('../suite/registry.cjs');
const picture = require('../suite/picture.cjs');
const { stampUnder } = require('../suite/session.cjs');
const { checkHeatLands, TARGETS } = require('../suite/fit.cjs');

const { SIZE } = picture;

// A wave from left to right across the canvas, six pixels a step, in CSS pixels for a
// canvas side CSS pixels wide: few enough moves for the far check's frame budget, close
// enough for the stamps to overlap.
const sinePath = (side, steps = 48) => Array.from({ length: steps + 1 }, (_, i) =>
  [(side / SIZE) * (60 + 6 * i), (side / SIZE) * Math.round(200 - 70 * Math.sin((i / steps) * 2 * Math.PI))]);

// Adds two hot spots to what is painted, lets it spread a little, and saves the view
// down to the end of the picture or of the page's words: a screenshot for the documents.
async function savePageScreenshot(s, file) {
  const { rect } = await s.page('view');
  for (const [x, y] of [[110, 110], [290, 110]]) {
    for (let i = 0; i < 8; i++) await s.click((x * rect.width) / SIZE, (y * rect.width) / SIZE);
  }
  await s.waitFrames(20);
  const bottom = await s.page('wordsBottom');
  const shot = picture.decode(await s.driver.screenshot());
  const height = Math.min(shot.height, Math.ceil((bottom + 8) * (await s.page('view')).ratio));
  picture.save(file, { width: shot.width, height, data: shot.data.subarray(0, shot.width * height * 4) });
}

check('warms the spot under a left click and nothing far away', async (s) => {
  await s.load();
  await checkHeatLands(s, { targets: TARGETS });
});

for (const [name, width, height] of [['the window', 0, 0], ['a laptop', 1280, 800]]) {
  check(`a left drag paints a trail to the release point, in ${name}`, async (s, context) => {
    if (width) await s.setView(width, height);
    await s.load();
    const side = (await s.page('canvasRect')).width;
    const trail = sinePath(side);
    const start = await s.framesDrawn();
    await s.drag(trail);
    await s.waitFrames(2);
    const image = await s.picture();
    picture.assertTrail(image, trail.map(([x, y]) => stampUnder(x, y, side)),
      (await s.framesDrawn()) - start);
    if (context.shotsDir && s.engine === 'chromium' && width) {
      await s.setView(960, 600);
      await s.waitForFit(600);
      await savePageScreenshot(s, path.join(context.shotsDir, 'web-page.png'));
      for (const [w, h, file] of [[390, 844, 'web-phone.png'], [768, 1024, 'web-tablet.png']]) {
        await s.use({ ratio: 2 });
        await s.setView(w, h, true);
        await s.load();
        await savePageScreenshot(s, path.join(context.shotsDir, file));
      }
    }
  });
}

check('right and middle buttons add nothing and open no menu', async (s) => {
  await s.load();
  await s.page('watchMenu');
  const start = await s.framesDrawn();
  for (const button of [2, 1]) {
    await s.click(150, 150, button);
    await s.drag([[100, 300], [150, 280], [200, 260], [250, 240], [300, 220]], button);
  }
  await s.waitFrames(3);
  const frames = (await s.framesDrawn()) - start;
  assert.ok(picture.allCold(await s.picture()), `heat after ${frames} frames of right and middle input`);
  assert.equal(await s.page('menuOpened'), false, 'the right button opened the context menu');
});

// Left down, right down while it is held, then a drag with both held: the right press
// was the last button event, so only the left press adds heat.
check('only the left press paints once another button was pressed', async (s) => {
  await s.load();
  const start = await s.framesDrawn();
  const { left, top } = await s.page('canvasRect');
  const at = (x, y) => ['move', Math.round(left + x), Math.round(top + y)];
  const moves = [];
  for (let x = 130; x < 330; x += 10) moves.push(at(x, 300));
  await s.driver.input([at(120, 120), ['down', 0], ['down', 2], ...moves, ['up', 2], ['up', 0]]);
  await s.waitFrames(2);
  const image = await s.picture();
  const stamp = await s.stampOfClick(120, 120);
  assert.ok(!picture.isCold(image, ...stamp), 'the left press added nothing');
  picture.assertFarIsCold(image, [stamp], (await s.framesDrawn()) - start);
});

// A left press, the wheel turned with the button held, then a drag: the wheel was the
// last button event, so the drag adds nothing. Turned down, the wheel still scrolls the
// page (here a little taller than the view).
for (const [name, dx, dy] of [['up', 0, -120], ['down', 0, 120], ['left', -120, 0]]) {
  check(`the wheel is a button as on the desktop, turned ${name}`, async (s) => {
    await s.load();
    const { left, top, width } = await s.page('canvasRect');
    const at = (x, y) => ['move', Math.round(left + x), Math.round(top + y)];
    const start = await s.framesDrawn();
    const moves = [];
    for (let x = 110; x < 320; x += 15) moves.push(at(x, 300));
    await s.driver.input([at(100, 100), ['down', 0], ['wheel', dx, dy], ...moves, at(320, 300),
      ['up', 0]]);
    const scrolled = (await s.scrollBackToTop())[1];
    assert.equal(scrolled > 0, dy > 0, `the page scrolled by ${scrolled}`);
    await s.waitFrames(2);
    const image = await s.picture();
    const stamp = stampUnder(Math.round(left + 100) - left, Math.round(top + 100) - top, width);
    assert.ok(!picture.isCold(image, ...stamp), 'the press added nothing');
    picture.assertFarIsCold(image, [stamp], (await s.framesDrawn()) - start);
  });
}

check('the wheel and keys on the picture add nothing', async (s) => {
  await s.load();
  await s.startFrames();
  const { left, top } = await s.page('canvasRect');
  await s.driver.input([['move', Math.round(left + 200), Math.round(top + 200)],
    ...[120, -120, 360].map((deltaY) => ['wheel', 0, deltaY])]);
  // The click may have given the picture the focus: no Space or Enter (the keys' checks
  // judge those), and no Shift+Tab, which takes Firefox's focus out of the page for good.
  await s.press('a', 'ArrowUp', 'ArrowDown', 'Escape', 'Tab', '+', '-');
  await s.scrollBackToTop();
  await s.page('blur'); // the marker, if Tab gave the picture the focus, is not heat
  await s.waitFrames(3);
  const warm = picture.warmPixels(await s.picture());
  assert.deepEqual(warm.slice(0, 3), [], `heat from the wheel or keys: ${warm.length} warm cells`);
});
