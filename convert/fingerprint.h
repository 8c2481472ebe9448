// A recording known by its content rather than its name: a fingerprint of its size and of the
// bytes at its start (the header among them) and at its end, cheap for a recording of any size,
// which the page keeps a recording's markers and units under, and checks again to tell that a
// file changed since it was chosen. Not a checksum of every byte, and no protection against a
// file made to collide: two recordings that differ only in their middle share a fingerprint.
//
// The fingerprint is FNV-1a of 64 bits (offset basis 0xcbf29ce484222325, prime 0x100000001b3)
// over, in order: the size as 8 bytes little-endian, the head (bytes [0, min(size, 65536))),
// and the tail (bytes [max(head's end, size - 65536), size): the last 64 KiB not in the head,
// none for a recording of 64 KiB or less).
#pragma once

#include <cstdint>
#include <span>
#include <string>

inline constexpr std::int64_t fingerprintBlockBytes = 64 * 1024;

// The bytes of a recording of `size` bytes that its fingerprint reads: [0, headBytes) and
// [tailFirst, size).
struct FingerprintBytes {
  std::int64_t headBytes;
  std::int64_t tailFirst;
};

// Throws std::invalid_argument for a negative size.
FingerprintBytes fingerprintBytes(std::int64_t size);

// FNV-1a of 64 bits of `bytes`, continuing from `hash`.
std::uint64_t fnv1a64(std::span<const char> bytes, std::uint64_t hash = 0xcbf29ce484222325ULL);

// The fingerprint of a recording of `size` bytes whose head and tail (fingerprintBytes) are
// `head` and `tail`. Throws std::invalid_argument when they are not of those lengths.
std::uint64_t recordingFingerprint(std::int64_t size, std::span<const char> head,
                                   std::span<const char> tail);

// A fingerprint as 16 lowercase hexadecimal digits, as the page keys records by it.
std::string fingerprintText(std::uint64_t fingerprint);
