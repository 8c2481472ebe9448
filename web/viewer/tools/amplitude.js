// Amplitude: each channel's band zoomed, moved, fitted to the view (once, or on every view) or
// back to the whole recording's range, one channel at a time or every shown one; and the
// channel's units, what one sample unit stands for. A tool over its host (host.js), whose
// bands, scales, cursor and table then say values in those units.
import { button, el, field, hiddenText } from '../../dom.js';
import { nounOf } from '../../words.js';

/** @typedef {import('../host.js').Host} Host */

export class AmplitudeTool {
  /** @param {Host} host */
  constructor(host) {
    this.host = host;
    const { name, channels } = host.recording;
    const box = el('fieldset', 'tool-panel amplitude');
    box.append(el('legend', '', 'Amplitude and units'));
    this.which = el('select');
    this.which.append(new Option('every shown channel', 'all'));
    for (let channel = 0; channel < channels; channel++) this.which.append(new Option('channel ' + (channel + 1), String(channel)));
    const which = field('Of', { more: ' ' + name + ':', control: this.which }).wrapper;
    const actions = el('div', 'actions');
    /** @param {string} label @param {string} more @param {(chosen: number[]) => boolean} action */
    const act = (label, more, action) => {
      const control = button(label, { hidden: more + ' (' + name + ')' });
      control.addEventListener('click', () => this.apply(action));
      actions.append(control);
    };
    act('Taller', ' traces', (chosen) => host.zoomBands(chosen, 2));
    act('Shorter', ' traces', (chosen) => host.zoomBands(chosen, 0.5));
    act('Up', ': move the traces up', (chosen) => host.moveBands(chosen, 0.25));
    act('Down', ': move the traces down', (chosen) => host.moveBands(chosen, -0.25));
    act('Fit to the view', '', (chosen) => host.fitBands(chosen, this.follow.checked));
    act('Whole recording\'s range', '', (chosen) => {
      const done = host.wholeBands(chosen);
      if (done) this.follow.checked = false;
      return done;
    });
    const follow = el('label', 'field');
    this.follow = el('input');
    this.follow.type = 'checkbox';
    this.follow.addEventListener('change', () => this.apply((chosen) => host.fitBands(chosen, this.follow.checked)));
    follow.append(this.follow, ' Fit every view');
    follow.append(hiddenText(' (' + name + ')'));
    actions.append(follow);
    box.append(which, actions, this.buildUnits(name));
    this.says = el('p', 'tool-says');
    this.says.setAttribute('role', 'status');
    box.append(this.says);
    host.addPanel(box);
  }

  // Nothing of it runs on: its elements and listeners go with its host.
  destroy() {}

  // What one sample unit stands for: a factor and a unit's name, for the channels chosen.
  /** @param {string} name */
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
    return this.which.value === 'all' ? this.host.shownChannels() : [Number(this.which.value)];
  }

  chosenWords() {
    return this.which.value === 'all' ? 'every shown channel' : 'channel ' + (Number(this.which.value) + 1);
  }

  /** @param {(chosen: number[]) => boolean} action a change of the chosen bands; false before the ranges are known */
  apply(action) {
    if (!action(this.chosen())) {
      this.says.textContent = 'Not yet: the preview is still being drawn.';
      return;
    }
    this.says.textContent = 'The bands of ' + this.chosenWords() + ' show ' + this.shownRange() + '.';
  }

  // What the first chosen channel's band shows now, in its units.
  shownRange() {
    const chosen = this.chosen();
    const [channel] = chosen;
    if (channel === undefined) return 'nothing: no channel is shown';
    return this.host.bandRangeWords(channel) + (chosen.length > 1 ? ' (channel ' + (channel + 1) + ')' : '');
  }

  setUnits() {
    const channels = this.chosen();
    const problem = this.host.setUnits(channels, this.factor.value, this.unit.value);
    if (problem) {
      this.says.textContent = 'Units not set: ' + problem + '.';
      return;
    }
    const units = channels.length ? this.host.describeUnits(channels[0]) : '';
    const words = this.chosenWords();
    this.says.textContent = units ? 'One sample unit of ' + words + ' is ' + units + '.'
      : words[0].toUpperCase() + words.slice(1) + ' now ' + nounOf(channels.length, 'says', 'say') + ' sample units.';
  }

  // The fields show the units of the channel chosen.
  showUnits() {
    const [channel] = this.chosen();
    const units = channel === undefined ? null : this.host.unitsOf(channel);
    this.factor.value = units ? units.factor : '';
    this.unit.value = units ? units.unit : '';
  }
}
