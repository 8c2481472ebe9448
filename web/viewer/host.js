// The host a tool over the preview is given: the only way a tool reaches the preview, its
// view, cursor, bands, units, channel table and the recording's stored record. Its members are
// the Host type below, which `tsc --checkJs` (CTest web_types) holds every tool to: a tool that
// reaches past them (the preview's view, its parts, another tool's cells) fails the build.
// Each tool gets a host of its own (toolHost), which keeps what the tool added, its elements,
// keys, sayings, columns, marks and listeners, so that release() takes them all away again.

/** @typedef {import('./preview.js').Preview} Preview */

/**
 * The recording as a tool knows it: its name and shape, not its file.
 * @typedef {object} RecordingFacts
 * @property {string} name
 * @property {number} channels
 * @property {number} frequency
 * @property {number} frames
 */

/** Frames [first, last). @typedef {{ first: number, last: number }} FrameRange */

/** The frames under the cursor, [from, to). @typedef {{ from: number, to: number }} CursorFrames */

/**
 * The kinds of mark the painter draws, each its own way: a marker, cursor A, cursor B.
 * @typedef {'marker' | 'a' | 'b'} MarkKind
 */

/**
 * A mark a tool wants drawn over the traces, on the screen, in pictures and printed: a line of
 * its kind at frame `frame`'s middle, with `label` beside it where it fits.
 * @typedef {{ frame: number, label?: string, kind: MarkKind }} Mark
 */

/**
 * The tools that mark the traces: the markers, and cursors A and B.
 * @typedef {'markers' | 'measure'} MarkingTool
 */

/**
 * What each of the host's events hands its listeners.
 * @typedef {object} HostEvents
 * @property {FrameRange} view      the view changed to frames [first, last)
 * @property {void} painted         a picture was painted
 * @property {void} cursor          the cursor moved
 * @property {void} channels        the channels shown changed
 * @property {void} scales          a band's scale or units changed
 * @property {FrameRange} sweep     Shift and a drag sweep frames [first, last)
 * @property {{ frame: number }} pick   a click of a mouse at frame `frame`
 */

/**
 * The words of columns a tool added to the channel table: show(rows) fills them, a row a
 * channel keyed by column; show(null) hides them.
 * @typedef {{ show: (rows: Record<string, string>[] | null) => void }} TableColumns
 */

/**
 * The kinds of what the recording's stored record keeps.
 * @typedef {'markers' | 'units'} RecordKind
 */

/**
 * The view as drawn, for a picture of it: painter.js paints every part from it, as it paints
 * the screen.
 * @typedef {object} Drawing
 * @property {{ mins: Int16Array, maxs: Int16Array, columns: number, first: number, last: number,
 *   finished: number, width: number }} data  the view's envelope, `width` device px wide
 * @property {number[]} shown          the channels shown, in order
 * @property {number} bandHeight       a band's height on the screen, CSS px
 * @property {number} ratio            device px a CSS px
 * @property {Record<string, string>} colors  the look's colours, by painter.js's names
 * @property {{ family: string, size: number }} font  the axis's font (size in CSS px)
 * @property {{ range: { low: number, high: number }, factor: number,
 *   label: (scaled: number, decimals: number) => string }[]} scales
 * @property {number} frequency
 * @property {number} channels
 * @property {string} name
 * @property {Mark[]} marks            every tool's marks
 * @property {FrameRange | null} selection  the stretch tinted
 */

/**
 * @typedef {object} Host
 * @property {Readonly<RecordingFacts>} recording
 * @property {() => FrameRange} bounds                 the frames the view shows
 * @property {(first: number, last: number) => void} setView   shows frames [first, last)
 * @property {(frame: number) => void} centre           frame `frame` in the view's middle, the cursor on it
 * @property {() => number | null} cursorFrame          the frame the cursor is on
 * @property {() => CursorFrames | null} cursorFrames   the frames under the cursor
 * @property {(frame: number) => Promise<number[]>} samplesAt  every channel's sample at `frame`
 * @property {() => number[]} shownChannels             the channels shown, in order (from 0)
 * @property {(channels: number[], factor: number) => boolean} zoomBands   taller (2) or shorter (0.5); false before the ranges are known
 * @property {(channels: number[], share: number) => boolean} moveBands    traces up by `share` of a band (down below 0)
 * @property {(channels: number[], follow: boolean) => boolean} fitBands   fitted to the view, and with `follow` to every view
 * @property {(channels: number[]) => boolean} wholeBands                  back to the whole recording's range
 * @property {(channel: number) => string} bandRangeWords  what the channel's band shows, in its units
 * @property {(channels: number[], factor: string, unit: string) => string} setUnits  typed units set; the problem, or ''
 * @property {(channel: number) => { factor: string, unit: string } | null} unitsOf  the channel's units as typed
 * @property {(channel: number) => string} describeUnits  "0.5 µV", or '' in sample units
 * @property {(channel: number, value: number) => string} formatValue  a value in the channel's units
 * @property {(mode: string) => void} setBandHeight      'compact', 'normal', 'tall' or 'fit'
 * @property {(channel: number) => boolean} revealChannel  scrolls to its band; false where it is hidden
 * @property {() => void} focus                          focuses the drawing, the cursor's control
 * @property {(columns: [string, string][]) => TableColumns} addColumns  columns [key, title] added to the channel table
 * @property {(node: HTMLElement) => void} addTools      controls above the drawing
 * @property {(node: HTMLElement) => void} addPanel      a panel below the drawing
 * @property {(key: string, action: () => void) => void} addKey  a key, with the drawing focused
 * @property {(say: () => string) => void} addSaying     words a screen reader hears after the cursor's time
 * @property {(tool: MarkingTool, marks: Mark[]) => void} showMarks  the tool's marks over the traces, in place of those before
 * @property {(range: FrameRange | null) => void} showSelection  the stretch tinted over the traces, or none
 * @property {() => Drawing | null} drawing              the view as drawn; null before the first picture
 * @property {(kind: RecordKind) => unknown} kept         what the recording's record keeps of `kind`
 * @property {(kind: RecordKind, value: unknown) => boolean} keep  kept for the recording; whether the browser kept it
 * @property {<K extends keyof HostEvents>(type: K, listener: (detail: HostEvents[K]) => void) => void} on
 */

