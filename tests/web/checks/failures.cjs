// Failures and other ways in: a lost WebGL context, the page opened from disk, a program
// that cannot load, drawing in 2D without WebGL (the same pixels), no canvas at all, no
// WebAssembly, an error before the first picture, no JavaScript.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { check } = require('../suite/registry.cjs');
const picture = require('../suite/picture.cjs');
const { checkFit, checkHeatLands } = require('../suite/fit.cjs');
const { sleep } = require('../suite/session.cjs');
const { callExpression } = require('../suite/engines.cjs');

const LOSSES = 6; // times the context-loss check loses the context
const STILL_WHILE_LOST = 500; // ms the frame counter must stand still while it is lost
const PAINTED_FRAMES = 30; // frames after the presses at which both displays' pictures are read
const UNUSED_PRELOAD_WAIT = 5000; // ms after which a browser has warned of an unused preload
const UNUSED_PRELOAD = /heat2d\.js.*preload/i; // that warning: the program was never run
// What paintAndRead hands the program: two clicks and a drag of the left button, and a
// right click, which adds nothing.
const PAINTING = [[0, 0, 200, 200], [0, 1, 200, 200], [0, 0, 60, 340], [0, 1, 60, 340],
  [0, 0, 100, 100], ...Array.from({ length: 29 }, (_, i) => [0, null, 105 + 5 * i, 103 + 3 * i]),
  [0, 1, 245, 187], [2, 0, 300, 300], [2, 1, 300, 300]];
// The views the 2D picture must fit, at ratio 2, each with its heat.
const VIEWS_2D = [[1280, 800, 'beside', [70, 70]], [1920, 1080, 'beside', [200, 70]],
  [1024, 768, 'beside', [330, 70]]];

// The view changes while the context is lost: it comes back over the new size.
check('a lost context comes back with the heat painted before', async (s) => {
  await s.setView(1280, 800);
  await s.load();
  for (let i = 0; i < 8; i++) await s.click(200, 200);
  const stamp = await s.stampOfClick(200, 200);
  await s.waitFrames(2);
  assert.ok(!picture.isCold(await s.picture(), ...stamp), 'no heat before the loss');
  await s.page('loseContext');
  await sleep(300);
  assert.ok(await s.page('contextLost'), 'the context was not lost');
  await s.setView(1000, 700);
  await sleep(300);
  await s.page('restoreContext');
  await s.waitFrames(3);
  const after = await s.screenshot();
  await s.waitFrames(30);
  const later = await s.screenshot();
  await checkFit(s, 'beside');
  for (const [shot, when] of [[after, 'after the context came back'], [later, '30 frames on']]) {
    assert.equal(picture.blocksNotSolid(shot), 0, `${when}: device pixels blended between cells`);
    const warm = picture.warmPixels(picture.cellsOf(shot));
    assert.ok(warm.length > 50, `${when}: the heat painted before the loss is gone`);
    const centre = picture.blobCentre(warm, ...stamp);
    assert.ok(Math.hypot(centre[0] - stamp[0], centre[1] - stamp[1]) < 0.1, `${when}: heat moved`);
  }
  assert.ok(!after.data.equals(later.data), 'the picture stopped changing');
  assert.equal(await s.page('problem'), null, 'a problem shown');
});

// The counter is read in the same script that loses the context, so a frame drawn before
// the page hears of the loss counts too. The loss event comes as a task of its own,
// sometimes after the next frame: several losses give it its chances.
check('draws no frame while the context is lost, and draws again after', async (s) => {
  await s.load();
  await s.startFrames();
  for (let loss = 0; loss < LOSSES; loss++) {
    const atLoss = await s.page('loseContext');
    await sleep(STILL_WHILE_LOST);
    const whileLost = await s.framesDrawn();
    await s.page('restoreContext');
    await s.waitFrames(2);
    assert.equal(whileLost, atLoss, `loss ${loss}: frames drawn while the context was lost`);
  }
});

check('works opened from disk', async (s, context) => {
  await s.load(`file://${path.join(context.pageDir, 'index.html')}`);
  assert.ok(picture.allCold(await s.picture()), 'not the cold picture');
  await checkHeatLands(s, { targets: [[200, 150]] });
});

check('a program that cannot load is reported in words', async (s, context) => {
  context.problemsExpected = true; // the failures are in the console too
  const whole = fs.readFileSync(path.join(context.pageDir, 'heat2d.js'), 'utf8');
  const wasm = 'data:application/octet-stream;base64,AGFzbQ'; // the embedded wasm's start
  assert.ok(whole.includes(wasm), 'heat2d.js embeds no wasm');
  const notLoaded = 'could not be loaded';
  const damaged = 'copy or download the page again';
  for (const [name, text, words] of [
    ['missing', null, notLoaded],
    ['cut short', whole.slice(0, whole.length / 2), notLoaded],
    ['empty', '', notLoaded],
    ['its wasm damaged', whole.replace(wasm, `${wasm.slice(0, -6)}AAAAAA`), damaged]]) {
    const folder = path.join(context.runDir, `page-${name.replace(/ /g, '-')}`);
    fs.mkdirSync(folder);
    for (const file of ['index.html', 'page.js', 'favicon.png']) {
      fs.copyFileSync(path.join(context.pageDir, file), path.join(folder, file));
    }
    if (text !== null) fs.writeFileSync(path.join(folder, 'heat2d.js'), text);
    await s.driver.goto(`file://${path.join(folder, 'index.html')}`);
    const message = await s.waitForProblem();
    assert.ok(message.includes(words), `heat2d.js ${name}: "${message}"`);
    assert.equal(await s.page('canvasShown'), false, `heat2d.js ${name}: a black square where the picture was`);
    fs.rmSync(folder, { recursive: true });
  }
});

