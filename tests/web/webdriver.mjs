// Just enough of puppeteer's Browser and Page, over the W3C WebDriver protocol, to run the
// browser tests in WebKit through Debian's WebKitWebDriver (which needs an X display: the
// tests run under xvfb-run). WebDriver cannot run a script before the page's own, so
// evaluateOnNewDocument's scripts run right after each load; the page reads what they
// change (the platform, the folder picker, object URLs) only when it converts.
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';

// The W3C identifier of an element reference.
const elementKey = 'element-6066-11e4-a52e-4f735466cecf';

async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

export function miniBrowser() {
  for (const dir of ['webkit2gtk-4.1', 'webkit2gtk-4.0', 'webkitgtk-6.0']) {
    const path = `/usr/lib/x86_64-linux-gnu/${dir}/MiniBrowser`;
    if (fs.existsSync(path)) return path;
  }
  return null;
}

function webkitProcesses() {
  try {
    const all = execFileSync('ps', ['-eo', 'pid,ppid,etimes,stat,wchan:24,args'], { encoding: 'utf8' });
    return all.split('\n').filter((line) => /WebKit|MiniBrowser|Xvfb/.test(line)).join('\n');
  } catch (error) {
    return String(error);
  }
}

// One WebKitWebDriver in a process group of its own, so that stopping it stops the browsers
// it started too.
async function startDriver() {
  const port = await freePort();
  const driver = spawn('/usr/bin/WebKitWebDriver', ['--port=' + port],
    { stdio: ['ignore', 'pipe', 'pipe'], detached: true });
  // What the driver and the browsers it starts print, kept to show when a command hangs.
  let said = '';
  const keep = (chunk) => { said = (said + chunk).slice(-20000); };
  driver.stdout.on('data', keep);
  driver.stderr.on('data', keep);
  const base = `http://127.0.0.1:${port}`;
  const send = async (method, path, body, timeout = 120000) => {
    let response;
    try {
      response = await fetch(base + path, {
        method, headers: { 'content-type': 'application/json' },
        body: body === undefined ? undefined : JSON.stringify(body),
        signal: AbortSignal.timeout(timeout),
      });
    } catch (error) {
      throw new Error(`WebDriver ${method} ${path}: ${error.message}; the driver said:\n${said}\n` +
        `WebKit's processes then:\n${webkitProcesses()}`, { cause: error });
    }
    const reply = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${method} ${path}: ${JSON.stringify(reply.value).slice(0, 500)}`);
    return reply.value;
  };
  for (let tries = 0; ; tries++) {
    try {
      await send('GET', '/status');
      break;
    } catch (error) {
      if (tries > 100) throw error;
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  const stop = () => {
    try {
      process.kill(-driver.pid, 'SIGKILL');
    } catch {
      // Already gone.
    }
  };
  return { send, stop };
}

const newSession = {
  capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: miniBrowser(), args: ['--automation'] } } },
};

export async function launchWebKit() {
  let driver = await startDriver();
  return {
    // A browser starts in a second or two; once in a while, on a loaded machine, one never
    // connects to the driver, which then waits for it for ever. Such a start is reported, and
    // the browser started once more from a new driver.
    async createBrowserContext() {
      let session;
      try {
        session = await driver.send('POST', '/session', newSession, 60000);
      } catch (error) {
        console.log(`note: WebKit's browser did not start; starting it once more. ${error.message}`);
        driver.stop();
        driver = await startDriver();
        session = await driver.send('POST', '/session', newSession, 60000);
      }
      const { send } = driver;
      const page = new WebDriverPage(send, '/session/' + session.sessionId);
      return { newPage: async () => page, close: () => send('DELETE', '/session/' + session.sessionId) };
    },
    async close() {
      driver.stop();
    },
  };
}

// WebDriver's codes for the keys the tests press by name.
const keyCodes = {
  Backspace: '\uE003', Tab: '\uE004', Enter: '\uE007', Shift: '\uE008', Escape: '\uE00C', ' ': ' ', PageUp: '\uE00E',
  PageDown: '\uE00F', End: '\uE010', Home: '\uE011', ArrowLeft: '\uE012', ArrowUp: '\uE013',
  ArrowRight: '\uE014', ArrowDown: '\uE015',
};

// An element of the page, as puppeteer's ElementHandle offers it to the tests.
class WebDriverElement {
  constructor(page, id) {
    this.page = page;
    this.id = id;
  }

  reference() {
    return { [elementKey]: this.id };
  }

  asElement() {
    return this;
  }

