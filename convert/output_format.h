// The outputs the library writes, in one table that the program and the page both read: each
// format's code (the number the page passes for it), its name, the label it is shown under, the
// extension of its files, and whether the program converts a recording to it (a .sig is only
// ever a cut's).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

enum class OutputFormat {
  wav = 0,
  text = 1,
  // A cut's own recording (convert/cut.h), the only recording the library writes.
  sig = 2,
};

struct OutputFormatInfo {
  OutputFormat format;
  int code;
  std::string_view name;
  std::string_view label;
  std::string_view extension;
  bool programConverts;
};

// In the order of their codes.
inline constexpr std::array<OutputFormatInfo, 3> outputFormats = {{
    {OutputFormat::wav, 0, "wav", "WAV", ".wav", true},
    {OutputFormat::text, 1, "text", "text", ".txt", true},
    {OutputFormat::sig, 2, "sig", ".sig", ".sig", false},
}};

constexpr const OutputFormatInfo& infoOf(OutputFormat format) {
  return outputFormats[static_cast<std::size_t>(format)];
}

// The format whose code is `code`, or none.
constexpr std::optional<OutputFormat> formatOfCode(int code) {
  if (code < 0 || static_cast<std::size_t>(code) >= outputFormats.size()) {
    return std::nullopt;
  }
  return outputFormats[static_cast<std::size_t>(code)].format;
}

static_assert([] {
  for (std::size_t at = 0; at < outputFormats.size(); ++at) {
    if (static_cast<std::size_t>(outputFormats[at].code) != at ||
        static_cast<std::size_t>(outputFormats[at].format) != at) {
      return false;
    }
  }
  return true;
}());
