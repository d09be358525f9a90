// What the page adds to its window: the names of the window's own properties that a
// blank frame's window lacks, and what the hooks object window.heat2d holds. The check
// puts the blank frame in the page (an empty iframe, the page's only one) and has the
// driver run a script in it first, so that whatever a driver leaves on a window it runs
// scripts in is on both.
({
  addFrame() {
    document.body.appendChild(document.createElement('iframe'));
  },
  // Removes the frame before it reads the page's names.
  addedNames() {
    const frame = document.querySelector('iframe');
    const blank = new Set(Object.getOwnPropertyNames(frame.contentWindow));
    frame.remove();
    const { heat2d } = window;
    return {
      added: Object.getOwnPropertyNames(window).filter((name) => !blank.has(name)).sort(),
      hooks: heat2d && {
        framesDrawn: typeof heat2d.framesDrawn,
        picturesDrawn: typeof heat2d.picturesDrawn,
        log: Array.isArray(heat2d.log) ? 'array' : typeof heat2d.log,
        program: typeof (heat2d.program && heat2d.program._heat2d_mouse_button),
      },
    };
  },
})
