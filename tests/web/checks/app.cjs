// The page as an app: the built folder holds the page's files and nothing else; the
// manifest, its colours and icons, and the browser's word that it can be installed;
// after one visit it loads, draws and paints with the server gone; a rebuild (of the
// page, its script or the program) is shown within two reloads, the old cache gone;
// axe-core finds no accessibility violation; heat2d.js is asked for once, early; and the
// first picture comes within a budget on a slow phone. Each check serves the page at an
// origin of its own: no service worker or cache of another check's.
'use strict';

const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { check } = require('../suite/registry.cjs');
const picture = require('../suite/picture.cjs');
const npm = require('../suite/npm.cjs');
const { sleep } = require('../suite/session.cjs');
const { checkHeatLands } = require('../suite/fit.cjs');

const GENERATOR = path.join(__dirname, '..', '..', '..', 'tools', 'generate', 'service_worker.py');
const PYTHON = process.env.HEAT2D_PYTHON || 'python3'; // the generator's, Debian's
const TEMPLATE = path.join(__dirname, '..', '..', '..', 'src', 'page', 'sw.js.in');
// The page's files, each with the type a server gives it and, for pictures, their side.
const PAGE_FILES = [['index.html'], ['page.js'], ['heat2d.js'], ['sw.js'],
  ['manifest.webmanifest'], ['manifest-de.webmanifest'], ['favicon.png', 128], ['icon-192.png', 192],
  ['icon-512.png', 512], ['numerics.html'], ['numerics-de.html'], ['numerics.svg']];
const CACHED = PAGE_FILES.map(([name]) => name).filter((name) => name !== 'sw.js').sort();
const BACKGROUND = '#202020'; // the page's background, which the manifest's colours match
const UPDATE_TIMEOUT = 30000; // ms for a service worker to install and take over
const TITLE = 'partielle Differentialgleichungen';
const UNUSED_PRELOAD_WAIT = 5000; // ms after which a browser has warned of an unused preload
const PHONE = [390, 844]; // the phone's view for axe, at ratio 3 where the engine can
// The slow phone: 4x CPU throttling and DevTools' Slow 4G preset (150 ms x 3.75, 1.6
// Mbit/s and 750 kbit/s x 0.9); the first picture must come within the budget, several
// times what it takes here, which a page fetching its program late or large misses.
const CPU_SLOWDOWN = 4;
const SLOW_4G = { offline: false, latency: 562.5, downloadThroughput: (1.6e6 / 8) * 0.9,
  uploadThroughput: (750e3 / 8) * 0.9 };
const FIRST_PICTURE_BUDGET = 15000; // ms
const LATE_REQUESTS = 2000; // ms after the worker took over within which a late request counts
const MISSING = 'numerics.svg'; // the file a server is without

// A copy of the built page's files in the run's folder, to change or to serve.
function copyOfPage(context, name) {
  const folder = path.join(context.runDir, `app-${name}`);
  fs.mkdirSync(folder);
  for (const [file] of PAGE_FILES) fs.copyFileSync(path.join(context.pageDir, file), path.join(folder, file));
  return folder;
}

// The build name written into the folder's sw.js, and the files it lists.
function workerBuild(folder) {
  const text = fs.readFileSync(path.join(folder, 'sw.js'), 'utf8');
  return [/^var BUILD = "([0-9a-f]+)";/m.exec(text)[1], JSON.parse(/^var FILES = (\[.*\]);/m.exec(text)[1])];
}

const cacheName = (url, build) => `heat2d ${url} ${build}`;

// Waits until the page is controlled by an activated service worker, none is installing
// or waiting, and the caches are exactly those named; returns the state.
async function waitForWorker(s, caches) {
  const deadline = Date.now() + UPDATE_TIMEOUT;
  for (;;) {
    const state = await s.call('app.js', 'workerState');
    if (state.controlled && state.active === 'activated' && state.settled
      && JSON.stringify(state.caches) === JSON.stringify([...caches].sort())) return state;
    assert.ok(Date.now() < deadline, `the service worker did not take over: ${JSON.stringify(state)}`);
    await sleep(100);
  }
}

