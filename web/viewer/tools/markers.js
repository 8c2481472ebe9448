// Markers: moments of a recording marked with a label, added at the cursor (the key M or the
// button), listed by time to go to, rename and remove, shown on the drawing, a stretch made
// from one to the next; saved as CSV and read back from it (markers-csv.js); kept in the
// recording's stored record. Nothing leaves the computer. The list and its limits are the
// marker list's (marker-list.js); a tool over its host (host.js); the stretch tool takes the
// stretches.
import { button, el, field, hiddenText } from '../../dom.js';
import { momentOf } from '../../time.js';
import { count, counted, size } from '../../words.js';
import { longestLabel, MarkerList, mostMarkers } from '../marker-list.js';
import { largestCsv, markersFromCsv, markersToCsv, MarkersError } from '../markers-csv.js';

/** @typedef {import('../host.js').Host} Host */
/** @typedef {import('../marker-list.js').Marker} Marker */

let made = 0;

export class MarkerTool {
  /**
   * @param {Host} host
   * @param {{ select: (first: number, last: number) => void }} stretch  the preview's stretch tool
   * @param {(blob: Blob, suffix: string) => Promise<void>} save  saves the markers' CSV as the page
   *   saves an output, the recording's name and `suffix` its name ("_markers.csv")
   */
  constructor(host, stretch, save) {
    this.host = host;
    this.stretch = stretch;
    this.save = save;
    this.markers = new MarkerList(host.recording.frames);
    this.unkept = false;
    this.closed = false;
    /** @type {HTMLElement[]} */
    this.removers = [];
    this.build();
    const kept = host.kept('markers');
    if (kept !== undefined) {
      this.markers.restore(kept);
      this.changed();
    }
    host.addKey('m', () => this.addAtCursor());
  }

  destroy() {
    this.closed = true;
  }

  build() {
    const { name } = this.host.recording;
    const box = el('fieldset', 'tool-panel markers');
    box.append(el('legend', '', 'Markers'));
    const form = el('form', 'inline-form');
    const label = field('Label', { more: ' of a new marker in ' + name });
    this.label = label.input;
    // As long as a label is kept, so that every list saved reads back.
    this.label.maxLength = longestLabel;
    const add = button('Add at the cursor', { hidden: ' (markers of ' + name + ')', submit: true });
    form.append(label.wrapper, add);
    form.addEventListener('submit', (event) => {
      event.preventDefault();
      this.addAtCursor();
    });
    const exportIt = button('Save as CSV', { hidden: ' (markers of ' + name + ')' });
    exportIt.addEventListener('click', () => this.exportCsv());
    const importIt = el('span', 'picker');
    this.importer = el('input');
    this.importer.type = 'file';
    this.importer.accept = '.csv,text/csv';
    this.importer.className = 'visually-hidden';
    this.importer.id = 'import-markers-' + ++made;
    const importLabel = el('label', 'button secondary', 'Read from CSV…');
    importLabel.htmlFor = this.importer.id;
    importLabel.append(hiddenText(' (markers of ' + name + ')'));
    this.importer.addEventListener('keydown', (event) => {
      if (event.key === 'Enter') {
        event.preventDefault();
        this.importer.click();
      }
    });
    this.importer.addEventListener('change', () => {
      const [file] = this.importer.files ?? [];
      this.importer.value = '';
      if (file) this.importCsv(file);
    });
    importIt.append(this.importer, importLabel);
    this.table = el('table', 'marker-list');
    this.table.append(el('caption', 'visually-hidden', 'Markers of ' + name));
    this.table.hidden = true;
    this.says = el('p', 'tool-says');
    this.says.setAttribute('role', 'status');
    box.append(form, exportIt, importIt, this.table, this.says,
      el('p', 'hint', 'M adds a marker at the cursor. Markers are kept in this browser for this recording; as CSV, frame,time,label. ' +
        'A recording has ' + count(mostMarkers) + ' markers at most, a label ' + longestLabel + ' characters.'));
    this.host.addPanel(box);
  }

  addAtCursor() {
    const frame = this.host.cursorFrame();
    if (frame === null) {
      this.tell('No marker added: point at the drawing, or focus it, for a cursor first.');
      return;
    }
    if (this.markers.full()) {
      this.tell('No marker added: this recording has ' + count(mostMarkers) + ' markers, the most it can have. Remove some first.');
      return;
    }
    const label = this.label.value.trim() || 'Marker ' + (this.markers.length + 1);
    const when = momentOf(frame, this.host.recording.frequency);
    if (this.markers.add([{ frame, label }]).added === 0) {
      this.tell('No marker added: "' + label + '" is at ' + when + ' already.');
      return;
    }
    this.changed();
    this.label.value = '';
    this.tell('Added "' + label + '" at ' + when + '.');
  }

  /** @param {Readonly<Marker>} marker */
  remove(marker) {
    const index = this.markers.held().indexOf(marker);
    const hadFocus = this.table.contains(document.activeElement);
    this.markers.remove(marker);
    this.changed();
    // The keyboard stays in the list: on the next marker's Remove, or the one before.
    if (hadFocus) (this.removers[index] ?? this.removers[index - 1] ?? this.label).focus();
    this.tell('Removed "' + marker.label + '".');
  }

