// That something the page-wide controls depend on changed: a recording added or removed, a
// job begun or ended. The cards and their jobs say so; the page's shared controls listen.

/** @type {(() => void)[]} */
const listeners = [];

/** `listener()` after each change. @param {() => void} listener */
export function onChange(listener) {
  listeners.push(listener);
}

export function changed() {
  for (const listener of listeners) listener();
}