// Serves the folder at an origin of its own, loads the page there and waits for its
// service worker to take over with the build's cache; returns the server.
async function visit(s, folder) {
  const server = await s.serve(folder);
  await s.load(server.url);
  await waitForWorker(s, [cacheName(server.url, workerBuild(folder)[0])]);
  return server;
}

check('the built folder holds the page\'s files and nothing else', async (s, context) => {
  assert.deepEqual(fs.readdirSync(context.pageDir).sort(), PAGE_FILES.map(([name]) => name).sort());
  for (const [name, side] of PAGE_FILES) {
    const file = path.join(context.pageDir, name);
    assert.ok(fs.statSync(file).size > 0, `${name} is empty`);
    if (side) {
      const { width, height } = picture.decode(fs.readFileSync(file));
      assert.deepEqual([width, height], [side, side], `${name}'s size`);
    }
  }
  // The service worker keeps every other file, under the hash of them all: the built
  // sw.js is what its generator makes of the files.
  const [, files] = workerBuild(context.pageDir);
  assert.deepEqual([...files].sort(), CACHED);
  const copy = copyOfPage(context, 'generated');
  fs.rmSync(path.join(copy, 'sw.js'));
  execFileSync(PYTHON, [GENERATOR, TEMPLATE, path.join(copy, 'sw.js'), ...files]);
  assert.equal(fs.readFileSync(path.join(copy, 'sw.js'), 'utf8'),
    fs.readFileSync(path.join(context.pageDir, 'sw.js'), 'utf8'), 'sw.js is not its generator\'s');
});

check('the browser finds the page installable', async (s) => {
  const server = await visit(s, s.server.folder);
  const { installabilityErrors } = await s.driver.cdp('Page.getInstallabilityErrors');
  assert.deepEqual(installabilityErrors, [], 'installability errors');
  const manifest = await s.driver.cdp('Page.getAppManifest');
  assert.equal(manifest.url, `${server.url}manifest.webmanifest`);
  assert.deepEqual(manifest.errors, [], 'manifest errors');
});

// Each icon is the desktop icon's picture, enlarged: the same cells, nothing else.
check('the manifest, its colours and icons', async (s) => {
  await s.load();
  const answer = await fetch(`${s.url}manifest.webmanifest`);
  assert.equal(answer.headers.get('content-type'), 'application/manifest+json');
  const data = await answer.json();
  for (const [key, value] of [['short_name', 'heat2d'], ['start_url', './'], ['scope', './'],
    ['display', 'standalone'], ['theme_color', BACKGROUND], ['background_color', BACKGROUND]]) {
    assert.equal(data[key], value, key);
  }
  assert.ok(data.name.includes(TITLE), 'the name');
  // The manifest's link comes with the service worker, once the page is idle.
  let shown = await s.call('app.js', 'appFacts');
  for (const deadline = Date.now() + 5000; shown.manifest === null && Date.now() < deadline;) {
    await sleep(100);
    shown = await s.call('app.js', 'appFacts');
  }
  const [red, green, blue] = [1, 3, 5].map((i) => parseInt(BACKGROUND.slice(i, i + 2), 16));
  assert.equal(shown.background, `rgb(${red}, ${green}, ${blue})`, 'the page\'s background');
  assert.equal(shown.themeColour, BACKGROUND);
  assert.ok(shown.description.includes('heat equation'), 'the description');
  assert.equal(shown.manifest, 'manifest.webmanifest');
  const png = async (file) => picture.decode(Buffer.from(await (await fetch(s.url + file)).arrayBuffer()));
  const desktop = await png('favicon.png');
  const sizes = Object.fromEntries(data.icons.map((icon) => [icon.sizes, icon]));
  assert.deepEqual(Object.keys(sizes).sort(), ['192x192', '512x512']);
  assert.equal(shown.appleTouchIcon, sizes['192x192'].src, 'the icon for iPhones and iPads');
  for (const [size, icon] of Object.entries(sizes)) {
    assert.equal(icon.type, 'image/png');
    const shot = await png(icon.src);
    assert.equal(`${shot.width}x${shot.height}`, size);
    for (let y = 0; y < desktop.height; y++) {
      for (let x = 0; x < desktop.width; x++) {
        const at = (image, u, v) => image.data.readUInt32BE((v * image.width + u) * 4);
        const sx = Math.floor(((x + 0.5) * shot.width) / desktop.width);
        const sy = Math.floor(((y + 0.5) * shot.height) / desktop.height);
        assert.equal(at(shot, sx, sy), at(desktop, x, y), `${size}: not the desktop icon's picture at ${x}, ${y}`);
      }
    }
  }
});

