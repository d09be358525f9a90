// The JavaScript checker's configuration (eslint, run by lint.sh from the top of the
// tree, so the patterns are the tree's paths): eslint's recommended rules over the
// page's scripts, the service worker's template and the tests' and tools' scripts, each
// with the global names of the place where it runs.
"use strict";

const js = require("@eslint/js");
const globals = require("globals");

module.exports = [
    js.configs.recommended,
    {
        // The page's own script, a classic script in the browser.
        files: ["src/page/*.js"],
        languageOptions: { sourceType: "script", globals: globals.browser },
    },
    {
        // The service worker's template: its placeholders stand inside strings, so it is
        // already the script it becomes.
        files: ["src/page/sw.js.in"],
        languageOptions: { sourceType: "script", globals: globals.serviceworker },
    },
    {
        // The tests' scripts that a driver runs in the page.
        files: ["tests/**/*.js"],
        languageOptions: { sourceType: "script", globals: globals.browser },
    },
    {
        // Scripts run by node.
        files: ["**/*.cjs"],
        languageOptions: { sourceType: "commonjs", globals: globals.node },
    },
];
