// The browser suite's own rules, on made input, with no browser: the skip table's checks
// find a row of no engine and a check skipped in every engine, which would run nowhere;
// and of the console's messages only the engine's notes on its GL driver's performance
// pass, every other warning and error stays a problem.
// Usage: node --test-reporter=spec rules_test.cjs
'use strict';

const assert = require('node:assert/strict');
const { describe, it } = require('node:test');
const { rowsOfNoEngine, skippedEverywhere } = require('./skips.cjs');
const { enginesOwnNote } = require('./engines.cjs');

const REPEAT = 'auto-repeat of a held Space adds nothing';
const row = (engine, check) => [engine, check, 'why'];

describe('the skip table\'s checks', () => {
  it('find a check skipped in every engine, and only that', () => {
    assert.deepEqual(skippedEverywhere([row('firefox', REPEAT), row('webkit', REPEAT),
      row('chromium', REPEAT), row('webkit', 'other'), row('firefox', 'other')]), [REPEAT]);
    assert.deepEqual(skippedEverywhere([row('firefox', REPEAT), row('webkit', REPEAT)]), []);
    assert.deepEqual(skippedEverywhere([row('webkit', REPEAT), row('webkit', REPEAT),
      row('chrome', REPEAT), row('firefox', REPEAT)]), [], 'a row of no engine skips nothing');
  });

  it('find a row of an engine there is not', () => {
    const typo = row('chrome', REPEAT);
    assert.deepEqual(rowsOfNoEngine([row('chromium', REPEAT), typo, row('webkit', REPEAT)]), [typo]);
  });
});

describe('the console\'s messages', () => {
  const note = 'GL Driver Message (OpenGL, Performance, GL_CLOSE_PATH_NV, High): Running out of '
    + 'reserved outsideRenderPass queueSerial. ending renderPass now.';
  it('let the GL driver\'s performance notes pass, as warnings', () => {
    for (const [level, text] of [['warning', note], ['warn', note],
      ['warning', `[.WebGL-0x3a4c0012c700]${note}`],
      ['warning', 'GL Driver Message (Vulkan, Performance, GL_CLOSE_PATH_NV, Medium): x']]) {
      assert.ok(enginesOwnNote(level, text), `${level}: ${text}`);
    }
  });

  it('keep every other warning and every error a problem', () => {
    for (const [level, text] of [['error', note], ['assert', note],
      ['warning', note.replace('Performance', 'Error')],
      ['warning', note.replace('Performance', 'Deprecated behavior')],
      ['warning', `uncaught: ${note}`], ['warning', `the page: ${note}`],
      ['warning', 'WebGL: INVALID_OPERATION: drawArrays: no buffer'],
      ['error', 'Failed to load resource: the server responded with a status of 404'],
      ['warning', 'The resource heat2d.js was preloaded using link preload but not used']]) {
      assert.equal(enginesOwnNote(level, text), false, `${level}: ${text}`);
    }
  });
});
