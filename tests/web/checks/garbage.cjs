// No garbage a frame: once the engine has warmed up, the page allocates no more a frame
// than a minimal page with one canvas and an animation-frame loop (suite/minimal/),
// measured side by side in one run with V8's allocation sampling. The margin is well
// below what a new typed array or view a frame makes (tens of bytes), let alone a new
// ImageData of the picture (640,000 bytes).
'use strict';

const assert = require('node:assert/strict');
const path = require('node:path');
const { check } = require('../suite/registry.cjs');
const { sleep } = require('../suite/session.cjs');

const WARM_UP = 2000; // calls of the frame's work before anything is counted
const SAMPLED = 3000; // ms of frames sampled on each page
const SAMPLING_INTERVAL = 16; // bytes between V8's allocation samples, on average
const MARGIN = 24; // bytes a frame the page may allocate beyond the minimal page
const MINIMAL = path.join(__dirname, '..', 'suite', 'minimal');

// The bytes allocated under a node of V8's sampling profile, as it estimates them.
const sampledBytes = (node) => node.selfSize + node.children.reduce((sum, child) => sum + sampledBytes(child), 0);

// Bytes allocated a frame over SAMPLED ms of the page's own frames, after the warm-up.
async function bytesAFrame(s) {
  await s.call('garbage.js', 'warmUp', WARM_UP);
  await sleep(500);
  await s.driver.cdp('HeapProfiler.enable');
  await s.driver.cdp('HeapProfiler.collectGarbage');
  const start = await s.call('garbage.js', 'frames');
  await s.driver.cdp('HeapProfiler.startSampling', { samplingInterval: SAMPLING_INTERVAL,
    includeObjectsCollectedByMajorGC: true, includeObjectsCollectedByMinorGC: true });
  await sleep(SAMPLED);
  const { profile } = await s.driver.cdp('HeapProfiler.stopSampling');
  const frames = (await s.call('garbage.js', 'frames')) - start;
  await s.driver.cdp('HeapProfiler.disable');
  assert.ok(frames > 10, `only ${frames} frames in ${SAMPLED} ms`);
  return sampledBytes(profile.head) / frames;
}

for (const [display, start] of [['WebGL', {}], ['2D', { webgl: false }]]) {
  check(`allocates no more a frame than a minimal page does, drawn with ${display}`, { start }, async (s) => {
    const minimal = await s.serve(MINIMAL);
    await s.driver.goto(minimal.url);
    const least = await bytesAFrame(s);
    await s.load();
    await s.startFrames();
    const page = await bytesAFrame(s);
    assert.ok(page <= least + MARGIN, `the page allocates ${page.toFixed(0)} bytes a frame, `
      + `the minimal page ${least.toFixed(0)}: garbage every frame`);
  });
}
