// One engine's browser and the page in it, as the checks use them: loading and waiting
// for pictures and frames, the canvas's pixels from screenshots, the mouse, fingers and
// keys at cells of the canvas, the recorded calls of the program's input, and the
// problems the console, the page's log and the server saw. The browser is started
// afresh when a check asks for another start (a pixel ratio, no WebGL).
'use strict';

const assert = require('node:assert/strict');
const picture = require('./picture.cjs');
const { ENGINES } = require('./engines.cjs');
const { Server } = require('./server.cjs');

const { SIZE } = picture;
const LOAD_TIMEOUT = 20000; // ms for the page to draw its first picture
const FRAME_TIMEOUT = 20000; // ms for frames asked for to come
const MARKER_START = [200, 200]; // the keys' marker's first cell
// The page's own pace and tone, as page.js has them, which the checks hold it to.
const SAID_EVERY = 400; // ms between two cells said, at least
const TONE_LOW = 220; // Hz: the tone's pitch over a cold cell ...
const TONE_OCTAVES = 2; // ... rising by two octaves to the top of the scale
// The fixtures of the checks of the heat told in numbers and as a tone.
const OFF_DIAGONAL = [230, 200]; // a cell whose mirror, (200, 230), lies beyond its stamp
const PILED = 30; // presses on one cell: heat far past the top of the scale
const repeat = (key, count) => Array(count).fill(key); // a key pressed count times
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

class Session {
  constructor(engine, runDir, puppeteer, server) {
    this.engine = engine;
    this.runDir = runDir;
    this.puppeteer = puppeteer;
    this.server = server;
    this.start = null; // how the running browser was started
    this.driver = null;
    this.servers = []; // those a check started, at origins of their own
    this.closedFailures = [];
    this.frameCorner = [0, 0]; // where the frame the checks are in lies in the view
  }

  // A server for the folder at an origin of its own, closed as the check ends.
  async serve(folder) {
    const server = await Server.start(folder);
    this.servers.push(server);
    return server;
  }

  async closeServer(server) {
    this.servers = this.servers.filter((other) => other !== server);
    this.closedFailures.push(...server.takeFailures());
    await server.close();
  }

  async closeServers() {
    for (const server of [...this.servers]) await this.closeServer(server);
    this.closedFailures = [];
  }

  get url() {
    return this.server.url;
  }

  // The browser started as asked ({ ratio, webgl, languages }), afresh if it runs otherwise.
  // Firefox sets the pixel ratio with the view, without a new browser.
  async use(start = {}) {
    const wanted = { ratio: 1, webgl: true, languages: null, ...start };
    const key = (s) => JSON.stringify(this.engine === 'firefox' ? { ...s, ratio: 0 } : s);
    if (!this.driver || this.driver.spoiled || key(wanted) !== key(this.start)) {
      await this.close();
      this.driver = await ENGINES[this.engine].start(this.runDir, this.puppeteer, wanted);
    }
    this.driver.ratio = wanted.ratio;
    this.start = wanted;
  }

  // The view width x height CSS pixels (in WebKit, the window), with touch a phone's or
  // tablet's, at the pixel ratio the browser was started with.
  setView(width, height, touch = false) {
    return this.driver.setView({ width, height, touch });
  }

  async close() {
    await this.driver?.close();
    this.driver = null;
  }

  call(file, name, ...args) {
    return this.driver.call(file, name, ...args);
  }

  page(name, ...args) {
    return this.driver.call('page.js', name, ...args);
  }

  // ---- Loading, pictures and frames --------------------------------------------------

  async framesDrawn() {
    return (await this.page('counters'))[0];
  }

  async picturesDrawn() {
    return (await this.page('counters'))[1];
  }

  // Opens the page (or url) and waits for its first picture. Its frames start with the
  // first input: a check that counts or waits for frames presses first (startFrames).
  async load(url = this.url) {
    await this.leaveFrame();
    await this.driver.goto(url);
    await this.waitForPicture();
  }