check('after one visit, the page loads, draws and paints without the server', async (s, context) => {
  const folder = copyOfPage(context, 'offline');
  fs.writeFileSync(path.join(folder, 'other.txt'), 'not the page\'s');
  const server = await visit(s, folder);
  const elsewhere = await s.serve(folder); // another origin
  // Requests for anything else pass through and are not kept: a same-origin file that is
  // not the page's, the same file from another origin.
  assert.equal(await s.call('app.js', 'fetchText', 'other.txt'), 'not the page\'s');
  assert.equal(await s.call('app.js', 'fetchType', `${elsewhere.url}index.html`), 'opaque');
  const build = workerBuild(folder)[0];
  assert.deepEqual(await s.call('app.js', 'cacheContents'),
    [[cacheName(server.url, build), CACHED.map((name) => server.url + name)]]);
  await s.closeServer(server);
  await assert.rejects(fetch(server.url), 'the server still answers');
  await s.driver.disableCache?.();
  for (const address of [server.url, `${server.url}index.html`]) {
    await s.load(address);
    assert.equal(await s.page('title'), TITLE, address);
    await checkHeatLands(s, { targets: [[200, 150]] });
  }
  await s.driver.goto(`${server.url}numerics.html`);
  const shown = await s.page('numerics');
  assert.ok(shown.heading, 'How it works has no heading offline');
  assert.ok(shown.figure, 'How it works has no figure offline');
  // The other language, offline: the page and How it works.
  await s.load(`${server.url}?lang=de`);
  assert.equal((await s.call('words.js', 'shownWords')).lang, 'de', 'German offline');
  await s.driver.goto(`${server.url}numerics-de.html`);
  assert.equal((await s.page('numerics')).lang, 'de', 'How it works in German offline');
});

// Rebuilds of index.html (a line added; letters changed in place, which keeps its
// length, so that only its contents tell the builds apart), of page.js and of the
// program: each is shown by the second reload, and only the new build's cache is left.
const REBUILDS = [
  ['index.html', 'a line added', '<head>', '<head>\n<meta name="rebuilt" content="yes">'],
  ['index.html', 'the same length', 'Words for screen readers only', 'WORDS for screen readers only'],
  ['page.js', 'the same length', '"use strict";', "'use strict';"],
  ['heat2d.js', 'the same length', '"no native wasm support detected"',
    '"no NATIVE wasm support detected"'],
];
for (const [file, how, old, made] of REBUILDS) {
  check(`a rebuilt ${file} (${how}) is shown within two reloads, the old cache gone`, async (s, context) => {
    const folder = copyOfPage(context, `${file}-${how.replace(/ /g, '-')}`);
    const server = await visit(s, folder);
    const [oldBuild, files] = workerBuild(folder);
    const changed = path.join(folder, file);
    const text = fs.readFileSync(changed, 'utf8');
    assert.equal(text.split(old).length, 2, `${file} holds no one ${old}`);
    fs.writeFileSync(changed, text.replace(old, made));
    execFileSync(PYTHON, [GENERATOR, TEMPLATE, path.join(folder, 'sw.js'), ...files]);
    // A rebuild comes later than the visit. The server's Last-Modified counts whole
    // seconds, and the browser checks sw.js with If-Modified-Since, so files changed
    // within the second of the visit would be answered 304 Not Modified: they are dated
    // two seconds on, as a real rebuild would be.
    for (const target of [changed, path.join(folder, 'sw.js')]) {
      const later = fs.statSync(target).mtimeMs / 1000 + 2;
      fs.utimesSync(target, later, later);
    }
    const newBuild = workerBuild(folder)[0];
    assert.notEqual(newBuild, oldBuild, 'the rebuild kept the build\'s name');
    const rebuilt = () => s.call('app.js', 'sourceHolds', file, made);
    assert.equal(await rebuilt(), false, 'the rebuilt file shown before any reload');
    await s.driver.reload(); // the old build's page, and the new build fetched behind it
    const state = await waitForWorker(s, [cacheName(server.url, newBuild)]);
    assert.ok(!state.caches.includes(cacheName(server.url, oldBuild)), 'the old cache stayed');
    await s.driver.reload();
    await s.waitForPicture();
    assert.ok(await rebuilt(), `the rebuilt ${file} is not the one served`);
    assert.deepEqual(await s.call('app.js', 'cacheContents'),
      [[cacheName(server.url, newBuild), CACHED.map((name) => server.url + name)]]);
  });
}