  /** @param {Readonly<Marker>} marker @param {string} label */
  rename(marker, label) {
    this.markers.rename(marker, label);
    this.keep();
    this.show();
  }

  /** The stretch from `marker` to the next one (or to the recording's end). @param {Readonly<Marker>} marker */
  selectToNext(marker) {
    const next = this.markers.next(marker);
    this.stretch.select(marker.frame, next ? next.frame : this.host.recording.frames);
  }

  changed() {
    this.keep();
    this.showList();
    this.show();
  }

  // ---- the list ----

  showList() {
    const { name, frequency } = this.host.recording;
    const markers = this.markers.held();
    this.table.hidden = markers.length === 0;
    const head = el('tr');
    for (const title of ['Time', 'Label']) head.append(Object.assign(el('th', '', title), { scope: 'col' }));
    const actions = el('th');
    actions.scope = 'col';
    actions.append(hiddenText('Actions'));
    head.append(actions);
    const rows = markers.map((marker, index) => {
      const row = el('tr');
      const time = el('td', 'time', momentOf(marker.frame, frequency));
      const label = el('input');
      label.type = 'text';
      label.maxLength = longestLabel;
      label.value = marker.label;
      label.setAttribute('aria-label', 'Label of marker ' + (index + 1) + ' of ' + name + ', at ' + momentOf(marker.frame, frequency));
      // Printed, the label as text, its line breaks too (a field has none).
      const printed = el('span', 'printed', marker.label);
      label.addEventListener('change', () => {
        this.rename(marker, label.value);
        printed.textContent = marker.label;
      });
      const labelCell = el('td');
      labelCell.append(label, printed);
      const actions = el('td', 'go');
      const act = (/** @type {string} */ text, /** @type {() => void} */ action) => {
        const control = button(text, { hidden: ' (marker ' + (index + 1) + ' of ' + name + ')' });
        control.addEventListener('click', action);
        actions.append(control, ' ');
        return control;
      };
      act('Go to', () => this.host.centre(marker.frame));
      act('Select to the next', () => this.selectToNext(marker));
      this.removers[index] = act('Remove', () => this.remove(marker));
      row.append(time, labelCell, actions);
      return row;
    });
    this.removers.length = rows.length;
    const caption = this.table.caption;
    this.table.replaceChildren(caption, el('thead'), el('tbody'));
    this.table.tHead.append(head);
    this.table.tBodies[0].append(...rows);
  }

  // The markers on the drawing (the list says them to a screen reader).
  show() {
    this.host.showMarks('markers', this.markers.list().map(({ frame, label }) => ({ frame, label, kind: 'marker' })));
  }

  // ---- kept for the recording ----

  keep() {
    if (this.closed) return;
    const kept = this.host.keep('markers', this.markers.saved());
    if (!kept && !this.unkept) {
      this.unkept = true;
      this.tell('');
    }
  }

  // ---- as CSV ----

  async exportCsv() {
    if (this.markers.length === 0) {
      this.tell('No markers to save yet.');
      return;
    }
    const text = markersToCsv(this.markers.list(), this.host.recording.frequency);
    await this.save(new Blob([text], { type: 'text/csv' }), '_markers.csv');
  }

  /** @param {File} file */
  async importCsv(file) {
    const refuse = (/** @type {string} */ why) => this.tell('Markers not read from ' + file.name + ': ' + why + '. Nothing was changed.');
    // Refused unread: no list of markers is that large.
    if (file.size > largestCsv) {
      refuse('it is ' + size(file.size) + ', where ' + count(mostMarkers) + ' markers with labels of ' + longestLabel +
        ' characters take ' + size(largestCsv) + ' at most');
      return;
    }
    let read;
    try {
      read = markersFromCsv(await file.text(), this.host.recording.frames, this.host.recording.frequency);
    } catch (error) {
      if (!this.closed) refuse(error instanceof MarkersError ? error.message : 'the browser cannot read it');
      return;
    }
    if (this.closed) return;
    const added = this.markers.add(read);
    if (added.wouldHave !== undefined) {
      refuse('with its ' + count(added.wouldHave - this.markers.length) + ' new markers this recording would have ' +
        count(added.wouldHave) + ', more than the ' + count(mostMarkers) + ' it can have');
      return;
    }
    this.changed();
    this.tell('Read ' + counted(read.length, 'marker') + ' from ' + file.name + '; ' + count(added.added) + ' new.');
  }

  /**
   * Said in the tool's status, which a screen reader announces; while the browser keeps
   * nothing, with that said each time.
   * @param {string} message
   */
  tell(message) {
    const unkept = this.unkept ? 'This browser does not let the page keep anything: the markers will not be kept after ' +
      'the page is closed. Save them as CSV to keep them.' : '';
    this.says.textContent = [message, unkept].filter(Boolean).join(' ');
  }
}