/**
 * A host for one tool over `preview`, and what takes away everything the tool added through it.
 * @param {Preview} preview
 * @returns {{ host: Host, release: () => void }}
 */
export function toolHost(preview) {
  /** @type {(() => void)[]} */
  const undo = [];
  /** @param {HTMLElement} node */
  const added = (node) => undo.push(() => node.remove());
  // Marks and a selection shown are taken away once, however often they were shown.
  /** @type {Set<string>} */
  const shown = new Set();
  /** @param {string} what @param {() => void} hide */
  const showing = (what, hide) => {
    if (!shown.has(what)) undo.push(hide);
    shown.add(what);
  };
  /** @type {Host} */
  const host = {
    recording: Object.freeze({ name: preview.recording.name, channels: preview.recording.channels,
      frequency: preview.recording.frequency, frames: preview.recording.frames }),
    bounds: () => preview.view.bounds(),
    setView: (first, last) => preview.navigation.show(first, last),
    centre: (frame) => preview.navigation.centre(frame),
    cursorFrame: () => preview.cursor.frame(),
    cursorFrames: () => preview.cursor.frames(),
    samplesAt: (frame) => preview.samplesAt(frame),
    shownChannels: () => preview.shownChannels(),
    zoomBands: (channels, factor) => preview.rescale((wholes) => preview.amplitude.zoom(channels, factor, wholes)),
    moveBands: (channels, share) => preview.rescale((wholes) => preview.amplitude.move(channels, share, wholes)),
    fitBands: (channels, follow) => preview.rescale(() => preview.amplitude.fit(channels, preview.fetcher.viewExtremes(), follow)),
    wholeBands: (channels) => preview.rescale(() => preview.amplitude.whole(channels)),
    bandRangeWords: (channel) => preview.bandRangeWords(channel),
    setUnits: (channels, factor, unit) => preview.setUnits(channels, factor, unit),
    unitsOf: (channel) => {
      const units = preview.units.of[channel];
      return units ? { factor: units.text, unit: units.unit } : null;
    },
    describeUnits: (channel) => preview.units.describe(channel),
    formatValue: (channel, value) => preview.units.format(channel, value),
    setBandHeight: (mode) => preview.setBandHeight(mode),
    revealChannel: (channel) => preview.revealChannel(channel),
    focus: () => preview.parts.plot.focus(),
    addColumns: (columns) => {
      const made = preview.parts.table.addColumns(columns);
      undo.push(() => made.remove());
      return { show: (rows) => made.show(rows) };
    },
    addTools: (node) => {
      preview.parts.tools.append(node);
      added(node);
    },
    addPanel: (node) => {
      preview.parts.table.root.before(node);
      added(node);
    },
    addKey: (key, action) => {
      preview.keys[key] = action;
      undo.push(() => delete preview.keys[key]);
    },
    addSaying: (say) => {
      preview.sayings.push(say);
      undo.push(() => {
        const at = preview.sayings.indexOf(say);
        if (at >= 0) preview.sayings.splice(at, 1);
      });
    },
    showMarks: (tool, marks) => {
      preview.showMarks(tool, marks);
      showing(tool, () => preview.showMarks(tool, []));
    },
    showSelection: (range) => {
      preview.showSelection(range);
      showing('selection', () => preview.showSelection(null));
    },
    drawing: () => preview.drawing(),
    kept: (kind) => preview.record.kept(kind),
    keep: (kind, value) => preview.record.keep(kind, value),
    on: (type, listener) => {
      /** @param {Event} event */
      const heard = (event) => listener(/** @type {CustomEvent} */ (event).detail);
      preview.events.addEventListener(type, heard);
      undo.push(() => preview.events.removeEventListener(type, heard));
    },
  };
  return { host, release: () => undo.splice(0).reverse().forEach((step) => step()) };
}
