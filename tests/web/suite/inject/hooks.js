// The page's test hooks, in the scope of every function run from inject/ as `hooks`:
// window.heat2d's frame counter (frames that stepped), picture counter (every picture
// drawn), log of errors and warnings, and the program's object (null until it runs),
// through which page.js calls the program's exports. 0 or null where the page has none.
({
  program() {
    return window.heat2d ? window.heat2d.program : null;
  },
  framesDrawn() {
    return window.heat2d ? window.heat2d.framesDrawn() : 0;
  },
  picturesDrawn() {
    return window.heat2d ? window.heat2d.picturesDrawn() : 0;
  },
  log() {
    return window.heat2d ? window.heat2d.log : null;
  },
})
