// signal: the library's signal arithmetic (convert/signal_*.h) on files, for
// tests/signal_test.py to compare with SciPy and NumPy. Reads lines on standard input, each a
// command and its key=value words, and prints one line of JSON for each, at once; arrays go
// through files of little-endian numbers (int16 samples, doubles or floats), whose paths the
// words name.
//
//   design  fs= band=none|lowpass|highpass|bandpass|bandstop order= low= high= notch= q=
//           harmonics= amplitude= [margins=no]   the sections, padding and margins (for
//           `amplitude`; margins=no: the sections alone)
//   filter  (design's words) mode=causal|zerophase how=whole|pass|view kernel=plain|simd
//           input= channels= montage= output= [block=] [first= end=]
//           the montage's outputs of the int16 frames of `input`, filtered: the whole
//           recording at once, or block by block (SignalPass), or the view [first, end) from
//           the frames viewReadRange gives alone; doubles to `output`
//   samples input= channels= from= to= block= kernel=       SampleStatistics over frames
//           [from, to) of int16 frames, in blocks of `block` frames, the last first
//   values  input= channels= block=                         ValueStatistics of doubles
//   welch   input= channels= channel= fs= segment= block= peaks= output=
//           Welch's density (doubles to `output`) and the highest peaks
//   transform input= size= output=          RealTransform of `size` doubles: re, im pairs
//   levels  input= channels= frames= budget= block= first= count= columns= kernel= output=
//           ValueLevels of doubles added in blocks; the view's mins then maxs, floats
//   envelope input= channels= offset= count= columns= block= output=
//           the value envelope of a stretch, widened by blocks; mins then maxs, floats
//
// A montage is outputs separated by ';', each c:K (channel K, from 0), b:A-B (A - B),
// a:A/I.J.K (A minus the average of I, J, K) or t:K*W,K*W (terms). A command the library
// refuses prints {"error": "why"}.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/recording.h"
#include "convert/signal_design.h"
#include "convert/signal_filter.h"
#include "convert/signal_levels.h"
#include "convert/signal_montage.h"
#include "convert/signal_spectrum.h"
#include "convert/signal_statistics.h"

namespace {

using Words = std::map<std::string, std::string>;

std::string word(const Words& words, const std::string& key, const char* fallback = nullptr) {
  const auto found = words.find(key);
  if (found != words.end()) {
    return found->second;
  }
  if (fallback != nullptr) {
    return fallback;
  }
  throw std::invalid_argument("missing " + key + "=");
}

double number(const Words& words, const std::string& key, const char* fallback = nullptr) {
  return std::stod(word(words, key, fallback));
}

std::int64_t whole(const Words& words, const std::string& key, const char* fallback = nullptr) {
  return std::stoll(word(words, key, fallback));
}

std::vector<char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::runtime_error("cannot read " + path);
  }
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Doubles and floats are the host's (little-endian on every machine the tests run the
// program on without an emulator).
template <typename T>
std::vector<T> readNumbers(const std::string& path) {
  const std::vector<char> bytes = readBytes(path);
  std::vector<T> numbers(bytes.size() / sizeof(T));
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(numbers.size() * sizeof(T)),
            reinterpret_cast<char*>(numbers.data()));
  return numbers;
}

template <typename T>
void writeNumbers(const std::string& path, const std::vector<T>& numbers) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(numbers.data()),
            static_cast<std::streamsize>(numbers.size() * sizeof(T)));
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

std::string json(double value) {
  if (!std::isfinite(value)) {
    return std::isnan(value) ? "null" : (value > 0 ? "1e999" : "-1e999");
  }
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
    }
    out += c;
  }
  return out + "\"";
}

BandKind bandOf(const std::string& name) {
  static const std::map<std::string, BandKind> bands = {{"none", BandKind::none},
                                                        {"lowpass", BandKind::lowpass},
                                                        {"highpass", BandKind::highpass},
                                                        {"bandpass", BandKind::bandpass},
                                                        {"bandstop", BandKind::bandstop}};
  return bands.at(name);
}

FilterSpec specOf(const Words& words) {
  FilterSpec spec;
  spec.band = bandOf(word(words, "band", "none"));
  spec.order = static_cast<int>(whole(words, "order", "0"));
  spec.low = number(words, "low", "0");
  spec.high = number(words, "high", "0");
  spec.notch = number(words, "notch", "0");
  spec.notchQ = number(words, "q", "30");
  spec.notchHarmonics = static_cast<int>(whole(words, "harmonics", "1"));
  return spec;
}

std::vector<int> channelList(const std::string& text, char separator) {
  std::vector<int> channels;
  std::istringstream parts(text);
  for (std::string part; std::getline(parts, part, separator);) {
    channels.push_back(std::stoi(part));
  }
  return channels;
}

