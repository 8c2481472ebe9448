// Where the page keeps a recording's record in local storage, worked out here from the
// documented layouts: under its fingerprint (convert/fingerprint.h: FNV-1a of 64 bits over the
// size as 8 bytes little-endian, the first 64 KiB, and the last 64 KiB not among them), and,
// in earlier versions of the page, under its name and size.

const block = 64 * 1024;

function fnv1a64(hash, bytes) {
  for (const byte of bytes) hash = ((hash ^ BigInt(byte)) * 0x100000001b3n) & 0xffffffffffffffffn;
  return hash;
}

// The key of the record of the recording whose bytes are `bytes` (a Buffer).
export function recordKey(bytes) {
  const size = Buffer.alloc(8);
  size.writeBigUInt64LE(BigInt(bytes.length));
  const head = bytes.subarray(0, Math.min(bytes.length, block));
  const tail = bytes.subarray(Math.max(head.length, bytes.length - block));
  const hash = [size, head, tail].reduce(fnv1a64, 0xcbf29ce484222325n);
  return 'tracecvt:record:' + hash.toString(16).padStart(16, '0');
}

// Where earlier versions kept the record of the recording `name` (its path in the folder it
// came from) of `size` bytes.
export function oldRecordKey(name, size) {
  return 'tracecvt:recording:' + name + ':' + size;
}
