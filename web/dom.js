// Making the page's elements, and the page's live region for screen readers.

/**
 * An element `tag`, of class `className`, holding `text`.
 * @template {keyof HTMLElementTagNameMap} K
 * @param {K} tag @param {string} [className] @param {string} [text]
 * @returns {HTMLElementTagNameMap[K]}
 */
export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// Text for assistive technologies alone, inside a visible element.
/** @param {string} text */
export function hiddenText(text) {
  return el('span', 'visually-hidden', text);
}

// A field with its label, whose name for screen readers adds `more` (the recording's name, say),
// and whose input (`input`, or a `control` given) sits in the label: { wrapper, input }.
/**
 * @template {HTMLElement} [C=HTMLInputElement]
 * @param {string} label
 * @param {{ more?: string, control?: C | null, type?: string, inputMode?: string, className?: string }} [options]
 * @returns {{ wrapper: HTMLLabelElement, input: C }}
 */
export function field(label, { more = '', control = null, type = 'text', inputMode = '', className = '' } = {}) {
  const wrapper = el('label', 'field', label);
  if (more) wrapper.append(hiddenText(more));
  wrapper.append(' ');
  const input = control ?? el('input');
  if (!control) {
    const made = /** @type {HTMLInputElement} */ (input);
    made.type = type;
    made.autocomplete = 'off';
    made.spellcheck = false;
    if (inputMode) made.inputMode = inputMode;
  }
  if (className) input.className = className;
  wrapper.append(input);
  return { wrapper, input: /** @type {C} */ (input) };
}

// A button labelled `label`, whose name for screen readers adds `hidden`; with `submit`, its
// form's.
/**
 * @param {string} label
 * @param {{ className?: string, hidden?: string, submit?: boolean }} [options]
 */
export function button(label, { className = 'secondary', hidden: forReaders = '', submit = false } = {}) {
  const node = el('button', className, label);
  node.type = submit ? 'submit' : 'button';
  if (forReaders) node.append(hiddenText(forReaders));
  return node;
}

// Says `message` through the page's live region: each message a new paragraph, so that one
// said twice, or several at once, are all said; each goes after a while.
/** @param {string} message */
export function announce(message) {
  const region = document.getElementById('announcer');
  const said = el('p', '', message);
  region.append(said);
  setTimeout(() => said.remove(), 20000);
}
