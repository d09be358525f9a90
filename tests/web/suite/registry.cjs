// The checks, as checks/*.cjs declare them: a name (the one the skip table uses), how
// the browser must be started ({ ratio, webgl }), and the body, given the session.
'use strict';

const checks = [];

function check(name, options, body) {
  if (typeof options === 'function') [options, body] = [{}, options];
  if (checks.some((other) => other.name === name)) throw new Error(`two checks named ${name}`);
  checks.push({ name, start: options.start || {}, body });
}

module.exports = { checks, check };
