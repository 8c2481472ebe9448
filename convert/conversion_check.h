// Whether a recording converts to an output format, and if not, why: the checks every driver
// makes, in the one order that decides which message a user sees.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "convert/output_name.h"
#include "convert/recording.h"

// A recording that cannot be converted to the output asked for; what() is the line that says
// why, naming the input ("rec.sig: channel count 0 is not a positive number").
class NotConvertible : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ConversionCheck {
  // The decoded header and the line that announces it; none when the size alone refused the
  // recording, before its header was read.
  std::optional<RecordingHeader> header;
  std::string announcement;
  // The line that refuses the recording, naming its input; empty when it converts.
  std::string refusal;

  bool converts() const { return refusal.empty(); }
};

// The refusal that the size of the recording at `input` decides alone, before anything of it
// is read: too short for a header, or too large for WAV's 32-bit sizes. Empty when none.
std::string refusalBySize(OutputFormat format, std::string_view input, std::int64_t size);

// The whole check: refusalBySize, then the header's fields (channels, and for WAV a positive
// frequency and a byte rate that fits). A .sig output, a cut's own recording, needs what text
// needs: a header and channels. `firstBytes` holds at least the recording's first
// min(size, 326) bytes; none of them is read when the size refuses the recording.
ConversionCheck checkConversion(OutputFormat format, std::string_view input, std::int64_t size,
                                std::span<const char> firstBytes);

// checkConversion for a driver that reads the header only once the size has not refused the
// recording: `readHeader` is called then, and gives the recording's first 326 bytes.
ConversionCheck checkConversionReading(OutputFormat format, std::string_view input,
                                       std::int64_t size,
                                       const std::function<HeaderView()>& readHeader);
