// The preview of a recording: each shown channel in a band of its own, labelled in a gutter,
// over a time axis, with a cursor that reads the time and every channel's value; zoomed and
// moved with the pointer and the keyboard, down to single samples.
//
// It joins the parts that each do one job: the source of its pictures (source.js), the view
// (view.js), the painter (painter.js), the pointer and keys (input.js) and the channel table
// (channel-table.js). Tools over the drawing (stretch.js) use it through this interface alone:
//
//   recording                  the recording (recording.js)
//   bounds()                   the frames the view shows, { first, last }
//   setView(first, last)       shows frames [first, last)
//   xOf(frame)                 where frame position `frame` lies across the traces as drawn, in
//                              CSS px; null before the first picture
//   cursorFrames()             the frames under the cursor, { from, to }, or null
//   shownChannels()            the channels shown, in order (indices from 0)
//   addOverlay(node)           a node laid over the traces, positioned by its tool
//   addPanel(node)             a panel of the tool's below the drawing
//   addKey(key, action)        a key of the tool's, with the drawing focused
//   events                     'painted' after each paint; 'channels' when the channels shown
//                              change; 'sweep' ({ detail: { first, last } }) as Shift and a drag
//                              sweep frames [first, last)
import { button, el } from '../dom.js';
import { clockOf, momentOf } from '../time.js';
import { count } from '../words.js';
import { PreviewSource } from './source.js';
import { View } from './view.js';
import { Painter } from './painter.js';
import { ChannelTable } from './channel-table.js';
import { attachKeys, attachPointer } from './input.js';

const bandHeight = { least: 40, most: 90, total: 360 };
// The most height the bands take before they scroll (.plot-scroll's max-height).
const viewportHeight = 480;
// The picture is drawn again at most this often while the pass goes on.
const refineMilliseconds = 250;

let made = 0;

export class Preview extends EventTarget {
  // `recording`: recording.js's; `onError(message)`: a failure to say on the card.
  constructor(host, recording, onError) {
    super();
    this.recording = recording;
    this.onError = onError;
    this.view = new View(recording.frames);
    this.source = new PreviewSource(recording);
    this.cursor = null;
    this.visible = new Array(recording.channels).fill(true);
    this.ranges = null;
    this.data = null;
    this.token = 0;
    this.pending = 0;
    this.keys = {};
    this.build(host);
    this.painter = new Painter(this.parts, () => this.paintState(), () => this.afterPaint());
    attachPointer(this.parts.traces, this);
    attachKeys(this.parts.plot, this);
    this.watchWidth();
  }

  // ---- the interface for tools ----

  bounds() {
    return this.view.bounds();
  }

  setView(first, last) {
    this.view.set(first, last - first);
    this.fetch();
  }

  // As drawn: the frames of the picture on screen, which a view being fetched replaces.
  xOf(frame) {
    if (!this.data) return null;
    const { first, last } = this.data;
    return ((frame - first) / (last - first)) * this.parts.traces.clientWidth;
  }

  cursorFrames() {
    if (!this.cursor || !this.data) return null;
    const { from, to } = this.view.columnUnder(this.cursor.frame, this.columns());
    return { from, to };
  }

  shownChannels() {
    return this.visible.map((visible, channel) => (visible ? channel : -1)).filter((channel) => channel >= 0);
  }

  addOverlay(node) {
    this.parts.traces.append(node);
  }

  addPanel(node) {
    this.parts.table.root.before(node);
  }

  addKey(key, action) {
    this.keys[key] = action;
  }

  // ---- the parts ----

