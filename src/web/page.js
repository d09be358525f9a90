// The page around heat2d's program: fits the picture to the screen with a drawing buffer
// of device pixels, loads the program (heat2d.js, the wasm inside it), hands it mouse,
// touch and wheel input in the picture's pixels, and says in the page, in words, when
// the picture cannot be drawn or the program fails. It keeps every console
// error and warning in window.heat2dLog too, for browsers whose console cannot be read.
"use strict";

var SIZE = 400;          // the picture's pixels per side, one per cell, as on the desktop
var TEXT_BESIDE = 240;   // the least width, in CSS pixels, of the words beside the picture
var DOWN = 0, UP = 1;    // the toolkit's button states
var LEFT_BUTTON = 0;     // the toolkit's code of the left button

var page = document.getElementById("page");
var title = page.querySelector("h1");
var canvas = document.getElementById("canvas");
var problem = document.getElementById("problem");
var unaccelerated = document.getElementById("unaccelerated");
var started = false;     // true once the program's runtime is up

// ---- The console, kept ---------------------------------------------------------------

window.heat2dLog = [];
["error", "warn"].forEach(function (level) {
    var original = console[level];
    console[level] = function () {
        window.heat2dLog.push(level + ": " + Array.prototype.map.call(arguments, String).join(" "));
        return original.apply(console, arguments);
    };
});
window.addEventListener("error", function (event) {
    window.heat2dLog.push("uncaught: " + event.message);
});
window.addEventListener("unhandledrejection", function (event) {
    window.heat2dLog.push("unhandled rejection: " + String(event.reason));
});

// ---- Failures, in words --------------------------------------------------------------

var PROBLEMS = {
    webgl: "The picture cannot be drawn: this browser gives the page neither WebGL nor " +
        "a 2D canvas. Try turning on hardware (graphics) acceleration in the browser's " +
        "settings and reloading the page, or open the page in another browser or on " +
        "another device.",
    load: "The program could not be loaded: heat2d.js is missing or damaged. If the page " +
        "was copied, copy the whole folder again, with heat2d.js beside index.html, and " +
        "reload the page.",
    start: "The program failed to start in this browser. Reload the page; if it fails " +
        "again, try another browser.",
    stopped: "The program stopped with an error. Reload the page to start it again."
};

// Shows the first failure in place of the picture; later ones follow from it.
function showProblem(kind) {
    if (!problem.hidden) {
        return;
    }
    problem.textContent = PROBLEMS[kind];
    problem.hidden = false;
    page.classList.add("failed");
}

// ---- The picture's size on screen ----------------------------------------------------

// Device pixels per CSS pixel; 1 where the engine does not say.
function pixelRatio() {
    return window.devicePixelRatio || 1;
}

// The side of the picture in device pixels for room CSS pixels of room at the pixel
// ratio: as large as fits, less one device pixel, which the picture may move by to stand
// on a whole device pixel.
function pictureSide(room, ratio) {
    return Math.max(1, Math.floor(room * ratio) - 1);
}

// The width the words beside the picture need: TEXT_BESIDE, or the heading's longest
// word if that is wider, so that nothing sticks out of their column.
function textBesideWidth() {
    title.style.width = "min-content";
    var heading = Math.ceil(title.getBoundingClientRect().width);
    title.style.width = "";
    return Math.max(TEXT_BESIDE, heading);
}

// Moves the picture by less than a device pixel, without moving anything else, so that
// its top-left corner stands on a whole device pixel of the page and the browser shows
// its drawing buffer pixel for pixel.
function alignPicture(ratio) {
    canvas.style.left = "0";
    canvas.style.top = "0";
    var rect = canvas.getBoundingClientRect();
    var left = rect.left + window.scrollX;
    var top = rect.top + window.scrollY;
    canvas.style.left = Math.round(left * ratio) / ratio - left + "px";
    canvas.style.top = Math.round(top * ratio) / ratio - top + "px";
}

// Lays the page out for the view: the words beside the picture when that leaves the
// picture at least as large as the words below it, and the picture the largest square
// that fits whole in the view either way, in whole device pixels.
function fitPicture() {
    var ratio = pixelRatio();
    var viewWidth = document.documentElement.clientWidth;
    var viewHeight = document.documentElement.clientHeight;
    page.classList.remove("beside");
    var style = getComputedStyle(page);
    var padding = parseFloat(style.paddingTop);
    var gap = parseFloat(style.rowGap) || 0;
    var below = pictureSide(Math.min(viewWidth - 2 * padding,
        viewHeight - 2 * padding - title.getBoundingClientRect().height - gap), ratio);
    var beside = pictureSide(Math.min(viewWidth - 2 * padding - gap - textBesideWidth(),
        viewHeight - 2 * padding), ratio);
    page.classList.toggle("beside", beside >= below);
    var side = Math.max(below, beside) / ratio + "px";
    canvas.style.width = side;
    canvas.style.height = side;
    alignPicture(ratio);
    if (!devicePixelSizes) {
        sizeBufferFromLayout();
    }
}

