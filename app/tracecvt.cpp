// tracecvt: converts a recording (.sig) to a WAV file, or with -t to a tab-delimited text
// file, written beside the input under the input's name cut before its last ".".
//
// Exit statuses: 0 done (a conversion, the usage screen or the type-size report),
// 1 the input cannot be opened or read, 2 the input is not a convertible recording,
// 3 the output cannot be written, 4 not enough memory for the conversion's buffers.
// Every message goes to standard output, one line each.
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "convert/conversion_check.h"
#include "convert/convert.h"
#include "convert/files.h"
#include "convert/output_name.h"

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

// An interrupted or terminated run removes the output file it is writing, if any, and ends
// with the shell's status for a run ended by a signal: so a run stopped at any moment leaves
// either no new output or a complete one.
extern "C" void endInterruptedRun(int signalNumber) {
  removePendingOutput();
  std::_Exit(128 + signalNumber);
}

// From the conversion's output on, until the process ends. A signal the caller ignores (nohup,
// a background job) stays ignored. Past a file size limit, a write fails, and is reported,
// instead of the signal killing the run and leaving its temporary file behind.
void handleInterruptions() {
  using Handler = void (*)(int);
  struct Handled {
    int number;
    Handler handler;
  };
  static const Handled signals[] = {
      {SIGINT, endInterruptedRun},
      {SIGTERM, endInterruptedRun},
#ifdef SIGHUP
      {SIGHUP, endInterruptedRun},
#endif
#ifdef SIGXFSZ
      {SIGXFSZ, SIG_IGN},
#endif
  };
  for (const Handled& signal : signals) {
    if (std::signal(signal.number, signal.handler) == SIG_IGN) {
      std::signal(signal.number, SIG_IGN);
    }
  }
}

// The check decides, once; a recording that its size refuses has nothing read or loaded.
void convertRecording(const InputFile& in, OutputFormat format, const std::string& baseName) {
  const CheckedRecording recording = checkRecording(in, format);
  if (recording.check.header) {
    printLine(std::to_string(recording.size) + " bytes loaded in memory");
    printLine(recording.check.announcement);
  }
  if (!recording.check.converts()) {
    throw NotConvertible(recording.check.refusal);
  }
  handleInterruptions();
  const Converted converted = format == OutputFormat::text ? convertToText(recording, baseName)
                                                           : convertToWav(recording, baseName);
  if (!converted.warning.empty()) {
    printLine(converted.warning);
  }
  printLine(std::to_string(converted.processed) + " bytes processed");
}

// The one place where a failed conversion becomes a message and an exit status.
int reportFailure(const std::exception_ptr& failure, const std::string& input,
                  const std::string& output) {
  try {
    std::rethrow_exception(failure);
  } catch (const NotConvertible& error) {
    printLine(error.what());
    return exitNotARecording;
  } catch (const ReadError& error) {
    printLine(error.what());
    return exitUnreadableInput;
  } catch (const UnwritableOutput& error) {
    printLine(error.what());
    return exitUnwritableOutput;
  } catch (const std::bad_alloc&) {
    printLine("not enough memory to convert " + input);
    return exitOutOfMemory;
  } catch (const std::exception& error) {
    // Anything unforeseen while preparing the output still ends with a truthful status.
    printLine("unable to write " + output + ": " + error.what());
    return exitUnwritableOutput;
  }
}

int convertFile(const char* path, OutputFormat format) {
  const std::string baseName = getName(path);
  printLine(std::string("processing file ") + path);
  const std::optional<InputFile> in = InputFile::open(path);
  if (!in) {
    printLine("unable to open file");
    return exitUnreadableInput;
  }
  const std::string output = outputName(path, format);
  if (in->isSameFileAs(output)) {
    printLine("refusing to write " + output + ": it is the input file itself");
    return exitUnwritableOutput;
  }
  if (in->size() < 0) {
    printLine("unable to read file: its size cannot be determined");
    return exitUnreadableInput;
  }
  try {
    convertRecording(*in, format, baseName);
    return exitDone;
  } catch (...) {
    return reportFailure(std::current_exception(), path, output);
  }
}

}  // namespace

std::string getName(const char* path) {
  return outputBaseName(path);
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
    return convertFile(argv[2], OutputFormat::text);
  }
  return convertFile(argv[1], OutputFormat::wav);
}
