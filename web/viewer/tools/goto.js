// Going to a moment: a time, or a frame by its number ("#7500"; any number without a
// frequency), typed and shown in the middle of the view with the cursor on it; and the view's
// own start and end, shown as it moves and typed (times or frames too) to show just that. A
// tool over its host (host.js).
import { button, el, field } from '../../dom.js';
import { count } from '../../words.js';
import { fieldOf, momentOf, momentOfTyped } from '../../time.js';

/** @typedef {import('../host.js').Host} Host */
/** @typedef {import('../host.js').FrameRange} FrameRange */

let tools = 0;

export class GoToTool {
  /** @param {Host} host */
  constructor(host) {
    this.host = host;
    const { name, frequency } = host.recording;
    const id = 'goto-help-' + ++tools;
    const group = el('div', 'tool-group goto');
    const timeField = (/** @type {string} */ label, /** @type {string} */ more) => {
      const made = field(label, { more, inputMode: frequency > 0 ? 'text' : 'numeric' });
      made.input.setAttribute('aria-describedby', id);
      return made;
    };
    this.moment = timeField('Go to', ' a moment of ' + name);
    const goForm = el('form', 'inline-form');
    goForm.append(this.moment.wrapper, button('Go', { hidden: ' to that moment of ' + name, submit: true }));
    goForm.addEventListener('submit', (event) => {
      event.preventDefault();
      this.goTo();
    });
    this.from = timeField('Show', ' the view of ' + name + ' from');
    this.to = timeField('to', ' (end of the view of ' + name + ')');
    const viewForm = el('form', 'inline-form');
    viewForm.append(this.from.wrapper, this.to.wrapper, button('Show', { hidden: ' that stretch of ' + name, submit: true }));
    viewForm.addEventListener('submit', (event) => {
      event.preventDefault();
      this.showTyped();
    });
    const help = el('p', 'tool-help', frequency > 0 ? 'A time as h:mm:ss.fff, m:ss or seconds; a frame as #7500.'
      : 'A frame by its number: 7500 or #7500.');
    help.id = id;
    this.says = el('p', 'tool-says');
    this.says.setAttribute('role', 'status');
    group.append(goForm, viewForm, help, this.says);
    host.addTools(group);
    host.on('view', (bounds) => this.showView(bounds));
  }

  // Nothing of it runs on: its elements and listeners go with its host.
  destroy() {}

  /** @param {number} frame */
  when(frame) {
    return fieldOf(frame, this.host.recording.frequency);
  }

  unitName() {
    return this.host.recording.frequency > 0 ? 'a time such as 0:01:30.250 or a frame such as #7500' : 'a frame number';
  }

  // Where the recording ends, said as `typed` was: in frames or in time.
  /** @param {{ byNumber: boolean }} typed */
  endWords({ byNumber }) {
    const { frames, frequency } = this.host.recording;
    if (byNumber || !(frequency > 0)) return frames > 0 ? 'the recording\'s frames are 0 to ' + count(frames - 1) : 'the recording has no frames';
    return 'the recording ends at ' + this.when(frames);
  }

  goTo() {
    const { frames, frequency } = this.host.recording;
    const typed = momentOfTyped(this.moment.input.value, frequency);
    if (typed === null) {
      this.says.textContent = 'Not shown: that is not ' + this.unitName() + '.';
    } else if (typed.frame >= frames) {
      this.says.textContent = 'Not shown: ' + this.endWords(typed) + '.';
    } else {
      this.says.textContent = 'Showing ' + momentOf(typed.frame, frequency) + ', the cursor on it.';
      this.host.centre(typed.frame);
    }
  }

  showTyped() {
    const { frames, frequency } = this.host.recording;
    const first = momentOfTyped(this.from.input.value, frequency);
    const last = momentOfTyped(this.to.input.value, frequency);
    const problem = first === null ? 'the start is not ' + this.unitName()
      : last === null ? 'the end is not ' + this.unitName()
        : last.frame <= first.frame ? 'the end comes before the start, or at it'
          : first.frame >= frames ? this.endWords(first) : '';
    if (problem) {
      this.says.textContent = 'Not shown: ' + problem + '.';
      return;
    }
    this.says.textContent = '';
    this.host.setView(first.frame, Math.min(last.frame, frames));
  }

  // The view's bounds in the fields, unless one is being typed in.
  /** @param {FrameRange} bounds */
  showView({ first, last }) {
    /** @type {[{ input: HTMLInputElement }, number][]} */
    const fields = [[this.from, first], [this.to, last]];
    for (const [part, frame] of fields) {
      if (document.activeElement !== part.input) part.input.value = this.when(frame);
    }
  }
}
