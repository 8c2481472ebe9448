// A picture of the view, as PNG or SVG: what the drawing shows (every shown channel's band,
// labelled, with its scale; the markers, cursors A and B and the selection; the time axis) and
// a title line naming the recording and the stretch of time it shows, painted by the painter
// that paints the screen, from the same state. Saved as the page saves an output (`save(blob,
// extension, view)`). A tool over its host (host.js).
import { button, el } from '../../dom.js';
import { pictureBlob } from '../painter.js';

/** @typedef {import('../host.js').Host} Host */

export class PictureTool {
  /**
   * @param {Host} host
   * @param {(blob: Blob, extension: string, view: { first: number, last: number }) => Promise<void>} save
   */
  constructor(host, save) {
    this.host = host;
    this.save = save;
    const { name } = host.recording;
    const group = el('div', 'tool-group picture');
    for (const [label, kind] of [['Save a picture (PNG)', 'png'], ['Save a picture (SVG)', 'svg']]) {
      const control = button(label, { hidden: ' of the view of ' + name });
      control.addEventListener('click', () => this.saveAs(kind));
      group.append(control);
    }
    host.addTools(group);
  }

  // Nothing of it runs on: its elements go with its host.
  destroy() {}

  /** @param {string} kind 'png' or 'svg' */
  async saveAs(kind) {
    const drawing = this.host.drawing();
    if (!drawing) return;
    await this.save(await pictureBlob(drawing, kind), '.' + kind, drawing.data);
  }
}
