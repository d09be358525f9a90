// The three engines behind one small driver: load a page, run a function of a .js file
// in inject/ with arguments, a screenshot of the view as PNG, real mouse, key and touch
// input, the view's size and pixel ratio where the engine can set them, and the
// problems its console showed. Chromium through puppeteer-core over the DevTools
// protocol (device metrics, touch emulation, throttling, allocation sampling), Firefox
// through puppeteer-core over WebDriver BiDi (Debian packages no geckodriver), WebKit's
// MiniBrowser through WebKitWebDriver with webdriver.cjs (it has no headless mode: on
// the display in DISPLAY). Each browser keeps its profile, home and cache in the run
// folder given and dies with this process.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { WebDriverSession } = require('./webdriver.cjs');

const CHROMIUM = '/usr/bin/chromium';
const FIREFOX = '/usr/bin/firefox-esr';
const WEBKIT_DRIVER = '/usr/bin/WebKitWebDriver';
const MINIBROWSER_DIR = '/usr/lib';
const MINIBROWSER = 'webkit2gtk-4.1/MiniBrowser'; // from libwebkit2gtk-4.1-0, under a triplet
const WINDOW = { width: 600, height: 700 }; // the view of most checks, in CSS pixels
const WEBKIT_WINDOW = { width: 700, height: 800 }; // MiniBrowser's window, with its frame
const SCRIPT_TIMEOUT = 60000; // ms for one script in the page
const INJECT_DIR = path.join(__dirname, 'inject');
const HOOKS = fs.readFileSync(path.join(INJECT_DIR, 'hooks.js'), 'utf8');

// The expression that calls the named function of a file in inject/ with args, the
// page's hooks (hooks.js) in its scope as `hooks`.
function callExpression(file, name, args) {
  const source = fs.readFileSync(path.join(INJECT_DIR, file), 'utf8');
  return `(() => { const hooks = (${HOOKS}); `
    + `return (${source})[${JSON.stringify(name)}](...${JSON.stringify(args)}); })()`;
}

// A wrapper in dir that runs program so that the kernel kills it when the process that
// started it ends, however that ends.
function tied(program, dir) {
  const wrapper = path.join(dir, `${path.basename(program)}-tied`);
  fs.writeFileSync(wrapper, `#!/bin/sh\nexec setpriv --pdeathsig KILL -- ${program} "$@"\n`,
    { mode: 0o700 });
  return wrapper;
}

// The environment with the home, configuration, cache and temporary folders in dir.
function privateEnvironment(dir) {
  const env = { ...process.env, TMPDIR: dir };
  for (const [name, folder] of [['HOME', 'home'], ['XDG_CONFIG_HOME', 'config'],
    ['XDG_CACHE_HOME', 'cache'], ['XDG_DATA_HOME', 'data']]) {
    env[name] = path.join(dir, folder);
    fs.mkdirSync(env[name], { recursive: true });
  }
  return env;
}

// A note of the engine's own on its GL driver's performance, not a warning of the page's:
// ANGLE passes its driver's debug messages of that type on as console warnings, at times
// ("[.WebGL-0x...]GL Driver Message (OpenGL, Performance, GL_CLOSE_PATH_NV, High): Running
// out of reserved outsideRenderPass queueSerial. ending renderPass now."). Warnings only,
// and only of the type Performance: every other warning and every error stays a problem.
const DRIVER_PERFORMANCE_NOTE = /^(\[[^\]]*\])?GL Driver Message \([^,()]+, Performance, [^()]+\): /;
const enginesOwnNote = (level, text) => ['warn', 'warning'].includes(level)
  && DRIVER_PERFORMANCE_NOTE.test(text);

const W3C_KEYS = { ArrowLeft: '\uE012', ArrowUp: '\uE013', ArrowRight: '\uE014',
  ArrowDown: '\uE015', Shift: '\uE008', Tab: '\uE004', Enter: '\uE007', Escape: '\uE00C',
  ' ': '\uE00D', Home: '\uE011', PageDown: '\uE00F' };
