// The page around heat2d's program: fits the picture to the screen with a drawing buffer
// of device pixels, loads the program (heat2d.js, the wasm inside it), hands it mouse,
// touch, wheel and key input in the picture's pixels, and says in the page, in words, when
// the picture cannot be drawn or the program fails, or any error comes before the first
// picture. Its words are the catalogues' (the page's script element "words"), in the
// language of the address's ?lang=, else the first of the browser's that the page has,
// else English; the program gives only numbers, which it puts in those words. It keeps
// every console error and warning, uncaught error and unhandled rejection in a log too,
// for browsers whose console cannot be read. It is all in one
// scope: to the window it adds only window.heat2d, what the page's tests and measuring
// tools read, beside heat2d.js's one name, the program's factory createHeat2d.
(function () {
    "use strict";

    const SIZE = 400;          // the picture's pixels per side, one per cell, as on the desktop
    const DOWN = 0, UP = 1;    // the toolkit's button states
    const LEFT_BUTTON = 0;     // the toolkit's code of the left button
    const KEY_STEP = 1;        // cells an arrow key moves the marker ...
    const KEY_LEAP = 10;       // ... and with Shift
    const MARKER_START = 200;  // the marker's first cell, along x and y
    const MARKER_CELLS = 9;    // the marker's side in cells: the square a press adds heat to ...
    const MARKER_LEAST = 12;   // ... but at least this many CSS pixels, to be seen
    const SAY_INTERVAL = 400;  // ms at least between two announcements of the marker's cell
    const TONE_LOW = 220;      // Hz: the tone's pitch over a cold cell ...
    const TONE_OCTAVES = 2;    // ... and the octaves it rises by to the top of the scale
    const TONE_VOLUME = 0.05;  // the tone's gain: soft
    const TONE_GLIDE = 0.05;   // s: the time constant of the pitch's glide to a new heat
    const TONE_FOLLOW = 100;   // ms between two readings of the heat under the marker

    const page = document.getElementById("page");
    let canvas = document.getElementById("canvas");  // replaced if WebGL gives it up
    const problem = document.getElementById("problem");
    const unaccelerated = document.getElementById("unaccelerated");
    const picture = document.getElementById("picture");
    const marker = document.getElementById("marker");
    const markerArea = document.getElementById("marker-area");
    const loading = document.getElementById("loading");
    const help = document.getElementById("help");
    const painting = document.getElementById("painting");
    const cellSaid = document.getElementById("cell");
    const how = document.getElementById("how");
    const languages = document.getElementById("languages");
    let started = false;     // true once the program's runtime is up
    let pictureDrawn = false;  // true once the program has drawn its first picture
    const log = [];          // the console's errors and warnings, uncaught errors, rejections

    // ---- The console, kept ---------------------------------------------------------------

    ["error", "warn"].forEach(function (level) {
        const original = console[level];
        console[level] = function () {
            log.push(level + ": " + Array.prototype.map.call(arguments, String).join(" "));
            return original.apply(console, arguments);
        };
    });
    window.addEventListener("error", function (event) {
        log.push("uncaught: " + event.message);
    });
    window.addEventListener("unhandledrejection", function (event) {
        log.push("unhandled rejection: " + String(event.reason));
    });

    // ---- Words, in the reader's language ------------------------------------------------

    // Every catalogue, by language, and the language of a reader the page has none for.
    // A key of a catalogue is written in this file only as a string in a call of say or
    // in a list named ..._WORDS, where the check of the catalogues finds it.
    const catalogues = JSON.parse(document.getElementById("words").textContent);

    function has(object, key) {
        return Object.prototype.hasOwnProperty.call(object, key);
    }

    // The language asked for in the address (?lang=de), else the first of the browser's
    // preferred languages that the page has (de-AT is German), else the fallback.
    function chooseLanguage() {
        const asked = String(new URLSearchParams(location.search).get("lang")).toLowerCase();
        if (has(catalogues.languages, asked)) {
            return asked;
        }
        const preferred = navigator.languages && navigator.languages.length > 0 ?
            navigator.languages : [navigator.language];
        for (let i = 0; i < preferred.length; ++i) {
            const base = String(preferred[i]).toLowerCase().split("-")[0];
            if (has(catalogues.languages, base)) {
                return base;
            }
        }
        return catalogues.fallback;
    }

    const language = chooseLanguage();
    const words = catalogues.languages[language];
    const plurals = new Intl.PluralRules(language);
    const numbers = new Intl.NumberFormat(language);

    // The word of key in the reader's language (the fallback's where its catalogue lacks
    // it) with its {name}s filled in from values, numbers as the language writes them; of
    // a word with plural forms, the form for the number values.count, as the language's
    // plural rules choose it.
    function say(key, values) {
        let text = has(words, key) ? words[key] : catalogues.languages[catalogues.fallback][key];
        if (typeof text === "object") {
            text = text[plurals.select(values.count)] || text.other;
        }
        return text.replace(/\{(\w+)\}/g, function (whole, name) {
            const value = values[name];
            return typeof value === "number" ? numbers.format(value) : String(value);
        });
    }

    const OWN_NAME_WORDS = ["language"];  // a language's name for itself, on the links to it

    // The page's own words, marked in index.html: data-words="KEY" for an element's text,
    // data-words-ATTRIBUTE="KEY" for an attribute. A link to the page in each other
    // language, in that language. The document's language is the one shown.
    function putWordsIn() {
        document.documentElement.lang = language;
        const marked = document.querySelectorAll("*");
        for (let i = 0; i < marked.length; ++i) {
            const element = marked[i];
            const names = element.getAttributeNames();
            for (let j = 0; j < names.length; ++j) {
                const name = names[j];
                if (name === "data-words") {
                    element.textContent = say(element.getAttribute(name), { side: SIZE });
                } else if (/^data-words-/.test(name) && !/-(every|catalogues)$/.test(name)) {
                    element.setAttribute(name.slice("data-words-".length),
                        say(element.getAttribute(name), { side: SIZE }));
                }
            }
        }
        how.href = inLanguage("numerics.html", language);
        Object.keys(catalogues.languages).forEach(function (other) {
            if (other === language) {
                return;
            }
            const link = document.createElement("a");
            link.href = "?lang=" + other;
            link.hreflang = other;
            link.lang = other;
            link.textContent = catalogues.languages[other][OWN_NAME_WORDS[0]];
            languages.appendChild(link);
        });
        languages.hidden = languages.childNodes.length === 0;
    }

    // A file of the page in a language: numerics.html in the fallback, numerics-de.html
    // in German (as tools/generate/page_words.py names them).
    function inLanguage(file, wanted) {
        return wanted === catalogues.fallback ? file : file.replace(".", "-" + wanted + ".");
    }

    putWordsIn();

    // ---- Failures, in words --------------------------------------------------------------

    const PROBLEM_WORDS = {
        webgl: "problemWebgl",
        load: "problemLoad",
        start: "problemStart",
        damaged: "problemDamaged",
        wasm: "problemWasm",
        stopped: "problemStopped"
    };

    // Shows the first failure in place of the picture; later ones follow from it.
    function showProblem(kind) {
        if (!problem.hidden) {
            return;
        }
        problem.textContent = say(PROBLEM_WORDS[kind], {});
        problem.hidden = false;
        page.classList.add("failed");
        page.classList.remove("reading");
    }

    // Any error or rejection before the first picture kept the program from starting, so
    // the page is never a silent black square. That is said a task later, so that a more
    // telling failure comes first: a program script that ran and held no program (whose
    // errors are hidden from the page when it is opened from disk), or an abort.
    function failedBeforePicture() {
        if (!pictureDrawn) {
            setTimeout(showProblem, 0, "start");
        }
    }

    // An error in the program's script before it runs means it could not be loaded, one
    // after its first picture that it has stopped.
    window.addEventListener("error", function (event) {
        const program = /heat2d\.js$/.test(event.filename || "");
        if (program && !started) {
            showProblem("load");
        } else if (program && pictureDrawn) {
            showProblem("stopped");
        }
        failedBeforePicture();
    });
    window.addEventListener("unhandledrejection", failedBeforePicture);

    // ---- The picture's size on screen ----------------------------------------------------

    // Device pixels per CSS pixel; 1 where the engine does not say.
    function pixelRatio() {
        return window.devicePixelRatio || 1;
    }

    // Moves the picture by less than a device pixel, without moving anything else, so that
    // its top-left corner stands on a whole device pixel of the page and the browser shows
    // its drawing buffer pixel for pixel.
    function alignPicture(ratio) {
        canvas.style.left = "0";
        canvas.style.top = "0";
        const rect = canvas.getBoundingClientRect();
        const left = rect.left + window.scrollX;
        const top = rect.top + window.scrollY;
        canvas.style.left = Math.round(left * ratio) / ratio - left + "px";
        canvas.style.top = Math.round(top * ratio) / ratio - top + "px";
    }

    // The stylesheet lays the page out and sizes the picture in whole CSS pixels; the
    // picture is then made a whole number of device pixels, never larger, and set on a
    // whole device pixel of the page, both by less than a device pixel, which nothing else
    // follows. Set afresh for every view from the stylesheet's size, so that the fit is the
    // same after any sequence of sizes as on a fresh load.
    function fitPicture() {
        const ratio = pixelRatio();
        canvas.style.width = "";
        canvas.style.height = "";
        const laidOut = canvas.getBoundingClientRect().width;
        const side = Math.max(1, Math.floor(laidOut * ratio + 1 / 64)) / ratio + "px";
        canvas.style.width = side;
        canvas.style.height = side;
        alignPicture(ratio);
        if (!devicePixelSizes) {
            sizeBufferFromLayout();
        }
        measureMarker();
        offerHelp();
    }

    // ---- The words that do not fit -------------------------------------------------------

    // Where the view holds only some of the words and nothing scrolls (a frame of a course's
    // page), "How to paint" is offered: it shows them over the picture until it is pressed
    // again, or Escape is.
    function offerHelp() {
        if (page.classList.contains("reading")) {
            return;
        }
        const root = document.documentElement;
        const words = painting.parentNode.getBoundingClientRect();
        const rect = painting.getBoundingClientRect();
        const hidden = rect.right > words.right + 1 || rect.bottom > words.bottom + 1 ||
            rect.bottom > root.clientHeight + 1;
        help.classList.toggle("needed", hidden && root.scrollHeight <= root.clientHeight);
    }

    function showWords(shown) {
        page.classList.toggle("reading", shown);
        help.setAttribute("aria-expanded", String(shown));
    }

    help.addEventListener("click", function () {
        showWords(!page.classList.contains("reading"));
    });
    window.addEventListener("keydown", function (event) {
        if (event.key === "Escape" && page.classList.contains("reading")) {
            showWords(false);
        }
    });

    // ---- The drawing buffer ----------------------------------------------------------------

    // The canvas's drawing buffer has the device pixels the canvas is shown on, so that the
    // program's nearest sampling, not the browser's scaling, enlarges the picture. Engines
    // whose ResizeObserver reports the canvas's device pixels are taken at their word; for
    // the others the size on screen times the pixel ratio, which fitPicture makes whole.
    // Under an emulated pixel ratio (the device modes of developer tools) the device pixels
    // reported are the real screen's, not those the page is drawn in: they are taken only
    // where they agree with the size on screen times the ratio to within a pixel.
    let devicePixelSizes = false;  // true while ResizeObserver reports usable device pixels

    function sizeBuffer(width, height) {
        if (width < 1 || height < 1 || (width === canvas.width && height === canvas.height)) {
            return;
        }
        canvas.width = width;
        canvas.height = height;
        if (started) {
            program._heat2d_canvas_resized(width, height);
        }
    }

    function sizeBufferFromLayout() {
        const ratio = pixelRatio();
        const rect = canvas.getBoundingClientRect();
        sizeBuffer(Math.round(rect.width * ratio), Math.round(rect.height * ratio));
    }

    let observer = null;  // the ResizeObserver of the canvas, where there is one

    function watchBufferSize() {
        if (typeof ResizeObserver !== "function") {
            return;
        }
        observer = new ResizeObserver(function (entries) {
            const entry = entries[entries.length - 1];
            const box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
            const ratio = pixelRatio();
            devicePixelSizes = Boolean(box) &&
                Math.abs(box.inlineSize - entry.contentRect.width * ratio) <= 1 &&
                Math.abs(box.blockSize - entry.contentRect.height * ratio) <= 1;
            if (devicePixelSizes) {
                sizeBuffer(box.inlineSize, box.blockSize);
            } else {
                sizeBufferFromLayout();
            }
            measureMarker();
        });
        observeCanvas();
    }

    function observeCanvas() {
        if (!observer) {
            return;
        }
        observer.disconnect();
        try {
            observer.observe(canvas, { box: "device-pixel-content-box" });
        } catch {
            observer.observe(canvas);  // an engine without device-pixel boxes
        }
    }

    // Zoom and a move to another screen change the pixel ratio: the page is laid out again.
    // The device pixels reported so far were counted at the old ratio, and under an emulated
    // ratio they do not change, so that no report may follow: the drawing buffer is sized
    // from the layout until the observer reports again.
    function watchPixelRatio() {
        if (!window.matchMedia) {
            return;
        }
        const query = window.matchMedia("(resolution: " + pixelRatio() + "dppx)");
        if (query.addEventListener) {
            query.addEventListener("change", function () {
                devicePixelSizes = false;
                fitPicture();
                watchPixelRatio();
            }, { once: true });
        }
    }

    // ---- Input -----------------------------------------------------------------------------

    // A position in the page's client coordinates to the picture's 400 x 400 pixels, as the
    // desktop window has them: origin top-left, scaled from the canvas's size on screen.
    // Written into pixelX and pixelY, so that an event makes no object of its own for it.
    let pixelX = 0, pixelY = 0;

    function toCanvasPixel(clientX, clientY) {
        const rect = canvas.getBoundingClientRect();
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
        program._heat2d_mouse_button(button, state, pixelX, pixelY);
    }

    function dragTo(clientX, clientY) {
        toCanvasPixel(clientX, clientY);
        program._heat2d_mouse_drag(pixelX, pixelY);
    }

    // As a desktop window holds the pointer from a press in it until every button is up, a
    // press on the picture makes the page pass on every button event and movement, also
    // off the picture, until then.
    let mouseHeld = false;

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
        const button = wheelButton(event.deltaX, event.deltaY);
        if (button !== null) {
            pressOrRelease(button, DOWN, event.clientX, event.clientY);
            pressOrRelease(button, UP, event.clientX, event.clientY);
        }
    }

    // One finger paints as the left button does; other fingers add nothing.
    let finger = null;  // the identifier of the painting touch

    function paintingTouch(event) {
        for (let i = 0; i < event.changedTouches.length; ++i) {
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
        const touch = event.changedTouches[0];
        finger = touch.identifier;
        pressOrRelease(LEFT_BUTTON, DOWN, touch.clientX, touch.clientY);
    }

    function onTouchMove(event) {
        if (event.cancelable) {
            event.preventDefault();
        }
        const touch = paintingTouch(event);
        if (touch !== null) {
            dragTo(touch.clientX, touch.clientY);
        }
    }

    function onTouchEnd(event) {
        const touch = paintingTouch(event);
        if (touch !== null) {
            finger = null;
            pressOrRelease(LEFT_BUTTON, UP, touch.clientX, touch.clientY);
        }
    }

    // ---- The keys ------------------------------------------------------------------------

    // While the picture has the focus, the arrow keys move a marker over its cells and Space
    // or Enter is the left button at the marker: a press, a drag at each new cell while the
    // key is held, and the release. The marker's cell (x from the left, y from the bottom,
    // as the program counts them) is passed as the pixel a click on it passes, (x, 400 - y),
    // which the handlers map back to that cell. The marker is drawn by the page over the
    // picture, on the cell where that heat lands, one picture row above the clicked pixel.
    let markerX = MARKER_START, markerY = MARKER_START;  // the marker's cell
    let heldKey = null;  // the key (" " or "Enter") that holds the left button down, if any

    // A cell's side, in CSS pixels, and the marker's side: measured when the layout
    // changes, so that a key only places it. The marker's area lies over the canvas and
    // cuts the marker there.
    let cellSide = 1, markerSide = MARKER_LEAST;

    function measureMarker() {
        const box = picture.getBoundingClientRect();
        const rect = canvas.getBoundingClientRect();
        markerArea.style.left = rect.left - box.left + "px";
        markerArea.style.top = rect.top - box.top + "px";
        markerArea.style.width = rect.width + "px";
        markerArea.style.height = rect.height + "px";
        cellSide = rect.width / SIZE;
        markerSide = Math.max(MARKER_CELLS * cellSide, MARKER_LEAST);
        marker.style.width = markerSide + "px";
        marker.style.height = markerSide + "px";
        placeMarker();
    }

    // The marker centred on its cell, whose row is counted from the picture's bottom.
    function placeMarker() {
        marker.style.left = (markerX + 0.5) * cellSide - markerSide / 2 + "px";
        marker.style.top = (SIZE - markerY - 0.5) * cellSide - markerSide / 2 + "px";
    }

    // The marker's cell, said to screen readers as it moves, at most once in SAY_INTERVAL:
    // a move within it is said at its end, so the last cell is always said.
    let sayTimer = 0;      // set while an announcement is within its interval
    let sayAgain = false;  // true if the marker moved since

    function sayCell() {
        if (sayTimer) {
            sayAgain = true;
            return;
        }
        showCellHeat();
        sayTimer = setTimeout(sayCellAgain, SAY_INTERVAL);
    }

    function sayCellAgain() {
        sayTimer = 0;
        if (sayAgain) {
            sayAgain = false;
            sayCell();
        }
    }

    // The picture is a slider whose value is the marker's cell and its heat, in words,
    // which screen readers say as it changes; its number is the heat's percentage, held
    // to the scale's 0 to 100. The band's words, by the program's number of the band.
    const BAND_WORDS = ["bandCold", "bandCool", "bandWarm", "bandHot", "bandTop"];

    function cellWords(band, percent) {
        return say("cell", { column: markerX, row: markerY, band: say(BAND_WORDS[band], {}),
            percent: percent });
    }

    function showCellHeat() {
        const percent = program._heat2d_cell_percent(markerX, markerY);
        canvas.setAttribute("aria-valuetext",
            cellWords(program._heat2d_cell_band(markerX, markerY), percent));
        canvas.setAttribute("aria-valuenow", String(Math.min(100, percent)));
    }

    // Before the program runs, the marker's first cell is cold.
    canvas.setAttribute("aria-valuetext", cellWords(0, 0));

    // ---- The picture in words and as a tone, on demand -----------------------------------

    // D: the whole picture now, in the live region, from the program's summary of it.
    const SUMMARY_STATE_WORDS = ["summaryNone", "summaryGone"];  // by the program's state
    const SPREADING = 2;  // the program's state of a field whose heat spreads and fades
    let summarised = false;  // true once D has been pressed

    function summaryWords() {
        const state = program._heat2d_summary_state();
        if (state !== SPREADING) {
            return say(SUMMARY_STATE_WORDS[state], {});
        }
        const places = program._heat2d_summary_places();
        const share = program._heat2d_summary_warm_share();
        const sentences = [
            places === 0 ? say("summaryNowhereWarm", {}) : say("summaryPlaces", { count: places }),
            say("summaryHottest", { percent: program._heat2d_summary_hottest_percent(),
                column: program._heat2d_summary_hottest_x(),
                row: program._heat2d_summary_hottest_y() })
        ];
        if (program._heat2d_summary_warm_cells() > 0) {
            sentences.push(share === 0 ? say("summaryShareBelowOne", {}) :
                say("summaryShare", { count: share }));
        }
        sentences.push(say("summarySpreading", {}));
        return sentences.join(" ");
    }

    function saySummary() {
        program._heat2d_summarize();
        cellSaid.textContent = summaryWords();
        summarised = true;
    }

    // The numbers of the summary last said, for the page's tests; null before the first.
    function lastSummary() {
        if (!summarised) {
            return null;
        }
        return {
            state: program._heat2d_summary_state(),
            places: program._heat2d_summary_places(),
            hottestX: program._heat2d_summary_hottest_x(),
            hottestY: program._heat2d_summary_hottest_y(),
            hottestPercent: program._heat2d_summary_hottest_percent(),
            warmShare: program._heat2d_summary_warm_share()
        };
    }

    // T: a soft tone whose pitch follows the heat under the marker, from TONE_LOW over a
    // cold cell to TONE_OCTAVES higher at the scale's top. Off until the key turns it
    // on; it stops as the picture loses the focus or the page is hidden. The audio context
    // is made at the first key press, as browsers start sound only from one.
    let audio = null;       // the AudioContext, once made
    let oscillator = null;  // the tone's oscillator while the tone is on
    let toneTimer = 0;      // reads the heat under the marker while the tone is on
    let toneTarget = 0;     // Hz: the pitch the tone glides to

    function toneFrequency(value) {
        return TONE_LOW * Math.pow(2, TONE_OCTAVES * Math.min(Math.max(value, 0), 1));
    }

    function followHeat() {
        if (oscillator !== null) {
            toneTarget = toneFrequency(program._heat2d_cell_value(markerX, markerY));
            oscillator.frequency.setTargetAtTime(toneTarget, audio.currentTime, TONE_GLIDE);
        }
    }

    function startTone() {
        try {
            audio = audio || new (window.AudioContext || window.webkitAudioContext)();
        } catch {
            cellSaid.textContent = say("toneNone", {});
            return;
        }
        audio.resume().catch(function () {});
        const gain = audio.createGain();
        gain.gain.value = TONE_VOLUME;
        gain.connect(audio.destination);
        oscillator = audio.createOscillator();
        toneTarget = toneFrequency(program._heat2d_cell_value(markerX, markerY));
        oscillator.frequency.value = toneTarget;
        oscillator.connect(gain);
        oscillator.start();
        toneTimer = setInterval(followHeat, TONE_FOLLOW);
        cellSaid.textContent = say("toneOn", {});
    }

    function stopTone() {
        if (oscillator === null) {
            return;
        }
        clearInterval(toneTimer);
        oscillator.stop();
        oscillator.disconnect();
        oscillator = null;
        audio.suspend().catch(function () {});  // the audio device let go
        cellSaid.textContent = say("toneOff", {});
    }

    function toggleTone() {
        if (oscillator === null) {
            startTone();
        } else {
            stopTone();
        }
    }

    function stopToneWhenHidden() {
        if (document.hidden) {
            stopTone();
        }
    }

    function keyButton(state) {
        program._heat2d_mouse_button(LEFT_BUTTON, state, markerX, SIZE - markerY);
    }

    function moveMarker(dx, dy) {
        const x = Math.min(Math.max(markerX + dx, 0), SIZE - 1);
        const y = Math.min(Math.max(markerY + dy, 0), SIZE - 1);
        if (x === markerX && y === markerY) {
            return;  // held at the edge: no new cell
        }
        markerX = x;
        markerY = y;
        placeMarker();
        if (heldKey !== null) {
            program._heat2d_mouse_drag(markerX, SIZE - markerY);
        }
        sayCell();  // with the heat painted there
        followHeat();
    }

    function releaseKeyButton() {
        if (heldKey !== null) {
            heldKey = null;
            keyButton(UP);
        }
    }

    // Keys with Ctrl, Alt or Meta are the browser's (Alt+Left goes back) and left to it.
    // The arrows and Space or Enter do not scroll the page while the picture has the focus.
    function onKeyDown(event) {
        if (event.ctrlKey || event.altKey || event.metaKey) {
            return;
        }
        const step = event.shiftKey ? KEY_LEAP : KEY_STEP;
        switch (event.key) {
        case "ArrowLeft":
            moveMarker(-step, 0);
            break;
        case "ArrowRight":
            moveMarker(step, 0);
            break;
        case "ArrowUp":
            moveMarker(0, step);
            break;
        case "ArrowDown":
            moveMarker(0, -step);
            break;
        case " ":
        case "Enter":
            // The key's auto-repeat, or the other key while one holds the button, adds nothing.
            if (!event.repeat && heldKey === null) {
                heldKey = event.key;
                keyButton(DOWN);
                sayCell();  // the heat added
            }
            break;
        case "d":
        case "D":
            if (!event.repeat) {
                saySummary();
            }
            break;
        case "t":
        case "T":
            if (!event.repeat) {
                toggleTone();
            }
            break;
        case "Escape":
            releaseKeyButton();
            return;
        default:
            return;
        }
        event.preventDefault();
    }

    function onKeyUp(event) {
        if (event.key === " " || event.key === "Enter") {
            event.preventDefault();
            if (event.key === heldKey) {
                releaseKeyButton();
            }
        }
    }

    function listenToInput() {
        window.addEventListener("mousedown", onMouseDown);
        window.addEventListener("mouseup", onMouseUp);
        window.addEventListener("mousemove", onMouseMove);
        listenToCanvas();
        document.addEventListener("visibilitychange", stopToneWhenHidden);
    }

    // The picture's own events, on the canvas as it is now.
    function listenToCanvas() {
        canvas.addEventListener("wheel", onWheel, { passive: true });
        canvas.addEventListener("touchstart", onTouchStart, { passive: false });
        canvas.addEventListener("touchmove", onTouchMove, { passive: false });
        canvas.addEventListener("touchend", onTouchEnd);
        canvas.addEventListener("touchcancel", onTouchEnd);
        canvas.addEventListener("keydown", onKeyDown);
        canvas.addEventListener("keyup", onKeyUp);
        canvas.addEventListener("blur", releaseKeyButton);  // a key held as the focus leaves
        canvas.addEventListener("focus", sayCell);  // where the marker is, said at once
        canvas.addEventListener("blur", stopTone);
        // The right button opens no menu on the picture: it adds nothing, as on the desktop.
        canvas.addEventListener("contextmenu", function (event) { event.preventDefault(); });
    }

    // ---- Start -----------------------------------------------------------------------------

    fitPicture();
    watchBufferSize();
    watchPixelRatio();
    window.addEventListener("resize", fitPicture);

    // The program: heat2d.js's factory makes it on this object, which hands it the page's
    // callbacks, and puts the program's exports on it as its runtime starts.
    const program = {
        onRuntimeInitialized: function () {
            started = true;
            listenToInput();
        },
        onNoWebGL: function () { showProblem("webgl"); },
        onDrawnWithoutWebGL: function (webglFailed) {
            if (webglFailed) {
                unaccelerated.textContent = say("webglFailed", {});
            }
            unaccelerated.hidden = false;
        },
        onDrawingFailed: function () { showProblem("stopped"); },
        // The program's WebGL display gave the canvas up: the one it draws on now is
        // listened to and fitted instead.
        onCanvasReplaced: function (fresh) {
            canvas = fresh;
            if (started) {
                listenToCanvas();
            }
            observeCanvas();
            fitPicture();
        },
        onFirstPicture: function () {
            pictureDrawn = true;
            loading.hidden = true;
            whenIdle(installable);
        },
        // An abort before the runtime is up is a program that could not be compiled or
        // instantiated: damaged, as a browser that runs WebAssembly runs a whole one.
        onAbort: function () {
            showProblem(pictureDrawn ? "stopped" : started ? "start" : "damaged");
        }
    };

    // What the page's tests and measuring tools read: the frames that stepped and every
    // picture drawn (0 until the program runs), the log, the tone, the summary last said,
    // the language shown, and the program once it runs.
    window.heat2d = Object.freeze({
        log: log,
        framesDrawn: function () { return started ? program._heat2d_frames_drawn() : 0; },
        picturesDrawn: function () { return started ? program._heat2d_pictures_drawn() : 0; },
        tone: function () { return { on: oscillator !== null, frequency: toneTarget }; },
        summary: lastSummary,
        language: language,
        get program() { return started ? program : null; }
    });

    (function loadProgram() {
        // Without WebAssembly (turned off, as in Safari's Lockdown Mode) the program cannot
        // run, and reloading cannot help: the page says so and loads nothing.
        if (typeof WebAssembly !== "object") {
            showProblem("wasm");
            return;
        }
        const script = document.createElement("script");
        script.src = "heat2d.js";
        script.onerror = function () { showProblem("load"); };
        // A script that ran but holds no program is as bad as none. The factory's promise
        // holds the program once its runtime is up, and its main then draws the first
        // picture. A failure to start, an abort or an error in main fails the promise
        // chain, left unhandled: the console shows the error, and the page says so in
        // words and keeps it in its log, as for any failure before the first picture.
        script.onload = function () {
            if (typeof window.createHeat2d !== "function") {
                showProblem("load");
                return;
            }
            window.createHeat2d(program).then(function (instance) { instance.callMain(); });
        };
        document.body.appendChild(script);
    })();

    // Work that can wait until the page is idle after its first picture: in the browser's
    // idle time where it has that, else a second later.
    function whenIdle(work) {
        if (typeof requestIdleCallback === "function") {
            requestIdleCallback(work, { timeout: 5000 });
        } else {
            setTimeout(work, 1000);
        }
    }

    // The service workers' container, if the page may have one. In an opaque origin (a
    // sandboxed frame) merely reading it throws; there, as from disk, the page has none.
    function serviceWorkers() {
        try {
            return navigator.serviceWorker || null;
        } catch {
            return null;
        }
    }

    // Installing as an app and offline use, over http(s) only: the manifest, and the
    // service worker (sw.js) that keeps the page's files, registered once the page is idle
    // after its first picture, so that the files it has not loaded come after all it
    // needs. From disk or in a sandboxed frame the page needs neither; without a service
    // worker it works as before, so a failure to register changes nothing on the page.
    // What the worker could not keep offline it says, and the page keeps in its log.
    function installable() {
        const workers = serviceWorkers();
        if (!/^https?:$/.test(location.protocol) || !workers) {
            return;
        }
        const manifest = document.createElement("link");
        manifest.rel = "manifest";
        manifest.href = inLanguage("manifest.webmanifest", language);
        document.head.appendChild(manifest);
        workers.addEventListener("message", function (event) {
            if (event.data && typeof event.data.heat2dLog === "string") {
                log.push("service worker: " + event.data.heat2dLog);
            }
        });
        if (workers.startMessages) {
            workers.startMessages();
        }
        workers.register("sw.js").catch(function () {});
    }
})();
