// For the type check alone (worker/tsconfig.json): what the worker's script defines before its
// bundle (assemble.py): the WebAssembly in two builds, as base64, and Emscripten's module maker.
declare const tracecvtWasm: { plain: string; simd: string };
declare function createTracecvtCore(options: { wasmBinary: Uint8Array }): Promise<any>;
