// The elements of a preview: the reading's progress, the tools' row with the zoom buttons, the
// cursor's readout, the drawing (a slider for screen readers: the channels' labels in a gutter,
// the traces' canvas with the cursor's line, the scales' canvas), the time axis, the help, and
// the channel table. Made once; preview.js fills them in.
import { button, el } from '../dom.js';
import { ChannelTable } from './channel-table.js';

let made = 0;

const help = 'Point at the drawing to read values; a click sets cursor A there; the wheel or a double click zooms, dragging ' +
  'moves, Shift and dragging selects a stretch. On a touch screen: tap to read values, drag to move, pinch to zoom. With ' +
  'the drawing focused: ← and → move the cursor (a frame, zoomed to samples), the view following it; Page Up and Page ' +
  'Down move a whole view; + and − zoom; 0 shows the whole recording; Home and End go to its start and end; [ and ] ' +
  'start and end the stretch at the cursor, Escape clears it; A sets cursor A at the cursor; M adds a marker there; V ' +
  'says every channel\'s value.';

// `recording`: recording.js's; `act`: { zoomIn, zoomOut, whole, show(channel, shown) }.
export function buildParts(recording, act) {
  const { name, channels, frames } = recording;
  const parts = {};
  parts.root = el('div', 'preview');
  parts.reading = el('p', 'reading');
  parts.progress = el('progress');
  parts.progress.max = 1;
  parts.progress.value = 0;
  parts.progress.setAttribute('aria-label', 'Reading ' + name + ' for its preview');
  parts.reading.append(parts.progress, ' ', el('span', '', 'Reading the whole recording for its preview…'));
  parts.reading.hidden = true;
  parts.tools = el('div', 'view-tools');
  parts.tools.append(zoomButtons(name, act));
  parts.readout = el('p', 'readout');
  parts.readout.setAttribute('aria-hidden', 'true');
  parts.scroll = el('div', 'plot-scroll');
  parts.plot = buildPlot(parts, name, channels, frames);
  parts.scroll.append(parts.plot);
  parts.axis = el('div', 'axis');
  parts.axis.setAttribute('aria-hidden', 'true');
  parts.keys = el('p', 'keys', help);
  parts.keys.id = 'keys-' + ++made;
  parts.plot.setAttribute('aria-describedby', parts.keys.id);
  parts.table = new ChannelTable(name, channels, act.show);
  parts.root.append(parts.reading, parts.tools, parts.readout, parts.scroll, parts.axis, parts.keys, parts.table.root);
  return parts;
}

// The drawing: a slider whose value is the cursor's frame, its labels, traces and scales.
function buildPlot(parts, name, channels, frames) {
  const plot = el('div', 'plot');
  plot.tabIndex = 0;
  plot.setAttribute('role', 'slider');
  plot.setAttribute('aria-label', 'Cursor in ' + name);
  plot.setAttribute('aria-valuemin', '0');
  plot.setAttribute('aria-valuemax', String(Math.max(0, frames - 1)));
  plot.setAttribute('aria-valuenow', '0');
  parts.gutter = el('div', 'gutter');
  parts.gutter.setAttribute('aria-hidden', 'true');
  parts.labels = [];
  for (let channel = 0; channel < channels; channel++) {
    const label = el('div', 'label', 'ch ' + (channel + 1));
    label.append(el('span', 'value'));
    parts.labels.push(label);
    parts.gutter.append(label);
  }
  parts.traces = el('div', 'traces');
  parts.canvas = stickyCanvas();
  parts.cursorLine = el('div', 'cursor-line');
  parts.cursorLine.hidden = true;
  parts.traces.append(parts.canvas, parts.cursorLine);
  // Each band's scale, in a column of its own beside the traces.
  parts.scale = el('div', 'scale');
  parts.scale.setAttribute('aria-hidden', 'true');
  parts.scaleCanvas = stickyCanvas();
  parts.scale.append(parts.scaleCanvas);
  plot.append(parts.gutter, parts.traces, parts.scale);
  return plot;
}

// A canvas that stays at the top of the scroll box, painted with the bands in sight.
function stickyCanvas() {
  const canvas = el('canvas');
  canvas.style.position = 'sticky';
  canvas.style.top = '0';
  return canvas;
}

// Buttons for what the wheel and keys do, for a touch screen or a mouse without a wheel.
function zoomButtons(name, act) {
  const group = el('div', 'tool-group');
  for (const [label, action] of [['Zoom in', act.zoomIn], ['Zoom out', act.zoomOut], ['Whole recording', act.whole]]) {
    const control = button(label, { hidden: ' (' + name + ')' });
    control.addEventListener('click', action);
    group.append(control);
  }
  return group;
}
