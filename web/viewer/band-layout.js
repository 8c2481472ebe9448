// Where a preview's bands lie on the screen: their height for the channels shown (compact,
// normal, tall, or every channel in the drawing's height) and the part of them the drawing's
// scroll box shows. (Printed, the painter draws a picture of every band in their place.)

// The bands' heights in CSS px for `shown` channels: compact, normal (the start: tall when
// there are few), tall, or every channel within the drawing's height.
/** @type {Record<string, (shown: number) => number>} */
const bandHeights = {
  compact: () => 24,
  normal: (shown) => Math.max(40, Math.min(180, Math.floor(360 / shown))),
  tall: () => 120,
  fit: (shown) => Math.max(3, Math.floor(viewportHeight / shown)),
};
// The most height the bands take before they scroll (.plot-scroll's max-height).
const viewportHeight = 480;

/**
 * @typedef {object} Layout
 * @property {number} ratio      device px a CSS px
 * @property {number[]} shown    the channels shown, in order
 * @property {number} height     a band's height, CSS px
 * @property {number} total      every band's height
 * @property {number} scrolled   how far the scroll box is scrolled
 * @property {number} viewport   the height the bands are seen in
 */

export class BandLayout {
  /** @param {HTMLElement} scroll the drawing's scroll box */
  constructor(scroll) {
    this.scroll = scroll;
    this.mode = 'normal';
  }

  /** @param {string} mode @returns {boolean} whether it is a mode */
  setMode(mode) {
    if (!bandHeights[mode]) return false;
    this.mode = mode;
    return true;
  }

  /** @param {number[]} shown @returns {Layout} */
  of(shown) {
    const ratio = window.devicePixelRatio || 1;
    const height = bandHeights[this.mode](Math.max(1, shown.length));
    const total = height * shown.length;
    return { ratio, shown, height, total, scrolled: this.scroll.scrollTop, viewport: Math.min(total, viewportHeight) };
  }

  /** The channels of `shown` whose bands the scroll box shows now. @param {number[]} shown */
  inSight(shown) {
    const { height, viewport, scrolled: top } = this.of(shown);
    return shown.filter((_, index) => (index + 1) * height > top && index * height < top + viewport);
  }

  /** Scrolls to the `index`th band of `shown`. @param {number[]} shown @param {number} index */
  scrollTo(shown, index) {
    this.scroll.scrollTop = index * this.of(shown).height;
  }
}