  build(host) {
    const { name, channels, frames } = this.recording;
    const parts = {};
    const id = ++made;
    parts.root = el('div', 'preview');
    parts.reading = el('p', 'reading');
    parts.progress = el('progress');
    parts.progress.max = 1;
    parts.progress.value = 0;
    parts.progress.setAttribute('aria-label', 'Reading ' + name + ' for its preview');
    parts.reading.append(parts.progress, ' ', el('span', '', 'Reading the whole recording for its preview…'));
    parts.reading.hidden = true;
    parts.readout = el('p', 'readout');
    parts.readout.setAttribute('aria-hidden', 'true');
    parts.scroll = el('div', 'plot-scroll');
    parts.plot = el('div', 'plot');
    parts.plot.tabIndex = 0;
    parts.plot.setAttribute('role', 'slider');
    parts.plot.setAttribute('aria-label', 'Cursor in ' + name);
    parts.plot.setAttribute('aria-valuemin', '0');
    parts.plot.setAttribute('aria-valuemax', String(Math.max(0, frames - 1)));
    parts.plot.setAttribute('aria-valuenow', '0');
    parts.gutter = el('div', 'gutter');
    parts.gutter.setAttribute('aria-hidden', 'true');
    parts.traces = el('div', 'traces');
    parts.canvas = el('canvas');
    parts.canvas.style.position = 'sticky';
    parts.canvas.style.top = '0';
    parts.cursorLine = el('div', 'cursor-line');
    parts.cursorLine.hidden = true;
    parts.traces.append(parts.canvas, parts.cursorLine);
    parts.labels = [];
    for (let channel = 0; channel < channels; channel++) {
      const label = el('div', 'label', 'ch ' + (channel + 1));
      label.append(el('span', 'value'));
      parts.labels.push(label);
      parts.gutter.append(label);
    }
    parts.plot.append(parts.gutter, parts.traces);
    parts.scroll.append(parts.plot);
    parts.axis = el('div', 'axis');
    parts.axis.setAttribute('aria-hidden', 'true');
    parts.keys = el('p', 'keys', 'Point at the drawing to read values; the wheel or a double ' +
      'click zooms, dragging moves, Shift and dragging selects a stretch. With the drawing ' +
      'focused: ← and → move the cursor (zoomed to samples) or the view, Page Up and Page Down ' +
      'move a whole view, + and − zoom, 0 shows the whole recording, Home and End go to its ' +
      'start and end, [ and ] start and end the stretch at the cursor.');
    parts.keys.id = 'keys-' + id;
    parts.plot.setAttribute('aria-describedby', parts.keys.id);
    parts.table = new ChannelTable(name, channels, (channel, shown) => this.show(channel, shown));
    parts.root.append(parts.reading, this.buildTools(), parts.readout, parts.scroll, parts.axis, parts.keys, parts.table.root);
    parts.scroll.addEventListener('scroll', () => this.painter.request(), { passive: true });
    host.append(parts.root);
    this.parts = parts;
  }

  // Buttons for what the wheel and keys do, for a touch screen or a mouse without a wheel.
  buildTools() {
    const tools = el('div', 'view-tools');
    const { name } = this.recording;
    for (const [label, act] of [['Zoom in', () => this.zoom(0.5, this.cursor?.frame)],
      ['Zoom out', () => this.zoom(2, this.cursor?.frame)], ['Whole recording', () => this.showWhole()]]) {
      const control = button(label, { hidden: ' (' + name + ')' });
      control.addEventListener('click', act);
      tools.append(control);
    }
    return tools;
  }

  show(channel, shown) {
    this.visible[channel] = shown;
    this.parts.table.showShown(this.visible);
    this.dispatchEvent(new Event('channels'));
    this.painter.request();
  }

  // ---- reading the whole recording ----

  async start() {
    const { recording, source } = this;
    const opening = source.open();
    // Busy until the picture of every frame is drawn, whatever views are drawn meanwhile.
    await this.busyWhile(async () => {
      const sketched = await opening;
      this.parts.reading.hidden = !source.hasLevels();
      this.showBusy();
      try {
        if (source.hasLevels()) {
          // The pass waits for the sketch's picture: a block being read would hold up its view
          // in the worker.
          if (sketched) {
            await this.refresh();
            performance.mark('tracecvt:preview-sketched', { detail: recording.name });
          }
          let drawnAt = performance.now();
          await source.readThrough((complete) => {
            this.parts.progress.value = recording.frames ? complete / recording.frames : 1;
            if (performance.now() - drawnAt >= refineMilliseconds) {
              drawnAt = performance.now();
              this.refresh();
            }
          });
        }
        performance.mark('tracecvt:preview-exact', { detail: recording.name });
        this.parts.reading.hidden = true;
        await this.refresh();
      } catch (error) {
        this.parts.reading.hidden = true;
        this.onError('unable to read file: ' + error.message + '; the preview was not drawn');
      }
    });
  }

