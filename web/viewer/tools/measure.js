// Measuring between two cursors: A, set at a click of the mouse, with the key A or the button,
// and B, the cursor, which follows the pointer or the keys. Said as the time between them (and
// the frames), its frequency, and each channel's samples at A and at B and their difference,
// in columns of the channel table. A tool over its host (host.js).
import { announce, button, el } from '../../dom.js';
import { lengthOf, momentOf } from '../../time.js';
import { counted } from '../../words.js';

/** @typedef {import('../host.js').Host} Host */
/** @typedef {import('../host.js').Mark} Mark */

export class MeasureTool {
  /** @param {Host} host */
  constructor(host) {
    this.host = host;
    /** @type {number | null} */
    this.a = null;
    this.token = 0;
    const { name } = host.recording;
    const group = el('div', 'tool-group measure');
    this.set = button('Set A at the cursor', { hidden: ' (' + name + ')' });
    this.set.addEventListener('click', () => this.setAtCursor());
    this.clear = button('Clear A', { hidden: ' (' + name + ')' });
    this.clear.hidden = true;
    this.clear.addEventListener('click', () => this.setA(null));
    this.says = el('p', 'measure-says');
    this.says.setAttribute('aria-hidden', 'true');
    group.append(this.set, this.clear, this.says);
    host.addTools(group);
    this.columns = host.addColumns([['a', 'At A'], ['b', 'At B'], ['difference', 'B − A']]);
    host.addKey('a', () => this.setAtCursor());
    host.on('pick', ({ frame }) => this.setA(frame));
    host.on('cursor', () => this.measure());
    host.on('scales', () => this.measure());
    host.addSaying(() => (this.a === null ? '' : this.difference(this.host.cursorFrame())));
  }

  // Measures still under way say nothing.
  destroy() {
    this.token++;
  }

  setAtCursor() {
    const frame = this.host.cursorFrame();
    if (frame === null) {
      announce('No cursor yet: point at the drawing, or focus it, first.');
      return;
    }
    this.setA(frame);
  }

  /** @param {number | null} frame */
  setA(frame) {
    this.a = frame;
    this.clear.hidden = frame === null;
    this.show();
    if (frame === null) {
      this.token++;
      this.says.textContent = '';
      this.columns.show(null);
      announce('Cursor A cleared.');
      return;
    }
    announce('Cursor A at ' + momentOf(frame, this.host.recording.frequency) + '.');
    this.measure();
  }

  // Cursors A and B on the drawing, while A is set.
  show() {
    /** @type {Mark[]} */
    const marks = [];
    if (this.a !== null) {
      marks.push({ frame: this.a, label: 'A', kind: 'a' });
      const b = this.host.cursorFrame();
      if (b !== null) marks.push({ frame: b, label: 'B', kind: 'b' });
    }
    this.host.showMarks('measure', marks);
  }

  /** B − A in time and frames, and its frequency; frames alone without a frequency. @param {number | null} b */
  difference(b) {
    if (b === null || this.a === null) return '';
    const { frequency } = this.host.recording;
    const frames = b - this.a;
    const sign = frames < 0 ? '−' : '';
    const framesWords = counted(Math.abs(frames), 'frame');
    if (!(frequency > 0)) return 'B − A: ' + sign + framesWords;
    const rate = frames === 0 ? '' : ', ' + (frequency / Math.abs(frames)).toLocaleString('en', { maximumFractionDigits: 3 }) + ' Hz';
    return 'B − A: ' + sign + lengthOf(Math.abs(frames), frequency) + ' (' + sign + framesWords + ')' + rate;
  }

  // The words above the drawing and the table's columns, for A and the cursor as B.
  async measure() {
    const { a } = this;
    if (a === null) return;
    const token = ++this.token;
    this.show();
    const b = this.host.cursorFrame();
    const { frequency } = this.host.recording;
    this.says.textContent = 'A: ' + momentOf(a, frequency) + (b === null ? '' : '; B: ' + momentOf(b, frequency) + '; ' + this.difference(b));
    const atA = await this.host.samplesAt(a).catch(() => null);
    const atB = b === null ? null : await this.host.samplesAt(b).catch(() => null);
    if (token !== this.token || !atA) return;
    const { formatValue } = this.host;
    this.columns.show(atA.map((valueA, channel) => ({
      a: formatValue(channel, valueA),
      b: atB ? formatValue(channel, atB[channel]) : '',
      difference: atB ? formatValue(channel, atB[channel] - valueA) : '',
    })));
  }
}
