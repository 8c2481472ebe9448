"""Puts the web page together as one file: the page's script (page.js, esbuild's bundle of
main.js and the modules it imports), its worker (the two WebAssembly builds in base64, with
SIMD and without, the Emscripten module and worker.js, the bundle of worker/main.js), the
reader's worker (reader.js, the bundle of reader/main.js), its style and its icon, all inline,
under a Content-Security-Policy that allows exactly these scripts and style (by their hashes),
WebAssembly, workers from blob: URLs and data: images, and no connection at all.

The bundled sample recording goes in too, as base64 in a data block that is never run, for the
page's "Try the sample recording".

usage: assemble.py WEB_DIR BUILT_DIR VERSION SAMPLE OUTPUT_HTML (BUILT_DIR holds page.js,
worker.js, reader.js, and core-plain.js, core-plain.wasm, core-simd.js and core-simd.wasm)
"""

import base64
import hashlib
import os
import sys


def read(path):
    with open(path, encoding="utf-8") as source:
        return source.read()


def digest(text):
    return "'sha256-%s'" % base64.b64encode(hashlib.sha256(text.encode("utf-8")).digest()).decode()


def main(web, built, version, sample, output):
    page = read(os.path.join(built, "page.js"))
    binaries = {}
    module = None
    for build in ("plain", "simd"):
        with open(os.path.join(built, "core-%s.wasm" % build), "rb") as wasm:
            binaries[build] = base64.b64encode(wasm.read()).decode()
        # The Emscripten module, the same for both builds but for its binary's name, which the
        # page never fetches.
        glue = read(os.path.join(built, "core-%s.js" % build)).replace("core-%s.wasm" % build, "core.wasm")
        if module is not None and glue != module:
            sys.exit("assemble: the two WebAssembly builds' modules differ")
        module = glue
    # Handed to the module as its binary, so that it fetches nothing, not even a data: URL.
    worker = "const tracecvtWasm = { plain: '%s', simd: '%s' };\n%s\n%s" % (
        binaries["plain"], binaries["simd"], module, read(os.path.join(built, "worker.js")))
    reader = read(os.path.join(built, "reader.js"))
    style = read(os.path.join(web, "style.css"))
    with open(sample, "rb") as recording:
        sample_text = base64.b64encode(recording.read()).decode()
    icon = "data:image/svg+xml;base64," + base64.b64encode(
        read(os.path.join(web, "icon.svg")).strip().encode()).decode()
    for name, text in (("worker", worker), ("reader", reader), ("page", page)):
        if "</script" in text.lower():
            sys.exit("assemble: the %s script holds </script, which would end its element" % name)
    csp = "; ".join([
        "default-src 'none'",
        "script-src %s 'wasm-unsafe-eval'" % digest(page),
        "worker-src blob:",
        "style-src %s" % digest(style),
        "img-src data:",
        "connect-src 'none'",
        "base-uri 'none'",
        "form-action 'none'",
    ])
    html = read(os.path.join(web, "index.html"))
    for key, value in (("@CSP@", csp), ("@ICON@", icon), ("@STYLE@", style),
                       ("@SAMPLE@", sample_text), ("@WORKER@", worker), ("@READER@", reader),
                       ("@PAGE@", page),
                       ("@VERSION@", version)):
        html = html.replace(key, value)
    with open(output, "w", encoding="utf-8") as page_file:
        page_file.write(html)


if __name__ == "__main__":
    main(*sys.argv[1:])
