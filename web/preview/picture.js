// A picture of the view, as PNG or SVG: what the drawing shows (every shown channel's band,
// labelled, with its scale; the markers, cursors A and B and the selection; the time axis) and
// a title line naming the recording and the stretch of time it shows, painted by the painter
// that paints the screen, from the same state. Saved as the page saves an output (`save(blob,
// extension, view)`). A tool over the preview's interface (preview.js).
import { button, el } from '../dom.js';
import { pictureBlob } from './painter.js';

export class PictureTool {
  constructor(preview, save) {
    this.preview = preview;
    this.save = save;
    const { name } = preview.recording;
    const group = el('div', 'tool-group picture');
    for (const [label, kind] of [['Save a picture (PNG)', 'png'], ['Save a picture (SVG)', 'svg']]) {
      const control = button(label, { hidden: ' of the view of ' + name });
      control.addEventListener('click', () => this.saveAs(kind));
      group.append(control);
    }
    preview.addTools(group);
  }

  async saveAs(kind) {
    const drawing = this.preview.drawing();
    if (!drawing) return;
    await this.save(await pictureBlob(drawing, kind), '.' + kind, drawing.data);
  }
}