  // The ranges, then the view, drawn again from what has been read.
  async refresh() {
    await this.wholeRanges();
    await this.fetch();
  }

  // Each channel's range, which its band is drawn to; the table shows them once exact.
  async wholeRanges() {
    this.ranges = await this.source.wholeRanges();
    this.parts.table.showRanges(this.ranges, !this.reading());
  }

  // Runs `work` with the preview busy: busy while any work runs, the pass reads or a paint is
  // to come, so that work finished early cannot say the preview is ready while other work
  // still draws.
  async busyWhile(work) {
    this.pending++;
    this.showBusy();
    try {
      return await work();
    } finally {
      this.pending--;
      this.showBusy();
    }
  }

  showBusy() {
    if (this.pending || this.reading() || this.painter.pending()) this.parts.root.setAttribute('aria-busy', 'true');
    else this.parts.root.removeAttribute('aria-busy');
  }

  reading() {
    return !this.parts.reading.hidden;
  }

  // ---- the view ----

  showWhole() {
    this.view.whole();
    this.fetch();
  }

  zoom(factor, anchor) {
    this.view.zoom(factor, anchor);
    this.fetch();
  }

  pan(frames) {
    this.view.pan(frames);
    if (this.cursor?.centred) this.cursor.frame = this.view.start + this.view.span / 2;
    this.fetch();
  }

  // Moves the view so that its start is frame position `start`, keeping its span.
  moveView(start) {
    this.view.set(start, this.view.span);
    this.fetch();
  }

  deviceWidth() {
    return Math.round(this.parts.traces.clientWidth * (window.devicePixelRatio || 1));
  }

  // The columns of the view as its latest drawing asked for them.
  columns() {
    return this.view.geometry(this.fetchedWidth ?? this.deviceWidth()).columns;
  }

  zoomedToSamples() {
    return this.view.zoomedToSamples(this.deviceWidth());
  }

  // A new width (the window's, or the page's as a scroll bar comes or goes) draws again; a
  // drawing with no width waits for one.
  watchWidth() {
    let asked = false;
    this.resizing = new ResizeObserver(() => {
      // Once a frame at most, however many sizes a drag of the window's edge goes through.
      if (asked) return;
      asked = true;
      requestAnimationFrame(() => {
        asked = false;
        if (this.deviceWidth() !== this.fetchedWidth) this.fetch();
      });
    });
    this.resizing.observe(this.parts.traces);
  }

  // ---- getting a view's envelope ----

  async fetch() {
    const width = this.deviceWidth();
    this.fetchedWidth = width;
    const { first, last, columns } = this.view.geometry(width);
    const token = ++this.token;
    // Nothing to draw into, or nothing to draw: the view waits for a width.
    if (columns < 1) return;
    const stale = () => token !== this.token;
    await this.busyWhile(async () => {
      let result;
      try {
        await this.source.opening;
        result = await this.source.view(first, last, columns, stale);
        if (result && !this.ranges) await this.wholeRanges();
      } catch (error) {
        if (!stale()) this.onError('unable to read file: ' + error.message + '; the preview was not drawn');
        return;
      }
      if (!result || stale()) return;
      this.data = { first, last, columns, width, ...result };
      this.painter.request();
      this.showBusy();
      performance.mark('tracecvt:preview-drawn', { detail: this.recording.name });
    });
  }

  paintState() {
    return { data: this.data, layout: this.layout(), ranges: this.ranges, frequency: this.recording.frequency, channels: this.recording.channels };
  }

  afterPaint() {
    this.showCursor();
    this.dispatchEvent(new Event('painted'));
    this.showBusy();
  }

