// How the picture must fit a view, and land heat under the pointer there: what the
// checks of views, resizes and drawing without WebGL share.
'use strict';

const assert = require('node:assert/strict');
const picture = require('./picture.cjs');
const { pixelMiddle, stampUnder } = require('./session.cjs');

const { SIZE, LAYOUT_SLACK } = picture;
const FILL = 0.85; // the least side of the picture, as a part of the view's shorter side
// Where heat is added, as canvas pixels: the middle, and near three corners.
const TARGETS = [[200, 150], [60, 340], [330, 70], [345, 335]];

// The canvas is the largest square that fits whole in view, at least FILL of the view's
// shorter side, on whole device pixels with a drawing buffer of as many, the words beside
// or below it (words, if given), the page centred, nothing to scroll sideways, drawn with
// nearest sampling. Positions may be off by Chromium's layout unit.
async function checkFit(s, words) {
  const slack = LAYOUT_SLACK;
  const layout = await s.page('layout');
  const { left, top, width: side, height } = layout.canvas;
  const { ratio, clientWidth: viewWidth, clientHeight: viewHeight } = layout;
  assert.equal(height, side, 'the picture is not square');
  assert.ok(side >= FILL * Math.min(viewWidth, viewHeight),
    `the picture (${side}) is too small for a ${viewWidth} x ${viewHeight} view`);
  assert.ok(layout.scrollWidth <= layout.clientWidth, 'the page scrolls sideways');
  assert.equal(layout.scrollY, 0);
  assert.ok(left >= -slack && top >= -slack && left + side <= viewWidth + slack
    && top + side <= viewHeight + slack,
  `the picture at ${left}, ${top} is not whole in a ${viewWidth} x ${viewHeight} view`);
  for (const [what, value] of [['left', left], ['top', top], ['side', side]]) {
    assert.ok(Math.abs(value * ratio - Math.round(value * ratio)) <= slack * ratio,
      `the picture's ${what} is not a whole number of device pixels`);
  }
  assert.deepEqual(layout.buffer, [Math.round(side * ratio), Math.round(side * ratio)],
    'the drawing buffer');
  if (layout.viewport !== null) { // null when drawn without WebGL
    assert.deepEqual(layout.viewport, [0, 0, ...layout.buffer], 'the viewport');
  }
  const shown = layout.words;
  if (words === 'below') {
    assert.ok(shown.top >= top + side - slack, 'the words are not below');
  } else if (words === 'beside') {
    assert.ok(shown.left >= left + side - slack, 'the words are not beside');
  }
  const contentLeft = Math.min(layout.picture.left, layout.title, shown.left);
  const contentRight = Math.max(layout.picture.right, shown.right);
  assert.ok(Math.abs(contentLeft - (viewWidth - contentRight)) <= 1, 'the page is not centred');
  assert.equal(layout.rendering, 'pixelated');
}

// Heat added at the targets (canvas pixels) by mouse or finger lands under it; with
// crisp, every device pixel of the picture shows one cell's colour and cells differ in
// size by one device pixel at most; with farCheck (on a page with no other heat),
// nothing far away is warm.
async function checkHeatLands(s, { touch = false, targets = TARGETS, farCheck = true,
  crisp = true } = {}) {
  const { rect, ratio } = await s.page('view');
  const side = rect.width;
  const start = await s.framesDrawn();
  let stamps;
  if (touch) {
    stamps = [];
    // A finger lands on the whole CSS pixel of the view that holds the canvas pixel's
    // middle (BiDi's touch moves by whole ones, as the mouse does).
    for (const [x, y] of targets) {
      const [middleX, middleY] = pixelMiddle(x, y, side);
      const offset = [Math.floor(rect.left + middleX) - rect.left,
        Math.floor(rect.top + middleY) - rect.top];
      await s.tap(...offset);
      stamps.push(stampUnder(...offset, side));
    }
  } else {
    stamps = await s.clickPixels(targets);
  }
  await s.waitFrames(2);
  const shot = await s.screenshot();
  const frames = (await s.framesDrawn()) - start;
  assert.deepEqual([shot.width, shot.height], [Math.round(side * ratio), Math.round(side * ratio)],
    'the screenshot\'s size');
  if (!crisp) return;
  assert.equal(picture.blocksNotSolid(shot), 0, 'device pixels blended between cells');
  if (shot.width >= SIZE) picture.assertCellSizes(shot, stamps);
  const image = picture.cellsOf(shot);
  picture.assertHeatCentred(image, stamps);
  if (farCheck) picture.assertFarIsCold(image, stamps, frames);
}

module.exports = { checkFit, checkHeatLands, TARGETS };
