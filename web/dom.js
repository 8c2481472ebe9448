// Making the page's elements, and the page's live region for screen readers.

export function el(tag, className, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  return node;
}

// Text for assistive technologies alone, inside a visible element.
export function hiddenText(text) {
  return el('span', 'visually-hidden', text);
}

// A field with its label, whose name for screen readers adds `more` (the recording's name, say),
// and whose input (`input`, or a `control` given) sits in the label: { wrapper, input }.
export function field(label, { more = '', control = null, type = 'text', inputMode = '', className = '' } = {}) {
  const wrapper = el('label', 'field', label);
  if (more) wrapper.append(hiddenText(more));
  wrapper.append(' ');
  const input = control ?? el('input');
  if (!control) {
    input.type = type;
    input.autocomplete = 'off';
    input.spellcheck = false;
    if (inputMode) input.inputMode = inputMode;
  }
  if (className) input.className = className;
  wrapper.append(input);
  return { wrapper, input };
}

// A button labelled `label`, whose name for screen readers adds `hidden`; with `submit`, its
// form's.
export function button(label, { className = 'secondary', hidden: forReaders = '', submit = false } = {}) {
  const node = el('button', className, label);
  node.type = submit ? 'submit' : 'button';
  if (forReaders) node.append(hiddenText(forReaders));
  return node;
}

// Says `message` through the page's live region: each message a new paragraph, so that one
// said twice, or several at once, are all said; each goes after a while.
export function announce(message) {
  const region = document.getElementById('announcer');
  const said = el('p', '', message);
  region.append(said);
  setTimeout(() => said.remove(), 20000);
}