  layout() {
    const ratio = window.devicePixelRatio || 1;
    const shown = this.shownChannels();
    const height = Math.max(bandHeight.least, Math.min(bandHeight.most, Math.floor(bandHeight.total / Math.max(1, shown.length))));
    const total = height * shown.length;
    return { ratio, shown, height, total, viewport: Math.min(total, viewportHeight) };
  }

  // ---- the cursor ----

  hasPicture() {
    return this.data !== null;
  }

  setCursor(frame, centred = false) {
    if (!Number.isFinite(frame)) return;
    this.cursor = { frame, centred };
    this.showCursor();
  }

  showCursor() {
    const { parts } = this;
    if (!this.cursor || !this.data) {
      parts.cursorLine.hidden = true;
      return;
    }
    const { first, last } = this.view.bounds();
    const columns = this.columns();
    const { from, to, column } = this.view.columnUnder(this.cursor.frame, columns);
    const width = parts.traces.clientWidth;
    parts.cursorLine.hidden = first > this.cursor.frame || this.cursor.frame >= last;
    parts.cursorLine.style.left = ((column + 0.5) / columns) * width + 'px';
    const drawn = this.data.first === first && this.data.last === last && this.data.columns === columns;
    // A view being fetched shows its cursor once drawn (the paint shows it again).
    if (drawn) this.readValues(from, to, column);
  }

  // Each channel's lowest and highest sample over frames [from, to): from the view where it
  // was read exactly, otherwise from the levels and the range's edges, read from the file.
  async readValues(from, to, column) {
    const { data } = this;
    const token = (this.cursorToken = (this.cursorToken || 0) + 1);
    let values;
    if (data.exact) {
      const { channels } = this.recording;
      values = Array.from({ length: channels }, (_, channel) => ({
        low: data.mins[column * channels + channel], high: data.maxs[column * channels + channel],
      }));
    } else {
      values = await this.busyWhile(() => this.source.exactRange(from, to)).catch(() => null);
    }
    if (token !== this.cursorToken || !values) return;
    this.showValues(from, to, values);
  }

  showValues(from, to, values) {
    const { parts } = this;
    const { frequency } = this.recording;
    const when = to - from === 1 ? momentOf(from, frequency)
      : (frequency > 0 ? clockOf(from, frequency) + ' to ' + clockOf(to - 1, frequency) + ' (frames ' : '(frames ') +
        count(from) + ' to ' + count(to - 1) + ')';
    const said = values.map(({ low, high }) => (low === high ? String(low) : low + ' to ' + high));
    parts.readout.textContent = 'Cursor: ' + when;
    said.forEach((text, channel) => {
      parts.labels[channel].lastChild.textContent = text;
    });
    parts.table.showCursor(said);
    const shown = said.map((text, channel) => 'channel ' + (channel + 1) + ': ' + text).filter((_, channel) => this.visible[channel]);
    parts.plot.setAttribute('aria-valuenow', String(from));
    parts.plot.setAttribute('aria-valuetext', when + '; ' + shown.join(', '));
  }

  // The frame position under the pointer at `clientX`.
  frameAt(clientX) {
    const box = this.parts.traces.getBoundingClientRect();
    return this.view.frameAt(box.width > 0 ? (clientX - box.left) / box.width : NaN);
  }

  // One step of an arrow key: the cursor moves a frame where the view is zoomed to samples
  // (and the view follows it), the view a tenth of itself otherwise.
  step(direction) {
    if (!this.data) return;
    if (!this.zoomedToSamples()) {
      this.pan((direction * this.view.span) / 10);
      return;
    }
    const current = this.cursor ? Math.floor(this.cursor.frame) : Math.floor(this.view.start + this.view.span / 2);
    this.moveTo(current + direction);
  }

  moveTo(frame) {
    const target = Math.min(this.recording.frames - 1, Math.max(0, frame));
    const { start, span } = this.view;
    this.view.reveal(target);
    if (this.view.start !== start || this.view.span !== span) this.fetch();
    this.setCursor(target + 0.5);
  }
}
