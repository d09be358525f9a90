// What an engine cannot do, in one place: engine, check (as checks/*.cjs name it), and
// why it is skipped there. Every other check runs in every engine, and every check in
// one engine at least.
'use strict';

const { ENGINES } = require('./engines.cjs');

const SKIPS = [
  ['webkit', 'draws with WebGL in software',
    'WebKit names no renderer ("Apple GPU"): the GL driver its processes load says it instead'],
  ['chromium', 'loads only Mesa\'s software GL driver',
    'Chromium draws WebGL with ANGLE\'s SwiftShader, which is not Mesa: its renderer says so'],
  ['webkit', 'until the first press, draws only on a resize',
    'WebDriver classic runs no script before the page\'s own, to count its frame requests'],
  ['chromium', 'refits the picture on every change of the pixel ratio at the same size',
    'Chromium\'s emulated pixel ratio leaves ResizeObserver\'s device-pixel sizes at the '
    + 'screen\'s: the page cannot put the picture on device pixels it is not told of '
    + '(its real ratios are the views\')'],
  ...[
    'refits the picture on every change of the pixel ratio at the same size',
    'zoom refits the picture without a reload',
  ].map((name) => ['webkit', name,
    'MiniBrowser\'s pixel ratio is GDK_SCALE\'s, fixed when it starts']),
  ['webkit', 'fits the view, crisp, heat under the pointer: laptop 1280 x 800 at ratio 3',
    'at GDK_SCALE=3 the window is 3840 x 2400 device pixels, beyond the private Xvfb\'s '
    + '1280 x 1024 screen: MiniBrowser hangs there at times'],
  ...[
    'laptop 1536 x 864 at ratio 1.25', 'laptop 1280 x 720 at ratio 1.5',
    'screen 1707 x 960 at ratio 1.5', 'phone 412 x 915 at ratio 2.625',
  ].map((view) => ['webkit', `fits the view, crisp, heat under the pointer: ${view}`,
    'GDK_SCALE, MiniBrowser\'s pixel ratio, takes whole numbers only']),
  ...[
    'fits the view, crisp, heat under the pointer: tablet upright 768 x 1024',
    'fits the view, crisp, heat under the pointer: tablet turned 1024 x 768',
    'fits the view, crisp, heat under the pointer: phone upright at ratio 2',
    'fits the view, crisp, heat under the pointer: small phone upright',
    'fits the view, crisp, heat under the pointer: phone upright',
    'fits the view, crisp, heat under the pointer: phone turned',
    'turning and resizing refit the picture without a reload',
  ].map((name) => ['webkit', name, 'WebKitWebDriver gives no touch input']),
  ...['a finger drag paints a trail to the lift without scrolling',
    'a second finger adds nothing, and one finger again paints',
    'a finger paints in a sandboxed frame',
    'after a shader failure, a finger on the 2D picture still paints',
  ].map((name) => ['webkit', name, 'WebKitWebDriver gives no touch input']),
  ...['firefox', 'webkit'].map((engine) => [engine, 'auto-repeat of a held Space adds nothing',
    'only the DevTools protocol marks a key event as repeated, as a held key\'s are']),
  ...['right and middle buttons add nothing and open no menu',
    'the wheel and keys on the picture add nothing',
  ].map((name) => ['webkit', name, 'WebKitWebDriver keeps a button other than the left, '
    + 'once let go, in the buttons of later mouse events: they drag']),
  ...['up', 'down', 'left'].map((way) => ['webkit', `the wheel is a button as on the desktop, turned ${way}`,
    'WebKitWebDriver\'s wheel turns the other way: up scrolls the page down']),
  ['webkit', 'the marker follows the picture as the view changes',
    'MiniBrowser\'s window loses the keyboard focus when WebDriver resizes it'],
  ...['without any canvas context, the page says so',
    'without WebAssembly, the page says so and runs no program',
    'an error before the first picture is a failure in words, after it none',
  ].map((name) => ['webkit', name, 'WebDriver classic runs no script before the page\'s own']),
  ...['firefox', 'webkit'].map((engine) => [engine, 'without JavaScript, the page says so',
    'only the DevTools protocol turns the page\'s scripts off and still reads the page']),
  ...['firefox', 'webkit'].flatMap((engine) => [
    [engine, 'the built folder holds the page\'s files and nothing else',
      'it reads the built folder, not the page in a browser: once, with Chromium'],
    [engine, 'the browser finds the page installable',
      'only Chromium tells through its DevTools protocol whether a page can be installed'],
    [engine, 'on a slow phone, the first picture comes within the budget',
      'only the DevTools protocol slows the network and the processor down'],
  ]),
  ...['firefox', 'webkit'].flatMap((engine) => ['WebGL', '2D'].map((display) => [engine,
    `allocates no more a frame than a minimal page does, drawn with ${display}`,
    'only the DevTools protocol samples what the page allocates'])),
  ...['firefox', 'webkit'].map((engine) => [engine, 'the layout does not shift as the page loads',
    'it reports no layout shifts (no layout-shift performance entries), and only the '
    + 'DevTools protocol slows the link down']),
  ['webkit', 'the first visit fetches each file once, the offline copy whole',
    'WebKit\'s service worker cannot take the page\'s files from the HTTP cache (its '
    + 'only-if-cached requests go to the server); its offline copy is checked with a file missing'],
  ...['German', 'English', 'French', 'Swiss French, then German'].flatMap((reader) => {
    const language = reader === 'English' || reader === 'French' ? 'en' : 'de';
    return [`a browser in ${reader} gets the page in ${language}, and ?lang= the other`,
      `a browser in ${reader} says a failure in ${language}`].map((name) => ['webkit', name,
      'MiniBrowser\'s preferred languages are its process\'s locale, fixed when it starts: '
      + 'the address\'s ?lang= is checked in it']);
  }),
];

const ENGINE_NAMES = Object.keys(ENGINES);

function skipReason(engine, name, table = SKIPS) {
  const row = table.find(([where, check]) => where === engine && check === name);
  return row ? row[2] : null;
}

// The rows that name no check of those given: a table that no longer says the truth.
const unknownSkips = (names, table = SKIPS) => table.filter(([, check]) => !names.includes(check));

// The rows that name no engine there is, and so skip nothing.
const rowsOfNoEngine = (table = SKIPS) => table.filter(([where]) => !ENGINE_NAMES.includes(where));

// The checks the table skips in every engine: checks that run nowhere.
function skippedEverywhere(table = SKIPS) {
  const names = [...new Set(table.map(([, check]) => check))];
  return names.filter((name) => ENGINE_NAMES.every((engine) => skipReason(engine, name, table) !== null));
}

module.exports = { SKIPS, skipReason, unknownSkips, rowsOfNoEngine, skippedEverywhere };
