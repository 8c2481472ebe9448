// The stretch of a preview to take out: typed as a start and an end, or set from the view, a
// Shift+drag across the drawing or the keys [ and ] (in either order); shaded on the drawing,
// said in words, shown whole on request and cleared with Escape or a button; exported, with
// the channels shown, by the page (`onExport(format)`). A tool over the preview's interface
// (preview/preview.js).
import { button, el, field, hiddenText } from './dom.js';
import { fieldOf, frameOfTyped, lengthOf, typedTimeBefore } from './time.js';
import { count } from './words.js';

let made = 0;

export class StretchTool {
  // `formats`: the library's output formats ({ name, label }) an export can take.
  constructor(preview, formats, onExport) {
    this.preview = preview;
    this.onExport = onExport;
    this.selection = null;
    this.exporting = false;
    preview.addPanel(this.build(++made, formats));
    preview.addKey('[', () => this.markAtCursor('start'));
    preview.addKey(']', () => this.markAtCursor('end'));
    preview.addKey('Escape', () => this.clear());
    preview.addEventListener('sweep', (event) => this.select(event.detail.first, event.detail.last));
    preview.addEventListener('channels', () => this.update());
  }

  build(id, formats) {
    const { name, frequency } = this.preview.recording;
    const box = el('fieldset', 'stretch');
    box.append(el('legend', '', 'Take out a stretch'));
    const timeField = (label) => {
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
      const { first, last } = this.preview.bounds();
      this.select(first, last);
    });
    this.showIt = button('Show the stretch', { hidden: ' of ' + name });
    this.showIt.disabled = true;
    this.showIt.addEventListener('click', () => this.preview.setView(this.selection.first, this.selection.last));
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
      control.addEventListener('click', () => this.onExport(format));
      exports.append(control);
      return control;
    });
    box.append(form, unit, this.says, exports,
      el('p', 'hint', 'An export holds the stretch of the channels shown, byte for byte what the program writes for it.'));
    return box;
  }

  // Selects frames [first, last), rounded to whole frames within the recording.
  select(first, last) {
    this.marks = null;
    const { frames } = this.preview.recording;
    const from = Math.max(0, Math.min(frames - 1, Math.round(first)));
    const to = Math.max(from + 1, Math.min(frames, Math.round(last)));
    this.selection = { first: from, last: to };
    this.start.input.value = this.when(from);
    this.end.input.value = this.when(to);
    this.says.textContent = 'Selected ' + this.describe();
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

  describe() {
    const { first, last } = this.selection;
    const { frequency } = this.preview.recording;
    const length = frequency > 0 ? ', ' + lengthOf(last - first, frequency) : '';
    return this.when(first) + ' to ' + this.when(last) + ' (' + count(last - first) +
      (last - first === 1 ? ' frame' : ' frames') + length + ').';
  }

  when(frame) {
    return fieldOf(frame, this.preview.recording.frequency);
  }

  selectTyped() {
    const { frames, frequency } = this.preview.recording;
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
  emptyStretch(typed, first) {
    const { frequency } = this.preview.recording;
    if (!(frequency > 0) || !typedTimeBefore(typed[0], typed[1])) return 'the end comes before the start, or at it';
    return 'no frame starts from ' + typed[0] + ' to before ' + typed[1] + ' (frames start at ' + this.when(Math.max(0, first - 1)) +
      ' and ' + this.when(first) + ')';
  }

  unitName() {
    return this.preview.recording.frequency > 0 ? 'time such as 0:01:30.250' : 'frame number';
  }

  // [ and ]: the stretch starts at the cursor's first frame, or ends after its last. Each key
  // moves its own end; an end put on the wrong side of the other makes the stretch run between
  // the two cursor places, as a sweep backwards does.
  markAtCursor(which) {
    const under = this.preview.cursorFrames();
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
    const ready = this.selection !== null && this.preview.shownChannels().length > 0;
    for (const control of this.buttons) control.disabled = !ready || this.exporting;
    this.showIt.disabled = this.selection === null;
    this.clearIt.disabled = this.selection === null;
  }

  setExporting(exporting) {
    this.exporting = exporting;
    this.update();
  }

  // The stretch tinted on the drawing.
  show() {
    this.preview.showSelection(this.selection);
  }
}
