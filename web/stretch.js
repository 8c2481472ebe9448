// The stretch of a preview to take out: typed as a start and an end, or set from the view, the
// pointer or the keys (preview.js), shaded on the drawing and said in words; exported, with the
// channels shown, by the page.
'use strict';

const stretch = (() => {
  let made = 0;

  class Stretch {
    // `view`: the preview (its recording, bounds(), x(), data and chosenChannels());
    // `onExport(format)`: 'wav', 'text' or 'sig'.
    constructor(view, onExport) {
      this.view = view;
      this.onExport = onExport;
      this.selection = null;
      this.exporting = false;
      this.overlay = ui.el('div', 'selected');
      this.overlay.hidden = true;
      this.panel = this.build(++made);
    }

    build(id) {
      const { name, frequency } = this.view.recording;
      const box = ui.el('fieldset', 'stretch');
      box.append(ui.el('legend', '', 'Take out a stretch'));
      const field = (label) => {
        const wrapper = ui.el('label', 'field', label + ' ');
        const input = ui.el('input');
        input.type = 'text';
        input.inputMode = 'decimal';
        input.autocomplete = 'off';
        input.spellcheck = false;
        input.setAttribute('aria-describedby', 'stretch-unit-' + id);
        wrapper.append(input);
        return { wrapper, input };
      };
      this.start = field('From');
      this.end = field('to');
      const form = ui.el('form', 'stretch-form');
      const apply = ui.el('button', 'secondary', 'Select');
      apply.type = 'submit';
      apply.append(ui.hiddenText(' the stretch of ' + name));
      const whole = ui.el('button', 'secondary', 'Select the view');
      whole.type = 'button';
      whole.append(ui.hiddenText(' of ' + name));
      whole.addEventListener('click', () => {
        const { first, last } = this.view.bounds();
        this.select(first, last);
      });
      form.append(this.start.wrapper, this.end.wrapper, apply, whole);
      form.addEventListener('submit', (event) => {
        event.preventDefault();
        this.selectTyped();
      });
      const unit = ui.el('p', 'hint', 'Each as a ' + (frequency > 0 ? 'time, h:mm:ss.fff' : 'frame') +
        '; the end is not included.');
      unit.id = 'stretch-unit-' + id;
      this.says = ui.el('p', 'stretch-says', 'No stretch selected.');
      this.says.setAttribute('role', 'status');
      this.says.setAttribute('aria-label', 'Stretch of ' + name);
      const exports = ui.el('div', 'actions');
      this.buttons = [['wav', 'WAV'], ['text', 'text'], ['sig', '.sig']].map(([format, label]) => {
        const button = ui.el('button', '', 'Export as ' + label);
        button.type = 'button';
        button.disabled = true;
        button.append(ui.hiddenText(' (stretch of ' + name + ')'));
        button.addEventListener('click', () => this.onExport(format));
        exports.append(button);
        return button;
      });
      box.append(form, unit, this.says, exports,
        ui.el('p', 'hint', 'An export holds the stretch of the channels shown, byte for byte what the program writes for it.'));
      return box;
    }

    // Selects frames [first, last), rounded to whole frames within the recording.
    select(first, last) {
      const { frames } = this.view.recording;
      const from = Math.max(0, Math.min(frames - 1, Math.round(first)));
      const to = Math.max(from + 1, Math.min(frames, Math.round(last)));
      this.selection = { first: from, last: to };
      this.start.input.value = this.when(from);
      this.end.input.value = this.when(to);
      this.says.textContent = 'Selected ' + this.describe();
      this.update();
      this.show();
    }

    describe() {
      const { first, last } = this.selection;
      const { frequency } = this.view.recording;
      const length = frequency > 0 ? ', ' + ui.length((last - first) / frequency, ui.momentDecimals(frequency)) : '';
      return this.when(first) + ' to ' + this.when(last) + ' (' + ui.count(last - first) +
        (last - first === 1 ? ' frame' : ' frames') + length + ').';
    }

    // A frame's time as the fields take it, or its number without a frequency.
    when(frame) {
      const { frequency } = this.view.recording;
      return frequency > 0 ? ui.time(frame / frequency, ui.momentDecimals(frequency)) : String(frame);
    }

    selectTyped() {
      const first = this.parse(this.start.input.value);
      const last = this.parse(this.end.input.value);
      const { frames } = this.view.recording;
      const problem = first === null ? 'the start is not a ' + this.unitName()
        : last === null ? 'the end is not a ' + this.unitName()
          : last <= first ? 'the end comes before the start, or at it'
            : first >= frames ? 'the start is past the recording\'s end (' + this.when(frames) + ')' : '';
      if (problem) {
        this.says.textContent = 'Not selected: ' + problem + '.';
        return;
      }
      this.select(first, Math.min(last, frames));
    }

    unitName() {
      return this.view.recording.frequency > 0 ? 'time such as 0:01:30.250' : 'frame number';
    }

    // A typed time ("h:mm:ss.fff", "m:ss", or seconds) as the frame it falls on, or a frame
    // number where the recording has no frequency; null when it is neither.
    parse(text) {
      const typed = text.trim();
      const { frequency } = this.view.recording;
      if (!(frequency > 0)) return /^\d+$/.test(typed) ? Number(typed) : null;
      const match = typed.match(/^(?:(?:(\d+):)?(\d{1,2}):)?(\d+(?:\.\d*)?)$/);
      if (!match) return null;
      const seconds = Number(match[1] || 0) * 3600 + Number(match[2] || 0) * 60 + Number(match[3]);
      return Math.round(seconds * frequency);
    }

    // The export buttons, offered once a stretch and a channel are chosen and no export runs.
    update() {
      const ready = this.selection !== null && this.view.chosenChannels().length > 0;
      for (const button of this.buttons) button.disabled = !ready || this.exporting;
    }

    setExporting(exporting) {
      this.exporting = exporting;
      this.update();
    }

    // The shading over the stretch, where the drawing shows it.
    show() {
      if (!this.selection || !this.view.data) {
        this.overlay.hidden = true;
        return;
      }
      const width = this.view.parts.traces.clientWidth;
      const left = Math.max(0, this.view.x(this.selection.first, width));
      const right = Math.min(width, this.view.x(this.selection.last, width));
      this.overlay.hidden = right <= 0 || left >= width;
      this.overlay.style.left = left + 'px';
      this.overlay.style.width = Math.max(1, right - left) + 'px';
    }
  }

  return {
    create: (view, onExport) => new Stretch(view, onExport),
  };
})();