  // Opens url, a course's page with the page in a frame, and waits, in the frame, for
  // the first picture; input then goes to the frame's place in the view.
  async loadInFrame(url) {
    await this.leaveFrame();
    await this.driver.goto(url);
    const deadline = Date.now() + LOAD_TIMEOUT;
    while (!(await this.call('frames.js', 'frameMade'))) {
      assert.ok(Date.now() < deadline, 'the course\'s page made no frame');
      await sleep(50);
    }
    this.frameCorner = await this.call('frames.js', 'frameCorner');
    for (;;) {
      try {
        await this.driver.enterFrame();
        if ((await this.picturesDrawn()) >= 1) break;
      } catch {
        // the frame's document not there yet
      }
      await this.driver.leaveFrame();
      assert.ok(Date.now() < deadline, 'the page drew no picture in the frame');
      await sleep(50);
    }
    this.inFrame = true;
  }

  async leaveFrame() {
    if (this.inFrame) await this.driver.leaveFrame();
    this.inFrame = false;
    this.frameCorner = [0, 0];
  }

  async waitForPicture() {
    const deadline = Date.now() + LOAD_TIMEOUT;
    while ((await this.picturesDrawn()) < 1) {
      assert.ok(Date.now() < deadline, 'the page drew no picture');
      await sleep(50);
    }
  }

  // Waits until count more frames have been drawn; returns the counter then.
  async waitFrames(count) {
    const target = (await this.framesDrawn()) + count;
    const deadline = Date.now() + FRAME_TIMEOUT;
    for (;;) {
      const now = await this.framesDrawn();
      if (now >= target) return now;
      assert.ok(Date.now() < deadline, `the page drew only ${now} of ${target} frames`);
      await sleep(10);
    }
  }

  // Two of the browser's animation frames: by then a resize has been handled.
  settle() {
    return this.page('animationFrames', 2);
  }

  // Starts the page's frame loop with input that adds no heat, a right click on the
  // picture, and waits for its first frames.
  async startFrames() {
    await this.click(10, 10, 2);
    await this.waitFrames(2);
  }

  // The words the page shows for its failure, waiting up to LOAD_TIMEOUT for them.
  async waitForProblem() {
    const deadline = Date.now() + LOAD_TIMEOUT;
    for (;;) {
      const shown = await this.page('problem');
      if (shown) return shown;
      assert.ok(Date.now() < deadline, 'the page shows no problem');
      await sleep(50);
    }
  }

  // Waits for a smooth scroll to end, then scrolls back to the top, where the picture is
  // whole in view; returns where the scroll had ended.
  async scrollBackToTop() {
    const deadline = Date.now() + 5000;
    let last = null;
    for (;;) {
      const now = (await this.page('view')).scroll;
      if (last && now[0] === last[0] && now[1] === last[1]) break;
      assert.ok(Date.now() < deadline, 'the page does not stop scrolling');
      last = now;
      await sleep(200);
    }
    await this.page('scrollTo', 0, 0);
    return last;
  }

  // The canvas's device pixels as the engine shows them, cut from a screenshot of the
  // view with the page at its top.
  // Two animation frames first: a screenshot taken right after a load may come before
  // the engine has shown anything (WebKit's does).
  async screenshot() {
    await this.settle();
    let view = await this.page('view');
    if (view.scroll[0] || view.scroll[1]) {
      await this.scrollBackToTop();
      view = await this.page('view');
    }
    return picture.canvasCut(await this.driver.screenshot(), view.rect, view.ratio);
  }

  // The canvas as shown, back at its 400 x 400 cells, row 0 at the top.
  async picture() {
    return picture.cellsOf(await this.screenshot());
  }

  // Waits up to 5 s for the picture to be laid out for a view height CSS pixels high.
  async waitForFit(height) {
    const deadline = Date.now() + 5000;
    for (;;) {
      const rect = await this.page('canvasRect');
      if (rect.top + rect.height <= height || Date.now() > deadline) break;
      await sleep(50);
    }
    await this.settle();
  }

