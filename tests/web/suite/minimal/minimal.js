// An animation-frame loop that draws nothing and counts its frames in
// window.minimalFrames; window.minimalFrame is the frame's own work (none), for the
// garbage check's warm-up.
'use strict';

window.minimalFrames = 0;
window.minimalFrame = function () {
  window.minimalFrames += 1;
};
function frame() {
  window.minimalFrame();
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
