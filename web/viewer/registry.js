// The tools over a preview, in one list: each made with a host of its own (host.js) in the
// order its controls appear, above the drawing or below it, and destroyed with its host's
// release. A tool reaches the preview through its host alone, the page through the page's
// actions, and another tool only where this list hands it over.
import { toolHost } from './host.js';
import { AmplitudeTool } from './tools/amplitude.js';
import { BandsTool } from './tools/bands.js';
import { GoToTool } from './tools/goto.js';
import { MarkerTool } from './tools/markers.js';
import { MeasureTool } from './tools/measure.js';
import { PictureTool } from './tools/picture.js';
import { StretchTool } from './tools/stretch.js';

/** @typedef {import('./host.js').Host} Host */
/** @typedef {import('./host.js').FrameRange} FrameRange */
/** @typedef {import('./preview.js').Preview} Preview */

/**
 * What the page does for the tools: the formats an export takes, exporting a stretch, saving
 * what a tool made beside the recording's outputs, and the bands' height it keeps.
 * @typedef {object} PageActions
 * @property {{ name: string, label: string }[]} formats
 * @property {(format: string, stretch: FrameRange, channels: number[]) => Promise<void>} exportStretch
 * @property {(blob: Blob, suffix: string) => Promise<void>} saveMarkers     suffix: "_markers.csv"
 * @property {(blob: Blob, extension: string, view: FrameRange) => Promise<void>} savePicture
 * @property {string} bandHeight
 * @property {(mode: string) => void} keepBandHeight
 */

/** @typedef {{ destroy: () => void }} Tool */

/**
 * The tools, in order: each made from its host, the page's actions and the tools made before it.
 * @type {[string, (host: Host, page: PageActions, made: Record<string, any>) => Tool][]}
 */
const tools = [
  ['goto', (host) => new GoToTool(host)],
  ['bands', (host, page) => new BandsTool(host, { height: page.bandHeight, onHeight: page.keepBandHeight })],
  ['measure', (host) => new MeasureTool(host)],
  ['amplitude', (host) => new AmplitudeTool(host)],
  ['stretch', (host, page) => new StretchTool(host, page.formats, page.exportStretch)],
  ['markers', (host, page, made) => new MarkerTool(host, made.stretch, page.saveMarkers)],
  ['picture', (host, page) => new PictureTool(host, page.savePicture)],
];

/**
 * Makes every tool over `preview`; returns what destroys them all, the last made first.
 * @param {Preview} preview
 * @param {PageActions} page
 * @returns {() => void}
 */
export function attachTools(preview, page) {
  /** @type {Record<string, Tool>} */
  const made = {};
  /** @type {(() => void)[]} */
  const releases = [];
  for (const [name, make] of tools) {
    const { host, release } = toolHost(preview);
    const tool = make(host, page, made);
    made[name] = tool;
    releases.push(() => {
      tool.destroy();
      release();
    });
  }
  return () => releases.splice(0).reverse().forEach((destroy) => destroy());
}
