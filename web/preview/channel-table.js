// The channels of a preview as a table: each one's lowest and highest sample over the whole
// recording, its value at the cursor, and a checkbox that shows or hides it; and a button that
// shows every channel again.
import { button, el } from '../dom.js';

export class ChannelTable {
  // `onShow(channel, shown)`: a checkbox or the button changed what is shown.
  constructor(name, channels, onShow) {
    this.root = el('div');
    const box = el('div', 'channels-box');
    const table = el('table', 'channels');
    table.append(el('caption', '', 'Channels of ' + name));
    const head = el('tr');
    for (const title of ['Channel', 'Shown', 'Lowest', 'Highest', 'At cursor']) {
      const cell = el('th', '', title);
      cell.scope = 'col';
      head.append(cell);
    }
    table.append(el('thead'));
    table.tHead.append(head);
    const body = el('tbody');
    this.rows = [];
    for (let channel = 0; channel < channels; channel++) {
      const row = el('tr');
      const title = el('th', '', String(channel + 1));
      title.scope = 'row';
      const toggle = el('input');
      toggle.type = 'checkbox';
      toggle.checked = true;
      toggle.setAttribute('aria-label', 'Show channel ' + (channel + 1));
      toggle.addEventListener('change', () => onShow(channel, toggle.checked));
      const shown = el('td');
      shown.append(toggle);
      const cells = { low: el('td'), high: el('td'), cursor: el('td') };
      row.append(title, shown, cells.low, cells.high, cells.cursor);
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
  }

  // The checkboxes as `visible` says.
  showShown(visible) {
    visible.forEach((shown, channel) => {
      this.rows[channel].toggle.checked = shown;
    });
    this.showAll.hidden = visible.every(Boolean);
  }

  // Each channel's range, or "…" while it is not known for sure.
  showRanges(ranges, final) {
    ranges.forEach(({ low, high }, channel) => {
      const known = final && low <= high;
      this.rows[channel].low.textContent = known ? String(low) : '…';
      this.rows[channel].high.textContent = known ? String(high) : '…';
    });
  }

  showCursor(said) {
    said.forEach((text, channel) => {
      this.rows[channel].cursor.textContent = text;
    });
  }
}
