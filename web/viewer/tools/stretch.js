// The stretch of a preview to take out: typed as a start and an end, or set from the view, a
// Shift+drag across the drawing or the keys [ and ] (in either order); tinted on the drawing,
// said in words, shown whole on request and cleared with Escape or a button; exported, with
// the channels shown, by the page (`onExport(format, stretch, channels)`). A tool over its host
// (host.js).
import { button, el, field, hiddenText } from '../../dom.js';
import { fieldOf, frameOfTyped, lengthOf, typedTimeBefore } from '../../time.js';
import { counted } from '../../words.js';

/** @typedef {import('../host.js').Host} Host */
/** @typedef {import('../host.js').FrameRange} FrameRange */
/** @typedef {import('../host.js').CursorFrames} CursorFrames */

let made = 0;

export class StretchTool {
  /**
   * @param {Host} host
   * @param {{ name: string, label: string }[]} formats  the library's output formats an export can take
   * @param {(format: string, stretch: FrameRange, channels: number[]) => Promise<void>} onExport
   *   exports frames [first, last) of `channels` as `format`, done when the export is
   */
  constructor(host, formats, onExport) {
    this.host = host;
    this.onExport = onExport;
    /** @type {FrameRange | null} */
    this.selection = null;
    /** @type {{ start: CursorFrames, end: CursorFrames } | null} */
    this.marks = null;
    this.exporting = false;
    host.addPanel(this.build(++made, formats));
    host.addKey('[', () => this.markAtCursor('start'));
    host.addKey(']', () => this.markAtCursor('end'));
    host.addKey('Escape', () => this.clear());
    host.on('sweep', ({ first, last }) => this.select(first, last));
    host.on('channels', () => this.update());
  }

  // Nothing of it runs on: its elements, keys and listeners go with its host.
  destroy() {}

