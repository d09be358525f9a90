// Run before the page's own scripts, in each new document: what the failure checks and
// the idle check change in the browser.
// hooks: bound by the driver around each function it runs from here (engines.cjs).
/* global hooks */
({
  // Counts the page's requests for animation frames, in window.framesAsked.
  countFrameRequests() {
    window.framesAsked = 0;
    const request = window.requestAnimationFrame;
    window.requestAnimationFrame = function (callback) {
      ++window.framesAsked;
      return request.call(window, callback);
    };
  },
  // Making a WebGL context throws, as it did in WebKit without WebGL.
  makingWebglThrows() {
    const getContext = HTMLCanvasElement.prototype.getContext;
    HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
      if (kind === 'webgl') throw new ReferenceError('WebGLRenderingContext is not defined');
      return getContext.call(this, kind, ...rest);
    };
  },
  noCanvasContext() {
    HTMLCanvasElement.prototype.getContext = () => null;
  },
  // As in Safari's Lockdown Mode: no WebAssembly at all.
  noWebAssembly() {
    delete window.WebAssembly;
  },
  earlyError() {
    document.addEventListener('DOMContentLoaded', () => { throw new Error('early'); });
  },
  earlyRejection() {
    document.addEventListener('DOMContentLoaded', () => Promise.reject(new Error('early')));
  },
  // Keeps the time of the first picture in window.firstPictureAt.
  watchFirstPicture() {
    (function watch() {
      if (hooks.picturesDrawn() > 0) {
        window.firstPictureAt = performance.now();
        return;
      }
      requestAnimationFrame(watch);
    })();
  },
})
