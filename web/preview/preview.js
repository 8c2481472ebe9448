// The preview of a recording: each shown channel in a band of its own, labelled in a gutter,
// over a time axis, with a cursor that reads the time and every channel's value; zoomed and
// moved with the pointer, touch and the keyboard, down to single samples; each band scaled as
// the amplitude says and marked in its channel's units.
//
// It joins the parts that each do one job: the source of its pictures (source.js), the view
// (view.js), the bands' amplitude (amplitude.js) and units (../units.js), the painter
// (painter.js), the pointer and keys (input.js) and the channel table (channel-table.js).
// Tools over the drawing (stretch.js, goto.js, amplitude-tool.js, measure.js, markers.js,
// picture.js) use it through this interface alone:
//
//   recording                  the recording (recording.js)
//   bounds()                   the frames the view shows, { first, last }
//   setView(first, last)       shows frames [first, last)
//   centre(frame)              shows frame `frame` in the middle of the view, the cursor on it
//   cursorFrames()             the frames under the cursor, { from, to }, or null
//   cursorFrame()              the frame the cursor is on, or null
//   samplesAt(frame)           a promise of every channel's sample at frame `frame`
//   shownChannels()            the channels shown, in order (indices from 0)
//   show(channel, shown)       shows or hides a channel
//   amplitude, units           each channel's scale (amplitude.js) and units (../units.js); after
//                              changing them, rescaled()
//   viewExtremes()             each channel's lowest and highest sample in the view as drawn
//   wholeRanges()              each channel's range over the whole recording, or null
//   setBandHeight(mode)        'compact', 'normal', 'tall' or 'fit' (every channel in sight)
//   revealChannel(channel)     scrolls the drawing to channel `channel`'s band
//   table                      the channel table (channel-table.js), for the tools' columns
//   formatValues(values)       { low, high } of each channel, in its units, as the table says them
//   focus()                    focuses the drawing, the cursor's control
//   showMarks(tool, marks)     the lines tool `tool` (a name) wants drawn over the traces, in
//                              place of those it showed before: [{ frame, label?, kind }], kind
//                              'marker', 'a' or 'b' (cursors A and B)
//   showSelection(range)       tints frames [range.first, range.last) over the traces; null, none
//   addTools(node)             a tool's controls above the drawing
//   addPanel(node)             a tool's panel below the drawing
//   addKey(key, action)        a key of the tool's, with the drawing focused
//   addSaying(say)             say() gives words a screen reader hears after the cursor's time
//   drawing()                  the view as drawn, for a picture of it: { data, shown,
//                              bandHeight, ratio, colors, font, scales, frequency, channels,
//                              name, marks, selection } (painter.js draws every part from it), or null
//                              before the first picture
//   start()                    reads the recording and draws it, once its tools are added
//   close()                    done with: its reading stopped, its memory given back, its
//                              elements gone
//   events                     'view' after the view changes; 'painted' after each paint;
//                              'cursor' when the cursor moves; 'channels' when the channels shown
//                              change; 'scales' when a band's scale or units change; 'sweep' ({
//                              detail: { first, last } }) as Shift and a drag sweep frames [first,
//                              last); 'pick' ({ detail: { frame } }) at a click of a mouse
import { announce } from '../dom.js';
import * as settings from '../settings.js';
import { Units } from '../units.js';
import { Amplitude } from './amplitude.js';
import { buildParts } from './elements.js';
import { attachKeys, attachPointer } from './input.js';
import { colorsAt, fontAt, Painter } from './painter.js';
import { Readout } from './readout.js';
import { PreviewSource } from './source.js';
import { View } from './view.js';

// The bands' heights in CSS px for `shown` channels: compact, normal (the start: tall when
// there are few), tall, or every channel within the drawing's height.
const bandHeights = {
  compact: () => 24,
  normal: (shown) => Math.max(40, Math.min(180, Math.floor(360 / shown))),
  tall: () => 120,
  fit: (shown) => Math.max(3, Math.floor(viewportHeight / shown)),
};
// The most height the bands take before they scroll (.plot-scroll's max-height).
const viewportHeight = 480;
// The picture is drawn again at most this often while the pass goes on.
const refineMilliseconds = 250;


