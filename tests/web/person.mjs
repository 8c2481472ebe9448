// Drives the page as a person does, in any of the three engines: finds controls by their role
// and accessible name, as assistive technologies compute them (axe-core's computation, injected
// into the page), and uses them with the pointer and the keyboard; reads the text a person
// sees and what the page's live region says; and checks the page with axe-core's WCAG rules.
//
// `page` is a puppeteer Page (Chromium, Firefox) or webdriver.mjs's WebDriverPage (WebKit).
import fs from 'node:fs';
import { waitUntil } from './browsers.mjs';

const axeSource = fs.readFileSync(new URL('./node_modules/axe-core/axe.min.js', import.meta.url), 'utf8');

// The WCAG 2.2 A and AA rules, and axe's best practices.
const axeRules = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'wcag22aa', 'best-practice'];

// In the page: axe-core's view of the document, made again only after the document changed.
function axeTree() {
  if (!window.testTree) {
    window.testTree = { dirty: true, ready: false };
    new MutationObserver(() => {
      window.testTree.dirty = true;
    }).observe(document, { subtree: true, childList: true, attributes: true, characterData: true });
  }
  if (window.testTree.dirty || !window.testTree.ready) {
    if (window.testTree.ready) axe.teardown();
    axe.setup(document);
    window.testTree.dirty = false;
    window.testTree.ready = true;
  }
}

// In the page: the elements of `role` whose accessible name matches `name` (a string, exact
// after white space is folded, or { source, flags } of a regular expression; null for any),
// inside the first element of `within` ({ role, name }) if given. A file input is a button, as
// browsers expose it. Only elements that could have the role are looked at.
function locate(role, name, within, all) {
  const candidates = {
    button: 'button, input[type=file], input[type=button], input[type=submit], [role=button]',
    checkbox: 'input[type=checkbox], [role=checkbox]',
    combobox: 'select, [role=combobox]',
    group: 'fieldset, details, [role=group]',
    listitem: 'li, [role=listitem]',
    progressbar: 'progress, [role=progressbar]',
    slider: 'input[type=range], [role=slider]',
    spinbutton: 'input[type=number], [role=spinbutton]',
    status: 'output, [role=status]',
    table: 'table, [role=table]',
    textbox: 'input:not([type]), input[type=text], input[type=search], textarea, [role=textbox]',
  };
  window.testAxeTree();
  const fold = (text) => text.replace(/\s+/g, ' ').trim();
  const roleOf = (node) => (node.actualNode.matches('input[type=file]') ? 'button' : axe.commons.aria.getRole(node));
  const nameOf = (node) => fold(axe.commons.text.accessibleTextVirtual(node));
  const matches = (wanted, text) => wanted === null ||
    (typeof wanted === 'string' ? text === fold(wanted) : new RegExp(wanted.source, wanted.flags).test(text));
  const search = (scope, wantedRole, wantedName) => {
    const found = [];
    for (const element of scope.querySelectorAll(candidates[wantedRole] || '*')) {
      const node = axe.utils.getNodeFromTree(element);
      if (!node || roleOf(node) !== wantedRole || !axe.commons.dom.isVisibleToScreenReaders(node)) continue;
      if (matches(wantedName, nameOf(node))) found.push(element);
    }
    return found;
  };
  const scope = within ? search(document, within.role, within.name)[0] : document;
  if (!scope) return all ? [] : null;
  const found = search(scope, role, name);
  return all ? found : found[0] || null;
}

function describeFocus() {
  window.testAxeTree();
  const element = document.activeElement;
  const node = element && axe.utils.getNodeFromTree(element);
  if (!node) return { role: null, name: '' };
  const role = element.matches('input[type=file]') ? 'button' : axe.commons.aria.getRole(node);
  return { role, name: axe.commons.text.accessibleTextVirtual(node).replace(/\s+/g, ' ').trim() };
}

const asPattern = (name) => (name instanceof RegExp ? { source: name.source, flags: name.flags } : name);

export class Person {
  constructor(page, engine) {
    this.page = page;
    this.engine = engine;
  }

  // Opens `url` and waits until the page is ready to use: its version shows at the bottom.
  async visit(url) {
    await this.page.goto(url);
    await this.page.evaluate(axeSource);
    await this.page.evaluate(`window.testAxeTree = ${axeTree}; window.testLocate = ${locate}; window.testFocus = ${describeFocus};`);
    await waitUntil(this.page, () => /^tracecvt \d/.test(document.getElementById('version')?.textContent || ''),
      { timeout: 30000 });
  }