Montage montageOf(const Words& words, int channels) {
  const std::string text = word(words, "montage", "");
  if (text.empty()) {
    return Montage::identity(channels);
  }
  std::vector<MontageOutput> outputs;
  std::istringstream items(text);
  for (std::string item; std::getline(items, item, ';');) {
    const std::string body = item.substr(2);
    if (item.rfind("c:", 0) == 0) {
      outputs.push_back(recordingChannel(std::stoi(body)));
    } else if (item.rfind("b:", 0) == 0) {
      const std::vector<int> pair = channelList(body, '-');
      outputs.push_back(bipolar(pair.at(0), pair.at(1)));
    } else if (item.rfind("a:", 0) == 0) {
      const auto slash = body.find('/');
      outputs.push_back(averageReference(std::stoi(body.substr(0, slash)),
                                         channelList(body.substr(slash + 1), '.')));
    } else {
      MontageOutput terms;
      std::istringstream parts(body);
      for (std::string part; std::getline(parts, part, ',');) {
        const auto star = part.find('*');
        terms.push_back({std::stoi(part.substr(0, star)), std::stod(part.substr(star + 1))});
      }
      outputs.push_back(terms);
    }
  }
  return Montage(channels, outputs);
}

FilterMode modeOf(const Words& words) {
  return word(words, "mode", "causal") == "zerophase" ? FilterMode::zeroPhase : FilterMode::causal;
}

bool simd(const Words& words) {
  return word(words, "kernel", "simd") == "simd";
}

std::string sectionsJson(std::span<const Section> sections) {
  std::string out = "[";
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const Section& s = sections[i];
    out += (i > 0 ? ", [" : "[") + json(s.b0) + ", " + json(s.b1) + ", " + json(s.b2) + ", 1, " +
           json(s.a1) + ", " + json(s.a2) + "]";
  }
  return out + "]";
}

// margins=no: the sections alone, without the margins' simulation.
std::string designAnswer(const Words& words) {
  if (word(words, "margins", "yes") == "no") {
    return "{\"sections\": " + sectionsJson(designSections(specOf(words), number(words, "fs"))) +
           "}";
  }
  const SignalFilter filter(specOf(words), number(words, "fs"),
                            number(words, "amplitude", "65536"));
  const FilterMargins& margins = filter.margins();
  return "{\"sections\": " + sectionsJson(filter.sections()) +
         ", \"padding\": " + std::to_string(filter.padding()) +
         ", \"causal\": " + std::to_string(margins.causal) +
         ", \"zerophase\": " + std::to_string(margins.zeroPhase) +
         ", \"boundcausal\": " + json(margins.boundCausal) +
         ", \"boundzerophase\": " + json(margins.boundZeroPhase) + "}";
}

std::string filterAnswer(const Words& words) {
  const int channels = static_cast<int>(whole(words, "channels"));
  const Montage montage = montageOf(words, channels);
  const SignalFilter filter(specOf(words), number(words, "fs"), montage.amplitude());
  const FilterMode mode = modeOf(words);
  const FilterKernel kernel = simd(words) ? FilterKernel::simd : FilterKernel::plain;
  const std::vector<char> samples = readBytes(word(words, "input"));
  const std::int64_t stride = std::int64_t{channels} * sampleWidth;
  const std::int64_t frames = static_cast<std::int64_t>(samples.size()) / stride;
  const auto outputs = static_cast<std::size_t>(montage.outputs());
  const auto valuesOf = [&](std::int64_t first, std::int64_t end) {
    std::vector<double> values(static_cast<std::size_t>(end - first) * outputs);
    montage.apply(std::span(samples).subspan(static_cast<std::size_t>(first * stride),
                                             static_cast<std::size_t>((end - first) * stride)),
                  values);
    return values;
  };
  const std::string how = word(words, "how", "whole");
  std::string extra;
  std::vector<double> out;
  if (how == "whole") {
    out = valuesOf(0, frames);
    filterWhole(filter, mode, montage.outputs(), out, kernel);
  } else if (how == "pass") {
    const std::int64_t block = whole(words, "block");
    SignalPass pass(filter, mode, montage.outputs(), frames, kernel);
    for (std::int64_t first = 0; first < frames; first += block) {
      const std::vector<double> values = valuesOf(first, std::min(frames, first + block));
      const std::span<const double> given = pass.add(values);
      out.insert(out.end(), given.begin(), given.end());
    }
    extra = ", \"stretch\": " + std::to_string(pass.stretch()) +
            ", \"given\": " + std::to_string(pass.given());
  } else {
    const std::int64_t first = whole(words, "first");
    const std::int64_t end = whole(words, "end");
    const FrameRange read = viewReadRange(filter, mode, frames, first, end);
    out.resize(static_cast<std::size_t>(end - first) * outputs);
    std::vector<double> values = valuesOf(read.first, read.end);
    filterView(filter, mode, frames, first, end, montage.outputs(), values, std::span<double>(out),
               kernel);
    extra = ", \"read\": [" + std::to_string(read.first) + ", " + std::to_string(read.end) + "]";
  }
  writeNumbers(word(words, "output"), out);
  return "{\"frames\": " + std::to_string(frames) + ", \"outputs\": " + std::to_string(outputs) +
         ", \"amplitude\": " + json(montage.amplitude()) + extra + "}";
}

