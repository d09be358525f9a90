// The garbage check's side of the page and of the minimal page beside it: the frames
// drawn so far by either, and the warm-up, the frame's own work done many times in one
// script (the engine's first thousand calls into a program allocate on their own).
// hooks: bound by the driver around each function it runs from here (engines.cjs).
/* global hooks */
({
  frames() {
    return window.heat2d ? hooks.framesDrawn() : window.minimalFrames;
  },
  warmUp(calls) {
    const program = hooks.program();
    for (let i = 0; i < calls; ++i) {
      if (program) program._heat2d_frame();
      else window.minimalFrame();
    }
  },
})
