#!/usr/bin/env bash
# Remakes the fuzzer's seed recordings in tests/fuzz/corpus with siggen and a few
# hand-made edge cases. Usage: tests/fuzz/make-seeds.sh path/to/siggen
set -euo pipefail
siggen=$(realpath "$1")
cd "$(dirname "$0")/corpus"
"$siggen" 1 250 1 one-channel.sig
"$siggen" 2 500 1 two-channels.sig
"$siggen" 3 1000 1 three-channels.sig
"$siggen" 12 100 1 twelve-channels.sig
"$siggen" 127 1 2 widest.sig
python3 - <<'PY'
import struct
header = bytearray(326)
header[0] = 4
struct.pack_into("<i", header, 2, 250)
samples = struct.pack("<5h", 0, -1, 32767, -32768, 12345)
open("partial-frame.sig", "wb").write(bytes(header) + samples + b"\x7f")
open("header-only.sig", "wb").write(bytes(header))
open("short.sig", "wb").write(bytes(header[:325]))
header[0] = 0x80
open("negative-channels.sig", "wb").write(bytes(header))
PY
