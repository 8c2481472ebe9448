// Launching Debian's browsers for the tests, and the honest skip when one is missing.
import fs from 'node:fs';
import path from 'node:path';
import puppeteer from 'puppeteer-core';
import { launchWebKit, miniBrowser } from './webdriver.mjs';

const executables = { chromium: '/usr/bin/chromium', firefox: '/usr/bin/firefox-esr' };

// Chromium's background connections would be refused by a closed network and slow it down.
const chromiumArgs = ['--no-sandbox', '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync'];

export async function launch(name, profile) {
  if (name === 'webkit') {
    if (!fs.existsSync('/usr/bin/WebKitWebDriver') || !miniBrowser()) {
      throw Object.assign(new Error('WebKitWebDriver or MiniBrowser is not installed (webkit2gtk-driver)'), { browserMissing: true });
    }
    if (!process.env.DISPLAY) {
      throw Object.assign(new Error('WebKit needs an X display: run under xvfb-run'), { browserMissing: true });
    }
    return launchWebKit();
  }
  const executablePath = executables[name];
  if (!executablePath || !fs.existsSync(executablePath)) {
    const error = new Error(`${executablePath || name} is not installed`);
    error.browserMissing = true;
    throw error;
  }
  fs.mkdirSync(profile, { recursive: true });
  if (name === 'chromium') {
    // Conversions of GiBs take minutes: longer than puppeteer's default wait for a reply.
    return puppeteer.launch({ executablePath, headless: true, userDataDir: profile, args: chromiumArgs,
      protocolTimeout: 30 * 60 * 1000 });
  }
  // Downloads saved at once, as a user's Firefox does, rather than asked about in a dialog that
  // would take the keyboard from the page.
  const downloads = path.join(profile, 'downloads');
  return puppeteer.launch({ browser: 'firefox', executablePath, headless: true, userDataDir: profile,
    extraPrefsFirefox: {
      'network.captive-portal-service.enabled': false, 'app.update.enabled': false,
      'browser.download.folderList': 2, 'browser.download.dir': downloads, 'browser.download.useDownloadDir': true,
      'browser.download.always_ask_before_handling_new_types': false,
      'browser.helperApps.neverAsk.saveToDisk': 'application/octet-stream',
    } });
}

// A missing browser fails under CI=true, which installs every browser, and skips elsewhere.
export function browserMissing(what, reason) {
  if (process.env.CI === 'true') {
    console.error(`${what}: CI installs everything the tests need, yet ${reason}`);
    process.exit(1);
  }
  if (process.env.TRACECVT_SKIP_LOG) fs.appendFileSync(process.env.TRACECVT_SKIP_LOG, `${what}: ${reason}\n`);
  console.log('skipped: ' + reason);
  process.exit(77);
}

// Waits until FN, run in the page with ARGS, returns a truthy value. Puppeteer's own
// waitForFunction builds its predicate with Function() inside the page, which the page's
// Content-Security-Policy forbids in Firefox 140 ESR (Debian 12's); an evaluate is exempt.
export async function waitUntil(page, fn, { timeout = 30000 } = {}, ...args) {
  const until = Date.now() + timeout;
  for (;;) {
    if (await page.evaluate(fn, ...args)) return;
    if (Date.now() > until) throw new Error(`timed out after ${timeout} ms waiting for ${fn}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
