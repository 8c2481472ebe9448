// The preview of a recording: each shown channel in a band of its own, labelled in a gutter,
// over a time axis, with a cursor that reads the time and every channel's value, and a stretch
// that can be selected for export (stretch.js); zoomed and moved with the pointer and the
// keyboard, down to single samples.
//
// The whole recording is read once, into an envelope at several resolutions kept in the
// worker (convert/envelope_levels.h): a sketch from slices spread over the file first, for a
// picture at once, then every frame in order, the picture refined as they come. Any view
// coarser than the finest resolution is then drawn from memory; a finer one reads just its own
// frames from the file into an exact envelope (convert/envelope.h).
'use strict';

const preview = (() => {
  // The levels' cells: at most this many bytes of the worker's memory.
  const levelsBudget = 16 * 1024 * 1024;
  // The read pass takes blocks this large, two in flight: one read while the other is added.
  const passBlockBytes = 32 * 1024 * 1024;
  // The sketch: this many slices of this many bytes, spread over the file and read at once.
  // Each slice costs about half a millisecond in Chromium however small it is.
  const sketch = { slices: 128, bytes: 64 * 1024, smallestFile: 64 * 1024 * 1024 };
  // A view read from the file reads blocks this large.
  const blockBytes = 32 * 1024 * 1024;
  // The picture is drawn again at most this often while the pass goes on.
  const refineMilliseconds = 250;
  const bandHeight = { least: 40, most: 90, total: 360 };
  // The most height the bands take before they scroll (.plot-scroll's max-height).
  const viewportHeight = 480;
  const fewestFrames = 4;
  const colors = { trace: '#1d4ed8', sketch: '#93a5d8', stripe: '#f3f4f6', background: '#ffffff' };

  let made = 0;

  // The exact envelope of frames [first, last) of `recording` in `columns` columns, read from
  // the file a block at a time, the next read while this one is computed; null once `stale`
  // says that a newer view was asked for.
  async function envelope(recording, first, last, columns, stale) {
    const id = 'envelope-' + ++made;
    const frameBytes = recording.channels * 2;
    const framesPerBlock = Math.max(1, Math.floor(blockBytes / frameBytes));
    await converter.startEnvelope(id, recording.channels, first, last, columns);
    // Two blocks in the worker at a time: one being read while the other is computed.
    const fed = [];
    let failure = null;
    try {
      for (let block = first; block < last; block += framesPerBlock) {
        const count = Math.min(framesPerBlock, last - block);
        const start = recording.headerLength + block * frameBytes;
        if (fed.length === 2) await fed.shift();
        if (stale()) break;
        fed.push(converter.widenEnvelope(id, recording.file, start, count * frameBytes, block - first));
      }
    } catch (error) {
      failure = error;
    }
    const fedResults = await Promise.allSettled(fed);
    // Finished after a failed read too, as the worker holds the envelope until then.
    const reply = await converter.finishEnvelope(id);
    failure ??= fedResults.find((result) => result.status === 'rejected')?.reason;
    if (failure) throw failure;
    return stale() ? null : { mins: new Int16Array(reply.mins), maxs: new Int16Array(reply.maxs) };
  }

  class Preview {
    // `recording`: { file, name, channels, frequency, frames, headerLength }; `hooks`:
    // { onError(message), onExport(format) }. The page reads the stretch and the channels to
    // export from `stretch.selection` and chosenChannels().
    constructor(host, recording, hooks) {
      this.recording = recording;
      this.hooks = hooks;
      this.view = { start: 0, span: recording.frames };
      this.cursor = null;
      this.visible = new Array(recording.channels).fill(true);
      this.ranges = null;
      this.data = null;
      this.token = 0;
      this.levels = null;
      this.opening = null;
      this.build(host);
      this.stretch = stretch.create(this, hooks.onExport);
      this.parts.traces.append(this.stretch.overlay);
      this.parts.table.before(this.stretch.panel);
      this.attachPointer();
      this.attachKeys();
      this.watchWidth();
    }

    // ---- the parts ----

    build(host) {
      const { name, channels } = this.recording;
      const parts = {};
      const id = ++made;
      parts.root = ui.el('div', 'preview');
      parts.reading = ui.el('p', 'reading');
      parts.progress = ui.el('progress');
      parts.progress.max = 1;
      parts.progress.value = 0;
      parts.progress.setAttribute('aria-label', 'Reading ' + name + ' for its preview');
      parts.readingText = ui.el('span', '', 'Reading the whole recording for its preview…');
      parts.reading.append(parts.progress, ' ', parts.readingText);
      parts.reading.hidden = true;
      parts.readout = ui.el('p', 'readout');
      parts.readout.setAttribute('aria-hidden', 'true');
      parts.scroll = ui.el('div', 'plot-scroll');
      parts.plot = ui.el('div', 'plot');
      parts.plot.tabIndex = 0;
      parts.plot.setAttribute('role', 'slider');
      parts.plot.setAttribute('aria-label', 'Cursor in ' + name);
      parts.plot.setAttribute('aria-valuemin', '0');
      parts.plot.setAttribute('aria-valuemax', String(Math.max(0, this.recording.frames - 1)));
      parts.plot.setAttribute('aria-valuenow', '0');
      parts.gutter = ui.el('div', 'gutter');
      parts.gutter.setAttribute('aria-hidden', 'true');
      parts.traces = ui.el('div', 'traces');
      parts.canvas = ui.el('canvas');
      parts.canvas.style.position = 'sticky';
      parts.canvas.style.top = '0';
      parts.cursorLine = ui.el('div', 'cursor-line');
      parts.cursorLine.hidden = true;
      parts.traces.append(parts.canvas, parts.cursorLine);
      parts.labels = [];
      for (let channel = 0; channel < channels; channel++) {
        const label = ui.el('div', 'label', 'ch ' + (channel + 1));
        label.append(ui.el('span', 'value'));
        parts.labels.push(label);
        parts.gutter.append(label);
      }
      parts.plot.append(parts.gutter, parts.traces);
      parts.scroll.append(parts.plot);
      parts.axis = ui.el('div', 'axis');
      parts.axis.setAttribute('aria-hidden', 'true');
      parts.keys = ui.el('p', 'keys', 'Point at the drawing to read values; the wheel or a double ' +
        'click zooms, dragging moves, Shift and dragging selects a stretch. With the drawing ' +
        'focused: ← and → move the cursor (zoomed to samples) or the view, Page Up and Page Down ' +
        'move a whole view, + and − zoom, 0 shows the whole recording, Home and End go to its ' +
        'start and end, [ and ] start and end the stretch at the cursor.');
      parts.keys.id = 'keys-' + id;
      parts.plot.setAttribute('aria-describedby', parts.keys.id);
      parts.table = this.buildTable(parts);
      parts.root.append(parts.reading, this.buildTools(), parts.readout, parts.scroll, parts.axis, parts.keys, parts.table);
      parts.scroll.addEventListener('scroll', () => this.paint(), { passive: true });
      host.append(parts.root);
      this.parts = parts;
    }

    // Buttons for what the wheel and keys do, for a touch screen or a mouse without a wheel.
    buildTools() {
      const tools = ui.el('div', 'view-tools');
      const { name, frames } = this.recording;
      for (const [label, act] of [['Zoom in', () => this.zoom(0.5, this.cursor?.frame)],
        ['Zoom out', () => this.zoom(2, this.cursor?.frame)], ['Whole recording', () => this.setView(0, frames)]]) {
        const button = ui.el('button', 'secondary', label);
        button.type = 'button';
        button.append(ui.hiddenText(' (' + name + ')'));
        button.addEventListener('click', act);
        tools.append(button);
      }
      return tools;
    }

    // The channels as a table: each one's lowest and highest sample over the whole recording,
    // its value at the cursor, and whether it is shown.
    buildTable(parts) {
      const box = ui.el('div', 'channels-box');
      const table = ui.el('table', 'channels');
      table.append(ui.el('caption', '', 'Channels of ' + this.recording.name));
      const head = ui.el('tr');
      for (const title of ['Channel', 'Shown', 'Lowest', 'Highest', 'At cursor']) {
        const cell = ui.el('th', '', title);
        cell.scope = 'col';
        head.append(cell);
      }
      table.append(ui.el('thead'));
      table.tHead.append(head);
      const body = ui.el('tbody');
      parts.rows = [];
      for (let channel = 0; channel < this.recording.channels; channel++) {
        const row = ui.el('tr');
        const title = ui.el('th', '', String(channel + 1));
        title.scope = 'row';
        const toggle = ui.el('input');
        toggle.type = 'checkbox';
        toggle.checked = true;
        toggle.setAttribute('aria-label', 'Show channel ' + (channel + 1));
        toggle.addEventListener('change', () => this.show(channel, toggle.checked));
        const shown = ui.el('td');
        shown.append(toggle);
        const cells = { low: ui.el('td'), high: ui.el('td'), cursor: ui.el('td') };
        row.append(title, shown, cells.low, cells.high, cells.cursor);
        body.append(row);
        parts.rows.push({ toggle, ...cells });
      }
      table.append(body);
      parts.tools = ui.el('div', 'channel-tools');
      parts.showAll = ui.el('button', 'secondary', 'Show every channel');
      parts.showAll.type = 'button';
      parts.showAll.hidden = true;
      parts.showAll.addEventListener('click', () => this.visible.forEach((_, channel) => this.show(channel, true)));
      parts.tools.append(parts.showAll);
      box.append(table);
      const wrapper = ui.el('div');
      wrapper.append(box, parts.tools);
      return wrapper;
    }

    show(channel, shown) {
      this.visible[channel] = shown;
      this.parts.rows[channel].toggle.checked = shown;
      this.parts.showAll.hidden = this.visible.every(Boolean);
      this.stretch.update();
      this.paint();
    }

    // The channels an export holds: those shown, in order.
    chosenChannels() {
      return this.visible.map((visible, channel) => (visible ? channel : -1)).filter((channel) => channel >= 0);
    }

    // ---- reading the whole recording ----

    async start() {
      const { recording } = this;
      const id = 'levels-' + ++made;
      const opened = converter.openLevels(id, recording.channels, recording.frames, levelsBudget).then(
        (reply) => {
          this.levels = { id, finestBucket: reply.finestBucket, complete: 0 };
        },
        () => {
          // No levels (no memory for them): every view is read from the file.
          this.levels = null;
        });
      // The sketch is read as the levels open: one read, soon done.
      const sketching = this.readSketch(id);
      sketching.catch(() => {});
      // Views wait for both: one drawn before the levels are open would read the whole file, one
      // drawn before the sketch is in would show nothing.
      this.opening = opened.then(() => this.levels && sketching).catch(() => false);
      // Busy until the picture of every frame is drawn, whatever views are drawn meanwhile.
      await this.busyWhile(async () => {
        const sketched = await this.opening;
        this.parts.reading.hidden = !this.levels;
        try {
          if (this.levels) {
            // The pass waits for the sketch's picture: a block being read would hold up its
            // view in the worker.
            if (sketched) {
              await this.refresh();
              performance.mark('tracecvt:preview-sketched', { detail: recording.name });
            }
            await this.readThrough();
          }
          performance.mark('tracecvt:preview-exact', { detail: recording.name });
          this.parts.reading.hidden = true;
          await this.refresh();
        } catch (error) {
          this.parts.reading.hidden = true;
          this.hooks.onError('unable to read file: ' + error.message + '; the preview was not drawn');
        }
      });
    }

    // The ranges, then the view, drawn again from what has been read.
    async refresh() {
      await this.wholeRanges();
      await this.fetch();
    }

    // Each channel's lowest and highest sample over the whole recording, which each channel is
    // drawn to: from the levels' coarsest view while they are read, exact once every frame is
    // in (or read from the file where there are no levels, or the recording is too short for
    // them). The table shows them once exact.
    async wholeRanges() {
      const { frames, channels } = this.recording;
      let result = this.levels && await converter.viewLevels(this.levels.id, 0, frames, 1);
      if (!result?.answered) result = await envelope(this.recording, 0, frames, 1, () => false);
      const mins = new Int16Array(result.mins);
      const maxs = new Int16Array(result.maxs);
      this.ranges = Array.from({ length: channels }, (_, channel) => ({ low: mins[channel], high: maxs[channel] }));
      this.ranges.forEach(({ low, high }, channel) => {
        const row = this.parts.rows[channel];
        row.low.textContent = this.reading() || low > high ? '…' : String(low);
        row.high.textContent = this.reading() || low > high ? '…' : String(high);
      });
    }

    frameBytes() {
      return this.recording.channels * 2;
    }

    // Slices spread evenly over a large recording, read at once, for a whole picture before the
    // pass; whether there were any.
    async readSketch(id) {
      const { recording } = this;
      if (recording.frames * this.frameBytes() < sketch.smallestFile) return false;
      const frames = Math.max(1, Math.floor(sketch.bytes / this.frameBytes()));
      const firsts = [];
      for (let slice = 0; slice < sketch.slices; slice++) firsts.push(Math.floor((slice * recording.frames) / sketch.slices));
      const counts = firsts.map((first) => Math.min(frames, recording.frames - first));
      await converter.addLevels(id, recording, firsts, counts, { readHere: true });
      return true;
    }

    // Every frame in order, two blocks in flight; the picture refined as they come.
    async readThrough() {
      const { recording } = this;
      const framesPerBlock = Math.max(1, Math.floor(passBlockBytes / this.frameBytes()));
      let drawnAt = performance.now();
      const inFlight = [];
      const settle = async () => {
        const { complete } = await inFlight.shift();
        this.levels.complete = Math.max(this.levels.complete, complete);
        this.parts.progress.value = recording.frames ? this.levels.complete / recording.frames : 1;
        if (performance.now() - drawnAt >= refineMilliseconds) {
          drawnAt = performance.now();
          this.refresh();
        }
      };
      for (let first = 0; first < recording.frames; first += framesPerBlock) {
        const count = Math.min(framesPerBlock, recording.frames - first);
        if (inFlight.length === 2) await settle();
        inFlight.push(converter.addLevels(this.levels.id, recording, [first], [count]));
      }
      while (inFlight.length) await settle();
    }

    // Runs `work` with the preview busy: busy while any work runs or the pass reads, so that
    // work finished early cannot say the preview is ready while other work still draws.
    async busyWhile(work) {
      this.pending = (this.pending || 0) + 1;
      this.showBusy();
      try {
        return await work();
      } finally {
        this.pending--;
        this.showBusy();
      }
    }

    showBusy() {
      if (this.pending || this.reading()) this.parts.root.setAttribute('aria-busy', 'true');
      else this.parts.root.removeAttribute('aria-busy');
    }

    reading() {
      return !this.parts.reading.hidden;
    }

    // ---- the view ----

    // The frames [first, last) the view draws, whole frames around its exact bounds.
    bounds() {
      const { start, span } = this.view;
      const frames = this.recording.frames;
      const first = Math.max(0, Math.floor(start + 1e-9));
      const last = Math.min(frames, Math.max(first + 1, Math.ceil(start + span - 1e-9)));
      return { first, last };
    }

    fewest() {
      return Math.min(this.recording.frames, fewestFrames);
    }

    setView(start, span) {
      const frames = this.recording.frames;
      const width = Math.min(frames, Math.max(this.fewest(), span));
      this.view = { start: Math.min(frames - width, Math.max(0, start)), span: width };
      this.fetch();
    }

    // Zooms by `factor` (below 1 zooms in) keeping frame `anchor` where it is on screen.
    zoom(factor, anchor) {
      const { start, span } = this.view;
      const at = anchor ?? start + span / 2;
      const width = Math.min(this.recording.frames, Math.max(this.fewest(), span * factor));
      this.setView(at - ((at - start) / span) * width, width);
    }

    pan(frames) {
      const step = Math.sign(frames) * Math.max(1, Math.round(Math.abs(frames)));
      this.setView(this.view.start + step, this.view.span);
      if (this.cursor?.centred) this.cursor.frame = this.view.start + this.view.span / 2;
    }

    // Each frame of the view has a pixel column of the canvas to itself, or more.
    zoomedToSamples() {
      const { first, last } = this.bounds();
      return last - first <= this.deviceWidth();
    }

    deviceWidth() {
      return Math.max(1, Math.round(this.parts.traces.clientWidth * (window.devicePixelRatio || 1)));
    }

    // A new width (the window's, or the page's as a scroll bar comes or goes) draws again.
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
      const { first, last } = this.bounds();
      this.fetchedWidth = this.deviceWidth();
      const columns = Math.min(this.fetchedWidth, last - first);
      const token = ++this.token;
      const stale = () => token !== this.token;
      await this.busyWhile(async () => {
        let result;
        try {
          result = await this.viewFromLevels(first, last, columns) ?? await this.viewFromFile(first, last, columns, stale);
          if (result && !this.ranges) await this.wholeRanges();
        } catch (error) {
          if (!stale()) this.hooks.onError('unable to read file: ' + error.message + '; the preview was not drawn');
          return;
        }
        if (!result || stale()) return;
        this.data = { first, last, columns, width: this.fetchedWidth, ...result };
        this.paint();
        performance.mark('tracecvt:preview-drawn', { detail: this.recording.name });
      });
    }

    // The view from the levels, where they are fine enough for it; each column's extremes
    // widened by less than half a column at its edges, and columns beyond the pass's reach
    // from the sketch.
    async viewFromLevels(first, last, columns) {
      await this.opening;
      if (!this.levels) return null;
      const reply = await converter.viewLevels(this.levels.id, first, last - first, columns);
      if (!reply.answered) return null;
      return { mins: new Int16Array(reply.mins), maxs: new Int16Array(reply.maxs), finished: reply.finished, exact: false };
    }

    async viewFromFile(first, last, columns, stale) {
      const result = await envelope(this.recording, first, last, columns, stale);
      return result && { ...result, finished: columns, exact: true };
    }

    // ---- drawing ----

    layout() {
      const ratio = window.devicePixelRatio || 1;
      const shown = this.chosenChannels();
      const height = Math.max(bandHeight.least, Math.min(bandHeight.most, Math.floor(bandHeight.total / Math.max(1, shown.length))));
      const total = height * shown.length;
      return { ratio, shown, height, total, viewport: Math.min(total, viewportHeight) };
    }

    paint() {
      if (!this.data) return;
      const geometry = this.layout();
      const { parts } = this;
      parts.traces.style.height = Math.max(geometry.total, 24) + 'px';
      this.placeLabels(geometry);
      const canvas = parts.canvas;
      // The width the envelope was made for; a new width fetches a new one (watchWidth).
      const { width } = this.data;
      const height = Math.max(1, Math.round(Math.max(geometry.viewport, 24) * geometry.ratio));
      canvas.width = width;
      canvas.height = height;
      canvas.style.height = height / geometry.ratio + 'px';
      const context = canvas.getContext('2d');
      context.fillStyle = colors.background;
      context.fillRect(0, 0, width, height);
      const top = parts.scroll.scrollTop;
      geometry.shown.forEach((channel, index) => {
        const bandTop = index * geometry.height - top;
        if (bandTop + geometry.height < 0 || bandTop > geometry.viewport) return;
        this.paintBand(context, channel, index, Math.round(bandTop * geometry.ratio), Math.round(geometry.height * geometry.ratio), width);
      });
      if (geometry.shown.length === 0) {
        context.fillStyle = '#374151';
        context.font = Math.round(13 * geometry.ratio) + 'px sans-serif';
        context.fillText('No channel is shown.', 8 * geometry.ratio, 16 * geometry.ratio);
      }
      this.paintAxis();
      this.stretch.show();
      this.showCursor();
    }

    paintBand(context, channel, index, top, height, width) {
      const { mins, maxs, columns, first, last, finished } = this.data;
      const { channels } = this.recording;
      const { low, high } = this.ranges?.[channel] ?? { low: 0, high: 0 };
      context.fillStyle = index % 2 ? colors.stripe : colors.background;
      context.fillRect(0, top, width, height);
      const pad = Math.max(2, Math.round(height * 0.08));
      const span = height - 2 * pad - 1;
      const y = (value) => (high <= low ? top + Math.floor(height / 2)
        : top + pad + Math.round(((high - Math.min(high, Math.max(low, value))) / (high - low)) * span));
      context.strokeStyle = colors.trace;
      if (columns === last - first && columns < width) {
        // One column a frame, each wider than a pixel: the samples joined by lines.
        context.fillStyle = colors.trace;
        const step = width / columns;
        context.beginPath();
        for (let frame = 0; frame < columns; frame++) {
          const x = (frame + 0.5) * step;
          const value = mins[frame * channels + channel];
          if (frame === 0) context.moveTo(x, y(value));
          else context.lineTo(x, y(value));
          if (step >= 6) context.fillRect(Math.round(x) - 2, y(value) - 2, 5, 5);
        }
        context.stroke();
        return;
      }
      const step = width / columns;
      for (let column = 0; column < columns; column++) {
        const lowest = mins[column * channels + channel];
        const highest = maxs[column * channels + channel];
        // A column of which nothing was read yet is left empty.
        if (lowest > highest) continue;
        // Columns that the pass has not reached yet show the sketch, paler.
        context.fillStyle = column < finished ? colors.trace : colors.sketch;
        const upper = y(highest);
        context.fillRect(Math.floor(column * step), upper, Math.max(1, Math.ceil(step)), y(lowest) - upper + 1);
      }
    }

    placeLabels(geometry) {
      this.parts.labels.forEach((label, channel) => {
        const index = geometry.shown.indexOf(channel);
        label.hidden = index < 0;
        label.style.top = index * geometry.height + 'px';
        label.style.height = geometry.height + 'px';
      });
    }

    paintAxis() {
      const { first, last } = this.data;
      const width = this.parts.traces.clientWidth;
      const ticks = ui.ticks(first, last, width, this.recording.frequency, (label) => label.length * 7.5 + 24);
      this.parts.axis.replaceChildren(...ticks.map((tick) => {
        const node = ui.el('span', 'tick', tick.label);
        node.style.left = this.x(tick.frame + 0.5, width) + 'px';
        return node;
      }));
    }

    // Where frame position `frame` (fractional between frames; a frame's own share of the
    // width begins at its number) lies across `width` pixels.
    x(frame, width) {
      const { first, last } = this.data;
      return ((frame - first) / (last - first)) * width;
    }

    // ---- the cursor ----

    // The view's frames and columns, as its latest drawing asked for them.
    geometry() {
      const { first, last } = this.bounds();
      return { first, last, columns: Math.min(this.fetchedWidth ?? this.deviceWidth(), last - first) };
    }

    // The frames under the cursor, [from, to), and its column in the view.
    cursorFrames() {
      const { first, last, columns } = this.geometry();
      const count = last - first;
      const frame = Math.min(last - 1, Math.max(first, Math.floor(this.cursor.frame)));
      const column = Math.min(columns - 1, Math.floor(((frame - first) * columns) / count));
      const from = first + Math.ceil((column * count) / columns);
      const to = first + Math.ceil(((column + 1) * count) / columns);
      return { from, to, column };
    }

    setCursor(frame, centred = false) {
      this.cursor = { frame, centred };
      this.showCursor();
    }

    showCursor() {
      const { parts } = this;
      if (!this.cursor || !this.data) {
        parts.cursorLine.hidden = true;
        return;
      }
      const { first, last, columns } = this.geometry();
      const { from, to, column } = this.cursorFrames();
      const width = parts.traces.clientWidth;
      parts.cursorLine.hidden = first > this.cursor.frame || this.cursor.frame >= last;
      parts.cursorLine.style.left = ((column + 0.5) / columns) * width + 'px';
      const drawn = this.data.first === first && this.data.last === last && this.data.columns === columns;
      // A view being fetched shows its cursor once drawn (paint shows it again).
      if (drawn) this.readValues(from, to, column);
    }

    // Each channel's lowest and highest sample over frames [from, to): from the view where it
    // was read exactly, otherwise from the levels and the range's edges, read from the file.
    async readValues(from, to, column) {
      const data = this.data;
      const token = this.cursorToken = (this.cursorToken || 0) + 1;
      let values;
      if (data.exact) {
        const { channels } = this.recording;
        values = Array.from({ length: channels }, (_, channel) => ({
          low: data.mins[column * channels + channel], high: data.maxs[column * channels + channel],
        }));
      } else {
        values = await this.busyWhile(() => this.exactRange(from, to)).catch(() => null);
      }
      if (token !== this.cursorToken || !values) return;
      this.showValues(from, to, values);
    }

    async exactRange(from, to) {
      const reply = this.levels && await converter.levelRange(this.levels.id, this.recording, from, to);
      if (reply?.exact) {
        const mins = new Int16Array(reply.mins);
        const maxs = new Int16Array(reply.maxs);
        return Array.from(mins, (low, channel) => ({ low, high: maxs[channel] }));
      }
      const result = await envelope(this.recording, from, to, 1, () => false);
      return Array.from(result.mins, (low, channel) => ({ low, high: result.maxs[channel] }));
    }

    showValues(from, to, values) {
      const { parts } = this;
      const { frequency } = this.recording;
      const decimals = ui.momentDecimals(frequency);
      const when = to - from === 1 ? ui.moment(from, frequency)
        : (frequency > 0 ? ui.time(from / frequency, decimals) + ' to ' + ui.time((to - 1) / frequency, decimals) + ' (frames '
          : '(frames ') + ui.count(from) + ' to ' + ui.count(to - 1) + ')';
      const said = values.map(({ low, high }) => (low === high ? String(low) : low + ' to ' + high));
      parts.readout.textContent = 'Cursor: ' + when;
      said.forEach((text, channel) => {
        parts.labels[channel].lastChild.textContent = text;
        parts.rows[channel].cursor.textContent = text;
      });
      const shown = said.map((text, channel) => 'channel ' + (channel + 1) + ': ' + text)
        .filter((_, channel) => this.visible[channel]);
      parts.plot.setAttribute('aria-valuenow', String(from));
      parts.plot.setAttribute('aria-valuetext', when + '; ' + shown.join(', '));
    }

    // The frame under the pointer at `clientX`.
    frameAt(clientX) {
      const box = this.parts.traces.getBoundingClientRect();
      const { first, last } = this.data || this.bounds();
      return first + Math.min(0.999999, Math.max(0, (clientX - box.left) / box.width)) * (last - first);
    }

    attachPointer() {
      const { traces } = this.parts;
      traces.addEventListener('wheel', (event) => {
        event.preventDefault();
        this.zoom(event.deltaY < 0 ? 0.8 : 1.25, this.frameAt(event.clientX));
      }, { passive: false });
      let drag = null;
      traces.addEventListener('pointerdown', (event) => {
        drag = { x: event.clientX, start: this.view.start, moved: false, selecting: event.shiftKey, from: this.frameAt(event.clientX) };
        traces.setPointerCapture(event.pointerId);
      });
      traces.addEventListener('pointermove', (event) => {
        if (!drag) {
          if (this.data) this.setCursor(this.frameAt(event.clientX));
          return;
        }
        if (drag.selecting) {
          const to = this.frameAt(event.clientX);
          drag.moved = true;
          this.stretch.select(Math.floor(Math.min(drag.from, to)), Math.ceil(Math.max(drag.from, to)));
          return;
        }
        const box = traces.getBoundingClientRect();
        const frames = ((drag.x - event.clientX) / box.width) * this.view.span;
        if (Math.abs(frames) >= 1) {
          drag.moved = true;
          this.setView(drag.start + frames, this.view.span);
        }
      });
      traces.addEventListener('pointerup', (event) => {
        if (drag && !drag.moved && this.data) this.setCursor(this.frameAt(event.clientX));
        drag = null;
      });
      traces.addEventListener('dblclick', (event) => this.zoom(0.5, this.frameAt(event.clientX)));
    }

    attachKeys() {
      const { plot } = this.parts;
      plot.addEventListener('focus', () => {
        if (!this.cursor && this.data) this.setCursor(this.view.start + this.view.span / 2, true);
      });
      plot.addEventListener('keydown', (event) => {
        const action = this.keyAction(event.key);
        if (action) {
          event.preventDefault();
          action();
        }
      });
    }

    keyAction(key) {
      const frames = this.recording.frames;
      const whole = () => this.setView(0, frames);
      const keys = {
        '+': () => this.zoom(0.5, this.cursor?.frame),
        '=': () => this.zoom(0.5, this.cursor?.frame),
        '-': () => this.zoom(2, this.cursor?.frame),
        '0': whole,
        ArrowLeft: () => this.step(-1),
        ArrowRight: () => this.step(1),
        PageUp: () => this.pan(-this.view.span),
        PageDown: () => this.pan(this.view.span),
        Home: () => this.moveTo(0),
        End: () => this.moveTo(frames - 1),
        '[': () => this.markAtCursor('start'),
        ']': () => this.markAtCursor('end'),
      };
      return keys[key];
    }

    // [ and ]: the stretch starts at the cursor's first frame, or ends after its last.
    markAtCursor(which) {
      if (!this.cursor || !this.data) return;
      const { from, to } = this.cursorFrames();
      const current = this.stretch.selection || { first: from, last: to };
      if (which === 'start') this.stretch.select(from, Math.max(current.last, to));
      else this.stretch.select(Math.min(current.first, from), to);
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
      if (target < start || target + 1 > start + span) {
        this.setView(target < start ? target : target + 1 - span, span);
      }
      this.setCursor(target + 0.5);
    }
  }

  return {
    // Shows the preview of `recording` in `host`, and reads the recording for it.
    create: (host, recording, hooks) => {
      const shown = new Preview(host, recording, hooks);
      shown.start();
      return shown;
    },
  };
})();