  // ---- The mouse and fingers, at CSS offsets from the canvas's corner ---------------

  async mouse(path, button = 0, more = []) {
    const rect = await this.page('canvasRect');
    const left = rect.left + this.frameCorner[0];
    const top = rect.top + this.frameCorner[1];
    const at = ([x, y]) => ['move', Math.round(left + x), Math.round(top + y)];
    await this.driver.input([at(path[0]), ['down', button], ...path.slice(1).map(at),
      ['up', button], ...more]);
  }

  click(x, y, button = 0) {
    return this.mouse([[x, y]], button);
  }

  // Press at the path's first point, move through the others, release at the last.
  drag(path, button = 0) {
    return this.mouse(path, button);
  }

  // Clicks each canvas pixel in turn, at the whole CSS pixel of the view that holds its
  // middle (the mouse moves by whole ones); returns the stamps the clicks centre.
  async clickPixels(pixels) {
    const rect = await this.page('canvasRect');
    const stamps = [];
    for (const [x, y] of pixels) {
      const [middleX, middleY] = pixelMiddle(x, y, rect.width);
      const offset = [Math.floor(rect.left + middleX) - rect.left,
        Math.floor(rect.top + middleY) - rect.top];
      await this.click(...offset);
      stamps.push(stampUnder(...offset, rect.width));
    }
    return stamps;
  }

  // The stamp centre of a click at CSS offset (x, y), which the mouse makes at the whole
  // CSS pixel of the view nearest to it.
  async stampOfClick(x, y) {
    const rect = await this.page('canvasRect');
    return stampUnder(Math.round(rect.left + x) - rect.left, Math.round(rect.top + y) - rect.top,
      rect.width);
  }

  // Fingers at CSS offsets from the canvas's corner: ['start', finger, x, y], ['move',
  // finger, x, y], ['end', finger].
  async touch(actions) {
    const rect = await this.page('canvasRect');
    const left = rect.left + this.frameCorner[0];
    const top = rect.top + this.frameCorner[1];
    await this.driver.touch(actions.map(([kind, finger, x, y]) =>
      (kind === 'end' ? [kind, finger] : [kind, finger, left + x, top + y])));
  }

  tap(x, y) {
    return this.touch([['start', 0, x, y], ['end', 0]]);
  }

  // A click on the canvas pixel that maps to cell (x, 400 - y), at a whole CSS pixel of
  // the view that page.js maps to it exactly.
  async clickCell([x, y]) {
    const rect = await this.page('canvasRect');
    const [dx, dy] = this.frameCorner; // a frame's corner lies on whole CSS pixels
    await this.driver.input([['move', dx + wholePixelOn(rect.left, rect.width, x),
      dy + wholePixelOn(rect.top, rect.height, SIZE - y)], ['down', 0], ['up', 0]]);
  }

  // ---- Keys --------------------------------------------------------------------------

  press(...keys) {
    return this.driver.input(keys.map((key) => ['press', key]));
  }

  shift(...keys) {
    return this.driver.input([['keyDown', 'Shift'], ...keys.map((key) => ['press', key]),
      ['keyUp', 'Shift']]);
  }

  // Key input: strings are pressed, ['down', key] and ['up', key] hold and let go.
  keys(...steps) {
    return this.driver.input(steps.map((step) => (typeof step === 'string' ? ['press', step]
      : [step[0] === 'down' ? 'keyDown' : 'keyUp', step[1]])));
  }

  // Tab, from the page just loaded: the picture comes first and takes the focus (in
  // Firefox the window's focus, which shows the marker, may come a little later).
  async focusPicture() {
    await this.press('Tab');
    const deadline = Date.now() + 2000;
    let active = await this.page('active');
    while (!(active[0] === 'canvas' && active[2]) && Date.now() < deadline) {
      await sleep(20);
      active = await this.page('active');
    }
    assert.equal(active[0], 'canvas', 'Tab does not reach the picture first');
  }

