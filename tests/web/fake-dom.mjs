// A document for the viewer's tools in Node.js, without a browser: elements as a tree, their
// text, attributes, the properties the tools set and read, events (a submit button's click
// submits its form), focus, the live region the page announces in, a canvas's measuring of
// text, and local storage. Just
// what the tools use; the browser tests drive the real page.
//
//   import { installDocument } from './fake-dom.mjs';  installDocument();

class FakeElement extends EventTarget {
  constructor(tag) {
    super();
    this.tagName = tag.toUpperCase();
    this.childNodes = [];
    this.parentNode = null;
    this.attributes = new Map();
    this.className = '';
    this.hidden = false;
    this.disabled = false;
    this.id = '';
    this.style = { setProperty(name, value) { this[name] = value; } };
    const classes = () => new Set(this.className.split(/\s+/).filter(Boolean));
    this.classList = {
      add: (name) => { this.className = [...classes().add(name)].join(' '); },
      remove: (name) => { const set = classes(); set.delete(name); this.className = [...set].join(' '); },
      contains: (name) => classes().has(name),
    };
    if (this.tagName === 'INPUT') Object.assign(this, { type: 'text', value: '', checked: false, files: null });
    if (this.tagName === 'OPTION') this.value = '';
  }

  // A canvas's 2D context as far as the painter measures text with one: each character 0.6 of
  // the font's size wide.
  getContext(kind) {
    if (this.tagName !== 'CANVAS' || kind !== '2d') return null;
    return {
      font: '10px sans-serif',
      measureText(words) {
        const size = Number(/([\d.]+)px/.exec(this.font)?.[1] ?? 10);
        return { width: Array.from(String(words)).length * size * 0.6 };
      },
    };
  }

  get children() {
    return this.childNodes.filter((node) => node instanceof FakeElement);
  }

  get lastElementChild() {
    return this.children.at(-1) ?? null;
  }

  get textContent() {
    return this.childNodes.map((node) => (typeof node === 'string' ? node : node.textContent)).join('');
  }

  set textContent(text) {
    this.replaceChildren(String(text));
  }

  append(...nodes) {
    for (const node of nodes) {
      if (node instanceof FakeElement) node.remove();
      this.childNodes.push(node);
      if (node instanceof FakeElement) node.parentNode = this;
    }
  }

  replaceChildren(...nodes) {
    for (const node of this.childNodes) if (node instanceof FakeElement) node.parentNode = null;
    this.childNodes = [];
    this.append(...nodes);
  }

  before(node) {
    const parent = this.parentNode;
    node.remove();
    parent.childNodes.splice(parent.childNodes.indexOf(this), 0, node);
    node.parentNode = parent;
  }

  remove() {
    if (!this.parentNode) return;
    const siblings = this.parentNode.childNodes;
    siblings.splice(siblings.indexOf(this), 1);
    this.parentNode = null;
  }

  contains(node) {
    for (let at = node; at; at = at.parentNode) if (at === this) return true;
    return false;
  }

  // Every element inside, depth first.
  *descendants() {
    for (const child of this.children) {
      yield child;
      yield* child.descendants();
    }
  }

  setAttribute(name, value) {
    this.attributes.set(name, String(value));
  }

  getAttribute(name) {
    return this.attributes.get(name) ?? null;
  }

  removeAttribute(name) {
    this.attributes.delete(name);
  }

  focus() {
    document.activeElement = this;
  }

  // A click; a submit button's submits its form, as a browser's does.
  click() {
    if (this.disabled) return;
    this.dispatchEvent(new Event('click', { cancelable: true }));
    if (this.tagName === 'BUTTON' && this.type === 'submit') {
      let form = this.parentNode;
      while (form && form.tagName !== 'FORM') form = form.parentNode;
      form?.dispatchEvent(new Event('submit', { cancelable: true }));
    }
  }

  // A select's value: its chosen option's, the first at the start.
  get value() {
    if (this.tagName !== 'SELECT') return this._value;
    const options = this.children.filter((node) => node.tagName === 'OPTION');
    return (options.find((option) => option.selected) ?? options[0])?.value ?? '';
  }

  set value(value) {
    if (this.tagName !== 'SELECT') {
      this._value = value;
      return;
    }
    for (const option of this.children) option.selected = option.value === value;
  }

  get caption() {
    return this.children.find((node) => node.tagName === 'CAPTION') ?? null;
  }

  get tHead() {
    return this.children.find((node) => node.tagName === 'THEAD') ?? null;
  }

  get tBodies() {
    return this.children.filter((node) => node.tagName === 'TBODY');
  }

  get rows() {
    return this.children.filter((node) => node.tagName === 'TR');
  }
}

class FakeDocument {
  constructor() {
    this.body = new FakeElement('body');
    this.activeElement = this.body;
    const announcer = this.createElement('div');
    announcer.id = 'announcer';
    this.body.append(announcer);
  }

  createElement(tag) {
    return new FakeElement(tag);
  }

  getElementById(id) {
    return [...this.body.descendants()].find((node) => node.id === id) ?? null;
  }
}

class FakeStorage {
  constructor() {
    this.items = new Map();
  }

  getItem(key) {
    return this.items.has(key) ? this.items.get(key) : null;
  }

  setItem(key, value) {
    this.items.set(key, String(value));
  }

  removeItem(key) {
    this.items.delete(key);
  }
}

// A new document, and window, local storage and Option over it, as globals; the page's timers
// (an announcement's) keep Node running no longer than the tests.
export function installDocument() {
  globalThis.document = new FakeDocument();
  globalThis.window = globalThis;
  globalThis.localStorage = new FakeStorage();
  globalThis.Option = function Option(text, value) {
    const option = new FakeElement('option');
    option.textContent = text;
    option.value = value ?? text;
    return option;
  };
  if (!globalThis.setTimeout.unrefs) {
    const setTimer = globalThis.setTimeout;
    globalThis.setTimeout = Object.assign((...args) => {
      const timer = setTimer(...args);
      timer.unref?.();
      return timer;
    }, { unrefs: true });
  }
  return globalThis.document;
}

// What the live region said, in order.
export function announcements() {
  return document.getElementById('announcer').childNodes.map((node) => node.textContent);
}

// The element inside `root` whose tag is `tag` and whose text (a button's, a label's, a
// caption's) starts with `text`.
export function find(root, tag, text) {
  const found = [...root.descendants()].find((node) => node.tagName === tag.toUpperCase() && node.textContent.trim().startsWith(text));
  if (!found) throw new Error(`no ${tag} "${text}"`);
  return found;
}

// The input in the label that starts with `text`.
export function fieldIn(root, text) {
  const label = find(root, 'label', text);
  return [...label.descendants()].find((node) => ['INPUT', 'SELECT'].includes(node.tagName));
}

// The element inside `root` whose name for screen readers (aria-label) starts with `text`.
export function labelled(root, text) {
  const found = [...root.descendants()].find((node) => node.getAttribute('aria-label')?.startsWith(text));
  if (!found) throw new Error(`nothing labelled "${text}"`);
  return found;
}

// Types `text` into `input` and says it changed, as a person's typing does.
export function type(input, text) {
  input.value = text;
  input.dispatchEvent(new Event('input'));
  input.dispatchEvent(new Event('change'));
}