// The page's folder at an origin of its own, on a first visit: each file is fetched once
// (the page's own are not fetched again by the service worker), and the offline copy
// holds them all, one cache; with a file missing (or not as built: why says so), it
// holds the rest and the page's log says which is not kept, and why, and the rest works
// offline (the fetches counted only with reusesLoads).
async function checkTheFirstVisit(s, folder, missing, reusesLoads, why = 'the server answered 404') {
  const server = await s.serve(folder);
  await s.load(server.url);
  const kept = CACHED.filter((name) => name !== missing).map((name) => `/${name}`);
  const deadline = Date.now() + UPDATE_TIMEOUT;
  let state;
  while (!(state = await s.call('app.js', 'offlineCopy')).controlled || state.kept.length < kept.length) {
    assert.ok(Date.now() < deadline, `the service worker did not take over: ${JSON.stringify(state)}`);
    await sleep(200);
  }
  await sleep(LATE_REQUESTS);
  state = await s.call('app.js', 'offlineCopy');
  assert.deepEqual(state.kept, kept, missing ? `the offline copy, which must be without ${missing} (${why})`
    : 'the offline copy');
  assert.equal(state.caches, 1, 'caches other than the offline copy');
  if (reusesLoads) {
    const counts = {};
    for (const [name] of server.requests) counts[name] = (counts[name] || 0) + 1;
    assert.deepEqual(Object.keys(counts).filter((name) => counts[name] > 1), [],
      `files requested more than once: ${JSON.stringify(counts)}`);
    const expected = new Set([...kept.map((name) => (name === '/index.html' ? '/' : name)), '/sw.js',
      ...(missing ? [`/${missing}`] : [])]);
    assert.deepEqual(Object.keys(counts).sort(), [...expected].sort(), 'the files requested');
  }
  assert.deepEqual(await s.page('log'), missing
    ? [`service worker: the offline copy is without ${missing}: ${why}`] : [],
  'the page\'s log');
  return server;
}

check('the first visit fetches each file once, the offline copy whole', async (s, context) => {
  await checkTheFirstVisit(s, copyOfPage(context, 'counted'), null, true);
});

check('a missing file keeps only itself out of the offline copy', async (s, context) => {
  context.problemsExpected = true; // the page's log and the server say what is missing
  const folder = copyOfPage(context, 'missing');
  fs.rmSync(path.join(folder, MISSING));
  const server = await checkTheFirstVisit(s, folder, MISSING, false);
  const problems = (await s.problems()).filter((problem) => !problem.includes(MISSING));
  assert.deepEqual(problems, [], 'problems other than the missing file');
  await s.closeServer(server);
  await s.driver.disableCache?.();
  await s.load(server.url);
  await s.startFrames();
  const offline = (await s.problems()).filter((problem) => !problem.includes(MISSING));
  assert.deepEqual(offline, [], 'errors offline');
});

