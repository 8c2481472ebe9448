// Measuring between two cursors: A, set at a click of the mouse, with the key A or the button,
// and B, the cursor, which follows the pointer or the keys. Said as the time between them (and
// the frames), its frequency, and each channel's samples at A and at B and their difference,
// in the channel table. A tool over the preview's interface (preview.js).
import { announce, button, el } from '../dom.js';
import { lengthOf, momentOf } from '../time.js';
import { count } from '../words.js';

export class MeasureTool {
  constructor(preview) {
    this.preview = preview;
    this.a = null;
    this.token = 0;
    const { name } = preview.recording;
    const group = el('div', 'tool-group measure');
    this.set = button('Set A at the cursor', { hidden: ' (' + name + ')' });
    this.set.addEventListener('click', () => this.setAtCursor());
    this.clear = button('Clear A', { hidden: ' (' + name + ')' });
    this.clear.hidden = true;
    this.clear.addEventListener('click', () => this.setA(null));
    this.says = el('p', 'measure-says');
    this.says.setAttribute('aria-hidden', 'true');
    group.append(this.set, this.clear, this.says);
    preview.addTools(group);
    preview.addKey('a', () => this.setAtCursor());
    preview.addEventListener('pick', (event) => this.setA(event.detail.frame));
    preview.addEventListener('cursor', () => this.measure());
    preview.addEventListener('scales', () => this.measure());
    preview.addSaying(() => (this.a === null ? '' : this.difference(this.preview.cursorFrame())));
  }

  setAtCursor() {
    const frame = this.preview.cursorFrame();
    if (frame === null) {
      announce('No cursor yet: point at the drawing, or focus it, first.');
      return;
    }
    this.setA(frame);
  }

  setA(frame) {
    this.a = frame;
    this.clear.hidden = frame === null;
    this.show();
    if (frame === null) {
      this.says.textContent = '';
      this.preview.table.showMeasure(null);
      announce('Cursor A cleared.');
      return;
    }
    announce('Cursor A at ' + momentOf(frame, this.preview.recording.frequency) + '.');
    this.measure();
  }

  // Cursors A and B on the drawing, while A is set.
  show() {
    const b = this.a === null ? null : this.preview.cursorFrame();
    this.preview.showMarks('measure', this.a === null ? [] : [{ frame: this.a, label: 'A', kind: 'a' },
      ...(b === null ? [] : [{ frame: b, label: 'B', kind: 'b' }])]);
  }

  // B - A in time and frames, and its frequency; frames alone without a frequency.
  difference(b) {
    if (b === null || this.a === null) return '';
    const { frequency } = this.preview.recording;
    const frames = b - this.a;
    const sign = frames < 0 ? '−' : '';
    const counted = count(Math.abs(frames)) + (Math.abs(frames) === 1 ? ' frame' : ' frames');
    if (!(frequency > 0)) return 'B − A: ' + sign + counted;
    const rate = frames === 0 ? '' : ', ' + (frequency / Math.abs(frames)).toLocaleString('en', { maximumFractionDigits: 3 }) + ' Hz';
    return 'B − A: ' + sign + lengthOf(Math.abs(frames), frequency) + ' (' + sign + counted + ')' + rate;
  }

  // The words above the drawing and the table's columns, for A and the cursor as B.
  async measure() {
    if (this.a === null) return;
    const token = ++this.token;
    this.show();
    const b = this.preview.cursorFrame();
    const { frequency } = this.preview.recording;
    this.says.textContent = 'A: ' + momentOf(this.a, frequency) + (b === null ? '' : '; B: ' + momentOf(b, frequency) + '; ' + this.difference(b));
    const atA = await this.preview.samplesAt(this.a).catch(() => null);
    const atB = b === null ? null : await this.preview.samplesAt(b).catch(() => null);
    if (token !== this.token || !atA) return;
    const { units } = this.preview;
    this.preview.table.showMeasure(atA.map((valueA, channel) => ({
      a: units.format(channel, valueA),
      b: atB ? units.format(channel, atB[channel]) : '',
      difference: atB ? units.format(channel, atB[channel] - valueA) : '',
    })));
  }
}
