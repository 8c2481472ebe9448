// Going to a moment: a time (or a frame, without a frequency) typed and shown in the middle of
// the view with the cursor on it; and the view's own start and end, shown as it moves and typed
// to show just that. A tool over the preview's interface (preview.js).
import { button, el, field } from '../dom.js';
import { fieldOf, frameOfTyped } from '../time.js';

export class GoToTool {
  constructor(preview) {
    this.preview = preview;
    const { name } = preview.recording;
    const group = el('div', 'tool-group goto');
    const timeField = (label, more) => field(label, { more, inputMode: 'decimal' });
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
    this.says = el('p', 'tool-says');
    this.says.setAttribute('role', 'status');
    group.append(goForm, viewForm, this.says);
    preview.addTools(group);
    preview.addEventListener('view', (event) => this.showView(event.detail));
  }

  when(frame) {
    return fieldOf(frame, this.preview.recording.frequency);
  }

  unitName() {
    return this.preview.recording.frequency > 0 ? 'a time such as 0:01:30.250' : 'a frame number';
  }

  goTo() {
    const { frames } = this.preview.recording;
    const frame = frameOfTyped(this.moment.input.value, this.preview.recording.frequency);
    if (frame === null) {
      this.says.textContent = 'Not shown: that is not ' + this.unitName() + '.';
    } else if (frame >= frames) {
      this.says.textContent = 'Not shown: the recording ends at ' + this.when(frames) + '.';
    } else {
      this.says.textContent = 'Showing ' + this.when(frame) + ', the cursor on it.';
      this.preview.centre(frame);
    }
  }

  showTyped() {
    const { frames, frequency } = this.preview.recording;
    const first = frameOfTyped(this.from.input.value, frequency);
    const last = frameOfTyped(this.to.input.value, frequency);
    const problem = first === null ? 'the start is not ' + this.unitName()
      : last === null ? 'the end is not ' + this.unitName()
        : last <= first ? 'the end comes before the start, or at it'
          : first >= frames ? 'the recording ends at ' + this.when(frames) : '';
    if (problem) {
      this.says.textContent = 'Not shown: ' + problem + '.';
      return;
    }
    this.says.textContent = '';
    this.preview.setView(first, Math.min(last, frames));
  }

  // The view's bounds in the fields, unless one is being typed in.
  showView({ first, last }) {
    for (const [part, frame] of [[this.from, first], [this.to, last]]) {
      if (document.activeElement !== part.input) part.input.value = this.when(frame);
    }
  }
}
