// The pointer, touch and keys over a preview, turned into changes of its view and cursor: the
// wheel, a double click and a pinch zoom; a drag moves; Shift and a drag sweeps frames for a
// tool; pointing or a tap moves the cursor, and a mouse's click picks a frame for a tool;
// keys zoom, move the cursor and the view, and run the tools' keys.

// `preview`: the preview (preview.js) whose traces these are.
export function attachPointer(traces, preview) {
  traces.addEventListener('wheel', (event) => {
    event.preventDefault();
    preview.zoom(event.deltaY < 0 ? 0.8 : 1.25, preview.frameAt(event.clientX));
  }, { passive: false });
  // The pointers down, by id, with where each is now.
  const down = new Map();
  let drag = null;
  let pinch = null;
  traces.addEventListener('pointerdown', (event) => {
    down.set(event.pointerId, event.clientX);
    traces.setPointerCapture(event.pointerId);
    if (down.size === 2) {
      // A second finger: a pinch from here on, no drag.
      const [a, b] = [...down.values()];
      pinch = { distance: Math.abs(a - b), start: preview.view.start, span: preview.view.span, at: preview.frameAt((a + b) / 2) };
      drag = null;
      return;
    }
    if (down.size === 1) {
      drag = { x: event.clientX, start: preview.view.start, moved: false, sweeping: event.shiftKey, from: preview.frameAt(event.clientX) };
    }
  });
  traces.addEventListener('pointermove', (event) => {
    if (down.has(event.pointerId)) down.set(event.pointerId, event.clientX);
    if (pinch && down.size === 2) {
      pinchTo(preview, pinch, [...down.values()]);
      return;
    }
    if (!drag) {
      if (preview.hasPicture() && event.pointerType !== 'touch') preview.setCursor(preview.frameAt(event.clientX));
      return;
    }
    if (drag.sweeping) {
      const to = preview.frameAt(event.clientX);
      drag.moved = true;
      preview.dispatchEvent(new CustomEvent('sweep', {
        detail: { first: Math.floor(Math.min(drag.from, to)), last: Math.ceil(Math.max(drag.from, to)) },
      }));
      return;
    }
    const box = traces.getBoundingClientRect();
    const frames = box.width > 0 ? ((drag.x - event.clientX) / box.width) * preview.view.span : 0;
    if (Math.abs(frames) >= 1) {
      drag.moved = true;
      // By whole frames, so that a view of a few frames keeps its frames.
      preview.moveView(drag.start + Math.round(frames));
    }
  });
  const lift = (event) => {
    down.delete(event.pointerId);
    if (pinch) {
      if (down.size === 0) pinch = null;
      return;
    }
    if (drag && !drag.moved && preview.hasPicture() && event.type === 'pointerup') {
      const frame = preview.frameAt(event.clientX);
      preview.setCursor(frame);
      if (event.pointerType === 'mouse') preview.dispatchEvent(new CustomEvent('pick', { detail: { frame: Math.floor(frame) } }));
    }
    drag = null;
  };
  traces.addEventListener('pointerup', lift);
  traces.addEventListener('pointercancel', lift);
  traces.addEventListener('dblclick', (event) => preview.zoom(0.5, preview.frameAt(event.clientX)));
}

// Two fingers apart by `distance` at the pinch's start now `now` apart: the view as much
// narrower or wider, about the frame that was between them.
function pinchTo(preview, pinch, [a, b]) {
  const distance = Math.abs(a - b);
  if (!(pinch.distance > 8) || !(distance > 8)) return;
  const span = pinch.span * (pinch.distance / distance);
  preview.view.set(pinch.start, pinch.span);
  preview.zoom(span / pinch.span, pinch.at);
}

// The keys of the focused drawing (`plot`): the view's own, then the tools' (preview.keys).
export function attachKeys(plot, preview) {
  plot.addEventListener('focus', () => {
    if (!preview.cursor && preview.hasPicture()) preview.setCursor(preview.view.start + preview.view.span / 2, true);
  });
  plot.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const action = viewKeys(preview)[event.key] ?? preview.keys[event.key] ?? preview.keys[event.key.toLowerCase()];
    if (action) {
      event.preventDefault();
      action();
    }
  });
}

function viewKeys(preview) {
  const { frames } = preview.recording;
  const zoomIn = () => preview.zoom(0.5, preview.cursor?.frame);
  return {
    '+': zoomIn,
    '=': zoomIn,
    '-': () => preview.zoom(2, preview.cursor?.frame),
    0: () => preview.showWhole(),
    ArrowLeft: () => preview.step(-1),
    ArrowRight: () => preview.step(1),
    PageUp: () => preview.pan(-preview.view.span),
    PageDown: () => preview.pan(preview.view.span),
    Home: () => preview.moveTo(0),
    End: () => preview.moveTo(frames - 1),
    v: () => preview.sayEveryValue(),
  };
}
