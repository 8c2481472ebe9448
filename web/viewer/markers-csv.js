// A recording's markers as CSV, as RFC 4180 writes it: a header line `frame,time,label`, then
// one line a marker, lines ended with CR LF, and a field that holds a comma, a quote or a line
// break between quotes, its quotes doubled. The frame decides where a marker is; the time is
// the frame's (the library's rule, time.js) for people and spreadsheets, and a marker read
// with a time and no frame is put at the first frame that starts at or after it.
import { clockOf, frameOfTyped } from '../time.js';
import { count, plural } from '../words.js';
import { markerProblem, mostMarkers } from './marker-list.js';

const header = ['frame', 'time', 'label'];
// The largest CSV file read: what the most markers take with the longest labels (a character 3
// bytes of UTF-8, a quoted field's quotes doubled), their frames and times, with room to spare.
// A larger file is refused before it is read.
export const largestCsv = 8 * 1024 * 1024;

// A CSV file that cannot be read as markers: `line` says where (from 1), the message why.
export class MarkersError extends Error {
  constructor(line, message) {
    super('line ' + line + ': ' + message);
    this.line = line;
  }
}

function quoted(field) {
  return /[",\r\n]/.test(field) ? '"' + field.replaceAll('"', '""') + '"' : field;
}

// The CSV of `markers` ({ frame, label }) of a recording sampled at `frequency` hertz (no time
// without a positive frequency).
export function markersToCsv(markers, frequency) {
  const lines = [header.join(',')];
  for (const { frame, label } of markers) {
    lines.push([String(frame), frequency > 0 ? clockOf(frame, frequency) : '', label].map(quoted).join(','));
  }
  return lines.join('\r\n') + '\r\n';
}

// The records of CSV `text`: each { line, fields }, `line` where the record starts. Lines may
// end with CR LF, LF or CR; a last line without its end is a record all the same.
function records(text) {
  const found = [];
  let fields = [];
  let field = '';
  let line = 1;
  let start = 1;
  let quoting = false;
  let afterQuote = false;
  const endField = () => {
    fields.push(field);
    field = '';
    afterQuote = false;
  };
  const endRecord = () => {
    endField();
    found.push({ line: start, fields });
    fields = [];
  };
  for (let at = 0; at < text.length; at++) {
    const char = text[at];
    if (quoting) {
      if (char === '"' && text[at + 1] === '"') {
        field += '"';
        at++;
      } else if (char === '"') {
        quoting = false;
        afterQuote = true;
      } else {
        if (char === '\n' || (char === '\r' && text[at + 1] !== '\n')) line++;
        field += char;
      }
    } else if (char === '"') {
      if (field !== '' || afterQuote) throw new MarkersError(line, 'a quote inside a field that does not start with one');
      quoting = true;
    } else if (char === ',') {
      endField();
    } else if (char === '\r' || char === '\n') {
      if (char === '\r' && text[at + 1] === '\n') at++;
      endRecord();
      line++;
      start = line;
    } else {
      if (afterQuote) throw new MarkersError(line, 'text after a field\'s closing quote');
      field += char;
    }
  }
  if (quoting) throw new MarkersError(start, 'a quote that never closes');
  if (field !== '' || fields.length || afterQuote) endRecord();
  return found;
}

// The markers of CSV `text` for a recording of `frames` frames at `frequency` hertz, in the
// file's order, or a MarkersError saying where and why it cannot be read: nothing is taken
// from a file with a fault anywhere.
export function markersFromCsv(text, frames, frequency) {
  const all = records(text.replace(/^\uFEFF/, ''));
  const [first, ...rest] = all;
  // Field by field: `"frame,time",label` is two fields, not the header.
  const heading = first ? first.fields.map((field) => field.trim().toLowerCase()) : [];
  if (heading.length !== header.length || heading.some((field, index) => field !== header[index])) {
    throw new MarkersError(1, 'the first line is not the header "frame,time,label"');
  }
  const lines = rest.filter(({ fields }) => !(fields.length === 1 && fields[0].trim() === ''));
  if (lines.length > mostMarkers) throw new MarkersError(lines[mostMarkers].line, 'more than ' + count(mostMarkers) + ' markers');
  return lines.map(({ line, fields }) => markerOf(line, fields, frames, frequency));
}

function markerOf(line, fields, frames, frequency) {
  if (fields.length !== 3) {
    throw new MarkersError(line, plural(fields.length, 'field') + ', where a marker has 3: frame, time, label');
  }
  const [frameText, timeText, label] = fields;
  let frame;
  if (frameText.trim() !== '') {
    if (!/^\d+$/.test(frameText.trim())) throw new MarkersError(line, 'the frame "' + frameText + '" is not a whole number');
    frame = Number(frameText.trim());
  } else {
    frame = frequency > 0 ? frameOfTyped(timeText, frequency) : null;
    if (frame === null) throw new MarkersError(line, 'no frame, and no time such as 0:01:30.250 to take it from');
  }
  const problem = markerProblem({ frame, label }, frames);
  if (problem) throw new MarkersError(line, problem);
  return { frame, label };
}
