// The pointer and the keys over a preview, turned into changes of its view and cursor: the
// wheel and a double click zoom, a drag moves, Shift and a drag sweeps frames for a tool,
// pointing moves the cursor; keys zoom, move the view or the cursor, and run the tools' keys.

// `preview`: the preview (preview.js) whose traces these are.
export function attachPointer(traces, preview) {
  traces.addEventListener('wheel', (event) => {
    event.preventDefault();
    preview.zoom(event.deltaY < 0 ? 0.8 : 1.25, preview.frameAt(event.clientX));
  }, { passive: false });
  let drag = null;
  traces.addEventListener('pointerdown', (event) => {
    drag = { x: event.clientX, start: preview.view.start, moved: false, sweeping: event.shiftKey, from: preview.frameAt(event.clientX) };
    traces.setPointerCapture(event.pointerId);
  });
  traces.addEventListener('pointermove', (event) => {
    if (!drag) {
      if (preview.hasPicture()) preview.setCursor(preview.frameAt(event.clientX));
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
      preview.moveView(drag.start + frames);
    }
  });
  traces.addEventListener('pointerup', (event) => {
    if (drag && !drag.moved && preview.hasPicture()) preview.setCursor(preview.frameAt(event.clientX));
    drag = null;
  });
  traces.addEventListener('dblclick', (event) => preview.zoom(0.5, preview.frameAt(event.clientX)));
}

// The keys of the focused drawing (`plot`): the view's own, then the tools' (preview.keys).
export function attachKeys(plot, preview) {
  plot.addEventListener('focus', () => {
    if (!preview.cursor && preview.hasPicture()) preview.setCursor(preview.view.start + preview.view.span / 2, true);
  });
  plot.addEventListener('keydown', (event) => {
    const action = viewKeys(preview)[event.key] ?? preview.keys[event.key];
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
  };
}
