// The page's browser suite: each check of the page written once, in checks/, and run
// in the engine named, Chromium, Firefox or WebKit (suite/engines.cjs drives each); what
// an engine cannot do is a row of suite/skips.cjs, skipped with its reason. Every check
// ends with no console error or warning, nothing in the page's own log
// (window.heat2dLog) and no failed request, unless it causes failures on purpose.
//
// Why node: puppeteer-core drives Chromium over the DevTools protocol (device metrics,
// touch, throttling, allocation sampling, service workers) and Firefox over WebDriver
// BiDi (Debian packages no geckodriver, so BiDi is the only way to Firefox there), and
// WebKitWebDriver speaks plain W3C WebDriver, for which a small client of fetch calls is
// enough; the checks, their pictures and the JavaScript they put into the page are then
// one language, and each is written once.
//
// Usage: node --test-reporter=spec browser_test.cjs ENGINE GROUP PAGE_DIR NPM_DIR [SHOTS_DIR]
//   ENGINE chromium, firefox or webkit; GROUP page, app or all (the checks' files);
//   PAGE_DIR the built page; NPM_DIR the folder npm_ci.sh installed the packages into;
//   SHOTS_DIR, if given, where Chromium saves the documents' screenshots.
// Run it under tools/browsers/run_isolated.py (with --xvfb for WebKit): its browsers and
// files live in a folder in TMPDIR and go with the run.
'use strict';

const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { after, before, describe, it } = require('node:test');

const [engine, group, pageDir, npmDir, shotsDir] = process.argv.slice(2);
const GROUPS = { page: ['look', 'views', 'mouse', 'touch', 'keys', 'words', 'languages', 'value', 'tone',
  'failures', 'frames', 'recovery', 'garbage'],
  app: ['app'] };
if (!['chromium', 'firefox', 'webkit'].includes(engine) || !npmDir
  || !['page', 'app', 'all'].includes(group)) {
  console.error('usage: browser_test.cjs chromium|firefox|webkit page|app|all PAGE_DIR NPM_DIR [SHOTS_DIR]');
  process.exit(2);
}
process.env.HEAT2D_NPM_DIR = path.resolve(npmDir);

const { Server } = require('./suite/server.cjs');
const { Session } = require('./suite/session.cjs');
const { skipReason, unknownSkips, rowsOfNoEngine, skippedEverywhere } = require('./suite/skips.cjs');
const { checks } = require('./suite/registry.cjs');

const CHECK_TIMEOUT = 120000; // ms for one check
for (const file of group === 'all' ? [...GROUPS.page, ...GROUPS.app] : GROUPS[group]) {
  require(`./checks/${file}.cjs`);
}

if (shotsDir) fs.mkdirSync(shotsDir, { recursive: true });
const context = {
  engine,
  pageDir: path.resolve(pageDir),
  shotsDir: shotsDir && path.resolve(shotsDir),
  runDir: null,
};

describe(`the page in ${engine}`, () => {
  let server;
  let session;

  before(async () => {
    context.runDir = fs.mkdtempSync(path.join(os.tmpdir(), `browser-${engine}-`));
    server = await Server.start(context.pageDir);
    session = new Session(engine, context.runDir, require('./suite/npm.cjs')('puppeteer-core'),
      server);
    context.session = session;
  });

  after(async () => {
    await session?.close();
    await server?.close();
    if (context.runDir) fs.rmSync(context.runDir, { recursive: true, force: true });
  });

  // With every check loaded, each row of the skip table must name one; and no row may
  // skip in an engine there is not, nor the rows together a check in every engine.
  if (group === 'all') {
    it('the skip table names only checks there are', () => {
      assert.deepEqual(unknownSkips(checks.map(({ name }) => name)), []);
    });
    it('the skip table leaves every check an engine to run in', () => {
      assert.deepEqual(rowsOfNoEngine(), [], 'rows of no engine there is');
      assert.deepEqual(skippedEverywhere(), [], 'checks skipped in every engine, which run nowhere');
    });
  }

  for (const check of checks) {
    const skip = skipReason(engine, check.name);
    it(check.name, { skip: skip || false, timeout: CHECK_TIMEOUT }, async () => {
      await session.use(check.start);
      await session.driver.resetView();
      session.server = server;
      await session.problems().catch(() => []); // what earlier checks left
      context.problemsExpected = false;
      try {
        await check.body(session, context);
        if (!context.problemsExpected) {
          assert.deepEqual(await session.problems(), [], 'errors, warnings or failed requests');
        }
      } finally {
        await session.closeServers();
      }
    });
  }
});