export class Preview extends EventTarget {
  // `recording`: recording.js's; `onError(message)`: a failure to say on the card.
  constructor(host, recording, onError) {
    super();
    this.recording = recording;
    this.onError = onError;
    this.view = new View(recording.frames);
    this.source = new PreviewSource(recording);
    this.amplitude = new Amplitude(recording.channels);
    this.units = new Units(recording.channels);
    this.settingsKey = settings.recordingKey(recording.name, recording.file.size);
    this.units.restore(settings.load(this.settingsKey)?.units);
    this.bandMode = 'normal';
    this.cursor = null;
    this.visible = new Array(recording.channels).fill(true);
    this.ranges = null;
    this.data = null;
    this.token = 0;
    this.pending = 0;
    this.keys = {};
    this.sayings = [];
    this.marks = new Map();
    this.selection = null;
    this.build(host);
    this.readout = new Readout(this.parts, recording.frequency);
    this.painter = new Painter(this.parts, { state: () => this.paintState(), marks: () => this.marksState(),
      painted: (whole) => this.afterPaint(whole) });
    attachPointer(this.parts.traces, this);
    attachKeys(this.parts.plot, this);
    this.watchWidth();
    this.watchLookAndPrint();
  }

  // ---- the interface for tools ----

  bounds() {
    return this.view.bounds();
  }

  setView(first, last) {
    this.view.set(first, last - first);
    this.fetch();
  }

  centre(frame) {
    const target = Math.min(this.recording.frames - 1, Math.max(0, Math.floor(frame)));
    this.view.set(Math.round(target - this.view.span / 2), this.view.span);
    this.fetch();
    this.setCursor(target + 0.5);
  }

  cursorFrames() {
    if (!this.cursor || !this.data) return null;
    const { from, to } = this.view.columnUnder(this.cursor.frame, this.columns());
    return { from, to };
  }

  cursorFrame() {
    return this.cursor && this.data ? Math.min(this.recording.frames - 1, Math.max(0, Math.floor(this.cursor.frame))) : null;
  }

  async samplesAt(frame) {
    return (await this.busyWhile(() => this.source.exactRange(frame, frame + 1))).map(({ low }) => low);
  }

  shownChannels() {
    return this.visible.map((visible, channel) => (visible ? channel : -1)).filter((channel) => channel >= 0);
  }

  show(channel, shown) {
    this.visible[channel] = shown;
    this.parts.table.showShown(this.visible);
    this.dispatchEvent(new Event('channels'));
    this.repaint();
  }

  // The band scales or units changed: drawn again, said in the table, units kept.
  rescaled() {
    this.showScales();
    settings.save(this.settingsKey, { ...(settings.load(this.settingsKey) ?? {}), units: this.units.saved() });
    this.dispatchEvent(new Event('scales'));
    this.repaint();
    if (this.cursor) this.showCursor();
  }

  viewExtremes() {
    const { data } = this;
    const { channels } = this.recording;
    const extremes = Array.from({ length: channels }, () => ({ low: Infinity, high: -Infinity }));
    if (!data) return extremes;
    for (let column = 0; column < data.columns; column++) {
      for (let channel = 0; channel < channels; channel++) {
        const low = data.mins[column * channels + channel];
        const high = data.maxs[column * channels + channel];
        if (low > high) continue;
        extremes[channel].low = Math.min(extremes[channel].low, low);
        extremes[channel].high = Math.max(extremes[channel].high, high);
      }
    }
    return extremes;
  }

  wholeRanges() {
    return this.ranges;
  }

  setBandHeight(mode) {
    if (!bandHeights[mode]) return;
    this.bandMode = mode;
    this.repaint();
  }

  revealChannel(channel) {
    const index = this.shownChannels().indexOf(channel);
    if (index < 0) return false;
    this.parts.scroll.scrollTop = index * this.layout().height;
    this.repaint();
    return true;
  }

  formatValues(values) {
    return values.map(({ low, high }, channel) => (low === high ? this.units.format(channel, low)
      : this.units.format(channel, low) + ' to ' + this.units.format(channel, high)));
  }

  focus() {
    this.parts.plot.focus();
  }

  get table() {
    return this.parts.table;
  }

  showMarks(tool, marks) {
    this.marks.set(tool, marks);
    this.repaintMarks();
  }

  showSelection(range) {
    this.selection = range ? { first: range.first, last: range.last } : null;
    this.repaintMarks();
  }

  addTools(node) {
    this.parts.tools.append(node);
  }

  addPanel(node) {
    this.parts.table.root.before(node);
  }

  addKey(key, action) {
    this.keys[key] = action;
  }

  addSaying(say) {
    this.sayings.push(say);
  }

