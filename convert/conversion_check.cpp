#include "convert/conversion_check.h"

#include <string>

#include "convert/wav_format.h"

namespace {

std::string sizeProblem(OutputFormat format, std::int64_t size) {
  if (size < recordingHeaderLength) {
    return std::to_string(size) + " bytes is shorter than the " +
           std::to_string(recordingHeaderLength) + "-byte recording header";
  }
  if (format == OutputFormat::wav && size > largestWavRecording) {
    return std::to_string(size) + " bytes is too large for WAV output, which takes at most " +
           std::to_string(largestWavRecording) +
           " bytes; text output (-t) is not limited to 32-bit sizes";
  }
  return {};
}

std::string headerProblem(OutputFormat format, const RecordingHeader& header) {
  if (header.channels < 1) {
    return "channel count " + std::to_string(header.channels) + " is not a positive number";
  }
  if (format != OutputFormat::wav) {
    return {};
  }
  if (header.frequency < 1) {
    return "sampling frequency " + std::to_string(header.frequency) +
           " hz is not a positive number";
  }
  if (wavByteRate(header) > largestWavField) {
    return "byte rate " + std::to_string(wavByteRate(header)) +
           " (channels x frequency x 2) does not fit in a WAV header";
  }
  return {};
}

std::string refusalOf(std::string_view input, const std::string& problem) {
  return problem.empty() ? problem : std::string(input) + ": " + problem;
}

}  // namespace

std::string refusalBySize(OutputFormat format, std::string_view input, std::int64_t size) {
  return refusalOf(input, sizeProblem(format, size));
}

ConversionCheck checkConversion(OutputFormat format, std::string_view input, std::int64_t size,
                                std::span<const char> firstBytes) {
  return checkConversionReading(format, input, size, [&] {
    if (firstBytes.size() < static_cast<std::size_t>(recordingHeaderLength)) {
      throw std::logic_error("checkConversion: the recording's header was not given");
    }
    return firstBytes.first<recordingHeaderLength>();
  });
}

ConversionCheck checkConversionReading(OutputFormat format, std::string_view input,
                                       std::int64_t size,
                                       const std::function<HeaderView()>& readHeader) {
  ConversionCheck check;
  check.refusal = refusalBySize(format, input, size);
  if (!check.converts()) {
    return check;
  }
  const RecordingHeader header = decodeHeader(readHeader());
  check.header = header;
  check.announcement = headerAnnouncement(header);
  check.refusal = refusalOf(input, headerProblem(format, header));
  return check;
}
