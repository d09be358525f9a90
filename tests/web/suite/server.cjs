// A server for a folder on the loopback, on a free port, as a static host serves the
// page: each file with its type and its modification time (whole seconds, answered 304
// when unchanged since), every request remembered, a request that fails a problem.
'use strict';

const fs = require('node:fs');
const http = require('node:http');
const path = require('node:path');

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
