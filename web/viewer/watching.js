// What makes a preview draw again from outside: a new width (the window's, or the page's as a
// scroll bar comes or goes), a new look, and printing, for which the painter makes a picture of
// the view for the printed page at once, as a printout is made before the next animation frame
// (and where a browser only applies the print media, as a driver's print emulation does, when
// the media changes). Returns what stops watching.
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
  const printMedia = window.matchMedia('print');
  const print = (/** @type {boolean} */ printing) => () => preview.painter.setPrinting(printing);
  const listening = /** @type {[EventTarget, string, () => void][]} */ ([[window, 'beforeprint', print(true)], [window, 'afterprint', print(false)],
    [printMedia, 'change', () => preview.painter.setPrinting(printMedia.matches)]]);
  for (const [target, type, listener] of listening) target.addEventListener(type, listener);
  const stopLook = onLookChange(() => preview.repaint());
  return () => {
    resizing.disconnect();
    stopLook();
    for (const [target, type, listener] of listening) target.removeEventListener(type, listener);
  };
}