std::string statisticsJson(const ChannelStatistics& s) {
  return "{\"count\": " + std::to_string(s.count) + ", \"min\": " + json(s.minimum) +
         ", \"minframe\": " + std::to_string(s.minimumFrame) + ", \"max\": " + json(s.maximum) +
         ", \"maxframe\": " + std::to_string(s.maximumFrame) + ", \"ptp\": " + json(s.peakToPeak) +
         ", \"mean\": " + json(s.mean) + ", \"std\": " + json(s.standardDeviation) +
         ", \"rms\": " + json(s.rms) + "}";
}

template <typename Statistics>
std::string statisticsAnswer(const Statistics& statistics) {
  std::string out = "{\"channels\": [";
  for (int channel = 0; channel < statistics.channels(); ++channel) {
    out += (channel > 0 ? ", " : "") + statisticsJson(statistics.result(channel));
  }
  return out + "]}";
}

// The blocks of frames [from, to), the last first, so that blocks out of order are gathered.
std::string samplesAnswer(const Words& words) {
  const int channels = static_cast<int>(whole(words, "channels"));
  const std::vector<char> samples = readBytes(word(words, "input"));
  const std::int64_t stride = std::int64_t{channels} * sampleWidth;
  const std::int64_t from = whole(words, "from");
  const std::int64_t to = whole(words, "to");
  const std::int64_t block = whole(words, "block");
  SampleStatistics statistics(channels,
                              simd(words) ? StatisticsKernel::simd : StatisticsKernel::plain);
  std::vector<std::int64_t> starts;
  for (std::int64_t first = from; first < to; first += block) {
    starts.push_back(first);
  }
  std::rotate(starts.begin(), starts.end() - (starts.empty() ? 0 : 1), starts.end());
  for (const std::int64_t first : starts) {
    const std::int64_t end = std::min(to, first + block);
    statistics.add(first,
                   std::span(samples).subspan(static_cast<std::size_t>(first * stride),
                                              static_cast<std::size_t>((end - first) * stride)));
  }
  return statisticsAnswer(statistics);
}

std::string valuesAnswer(const Words& words) {
  const int channels = static_cast<int>(whole(words, "channels"));
  const std::vector<double> values = readNumbers<double>(word(words, "input"));
  const auto block =
      static_cast<std::size_t>(whole(words, "block")) * static_cast<std::size_t>(channels);
  ValueStatistics statistics(channels);
  for (std::size_t at = 0; at < values.size(); at += block) {
    statistics.add(static_cast<std::int64_t>(at / static_cast<std::size_t>(channels)),
                   std::span(values).subspan(at, std::min(block, values.size() - at)));
  }
  return statisticsAnswer(statistics);
}

std::string welchAnswer(const Words& words) {
  WelchSpectrum spectrum(whole(words, "segment"), number(words, "fs"));
  const int channels = static_cast<int>(whole(words, "channels", "1"));
  const std::vector<double> values = readNumbers<double>(word(words, "input"));
  const auto block =
      static_cast<std::size_t>(whole(words, "block")) * static_cast<std::size_t>(channels);
  for (std::size_t at = 0; at < values.size(); at += block) {
    spectrum.add(std::span(values).subspan(at, std::min(block, values.size() - at)), channels,
                 static_cast<int>(whole(words, "channel", "0")));
  }
  writeNumbers(word(words, "output"), spectrum.density());
  std::string out = "{\"segments\": " + std::to_string(spectrum.segments()) + ", \"peaks\": [";
  const std::vector<SpectralPeak> peaks =
      spectrum.peaks(static_cast<int>(whole(words, "peaks", "0")));
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    out += (i > 0 ? ", [" : "[") + std::to_string(peaks[i].bin) + ", " + json(peaks[i].frequency) +
           ", " + json(peaks[i].power) + "]";
  }
  return out + "]}";
}

