// Many channels: the bands' height, from compact to tall, or every channel in the drawing at
// once; and going to a channel by its number.
import { button, el, field } from '../../dom.js';

/** @typedef {import('../host.js').Host} Host */

const heights = [['compact', 'Compact'], ['normal', 'Normal'], ['tall', 'Tall'], ['fit', 'Every channel in sight']];

export class BandsTool {
  /**
   * @param {Host} host
   * @param {{ height?: string, onHeight?: (mode: string) => void }} [options]  the height to start
   *   with, kept by the page; `onHeight(mode)`: the height chosen, for the page to keep
   */
  constructor(host, { height = 'normal', onHeight = () => {} } = {}) {
    this.host = host;
    const { name, channels } = host.recording;
    const group = el('div', 'tool-group bands');
    this.height = el('select');
    for (const [mode, words] of heights) {
      const option = el('option', '', words);
      option.value = mode;
      this.height.append(option);
    }
    this.height.value = heights.some(([mode]) => mode === height) ? height : 'normal';
    host.setBandHeight(this.height.value);
    this.height.addEventListener('change', () => {
      host.setBandHeight(this.height.value);
      onHeight(this.height.value);
    });
    group.append(field('Bands', { more: ' of ' + name, control: this.height }).wrapper);
    if (channels > 1) group.append(this.buildGoToChannel(name, channels));
    host.addTools(group);
  }

  // Nothing of it runs on: its elements go with its host.
  destroy() {}

  /** @param {string} name @param {number} channels */
  buildGoToChannel(name, channels) {
    const form = el('form', 'inline-form');
    // Out-of-range numbers are answered in words, not stopped by the browser.
    form.noValidate = true;
    const { wrapper: label, input } = field('Channel', { more: ' of ' + name + ' to go to', type: 'number', className: 'short' });
    input.min = '1';
    input.max = String(channels);
    const go = button('Go', { hidden: ' to that channel of ' + name, submit: true });
    this.says = el('p', 'tool-says');
    this.says.setAttribute('role', 'status');
    form.append(label, go, this.says);
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const channel = Number(input.value);
      if (!Number.isInteger(channel) || channel < 1 || channel > channels) {
        this.says.textContent = 'No channel ' + input.value.trim() + ': the channels are 1 to ' + channels + '.';
      } else if (!this.host.revealChannel(channel - 1)) {
        this.says.textContent = 'Channel ' + channel + ' is hidden: show it in the channel table.';
      } else {
        this.says.textContent = 'Channel ' + channel + '\'s band is in sight.';
      }
    });
    return form;
  }
}
