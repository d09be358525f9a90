// What the page adds to its window, for the page's tests in every engine: the names of
// the window's own properties that a blank frame's window lacks, and what the hooks object
// window.heat2d holds. The driver puts the blank frame in the page (an empty iframe, the
// page's only one) and runs a script of its own in it first, so that whatever a driver
// leaves on a window it runs scripts in is on both. An expression, evaluated in the page:
// it removes the frame before it reads the page's names.
(() => {
  const frame = document.querySelector('iframe');
  const blank = new Set(Object.getOwnPropertyNames(frame.contentWindow));
  frame.remove();
  const hooks = window.heat2d;
  return {
    added: Object.getOwnPropertyNames(window).filter((name) => !blank.has(name)).sort(),
    hooks: hooks && {
      framesDrawn: typeof hooks.framesDrawn,
      picturesDrawn: typeof hooks.picturesDrawn,
      log: Array.isArray(hooks.log) ? 'array' : typeof hooks.log,
      program: typeof (hooks.program && hooks.program._heat2d_mouse_button),
    },
  };
})()
