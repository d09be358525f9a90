// Painting with the keys: Tab to the picture, its marker moved by the arrows, Space or
// Enter as the left button at the marker's cell; what lets the held key go and what adds
// nothing; the focus ring, the tab order, and the cell said as the picture's value. Cells here
// are the program's: x from the left, y from the bottom.
'use strict';

const assert = require('node:assert/strict');
const { check } = require('../suite/registry.cjs');
const picture = require('../suite/picture.cjs');
const { MARKER_START, SAID_EVERY, pressCall, repeat, sleep } = require('../suite/session.cjs');

const { SIZE } = picture;
const KEY_CELL = [137, 251]; // the cell the keys and a click are compared on
const FRAMES_AFTER_PRESS = 40; // frames after a press at which two loads' pictures are compared
const BACKGROUND = [0x20, 0x20, 0x20]; // the page's background colour
const LEAST_OUTLINE = 2; // CSS pixels of the focus ring at least ...
const LEAST_CONTRAST = 3; // ... and its contrast against the background
const pressAndRelease = (cell) => [pressCall(cell, 0), pressCall(cell, 1)];

// Space on the marker's cell, and a click on the same cell in a fresh load: the same
// calls, to the byte, and the same picture FRAMES_AFTER_PRESS frames after the press.
// The marker shows over the first picture and is not in the canvas's pixels.
check('Space at the marker paints as a click on its cell, to the byte', async (s) => {
  const pictures = [];
  const made = [];
  for (const way of ['keys', 'click']) {
    await s.load();
    await s.recordCalls();
    if (way === 'keys') {
      await s.focusPicture();
      await s.arrowsTo(MARKER_START, KEY_CELL);
      assert.deepEqual(await s.marker(), [true, KEY_CELL], 'the marker\'s cell');
      await s.press(' ');
    } else {
      await s.clickCell(KEY_CELL);
    }
    pictures.push(await s.canvasAtFrame(FRAMES_AFTER_PRESS));
    made.push(await s.calls());
  }
  assert.deepEqual(made[0], pressAndRelease(KEY_CELL), 'the calls of Space at the marker');
  assert.deepEqual(made[1], made[0], 'a click on the cell makes other calls');
  const [keys, clicked] = pictures.map(picture.decode);
  assert.ok(keys.data.equals(clicked.data), 'pixels differ between the key\'s picture and the click\'s');
  assert.ok(picture.colours(keys) > 1, 'no heat in the picture');
});

// One cell an arrow, ten with Shift, held at every edge; each cell as Space passes it,
// as the marker shows it and as it is said, in the picture's value text.
check('the arrows move the marker by one and ten cells, to the edges', async (s) => {
  await s.load();
  await s.recordCalls();
  assert.equal((await s.marker())[0], false, 'the marker shows without the focus');
  await s.focusPicture();
  assert.deepEqual(await s.marker(), [true, MARKER_START], 'the marker\'s first cell');
  assert.equal(await s.said('valueSaid'), 'column 200, row 200, cold, 0 percent',
    'the cell said as the focus comes');
  // At an edge the marker is cut at the picture's edge, not drawn beyond it over the
  // focus ring: it is drawn within an area that is the picture's box.
  const [area, box, overflow] = await s.page('markerArea');
  assert.equal(overflow, 'hidden', 'the marker is not cut at the picture\'s edge');
  area.forEach((shown, i) => assert.ok(Math.abs(shown - box[i]) <= picture.LAYOUT_SLACK, 'the marker\'s area'));
  const steps = [
    ['right', ['ArrowRight'], false, [201, 200]],
    ['up', ['ArrowUp'], false, [201, 201]],
    ['Shift left', ['ArrowLeft'], true, [191, 201]],
    ['Shift down', ['ArrowDown'], true, [191, 191]],
    ['left and down', ['ArrowLeft', 'ArrowDown'], false, [190, 190]],
    ['left edge', repeat('ArrowLeft', 20), true, [0, 190]],
    ['beyond it', ['ArrowLeft'], false, [0, 190]],
    ['top edge', repeat('ArrowUp', 21), true, [0, 399]],
    ['beyond it', ['ArrowUp'], false, [0, 399]],
    ['right edge', repeat('ArrowRight', 40), true, [399, 399]],
    ['beyond it', repeat('ArrowRight', 2), true, [399, 399]],
    ['bottom edge', repeat('ArrowDown', 40), true, [399, 0]],
    ['beyond it', ['ArrowDown'], false, [399, 0]],
    ['back in', ['ArrowLeft', 'ArrowUp'], false, [398, 1]],
  ];
  for (const [name, keys, shift, cell] of steps) {
    await (shift ? s.shift(...keys) : s.press(...keys));
    assert.deepEqual(await s.marker(), [true, cell], `${name}: where the marker shows`);
    await s.press(' ');
    assert.deepEqual(await s.calls(), pressAndRelease(cell), `${name}: the calls of Space`);
  }
  assert.match(await s.said('valueSaid'), /^column 398, row 1, [a-z ]+, \d+ percent$/,
    'the last cell said');
});

