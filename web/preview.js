// The preview of a recording: every channel drawn over a stretch of it (the whole recording at
// first), each pixel column a line from its lowest to its highest sample, over a time axis;
// zoomed and moved with the mouse, the wheel and the keyboard. The envelope of the stretch is
// computed by the converter (converter.js) from the file, a block at a time.
'use strict';

const preview = (() => {
  // The preview reads large blocks, as it keeps nothing of them.
  const previewBlockBytes = 32 * 1024 * 1024;
  let envelopes = 0;

  const bandHeight = { least: 28, most: 80, total: 360 };
  const axisHeight = 22;

  // The entries whose previews are shown, drawn again at each new width.
  const drawn = [];

  // Shows the preview of `entry` (its file, channels, frequency, frames and header length)
  // below its card's parts; a failed read goes to entry.onPreviewError(message).
  async function startPreview(entry) {
    drawn.push(entry);
    const view = { first: 0, last: entry.frames };
    entry.view = view;
    const canvas = ui.el('canvas', 'plot');
    canvas.tabIndex = 0;
    canvas.setAttribute('aria-label', 'Preview of ' + entry.name + ': wheel or +/- to zoom, drag or arrow keys to move, 0 to see it all');
    const ranges = ui.el('p', 'ranges');
    entry.parts.preview.append(canvas, ranges);
    entry.canvas = canvas;
    entry.parts.ranges = ranges;
    attachNavigation(entry);
    await drawPreview(entry);
  }

  function layout(entry) {
    const ratio = window.devicePixelRatio || 1;
    const cssWidth = Math.max(200, entry.parts.preview.clientWidth || 600);
    const band = Math.max(bandHeight.least, Math.min(bandHeight.most, Math.floor(bandHeight.total / entry.channels)));
    const width = Math.round(cssWidth * ratio);
    const bandPixels = Math.round(band * ratio);
    const axisPixels = Math.round(axisHeight * ratio);
    const bands = [];
    for (let channel = 0; channel < entry.channels; channel++) {
      bands.push({ top: channel * bandPixels, height: bandPixels });
    }
    return { ratio, width, height: bandPixels * entry.channels + axisPixels, bands, axisTop: bandPixels * entry.channels };
  }

  async function drawPreview(entry) {
    const geometry = layout(entry);
    const token = (entry.drawToken || 0) + 1;
    entry.drawToken = token;
    const { first, last } = entry.view;
    const columns = geometry.width;
    const started = performance.now();
    let reply;
    try {
      reply = await envelope(entry, first, last, columns, () => token !== entry.drawToken);
    } catch (error) {
      if (token === entry.drawToken) entry.onPreviewError('unable to read file: ' + error.message + '; the preview was not drawn');
      return;
    }
    if (!reply || token !== entry.drawToken) {
      return;
    }
    const mins = new Int16Array(reply.mins);
    const maxs = new Int16Array(reply.maxs);
    if (!entry.ranges) {
      entry.ranges = channelRanges(mins, maxs, entry.channels, columns);
      entry.parts.ranges.textContent = entry.ranges
        .map((range, channel) => 'channel ' + (channel + 1) + ': ' + range.low + ' to ' + range.high)
        .join(' · ');
    }
    paint(entry, geometry, mins, maxs);
    entry.previewMilliseconds = performance.now() - started;
    entry.canvas.dataset.drawn = String(token);
  }

  // The envelope of frames [first, last) in `columns` columns, from the worker, which gets the
  // frames a block at a time, the next block read while this one is computed; null once `stale`
  // says that a newer view was asked for.
  async function envelope(entry, first, last, columns, stale) {
    const id = 'preview-' + ++envelopes;
    const frameBytes = entry.channels * 2;
    const framesPerBlock = Math.max(1, Math.floor(previewBlockBytes / frameBytes));
    await converter.startEnvelope(id, entry.channels, first, last, columns);
    // Two blocks in the worker at a time: one being read while the other is computed.
    const fed = [];
    let failure = null;
    try {
      for (let block = first; block < last; block += framesPerBlock) {
        const count = Math.min(framesPerBlock, last - block);
        const start = entry.headerLength + block * frameBytes;
        if (fed.length === 2) await fed.shift();
        if (stale()) break;
        fed.push(converter.widenEnvelope(id, entry.file, start, count * frameBytes, block - first));
      }
    } catch (error) {
      failure = error;
    }
    const fedResults = await Promise.allSettled(fed);
    // Finished after a failed read too, as the worker holds the envelope until then.
    const reply = await converter.finishEnvelope(id);
    failure ??= fedResults.find((result) => result.status === 'rejected')?.reason;
    if (failure) throw failure;
    return stale() ? null : reply;
  }

  function channelRanges(mins, maxs, channels, columns) {
    const ranges = [];
    for (let channel = 0; channel < channels; channel++) {
      let low = 32767;
      let high = -32768;
      for (let column = 0; column < columns; column++) {
        low = Math.min(low, mins[column * channels + channel]);
        high = Math.max(high, maxs[column * channels + channel]);
      }
      ranges.push({ low, high });
    }
    return ranges;
  }

  // Each channel in its band, scaled to its range over the whole recording: a column's line
  // runs from its lowest to its highest sample; a flat channel lies across its band's middle.
  function paint(entry, geometry, mins, maxs) {
    const canvas = entry.canvas;
    canvas.width = geometry.width;
    canvas.height = geometry.height;
    canvas.style.width = geometry.width / geometry.ratio + 'px';
    canvas.style.height = geometry.height / geometry.ratio + 'px';
    canvas.dataset.layout = JSON.stringify({ bands: geometry.bands, axisTop: geometry.axisTop, width: geometry.width });
    const context = canvas.getContext('2d');
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    const channels = entry.channels;
    for (let channel = 0; channel < channels; channel++) {
      const band = geometry.bands[channel];
      const { low, high } = entry.ranges[channel];
      context.fillStyle = channel % 2 ? '#f4f6fa' : '#ffffff';
      context.fillRect(0, band.top, geometry.width, band.height);
      const pad = Math.max(2, Math.round(band.height * 0.08));
      const span = band.height - 2 * pad - 1;
      paintLabel(geometry, context, channel);
      const y = (value) => high === low ? band.top + Math.floor(band.height / 2)
        : band.top + pad + Math.round(((high - value) / (high - low)) * span);
      context.fillStyle = '#1d4ed8';
      for (let column = 0; column < geometry.width; column++) {
        const top = y(Math.min(high, maxs[column * channels + channel]));
        const bottom = y(Math.max(low, mins[column * channels + channel]));
        context.fillRect(column, top, 1, bottom - top + 1);
      }
    }
    paintAxis(entry, geometry, context);
  }

  // A band's channel number, in grey at its top left, under the signal.
  function paintLabel(geometry, context, channel) {
    context.fillStyle = '#6b7280';
    context.font = Math.round(10 * geometry.ratio) + 'px sans-serif';
    context.textBaseline = 'top';
    context.fillText(String(channel + 1), 3 * geometry.ratio, geometry.bands[channel].top + 2 * geometry.ratio);
  }

  function paintAxis(entry, geometry, context) {
    const { first, last } = entry.view;
    const top = geometry.axisTop;
    context.fillStyle = '#ffffff';
    context.fillRect(0, top, geometry.width, geometry.height - top);
    context.fillStyle = '#333333';
    context.font = Math.round(11 * geometry.ratio) + 'px sans-serif';
    context.textBaseline = 'top';
    const frequency = entry.frequency;
    const framesPerPixel = (last - first) / geometry.width;
    const step = tickStep(framesPerPixel * 110 * geometry.ratio, frequency);
    const decimals = frequency > 0 ? Math.max(0, Math.ceil(-Math.log10(step / frequency))) : 0;
    for (let frame = Math.ceil(first / step) * step; frame < last; frame += step) {
      const x = Math.round((frame - first) / framesPerPixel);
      context.fillRect(x, top, 1, Math.round(4 * geometry.ratio));
      const label = frequency > 0 ? ui.time(frame / frequency, decimals) : String(frame);
      context.fillText(label, x + 3 * geometry.ratio, top + 5 * geometry.ratio);
    }
  }

  // A round number of frames near `frames`: 1, 2 or 5 times a power of ten of seconds (or of
  // frames when the recording has no frequency), or whole minutes and hours.
  function tickStep(frames, frequency) {
    if (!(frequency > 0)) {
      return Math.max(1, niceNumber(frames));
    }
    const seconds = frames / frequency;
    const longer = [60, 120, 300, 600, 1800, 3600, 7200, 21600, 43200, 86400];
    const chosen = seconds >= 60 ? longer.find((value) => value >= seconds) || niceNumber(seconds) : niceNumber(seconds);
    return Math.max(1, Math.round(chosen * frequency));
  }

  function niceNumber(value) {
    const power = Math.pow(10, Math.floor(Math.log10(Math.max(value, 1e-9))));
    for (const factor of [1, 2, 5, 10]) {
      if (factor * power >= value) return factor * power;
    }
    return 10 * power;
  }

  // Zoom about a frame of the view, by `factor` (below 1 zooms in), down to a few samples.
  function zoom(entry, factor, anchor) {
    const total = entry.frames;
    const { first, last } = entry.view;
    const count = Math.min(total, Math.max(4, Math.round((last - first) * factor)));
    const at = anchor === undefined ? (first + last) / 2 : anchor;
    const share = (at - first) / (last - first);
    setView(entry, Math.round(at - share * count), count);
  }

  function pan(entry, share) {
    const { first, last } = entry.view;
    setView(entry, first + Math.round((last - first) * share), last - first);
  }

  function setView(entry, first, count) {
    const total = entry.frames;
    const start = Math.max(0, Math.min(total - count, first));
    entry.view = { first: start, last: start + count };
    drawPreview(entry);
  }

  function attachNavigation(entry) {
    const canvas = entry.canvas;
    const frameAt = (clientX) => {
      const box = canvas.getBoundingClientRect();
      const { first, last } = entry.view;
      return first + ((clientX - box.left) / box.width) * (last - first);
    };
    canvas.addEventListener('wheel', (event) => {
      event.preventDefault();
      zoom(entry, event.deltaY < 0 ? 0.8 : 1.25, frameAt(event.clientX));
    }, { passive: false });
    let drag = null;
    canvas.addEventListener('pointerdown', (event) => {
      drag = { x: event.clientX, first: entry.view.first };
      canvas.setPointerCapture(event.pointerId);
    });
    canvas.addEventListener('pointermove', (event) => {
      if (!drag) return;
      const box = canvas.getBoundingClientRect();
      const count = entry.view.last - entry.view.first;
      const moved = Math.round(((drag.x - event.clientX) / box.width) * count);
      if (moved !== 0) setView(entry, drag.first + moved, count);
    });
    canvas.addEventListener('pointerup', () => {
      drag = null;
    });
    canvas.addEventListener('dblclick', (event) => zoom(entry, 0.5, frameAt(event.clientX)));
    canvas.addEventListener('keydown', (event) => {
      const keys = {
        '+': () => zoom(entry, 0.5), '=': () => zoom(entry, 0.5), '-': () => zoom(entry, 2),
        ArrowLeft: () => pan(entry, -0.1), ArrowRight: () => pan(entry, 0.1),
        '0': () => setView(entry, 0, entry.frames), Home: () => setView(entry, 0, entry.frames),
      };
      if (keys[event.key]) {
        event.preventDefault();
        keys[event.key]();
      }
    });
  }

  let resizeTimer = 0;
  window.addEventListener('resize', () => {
    clearTimeout(resizeTimer);
    resizeTimer = setTimeout(() => drawn.forEach(drawPreview), 150);
  });

  return { start: startPreview, draw: drawPreview };
})();
