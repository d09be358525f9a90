// A thin W3C WebDriver client over fetch, for WebKitWebDriver and MiniBrowser: the few
// commands the suite uses (navigate, execute, screenshot, actions, window size). Debian
// packages WebKitWebDriver but no driver for it in node; this is all of one.
'use strict';

const { spawn } = require('node:child_process');
const net = require('node:net');

const START_TIMEOUT = 20000; // ms for the driver to listen and the browser to start

// A free port on the loopback, for the driver to listen on.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.on('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

class WebDriverError extends Error {}

// One session of a W3C WebDriver server that this process starts and ends.
class WebDriverSession {
  // Starts the driver program (its arguments, then --port) with the environment given
  // and opens a session with the capabilities given.
  static async start(program, args, env, capabilities) {
    const port = await freePort();
    const child = spawn(program, [...args, `--port=${port}`], { env, stdio: 'ignore' });
    const session = new WebDriverSession(`http://127.0.0.1:${port}`, child);
    const deadline = Date.now() + START_TIMEOUT;
    for (;;) {
      try {
        await session.send('GET', '/status');
        break;
      } catch {
        if (Date.now() > deadline) throw new WebDriverError(`${program} does not answer`);
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
    }
    const opened = await session.send('POST', '/session',
      { capabilities: { alwaysMatch: capabilities } });
    session.id = opened.sessionId;
    return session;
  }

  constructor(base, child) {
    this.base = base;
    this.child = child;
    this.id = null;
  }

  // One command: its value, or a WebDriverError with the driver's words.
  async send(method, path, body) {
    const answer = await fetch(this.base + path, {
      method,
      headers: { 'Content-Type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await answer.json();
    if (!answer.ok) {
      const { error, message } = reply.value || {};
      throw new WebDriverError(`${method} ${path}: ${error}: ${message}`);
    }
    return reply.value;
  }

  command(method, path, body) {
    return this.send(method, `/session/${this.id}${path}`, body);
  }

  navigate(url) {
    return this.command('POST', '/url', { url });
  }

  // The value of a script run as the body of a function of args (synchronously).
  execute(script, args = []) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  // The value a script passes to its last argument, the callback.
  executeAsync(script, args = []) {
    return this.command('POST', '/execute/async', { script, args });
  }

  async screenshot() {
    return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
  }

  actions(sources) {
    return this.command('POST', '/actions', { actions: sources });
  }

  releaseActions() {
    return this.command('DELETE', '/actions');
  }

  setTimeouts(timeouts) {
    return this.command('POST', '/timeouts', timeouts);
  }

  setWindowSize(width, height) {
    return this.command('POST', '/window/rect', { width, height });
  }

  // Ends the session and the driver, however far they got.
  async quit() {
    try {
      if (this.id) await this.send('DELETE', `/session/${this.id}`);
    } catch {
      // gone already: the driver is ended below all the same
    }
    this.child.kill('SIGKILL');
  }
}

module.exports = { WebDriverSession, WebDriverError };
