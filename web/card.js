// A recording's card: its name with Remove, its size and facts, the program's lines about it,
// its conversions with their progress, Cancel and status, what converting keeps, and room for
// its preview. Only elements and what they say: what its buttons do is given (`actions`).
import { button, el, hiddenText } from './dom.js';
import { canWriteFolders } from './capabilities.js';
import { isRecordingName } from './recording.js';
import { durationOf } from './time.js';
import { nounOf, plural, size } from './words.js';

const gibibyte = 1024 * 1024 * 1024;

/** @typedef {{ ok: boolean, announcement: string, message: string, output: string }} Check */

export class Card {
  /**
   * @param {{ id: number, name: string, folder: string, shownName: string, size: number }} recording
   *   its file's name, the folder it came from, both as the page names it, and its bytes
   * @param {{ name: string, label: string }[]} formats  the formats the program converts to
   * @param {{ remove: () => void, convert: (format: string) => void, cancel: () => void }} actions
   */
  constructor({ id, name, folder, shownName, size: bytes }, formats, actions) {
    this.shownName = shownName;
    this.root = el('li', 'card');
    this.title = el('h2', 'name');
    this.title.id = 'recording-' + id;
    // Focused when the recording is chosen again.
    this.title.tabIndex = -1;
    this.root.setAttribute('aria-labelledby', this.title.id);
    if (folder) this.title.append(el('span', 'folder', folder + '/'));
    this.title.append(name);
    this.remove = button('Remove', { hidden: ' ' + shownName + ' from the page' });
    this.remove.addEventListener('click', actions.remove);
    const head = el('div', 'card-head');
    head.append(this.title, this.remove);
    this.facts = el('p', 'facts', size(bytes));
    this.lines = el('pre', 'lines');
    this.note = el('p', 'note');
    this.note.hidden = true;
    const row = el('div', 'actions');
    /** @type {Record<string, HTMLButtonElement>} */
    this.convert = {};
    for (const { name: format, label } of formats) {
      const control = el('button', 'to-' + format, 'Convert to ' + label);
      control.type = 'button';
      control.append(hiddenText(' (' + shownName + ')'));
      control.disabled = true;
      control.addEventListener('click', () => actions.convert(format));
      this.convert[format] = control;
      row.append(control);
    }
    this.progress = el('progress');
    this.progress.max = 1;
    this.progress.value = 0;
    this.progress.hidden = true;
    this.cancel = button('Cancel', { className: 'cancel', hidden: ' (' + shownName + ')' });
    this.cancel.hidden = true;
    this.cancel.addEventListener('click', actions.cancel);
    // What a whole conversion holds, whatever the preview shows.
    this.keeps = el('span', 'hint keeps', 'Converting keeps every channel and frame.');
    row.append(this.progress, this.cancel, this.keeps);
    // Each card says how its conversions went in a live region of its own.
    this.status = el('pre', 'status');
    this.status.setAttribute('role', 'status');
    this.status.setAttribute('aria-label', 'Status of ' + shownName);
    this.previewHost = el('div', 'preview-host');
    this.root.append(head, this.facts, this.lines, this.note, row, this.status, this.previewHost);
  }

  /** @param {string} line @param {string} [kind] */
  setStatus(line, kind = 'status') {
    this.status.replaceChildren(el('span', kind, line));
  }

  /** @param {string} line @param {string} kind */
  addLine(line, kind) {
    this.lines.append(el('span', 'line ' + kind, line), '\n');
  }

  /** @param {boolean} busy */
  setBusy(busy) {
    if (busy) this.root.setAttribute('aria-busy', 'true');
    else this.root.removeAttribute('aria-busy');
  }

  /** A file that could not be opened: why, and no size, which a folder or a file gone has none worth saying. @param {string} why */
  showUnopened(why) {
    this.facts.textContent = '';
    this.addLine('unable to open file: ' + why, 'error');
  }

  /**
   * The lines the program prints for this file, less its progress lines: the header's
   * announcement and each refusal; its size, channels and length; and where its text may pass
   * what a browser gathering downloads in memory holds.
   * @param {{ name: string, size: number, channels: number, frequency: number, frames: number, textBound: number,
   *   checks: Record<string, Check> }} recording
   */
  showFacts({ name, size: bytes, channels, frequency, frames, textBound, checks }) {
    const { wav, text } = checks;
    const facts = [size(bytes)];
    if (text.ok) facts.push(plural(channels, 'channel'), durationOf(frames, frequency));
    this.facts.textContent = facts.join(' · ');
    const announcement = text.announcement || wav.announcement;
    if (!isRecordingName(name)) {
      this.addLine(name + ' is not named like a recording (.sig): it is read as one all the same, so check ' +
        'that its channels and frequency look right.', 'warning');
    }
    if (announcement) this.addLine(announcement, 'announcement');
    if (!wav.ok) this.addLine(wav.message, 'refusal');
    if (!text.ok && text.message !== wav.message) this.addLine(text.message, 'refusal');
    this.enableConversions(checks);
    if (text.ok && !canWriteFolders() && textBound > gibibyte) {
      this.note.hidden = false;
      this.note.textContent = 'Its text may pass 1 GiB. This browser gathers an output in ' +
        'memory before saving it, which may not hold that much; a Chromium-based browser writes ' +
        'it straight into a folder.';
    }
  }

  /** @param {Record<string, Check>} checks */
  enableConversions(checks) {
    for (const [format, control] of Object.entries(this.convert)) control.disabled = !checks[format].ok;
  }

  /**
   * Next to the conversions: that they keep every channel, said the more plainly when the
   * preview hides `hidden` of them.
   * @param {number} hidden
   */
  showKeeps(hidden) {
    this.keeps.textContent = hidden === 0 ? 'Converting keeps every channel and frame.'
      : 'Converting keeps every channel, ' + nounOf(hidden, 'the hidden one', 'the ' + hidden + ' hidden ones') +
        ' too: to leave ' + nounOf(hidden, 'it', 'them') + ' out, export a stretch below.';
  }

  /** A button that shows the preview when asked for. @param {() => void} show */
  offerPreview(show) {
    const offer = button('Show its preview', { hidden: ' (' + this.shownName + ')' });
    offer.addEventListener('click', () => {
      offer.remove();
      show();
    });
    this.previewHost.append(offer);
  }

  // Brought into sight, its heading focused and marked for a while.
  showAgain() {
    this.root.classList.add('again');
    this.title.focus();
    setTimeout(() => this.root.classList.remove('again'), 4000);
  }

  // Converting: its progress and Cancel shown, Remove and the conversions off.
  beginWork() {
    this.remove.disabled = true;
    Object.assign(this.progress, { hidden: false, value: 0 });
    this.progress.setAttribute('aria-label', 'Converting ' + this.shownName);
    this.cancel.hidden = false;
    for (const control of Object.values(this.convert)) control.disabled = true;
    this.setStatus('converting…');
  }

  /** Done: the conversions the checks allow offered again. @param {Record<string, Check>} checks */
  endWork(checks) {
    this.remove.disabled = false;
    const cancelHadFocus = document.activeElement === this.cancel;
    this.progress.hidden = true;
    this.cancel.hidden = true;
    this.enableConversions(checks);
    // Keyboard users stay where they were: Cancel is gone, so on to the card's first button.
    if (cancelHadFocus) Object.values(this.convert).find((control) => !control.disabled)?.focus();
  }

  /** @param {number} done @param {number} total */
  showProgress(done, total) {
    this.progress.value = total > 0 ? done / total : 1;
  }
}
