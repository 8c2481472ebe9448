// The channels of a preview as a table: each one's units, lowest and highest sample over the
// whole recording, the range its band shows, its value at the cursor, and a checkbox that
// shows or hides it; the values at cursors A and B and their difference once A is set; and a
// button that shows every channel again.
import { button, el } from '../dom.js';

const columns = [
  ['channel', 'Channel'], ['shown', 'Shown'], ['units', 'One sample unit'], ['low', 'Lowest'], ['high', 'Highest'],
  ['drawn', 'Band shows'], ['cursor', 'At cursor'], ['a', 'At A'], ['b', 'At B'], ['difference', 'B − A'],
];
const measureColumns = ['a', 'b', 'difference'];

export class ChannelTable {
  // `onShow(channel, shown)`: a checkbox or the button changed what is shown.
  constructor(name, channels, onShow) {
    this.root = el('div');
    const box = el('div', 'channels-box');
    const table = el('table', 'channels');
    table.append(el('caption', '', 'Channels of ' + name));
    const head = el('tr');
    this.heads = {};
    for (const [key, title] of columns) {
      const cell = el('th', '', title);
      cell.scope = 'col';
      this.heads[key] = cell;
      head.append(cell);
    }
    table.append(el('thead'));
    table.tHead.append(head);
    const body = el('tbody');
    this.rows = [];
    for (let channel = 0; channel < channels; channel++) {
      const row = el('tr');
      const cells = {};
      for (const [key] of columns) cells[key] = el(key === 'channel' ? 'th' : 'td');
      cells.channel.textContent = String(channel + 1);
      cells.channel.scope = 'row';
      const toggle = el('input');
      toggle.type = 'checkbox';
      toggle.checked = true;
      toggle.setAttribute('aria-label', 'Show channel ' + (channel + 1));
      toggle.addEventListener('change', () => onShow(channel, toggle.checked));
      cells.shown.append(toggle);
      row.append(...Object.values(cells));
      body.append(row);
      this.rows.push({ toggle, ...cells });
    }
    table.append(body);
    box.append(table);
    const tools = el('div', 'channel-tools');
    this.showAll = button('Show every channel');
    this.showAll.hidden = true;
    this.showAll.addEventListener('click', () => this.rows.forEach((_, channel) => onShow(channel, true)));
    tools.append(this.showAll);
    this.root.append(box, tools);
    this.showMeasure(null);
  }

  // The checkboxes as `visible` says.
  showShown(visible) {
    visible.forEach((shown, channel) => {
      this.rows[channel].toggle.checked = shown;
    });
    this.showAll.hidden = visible.every(Boolean);
  }

  // Each channel's range as words, { low, high }, or null ("…") while not known for sure.
  showRanges(ranges) {
    ranges.forEach((range, channel) => {
      this.rows[channel].low.textContent = range ? range.low : '…';
      this.rows[channel].high.textContent = range ? range.high : '…';
    });
  }

  // Each channel's { units, drawn }.
  showScales(scales) {
    scales.forEach(({ units, drawn }, channel) => {
      this.rows[channel].units.textContent = units;
      this.rows[channel].drawn.textContent = drawn;
    });
  }

  showCursor(said) {
    said.forEach((text, channel) => {
      this.rows[channel].cursor.textContent = text;
    });
  }

  // The values at A and B and B − A of each channel ({ a, b, difference } as words), or null
  // to hide those columns.
  showMeasure(measures) {
    for (const key of measureColumns) {
      this.heads[key].hidden = !measures;
      for (const [channel, row] of this.rows.entries()) {
        row[key].hidden = !measures;
        row[key].textContent = measures ? measures[channel][key] : '';
      }
    }
  }
}