  // The element of `role` named `name`, waited for up to `timeout` ms.
  async find(role, name, { within = null, timeout = 20000 } = {}) {
    const until = Date.now() + timeout;
    for (;;) {
      const handle = await this.page.evaluateHandle((role, name, within) => window.testLocate(role, name, within, false),
        role, asPattern(name), within && { ...within, name: asPattern(within.name) });
      const element = handle && (handle.asElement ? handle.asElement() : handle);
      if (element) return element;
      if (Date.now() > until) throw new Error(`no ${role} named ${name}${within ? ' in ' + within.role + ' ' + within.name : ''}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  // The `index`th element (from 0) of `role` named `name`, in the document's order.
  async findNth(role, name, index) {
    const handle = await this.page.evaluateHandle((role, name, index) => window.testLocate(role, name, null, true)[index] || null,
      role, asPattern(name), index);
    const element = handle && (handle.asElement ? handle.asElement() : handle);
    if (!element) throw new Error(`no ${role} named ${name} number ${index + 1}`);
    return element;
  }

  // How many elements of `role` named `name` there are now.
  async count(role, name = null, within = null) {
    return this.page.evaluate((role, name, within) => window.testLocate(role, name, within, true).length, role, asPattern(name),
      within && { ...within, name: asPattern(within.name) });
  }

  async exists(role, name, within = null) {
    return (await this.count(role, name, within)) > 0;
  }

  async click(role, name, options = {}) {
    await (await this.find(role, name, options)).click();
  }

  // Presses `key` (a key's name, or "Shift+" and one) `times` times.
  async press(key, times = 1) {
    for (let i = 0; i < times; i++) {
      if (!key.startsWith('Shift+')) {
        await this.page.keyboard.press(key);
      } else if (this.page.keyboard.down) {
        await this.page.keyboard.down('Shift');
        await this.page.keyboard.press(key.slice(6));
        await this.page.keyboard.up('Shift');
      } else {
        await this.page.keyboard.press(key);
      }
    }
  }

  // Types `text` into the focused element.
  async type(text) {
    if (this.page.keyboard.type) await this.page.keyboard.type(text);
    else for (const key of text) await this.page.keyboard.press(key);
  }

  // The role and name of the focused element.
  async focused() {
    return this.page.evaluate(() => window.testFocus());
  }

  // Tabs forward (backward with `back`) until the element of `role` and `name` has the focus;
  // fails after `most` tabs.
  async tabTo(role, name, { back = false, most = 60 } = {}) {
    for (let i = 0; i < most; i++) {
      await this.press(back ? 'Shift+Tab' : 'Tab');
      const focus = await this.focused();
      if (focus.role === role && (name instanceof RegExp ? name.test(focus.name) : focus.name === name)) return i + 1;
    }
    throw new Error(`${role} ${name} is not reached with the Tab key`);
  }

  // The text a person sees in the element of `role` named `name` (the whole page without one).
  async text(role = null, name = null, within = null) {
    if (!role) return this.page.evaluate(() => document.body.innerText);
    const element = await this.find(role, name, { within, timeout: 5000 });
    return this.page.evaluate((element) => element.innerText, element);
  }

  // Waits until `test(text)` holds for the text of the element of `role` named `name`.
  async waitForText(role, name, test, { timeout = 60000, within = null } = {}) {
    const until = Date.now() + timeout;
    let text = '';
    let element = null;
    for (;;) {
      // The element found once, and again only if it left the page.
      if (element && !(await this.page.evaluate((element) => element.isConnected, element).catch(() => false))) element = null;
      element ??= await this.find(role, name, { within, timeout: 1000 }).catch(() => null);
      text = element ? await this.page.evaluate((element) => element.innerText, element).catch(() => '') : '';
      if (test(text)) return text;
      if (Date.now() > until) throw new Error(`timed out waiting on ${role} ${name}: it shows ${JSON.stringify(text)}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  // Everything the live region has said and still holds.
  async announcements() {
    return this.page.evaluate(() => [...document.getElementById('announcer').children].map((said) => said.textContent));
  }

  // Chooses `files` through the control named `label`: activated with the keyboard where the
  // driver can answer the file chooser it opens (Chromium, Firefox), given the files directly
  // otherwise (WebDriver, and Firefox before 150: Debian 12's Firefox 140 does not tell the
  // driver of its choosers, where 153 does).
  async choose(label, files, { keyboard = true } = {}) {
    const control = await this.find('button', label);
    if (keyboard && (await this.answersChoosers())) {
      await control.focus();
      // The driver answers the chooser only once its interception is on: a moment before the key.
      const opened = this.page.waitForFileChooser({ timeout: 20000 });
      await new Promise((resolve) => setTimeout(resolve, 300));
      await this.press('Enter');
      await (await opened).accept(files);
      return;
    }
    await control.uploadFile(...files);
  }

  async answersChoosers() {
    if (!this.page.waitForFileChooser) return false;
    const [name, version] = (await this.page.browser().version()).split('/');
    const answers = name !== 'firefox' || parseInt(version, 10) >= 150;
    if (!answers && !this.saidChoosers) {
      console.log(`note ${this.engine}: the driver cannot answer Firefox ${version}'s file chooser: files are given to it directly`);
      this.saidChoosers = true;
    }
    return answers;
  }

  // axe-core's WCAG 2.2 AA checks of the page as it is now: the violations, as text.
  async violations() {
    const found = await this.page.evaluate(async (rules) => {
      // axe.run makes its own view of the document.
      window.testAxeTree();
      axe.teardown();
      window.testTree.ready = false;
      const results = await axe.run(document, { runOnly: rules, resultTypes: ['violations'] });
      return results.violations.map((violation) => violation.id + ' (' + violation.impact + '): ' + violation.help +
        ' at ' + violation.nodes.map((node) => node.target.join(' ')).join(', '));
    }, axeRules);
    return found;
  }
}