// The server holds a file of another build (changed, its hash not the one this build's
// worker holds): the offline copy is without it, as without a missing file.
check('a server\'s copy of a file from another build is not kept offline', async (s, context) => {
  context.problemsExpected = true; // the page's log says what is not kept
  const folder = copyOfPage(context, 'other-build');
  fs.appendFileSync(path.join(folder, MISSING), '<!-- another build -->\n');
  await checkTheFirstVisit(s, folder, MISSING, false, 'the server holds another build\'s copy');
  const problems = (await s.problems()).filter((problem) => !problem.includes(MISSING));
  assert.deepEqual(problems, [], 'problems other than the file of another build');
});

check('axe-core finds no accessibility violation on either page', async (s) => {
  const axe = fs.readFileSync(npm.file('axe-core', 'axe.min.js'), 'utf8');
  for (const [view, size] of [['in the window', null], ['on a phone', PHONE]]) {
    if (size) await s.setView(...size, true);
    for (const [name, focused] of [['index.html', false], ['index.html', true], ['numerics.html', false]]) {
      if (name === 'index.html') await s.load(s.url + name);
      else await s.driver.goto(s.url + name);
      if (focused) { // the marker shown and moved, its cell and the summary said, the tone on
        await s.focusPicture();
        await s.press('ArrowRight', ' ', 'd', 't');
      }
      await s.call('app.js', 'addScript', axe);
      const found = await s.call('app.js', 'axeViolations');
      assert.deepEqual(found, [], `axe-core's violations on ${name} ${view}${focused ? ', the picture focused' : ''}`);
    }
  }
});

check('opened from disk, the page fetches no manifest and registers no worker', async (s, context) => {
  await s.load(`file://${path.join(context.pageDir, 'index.html')}`);
  assert.deepEqual(await s.call('app.js', 'fromDisk'), [true, true]);
  await s.startFrames();
  await s.waitFrames(10);
});

check('heat2d.js is asked for once, with the HTML, and used', async (s, context) => {
  const server = await s.serve(context.pageDir);
  await s.driver.disableCache?.();
  await s.load(server.url);
  // Browsers warn of a preload left unused some seconds after the load; the console is
  // read at the end of the check.
  await sleep(UNUSED_PRELOAD_WAIT);
  // The page's own requests come before sw.js; the service worker fetches every file
  // once more to keep it.
  const requested = server.requests.map(([name]) => name);
  const page = requested.slice(0, requested.indexOf('/sw.js'));
  assert.equal(page.filter((name) => name === '/heat2d.js').length, 1, `requests: ${requested}`);
  assert.deepEqual(await s.call('app.js', 'initiators', '/heat2d.js'), ['link'],
    'heat2d.js was not asked for with the HTML');
});

check('on a slow phone, the first picture comes within the budget', async (s) => {
  const server = await visit(s, s.server.folder); // its service worker installed, and bypassed
  const cdp = (method, params) => s.driver.cdp(method, params);
  await cdp('Network.enable');
  await cdp('Network.setCacheDisabled', { cacheDisabled: true });
  await cdp('Network.setBypassServiceWorker', { bypass: true });
  await cdp('Network.emulateNetworkConditions', SLOW_4G);
  await cdp('Emulation.setCPUThrottlingRate', { rate: CPU_SLOWDOWN });
  const script = await s.driver.addInitScript('init.js', 'watchFirstPicture');
  try {
    await s.driver.goto(server.url);
    const deadline = Date.now() + FIRST_PICTURE_BUDGET * 2;
    let first = null;
    while ((first = await s.call('app.js', 'firstPictureAt')) === null) {
      assert.ok(Date.now() < deadline, 'no first picture');
      await sleep(50);
    }
    assert.ok(first < FIRST_PICTURE_BUDGET, `the first picture came after ${(first / 1000).toFixed(1)} s`);
  } finally {
    await s.driver.removeInitScript(script);
    await cdp('Emulation.setCPUThrottlingRate', { rate: 1 });
    await cdp('Network.emulateNetworkConditions', { ...SLOW_4G, latency: 0, downloadThroughput: -1,
      uploadThroughput: -1 });
  }
});
