// The channels of a preview as a table: each one's units, lowest and highest sample over the
// whole recording, the range its band shows, its value at the cursor, and a checkbox that
// shows or hides it; columns that tools add after those (addColumns), hidden until they say
// something; and a button that shows every channel again.
import { button, el } from '../dom.js';

const columns = [
  ['channel', 'Channel'], ['shown', 'Shown'], ['units', 'One sample unit'], ['low', 'Lowest'], ['high', 'Highest'],
  ['drawn', 'Band shows'], ['cursor', 'At cursor'],
];

export class ChannelTable {
  /**
   * @param {string} name the recording's
   * @param {number} channels
   * @param {(channel: number, shown: boolean) => void} onShow  a checkbox or the button changed what is shown
   */
  constructor(name, channels, onShow) {
    this.root = el('div');
    const box = el('div', 'channels-box');
    const table = el('table', 'channels');
    table.append(el('caption', '', 'Channels of ' + name));
    const head = el('tr');
    for (const [, title] of columns) {
      const cell = el('th', '', title);
      cell.scope = 'col';
      head.append(cell);
    }
    this.head = head;
    table.append(el('thead'));
    table.tHead.append(head);
    const body = el('tbody');
    /** @type {({ toggle: HTMLInputElement, row: HTMLTableRowElement } & Record<string, HTMLTableCellElement>)[]} */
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
      this.rows.push(/** @type {any} */ ({ toggle, row, ...cells }));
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

  /**
   * Columns [key, title] after the others, hidden: show(rows) fills them (rows[channel][key])
   * and shows them, show(null) hides them, remove() takes them away.
   * @param {[string, string][]} added
   */
  addColumns(added) {
    const heads = added.map(([, title]) => {
      const cell = el('th', '', title);
      cell.scope = 'col';
      cell.hidden = true;
      return cell;
    });
    this.head.append(...heads);
    const cells = this.rows.map(({ row }) => added.map(() => {
      const cell = el('td');
      cell.hidden = true;
      row.append(cell);
      return cell;
    }));
    return {
      /** @param {Record<string, string>[] | null} rows */
      show: (rows) => {
        for (const head of heads) head.hidden = !rows;
        cells.forEach((row, channel) => row.forEach((cell, index) => {
          cell.hidden = !rows;
          cell.textContent = rows ? rows[channel][added[index][0]] : '';
        }));
      },
      remove: () => [...heads, ...cells.flat()].forEach((cell) => cell.remove()),
    };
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

  /** @param {string[]} said each channel's value at the cursor */
  showCursor(said) {
    said.forEach((text, channel) => {
      this.rows[channel].cursor.textContent = text;
    });
  }
}
