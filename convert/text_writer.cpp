// The text file, as tracecvt writes it: one line per whole frame of the sample area, in file
// order. A line holds the frame's samples, channel 1 first, each in signed decimal followed by
// a tab (the last one too), then the platform's line ending. A trailing partial frame is left
// out, with a warning.
#include "convert/text_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "convert/convert.h"
#include "convert/files.h"
#include "convert/recording.h"

namespace {

// "-32768" and a tab.
constexpr std::size_t longestSampleText = 7;

// The text of one sample value with its tab, in the first `length` bytes. A slot is copied
// whole, so the bytes past `length` land on the line too and are overwritten by what follows.
struct SampleText {
  char bytes[longestSampleText];
  std::uint8_t length;
};
static_assert(sizeof(SampleText) == 8);

constexpr std::size_t sampleValues = 65536;
using SampleTextTable = std::array<SampleText, sampleValues>;

// Indexed by a sample's 16 bits read as unsigned, so that no sign handling is left per sample.
// The table holds plain bytes, so it is the same on every byte order.
std::unique_ptr<const SampleTextTable> buildSampleTextTable() {
  auto table = std::make_unique<SampleTextTable>();
  for (std::size_t bits = 0; bits < sampleValues; ++bits) {
    SampleText& text = (*table)[bits];
    char* const end = std::to_chars(text.bytes, text.bytes + longestSampleText,
                                    static_cast<std::int16_t>(static_cast<std::uint16_t>(bits)))
                          .ptr;
    *end = '\t';
    text.length = static_cast<std::uint8_t>(end + 1 - text.bytes);
  }
  return table;
}

// Built on first use: a WAV conversion never pays for it.
const SampleTextTable& sampleTexts() {
  static const std::unique_ptr<const SampleTextTable> table = buildSampleTextTable();
  return *table;
}

char* formatFrame(char* cursor, const char* frame, int channels, const SampleTextTable& texts) {
  for (int channel = 0; channel < channels; ++channel) {
    const SampleText& text = texts[readSampleBits(frame + channel * sampleWidth)];
    std::memcpy(cursor, &text, sizeof text);
    cursor += text.length;
  }
  std::memcpy(cursor, textLineEnd.data(), textLineEnd.size());
  return cursor + textLineEnd.size();
}

// Blocks of text formatted ahead of the one being written.
constexpr std::int64_t blocksInFlight = 3;

struct BlockPlan {
  std::int64_t frameBytes;
  std::int64_t framesPerBlock;
  std::int64_t blocks;
};

BlockPlan planBlocks(std::int64_t frames, int channels, const TextBlocking& blocking) {
  const std::int64_t frameBytes = channels * sampleWidth;
  const std::int64_t framesPerBlock =
      std::min(frames, std::max<std::int64_t>(1, blocking.inputBlockBytes / frameBytes));
  const std::int64_t blocks =
      framesPerBlock == 0 ? 0 : (frames + framesPerBlock - 1) / framesPerBlock;
  return {frameBytes, framesPerBlock, blocks};
}

// Reads block `index` of the plan from `in` and formats it into `text`; returns its length.
std::size_t formatBlock(const InputFile& in, std::int64_t offset, std::int64_t frames, int channels,
                        const BlockPlan& plan, std::int64_t index, char* samples, char* text) {
  const std::int64_t first = index * plan.framesPerBlock;
  const std::int64_t count = std::min(plan.framesPerBlock, frames - first);
  in.readExactly(samples, static_cast<std::size_t>(count * plan.frameBytes),
                 offset + first * plan.frameBytes);
  return formatTextFrames(text, samples, count, channels);
}

// The state two threads share while one formats blocks and the other writes them.
struct Pipeline {
  std::mutex mutex;
  std::condition_variable blockFormatted;
  std::condition_variable blockWritten;
  std::int64_t formatted = 0;
  std::int64_t written = 0;
  bool stopped = false;
  std::exception_ptr failure;
};

// Runs produce(k) for every block k in order, at most blocksInFlight ahead of the writer.
void produceBlocks(Pipeline& pipeline, std::int64_t blocks,
                   const std::function<void(std::int64_t)>& produce) {
  for (std::int64_t index = 0; index < blocks; ++index) {
    {
      std::unique_lock lock(pipeline.mutex);
      pipeline.blockWritten.wait(
          lock, [&] { return pipeline.stopped || index - pipeline.written < blocksInFlight; });
      if (pipeline.stopped) {
        return;
      }
    }
    try {
      produce(index);
    } catch (...) {
      const std::lock_guard lock(pipeline.mutex);
      pipeline.failure = std::current_exception();
      pipeline.blockFormatted.notify_one();
      return;
    }
    const std::lock_guard lock(pipeline.mutex);
    pipeline.formatted = index + 1;
    pipeline.blockFormatted.notify_one();
  }
}

// Runs consume(k) on this thread for every block k once produce(k) has run on another.
// Whatever either throws ends both and is thrown here.
void consumeBlocks(Pipeline& pipeline, std::int64_t blocks,
                   const std::function<void(std::int64_t)>& consume) {
  for (std::int64_t index = 0; index < blocks; ++index) {
    {
      std::unique_lock lock(pipeline.mutex);
      pipeline.blockFormatted.wait(
          lock, [&] { return pipeline.formatted > index || pipeline.failure != nullptr; });
      if (pipeline.formatted <= index) {
        std::rethrow_exception(pipeline.failure);
      }
    }
    consume(index);
    const std::lock_guard lock(pipeline.mutex);
    pipeline.written = index + 1;
    pipeline.blockWritten.notify_one();
  }
}

void stopProducer(Pipeline& pipeline, std::thread& producer) {
  {
    const std::lock_guard lock(pipeline.mutex);
    pipeline.stopped = true;
    pipeline.blockWritten.notify_one();
  }
  producer.join();
}

// Runs produce(k) on a second thread and consume(k) on this one for every block k; returns
// false, having run neither, where no thread can be started.
bool runPipelined(std::int64_t blocks, const std::function<void(std::int64_t)>& produce,
                  const std::function<void(std::int64_t)>& consume) {
  Pipeline pipeline;
  std::thread producer;
  try {
    producer = std::thread(produceBlocks, std::ref(pipeline), blocks, std::cref(produce));
  } catch (const std::system_error&) {
    return false;
  }
  try {
    consumeBlocks(pipeline, blocks, consume);
  } catch (...) {
    stopProducer(pipeline, producer);
    throw;
  }
  stopProducer(pipeline, producer);
  return true;
}

void writeSerially(OutputFile& out, const InputFile& in, std::int64_t offset, std::int64_t frames,
                   int channels, const BlockPlan& plan) {
  std::vector<char> samples(static_cast<std::size_t>(plan.framesPerBlock * plan.frameBytes));
  std::vector<char> text(static_cast<std::size_t>(textBound(plan.framesPerBlock, channels)));
  for (std::int64_t index = 0; index < plan.blocks; ++index) {
    out.write(text.data(),
              formatBlock(in, offset, frames, channels, plan, index, samples.data(), text.data()));
  }
}

// One thread reads and formats while this one writes: on a machine with two cores or more,
// formatting then costs almost no time of its own.
void writePipelined(OutputFile& out, const InputFile& in, std::int64_t offset, std::int64_t frames,
                    int channels, const BlockPlan& plan) {
  std::vector<char> samples(static_cast<std::size_t>(plan.framesPerBlock * plan.frameBytes));
  const auto textSize = static_cast<std::size_t>(textBound(plan.framesPerBlock, channels));
  std::vector<char> texts(textSize * blocksInFlight);
  std::size_t lengths[blocksInFlight] = {};
  const auto slot = [&](std::int64_t index) { return index % blocksInFlight; };
  const auto produce = [&](std::int64_t index) {
    lengths[slot(index)] = formatBlock(in, offset, frames, channels, plan, index, samples.data(),
                                       &texts[slot(index) * textSize]);
  };
  const auto consume = [&](std::int64_t index) {
    out.write(&texts[slot(index) * textSize], lengths[slot(index)]);
  };
  if (!runPipelined(plan.blocks, produce, consume)) {
    for (std::int64_t index = 0; index < plan.blocks; ++index) {
      produce(index);
      consume(index);
    }
  }
}

bool worthASecondThread(std::int64_t sampleBytes, const TextBlocking& blocking) {
  return sampleBytes >= blocking.pipelinedBytes && std::thread::hardware_concurrency() != 1;
}

}  // namespace