  click() {
    return this.page.send('POST', `${this.page.session}/element/${this.id}/click`, {});
  }

  focus() {
    return this.page.evaluate((element) => element.focus(), this);
  }

  boundingBox() {
    return this.page.evaluate((element) => {
      const box = element.getBoundingClientRect();
      return { x: box.x, y: box.y, width: box.width, height: box.height };
    }, this);
  }

  // One file at a time: the page adds each chosen file to its list.
  async uploadFile(...files) {
    for (const file of files) {
      await this.page.send('POST', `${this.page.session}/element/${this.id}/value`, { text: file });
    }
  }
}

class WebDriverPage {
  constructor(send, session) {
    this.send = send;
    this.session = session;
    this.onLoad = [];
    this.keyboard = { press: (key) => this.pressKey(key) };
    // Where the mouse is, for a move in steps. A button pressed by down() stays pressed
    // between commands (WebDriver keeps each input source's state for the session) until up().
    this.at = { x: 0, y: 0 };
    this.mouse = {
      move: (x, y, { steps = 1 } = {}) => {
        const from = this.at;
        this.at = { x, y };
        const count = Math.max(1, Math.floor(steps));
        return this.pointer(Array.from({ length: count }, (_, step) => ({ type: 'pointerMove', duration: 0,
          x: Math.round(from.x + ((x - from.x) * (step + 1)) / count), y: Math.round(from.y + ((y - from.y) * (step + 1)) / count) })));
      },
      down: () => this.pointer([{ type: 'pointerDown', button: 0 }]),
      up: () => this.pointer([{ type: 'pointerUp', button: 0 }]),
      click: (x, y) => {
        this.at = { x, y };
        return this.pointer([{ type: 'pointerMove', x: Math.round(x), y: Math.round(y), duration: 0 },
          { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]);
      },
    };
  }

  pointer(actions) {
    return this.send('POST', this.session + '/actions', {
      actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions }],
    });
  }

  on() {}

  async evaluateOnNewDocument(fn, ...args) {
    this.onLoad.push([fn, args]);
  }

  async goto(url) {
    await this.send('POST', this.session + '/url', { url });
    for (const [fn, args] of this.onLoad) await this.evaluate(fn, ...args);
  }

  // Runs `fn` (a function, or a script's text) in the page with `args` (values, or elements).
  async evaluate(fn, ...args) {
    const script = typeof fn === 'string' ? `${fn}\n;arguments[arguments.length - 1]({ value: null });`
      : `const done = arguments[arguments.length - 1];
      Promise.resolve().then(() => (${fn}).apply(null, Array.prototype.slice.call(arguments, 0, -1)))
        .then((value) => done({ value: value === undefined ? null : value }), (error) => done({ error: String(error) }));`;
    const sent = args.map((arg) => (arg instanceof WebDriverElement ? arg.reference() : arg));
    const reply = await this.send('POST', this.session + '/execute/async', { script, args: sent });
    if (reply.error) throw new Error(reply.error);
    return reply.value;
  }

  // The element `fn` returns, or null.
  async evaluateHandle(fn, ...args) {
    const value = await this.evaluate(fn, ...args);
    if (!value) return null;
    return new WebDriverElement(this, value[elementKey] || Object.values(value)[0]);
  }

  async $(selector) {
    const element = await this.send('POST', this.session + '/element', { using: 'css selector', value: selector });
    const id = element[elementKey] || Object.values(element)[0];
    return {
      // One file at a time: the page adds each chosen file to its list.
      uploadFile: async (...files) => {
        for (const file of files) {
          await this.send('POST', `${this.session}/element/${id}/value`, { text: file });
        }
      },
    };
  }

  async $eval(selector, fn) {
    return this.evaluate(`(selector) => (${fn})(document.querySelector(selector))`, selector);
  }

  async focus(selector) {
    await this.evaluate((selector) => document.querySelector(selector).focus(), selector);
  }

  // A key by its name, or "Shift+" and one.
  async pressKey(key) {
    const keys = key.startsWith('Shift+') ? ['Shift', key.slice(6)] : [key];
    const values = keys.map((name) => keyCodes[name] || name);
    const actions = [...values.map((value) => ({ type: 'keyDown', value })), ...values.reverse().map((value) => ({ type: 'keyUp', value }))];
    await this.send('POST', this.session + '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
  }

  async setViewport({ width, height }) {
    await this.send('POST', this.session + '/window/rect', { width, height });
  }

  async screenshot({ path }) {
    fs.writeFileSync(path, Buffer.from(await this.send('GET', this.session + '/screenshot'), 'base64'));
  }
}
