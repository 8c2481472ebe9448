// A preview's reading of its whole recording: the levels opened, the sketch's picture drawn
// first where there is one, the read pass's progress shown and its picture refined as it goes,
// and the exact picture once every frame is in; busy until then, whatever views are drawn
// meanwhile.
import { announce } from '../dom.js';
import { mark, moments } from '../hooks.js';

/** @typedef {import('./preview.js').Preview} Preview */

// The picture is drawn again at most this often while the pass goes on.
const refineMilliseconds = 250;

/** @param {Preview} preview */
export async function readWhole(preview) {
  const { recording, source, parts } = preview;
  const opening = source.open();
  await preview.busy.while(async () => {
    const sketched = await opening;
    parts.reading.hidden = !source.hasLevels();
    preview.busy.show();
    try {
      if (source.hasLevels()) {
        announce('Reading ' + recording.name + ' for its preview.');
        // The sketch's picture first, while the pass, which read after the sketch, reads on.
        if (sketched) {
          await preview.refresh();
          mark(moments.previewSketched, { name: recording.name, complete: source.complete() });
        }
        let drawnAt = performance.now();
        await source.readThrough((/** @type {number} */ complete) => {
          parts.progress.value = recording.frames ? complete / recording.frames : 1;
          if (performance.now() - drawnAt >= refineMilliseconds) {
            drawnAt = performance.now();
            preview.refresh();
          }
        });
      }
      mark(moments.previewExact, recording.name);
      const announced = !parts.reading.hidden;
      parts.reading.hidden = true;
      await preview.refresh();
      if (announced) announce('Read ' + recording.name + ': its preview shows every frame.');
    } catch (error) {
      parts.reading.hidden = true;
      if (!preview.closed) preview.onError('unable to read file: ' + error.message + '; the preview was not drawn');
    }
  });
}
