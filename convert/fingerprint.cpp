#include "convert/fingerprint.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

FingerprintBytes fingerprintBytes(std::int64_t size) {
  if (size < 0) {
    throw std::invalid_argument("fingerprint: a size of " + std::to_string(size) + " bytes");
  }
  const std::int64_t headBytes = std::min(size, fingerprintBlockBytes);
  return {headBytes, std::max(headBytes, size - fingerprintBlockBytes)};
}

std::uint64_t fnv1a64(std::span<const char> bytes, std::uint64_t hash) {
  constexpr std::uint64_t prime = 0x100000001b3ULL;
  for (const char byte : bytes) {
    hash = (hash ^ static_cast<unsigned char>(byte)) * prime;
  }
  return hash;
}

std::uint64_t recordingFingerprint(std::int64_t size, std::span<const char> head,
                                   std::span<const char> tail) {
  const FingerprintBytes expected = fingerprintBytes(size);
  if (static_cast<std::int64_t>(head.size()) != expected.headBytes ||
      static_cast<std::int64_t>(tail.size()) != size - expected.tailFirst) {
    throw std::invalid_argument("fingerprint: a head of " + std::to_string(head.size()) +
                                " bytes and a tail of " + std::to_string(tail.size()) +
                                " bytes, not those of a recording of " + std::to_string(size) +
                                " bytes");
  }
  std::array<char, 8> sizeBytes{};
  for (std::size_t at = 0; at < sizeBytes.size(); ++at) {
    sizeBytes[at] = static_cast<char>((static_cast<std::uint64_t>(size) >> (8 * at)) & 0xff);
  }
  return fnv1a64(tail, fnv1a64(head, fnv1a64(sizeBytes)));
}

std::string fingerprintText(std::uint64_t fingerprint) {
  constexpr std::string_view digits = "0123456789abcdef";
  std::string text(16, '0');
  for (std::size_t at = 0; at < text.size(); ++at) {
    text[text.size() - 1 - at] = digits[(fingerprint >> (4 * at)) & 0xf];
  }
  return text;
}
