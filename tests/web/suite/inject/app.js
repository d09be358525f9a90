// What the app checks read of the page: its service worker and caches, fetches made
// from the page, its manifest's and colours' marks, axe-core's findings, and how and when
// the program came.
// axe: axe-core's, put into the page by addScript before axeViolations runs.
/* global axe */
({
  workerState() {
    return navigator.serviceWorker.getRegistration().then((r) => caches.keys().then((keys) => ({
      controlled: navigator.serviceWorker.controller !== null,
      active: r && r.active ? r.active.state : null,
      settled: !!r && !r.installing && !r.waiting,
      caches: keys.sort() })));
  },
  cacheContents() {
    return caches.keys().then((keys) => Promise.all(keys.map((key) =>
      caches.open(key).then((cache) => cache.keys()).then((requests) =>
        [key, requests.map((request) => request.url).sort()]))));
  },
  fetchText(url) {
    return fetch(url).then((r) => r.text());
  },
  fetchType(url) {
    return fetch(url, { mode: 'no-cors' }).then((r) => r.type);
  },
  appFacts() {
    const meta = (name) => document.querySelector(`meta[name=${name}]`).content;
    return { background: getComputedStyle(document.documentElement).backgroundColor,
      themeColour: meta('theme-color'), description: meta('description'),
      manifest: document.querySelector('link[rel=manifest]').getAttribute('href'),
      appleTouchIcon: document.querySelector('link[rel=apple-touch-icon]').getAttribute('href') };
  },
  // Whether the document shown, or the file as the page is served it (through its
  // service worker), holds the words given.
  sourceHolds(file, words) {
    if (file === 'index.html') return document.documentElement.outerHTML.includes(words);
    return fetch(file).then((answer) => answer.text()).then((text) => text.includes(words));
  },
  addScript(source) {
    const script = document.createElement('script');
    script.textContent = source;
    document.head.appendChild(script);
    script.remove();
  },
  axeViolations() {
    return axe.run(document).then((results) => results.violations.map((v) => [v.id, v.nodes.length]));
  },
  fromDisk() {
    return [document.querySelector('link[rel=manifest]') === null,
      !navigator.serviceWorker || navigator.serviceWorker.controller === null];
  },
  initiators(name) {
    return performance.getEntriesByType('resource').filter((e) => e.name.endsWith(name))
      .map((e) => e.initiatorType);
  },
  firstPictureAt() {
    return window.firstPictureAt === undefined ? null : window.firstPictureAt;
  },
})
