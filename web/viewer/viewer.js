// The viewer of one recording, as the page sees it: its preview with every tool, kept for it in
// its stored record (record.js); the one door into web/viewer from outside.
import { Preview } from './preview.js';
import { openRecord } from './record.js';
import { attachTools } from './registry.js';

/** @typedef {import('../recording.js').Recording} Recording */
/** @typedef {import('./registry.js').PageActions} PageActions */

export class Viewer {
  /**
   * @param {HTMLElement} container where its elements go
   * @param {Recording} recording
   * @param {PageActions & { onError: (message: string) => void }} page  what the page does for its
   *   tools; onError(message): a failure to say on the card
   */
  constructor(container, recording, page) {
    this.preview = new Preview(container, recording, { onError: page.onError, record: openRecord(recording) });
    this.destroyTools = attachTools(this.preview, page);
  }

  // Reads the recording and draws it.
  start() {
    return this.preview.start();
  }

  // The drawing focused, the cursor's control.
  focus() {
    this.preview.parts.plot.focus();
  }

  shownChannels() {
    return this.preview.shownChannels();
  }

  /** `listener()` when the channels shown change. @param {() => void} listener */
  onChannels(listener) {
    this.preview.events.addEventListener('channels', listener);
  }

  // Done with: its tools destroyed, its reading stopped, its memory given back.
  close() {
    this.destroyTools();
    return this.preview.close();
  }
}
