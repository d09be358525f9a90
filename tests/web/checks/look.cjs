// What the page is and how it works untouched: cold on load, saying what it is, drawn
// by WebGL in software; frames from the first press on, and no work while nothing
// changes. "How it works" and the page's languages are checked in languages.cjs.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const { check } = require('../suite/registry.cjs');
const picture = require('../suite/picture.cjs');
const { sleep } = require('../suite/session.cjs');

const TITLE = 'partielle Differentialgleichungen'; // the page's title, as the desktop window's
const IDLE = 1000; // ms an untouched page is watched for work
const RESIZES = 5; // redraws at the same size that must leave the picture as it was
// Mesa's GL drivers as mapped into a process; the software rasteriser is swrast.
const MESA_DRIVER = /\/dri\/(\w+)_dri\.so$/;
const SOFTWARE_DRIVERS = ['kms_swrast', 'swrast'];
const MOST_NAMES_ADDED = 3; // names the page, heat2d.js with it, may add to its window
// What the hooks object window.heat2d holds, as names.js reports it.
const HOOKS = { framesDrawn: 'function', picturesDrawn: 'function', log: 'array',
  program: 'function', tone: 'function', summary: 'function' };

check('loads cold and says what it is', async (s) => {
  await s.load();
  const facts = await s.page('facts');
  assert.equal(facts.title, TITLE);
  assert.equal(facts.lang, 'en');
  assert.equal(facts.titleLang, 'de');
  assert.equal(facts.germanInHeading, TITLE);
  for (const words of ['heat equation', 'blue', 'cold', 'red', 'hot', 'border', 'mouse',
    'finger', 'arrow keys', 'Space', 'Press D', 'T to turn']) {
    assert.ok(facts.words.includes(words), `the words do not say "${words}"`);
  }
  assert.ok(facts.label.toLowerCase().includes('heat'), 'the picture\'s label');
  assert.equal(facts.role, 'slider'); // a widget screen readers hand the keys to
  const side = Math.round(facts.side * facts.ratio);
  assert.deepEqual(facts.buffer, [side, side], 'the drawing buffer');
  assert.ok(facts.problemHidden, 'a problem shown on a page that works');
  assert.ok(facts.unaccelerated, 'a note on drawing without WebGL, with WebGL');
  assert.ok(facts.noscript, 'no words for a browser without JavaScript');
  assert.ok(Array.isArray(await s.page('log')), 'the page keeps no log (window.heat2d.log)');
  assert.ok(picture.allCold(await s.picture()), 'the first picture is not all cold');
  for (const [file, kind] of [[facts.icon, 'image/png'], [facts.link, 'text/html'],
    ['numerics.svg', 'image/svg+xml']]) {
    const answer = await fetch(s.url + file);
    assert.equal(answer.status, 200, file);
    assert.equal(answer.headers.get('content-type').split(';')[0], kind, file);
  }
});

// The page, heat2d.js with it, adds at most MOST_NAMES_ADDED names to its window, one of
// them heat2d, the hooks object: the counters, the log and the program.
check('adds few names to its window, one of them its hooks object', async (s) => {
  await s.load();
  await s.call('names.js', 'addFrame');
  await s.driver.runInFrame(); // what the driver leaves on a window, on the frame's too
  const { added, hooks } = await s.call('names.js', 'addedNames');
  assert.ok(added.length <= MOST_NAMES_ADDED, `names added to the window: ${added}`);
  assert.ok(added.includes('heat2d'), `no heat2d among the names added: ${added}`);
  assert.deepEqual(hooks, HOOKS, 'what window.heat2d holds');
});

check('draws with WebGL in software', async (s) => {
  await s.load();
  assert.match(String(await s.page('renderer')), /llvmpipe|softpipe|swiftshader/i,
    'WebGL not in software');
});

