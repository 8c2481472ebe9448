// What the page keeps in the browser's local storage, so that it survives a reload: the
// page's settings here, and each recording's record (viewer/record.js). Storage may be refused
// (a private window, a policy) or full: then nothing is kept, the page goes on, and save says
// so.

const prefix = 'tracecvt:';

// The value kept under `key`, or null (none, unreadable, or no storage).
export function load(key) {
  try {
    const text = window.localStorage.getItem(prefix + key);
    return text === null ? null : JSON.parse(text);
  } catch {
    return null;
  }
}

// Keeps `value` under `key` (null removes it); whether it was kept.
export function save(key, value) {
  try {
    if (value === null) window.localStorage.removeItem(prefix + key);
    else window.localStorage.setItem(prefix + key, JSON.stringify(value));
    return true;
  } catch {
    return false;
  }
}

// The page's own settings ({ look, bands }), and one of them changed: whether it was kept.
export function pageSettings() {
  return load('page') ?? {};
}

export function savePageSetting(name, value) {
  return save('page', { ...pageSettings(), [name]: value });
}
