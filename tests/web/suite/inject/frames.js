// The page in a course's page's frame (suite/host.html): the frame's corner in the view
// around it, and what the frame shows: its view, what scrolls, the boxes that must be in
// view, and the state of "How to paint".
({
  frameCorner() {
    const r = document.getElementById('frame').getBoundingClientRect();
    return [r.left, r.top];
  },
  frameMade() {
    return document.getElementById('frame') !== null;
  },
  frameFacts() {
    const e = document.documentElement;
    const box = (element) => {
      const r = element.getBoundingClientRect();
      return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width,
        height: r.height };
    };
    const help = document.getElementById('help');
    return { view: [e.clientWidth, e.clientHeight, innerWidth, innerHeight],
      scroll: [e.scrollWidth, e.scrollHeight], canvas: box(document.getElementById('canvas')),
      title: box(document.querySelector('h1')),
      painting: box(document.getElementById('painting')),
      helpBox: box(help),
      help: getComputedStyle(help).visibility === 'visible' && help.offsetWidth > 0,
      expanded: help.getAttribute('aria-expanded'),
      problem: document.getElementById('problem').hidden,
      origin: window.origin };
  },
  focusCanvas() {
    document.getElementById('canvas').focus();
  },
  scroll() {
    return [window.scrollX, window.scrollY];
  },
})
