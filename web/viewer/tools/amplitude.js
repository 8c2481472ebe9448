// Amplitude: each channel's band zoomed, moved, fitted to the view (once, or on every view) or
// back to the whole recording's range, one channel at a time or every shown one; and the
// channel's units, what one sample unit stands for. A tool over the preview's interface
// (preview.js), whose bands, scales, cursor and table then say values in those units.
import { button, el, field, hiddenText } from '../../dom.js';

export class AmplitudeTool {
  constructor(preview) {
    this.preview = preview;
    const { name, channels } = preview.recording;
    const box = el('fieldset', 'tool-panel amplitude');
    box.append(el('legend', '', 'Amplitude and units'));
    this.which = el('select');
    this.which.append(new Option('every shown channel', 'all'));
    for (let channel = 0; channel < channels; channel++) this.which.append(new Option('channel ' + (channel + 1), String(channel)));
    const which = field('Of', { more: ' ' + name + ':', control: this.which }).wrapper;
    const actions = el('div', 'actions');
    const act = (label, more, action) => {
      const control = button(label, { hidden: more + ' (' + name + ')' });
      control.addEventListener('click', () => this.apply(action));
      actions.append(control);
    };
    act('Taller', ' traces', (chosen, wholes) => preview.amplitude.zoom(chosen, 2, wholes));
    act('Shorter', ' traces', (chosen, wholes) => preview.amplitude.zoom(chosen, 0.5, wholes));
    act('Up', ': move the traces up', (chosen, wholes) => preview.amplitude.move(chosen, 0.25, wholes));
    act('Down', ': move the traces down', (chosen, wholes) => preview.amplitude.move(chosen, -0.25, wholes));
    act('Fit to the view', '', (chosen) => preview.amplitude.fit(chosen, preview.viewExtremes(), this.follow.checked));
    act('Whole recording\'s range', '', (chosen) => {
      this.follow.checked = false;
      preview.amplitude.whole(chosen);
    });
    const follow = el('label', 'field');
    this.follow = el('input');
    this.follow.type = 'checkbox';
    this.follow.addEventListener('change', () => this.apply((chosen) => preview.amplitude.fit(chosen, preview.viewExtremes(), this.follow.checked)));
    follow.append(this.follow, ' Fit every view');
    follow.append(hiddenText(' (' + name + ')'));
    actions.append(follow);
    box.append(which, actions, this.buildUnits(name));
    this.says = el('p', 'tool-says');
    this.says.setAttribute('role', 'status');
    box.append(this.says);
    preview.addPanel(box);
  }

  // What one sample unit stands for: a factor and a unit's name, for the channels chosen.
  buildUnits(name) {
    const form = el('form', 'inline-form');
    const factor = field('One sample unit is', { more: ' (factor, ' + name + ')', inputMode: 'decimal', className: 'short' });
    this.factor = factor.input;
    const unit = field('Unit (µV, mmHg…)', { more: ' (' + name + ')', className: 'short' });
    this.unit = unit.input;
    const set = button('Set units', { hidden: ' (' + name + ')', submit: true });
    form.append(factor.wrapper, unit.wrapper, set);
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      this.setUnits();
    });
    this.which.addEventListener('change', () => this.showUnits());
    return form;
  }

  chosen() {
    return this.which.value === 'all' ? this.preview.shownChannels() : [Number(this.which.value)];
  }

  chosenWords() {
    return this.which.value === 'all' ? 'every shown channel' : 'channel ' + (Number(this.which.value) + 1);
  }

  apply(action) {
    const wholes = this.preview.wholeRanges();
    if (!wholes) {
      this.says.textContent = 'Not yet: the preview is still being drawn.';
      return;
    }
    action(this.chosen(), wholes);
    this.preview.rescaled();
    this.says.textContent = 'The bands of ' + this.chosenWords() + ' show ' + this.shownRange() + '.';
  }

  // What the first chosen channel's band shows now, in its units.
  shownRange() {
    const [channel] = this.chosen();
    if (channel === undefined) return 'nothing: no channel is shown';
    return this.preview.table.rows[channel].drawn.textContent + (this.chosen().length > 1 ? ' (channel ' + (channel + 1) + ')' : '');
  }

  setUnits() {
    const channels = this.chosen();
    for (const channel of channels) {
      const problem = this.preview.units.set(channel, this.factor.value, this.unit.value);
      if (problem) {
        this.says.textContent = 'Units not set: ' + problem + '.';
        return;
      }
    }
    this.preview.rescaled();
    const units = channels.length ? this.preview.units.describe(channels[0]) : '';
    this.says.textContent = units ? 'One sample unit of ' + this.chosenWords() + ' is ' + units + '.'
      : this.chosenWords()[0].toUpperCase() + this.chosenWords().slice(1) + ' now ' + (channels.length === 1 ? 'says' : 'say') + ' sample units.';
  }

  // The fields show the units of the channel chosen.
  showUnits() {
    const [channel] = this.chosen();
    const units = channel === undefined ? null : this.preview.units.of[channel];
    this.factor.value = units ? units.text : '';
    this.unit.value = units ? units.unit : '';
  }
}
