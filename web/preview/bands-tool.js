// Many channels: the bands' height, from compact to tall, or every channel in the drawing at
// once; and going to a channel by its number. A tool over the preview's interface (preview.js).
import { el, hiddenText } from '../dom.js';

const heights = [['compact', 'Compact'], ['normal', 'Normal'], ['tall', 'Tall'], ['fit', 'Every channel in sight']];

export class BandsTool {
  // `onHeight(mode)`: the height chosen, for the page to keep.
  constructor(preview, { height = 'normal', onHeight = () => {} } = {}) {
    this.preview = preview;
    const { name, channels } = preview.recording;
    const group = el('div', 'tool-group bands');
    const label = el('label', 'field', 'Bands');
    label.append(hiddenText(' of ' + name), ' ');
    this.height = el('select');
    for (const [mode, words] of heights) {
      const option = el('option', '', words);
      option.value = mode;
      this.height.append(option);
    }
    this.height.value = heights.some(([mode]) => mode === height) ? height : 'normal';
    preview.setBandHeight(this.height.value);
    this.height.addEventListener('change', () => {
      preview.setBandHeight(this.height.value);
      onHeight(this.height.value);
    });
    label.append(this.height);
    group.append(label);
    if (channels > 1) group.append(this.buildGoToChannel(name, channels));
    preview.addTools(group);
  }

  buildGoToChannel(name, channels) {
    const form = el('form', 'inline-form');
    // Out-of-range numbers are answered in words, not stopped by the browser.
    form.noValidate = true;
    const label = el('label', 'field', 'Channel');
    label.append(hiddenText(' of ' + name + ' to go to'), ' ');
    const input = el('input');
    input.type = 'number';
    input.min = '1';
    input.max = String(channels);
    input.className = 'short';
    label.append(input);
    const go = el('button', 'secondary', 'Go');
    go.type = 'submit';
    go.append(hiddenText(' to that channel of ' + name));
    this.says = el('p', 'tool-says');
    this.says.setAttribute('role', 'status');
    form.append(label, go, this.says);
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      const channel = Number(input.value);
      if (!Number.isInteger(channel) || channel < 1 || channel > channels) {
        this.says.textContent = 'No channel ' + input.value.trim() + ': the channels are 1 to ' + channels + '.';
      } else if (!this.preview.revealChannel(channel - 1)) {
        this.says.textContent = 'Channel ' + channel + ' is hidden: show it in the channel table.';
      } else {
        this.says.textContent = 'Channel ' + channel + '\'s band is in sight.';
      }
    });
    return form;
  }
}