const BUTTONS = ['left', 'middle', 'right'];

// What puppeteer-core's engines share: a page, its input and its console.
class PuppeteerDriver {
  constructor(engine, runDir, puppeteer) {
    this.engine = engine;
    this.runDir = runDir;
    this.puppeteer = puppeteer;
    this.problems = [];
    this.fingers = new Map(); // finger: puppeteer's touch handle (Firefox) or point
  }

  async open(launch, env = {}) {
    const profile = fs.mkdtempSync(path.join(this.runDir, 'profile-'));
    this.browser = await this.puppeteer.launch({ headless: true, userDataDir: profile,
      env: { ...privateEnvironment(this.runDir), ...env }, protocolTimeout: SCRIPT_TIMEOUT,
      ...launch });
    // A page of its own: Firefox's first tab does not get the keyboard focus.
    this.page = await this.browser.newPage();
    this.page.setDefaultTimeout(SCRIPT_TIMEOUT);
    this.page.on('console', (message) => {
      if (['error', 'warn', 'warning', 'assert'].includes(message.type())
        && !enginesOwnNote(message.type(), message.text())) {
        this.problems.push(`console ${message.type()}: ${message.text()}`);
      }
    });
    this.page.on('pageerror', (error) => this.problems.push(`uncaught: ${error.message}`));
  }

  async close() {
    await this.browser?.close().catch(() => {});
  }

  // The page brought to the front after each load: headless Firefox at times leaves
  // the new document without the window's focus, which the keys need.
  async goto(url) {
    this.frame = null;
    await this.page.goto(url, { waitUntil: 'load' });
    await this.page.bringToFront();
  }

  async reload() {
    await this.page.reload({ waitUntil: 'load' });
  }

  // In the page's one frame, after enterFrame, until leaveFrame.
  call(file, name, ...args) {
    return (this.frame || this.page).evaluate(callExpression(file, name, args));
  }

  enterFrame() {
    this.frame = this.page.frames().find((frame) => frame !== this.page.mainFrame());
  }

  leaveFrame() {
    this.frame = null;
  }

  // Runs a script of the driver's own in the page's one frame.
  async runInFrame() {
    await this.page.frames().find((frame) => frame !== this.page.mainFrame()).evaluate('0');
  }

  async addInitScript(file, name, ...args) {
    const { identifier } = await this.page.evaluateOnNewDocument(
      callExpression(file, name, args));
    return identifier;
  }

  removeInitScript(identifier) {
    return this.page.removeScriptToEvaluateOnNewDocument(identifier);
  }

  async screenshot() {
    return Buffer.from(await this.page.screenshot({ type: 'png' }));
  }

  // No HTTP cache: what loads comes from the server or the service worker.
  disableCache() {
    return this.page.setCacheEnabled(false);
  }

  // Input, in order: ['move', x, y] in whole CSS pixels of the view, ['down', button],
  // ['up', button] (0 left, 1 middle, 2 right), ['keyDown', key], ['keyUp', key],
  // ['press', key], ['wheel', dx, dy] at the mouse.
  async input(actions) {
    const { mouse, keyboard } = this.page;
    for (const [kind, ...a] of actions) {
      if (kind === 'move') await mouse.move(a[0], a[1]);
      else if (kind === 'down') await mouse.down({ button: BUTTONS[a[0]] });
      else if (kind === 'up') await mouse.up({ button: BUTTONS[a[0]] });
      else if (kind === 'keyDown') await keyboard.down(a[0]);
      else if (kind === 'keyUp') await keyboard.up(a[0]);
      else if (kind === 'press') await keyboard.press(a[0]);
      else if (kind === 'wheel') await mouse.wheel({ deltaX: a[0], deltaY: a[1] });
      else throw new Error(`no input ${kind}`);
    }
  }

