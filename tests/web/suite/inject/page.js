// What the checks read of the page, and the small things they do to it.
// hooks: bound by the driver around each function it runs from here (engines.cjs).
/* global hooks */
({
  counters() {
    return [hooks.framesDrawn(), hooks.picturesDrawn()];
  },
  log() {
    const log = hooks.log();
    return Array.isArray(log) ? log : null;
  },
  // Resolves after count of the browser's animation frames, whether the page asks for
  // them or not: after two, a resize has been handled and the drawing buffer follows it.
  animationFrames(count) {
    return new Promise((resolve) => {
      let left = count;
      const next = () => (--left > 0 ? requestAnimationFrame(next) : resolve());
      requestAnimationFrame(next);
    });
  },
  canvasRect() {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return { left: r.left, top: r.top, width: r.width, height: r.height };
  },
  // The canvas's box, the pixel ratio and the scroll position, for a screenshot.
  view() {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return { rect: { left: r.left, top: r.top, width: r.width, height: r.height },
      ratio: window.devicePixelRatio, scroll: [window.scrollX, window.scrollY],
      size: [window.innerWidth, window.innerHeight] };
  },
  windowSize() {
    return [window.innerWidth, window.innerHeight];
  },
  // The end of the picture or of the last of the words wholly in view, in CSS pixels.
  wordsBottom() {
    const ends = [...document.querySelectorAll('#canvas, #about p')]
      .map((e) => e.getBoundingClientRect().bottom).filter((b) => b <= window.innerHeight);
    return Math.max(...ends);
  },
  scrollTo(x, y) {
    window.scrollTo(x, y);
  },
  scrollAndZoom() {
    return [window.scrollX, window.scrollY, window.visualViewport.scale];
  },
  canScroll() {
    return document.documentElement.scrollHeight > window.innerHeight;
  },
  title() {
    return document.title;
  },
  buffer() {
    const c = document.getElementById('canvas');
    return [c.width, c.height];
  },
  // How the picture is laid out, in whole device pixels: its corner, its side on screen,
  // its drawing buffer, and whether the words are beside it.
  pictureFit() {
    const c = document.getElementById('canvas');
    const r = c.getBoundingClientRect();
    const px = (v) => Math.round(v * window.devicePixelRatio);
    return { corner: [px(r.left), px(r.top)], side: [px(r.width), px(r.height)],
      buffer: [c.width, c.height],
      beside: document.getElementById('page').classList.contains('beside') };
  },
  // What the fit check judges: the page's scroll sizes, the picture's and the words'
  // boxes, the drawing buffer and the WebGL viewport (null when drawn in 2D).
  layout() {
    const e = document.documentElement;
    const c = document.getElementById('canvas');
    const box = (element) => {
      const r = element.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom,
        width: r.width, height: r.height };
    };
    const gl = c.getContext('webgl');
    return { scrollWidth: e.scrollWidth, clientWidth: e.clientWidth,
      clientHeight: e.clientHeight, scrollY: window.scrollY,
      rendering: getComputedStyle(c).imageRendering, buffer: [c.width, c.height],
      canvas: box(c), words: box(document.getElementById('about')),
      picture: box(document.getElementById('picture')),
      title: document.querySelector('h1').getBoundingClientRect().left,
      viewport: gl && Array.from(gl.getParameter(gl.VIEWPORT)),
      ratio: window.devicePixelRatio };
  },
  // What the page says it is.
  facts() {
    const c = document.getElementById('canvas');
    return { title: document.title, lang: document.documentElement.lang,
      titleLang: document.querySelector('title').lang,
      // less the soft hyphen where it may break
      germanInHeading: document.querySelector('h1 [lang=de]').textContent.replaceAll('\u00ad', ''),
      words: document.getElementById('about').textContent,
      label: c.getAttribute('aria-label'), role: c.getAttribute('role'),
      buffer: [c.width, c.height], side: c.getBoundingClientRect().width,
      ratio: window.devicePixelRatio,
      unaccelerated: document.getElementById('unaccelerated').hidden,
      problemHidden: document.getElementById('problem').hidden,
      noscript: document.querySelector('noscript') !== null,
      link: document.querySelector('#about a').getAttribute('href'),
      icon: document.querySelector('link[rel=icon]').getAttribute('href') };
  },
  // The words the page shows for a failure, or null.
  problem() {
    const p = document.getElementById('problem');
    return p && !p.hidden && p.offsetHeight > 0 ? p.textContent : null;
  },
  canvasShown() {
    const c = document.getElementById('canvas');
    return getComputedStyle(c).display !== 'none' && c.offsetHeight > 0;
  },
  // Whether a failure is hidden, the note on drawing without WebGL shown (its words, and
  // whether it is in view), whether the picture is drawn in 2D, and whether this browser
  // makes WebGL contexts at all.
  drawing() {
    const note = document.getElementById('unaccelerated');
    return { problemHidden: document.getElementById('problem').hidden,
      noteShown: !note.hidden && note.offsetHeight > 0, note: note.textContent,
      noteInView: note.getBoundingClientRect().bottom <= window.innerHeight,
      in2d: document.getElementById('canvas').getContext('2d') !== null,
      webgl: document.createElement('canvas').getContext('webgl') !== null,
      webglDefined: typeof WebGLRenderingContext !== 'undefined' };
  },
  // The WebGL renderer's name, unmasked where the engine gives it.
  renderer() {
    const gl = document.createElement('canvas').getContext('webgl');
    const info = gl && gl.getExtension('WEBGL_debug_renderer_info');
    return gl && String(gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER));
  },
  canvasPixels() {
    return document.getElementById('canvas').toDataURL();
  },
  layoutShifts() {
    return window.heat2dShifts === undefined ? null : window.heat2dShifts;
  },
  // The marker's area and the picture's boxes, and whether the area cuts the marker.
  markerArea() {
    const box = (id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return [r.left, r.top, r.width, r.height];
    };
    return [box('marker-area'), box('canvas'),
      getComputedStyle(document.getElementById('marker-area')).overflow];
  },
  markSameDocument() {
    window.sameDocument = true;
  },
  sameDocument() {
    return window.sameDocument === true;
  },
  // Whether the marker shows, and the cell its middle is on (x from the left, y from the
  // bottom), and its side and the canvas's in CSS pixels.
  marker() {
    const marker = document.getElementById('marker');
    const m = marker.getBoundingClientRect();
    const c = document.getElementById('canvas').getBoundingClientRect();
    const cell = c.width / 400;
    return { shown: getComputedStyle(marker).display !== 'none',
      cell: [Math.floor((m.left + m.width / 2 - c.left) / cell),
        399 - Math.floor((m.top + m.height / 2 - c.top) / cell)],
      side: m.width, canvasSide: c.width };
  },
  // The element that says the marker's cell: its words and how it is announced.
  cellSaid() {
    const cell = document.getElementById('cell');
    return { text: cell.textContent, live: cell.getAttribute('aria-live') };
  },
  // The picture's value as a slider says it: the marker's cell and its heat.
  valueSaid() {
    const c = document.getElementById('canvas');
    return { text: c.getAttribute('aria-valuetext'), now: c.getAttribute('aria-valuenow') };
  },
  // Keeps the times at which the picture's value text, the marker's cell, changes, in
  // window.saidAt.
  watchSaid() {
    window.saidAt = [];
    new MutationObserver(() => window.saidAt.push(performance.now()))
      .observe(document.getElementById('canvas'), { attributes: true,
        attributeFilter: ['aria-valuetext'] });
  },
  // What the live region says, and the numbers of the summary D last said.
  summarySaid() {
    return [document.getElementById('cell').textContent, window.heat2d.summary()];
  },
  // Whether the tone is on, and the pitch it glides to.
  tone() {
    return window.heat2d.tone();
  },
  saidAt() {
    return window.saidAt;
  },
  active() {
    return [document.activeElement.id, document.activeElement.textContent, document.hasFocus()];
  },
  // The words for a browser without JavaScript, their height, and the canvas's display.
  noscriptWords() {
    const p = document.querySelector('noscript > .problem');
    return [p ? p.innerText : '', p ? p.offsetHeight : 0,
      getComputedStyle(document.getElementById('canvas')).display,
      p ? [...p.querySelectorAll('[lang]')].map((part) => part.lang) : []];
  },
  blur() {
    document.activeElement.blur();
  },
  focusRing() {
    const s = getComputedStyle(document.getElementById('canvas'));
    return [s.outlineStyle, parseFloat(s.outlineWidth), s.outlineColor];
  },
  // Seen after the page's own handler: true if a menu would have opened.
  watchMenu() {
    window.menuOpened = false;
    window.addEventListener('contextmenu', (e) => {
      window.menuOpened = window.menuOpened || !e.defaultPrevented;
    });
  },
  menuOpened() {
    return window.menuOpened;
  },
  // Drawn again at the same size times times in one script, so that no frame comes
  // between: the canvas's pixels after the first and the last redraw, and the frames
  // stepped meanwhile.
  redraws(times) {
    const c = document.getElementById('canvas');
    const program = hooks.program();
    const frames = hooks.framesDrawn();
    program._heat2d_canvas_resized(c.width, c.height);
    const first = c.toDataURL();
    for (let i = 0; i < times; ++i) program._heat2d_canvas_resized(c.width, c.height);
    return [first, c.toDataURL(), hooks.framesDrawn() - frames];
  },
  // Loses the WebGL context (keeping the extension to restore it), and returns the
  // frame counter read in the same script.
  loseContext() {
    const gl = document.getElementById('canvas').getContext('webgl');
    window.loseContext = window.loseContext || gl.getExtension('WEBGL_lose_context');
    window.loseContext.loseContext();
    return hooks.framesDrawn();
  },
  // Loses the WebGL context and, in the same script, before the browser can deliver the
  // loss's event, runs a frame and a redraw as the page's animation frame and a resize
  // would: the frame and picture counters before and after.
  frameWhileLosing() {
    const c = document.getElementById('canvas');
    const gl = c.getContext('webgl');
    window.loseContext = window.loseContext || gl.getExtension('WEBGL_lose_context');
    const program = hooks.program();
    const before = [hooks.framesDrawn(), hooks.picturesDrawn()];
    window.loseContext.loseContext();
    program._heat2d_frame();
    program._heat2d_canvas_resized(c.width, c.height);
    return { before, after: [hooks.framesDrawn(), hooks.picturesDrawn()], lost: gl.isContextLost() };
  },
  contextLost() {
    return document.getElementById('canvas').getContext('webgl').isContextLost();
  },
  restoreContext() {
    window.loseContext.restoreContext();
  },
  // Errors after the first picture: not the page's, so they leave it as it is.
  lateErrors() {
    setTimeout(() => { throw new Error('late'); });
    Promise.reject(new Error('late'));
  },
  // Whether heat2d.js ran (its factory) or the program started.
  programRan() {
    return typeof window.createHeat2d !== 'undefined' || hooks.program() !== null;
  },
  // The numerics page: its language, heading, words, whether its figure shows, and the
  // link back.
  numerics() {
    const img = document.querySelector('img');
    return { lang: document.documentElement.lang, heading: document.querySelector('h1').textContent,
      text: document.body.textContent, figure: img !== null && img.complete && img.naturalWidth > 0,
      linkBack: document.querySelector('a[href^="index.html"]') !== null };
  },
  // The work an untouched page has done: frames stepped, pictures drawn, frames asked
  // for (counted by init.js's countFrameRequests).
  workDone() {
    return [hooks.framesDrawn(), hooks.picturesDrawn(), window.framesAsked];
  },
})