// ---- The drawing buffer ----------------------------------------------------------------

// The canvas's drawing buffer has the device pixels the canvas is shown on, so that the
// program's nearest sampling, not the browser's scaling, enlarges the picture. Engines
// whose ResizeObserver reports the canvas's device pixels are taken at their word; for
// the others the size on screen times the pixel ratio, which fitPicture makes whole.
// Under an emulated pixel ratio (the device modes of developer tools) the device pixels
// reported are the real screen's, not those the page is drawn in: they are taken only
// where they agree with the size on screen times the ratio to within a pixel.
var devicePixelSizes = false;  // true while ResizeObserver reports usable device pixels

function sizeBuffer(width, height) {
    if (width < 1 || height < 1 || (width === canvas.width && height === canvas.height)) {
        return;
    }
    canvas.width = width;
    canvas.height = height;
    if (started) {
        Module._heat2d_canvas_resized(width, height);
    }
}

function sizeBufferFromLayout() {
    var ratio = pixelRatio();
    var rect = canvas.getBoundingClientRect();
    sizeBuffer(Math.round(rect.width * ratio), Math.round(rect.height * ratio));
}

function watchBufferSize() {
    if (typeof ResizeObserver !== "function") {
        return;
    }
    var observer = new ResizeObserver(function (entries) {
        var entry = entries[entries.length - 1];
        var box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
        var ratio = pixelRatio();
        devicePixelSizes = Boolean(box) &&
            Math.abs(box.inlineSize - entry.contentRect.width * ratio) <= 1 &&
            Math.abs(box.blockSize - entry.contentRect.height * ratio) <= 1;
        if (devicePixelSizes) {
            sizeBuffer(box.inlineSize, box.blockSize);
        } else {
            sizeBufferFromLayout();
        }
    });
    try {
        observer.observe(canvas, { box: "device-pixel-content-box" });
    } catch (error) {
        observer.observe(canvas);  // an engine without device-pixel boxes
    }
}

// Zoom and a move to another screen change the pixel ratio: the page is laid out again.
function watchPixelRatio() {
    if (!window.matchMedia) {
        return;
    }
    var query = window.matchMedia("(resolution: " + pixelRatio() + "dppx)");
    if (query.addEventListener) {
        query.addEventListener("change", function () {
            fitPicture();
            watchPixelRatio();
        }, { once: true });
    }
}

// ---- Input -----------------------------------------------------------------------------

// A position in the page's client coordinates to the picture's 400 x 400 pixels, as the
// desktop window has them: origin top-left, scaled from the canvas's size on screen.
// Written into pixelX and pixelY, so that an event makes no object of its own for it.
var pixelX = 0, pixelY = 0;

function toCanvasPixel(clientX, clientY) {
    var rect = canvas.getBoundingClientRect();
    pixelX = Math.floor((clientX - rect.left) * SIZE / rect.width);
    pixelY = Math.floor((clientY - rect.top) * SIZE / rect.height);
}

// A mouse button as the toolkit numbers it: left, middle and right as the page does;
// back and forward after the wheel's codes.
function toolkitButton(button) {
    return button < 3 ? button : button + 4;
}

// The wheel as the toolkit reports it, as a button: 3 and 4 up and down, 5 and 6 left
// and right; null for no movement.
function wheelButton(deltaX, deltaY) {
    if (deltaY !== 0) {
        return deltaY < 0 ? 3 : 4;
    }
    if (deltaX !== 0) {
        return deltaX < 0 ? 5 : 6;
    }
    return null;
}

// The first of these calls starts the program's frame loop.
function pressOrRelease(button, state, clientX, clientY) {
    toCanvasPixel(clientX, clientY);
    Module._heat2d_mouse_button(button, state, pixelX, pixelY);
}

function dragTo(clientX, clientY) {
    toCanvasPixel(clientX, clientY);
    Module._heat2d_mouse_drag(pixelX, pixelY);
}

// As a desktop window holds the pointer from a press in it until every button is up, a
// press on the picture makes the page pass on every button event and movement, also
// off the picture, until then.
var mouseHeld = false;