  // Fingers, in order: ['start', finger, x, y], ['move', finger, x, y], ['end', finger].
  async touch(actions) {
    for (const [kind, finger, x, y] of actions) {
      if (kind === 'start') {
        this.fingers.set(finger, await this.page.touchscreen.touchStart(x, y));
      } else if (kind === 'move') {
        await this.fingers.get(finger).move(x, y);
      } else {
        await this.fingers.get(finger).end();
        this.fingers.delete(finger);
      }
    }
  }

  takeProblems() {
    const problems = this.problems;
    this.problems = [];
    return problems;
  }
}

// Chromium, headless, WebGL in software, its screen at a pixel ratio of its own (an
// emulated ratio leaves ResizeObserver's device-pixel sizes at CSS pixels), quiet beyond
// the page itself; its preferred languages, if given, as a reader sets them
// ("de-DE,de").
class ChromiumDriver extends PuppeteerDriver {
  static async start(runDir, puppeteer, { ratio = 1, webgl = true, languages = null } = {}) {
    const driver = new ChromiumDriver('chromium', runDir, puppeteer);
    const args = [
      '--use-angle=swiftshader', // WebGL in software, with no GPU
      '--enable-unsafe-swiftshader',
      `--window-size=${WINDOW.width},${WINDOW.height}`,
      `--force-device-scale-factor=${ratio}`,
      // No traffic beyond the page itself.
      '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync',
      ...(webgl ? [] : ['--disable-webgl', '--disable-3d-apis']),
      ...(languages ? [`--lang=${languages.split(',')[0]}`, `--accept-lang=${languages}`] : []),
    ];
    if (process.getuid() === 0) args.push('--no-sandbox'); // its sandbox refuses root
    // With scrollbars, as a reader's Chromium has them (puppeteer hides them).
    await driver.open({ browser: 'chrome', executablePath: tied(CHROMIUM, runDir), args,
      defaultViewport: null, ignoreDefaultArgs: ['--hide-scrollbars'] });
    driver.cdpSession = await driver.page.createCDPSession();
    // The browser's own warnings and errors (failed loads, unused preloads) as well.
    driver.cdpSession.on('Log.entryAdded', ({ entry }) => {
      if (['error', 'warning'].includes(entry.level) && !enginesOwnNote(entry.level, entry.text)) {
        driver.problems.push(`log ${entry.level}: ${entry.text}`);
      }
    });
    await driver.cdpSession.send('Log.enable');
    return driver;
  }

  cdp(method, params = {}) {
    return this.cdpSession.send(method, params);
  }

  // The view as the DevTools protocol captures it, in device pixels of an emulated
  // ratio too (puppeteer's own screenshot scales those back to CSS pixels).
  async screenshot() {
    return Buffer.from((await this.cdp('Page.captureScreenshot', { format: 'png' })).data, 'base64');
  }

  // The view width x height CSS pixels; with touch a phone's or tablet's (touch events,
  // laid out for a mobile screen); at an emulated pixel ratio, or the screen's own (0).
  async setView({ width, height, touch = false, emulatedRatio = 0 }) {
    const turned = width > height;
    await this.cdp('Emulation.setDeviceMetricsOverride', { width, height,
      deviceScaleFactor: emulatedRatio, mobile: touch,
      screenOrientation: { type: turned ? 'landscapePrimary' : 'portraitPrimary',
        angle: turned ? 90 : 0 } });
    await this.cdp('Emulation.setTouchEmulationEnabled', { enabled: touch, maxTouchPoints: 5 });
  }

  async resetView() {
    await this.cdp('Emulation.clearDeviceMetricsOverride');
    await this.cdp('Emulation.setTouchEmulationEnabled', { enabled: false });
  }

