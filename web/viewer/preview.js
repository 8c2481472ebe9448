// The preview of a recording: each shown channel in a band of its own, labelled in a gutter,
// over a time axis, with a cursor that reads the time and every channel's value; zoomed and
// moved with the pointer, touch and the keyboard, down to single samples; each band scaled as
// the amplitude says and marked in its channel's units.
//
// It joins the parts that each do one job and holds what they share: the source of its
// pictures (source.js) and their fetching (fetching.js), the view (view.js) and its moves
// (navigation.js), the cursor (cursor.js), the bands' amplitude (amplitude.js), units
// (units.js), layout (band-layout.js) and scales in words (scale-words.js), the painter
// (painter.js), which draws what the tools mark over the traces too, the pointer and keys
// (input.js), the busy state (busy.js), the whole recording's reading (whole-read.js) and what
// makes it draw again (watching.js). Its tools reach it through their hosts (host.js) alone.
import { Amplitude } from './amplitude.js';
import { BandLayout } from './band-layout.js';
import { Busy } from './busy.js';
import { Cursor } from './cursor.js';
import { buildParts } from './elements.js';
import { Fetcher } from './fetching.js';
import { attachKeys, attachPointer } from './input.js';
import { Navigation } from './navigation.js';
import { Painter } from './painter.js';
import { Readout } from './readout.js';
import { bandRangeWords, showScales } from './scale-words.js';
import { PreviewSource } from './source.js';
import { Units } from './units.js';
import { View } from './view.js';
import { watchRedraws } from './watching.js';
import { readWhole } from './whole-read.js';

/** @typedef {import('../recording.js').Recording} Recording */
/** @typedef {ReturnType<typeof import('./record.js').openRecord>} RecordingRecord */
/** @typedef {{ low: number, high: number }} Extremes */
/**
 * The view's envelope as fetched: each column's lowest and highest samples, channel by channel.
 * @typedef {{ first: number, last: number, columns: number, width: number, mins: Int16Array,
 *   maxs: Int16Array, finished: number, exact: boolean }} ViewData
 */

export class Preview {
  /**
   * @param {HTMLElement} container where its elements go
   * @param {Recording} recording
   * @param {{ onError: (message: string) => void, record: RecordingRecord }} options  a failure
   *   to say on the card; the recording's stored record, which keeps its units
   */
  constructor(container, recording, { onError, record }) {
    this.recording = recording;
    this.onError = onError;
    this.record = record;
    this.events = new EventTarget();
    this.closed = false;
    this.view = new View(recording.frames);
    this.source = new PreviewSource(recording);
    this.amplitude = new Amplitude(recording.channels);
    this.units = new Units(recording.channels);
    this.units.restore(/** @type {any} */ (record.kept('units')));
    this.visible = new Array(recording.channels).fill(true);
    /** @type {Extremes[] | null} each channel's range over the whole recording */
    this.ranges = null;
    /** @type {ViewData | null} */
    this.data = null;
    /** @type {Record<string, () => void>} the tools' keys */
    this.keys = {};
    /** @type {(() => string)[]} the tools' words for a screen reader */
    this.sayings = [];
    this.navigation = new Navigation(this);
    this.parts = buildParts(recording, {
      zoomIn: () => this.navigation.zoom(0.5, this.cursor.at?.frame),
      zoomOut: () => this.navigation.zoom(2, this.cursor.at?.frame),
      whole: () => this.navigation.whole(),
      show: (channel, shown) => this.show(channel, shown),
    });
    this.bands = new BandLayout(this.parts.scroll);
    this.painter = new Painter(this.parts, { state: () => this.paintState(), painted: (whole) => this.afterPaint(whole) });
    this.busy = new Busy(this.parts.root, () => this.reading() || this.painter.pending());
    this.readout = new Readout(this.parts, recording.frequency);
    this.cursor = new Cursor(this);
    this.fetcher = new Fetcher(this);
    this.parts.scroll.addEventListener('scroll', () => this.repaint(), { passive: true });
    container.append(this.parts.root);
    this.showScales();
    const intents = this.intents();
    attachPointer(this.parts.traces, intents);
    attachKeys(this.parts.plot, intents);
    this.stopWatching = watchRedraws(this);
  }

  /**
   * Tells the tools' hosts of `type`.
   * @param {keyof import('./host.js').HostEvents} type
   * @param {unknown} [detail]
   */
  emit(type, detail) {
    this.events.dispatchEvent(new CustomEvent(type, { detail }));
  }

  // Reads the recording and draws it, once its tools are added.
  start() {
    return readWhole(this);
  }

  // Done with: its reading stopped, its memory given back, its elements gone.
  close() {
    this.closed = true;
    this.fetcher.stop();
    this.stopWatching();
    this.parts.root.remove();
    return this.source.close();
  }

  // ---- what the hosts ask ----

  hasPicture() {
    return this.data !== null;
  }

  /** @param {number} frame */
  async samplesAt(frame) {
    return (await this.busy.while(() => this.source.exactRange(frame, frame + 1))).map(({ low }) => low);
  }

  shownChannels() {
    return this.visible.map((visible, channel) => (visible ? channel : -1)).filter((channel) => channel >= 0);
  }