// For an engine that names no renderer: the GL drivers its processes (those of this
// isolated run) mapped say that WebGL runs, and in software.
check('loads only Mesa\'s software GL driver', async (s) => {
  await s.load();
  const mark = `HEAT2D_ISOLATED_RUN=${process.env.HEAT2D_ISOLATED_RUN}`;
  const drivers = new Set();
  for (const pid of fs.readdirSync('/proc').filter((entry) => /^\d+$/.test(entry))) {
    try {
      if (!fs.readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0').includes(mark)) continue;
      for (const line of fs.readFileSync(`/proc/${pid}/maps`, 'latin1').split('\n')) {
        const found = MESA_DRIVER.exec(line.trim());
        if (found) drivers.add(found[1]);
      }
    } catch {
      // gone meanwhile
    }
  }
  assert.ok(drivers.size > 0, 'no browser process loaded a Mesa GL driver');
  assert.ok([...drivers].every((name) => SOFTWARE_DRIVERS.includes(name)),
    `GL drivers other than software: ${[...drivers]}`);
});

// One step per frame, at the display's rate: frames come at all (tools/measure/page_fps.py
// measures their rate).
check('runs its frame loop from the first press on, without more input', async (s) => {
  await s.load();
  await s.startFrames();
  const start = await s.framesDrawn();
  await sleep(1000);
  assert.ok((await s.framesDrawn()) > start, 'no frames came');
});

// Before any input the cold picture is drawn once and no frame is asked for; a resize
// draws it again at once, without a step (else the new, cleared drawing buffer would
// show black); the first press starts the frame loop.
check('until the first press, draws only on a resize', async (s) => {
  const script = await s.driver.addInitScript('init.js', 'countFrameRequests');
  try {
    await s.load();
    await sleep(IDLE);
    assert.deepEqual(await s.page('workDone'), [0, 1, 0],
      'frames stepped, pictures drawn and frames asked for, untouched');
    const [before] = await s.page('buffer');
    await s.setView(1000, 700);
    const deadline = Date.now() + 5000; // no animation frame asked for here: they count
    while ((await s.page('buffer'))[0] === before && Date.now() < deadline) await sleep(50);
    await sleep(200);
    const [frames, pictures, asked] = await s.page('workDone');
    assert.deepEqual([frames, asked], [0, 0], 'frames stepped or asked for by a resize');
    assert.ok(pictures > 1, 'the resize drew nothing');
    const side = (await s.page('canvasRect')).width;
    assert.deepEqual(await s.page('buffer'), [side, side], 'the drawing buffer after the resize');
    assert.ok(picture.allCold(await s.picture()), 'not the cold picture after the resize');
    await s.click(200, 200);
    await s.waitFrames(2);
    assert.ok((await s.page('workDone'))[2] > 2, 'no frames asked for');
    assert.ok(!picture.allCold(await s.picture()), 'the press added nothing');
  } finally {
    await s.driver.removeInitScript(script);
  }
});

// In one script, so that no frame comes between: drawn again at the same size RESIZES
// times, a freshly painted picture stays as it was.
check('a redraw between two frames takes no step', async (s) => {
  await s.load();
  for (let i = 0; i < 4; i++) await s.click(200, 200);
  await s.waitFrames(2);
  const [first, last, frames] = await s.page('redraws', RESIZES);
  assert.equal(frames, 0, 'a frame came between');
  assert.ok(first === last, 'the picture changed between two frames');
  const shown = picture.decode(Buffer.from(first.split(',')[1], 'base64'));
  assert.ok(picture.colours(shown) > 1, 'no heat drawn');
});

check('heat spreads and fades', async (s) => {
  await s.load();
  await s.click(200, 200);
  await s.waitFrames(2);
  const early = picture.warmPixels(await s.picture());
  await s.waitFrames(120);
  const late = picture.warmPixels(await s.picture());
  const peak = (warm) => warm.reduce((most, [, , red]) => Math.max(most, red), 0);
  assert.ok(peak(late) < peak(early), 'the peak did not fade');
  assert.ok(late.length > early.length, 'the warm area did not grow');
});