  // Every finger on the screen in each event, as a touch screen reports them; fingers
  // lifted one after another with none left are one touchEnd, which lists none.
  async touch(actions) {
    for (const [i, [kind, finger, x, y]] of actions.entries()) {
      if (kind === 'end') this.fingers.delete(finger);
      else this.fingers.set(finger, { x, y, id: finger });
      if (kind === 'end' && actions[i + 1]?.[0] === 'end') continue;
      const type = { start: 'touchStart', move: 'touchMove', end: 'touchEnd' }[kind];
      await this.cdp('Input.dispatchTouchEvent', { type,
        touchPoints: kind === 'end' && this.fingers.size === 0 ? [] : [...this.fingers.values()] });
    }
  }

  // Wheel events with the mouse's buttons as they stand, which puppeteer leaves out.
  async input(actions) {
    for (const action of actions) {
      if (action[0] === 'move') this.at = action.slice(1);
      if (action[0] === 'down') this.held = 1 << [0, 2, 1][action[1]];
      if (action[0] === 'up') this.held = 0;
      if (action[0] === 'wheel') {
        await this.cdp('Input.dispatchMouseEvent', { type: 'mouseWheel', x: this.at[0],
          y: this.at[1], deltaX: action[1], deltaY: action[2], buttons: this.held || 0 });
      } else {
        await super.input([action]);
      }
    }
  }
}

// Firefox ESR, headless, WebGL in software through Mesa's EGL, touch events on; its
// preferred languages, if given, as a reader sets them.
class FirefoxDriver extends PuppeteerDriver {
  static async start(runDir, puppeteer, { ratio = 1, webgl = true, languages = null } = {}) {
    const driver = new FirefoxDriver('firefox', runDir, puppeteer);
    driver.ratio = ratio;
    await driver.open({ browser: 'firefox', executablePath: FIREFOX,
      extraPrefsFirefox: { 'dom.w3c_touch_events.enabled': 1,
        ...(languages ? { 'intl.accept_languages': languages } : {}),
        ...(webgl ? { 'webgl.force-enabled': true } : { 'webgl.disabled': true }) } },
    // Headless Firefox gives WebGL (through Mesa's EGL) only with this and the pref.
    { MOZ_WEBGL_FORCE_EGL: '1' });
    await driver.resetView();
    return driver;
  }

  // BiDi sets the view's size and pixel ratio (without a resize when only the ratio
  // changes; the device pixels reported stay the screen's, as in developer tools).
  async setView({ width, height, ratio = this.ratio }) {
    await this.page.setViewport({ width, height, deviceScaleFactor: ratio });
  }

  resetView() {
    return this.setView({ ...WINDOW, ratio: this.ratio });
  }
}

// MiniBrowser through WebKitWebDriver, at GDK_SCALE's whole pixel ratio.
class WebKitDriver {
  static async start(runDir, puppeteer, { ratio = 1, webgl = true } = {}) {
    const driver = new WebKitDriver();
    driver.engine = 'webkit';
    const found = fs.readdirSync(MINIBROWSER_DIR)
      .map((triplet) => path.join(MINIBROWSER_DIR, triplet, MINIBROWSER))
      .filter((file) => fs.existsSync(file));
    if (!found.length) throw new Error(`no ${MINIBROWSER}: is libwebkit2gtk-4.1-0 installed?`);
    const env = privateEnvironment(runDir);
    if (ratio !== 1) env.GDK_SCALE = String(ratio);
    const args = ['--automation', ...(webgl ? [] : ['--enable-webgl=false'])];
    driver.session = await WebDriverSession.start(tied(WEBKIT_DRIVER, runDir), [], env,
      { 'webkitgtk:browserOptions': { binary: found[0], args } });
    await driver.session.setTimeouts({ script: SCRIPT_TIMEOUT, pageLoad: SCRIPT_TIMEOUT });
    await driver.resetView();
    return driver;
  }

  close() {
    return this.session?.quit();
  }

  goto(url) {
    return this.session.navigate(url);
  }

  reload() {
    return this.session.command('POST', '/refresh', {});
  }