// Space held while the marker moves right paints a trail to where it is let go: the
// press, a drag at each new cell, the release; moves after it paint nothing.
check('a held Space paints a trail as the marker moves', async (s) => {
  await s.load();
  await s.recordCalls();
  await s.focusPicture();
  const start = [100, 180];
  const length = 40;
  await s.arrowsTo(MARKER_START, start);
  const began = await s.framesDrawn();
  await s.keys(['down', ' '], ...repeat('ArrowRight', length), ['up', ' '], ...repeat('ArrowRight', 20));
  const end = [start[0] + length, start[1]];
  const drags = Array.from({ length }, (_, i) => ['drag', start[0] + 1 + i, SIZE - start[1]]);
  assert.deepEqual(await s.calls(), [pressCall(start, 0), ...drags, pressCall(end, 1)],
    'the calls of the held key');
  await s.waitFrames(2);
  const image = await s.picture();
  const trail = Array.from({ length: length + 1 }, (_, i) => [start[0] + i, SIZE - 1 - start[1]]);
  picture.assertTrail(image, trail, (await s.framesDrawn()) - began);
});

// Another key pressed and let go while Space holds the button adds nothing and lets
// nothing go: the arrows after it still paint, up to Space's own release.
check('a held Space stays held through another key\'s press and release', async (s) => {
  await s.load();
  await s.recordCalls();
  await s.focusPicture();
  const cell = MARKER_START;
  await s.keys(['down', ' '], 'Enter', 'a', 'ArrowRight', 'ArrowRight', ['up', ' ']);
  assert.deepEqual(await s.calls(), [pressCall(cell, 0), ['drag', 201, SIZE - 200],
    ['drag', 202, SIZE - 200], pressCall([202, 200], 1)],
  'the release of another key let the held Space go');
});

// Escape and leaving the focus let the held button go; another key while one holds it,
// a key going up that did not press, and keys without the focus add nothing.
check('Escape and leaving the focus let go, and other keys add nothing', async (s) => {
  await s.load();
  await s.recordCalls();
  const cell = MARKER_START;
  await s.press(' ', 'Enter', 'ArrowLeft', 'a'); // no focus yet
  assert.deepEqual(await s.calls(), [], 'keys without the focus');
  await s.focusPicture();
  const cases = [
    ['Escape lets go', [['down', ' '], 'Escape', 'ArrowUp', ['up', ' ']], pressAndRelease(cell), [200, 201]],
    ['Enter paints as Space', [['down', 'Enter'], 'ArrowDown', ['up', 'Enter']],
      [pressCall([200, 201], 0), ['drag', 200, 200], pressCall(cell, 1)], cell],
    ['the other key adds nothing', [['down', ' '], 'Enter', ['up', ' ']], pressAndRelease(cell), cell],
    ['other keys add nothing', ['a', '+', 'Home', 'PageDown', 'Escape'], [], cell],
    ['leaving the focus lets go', [['down', ' '], 'Tab', 'ArrowLeft', ['up', ' ']],
      pressAndRelease(cell), null],
  ];
  for (const [name, keys, made, at] of cases) {
    await s.keys(...keys);
    assert.deepEqual(await s.calls(), made, name);
    if (at) assert.deepEqual(await s.marker(), [true, at], name);
    else assert.equal((await s.page('active'))[1], 'How it works', 'the focus did not go on to the link');
  }
  await s.press(' ', 'ArrowUp'); // on the link
  assert.deepEqual(await s.calls(), [], 'keys after the focus left');
  assert.equal((await s.marker())[0], false, 'the marker shows without the focus');
});

