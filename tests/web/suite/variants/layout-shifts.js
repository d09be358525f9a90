// A variant of the page that records its layout shifts in window.heat2dShifts, from
// before its first paint on (null where the engine reports none).
'use strict';
window.heat2dShifts = [];
if (typeof PerformanceObserver === 'function'
  && (PerformanceObserver.supportedEntryTypes || []).includes('layout-shift')) {
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) {
      if (!entry.hadRecentInput) window.heat2dShifts.push(entry.value);
    }
  }).observe({ type: 'layout-shift', buffered: true });
} else {
  window.heat2dShifts = null;
}
