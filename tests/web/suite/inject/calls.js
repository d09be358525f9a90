// The calls of the program's input exports, recorded by wrapping them (page.js calls
// them on the program's object), with the frame counter at the first press; and the
// canvas's own pixels read at an exact frame after that press.
// hooks: bound by the driver around each function it runs from here (engines.cjs).
/* global hooks */
({
  record() {
    window.heat2dCalls = [];
    window.heat2dPressedAt = null;
    const program = hooks.program();
    // heat2d.js binds an export to the wasm function by setting it anew at its first
    // call: that is let through to the function wrapped, and the wrapper stays.
    for (const [name, what] of [['_heat2d_mouse_button', 'button'], ['_heat2d_mouse_drag', 'drag']]) {
      let exported = program[name];
      const wrapper = (...args) => {
        if (what === 'button' && window.heat2dPressedAt === null) {
          window.heat2dPressedAt = hooks.framesDrawn();
        }
        window.heat2dCalls.push([what, ...args]);
        return exported(...args);
      };
      Object.defineProperty(program, name, { configurable: true, get: () => wrapper,
        set: (value) => { exported = value; } });
    }
  },
  // The calls recorded since the last take.
  take() {
    const made = window.heat2dCalls;
    window.heat2dCalls = [];
    return made;
  },
  // The canvas's pixels as a PNG data URL, read in an animation frame after the page's
  // own (registered after the press, so after the page's frame callback), frames frames
  // after the first press recorded.
  canvasAtFrame(frames) {
    return new Promise((resolve) => {
      function read() {
        const after = hooks.framesDrawn() - window.heat2dPressedAt;
        if (after < frames) {
          requestAnimationFrame(read);
        } else {
          resolve(after === frames ? document.getElementById('canvas').toDataURL()
            : `missed: ${after} frames after the press`);
        }
      }
      requestAnimationFrame(read);
    });
  },
  // Presses, drags and releases handed straight to the program, in its 400 x 400 pixels
  // ([button, state or null for a drag, x, y]); then, at frame frame, the 400 x 400 cells
  // read from the drawing buffer at their middles, as base64 RGB bytes, row 0 at the top,
  // read in the same frame, after the program's own callback.
  paintAndRead(frame, painting) {
    const program = hooks.program();
    for (const [button, state, x, y] of painting) {
      if (state === null) program._heat2d_mouse_drag(x, y);
      else program._heat2d_mouse_button(button, state, x, y);
    }
    return new Promise((resolve) => {
      function read() {
        if (hooks.framesDrawn() < frame) {
          requestAnimationFrame(read);
          return;
        }
        const c = document.getElementById('canvas');
        const w = c.width;
        const h = c.height;
        const gl = c.getContext('webgl');
        let pixels;
        if (gl) {
          pixels = new Uint8Array(w * h * 4);
          gl.readPixels(0, 0, w, h, gl.RGBA, gl.UNSIGNED_BYTE, pixels);
        } else {
          pixels = c.getContext('2d').getImageData(0, 0, w, h).data;
        }
        let cells = '';
        for (let y = 0; y < 400; ++y) {
          let row = Math.floor(((y + 0.5) * h) / 400);
          if (gl) row = h - 1 - row; // WebGL reads rows bottom-up
          for (let x = 0; x < 400; ++x) {
            const i = (row * w + Math.floor(((x + 0.5) * w) / 400)) * 4;
            cells += String.fromCharCode(pixels[i], pixels[i + 1], pixels[i + 2]);
          }
        }
        resolve([hooks.framesDrawn(), btoa(cells)]);
      }
      requestAnimationFrame(read);
    });
  },
})
