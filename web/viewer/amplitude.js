// How each channel's band maps sample values to heights: to the whole recording's range (the
// start), to what the view shows (fitted, once or on every new view), or to a range zoomed and
// moved by hand. Values beyond a band's range are drawn at its edge. No page elements.

// A range never narrower than this many sample units, so that a flat trace still has a middle.
const narrowest = 2;

export class Amplitude {
  constructor(channels) {
    // Each channel's range, { low, high } in sample units, or null for the whole recording's.
    this.ranges = new Array(channels).fill(null);
    this.following = new Array(channels).fill(false);
  }

  // The range channel `channel` is drawn to, given its whole-recording range `whole`.
  rangeOf(channel, whole) {
    return this.ranges[channel] ?? widened(whole);
  }

  // How channel `channel` is scaled, in words.
  kindOf(channel) {
    if (this.following[channel]) return 'fitted to every view';
    return this.ranges[channel] ? 'set by hand or fitted' : 'the whole recording\'s range';
  }

  // Zooms `channels` by `factor` about the middle of their ranges: 2 makes the traces twice as
  // tall (half the range).
  zoom(channels, factor, wholes) {
    for (const channel of channels) {
      const { low, high } = this.rangeOf(channel, wholes[channel]);
      const middle = (low + high) / 2;
      const half = Math.max(narrowest / 2, (high - low) / 2 / factor);
      this.set(channel, { low: middle - half, high: middle + half });
    }
  }

  // Moves `channels`' traces up by `share` of their band (down where negative).
  move(channels, share, wholes) {
    for (const channel of channels) {
      const { low, high } = this.rangeOf(channel, wholes[channel]);
      const by = (high - low) * share;
      this.set(channel, { low: low - by, high: high - by });
    }
  }

  // Fits `channels` to what the view shows (`views[channel]`: { low, high }, low above high
  // where the view holds nothing of it yet); with `follow`, again on every new view.
  fit(channels, views, follow = false) {
    for (const channel of channels) {
      this.following[channel] = follow;
      if (views[channel] && views[channel].low <= views[channel].high) this.set(channel, widened(views[channel]), follow);
    }
  }

  // Back to the whole recording's range, following no view.
  whole(channels) {
    for (const channel of channels) {
      this.ranges[channel] = null;
      this.following[channel] = false;
    }
  }

  // A new view: the channels that follow the view fitted to it.
  refit(views) {
    this.fit(this.following.map((follows, channel) => (follows ? channel : -1)).filter((channel) => channel >= 0), views, true);
  }

  set(channel, range, follow = false) {
    this.ranges[channel] = range;
    this.following[channel] = follow;
  }
}

// A range at least `narrowest` wide, about its middle.
function widened({ low, high }) {
  if (high - low >= narrowest) return { low, high };
  const middle = (low + high) / 2;
  return { low: middle - narrowest / 2, high: middle + narrowest / 2 };
}