function onMouseDown(event) {
    if (event.target === canvas) {
        event.preventDefault();  // no text selection, no middle-button scrolling
    } else if (!mouseHeld) {
        return;
    }
    mouseHeld = true;
    pressOrRelease(toolkitButton(event.button), DOWN, event.clientX, event.clientY);
}

function onMouseUp(event) {
    if (!mouseHeld) {
        return;
    }
    mouseHeld = event.buttons !== 0;
    pressOrRelease(toolkitButton(event.button), UP, event.clientX, event.clientY);
}

function onMouseMove(event) {
    if (!mouseHeld) {
        return;
    }
    if (event.buttons === 0) {
        mouseHeld = false;  // released where the page could not see it
        return;
    }
    dragTo(event.clientX, event.clientY);
}

// The wheel scrolls the page as usual; on the picture it is also a button, as on the
// desktop.
function onWheel(event) {
    var button = wheelButton(event.deltaX, event.deltaY);
    if (button !== null) {
        pressOrRelease(button, DOWN, event.clientX, event.clientY);
        pressOrRelease(button, UP, event.clientX, event.clientY);
    }
}

// One finger paints as the left button does; other fingers add nothing.
var finger = null;  // the identifier of the painting touch

function paintingTouch(event) {
    for (var i = 0; i < event.changedTouches.length; ++i) {
        if (event.changedTouches[i].identifier === finger) {
            return event.changedTouches[i];
        }
    }
    return null;
}

function onTouchStart(event) {
    if (event.cancelable) {
        event.preventDefault();  // no mouse events made from the touch, no double-tap zoom
    }
    if (finger !== null) {
        return;
    }
    var touch = event.changedTouches[0];
    finger = touch.identifier;
    pressOrRelease(LEFT_BUTTON, DOWN, touch.clientX, touch.clientY);
}

function onTouchMove(event) {
    if (event.cancelable) {
        event.preventDefault();
    }
    var touch = paintingTouch(event);
    if (touch !== null) {
        dragTo(touch.clientX, touch.clientY);
    }
}

function onTouchEnd(event) {
    var touch = paintingTouch(event);
    if (touch !== null) {
        finger = null;
        pressOrRelease(LEFT_BUTTON, UP, touch.clientX, touch.clientY);
    }
}

function listenToInput() {
    window.addEventListener("mousedown", onMouseDown);
    window.addEventListener("mouseup", onMouseUp);
    window.addEventListener("mousemove", onMouseMove);
    canvas.addEventListener("wheel", onWheel, { passive: true });
    canvas.addEventListener("touchstart", onTouchStart, { passive: false });
    canvas.addEventListener("touchmove", onTouchMove, { passive: false });
    canvas.addEventListener("touchend", onTouchEnd);
    canvas.addEventListener("touchcancel", onTouchEnd);
    // The right button opens no menu on the picture: it adds nothing, as on the desktop.
    canvas.addEventListener("contextmenu", function (event) { event.preventDefault(); });
}

// ---- Start -----------------------------------------------------------------------------

fitPicture();
watchBufferSize();
watchPixelRatio();
window.addEventListener("resize", fitPicture);

var Module = {
    onRuntimeInitialized: function () {
        started = true;
        listenToInput();
    },
    onNoWebGL: function () { showProblem("webgl"); },
    onDrawnWithoutWebGL: function () { unaccelerated.hidden = false; },
    onAbort: function () { showProblem(started ? "stopped" : "start"); }
};

// An error from the program itself once it runs means it has stopped.
window.addEventListener("error", function (event) {
    if (/heat2d\.js$/.test(event.filename || "")) {
        showProblem(started ? "stopped" : "load");
    }
});

(function loadProgram() {
    var script = document.createElement("script");
    script.src = "heat2d.js";
    script.onerror = function () { showProblem("load"); };
    // A script that ran but holds no program is as bad as none.
    script.onload = function () {
        if (typeof Module._heat2d_frames_drawn !== "function") {
            showProblem("load");
        }
    };
    document.body.appendChild(script);
})();

// Installing as an app and offline use, over http(s) only: the manifest, and the service
// worker (sw.js) that keeps the page's files, registered once the page has loaded so
// that it does not delay the first frame. From disk the page needs neither (and may not
// fetch the manifest there); without a service worker it works as before, so a failure
// to register changes nothing on the page.
if (/^https?:$/.test(location.protocol)) {
    (function installable() {
        var manifest = document.createElement("link");
        manifest.rel = "manifest";
        manifest.href = "manifest.webmanifest";
        document.head.appendChild(manifest);
        if ("serviceWorker" in navigator) {
            window.addEventListener("load", function () {
                navigator.serviceWorker.register("sw.js").catch(function () {});
            });
        }
    })();
}