  drawing() {
    if (!this.data) return null;
    const { screen, ...drawing } = this.paintState();
    return { ...drawing, colors: colorsAt(this.parts.canvas), font: fontAt(this.parts.axis) };
  }

  close() {
    this.closed = true;
    this.token++;
    this.resizing.disconnect();
    for (const [target, type, listener] of this.listening) target.removeEventListener(type, listener);
    this.parts.root.remove();
    return this.source.close();
  }

  // Painted again in a new look; printed, a picture of the view made at once for the printed
  // page, as a printout is made before the next animation frame (and browsers that only apply
  // the print media, as a driver's print emulation does, are heard too).
  watchLookAndPrint() {
    const printMedia = window.matchMedia('print');
    const print = (printing) => () => this.painter.setPrinting(printing);
    this.listening = [[document, 'lookchange', () => this.repaint()], [window, 'beforeprint', print(true)], [window, 'afterprint', print(false)],
      [printMedia, 'change', () => this.painter.setPrinting(printMedia.matches)]];
    for (const [target, type, listener] of this.listening) target.addEventListener(type, listener);
  }

  // ---- the parts ----

  build(host) {
    this.parts = buildParts(this.recording, {
      zoomIn: () => this.zoom(0.5, this.cursor?.frame),
      zoomOut: () => this.zoom(2, this.cursor?.frame),
      whole: () => this.showWhole(),
      show: (channel, shown) => this.show(channel, shown),
    });
    this.parts.scroll.addEventListener('scroll', () => this.repaint(), { passive: true });
    host.append(this.parts.root);
    this.showScales();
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
          announce('Reading ' + recording.name + ' for its preview.');
          // The sketch's picture first, while the pass, which read after the sketch, reads on.
          if (sketched) {
            await this.refresh();
            performance.mark('tracecvt:preview-sketched', { detail: { name: recording.name, complete: source.complete() } });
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
        const announced = !this.parts.reading.hidden;
        this.parts.reading.hidden = true;
        await this.refresh();
        if (announced) announce('Read ' + recording.name + ': its preview shows every frame.');
      } catch (error) {
        this.parts.reading.hidden = true;
        if (!this.closed) this.onError('unable to read file: ' + error.message + '; the preview was not drawn');
      }
    });
  }

  // The ranges, then the view, drawn again from what has been read.
  async refresh() {
    await this.readWholeRanges();
    await this.fetch();
  }

  // Each channel's range, which its band is drawn to until scaled otherwise; the table shows
  // them once exact.
  async readWholeRanges() {
    this.ranges = await this.source.wholeRanges();
    this.showScales();
  }

  // Each channel's units, the range over the whole recording (once exact) and the range its
  // band shows, in the table.
  showScales() {
    const { channels } = this.recording;
    const final = this.ranges && !this.reading();
    this.parts.table.showRanges(Array.from({ length: channels }, (_, channel) => {
      const whole = final ? this.ranges[channel] : null;
      return whole && whole.low <= whole.high ? { low: this.units.format(channel, whole.low), high: this.units.format(channel, whole.high) } : null;
    }));
    this.parts.table.showScales(Array.from({ length: channels }, (_, channel) => {
      const whole = this.ranges?.[channel];
      const range = whole && whole.low <= whole.high ? this.amplitude.rangeOf(channel, whole) : null;
      const value = (sample) => this.units.formatScaled(channel, sample * this.units.factorOf(channel),
        this.units.of[channel]?.decimals ?? 0);
      return {
        units: this.units.describe(channel) || 'samples',
        drawn: range ? value(range.low) + ' to ' + value(range.high) : '…',
      };
    }));
  }



  // A paint is asked for: busy until it is made.
  repaint() {
    this.painter.request();
    this.showBusy();
  }

  // A paint of the marks and the selection alone, over the bands as they are.
  repaintMarks() {
    this.painter.request(true);
    this.showBusy();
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
    if (this.pending || this.reading() || this.painter?.pending()) this.parts.root.setAttribute('aria-busy', 'true');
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
    this.dispatchEvent(new CustomEvent('view', { detail: { first, last } }));
    // Nothing to draw into, or nothing to draw: the view waits for a width, its cursor's line
    // hidden.
    if (columns < 1) {
      this.showCursor();
      return;
    }
    const stale = () => token !== this.token;
    await this.busyWhile(async () => {
      let result;
      try {
        await this.source.opening;
        result = await this.source.view(first, last, columns, stale);
        if (result && !this.ranges) await this.readWholeRanges();
      } catch (error) {
        if (!stale()) this.onError('unable to read file: ' + error.message + '; the preview was not drawn');
        return;
      }
      if (!result || stale()) return;
      this.data = { first, last, columns, width, ...result };
      this.amplitude.refit(this.viewExtremes());
      this.showScales();
      this.repaint();
      this.showBusy();
      performance.mark('tracecvt:preview-drawn', { detail: this.recording.name });
    });
  }

  // The view as drawn, what painter.js paints, and the bands on the screen (`screen`).
  paintState() {
    const { channels, frequency, name } = this.recording;
    const scales = Array.from({ length: channels }, (_, channel) => {
      const whole = this.ranges?.[channel] ?? { low: 0, high: 0 };
      return { range: this.amplitude.rangeOf(channel, whole), factor: this.units.factorOf(channel),
        label: (scaled, decimals) => this.units.formatScaled(channel, scaled, decimals) };
    });
    const screen = this.layout();
    return { data: this.data, shown: screen.shown, bandHeight: screen.height, ratio: screen.ratio, scales, frequency, channels, name,
      ...this.marksState(), screen };
  }

  // What the tools show over the traces: every tool's marks, and the selection.
  marksState() {
    return { marks: [...this.marks.values()].flat(), selection: this.selection };
  }

  // After a paint; the marks painted alone change nothing the cursor says.
  afterPaint(whole) {
    if (whole) {
      this.showCursor();
      this.dispatchEvent(new Event('painted'));
    }
    this.showBusy();
  }

  layout() {
    const ratio = window.devicePixelRatio || 1;
    const shown = this.shownChannels();
    const height = bandHeights[this.bandMode](Math.max(1, shown.length));
    const total = height * shown.length;
    return { ratio, shown, height, total, scrolled: this.parts.scroll.scrollTop, viewport: Math.min(total, viewportHeight) };
  }

  // The shown channels whose bands the drawing's scroll box shows now.
  channelsInSight() {
    const { shown, height, viewport, scrolled: top } = this.layout();
    return shown.filter((_, index) => (index + 1) * height > top && index * height < top + viewport);
  }

  // ---- the cursor ----

  hasPicture() {
    return this.data !== null;
  }

  setCursor(frame, centred = false) {
    if (!Number.isFinite(frame)) return;
    this.cursor = { frame, centred };
    this.showCursor();
    this.dispatchEvent(new Event('cursor'));
  }

  showCursor() {
    const { parts } = this;
    if (!this.cursor || !this.data) {
      parts.cursorLine.hidden = true;
      return;
    }
    const { first, last } = this.view.bounds();
    const columns = this.columns();
    // A drawing of no width has no column to put the line in; it waits for a width.
    if (!(columns >= 1)) {
      parts.cursorLine.hidden = true;
      return;
    }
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
    this.readout.show(from, to, this.formatValues(values), this.sayings.map((say) => say()), this.channelsInSight());
  }

  // V: every shown channel's value at the cursor, said at once.
  sayEveryValue() {
    this.readout.sayAll(this.shownChannels());
  }

  // The frame position under the pointer at `clientX`.
  frameAt(clientX) {
    const box = this.parts.traces.getBoundingClientRect();
    return this.view.frameAt(box.width > 0 ? (clientX - box.left) / box.width : NaN);
  }

  // An arrow key: the cursor moves a column (a frame, zoomed to samples); past the view's edge
  // the view moves a tenth of itself after it; at the recording's edge the page says so.
  step(direction) {
    if (!this.data) return;
    const { first, last } = this.view.bounds();
    const columns = Math.max(1, this.columns());
    const current = this.cursorFrame() ?? Math.floor(this.view.start + this.view.span / 2);
    const { from, to } = this.view.columnUnder(current, columns);
    const target = direction > 0 ? Math.max(to, current + 1) : Math.min(from - 1, current - 1);
    if (target < 0 || target >= this.recording.frames) {
      announce('The cursor is at the ' + (target < 0 ? 'start' : 'end') + ' of the recording.');
      return;
    }
    if (target < first || target >= last) {
      this.view.pan((direction * this.view.span) / 10);
      this.view.reveal(target);
      this.fetch();
    }
    this.setCursor(target + 0.5);
  }

  moveTo(frame) {
    const target = Math.min(this.recording.frames - 1, Math.max(0, frame));
    const { start, span } = this.view;
    this.view.reveal(target);
    if (this.view.start !== start || this.view.span !== span) this.fetch();
    this.setCursor(target + 0.5);
  }
}
