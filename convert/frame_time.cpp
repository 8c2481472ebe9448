#include "convert/frame_time.h"

#include <stdexcept>

namespace {

std::string twoDigits(int value) {
  std::string digits = std::to_string(value);
  if (digits.size() < 2) {
    digits.insert(digits.begin(), '0');
  }
  return digits;
}

}  // namespace

int fractionDigits(std::int32_t frequency) {
  int digits = 3;
  for (std::int64_t scale = 1000; scale < frequency; scale *= 10) {
    ++digits;
  }
  return digits;
}

FrameTime frameTime(std::int64_t frame, std::int32_t frequency) {
  if (frame < 0 || frequency < 1) {
    throw std::invalid_argument("frame time: frame " + std::to_string(frame) + " at " +
                                std::to_string(frequency) + " hz has no time");
  }
  const std::int64_t seconds = frame / frequency;
  FrameTime time{
      seconds / 3600, static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60), {}};
  // Long division, digit by digit: the rest stays below the frequency, so rest x 10 below 2^35,
  // where rest x 10^digits would pass 64 bits.
  std::int64_t rest = frame % frequency;
  for (int digit = fractionDigits(frequency); digit > 0; --digit) {
    rest *= 10;
    time.fraction += static_cast<char>('0' + rest / frequency);
    rest %= frequency;
  }
  return time;
}

std::string formatFrameTime(const FrameTime& time, char separator, bool alwaysFraction) {
  std::string text = std::to_string(time.hours);
  text.append(1, separator).append(twoDigits(time.minutes));
  text.append(1, separator).append(twoDigits(time.seconds));
  if (alwaysFraction || !time.wholeSecond()) {
    text.append(1, '.').append(time.fraction);
  }
  return text;
}
