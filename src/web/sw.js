// The page's service worker: keeps the page's own files in a cache named after the
// build, so that after one visit the page loads and runs without the server, and a new
// build replaces the cache. service_worker.py fills in the name, the files and their
// hashes.
"use strict";

var BUILD = "@BUILD@";  // a hash of the page's files as built
var FILES = "@FILES@";  // the page's files, relative to this script: a list
var HASHES = "@HASHES@";  // each file's subresource-integrity hash, by name
var PREFIX = "heat2d " + self.registration.scope + " ";  // this copy's caches, of any build
var CACHE = PREFIX + BUILD;  // this build's cache

// Other names the browser may have fetched a file under: the page under its folder's.
var ALSO_AT = { "index.html": "./" };

// The file as this build has it, from the browser's HTTP cache where the page has just
// loaded it, so that a first visit fetches no file twice; else straight from the server,
// not from the HTTP cache, which may still hold an older build's. Either way only this
// build's bytes are taken (the hash says so): fails with the reason otherwise.
function fetchAsBuilt(file) {
    var cachedAt = [file].concat(ALSO_AT[file] || []);
    function fromCache(i) {
        if (i === cachedAt.length) {
            return fromServer(file);
        }
        return fetch(new Request(cachedAt[i], {
            cache: "only-if-cached", mode: "same-origin", integrity: HASHES[file]
        })).then(function (response) {
            return response.ok ? response : fromCache(i + 1);
        }, function () {
            return fromCache(i + 1);
        });
    }
    return fromCache(0);
}

function fromServer(file) {
    return fetch(new Request(file, { cache: "reload" })).then(function (response) {
        if (!response.ok) {
            throw new Error("the server answered " + response.status);
        }
        return response.clone().arrayBuffer().then(function (bytes) {
            return crypto.subtle.digest("SHA-256", bytes);
        }).then(function (digest) {
            var hash = "sha256-" + btoa(String.fromCharCode.apply(null, new Uint8Array(digest)));
            if (hash !== HASHES[file]) {
                throw new Error("the server holds another build's copy");
            }
            return response;
        });
    });
}

// Keeps the file in the cache; the reason it could not be kept, or null.
function keep(cache, file) {
    return fetchAsBuilt(file).then(function (response) {
        return cache.put(file, response);
    }).then(function () {
        return null;
    }, function (error) {
        return file + ": " + (error && error.message || error);
    });
}

// Tells every page of this copy, controlled or not, for its log.
function tellPages(words) {
    return self.clients.matchAll({ includeUncontrolled: true, type: "window" })
        .then(function (pages) {
            pages.forEach(function (page) {
                page.postMessage({ heat2dLog: words });
            });
        });
}

// This build's files, each on its own: one that is missing or fails stays out of the
// offline copy, which the pages are told, and the rest is kept. Then this worker takes
// over at once: a page updates by the second load after a rebuild, not only once every
// window of it has closed. A cache that could not be filled at all goes again.
self.addEventListener("install", function (event) {
    event.waitUntil(caches.open(CACHE).then(function (cache) {
        return Promise.all(FILES.map(function (file) {
            return keep(cache, file);
        }));
    }).then(function (reasons) {
        var missing = reasons.filter(Boolean);
        if (missing.length > 0) {
            return tellPages("the offline copy is without " + missing.join("; "));
        }
        return undefined;
    }).then(function () {
        return self.skipWaiting();
    }).catch(function (error) {
        return caches.delete(CACHE).then(function () {
            throw error;
        });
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

// The page's own files from the cache, the server only for one the cache does not hold;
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
