// What makes a preview draw again from outside: a new width (the window's, or the page's as a
// scroll bar comes or goes), a new look, and printing, which paints every band at once, at
// once, as a printout is made before the next animation frame. Returns what stops watching.
import { onLookChange } from '../look.js';

/** @typedef {import('./preview.js').Preview} Preview */

/** @param {Preview} preview @returns {() => void} */
export function watchRedraws(preview) {
  let asked = false;
  const resizing = new ResizeObserver(() => {
    // Once a frame at most, however many sizes a drag of the window's edge goes through.
    if (asked) return;
    asked = true;
    requestAnimationFrame(() => {
      asked = false;
      preview.fetcher.widthChanged();
    });
  });
  resizing.observe(preview.parts.traces);
  const print = (/** @type {boolean} */ printing) => () => {
    preview.bands.printing = printing;
    if (preview.data) preview.painter.paint();
    preview.repaint();
  };
  const listening = /** @type {[Window, string, () => void][]} */ ([[window, 'beforeprint', print(true)], [window, 'afterprint', print(false)]]);
  for (const [target, type, listener] of listening) target.addEventListener(type, listener);
  const stopLook = onLookChange(() => preview.repaint());
  return () => {
    resizing.disconnect();
    stopLook();
    for (const [target, type, listener] of listening) target.removeEventListener(type, listener);
  };
}
