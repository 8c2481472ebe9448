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

export function button(label, { className = 'secondary', hidden: forReaders = '' } = {}) {
  const node = el('button', className, label);
  node.type = 'button';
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