// The same pixels, crisp, at each view, with the mouse; no failure shown, a note shown.
check('without WebGL, the picture is drawn in 2D, crisp, and paints', { start: { webgl: false, ratio: 2 } }, async (s) => {
  await s.load();
  const drawing = await s.page('drawing');
  assert.equal(drawing.webgl, false, 'this browser has WebGL after all');
  assert.ok(drawing.problemHidden, 'a failure shown');
  assert.ok(drawing.noteShown, 'no note on drawing without WebGL');
  assert.ok(picture.allCold(await s.picture()), 'not the cold picture');
  for (const [i, [width, height, words, target]] of VIEWS_2D.entries()) {
    await s.setView(width, height);
    await s.waitForFit(height);
    await checkFit(s, words);
    await checkHeatLands(s, { targets: [target], farCheck: i === 0 });
  }
  const frames = await s.framesDrawn();
  await sleep(500);
  assert.ok((await s.framesDrawn()) > frames, 'no frames drawn in 2D');
  await s.setView(900, 650); // the note is in view, not below the fold
  await s.waitForFit(650);
  assert.ok((await s.page('drawing')).noteInView, 'the note on drawing without WebGL is out of view at 900 x 650');
});

// The same presses, the same frame, the cells of either display, to the byte.
check('the 2D picture is the WebGL picture, to the byte', async (s) => {
  const painted = async () => {
    await s.load();
    const [frame, cells] = await s.call('calls.js', 'paintAndRead', PAINTED_FRAMES, PAINTING);
    assert.equal(frame, PAINTED_FRAMES, 'read at another frame');
    return picture.fromRgb(Buffer.from(cells, 'base64'));
  };
  const withWebgl = await painted();
  await s.use({ webgl: false, ratio: 2 });
  await s.driver.resetView();
  const in2d = await painted();
  assert.equal((await s.page('drawing')).webgl, false, 'this browser has WebGL after all');
  assert.ok(picture.warmPixels(in2d).length > 1000, 'too little heat to compare');
  assert.ok(in2d.data.equals(withWebgl.data), 'the 2D picture differs from the WebGL one');
});

// Run before the page's scripts, each makes its start fail: the page says so in words
// and shows no black square.
async function withInitScript(s, name, body) {
  const script = await s.driver.addInitScript('init.js', name);
  try {
    await body();
  } finally {
    await s.driver.removeInitScript(script);
  }
}

check('without any canvas context, the page says so', async (s, context) => {
  context.problemsExpected = true; // the page's own log holds the failure
  await withInitScript(s, 'noCanvasContext', async () => {
    await s.driver.goto(s.url);
    const message = await s.waitForProblem();
    assert.ok(message.includes('cannot be drawn') && message.includes('Try'), message);
    assert.equal(await s.page('canvasShown'), false, 'a black square where the picture was');
  });
});

// As in Safari's Lockdown Mode: no WebAssembly at all, before the page's scripts run.
// Nothing else may be in the console than a note that heat2d.js was preloaded and not
// used.
check('without WebAssembly, the page says so and runs no program', async (s, context) => {
  context.problemsExpected = true;
  await withInitScript(s, 'noWebAssembly', async () => {
    await s.driver.goto(s.url);
    const message = await s.waitForProblem();
    for (const words of ['WebAssembly', 'Lockdown Mode', 'another browser']) {
      assert.ok(message.includes(words), `"${words}" not in "${message}"`);
    }
    assert.ok(!message.includes('Reload'), 'reloading cannot help');
    assert.equal(await s.page('canvasShown'), false, 'a black square where the picture was');
    assert.equal(await s.page('programRan'), false, 'the program was run');
    await sleep(UNUSED_PRELOAD_WAIT);
    const problems = (await s.problems()).filter((problem) => !UNUSED_PRELOAD.test(problem));
    assert.deepEqual(problems, [], 'errors and warnings');
  });
});

// Any uncaught error or unhandled rejection before the program's first picture is shown;
// after it, an error not in the program leaves the page as it is.
check('an error before the first picture is a failure in words, after it none', async (s, context) => {
  context.problemsExpected = true; // the errors are in the console too
  for (const name of ['earlyError', 'earlyRejection', 'makingWebglThrows']) {
    await withInitScript(s, name, async () => {
      await s.driver.goto(s.url);
      assert.ok((await s.waitForProblem()).includes('failed to start'), name);
    });
  }
  await s.load();
  await s.page('lateErrors');
  await s.settle();
  await s.settle();
  assert.equal(await s.page('problem'), null, 'an error after the first picture shown as a failure');
});

check('without JavaScript, the page says so', async (s) => {
  await s.driver.cdp('Emulation.setScriptExecutionDisabled', { value: true });
  try {
    await s.driver.goto(s.url);
    // The page's scripts are off, not the protocol's own evaluation.
    const { result } = await s.driver.cdp('Runtime.evaluate', { returnByValue: true,
      expression: callExpression('page.js', 'noscriptWords', []) });
    const [message, height, canvasDisplay, languages] = result.value;
    // Without a script the reader's language is unknown: said in each, each marked so.
    assert.ok(message.includes('needs JavaScript'), message);
    assert.ok(message.includes('braucht JavaScript'), message);
    assert.deepEqual(languages, ['en', 'de'], 'the languages the words are marked in');
    assert.ok(height > 0, 'the words are not shown');
    assert.equal(canvasDisplay, 'none', 'a black square where the picture was');
  } finally {
    await s.driver.cdp('Emulation.setScriptExecutionDisabled', { value: false });
  }
});
