// Whether a preview is busy, said on its root by aria-busy (which tests and screen readers
// wait on): busy while any work runs or `drawing()` says the pass reads or a paint is to come,
// so that work finished early cannot say the preview is ready while other work still draws.

export class Busy {
  /**
   * @param {HTMLElement} root
   * @param {() => boolean} drawing
   */
  constructor(root, drawing) {
    this.root = root;
    this.drawing = drawing;
    this.pending = 0;
  }

  /**
   * Runs `work` with the preview busy.
   * @template T
   * @param {() => Promise<T> | T} work
   * @returns {Promise<T>}
   */
  async while(work) {
    this.pending++;
    this.show();
    try {
      return await work();
    } finally {
      this.pending--;
      this.show();
    }
  }

  show() {
    if (this.pending || this.drawing()) this.root.setAttribute('aria-busy', 'true');
    else this.root.removeAttribute('aria-busy');
  }
}
