// What an engine cannot do, in one place: engine, check (as checks/*.cjs name it), and
// why it is skipped there. Every other check runs in every engine.
'use strict';

const SKIPS = [
  ['webkit', 'draws with WebGL in software',
    'WebKit names no renderer ("Apple GPU"): the GL driver its processes load says it instead'],
  ['chromium', 'loads only Mesa\'s software GL driver',
    'Chromium draws WebGL with ANGLE\'s SwiftShader, which is not Mesa: its renderer says so'],
  ['webkit', 'until the first press, draws only on a resize',
    'WebDriver classic runs no script before the page\'s own, to count its frame requests'],
];

function skipReason(engine, name) {
  const row = SKIPS.find(([where, check]) => where === engine && check === name);
  return row ? row[2] : null;
}

// The rows that name no check of those given: a table that no longer says the truth.
const unknownSkips = (names) => SKIPS.filter(([, check]) => !names.includes(check));

module.exports = { SKIPS, skipReason, unknownSkips };
