// What the cursor says: its time and frames above the drawing, each channel's value (in its
// units) in the gutter and the channel table, and, for a screen reader, the drawing's value:
// the time, the tools' words (B − A, say) and the values of the channels in sight, a few at
// most; every channel's on request.
import { announce } from '../dom.js';
import { clockOf, momentOf } from '../time.js';
import { count } from '../words.js';

// A screen reader hears the values of at most this many channels at each move of the cursor.
const channelsSaid = 8;

// The cursor's frames [from, to) in words: "0:00:01.000 (frame 250)", or "0:00:01.000 to
// 0:00:01.008 (frames 250 to 252)"; frames alone without a frequency.
function framesInWords(from, to, frequency) {
  if (to - from === 1) return momentOf(from, frequency);
  return (frequency > 0 ? clockOf(from, frequency) + ' to ' + clockOf(to - 1, frequency) + ' (frames ' : '(frames ') +
    count(from) + ' to ' + count(to - 1) + ')';
}

export class Readout {
  // `parts`: the preview's elements; `frequency`: the recording's.
  constructor(parts, frequency) {
    this.parts = parts;
    this.frequency = frequency;
    this.said = null;
  }

  // The cursor over frames [from, to), each channel's value as words (`said`); `extra`: the
  // tools' words; `inSight`: the channels whose bands the drawing shows now.
  show(from, to, said, extra, inSight) {
    const { parts } = this;
    const when = framesInWords(from, to, this.frequency);
    this.said = said;
    parts.readout.textContent = 'Cursor: ' + when;
    said.forEach((text, channel) => {
      parts.labels[channel].lastChild.textContent = text;
    });
    parts.table.showCursor(said);
    parts.plot.setAttribute('aria-valuenow', String(from));
    const values = inSight.slice(0, channelsSaid).map((channel) => 'channel ' + (channel + 1) + ': ' + said[channel]);
    if (inSight.length > channelsSaid) values.push('and ' + (inSight.length - channelsSaid) + ' more in sight: V says every channel');
    parts.plot.setAttribute('aria-valuetext', [when, ...extra, values.join(', ')].filter(Boolean).join('; '));
  }

  // Every channel of `shown`'s value at the cursor, said at once.
  sayAll(shown) {
    if (!this.said) return;
    announce(shown.map((channel) => 'channel ' + (channel + 1) + ': ' + this.said[channel]).join(', ') || 'No channel is shown.');
  }
}
