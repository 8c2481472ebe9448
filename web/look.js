// The page's look, light or dark: as the system says (the start), or as chosen with the switch
// and kept for the next visit. The stylesheet's colours follow data-look on the root; the
// previews' canvases are painted again when it changes (onLookChange). Printed, the page is
// light.
import { pageSettings, savePageSetting } from './settings.js';

const dark = window.matchMedia('(prefers-color-scheme: dark)');
let chosen = 'system';
let printing = false;
const listeners = new Set();

// `listener()` after each change of the look; returns what stops it.
export function onLookChange(listener) {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

function apply() {
  const look = printing ? 'light' : chosen === 'system' ? (dark.matches ? 'dark' : 'light') : chosen;
  if (document.documentElement.dataset.look === look) return;
  document.documentElement.dataset.look = look;
  for (const listener of listeners) listener();
}

// `select`: the switch, whose options are 'system', 'light' and 'dark'.
export function attachLook(select) {
  const kept = pageSettings().look;
  chosen = ['system', 'light', 'dark'].includes(kept) ? kept : 'system';
  select.value = chosen;
  select.addEventListener('change', () => {
    chosen = select.value;
    savePageSetting('look', chosen);
    apply();
  });
  dark.addEventListener('change', apply);
  window.addEventListener('beforeprint', () => {
    printing = true;
    apply();
  });
  window.addEventListener('afterprint', () => {
    printing = false;
    apply();
  });
  apply();
}
