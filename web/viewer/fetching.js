// Getting a preview's pictures: the envelope of the view, in as many columns as the traces
// have device pixels, from the source (source.js); a newer view asked for meanwhile makes an
// older one stale, and only the newest is drawn. The view's extremes, as drawn, come from here.
import { mark, moments } from '../hooks.js';

/** @typedef {import('./preview.js').Preview} Preview */

export class Fetcher {
  /** @param {Preview} preview */
  constructor(preview) {
    this.preview = preview;
    this.token = 0;
    /** @type {number | undefined} the device width the latest view was asked for */
    this.fetchedWidth = undefined;
  }

  // Ends every fetch under way: none is drawn.
  stop() {
    this.token++;
  }

  deviceWidth() {
    return Math.round(this.preview.parts.traces.clientWidth * (window.devicePixelRatio || 1));
  }

  // The columns of the view as its latest drawing asked for them.
  columns() {
    return this.preview.view.geometry(this.fetchedWidth ?? this.deviceWidth()).columns;
  }

  // A new width: the view fetched again where it changes the columns.
  widthChanged() {
    if (this.deviceWidth() !== this.fetchedWidth) this.fetch();
  }

  async fetch() {
    const { preview } = this;
    const width = this.deviceWidth();
    this.fetchedWidth = width;
    const { first, last, columns } = preview.view.geometry(width);
    const token = ++this.token;
    preview.emit('view', { first, last });
    // Nothing to draw into, or nothing to draw: the view waits for a width, its cursor's line
    // hidden.
    if (columns < 1) {
      preview.cursor.show();
      return;
    }
    const stale = () => token !== this.token;
    await preview.busy.while(async () => {
      let result;
      try {
        await preview.source.opening;
        result = await preview.source.view(first, last, columns, stale);
        if (result && !preview.ranges) await preview.readWholeRanges();
      } catch (error) {
        if (!stale()) preview.onError('unable to read file: ' + error.message + '; the preview was not drawn');
        return;
      }
      if (!result || stale()) return;
      preview.data = { first, last, columns, width, ...result };
      preview.amplitude.refit(this.viewExtremes());
      preview.showScales();
      preview.repaint();
      preview.busy.show();
      mark(moments.previewDrawn, preview.recording.name);
    });
  }

  /** Each channel's lowest and highest sample in the view as drawn. */
  viewExtremes() {
    const { data } = this.preview;
    const { channels } = this.preview.recording;
    const extremes = Array.from({ length: channels }, () => ({ low: Infinity, high: -Infinity }));
    if (!data) return extremes;
    for (let column = 0; column < data.columns; column++) {
      for (let channel = 0; channel < channels; channel++) {
        const low = data.mins[column * channels + channel];
        const high = data.maxs[column * channels + channel];
        if (low > high) continue;
        extremes[channel].low = Math.min(extremes[channel].low, low);
        extremes[channel].high = Math.max(extremes[channel].high, high);
      }
    }
    return extremes;
  }
}