// Tab reaches the picture first, then the link; the picture's focus ring is at least
// LEAST_OUTLINE CSS pixels, LEAST_CONTRAST against the background; the arrows and Space
// scroll nothing on a page that can scroll; the marker lets the mouse through.
check('the picture takes the focus in order, visibly, without scrolling', async (s) => {
  await s.load();
  await s.recordCalls();
  assert.ok(await s.page('canScroll'), 'the page must be able to scroll for this check');
  await s.focusPicture();
  const [style, width, colour] = await s.page('focusRing');
  assert.ok(!['none', 'hidden'].includes(style), 'no focus ring');
  assert.ok(width >= LEAST_OUTLINE, `the focus ring is ${width} px`);
  const rgb = colour.slice(colour.indexOf('(') + 1, colour.indexOf(')')).split(',').slice(0, 3).map(Number);
  assert.ok(picture.contrast(rgb, BACKGROUND) >= LEAST_CONTRAST, `the focus ring ${colour} does not stand out`);
  await s.press(...repeat('ArrowDown', 8), ' ', 'Enter');
  await s.shift('ArrowDown', 'ArrowDown');
  await sleep(300); // for a smooth scroll to begin
  assert.deepEqual((await s.page('view')).scroll, [0, 0], 'the keys scrolled the page');
  await s.calls();
  const [shown, cell] = await s.marker();
  assert.ok(shown);
  await s.clickCell(cell); // on the marker: a click on the picture
  assert.deepEqual(await s.calls(), pressAndRelease(cell), 'a click on the marker');
  assert.equal((await s.page('active'))[0], 'canvas');
  await s.press('Tab');
  assert.equal((await s.page('active'))[1], 'How it works', 'Tab does not go on to the link');
  await s.shift('Tab');
  assert.equal((await s.page('active'))[0], 'canvas', 'Shift+Tab does not come back');
});

// Through the DevTools protocol, which marks a key as repeated as a keyboard does: held,
// moved, released; then held again and let go by Escape, the key still repeating: its
// repeats press nothing anew.
check('auto-repeat of a held Space adds nothing', async (s) => {
  await s.load();
  await s.recordCalls();
  await s.focusPicture();
  const key = (type, name, code, number, autoRepeat = false) => s.driver.cdp('Input.dispatchKeyEvent', {
    type, key: name, code, windowsVirtualKeyCode: number, nativeVirtualKeyCode: number, autoRepeat,
    ...(type === 'keyDown' && name === ' ' ? { text: ' ' } : {}) });
  const repeats = async () => {
    for (let i = 0; i < 3; i++) await key('keyDown', ' ', 'Space', 32, true);
  };
  await key('keyDown', ' ', 'Space', 32);
  await repeats();
  await key('rawKeyDown', 'ArrowRight', 'ArrowRight', 39);
  await key('keyUp', 'ArrowRight', 'ArrowRight', 39);
  await repeats();
  await key('keyUp', ' ', 'Space', 32);
  await key('keyDown', ' ', 'Space', 32);
  await repeats();
  await key('rawKeyDown', 'Escape', 'Escape', 27);
  await key('keyUp', 'Escape', 'Escape', 27);
  await repeats();
  await key('keyUp', ' ', 'Space', 32);
  const cell = [201, 200];
  assert.deepEqual(await s.calls(), [pressCall(MARKER_START, 0), ['drag', 201, 200],
    ...pressAndRelease(cell).slice(1), ...pressAndRelease(cell)]);
});

// Said as the value text of the picture, a slider, which screen readers say as it
// changes, and the live region for the rest polite; at most every SAID_EVERY ms, and the
// last cell always.
check('the cell is said as the picture\'s value, at most every 400 ms, the last one always', async (s) => {
  await s.load();
  await s.focusPicture();
  assert.equal(await s.said('valueSaid'), 'column 200, row 200, cold, 0 percent', 'the cell said as the focus comes');
  const { live } = await s.page('cellSaid');
  assert.ok(['polite', 'assertive'].includes(live), `the page's words are not a live region (aria-live=${live})`);
  await s.page('watchSaid');
  for (let i = 0; i < 3; i++) {
    await s.press(...repeat('ArrowRight', 10));
    await sleep(150);
  }
  assert.equal(await s.said('valueSaid'), 'column 230, row 200, cold, 0 percent');
  const times = await s.page('saidAt');
  const gaps = times.slice(1).map((later, i) => later - times[i]);
  assert.ok(gaps.length > 0, 'said only once');
  assert.ok(Math.min(...gaps) >= SAID_EVERY - 5, `said again after ${Math.min(...gaps).toFixed(0)} ms`);
});

check('the marker follows the picture as the view changes', async (s) => {
  await s.setView(390, 844);
  await s.load();
  await s.focusPicture();
  const cell = [50, 350];
  await s.arrowsTo(MARKER_START, cell);
  for (const [name, width, height] of [['turned', 844, 390], ['large', 1280, 1000]]) {
    await s.setView(width, height);
    await s.waitForFit(height);
    const { shown, cell: at, side, canvasSide } = await s.page('marker');
    assert.deepEqual([shown, at], [true, cell], `${name}: the marker's cell`);
    assert.ok(Math.abs(side - Math.max((9 * canvasSide) / SIZE, 12)) <= 0.01,
      `${name}: the marker is not the stamp's square`);
  }
});
