// The preview of a recording: each shown channel in a band of its own, labelled in a gutter,
// over a time axis, with a cursor that reads the time and every channel's value; zoomed and
// moved with the pointer and the keyboard, down to single samples. The envelope of the view
// (each pixel column's lowest and highest sample of each channel) comes from the converter
// (converter.js), which reads the view's frames from the file.
'use strict';

const preview = (() => {
  // The envelope reads large blocks, as it keeps nothing of them.
  const blockBytes = 32 * 1024 * 1024;
  const bandHeight = { least: 40, most: 90, total: 360 };
  // The most height the bands take before they scroll (.plot-scroll's max-height).
  const viewportHeight = 480;
  const fewestFrames = 4;
  const colors = { trace: '#1d4ed8', stripe: '#f3f4f6', background: '#ffffff', cursor: '#b91c1c' };

  let envelopes = 0;

  // The envelope of frames [first, last) of `recording` in `columns` columns, from the
  // converter, which gets the frames a block at a time, the next read while this one is
  // computed; null once `stale` says that a newer view was asked for.
  async function envelope(recording, first, last, columns, stale) {
    const id = 'envelope-' + ++envelopes;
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
    // `recording`: { file, name, channels, frequency, frames, headerLength }; `onError(message)`
    // is told when the file cannot be read.
    constructor(host, recording, onError) {
      this.recording = recording;
      this.onError = onError;
      this.view = { start: 0, span: recording.frames };
      this.cursor = null;
      this.visible = new Array(recording.channels).fill(true);
      this.ranges = null;
      this.data = null;
      this.token = 0;
      this.build(host);
      this.attachPointer();
      this.attachKeys();
      this.watchWidth();
    }

    // A new width (the window's, or the page's as a scroll bar comes or goes) draws again.
    watchWidth() {
      let timer = 0;
      this.resizing = new ResizeObserver(() => {
        clearTimeout(timer);
        timer = setTimeout(() => {
          if (this.deviceWidth() !== this.fetchedWidth) this.fetch();
        }, 150);
      });
      this.resizing.observe(this.parts.traces);
    }

    build(host) {
      const { name, channels } = this.recording;
      const parts = {};
      parts.root = ui.el('div', 'preview');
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
        'click zooms, dragging moves. With the drawing focused: ← and → move the cursor (zoomed ' +
        'to samples) or the view, Page Up and Page Down move a whole view, + and − zoom, 0 shows ' +
        'the whole recording, Home and End go to its start and end.');
      parts.keys.id = 'keys-' + ++envelopes;
      parts.plot.setAttribute('aria-describedby', parts.keys.id);
      parts.root.append(parts.readout, parts.scroll, parts.axis, parts.keys, this.buildTable(parts));
      parts.scroll.addEventListener('scroll', () => this.paint(), { passive: true });
      host.append(parts.root);
      this.parts = parts;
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
      this.paint();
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

    // ---- reading and drawing ----

    async fetch() {
      const { first, last } = this.bounds();
      // Zoomed to samples, a column for each frame: the envelope then holds the samples.
      this.fetchedWidth = this.deviceWidth();
      const columns = Math.min(this.fetchedWidth, last - first);
      const token = ++this.token;
      const stale = () => token !== this.token;
      this.parts.root.setAttribute('aria-busy', 'true');
      let result;
      try {
        result = await envelope(this.recording, first, last, columns, stale);
      } catch (error) {
        if (!stale()) {
          this.parts.root.removeAttribute('aria-busy');
          this.onError('unable to read file: ' + error.message + '; the preview was not drawn');
        }
        return;
      }
      if (!result || stale()) return;
      this.data = { first, last, columns, width: this.fetchedWidth, ...result };
      if (!this.ranges) this.ranges = this.channelRanges();
      this.paint();
      this.parts.root.removeAttribute('aria-busy');
    }

    // Each channel's lowest and highest sample over the view, which is the whole recording at
    // first: each channel is drawn to its own range.
    channelRanges() {
      const { mins, maxs, columns } = this.data;
      const { channels } = this.recording;
      const ranges = [];
      for (let channel = 0; channel < channels; channel++) {
        let low = 32767;
        let high = -32768;
        for (let column = 0; column < columns; column++) {
          low = Math.min(low, mins[column * channels + channel]);
          high = Math.max(high, maxs[column * channels + channel]);
        }
        ranges.push({ low, high });
        this.parts.rows[channel].low.textContent = String(low);
        this.parts.rows[channel].high.textContent = String(high);
      }
      return ranges;
    }

    layout() {
      const ratio = window.devicePixelRatio || 1;
      const shown = this.visible.map((visible, channel) => (visible ? channel : -1)).filter((channel) => channel >= 0);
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
      this.showCursor();
    }

    paintBand(context, channel, index, top, height, width) {
      const { mins, maxs, columns, first, last } = this.data;
      const { channels } = this.recording;
      const { low, high } = this.ranges[channel];
      context.fillStyle = index % 2 ? colors.stripe : colors.background;
      context.fillRect(0, top, width, height);
      const pad = Math.max(2, Math.round(height * 0.08));
      const span = height - 2 * pad - 1;
      const y = (value) => (high === low ? top + Math.floor(height / 2)
        : top + pad + Math.round(((high - Math.min(high, Math.max(low, value))) / (high - low)) * span));
      context.fillStyle = colors.trace;
      context.strokeStyle = colors.trace;
      if (columns === last - first && columns < width) {
        // One column a frame, each wider than a pixel: the samples joined by lines.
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
        const upper = y(maxs[column * channels + channel]);
        const lower = y(mins[column * channels + channel]);
        context.fillRect(Math.floor(column * step), upper, Math.max(1, Math.ceil(step)), lower - upper + 1);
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
        node.style.left = this.x(tick.frame, width) + 'px';
        return node;
      }));
    }

    // Where frame position `frame` (fractional between frames) lies across `width` pixels: a
    // frame's sample is drawn in the middle of its share of the width, which the axis keeps to.
    x(frame, width) {
      const { first, last } = this.data;
      return ((frame - first + 0.5) / (last - first)) * width;
    }

    // ---- the cursor ----

    // The frames under the cursor, [from, to), and each channel's lowest and highest value
    // there: one frame, whose sample is both, where a column holds a frame or less.
    cursorValues() {
      const { first, last, columns, mins, maxs } = this.data;
      const count = last - first;
      const frame = Math.min(last - 1, Math.max(first, Math.floor(this.cursor.frame)));
      const column = Math.min(columns - 1, Math.floor(((frame - first) * columns) / count));
      const from = first + Math.ceil((column * count) / columns);
      const to = first + Math.ceil(((column + 1) * count) / columns);
      const { channels } = this.recording;
      const values = [];
      for (let channel = 0; channel < channels; channel++) {
        values.push({ low: mins[column * channels + channel], high: maxs[column * channels + channel] });
      }
      return { from, to, column, values };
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
      const { first, last, columns } = this.data;
      const { from, to, column, values } = this.cursorValues();
      const width = parts.traces.clientWidth;
      parts.cursorLine.hidden = false;
      parts.cursorLine.style.left = ((column + 0.5) / columns) * width + 'px';
      const { frequency } = this.recording;
      const when = to - from === 1 ? ui.moment(from, frequency)
        : (frequency > 0 ? ui.time(from / frequency, ui.momentDecimals(frequency)) + ' to ' +
          ui.time((to - 1) / frequency, ui.momentDecimals(frequency)) + ' (frames ' : '(frames ') +
          ui.count(from) + ' to ' + ui.count(to - 1) + ')';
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
      if (first > this.cursor.frame || this.cursor.frame >= last) parts.cursorLine.hidden = true;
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
        drag = { x: event.clientX, start: this.view.start, moved: false };
        traces.setPointerCapture(event.pointerId);
      });
      traces.addEventListener('pointermove', (event) => {
        if (!drag) {
          if (this.data) this.setCursor(this.frameAt(event.clientX));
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
      };
      return keys[key];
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

    destroy() {
      this.resizing.disconnect();
      this.token++;
    }
  }

  return {
    // Shows the preview of `recording` in `host`.
    create: (host, recording, onError) => {
      const shown = new Preview(host, recording, onError);
      shown.fetch();
      return shown;
    },
  };
})();
