// What the checks of the heat told in numbers and as a tone read of the page and do to
// it: the field's value at a cell (x from the left, y from the bottom), the picture's
// slider numbers, heat added at a cell straight through the program, and the page made
// hidden and shown again.
// hooks: bound by the driver around each function it runs from here (engines.cjs).
/* global hooks */
({
  cellValue(x, y) {
    return hooks.program()._heat2d_cell_value(x, y);
  },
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
    window.sliderSeen = [];
    new MutationObserver(() => window.sliderSeen.push({ now: Number(c.getAttribute('aria-valuenow')),
      value: program._heat2d_cell_value(x, y), mirror: program._heat2d_cell_value(y, x) }))
      .observe(c, { attributes: true, attributeFilter: ['aria-valuenow', 'aria-valuetext'] });
  },
  sliderSeen() {
    return window.sliderSeen;
  },
  // The tone as the page has it, with the field's values at (x, y) and at (y, x).
  toneAt(x, y) {
    const program = hooks.program();
    return { ...window.heat2d.tone(), value: program._heat2d_cell_value(x, y),
      mirror: program._heat2d_cell_value(y, x) };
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
