#include "convert/cut.h"

#include <algorithm>
#include <bitset>
#include <limits>
#include <stdexcept>

#include "convert/frame_time.h"
#include "convert/output_name.h"

namespace {

constexpr std::size_t longestChannelList = 64;
// Far past any recording's frames, and first + count stays within 64 bits.
constexpr std::int64_t largestCutFrames = std::int64_t{1} << 62;

std::string channelProblem(int channels, std::span<const int> chosen) {
  if (channels < 1 || channels > largestChannels) {
    return "channel count " + std::to_string(channels) + " is not one a recording can have";
  }
  if (chosen.empty()) {
    return "no channel is chosen";
  }
  std::bitset<largestChannels> seen;
  for (const int channel : chosen) {
    if (channel < 0 || channel >= channels) {
      return "channel index " + std::to_string(channel) + " is not one of the recording's " +
             std::to_string(channels) + " channels";
    }
    if (seen.test(static_cast<std::size_t>(channel))) {
      return "channel index " + std::to_string(channel) + " is chosen twice";
    }
    seen.set(static_cast<std::size_t>(channel));
  }
  return {};
}

void requireChannels(int channels, std::span<const int> chosen) {
  if (const std::string problem = channelProblem(channels, chosen); !problem.empty()) {
    throw std::invalid_argument("cut: " + problem);
  }
}

// A time as names take it: H-MM-SS, and the fraction of a second unless a whole one.
std::string timeOf(std::int64_t frame, std::int32_t frequency) {
  return formatFrameTime(frameTime(frame, frequency), '-', false);
}

std::string stretchPart(std::int32_t frequency, const CutChoice& cut) {
  const std::int64_t end = cut.first + cut.count;
  // Appended piece by piece: GCC 12 warns wrongly of overlapping copies in "_" + a string.
  std::string part;
  if (frequency < 1) {
    part.append("_frames").append(std::to_string(cut.first)).append("-");
    return part.append(std::to_string(end));
  }
  part.append("_").append(timeOf(cut.first, frequency)).append("_");
  return part.append(timeOf(end, frequency));
}

// The chosen channels from 1, runs of three or more rising by one as "AtoB".
std::string channelList(std::span<const int> chosen) {
  std::string list;
  for (std::size_t at = 0; at < chosen.size();) {
    std::size_t run = at + 1;
    while (run < chosen.size() && chosen[run] == chosen[run - 1] + 1) {
      ++run;
    }
    if (!list.empty()) {
      list += '+';
    }
    list += std::to_string(chosen[at] + 1);
    if (run - at >= 3) {
      list += "to" + std::to_string(chosen[run - 1] + 1);
    } else {
      run = at + 1;
    }
    at = run;
  }
  return list;
}

std::string channelPart(int channels, std::span<const int> chosen) {
  if (holdsEveryChannelInOrder(channels, chosen)) {
    return {};
  }
  const std::string list = channelList(chosen);
  if (list.size() > longestChannelList) {
    return "_ch" + std::to_string(chosen.size()) + "of" + std::to_string(channels);
  }
  return "_ch" + list;
}

}  // namespace

bool holdsEveryChannelInOrder(int channels, std::span<const int> chosen) {
  if (chosen.size() != static_cast<std::size_t>(channels)) {
    return false;
  }
  for (std::size_t at = 0; at < chosen.size(); ++at) {
    if (chosen[at] != static_cast<int>(at)) {
      return false;
    }
  }
  return true;
}

std::string cutRefusal(const RecordingHeader& header, std::int64_t frames, const CutChoice& cut) {
  if (cut.count < 1 || cut.first < 0 || cut.first > frames || cut.count > frames - cut.first) {
    return "a cut of " + std::to_string(cut.count) + " frames from frame " +
           std::to_string(cut.first) + " is not within the recording's " + std::to_string(frames) +
           " frames";
  }
  return channelProblem(header.channels, cut.channels);
}

std::int64_t cutSize(const CutChoice& cut) {
  const auto frameBytes = static_cast<std::int64_t>(cut.channels.size()) * sampleWidth;
  if (cut.count < 0 || frameBytes > largestChannels * sampleWidth ||
      cut.count > (std::numeric_limits<std::int64_t>::max() - recordingHeaderLength) / frameBytes) {
    throw std::length_error("cut: no such size");
  }
  return recordingHeaderLength + cut.count * frameBytes;
}

HeaderBytes cutHeader(HeaderView recording, const CutChoice& cut) {
  HeaderBytes header;
  std::copy(recording.begin(), recording.end(), header.begin());
  header[0] = static_cast<char>(cut.channels.size());
  return header;
}

std::size_t cutFrames(std::span<const char> frames, int channels, std::span<const int> chosen,
                      std::span<char> out) {
  requireChannels(channels, chosen);
  const std::size_t stride = static_cast<std::size_t>(channels) * sampleWidth;
  const std::size_t count = frames.size() / stride;
  const std::size_t cutStride = chosen.size() * sampleWidth;
  if (out.size() / cutStride < count) {
    throw std::length_error("cut: the output does not hold the cut frames");
  }
  const char* frame = frames.data();
  char* cut = out.data();
  for (std::size_t at = 0; at < count; ++at, frame += stride) {
    for (const int channel : chosen) {
      const char* sample = frame + static_cast<std::size_t>(channel) * sampleWidth;
      *cut++ = sample[0];
      *cut++ = sample[1];
    }
  }
  return count * cutStride;
}

std::string cutName(std::string_view input, std::int32_t frequency, int channels,
                    const CutChoice& cut) {
  requireChannels(channels, cut.channels);
  if (cut.first < 0 || cut.count < 1 || cut.count > largestCutFrames - cut.first) {
    throw std::invalid_argument("cut: no such stretch");
  }
  return outputBaseName(input) + stretchPart(frequency, cut) + channelPart(channels, cut.channels) +
         std::string(extensionOf(OutputFormat::sig));
}
