// The page's service worker: keeps the page's own files in a cache named after the
// build, so that after one visit the page loads and runs without the server, and a new
// build replaces the cache. service_worker.py fills in the name and the files.
"use strict";

var BUILD = "@BUILD@";  // a hash of the page's files as built
var FILES = "@FILES@";  // the page's files, relative to this script: a list
var PREFIX = "heat2d " + self.registration.scope + " ";  // this copy's caches, of any build
var CACHE = PREFIX + BUILD;  // this build's cache

// This build's files, straight from the server rather than from the HTTP cache, which may
// still hold an older build's. Then this worker takes over at once: a page updates by
// the second load after a rebuild, not only once every window of it has closed.
self.addEventListener("install", function (event) {
    event.waitUntil(caches.open(CACHE).then(function (cache) {
        return cache.addAll(FILES.map(function (file) {
            return new Request(file, { cache: "reload" });
        }));
    }).then(function () {
        return self.skipWaiting();
    }));
});

// The caches of older builds of this copy go; other pages' caches on the same host stay.
self.addEventListener("activate", function (event) {
    event.waitUntil(caches.keys().then(function (names) {
        return Promise.all(names.filter(function (name) {
            return name.indexOf(PREFIX) === 0 && name !== CACHE;
        }).map(function (name) {
            return caches.delete(name);
        }));
    }).then(function () {
        return self.clients.claim();
    }));
});

// The page's own files from the cache, the server only if the cache has lost one;
// every other request (other methods, other hosts, other paths) is left to the browser.
self.addEventListener("fetch", function (event) {
    var request = event.request;
    var url = new URL(request.url);
    var scope = self.registration.scope;
    var path = url.origin + url.pathname;
    if (request.method !== "GET" || url.origin !== self.location.origin ||
            path.indexOf(scope) !== 0) {
        return;
    }
    var file = path.slice(scope.length) || "index.html";
    if (FILES.indexOf(file) < 0) {
        return;
    }
    event.respondWith(caches.open(CACHE).then(function (cache) {
        return cache.match(file);
    }).then(function (cached) {
        return cached || fetch(request);
    }));
});