  /** @param {number} id @param {{ name: string, label: string }[]} formats */
  build(id, formats) {
    const { name, frequency } = this.host.recording;
    const box = el('fieldset', 'stretch');
    box.append(el('legend', '', 'Take out a stretch'));
    const timeField = (/** @type {string} */ label) => {
      const made = field(label, { inputMode: 'decimal' });
      made.input.setAttribute('aria-describedby', 'stretch-unit-' + id);
      return made;
    };
    this.start = timeField('From');
    this.end = timeField('to');
    const form = el('form', 'stretch-form');
    const apply = button('Select', { hidden: ' the stretch of ' + name, submit: true });
    const whole = button('Select the view', { hidden: ' of ' + name });
    whole.addEventListener('click', () => {
      const { first, last } = this.host.bounds();
      this.select(first, last);
    });
    this.showIt = button('Show the stretch', { hidden: ' of ' + name });
    this.showIt.disabled = true;
    this.showIt.addEventListener('click', () => this.selection && this.host.setView(this.selection.first, this.selection.last));
    this.clearIt = button('Clear', { hidden: ' the stretch of ' + name });
    this.clearIt.disabled = true;
    this.clearIt.addEventListener('click', () => this.clear());
    form.append(this.start.wrapper, this.end.wrapper, apply, whole, this.showIt, this.clearIt);
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      this.selectTyped();
    });
    form.addEventListener('keydown', (event) => {
      if (event.key === 'Escape' && this.selection) {
        event.preventDefault();
        this.clear();
      }
    });
    const unit = el('p', 'hint', 'Each as a ' + (frequency > 0 ? 'time, h:mm:ss.fff: a stretch starts with the first frame at or after its start' : 'frame') +
      '; the end is not included. Both empty clears the stretch.');
    unit.id = 'stretch-unit-' + id;
    this.says = el('p', 'stretch-says', 'No stretch selected.');
    this.says.setAttribute('role', 'status');
    this.says.setAttribute('aria-label', 'Stretch of ' + name);
    const exports = el('div', 'actions');
    this.buttons = formats.map(({ name: format, label }) => {
      const control = el('button', '', 'Export as ' + label);
      control.type = 'button';
      control.disabled = true;
      control.append(hiddenText(' (stretch of ' + name + ')'));
      control.addEventListener('click', () => this.exportAs(format));
      exports.append(control);
      return control;
    });
    box.append(form, unit, this.says, exports,
      el('p', 'hint', 'An export holds the stretch of the channels shown, byte for byte what the program writes for it.'));
    return box;
  }

  // Selects frames [first, last), rounded to whole frames within the recording.
  /** @param {number} first @param {number} last */
  select(first, last) {
    this.marks = null;
    const { frames } = this.host.recording;
    const from = Math.max(0, Math.min(frames - 1, Math.round(first)));
    const to = Math.max(from + 1, Math.min(frames, Math.round(last)));
    this.selection = { first: from, last: to };
    this.start.input.value = this.when(from);
    this.end.input.value = this.when(to);
    this.says.textContent = 'Selected ' + this.describe(this.selection);
    this.update();
    this.show();
  }

  clear() {
    if (!this.selection) return;
    this.selection = null;
    this.marks = null;
    this.start.input.value = '';
    this.end.input.value = '';
    this.says.textContent = 'No stretch selected.';
    this.update();
    this.show();
  }

  /** @param {FrameRange} selection */
  describe({ first, last }) {
    const { frequency } = this.host.recording;
    const length = frequency > 0 ? ', ' + lengthOf(last - first, frequency) : '';
    return this.when(first) + ' to ' + this.when(last) + ' (' + counted(last - first, 'frame') + length + ').';
  }

  /** @param {number} frame */
  when(frame) {
    return fieldOf(frame, this.host.recording.frequency);
  }

  selectTyped() {
    const { frames, frequency } = this.host.recording;
    const typed = [this.start.input.value.trim(), this.end.input.value.trim()];
    if (typed[0] === '' && typed[1] === '') {
      if (this.selection) this.clear();
      else this.says.textContent = 'No stretch selected.';
      return;
    }
    const first = frameOfTyped(typed[0], frequency);
    const last = frameOfTyped(typed[1], frequency);
    const problem = first === null ? 'the start is not a ' + this.unitName()
      : last === null ? 'the end is not a ' + this.unitName()
        : last <= first ? this.emptyStretch(typed, first) : first >= frames ? 'the start is past the recording\'s end (' + this.when(frames) + ')' : '';
    if (problem) {
      this.says.textContent = 'Not selected: ' + problem + '.';
      return;
    }
    this.select(first, Math.min(last, frames));
  }

  // Why typed ends give no frame: the end at or before the start, or no frame starting from
  // one to the other.
  /** @param {string[]} typed @param {number} first */
  emptyStretch(typed, first) {
    const { frequency } = this.host.recording;
    if (!(frequency > 0) || !typedTimeBefore(typed[0], typed[1])) return 'the end comes before the start, or at it';
    return 'no frame starts from ' + typed[0] + ' to before ' + typed[1] + ' (frames start at ' + this.when(Math.max(0, first - 1)) +
      ' and ' + this.when(first) + ')';
  }

  unitName() {
    return this.host.recording.frequency > 0 ? 'time such as 0:01:30.250' : 'frame number';
  }

  // [ and ]: the stretch starts at the cursor's first frame, or ends after its last. Each key
  // moves its own end; an end put on the wrong side of the other makes the stretch run between
  // the two cursor places, as a sweep backwards does.
  /** @param {'start' | 'end'} which */
  markAtCursor(which) {
    const under = this.host.cursorFrames();
    if (!under) return;
    const { first, last } = this.selection ?? { first: under.from, last: under.to };
    const marks = this.marks ?? { start: { from: first, to: first + 1 }, end: { from: last - 1, to: last } };
    marks[which] = under;
    const { start, end } = marks;
    if (start.from < end.to) this.select(start.from, end.to);
    else this.select(end.from, start.to);
    this.marks = marks;
  }

  // The export buttons, offered once a stretch and a channel are chosen and no export runs.
  update() {
    const ready = this.selection !== null && this.host.shownChannels().length > 0;
    for (const control of this.buttons) control.disabled = !ready || this.exporting;
    this.showIt.disabled = this.selection === null;
    this.clearIt.disabled = this.selection === null;
  }

  // Exports the stretch of the channels shown, the export buttons off while it runs.
  /** @param {string} format */
  async exportAs(format) {
    if (!this.selection || this.exporting) return;
    this.exporting = true;
    this.update();
    try {
      await this.onExport(format, this.selection, this.host.shownChannels());
    } finally {
      this.exporting = false;
      this.update();
    }
  }

  // The stretch tinted on the drawing.
  show() {
    this.host.showSelection(this.selection);
  }
}