std::int64_t textBound(std::int64_t frames, int channels) {
  // The last sample of the text may spill one whole slot past its text.
  return frames * (std::int64_t{channels} * std::int64_t{longestSampleText} +
                   static_cast<std::int64_t>(textLineEnd.size())) +
         std::int64_t{sizeof(SampleText)};
}

std::size_t formatTextFrames(char* out, const char* samples, std::int64_t frames, int channels) {
  if (channels < 1) {
    return 0;
  }
  const SampleTextTable& texts = sampleTexts();
  const std::int64_t frameBytes = channels * sampleWidth;
  char* cursor = out;
  for (const char* frame = samples; frames > 0; --frames, frame += frameBytes) {
    cursor = formatFrame(cursor, frame, channels, texts);
  }
  return static_cast<std::size_t>(cursor - out);
}

void writeTextFrames(OutputFile& out, const InputFile& in, std::int64_t offset, std::int64_t frames,
                     int channels, const TextBlocking& blocking) {
  if (channels < 1 || frames < 1) {
    return;
  }
  const BlockPlan plan = planBlocks(frames, channels, blocking);
  if (worthASecondThread(frames * plan.frameBytes, blocking)) {
    writePipelined(out, in, offset, frames, channels, plan);
  } else {
    writeSerially(out, in, offset, frames, channels, plan);
  }
}

void checkTextSize(std::int64_t size) {
  checkHeaderPresent(size);
}

std::int64_t convertToText(const Recording& recording, std::string baseName) {
  checkTextSize(recording.size);
  const RecordingHeader header = decodeHeader(recording.size, recording.header.data());
  announceHeader(header);
  checkChannels(header);
  const std::int64_t frameBytes = header.channels * sampleWidth;
  const std::int64_t sampleBytes = recording.size - recordingHeaderLength;
  const std::string path = baseName + textExtension;
  writeOutputFile(path, [&](OutputFile& out) {
    writeTextFrames(out, recording.file, recordingHeaderLength, sampleBytes / frameBytes,
                    header.channels);
  });
  if (const std::int64_t leftOut = sampleBytes % frameBytes; leftOut != 0) {
    std::cout << "warning: " << path << " leaves out the last " << leftOut
              << " bytes of the recording, which do not make a whole frame" << std::endl;
  }
  return recording.size;
}
