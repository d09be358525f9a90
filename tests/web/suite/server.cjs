// A server for a folder on the loopback, on a free port, as a static host serves the
// page: each file with its type and its modification time (whole seconds, answered 304
// when unchanged since), every request remembered, a request that fails a problem.
// Beside the folder: a course's page with the page in a frame (/host.html), and the
// page's variants (/variant/NAME/FILE): index.html running variants/NAME.js before any
// script of its own, or heat2d.js with its embedded wasm damaged; a variant keeps no
// offline copy, as its files are not the build's.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

const HOST = path.join(__dirname, 'host.html');
const VARIANTS = path.join(__dirname, 'variants');
// heat2d.js's embedded wasm, its first bytes (the magic number) zeroed.
const DAMAGED = ['base64,AGFzbQ', 'base64,AAAAAA'];
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.png': 'image/png',
  '.svg': 'image/svg+xml', '.wasm': 'application/wasm', '.txt': 'text/plain',
  '.webmanifest': 'application/manifest+json' };

class Server {
  static async start(folder) {
    const server = new Server(folder);
    await new Promise((resolve) => server.http.listen(0, '127.0.0.1', resolve));
    server.url = `http://127.0.0.1:${server.http.address().port}/`;
    return server;
  }

  constructor(folder) {
    this.folder = path.resolve(folder);
    this.requests = []; // [path, status] of every request
    this.failures = [];
    this.http = http.createServer((request, response) => this.answer(request, response));
  }

  answer(request, response) {
    const name = decodeURIComponent(new URL(request.url, 'http://host').pathname);
    const file = path.join(this.folder, name.endsWith('/') ? `${name}index.html` : name);
    const reply = (status, headers = {}, body = undefined) => {
      this.requests.push([name, status]);
      if (status >= 400) this.failures.push(`request failed: ${name} ${status}`);
      response.writeHead(status, headers).end(body);
    };
    if (name === '/host.html') {
      reply(200, { 'Content-Type': 'text/html', 'Cache-Control': 'no-store' }, fs.readFileSync(HOST));
      return;
    }
    const variant = /^\/variant\/([a-z-]+)\/([^/]*)$/.exec(name);
    if (variant) {
      this.answerVariant(variant[1], variant[2] || 'index.html', reply);
      return;
    }
    if (name.startsWith('/variants/')) {
      const script = path.join(VARIANTS, path.basename(name));
      if (fs.existsSync(script)) reply(200, { 'Content-Type': 'text/javascript' }, fs.readFileSync(script));
      else reply(404);
      return;
    }
    if (!file.startsWith(this.folder + path.sep)) {
      reply(404);
      return;
    }
    fs.stat(file, (error, stat) => {
      if (error || !stat.isFile()) {
        reply(404);
        return;
      }
      const modified = new Date(Math.floor(stat.mtimeMs / 1000) * 1000);
      const since = Date.parse(request.headers['if-modified-since'] || '');
      if (since >= modified.getTime()) {
        reply(304);
        return;
      }
      fs.readFile(file, (readError, body) => {
        if (readError) reply(404);
        else {
          reply(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream',
            'Last-Modified': modified.toUTCString() }, body);
        }
      });
    });
  }

  answerVariant(variant, file, reply) {
    const headers = (type) => ({ 'Content-Type': type, 'Cache-Control': 'no-store' });
    const source = path.join(this.folder, file);
    if (file === 'sw.js') {
      reply(200, headers('text/javascript'), '// no offline copy of a variant\n');
    } else if (!fs.existsSync(source)) {
      reply(404);
    } else if (file === 'index.html' && fs.existsSync(path.join(VARIANTS, `${variant}.js`))) {
      const html = fs.readFileSync(source, 'utf8')
        .replace('<head>', `<head>\n<script src="/variants/${variant}.js"></script>`);
      reply(200, headers('text/html'), html);
    } else if (file === 'heat2d.js' && variant === 'damaged-wasm') {
      reply(200, headers('text/javascript'), fs.readFileSync(source, 'utf8').replace(...DAMAGED));
    } else {
      reply(200, headers(TYPES[path.extname(file)] || 'application/octet-stream'), fs.readFileSync(source));
    }
  }

  takeFailures() {
    const failures = this.failures;
    this.failures = [];
    return failures;
  }

  close() {
    this.http.closeAllConnections();
    return new Promise((resolve) => this.http.close(resolve));
  }
}

module.exports = { Server };
