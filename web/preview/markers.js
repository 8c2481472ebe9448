// Markers: moments of a recording marked with a label, added at the cursor (the key M or the
// button), listed by time to go to, rename and remove, shown on the drawing, a stretch made
// from one to the next; saved as CSV and read back from it (markers-csv.js); kept for the
// recording in the browser's storage. Nothing leaves the computer. A tool over the preview's
// interface (preview.js); the stretch tool (stretch.js) takes the stretches.
import { button, el, field, hiddenText } from '../dom.js';
import { largestCsv, longestLabel, markersFromCsv, markersToCsv, MarkersError, mostMarkers } from '../markers-csv.js';
import * as settings from '../settings.js';
import { momentOf } from '../time.js';
import { count, size } from '../words.js';

let made = 0;

export class MarkerTool {
  // `stretch`: the preview's stretch tool; `save(blob, suffix)`: saves the markers' CSV as the
  // page saves an output, the recording's name and `suffix` its name ("_markers.csv").
  constructor(preview, stretch, save) {
    this.preview = preview;
    this.stretch = stretch;
    this.save = save;
    this.markers = [];
    this.key = settings.recordingKey(preview.recording.name, preview.recording.file.size);
    this.build();
    this.restore();
    preview.addKey('m', () => this.addAtCursor());
  }

  build() {
    const { name } = this.preview.recording;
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
      const [file] = this.importer.files;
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
    this.preview.addPanel(box);
  }

  addAtCursor() {
    const frame = this.preview.cursorFrame();
    if (frame === null) {
      this.tell('No marker added: point at the drawing, or focus it, for a cursor first.');
      return;
    }
    if (this.markers.length >= mostMarkers) {
      this.tell('No marker added: this recording has ' + count(mostMarkers) + ' markers, the most it can have. Remove some first.');
      return;
    }
    const label = this.label.value.trim() || 'Marker ' + (this.markers.length + 1);
    const when = momentOf(frame, this.preview.recording.frequency);
    if (this.add([{ frame, label: label.slice(0, longestLabel) }]) === 0) {
      this.tell('No marker added: "' + label + '" is at ' + when + ' already.');
      return;
    }
    this.label.value = '';
    this.tell('Added "' + label + '" at ' + when + '.');
  }

  // Those of `markers` not in the list yet, each once.
  fresh(markers) {
    const held = new Set(this.markers.map(identity));
    return markers.filter((marker) => !held.has(identity(marker)) && held.add(identity(marker)));
  }

  // Adds those of `markers` not in the list yet, which the caller made sure fit in it; how
  // many were added.
  add(markers) {
    const fresh = this.fresh(markers);
    for (const { frame, label } of fresh) this.markers.push({ frame, label });
    this.changed();
    return fresh.length;
  }

  remove(marker) {
    const index = this.markers.indexOf(marker);
    const hadFocus = this.table.contains(document.activeElement);
    this.markers = this.markers.filter((held) => held !== marker);
    this.changed();
    // The keyboard stays in the list: on the next marker's Remove, or the one before.
    if (hadFocus) (this.removers[index] ?? this.removers[index - 1] ?? this.label).focus();
    this.tell('Removed "' + marker.label + '".');
  }

  rename(marker, label) {
    marker.label = label.slice(0, longestLabel);
    this.markers.sort(byTime);
    this.keep();
    this.show();
  }

  // The stretch from `marker` to the next one (or to the recording's end).
  selectToNext(marker) {
    const next = this.markers.find((held) => held.frame > marker.frame);
    this.stretch.select(marker.frame, next ? next.frame : this.preview.recording.frames);
  }

  changed() {
    this.markers.sort(byTime);
    this.keep();
    this.showList();
    this.show();
  }

  // ---- the list ----

  showList() {
    const { frequency } = this.preview.recording;
    const { name } = this.preview.recording;
    this.table.hidden = this.markers.length === 0;
    const head = el('tr');
    for (const title of ['Time', 'Label']) head.append(Object.assign(el('th', '', title), { scope: 'col' }));
    const actions = el('th');
    actions.scope = 'col';
    actions.append(hiddenText('Actions'));
    head.append(actions);
    const rows = this.markers.map((marker, index) => {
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
      const act = (text, action) => {
        const control = button(text, { hidden: ' (marker ' + (index + 1) + ' of ' + name + ')' });
        control.addEventListener('click', action);
        actions.append(control, ' ');
      };
      act('Go to', () => this.preview.centre(marker.frame));
      act('Select to the next', () => this.selectToNext(marker));
      act('Remove', () => this.remove(marker));
      row.append(time, labelCell, actions);
      return row;
    });
    this.removers = rows.map((row) => row.cells[2].lastElementChild);
    const caption = this.table.caption;
    this.table.replaceChildren(caption, el('thead'), el('tbody'));
    this.table.tHead.append(head);
    this.table.tBodies[0].append(...rows);
  }

  // The markers on the drawing (the list says them to a screen reader).
  show() {
    this.preview.showMarks('markers', this.markers.map(({ frame, label }) => ({ frame, label, kind: 'marker' })));
  }

  // ---- kept in the browser ----

  restore() {
    const kept = settings.load(this.key)?.markers;
    if (!Array.isArray(kept)) return;
    const { frames } = this.preview.recording;
    this.add(kept.filter((item) => Array.isArray(item) && Number.isInteger(item[0]) && item[0] >= 0 && item[0] < frames &&
      typeof item[1] === 'string' && item[1].length <= longestLabel).slice(0, mostMarkers).map(([frame, label]) => ({ frame, label })));
  }

  keep() {
    const kept = settings.save(this.key, { ...(settings.load(this.key) ?? {}), markers: this.markers.map(({ frame, label }) => [frame, label]) });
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
    const text = markersToCsv(this.markers, this.preview.recording.frequency);
    await this.save(new Blob([text], { type: 'text/csv' }), '_markers.csv');
  }

  async importCsv(file) {
    const refuse = (why) => this.tell('Markers not read from ' + file.name + ': ' + why + '. Nothing was changed.');
    // Refused unread: no list of markers is that large.
    if (file.size > largestCsv) {
      refuse('it is ' + size(file.size) + ', where ' + count(mostMarkers) + ' markers with labels of ' + longestLabel +
        ' characters take ' + size(largestCsv) + ' at most');
      return;
    }
    let read;
    try {
      read = markersFromCsv(await file.text(), this.preview.recording.frames, this.preview.recording.frequency);
    } catch (error) {
      refuse(error instanceof MarkersError ? error.message : 'the browser cannot read it');
      return;
    }
    const fresh = this.fresh(read).length;
    if (this.markers.length + fresh > mostMarkers) {
      refuse('with its ' + count(fresh) + ' new markers this recording would have ' + count(this.markers.length + fresh) +
        ', more than the ' + count(mostMarkers) + ' it can have');
      return;
    }
    this.add(read);
    this.tell('Read ' + count(read.length) + (read.length === 1 ? ' marker' : ' markers') + ' from ' + file.name + '; ' +
      count(fresh) + ' new.');
  }

  // Said in the tool's status, which a screen reader announces; while the browser keeps
  // nothing, with that said each time.
  tell(message) {
    const unkept = this.unkept ? 'This browser does not let the page keep anything: the markers will not be kept after ' +
      'the page is closed. Save them as CSV to keep them.' : '';
    this.says.textContent = [message, unkept].filter(Boolean).join(' ');
  }
}

// A marker as the list tells it from another: its frame and label.
function identity({ frame, label }) {
  return frame + '\n' + label;
}

function byTime(a, b) {
  return a.frame - b.frame || a.label.localeCompare(b.label);
}
