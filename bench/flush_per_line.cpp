// flush_per_line: the straightforward way of writing a recording's text, kept as a yardstick
// for tracecvt -t. It streams each sample with << and flushes the file after every line.
//
//   flush_per_line INPUT.sig OUTPUT.txt
//
// Same text as tracecvt -t for a recording of whole frames.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

namespace {

constexpr std::size_t headerLength = 326;

std::int16_t sampleAt(const std::vector<char>& recording, std::size_t offset) {
  const auto low = static_cast<unsigned char>(recording[offset]);
  const auto high = static_cast<unsigned char>(recording[offset + 1]);
  return static_cast<std::int16_t>(low | high << 8);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cout << "usage: flush_per_line INPUT.sig OUTPUT.txt" << std::endl;
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<char> recording{std::istreambuf_iterator<char>(in), {}};
  if (recording.size() < headerLength || static_cast<signed char>(recording[0]) < 1) {
    std::cout << "flush_per_line: " << argv[1] << " is not a recording" << std::endl;
    return 1;
  }
  const std::size_t frameBytes = 2 * static_cast<std::size_t>(recording[0]);
  std::ofstream out(argv[2]);
  for (std::size_t frame = headerLength; frame + frameBytes <= recording.size();
       frame += frameBytes) {
    for (std::size_t sample = frame; sample < frame + frameBytes; sample += 2) {
      out << sampleAt(recording, sample) << '\t';
    }
    out << std::endl;
  }
  return out ? 0 : 1;
}