  // The arrow keys from cell start to cell: Shift's leaps of ten, then single steps.
  async arrowsTo(start, cell) {
    for (const [axis, plus, minus] of [[0, 'ArrowRight', 'ArrowLeft'], [1, 'ArrowUp', 'ArrowDown']]) {
      const distance = cell[axis] - start[axis];
      const key = distance > 0 ? plus : minus;
      const leaps = Math.floor(Math.abs(distance) / 10);
      if (leaps) await this.shift(...Array(leaps).fill(key));
      if (Math.abs(distance) % 10) await this.press(...Array(Math.abs(distance) % 10).fill(key));
    }
  }

  // Whether the marker shows, and the cell its middle is on.
  async marker() {
    const { shown, cell } = await this.page('marker');
    return [shown, cell];
  }

  // What the live region says (with 'valueSaid', the picture's value text: the marker's
  // cell) once it has stood still for a while.
  async said(source = 'cellSaid', timeout = 3000) {
    const deadline = Date.now() + timeout;
    let last = null;
    for (;;) {
      const now = (await this.page(source)).text;
      if (now === last) return now;
      assert.ok(Date.now() < deadline, 'the announcement does not settle');
      last = now;
      await sleep(600);
    }
  }

  recordCalls() {
    return this.call('calls.js', 'record');
  }

  calls() {
    return this.call('calls.js', 'take');
  }

  // The canvas's pixels (PNG bytes) frames after the first press recorded.
  async canvasAtFrame(frames) {
    const url = await this.call('calls.js', 'canvasAtFrame', frames);
    assert.match(url, /^data:image\/png;base64,/, 'the picture could not be read');
    return Buffer.from(url.split(',')[1], 'base64');
  }

  // ---- Problems ----------------------------------------------------------------------

  // The console's errors and warnings, the page's own log and the failed requests since
  // the last call.
  async problems() {
    // No log on a page other than the picture's (numerics.html, a failed load).
    const kept = (await this.page('log').catch(() => null)) || [];
    const failures = [this.server, ...this.servers].flatMap((server) => server.takeFailures());
    const closed = this.closedFailures;
    this.closedFailures = [];
    return [...this.driver.takeProblems(), ...kept, ...failures, ...closed];
  }
}

// The middle of canvas pixel (x, y) in CSS pixels, on a canvas side CSS pixels wide.
const pixelMiddle = (x, y, side) => [((x + 0.5) * side) / SIZE, ((y + 0.5) * side) / SIZE];

// Where a press on canvas pixel (x, y) centres its stamp: cell (x, 400 - y), which is
// shown one row above the pixel, as on the desktop.
const stampCentre = (x, y) => [x, y - 1];

// The backing-store pixel under a point offset CSS pixels into a canvas side CSS pixels wide.
const canvasPixel = (offset, side) => Math.floor((offset * SIZE) / side);

// The stamp centre of a press offset CSS pixels into a canvas side CSS pixels wide.
const stampUnder = (x, y, side) => stampCentre(canvasPixel(x, side), canvasPixel(y, side));

// The whole CSS pixel of the view that page.js maps to canvas pixel pixel, along a side
// of the canvas starting at start, side CSS pixels long.
function wholePixelOn(start, side, pixel) {
  for (let client = Math.floor(start + (pixel * side) / SIZE);
    client <= Math.ceil(start + ((pixel + 1) * side) / SIZE); client++) {
    if (Math.floor(((client - start) * SIZE) / side) === pixel) return client;
  }
  throw new Error(`no whole CSS pixel on canvas pixel ${pixel}`);
}

// The call a key at cell makes: the left button at the pixel a click on it passes.
const pressCall = ([x, y], state) => ['button', 0, state, x, SIZE - y];

module.exports = { Session, MARKER_START, SAID_EVERY, TONE_LOW, TONE_OCTAVES, OFF_DIAGONAL, PILED,
  LOAD_TIMEOUT, pixelMiddle, stampUnder, pressCall, repeat, sleep };
