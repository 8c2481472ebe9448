// The page's worker: checks recordings, computes their previews and writes their outputs, so
// that the page stays responsive. Everything that decides a byte of output or a message is done
// by the converter's own code, compiled to WebAssembly (web/core.cpp); this worker moves the
// bytes in and out. It runs after the Emscripten module, in one blob: script.
//
// The page hands over either the bytes it read or, where the worker can read the page's files
// (not in WebKit), a slice of the file to read here, off the page's thread.
import { failureMessage } from '../read-failure.js';
import { core, coreReady, memoryBytes, text } from './core.js';
import { describe, describeCut, fingerprint } from './describe.js';
import * as previews from './previews.js';
import { closeWriter, formats, openWriter, writeBlock } from './writers.js';

const handlers = {
  describe, describeCut, fingerprint, openWriter, writeBlock, closeWriter,
  startEnvelope: previews.startEnvelope, widenEnvelope: previews.widenEnvelope, finishEnvelope: previews.finishEnvelope,
  openLevels: previews.openLevels, closeLevels: previews.closeLevels, addLevels: previews.addLevels,
  viewLevels: previews.viewLevels, levelEdges: previews.levelEdges, levelRange: previews.levelRange,
};

self.onmessage = async (event) => {
  const request = event.data;
  let reply;
  let transfer = [];
  try {
    await coreReady;
    reply = await handlers[request.type](request);
    transfer = reply.transfer || [];
    delete reply.transfer;
  } catch (error) {
    reply = failureMessage(error);
  }
  reply.call = request.call;
  reply.wasmMemory = memoryBytes();
  self.postMessage(reply, transfer);
};

coreReady.then(() => self.postMessage({
  ready: true, version: text(core._tc_version()), headerLength: core._tc_recording_header_length(),
  formats: formats(), levelsKernel: text(core._tc_levels_kernel()), wasmMemory: memoryBytes(),
}));
