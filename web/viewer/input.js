// The pointer, touch and keys over a preview, turned into what the person means: the wheel, a
// double click and a pinch zoom; a drag moves; Shift and a drag sweeps frames for a tool;
// pointing or a tap moves the cursor, and a mouse's click picks a frame for a tool; keys zoom,
// move the cursor and the view, and run the tools' keys. It says these intents to the preview
// (Intents) and changes nothing itself.

/**
 * What the pointer and keys can ask of a preview.
 * @typedef {object} Intents
 * @property {number} frames                     the recording's frames
 * @property {() => boolean} hasPicture          whether a picture is drawn yet
 * @property {(clientX: number) => number} frameAt   the frame position under the pointer
 * @property {() => { start: number, span: number }} place   where the view is now
 * @property {(factor: number, anchor?: number) => void} zoom  by `factor` about frame position `anchor`
 * @property {(factor: number) => void} zoomAtCursor
 * @property {() => void} whole                   the whole recording
 * @property {(start: number) => void} moveView   the view's start at `start`, its span kept
 * @property {(views: number) => void} pan        by `views` whole views
 * @property {(start: number, span: number, factor: number, at: number) => void} pinch
 *   the view that was [start, start + span) zoomed by `factor` about `at`
 * @property {(frame: number) => void} point      the cursor at frame position `frame`
 * @property {() => void} appear                  a cursor where there is none, the drawing focused
 * @property {(direction: number) => void} step   the cursor a column on (1) or back (-1)
 * @property {(frame: number) => void} goTo       the cursor to frame `frame`
 * @property {() => void} sayEveryValue
 * @property {(first: number, last: number) => void} sweep   frames [first, last) swept
 * @property {(frame: number) => void} pick       frame `frame` picked with a mouse's click
 * @property {(key: string) => (() => void) | undefined} keyAction   a tool's key
 */

/**
 * @param {HTMLElement} traces the traces' element
 * @param {Intents} intents
 */
export function attachPointer(traces, intents) {
  traces.addEventListener('wheel', (event) => {
    event.preventDefault();
    intents.zoom(event.deltaY < 0 ? 0.8 : 1.25, intents.frameAt(event.clientX));
  }, { passive: false });
  // The pointers down, by id, with where each is now.
  /** @type {Map<number, number>} */
  const down = new Map();
  /** @type {{ x: number, start: number, moved: boolean, sweeping: boolean, from: number } | null} */
  let drag = null;
  /** @type {{ distance: number, start: number, span: number, at: number } | null} */
  let pinch = null;
  traces.addEventListener('pointerdown', (event) => {
    down.set(event.pointerId, event.clientX);
    traces.setPointerCapture(event.pointerId);
    if (down.size === 2) {
      // A second finger: a pinch from here on, no drag.
      const [a, b] = [...down.values()];
      pinch = { distance: Math.abs(a - b), ...intents.place(), at: intents.frameAt((a + b) / 2) };
      drag = null;
      return;
    }
    if (down.size === 1) {
      drag = { x: event.clientX, start: intents.place().start, moved: false, sweeping: event.shiftKey, from: intents.frameAt(event.clientX) };
    }
  });
  traces.addEventListener('pointermove', (event) => {
    if (down.has(event.pointerId)) down.set(event.pointerId, event.clientX);
    if (pinch && down.size === 2) {
      const [a, b] = [...down.values()];
      const distance = Math.abs(a - b);
      // Two fingers `distance` apart, where they began `pinch.distance` apart: the view as much
      // narrower or wider, about the frame that was between them.
      if (pinch.distance > 8 && distance > 8) intents.pinch(pinch.start, pinch.span, pinch.distance / distance, pinch.at);
      return;
    }
    if (!drag) {
      if (intents.hasPicture() && event.pointerType !== 'touch') intents.point(intents.frameAt(event.clientX));
      return;
    }
    if (drag.sweeping) {
      const to = intents.frameAt(event.clientX);
      drag.moved = true;
      intents.sweep(Math.floor(Math.min(drag.from, to)), Math.ceil(Math.max(drag.from, to)));
      return;
    }
    const box = traces.getBoundingClientRect();
    const frames = box.width > 0 ? ((drag.x - event.clientX) / box.width) * intents.place().span : 0;
    if (Math.abs(frames) >= 1) {
      drag.moved = true;
      // By whole frames, so that a view of a few frames keeps its frames.
      intents.moveView(drag.start + Math.round(frames));
    }
  });
  const lift = (/** @type {PointerEvent} */ event) => {
    down.delete(event.pointerId);
    if (pinch) {
      if (down.size === 0) pinch = null;
      return;
    }
    if (drag && !drag.moved && intents.hasPicture() && event.type === 'pointerup') {
      const frame = intents.frameAt(event.clientX);
      intents.point(frame);
      if (event.pointerType === 'mouse') intents.pick(Math.floor(frame));
    }
    drag = null;
  };
  traces.addEventListener('pointerup', lift);
  traces.addEventListener('pointercancel', lift);
  traces.addEventListener('dblclick', (event) => intents.zoom(0.5, intents.frameAt(event.clientX)));
}

/**
 * The keys of the focused drawing (`plot`): the view's own, then the tools'.
 * @param {HTMLElement} plot
 * @param {Intents} intents
 */
export function attachKeys(plot, intents) {
  plot.addEventListener('focus', () => intents.appear());
  plot.addEventListener('keydown', (event) => {
    if (event.ctrlKey || event.metaKey || event.altKey) return;
    const action = viewKeys(intents)[event.key] ?? intents.keyAction(event.key);
    if (action) {
      event.preventDefault();
      action();
    }
  });
}

/** @param {Intents} intents @returns {Record<string, () => void>} */
function viewKeys(intents) {
  const zoomIn = () => intents.zoomAtCursor(0.5);
  return {
    '+': zoomIn,
    '=': zoomIn,
    '-': () => intents.zoomAtCursor(2),
    0: () => intents.whole(),
    ArrowLeft: () => intents.step(-1),
    ArrowRight: () => intents.step(1),
    PageUp: () => intents.pan(-1),
    PageDown: () => intents.pan(1),
    Home: () => intents.goTo(0),
    End: () => intents.goTo(intents.frames - 1),
    v: () => intents.sayEveryValue(),
  };
}
