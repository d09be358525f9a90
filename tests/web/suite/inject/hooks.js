// The page's test hooks, in the scope of every function run from inject/ as `hooks`:
// its frame counter (frames that stepped), its picture counter (every picture drawn) and
// its log of errors and warnings; 0 or null while its program is not running.
({
  program() {
    return typeof Module === 'undefined' ? null : Module;
  },
  framesDrawn() {
    try { return Module._heat2d_frames_drawn(); } catch (e) { return 0; }
  },
  picturesDrawn() {
    try { return Module._heat2d_pictures_drawn(); } catch (e) { return 0; }
  },
  log() {
    return window.heat2dLog;
  },
})