  async call(file, name, ...args) {
    const result = await this.session.executeAsync(
      'const done = arguments[arguments.length - 1];'
      + `Promise.resolve().then(() => ${callExpression(file, name, args)})`
      + '.then(value => done({value: value === undefined ? null : value}),'
      + ' error => done({error: String(error && error.stack || error)}));');
    if ('error' in result) throw new Error(`${file} ${name}: ${result.error}`);
    return result.value;
  }

  screenshot() {
    return this.session.screenshot();
  }

  async enterFrame() {
    const element = await this.session.command('POST', '/element',
      { using: 'css selector', value: 'iframe' });
    await this.session.command('POST', '/frame', { id: element });
  }

  leaveFrame() {
    return this.session.command('POST', '/frame/parent', {});
  }

  // Runs a script of the driver's own in the page's one frame.
  async runInFrame() {
    const element = await this.session.command('POST', '/element',
      { using: 'css selector', value: 'iframe' });
    await this.session.command('POST', '/frame', { id: element });
    await this.session.execute('return 0;');
    await this.session.command('POST', '/frame/parent', {});
  }

  // W3C actions run in ticks, one action of each source a tick: each action here gets a
  // tick of its own, the other source pausing, so that they come in the order given.
  async input(actions) {
    const mouse = [];
    const keys = [];
    const wheel = [];
    let at = [0, 0];
    for (const [kind, ...a] of actions) {
      let pointer = { type: 'pause' };
      let key = { type: 'pause' };
      let turn = { type: 'pause' };
      if (kind === 'move') at = a;
      if (kind === 'wheel') {
        turn = { type: 'scroll', x: at[0], y: at[1], deltaX: a[0], deltaY: a[1], origin: 'viewport' };
      } else if (kind === 'move') pointer = { type: 'pointerMove', x: a[0], y: a[1], origin: 'viewport', duration: 0 };
      else if (kind === 'down') pointer = { type: 'pointerDown', button: a[0] };
      else if (kind === 'up') pointer = { type: 'pointerUp', button: a[0] };
      else if (kind === 'keyDown') key = { type: 'keyDown', value: W3C_KEYS[a[0]] || a[0] };
      else if (kind === 'keyUp') key = { type: 'keyUp', value: W3C_KEYS[a[0]] || a[0] };
      else if (kind === 'press') {
        const value = W3C_KEYS[a[0]] || a[0];
        mouse.push({ type: 'pause' });
        wheel.push({ type: 'pause' });
        keys.push({ type: 'keyDown', value });
        key = { type: 'keyUp', value };
      } else throw new Error(`no input ${kind} in WebKit`);
      mouse.push(pointer);
      keys.push(key);
      wheel.push(turn);
    }
    await this.session.actions([
      { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: mouse },
      { type: 'key', id: 'keys', actions: keys },
      ...(actions.some(([kind]) => kind === 'wheel') ? [{ type: 'wheel', id: 'wheel', actions: wheel }] : [])]);
    // WebKit keeps any button but the left one, once pressed and let go, in the buttons
    // of all later mouse events, of later pages too: the next check needs a new browser.
    if (actions.some(([kind, button]) => kind === 'down' && button !== 0)) this.spoiled = true;
  }

  // The window's new size comes after the command has answered: waits until the view
  // has kept its size for a while.
  async setView({ width, height }) {
    await this.session.setWindowSize(width, height);
    let last = null;
    for (let i = 0; i < 50; i++) {
      const now = JSON.stringify(await this.call('page.js', 'windowSize'));
      if (now === last) break;
      last = now;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  resetView() {
    return this.setView(WEBKIT_WINDOW);
  }

  // WebKit gives no console to read: the page's own log (window.heat2d.log) says it all.
  takeProblems() {
    return [];
  }
}

const ENGINES = { chromium: ChromiumDriver, firefox: FirefoxDriver, webkit: WebKitDriver };

module.exports = { ENGINES, WINDOW, WEBKIT_WINDOW, callExpression, enginesOwnNote };