  /** @param {number} channel @param {boolean} shown */
  show(channel, shown) {
    this.visible[channel] = shown;
    this.parts.table.showShown(this.visible);
    this.emit('channels');
    this.repaint();
  }

  /**
   * Changes the bands' scales with `change(wholes)`, given every channel's whole range, then
   * draws and says them again; false, changing nothing, before the ranges are known.
   * @param {(wholes: Extremes[]) => void} change
   */
  rescale(change) {
    if (!this.ranges) return false;
    change(this.ranges);
    this.rescaled();
    return true;
  }

  /**
   * Sets the units of `channels` from a typed factor and unit: the problem, or ''.
   * @param {number[]} channels @param {string} factor @param {string} unit
   */
  setUnits(channels, factor, unit) {
    for (const channel of channels) {
      const problem = this.units.set(channel, factor, unit);
      if (problem) return problem;
    }
    this.rescaled();
    return '';
  }

  // The band scales or units changed: drawn again, said in the table, units kept.
  rescaled() {
    this.showScales();
    this.record.keep('units', this.units.saved());
    this.emit('scales');
    this.repaint();
    if (this.cursor.at) this.cursor.show();
  }

  /** @param {number} channel */
  bandRangeWords(channel) {
    return bandRangeWords(this, channel);
  }

  /** @param {string} mode */
  setBandHeight(mode) {
    if (this.bands.setMode(mode)) this.repaint();
  }

  /** @param {number} channel */
  revealChannel(channel) {
    const shown = this.shownChannels();
    const index = shown.indexOf(channel);
    if (index < 0) return false;
    this.bands.scrollTo(shown, index);
    this.repaint();
    return true;
  }

  /**
   * Tool `tool`'s marks over the traces, in place of those it showed before; painted alone.
   * @param {import('./host.js').MarkingTool} tool @param {import('./host.js').Mark[]} marks
   */
  showMarks(tool, marks) {
    this.painter.showMarks(tool, marks);
    this.busy.show();
  }

  /** The stretch tinted over the traces, or none. @param {import('./host.js').FrameRange | null} range */
  showSelection(range) {
    this.painter.showSelection(range);
    this.busy.show();
  }

  drawing() {
    return this.painter.drawing();
  }

  // ---- reading and drawing ----

  // The ranges, then the view, drawn again from what has been read.
  async refresh() {
    await this.readWholeRanges();
    await this.fetcher.fetch();
  }

  // Each channel's range, which its band is drawn to until scaled otherwise; the table shows
  // them once exact.
  async readWholeRanges() {
    this.ranges = await this.source.wholeRanges();
    this.showScales();
  }

  showScales() {
    showScales(this.parts.table, { units: this.units, amplitude: this.amplitude, ranges: this.ranges,
      final: this.ranges !== null && !this.reading() });
  }

  // Whether the whole recording is still being read.
  reading() {
    return !this.parts.reading.hidden;
  }

  // A paint is asked for: busy until it is made.
  repaint() {
    this.painter.request();
    this.busy.show();
  }

  /** The view as drawn, what painter.js paints, and the bands on the screen (`screen`). @returns {import('./painter.js').PaintState} */
  paintState() {
    const { channels, frequency, name } = this.recording;
    const scales = Array.from({ length: channels }, (_, channel) => {
      const whole = this.ranges?.[channel] ?? { low: 0, high: 0 };
      return { range: this.amplitude.rangeOf(channel, whole), factor: this.units.factorOf(channel),
        label: (/** @type {number} */ scaled, /** @type {number} */ decimals) => this.units.formatScaled(channel, scaled, decimals) };
    });
    const screen = this.bands.of(this.shownChannels());
    return { data: this.data, shown: screen.shown, bandHeight: screen.height, ratio: screen.ratio, scales, frequency, channels, name, screen };
  }

  // After a paint; the marks painted alone change nothing the cursor says.
  /** @param {boolean} whole */
  afterPaint(whole) {
    if (whole) {
      this.cursor.show();
      this.emit('painted');
    }
    this.busy.show();
  }

  /** What the pointer and keys ask for (input.js). @returns {import('./input.js').Intents} */
  intents() {
    const { navigation, cursor } = this;
    return {
      frames: this.recording.frames,
      hasPicture: () => this.hasPicture(),
      frameAt: (clientX) => cursor.frameAt(clientX),
      place: () => navigation.place(),
      zoom: (factor, anchor) => navigation.zoom(factor, anchor),
      zoomAtCursor: (factor) => navigation.zoom(factor, cursor.at?.frame),
      whole: () => navigation.whole(),
      moveView: (start) => navigation.moveTo(start),
      pan: (views) => navigation.pan(views * this.view.span),
      pinch: (start, span, factor, at) => navigation.pinch(start, span, factor, at),
      point: (frame) => cursor.set(frame),
      appear: () => cursor.appear(),
      step: (direction) => cursor.step(direction),
      goTo: (frame) => cursor.moveTo(frame),
      sayEveryValue: () => cursor.sayEveryValue(),
      sweep: (first, last) => this.emit('sweep', { first, last }),
      pick: (frame) => this.emit('pick', { frame }),
      keyAction: (key) => this.keys[key] ?? this.keys[key.toLowerCase()],
    };
  }
}
