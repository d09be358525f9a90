// The suite's npm packages (puppeteer-core, pngjs, axe-core), from the folder npm_ci.sh
// installed them into, named in HEAT2D_NPM_DIR.
'use strict';

const path = require('node:path');
const { createRequire } = require('node:module');

const folder = () => {
  if (!process.env.HEAT2D_NPM_DIR) throw new Error('HEAT2D_NPM_DIR names no folder');
  return path.resolve(process.env.HEAT2D_NPM_DIR);
};

module.exports = (name) => createRequire(path.join(folder(), 'package.json'))(name);
module.exports.file = (...parts) => path.join(folder(), 'node_modules', ...parts);
