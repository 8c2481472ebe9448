// tracecvt: converts a recording (.sig) to a WAV file, or with -t to a tab-delimited text
// file, written beside the input under the input's name cut before its last ".".
//
// Exit statuses: 0 done (a conversion, the usage screen or the type-size report),
// 1 the input cannot be opened or read, 2 the input is not a convertible recording,
// 3 the output cannot be written, 4 not enough memory for the conversion's buffers.
// Every message goes to standard output, one line each.
#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "convert/console.h"
#include "convert/convert.h"
#include "convert/files.h"

std::string getName(const char* path);
void printHelp();
void printSizeOf();

namespace {

constexpr int exitDone = 0;
constexpr int exitUnreadableInput = 1;
constexpr int exitNotARecording = 2;
constexpr int exitUnwritableOutput = 3;
constexpr int exitOutOfMemory = 4;

void printSize(std::string_view label, std::size_t size) {
  std::string line(label);
  line += std::to_string(size);
  printLine(line);
}

// Refusals that the size alone decides come before anything is read.
int convertRecording(const InputFile& in, bool toText, const std::string& baseName) {
  toText ? checkTextSize(in.size()) : checkWavSize(in.size());
  const Recording recording = readRecording(in);
  printLine(std::to_string(recording.size) + " bytes loaded in memory");
  const std::int64_t processed =
      toText ? convertToText(recording, baseName) : convertToWav(recording, baseName);
  printLine(std::to_string(processed) + " bytes processed");
  return exitDone;
}

int convertOpenFile(const InputFile& in, const char* path, bool toText, const std::string& baseName,
                    const std::string& output) {
  try {
    return convertRecording(in, toText, baseName);
  } catch (const std::invalid_argument& error) {
    printLine(std::string(path) + ": " + error.what());
    return exitNotARecording;
  } catch (const ReadError& error) {
    printLine(error.what());
    return exitUnreadableInput;
  } catch (const std::system_error& error) {
    printLine(error.what());
    return exitUnwritableOutput;
  } catch (const std::bad_alloc&) {
    printLine(std::string("not enough memory to convert ") + path);
    return exitOutOfMemory;
  } catch (const std::exception& error) {
    // Anything unforeseen while preparing the output still ends with a truthful status.
    printLine(std::string("unable to write ") + output + ": " + error.what());
    return exitUnwritableOutput;
  }
}

int convertFile(const char* path, bool toText) {
  const std::string baseName = getName(path);
  printLine(std::string("processing file ") + path);
  const std::optional<InputFile> in = InputFile::open(path);
  if (!in) {
    printLine("unable to open file");
    return exitUnreadableInput;
  }
  const std::string output = baseName + (toText ? textExtension : wavExtension);
  if (in->isSameFileAs(output)) {
    printLine("refusing to write " + output + ": it is the input file itself");
    return exitUnwritableOutput;
  }
  if (in->size() < 0) {
    printLine("unable to read file: its size cannot be determined");
    return exitUnreadableInput;
  }
  return convertOpenFile(*in, path, toText, baseName, output);
}

}  // namespace

std::string getName(const char* path) {
  std::string name(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

void printHelp() {
  printLine("tracecvt usage:");
  printLine("");
  printLine("  to convert filename.sig to MIT WFDB-compatible WAV format filename.wav:");
  printLine("    tracecvt filename.sig");
  printLine("");
  printLine("  to convert filename.sig to tab-delimited TXT format filename.txt:");
  printLine("    tracecvt -t filename.sig");
  printLine("");
  printLine("  to display this help screen:");
  printLine("    tracecvt -h");
  printLine("");
  printLine("  (C) 2026 Ostrander Biosignal Works");
}

void printSizeOf() {
  printSize("sizeof(char) = ", sizeof(char));
  printSize("sizeof(short) = ", sizeof(short));
  printSize("sizeof(long) = ", sizeof(long));
  printSize("sizeof(int) = ", sizeof(int));
  printSize("sizeof(float) = ", sizeof(float));
  printSize("sizeof(double) = ", sizeof(double));
}

int main(int argc, char** argv) {
  if (argc < 2) {
    printHelp();
    return exitDone;
  }
  const std::string_view option = argv[1];
  if (option == "-s" || option == "-S") {
    printSizeOf();
    return exitDone;
  }
  if (option == "-h" || option == "-H" || option == "-?" || option == "?") {
    printHelp();
    return exitDone;
  }
  if (option == "-t" || option == "-T") {
    if (argc < 3) {
      printHelp();
      return exitDone;
    }
    return convertFile(argv[2], true);
  }
  return convertFile(argv[1], false);
}
