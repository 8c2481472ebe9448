// siggen: writes a deterministic synthetic recording with ECG-like channels.
//
//   siggen CHANNELS FREQUENCY SECONDS OUTPUT
//
// Each channel is a heartbeat (P wave, QRS complex, T wave) at about 70 beats a minute, seen
// with its own gain and polarity, over a slow baseline wander and a little noise. Gains run
// from a fraction to tens of times the base amplitude, so samples are negative and positive
// with one to five digits. The same arguments always give the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int headerLength = 326;
constexpr double pi = 3.14159265358979323846;

double wave(double t, double center, double width, double height) {
  const double x = (t - center) / width;
  return height * std::exp(-x * x / 2);
}

// One beat of a unit heartbeat, t in seconds since the beat began.
double heartbeat(double t) {
  return wave(t, 0.16, 0.025, 0.12) + wave(t, 0.27, 0.010, -0.15) + wave(t, 0.30, 0.012, 1.0) +
         wave(t, 0.33, 0.010, -0.25) + wave(t, 0.55, 0.040, 0.30);
}

double channelGain(int channel) {
  static const double gains[] = {1200,   -450, 90,    16000, -6,   2500,
                                 -24000, 640,  -1800, 25,    7000, -300};
  return gains[channel % 12] * (1 + 0.1 * (channel / 12));
}

std::uint32_t nextNoise(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 16;
}

std::int16_t sampleAt(double t, int channel, std::uint32_t& noiseState) {
  const double beatLength = 0.85 + 0.03 * std::sin(2 * pi * t / 20);
  const double inBeat = std::fmod(t, beatLength);
  const double wander = 0.08 * std::sin(2 * pi * 0.3 * t + channel);
  const double noise = (static_cast<double>(nextNoise(noiseState) % 1001) - 500) / 50000;
  const double value = channelGain(channel) * (heartbeat(inBeat) + wander + noise);
  return static_cast<std::int16_t>(std::clamp(std::lround(value), -32768L, 32767L));
}

std::vector<char> header(int channels, std::int32_t frequency) {
  std::vector<char> bytes(headerLength, 0);
  bytes[0] = static_cast<char>(channels);
  const auto f = static_cast<std::uint32_t>(frequency);
  for (int i = 0; i < 4; ++i) {
    bytes[2 + i] = static_cast<char>(f >> (8 * i) & 0xFF);
  }
  return bytes;
}

bool parse(const char* text, long long low, long long high, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  return *text != '\0' && *end == '\0' && value >= low && value <= high;
}

int usage() {
  std::cout << "usage: siggen CHANNELS(1-127) FREQUENCY(1-100000) SECONDS OUTPUT" << std::endl;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long long channels = 0, frequency = 0, seconds = 0;
  if (argc != 5 || !parse(argv[1], 1, 127, channels) || !parse(argv[2], 1, 100000, frequency) ||
      !parse(argv[3], 0, 10'000'000, seconds)) {
    return usage();
  }
  std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
  const std::vector<char> head =
      header(static_cast<int>(channels), static_cast<std::int32_t>(frequency));
  out.write(head.data(), headerLength);
  std::uint32_t noiseState = 12345;
  std::vector<char> block;
  const long long frames = frequency * seconds;
  for (long long frame = 0; frame < frames && out; ++frame) {
    const double t = static_cast<double>(frame) / static_cast<double>(frequency);
    for (int channel = 0; channel < channels; ++channel) {
      const auto bits = static_cast<std::uint16_t>(sampleAt(t, channel, noiseState));
      block.push_back(static_cast<char>(bits & 0xFF));
      block.push_back(static_cast<char>(bits >> 8));
    }
    if (block.size() >= (1 << 20) || frame + 1 == frames) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  out.close();
  if (!out) {
    std::cout << "siggen: unable to write " << argv[4] << std::endl;
    return 1;
  }
  return 0;
}
