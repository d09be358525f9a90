// What the checks of the heat told in numbers and as a tone read of the page and do to
// it: the picture's slider numbers, the tone and the page's readings of the heat under
// the marker, each beside the field's own values at a cell (x from the left, y from the
// bottom) and at its mirror, heat added at a cell straight through the program, and the
// page made hidden and shown again.
// hooks: bound by the driver around each function it runs from here (engines.cjs).
/* global hooks */
({
  // The picture's slider: its number and bounds, and its words.
  slider() {
    const c = document.getElementById('canvas');
    const number = (name) => (c.hasAttribute(name) ? Number(c.getAttribute(name)) : null);
    return { now: number('aria-valuenow'), min: number('aria-valuemin'),
      max: number('aria-valuemax'), text: c.getAttribute('aria-valuetext') };
  },
  // A click of the left button at cell (x, y), handed to the program as the page hands
  // it a click on the pixel (x, 400 - y), times times: no focus moves, no key is pressed.
  heatAt(x, y, times) {
    const program = hooks.program();
    for (let i = 0; i < times; ++i) {
      program._heat2d_mouse_button(0, 0, x, 400 - y);
      program._heat2d_mouse_button(0, 1, x, 400 - y);
    }
  },
  // Keeps, at each change of the slider's number, the number and the field's values at
  // (x, y) and at its mirror (y, x), read in the same task, so that no frame comes between,
  // in window.sliderSeen.
  watchSlider(x, y) {
    const c = document.getElementById('canvas');
    const program = hooks.program();
    const read = (...cell) => program._heat2d_cell_value(...cell);
    window.sliderSeen = [];
    new MutationObserver(() => window.sliderSeen.push({ now: Number(c.getAttribute('aria-valuenow')),
      value: read(x, y), mirror: read(y, x) }))
      .observe(c, { attributes: true, attributeFilter: ['aria-valuenow', 'aria-valuetext'] });
  },
  sliderSeen() {
    return window.sliderSeen;
  },
  // Keeps each reading the page makes of a cell's heat (the tone's), with the time and the
  // heat at (x, y) and at its mirror (y, x) then, in window.heatReads. The export is
  // wrapped as calls.js wraps the input's: heat2d.js binds it anew at its first call.
  watchHeatReads(x, y) {
    const program = hooks.program();
    let exported = program._heat2d_cell_value;
    window.heatReads = [];
    const wrapper = (...args) => {
      const value = exported(...args);
      window.heatReads.push({ at: performance.now(), value, cell: exported(x, y), mirror: exported(y, x) });
      return value;
    };
    Object.defineProperty(program, '_heat2d_cell_value', { configurable: true, get: () => wrapper,
      set: (value) => { exported = value; } });
  },
  // The tone as the page has it, the page's clock, and its last reading of the heat.
  toneAt() {
    const reads = window.heatReads || [];
    return { ...window.heat2d.tone(), now: performance.now(), last: reads[reads.length - 1] || null };
  },
  focusPicture() {
    document.getElementById('canvas').focus();
    return document.activeElement.id;
  },
  // The document hidden (hidden true, visibilityState "hidden") or shown again, with the
  // visibilitychange event a browser fires then; the focus stays where it is, as it does
  // when a phone's screen turns off or the browser's window is covered.
  setHidden(hidden) {
    if (hidden) {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => 'hidden' });
    } else {
      delete document.hidden;
      delete document.visibilityState;
    }
    document.dispatchEvent(new Event('visibilitychange'));
    return [document.hidden, document.activeElement.id];
  },
})