std::string transformAnswer(const Words& words) {
  RealTransform transform(whole(words, "size"));
  const std::vector<double> input = readNumbers<double>(word(words, "input"));
  std::vector<std::complex<double>> output(static_cast<std::size_t>(transform.size() / 2 + 1));
  transform.transform(input, output);
  std::vector<double> pairs;
  for (const std::complex<double> bin : output) {
    pairs.push_back(bin.real());
    pairs.push_back(bin.imag());
  }
  writeNumbers(word(words, "output"), pairs);
  return "{}";
}

std::string levelsAnswer(const Words& words) {
  const int channels = static_cast<int>(whole(words, "channels"));
  const std::vector<double> values = readNumbers<double>(word(words, "input"));
  ValueLevels levels(channels, whole(words, "frames"), whole(words, "budget"),
                     simd(words) ? LevelsKernel::simd : LevelsKernel::plain);
  const auto block =
      static_cast<std::size_t>(whole(words, "block")) * static_cast<std::size_t>(channels);
  const std::int64_t count = whole(words, "count");
  const int columns = static_cast<int>(whole(words, "columns"));
  std::vector<float> cells(2 * static_cast<std::size_t>(columns) *
                           static_cast<std::size_t>(channels));
  const std::span<float> mins = std::span(cells).first(cells.size() / 2);
  const std::span<float> maxs = std::span(cells).last(cells.size() / 2);
  // Half the values as floats, so that both kinds of values go in.
  for (std::size_t at = 0; at < values.size(); at += block) {
    const std::span<const double> piece =
        std::span(values).subspan(at, std::min(block, values.size() - at));
    const auto first = static_cast<std::int64_t>(at / static_cast<std::size_t>(channels));
    if ((at / block) % 2 == 1) {
      const std::vector<float> floats(piece.begin(), piece.end());
      levels.add(first, floats);
    } else {
      levels.add(first, piece);
    }
  }
  const std::optional<std::int64_t> finished =
      levels.drawView(whole(words, "first"), count, columns, mins, maxs);
  writeNumbers(word(words, "output"), cells);
  const std::optional<int> level = levels.viewLevel(count, columns);
  return "{\"finished\": " + (finished ? std::to_string(*finished) : "null") +
         ", \"bucket\": " + (level ? std::to_string(levels.shape().bucketFrames(*level)) : "null") +
         ", \"finest\": " + std::to_string(levels.shape().finestBucket) +
         ", \"complete\": " + std::to_string(levels.complete()) + "}";
}

std::string envelopeAnswer(const Words& words) {
  const int channels = static_cast<int>(whole(words, "channels"));
  const std::vector<double> values = readNumbers<double>(word(words, "input"));
  const EnvelopeShape shape{channels, whole(words, "count"),
                            static_cast<int>(whole(words, "columns"))};
  std::vector<float> cells(2 * shape.cells());
  const std::span<float> mins = std::span(cells).first(shape.cells());
  const std::span<float> maxs = std::span(cells).last(shape.cells());
  clearValueEnvelope(mins, maxs);
  const auto block =
      static_cast<std::size_t>(whole(words, "block")) * static_cast<std::size_t>(channels);
  const std::int64_t offset = whole(words, "offset");
  for (std::size_t at = 0; at < values.size(); at += block) {
    widenValueEnvelope(
        shape, offset + static_cast<std::int64_t>(at / static_cast<std::size_t>(channels)),
        std::span(values).subspan(at, std::min(block, values.size() - at)), mins, maxs);
  }
  finishValueEnvelope(shape, mins, maxs);
  writeNumbers(word(words, "output"), cells);
  return "{}";
}

std::string answer(const std::string& line) {
  std::istringstream parts(line);
  std::string command;
  parts >> command;
  Words words;
  for (std::string part; parts >> part;) {
    const auto equals = part.find('=');
    if (equals == std::string::npos) {
      throw std::invalid_argument("a word without '=': " + part);
    }
    words[part.substr(0, equals)] = part.substr(equals + 1);
  }
  if (command == "design") {
    return designAnswer(words);
  }
  if (command == "filter") {
    return filterAnswer(words);
  }
  if (command == "samples") {
    return samplesAnswer(words);
  }
  if (command == "values") {
    return valuesAnswer(words);
  }
  if (command == "welch") {
    return welchAnswer(words);
  }
  if (command == "transform") {
    return transformAnswer(words);
  }
  if (command == "levels") {
    return levelsAnswer(words);
  }
  if (command == "envelope") {
    return envelopeAnswer(words);
  }
  throw std::invalid_argument("no command \"" + command + "\"");
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    try {
      std::cout << answer(line);
    } catch (const std::exception& error) {
      std::cout << "{\"error\": " << quoted(error.what()) << "}";
    }
    std::cout << '\n' << std::flush;
  }
  return 0;
}
