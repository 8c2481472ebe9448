// The files a conversion works on: the recording, read in place from its open file, and the
// output, written to a temporary file beside its final name and renamed over that name once
// complete; and standard output, where the program's lines go. Every call into the platform
// (POSIX or Win32) is made in files.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include "convert/text_format.h"

#ifdef _WIN32
inline constexpr bool runsOnWindows = true;
#else
inline constexpr bool runsOnWindows = false;
#endif

// The text line ending of the platform the program runs on.
inline constexpr std::string_view textLineEnd = lineEndFor(runsOnWindows);

// Writes `line` and a line ending to standard output at once, so that whoever watches the
// run sees each line as soon as it is printed; straight to the file descriptor rather than
// through the iostreams, whose start-up costs more than a short conversion's own work. A
// console that cannot be written to does not stop the run.
void printLine(std::string_view line);

// The recording could not be read: a read failed (what() gives the reason), or the file
// ended before the size it had when it was opened (another program truncated it).
class ReadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An output file could not be created, written or put in place; what() is the line that says
// so: "unable to write PATH: REASON".
class UnwritableOutput : public std::runtime_error {
 public:
  UnwritableOutput(const std::string& path, std::error_code cause);
};

// A recording opened for reading. Reads are positional, so the file offset plays no part.
class InputFile {
 public:
  // Opens `path` if it is a regular file or a block device; anything else (a directory, a
  // pipe, a terminal) might block or has no size, and gives nothing, as does a failed open.
  static std::optional<InputFile> open(const char* path);

  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&&) = delete;
  InputFile(const InputFile&) = delete;
  ~InputFile();

  // The file's size in bytes as it was when opened, or -1 when it cannot be told.
  std::int64_t size() const { return size_; }

  // The path it was opened by.
  const std::string& path() const { return path_; }

  // Whether `path` names this same file, also through a link.
  bool isSameFileAs(const std::string& path) const;

  // Reads exactly `count` bytes from `offset` on; throws ReadError.
  void readExactly(char* buffer, std::size_t count, std::int64_t offset) const;

 private:
  InputFile(std::intptr_t handle, std::int64_t size, const char* path)
      : handle_(handle), size_(size), path_(path) {}
  std::intptr_t handle_;
  std::int64_t size_;
  std::string path_;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
};

// An output file being written; see writeOutputFile.
class OutputFile {
 public:
  OutputFile(std::intptr_t handle, const std::string& path) : handle_(handle), path_(path) {}

  // Writes all `count` bytes; throws UnwritableOutput, naming the path the file will have once
  // complete, on failure.
  void write(const char* data, std::size_t count);

 private:
  std::intptr_t handle_;
  const std::string& path_;
};

// Creates `path` with the bytes that `write` puts in the file it is given. They go to a
// temporary file created beside `path` (never through a file or link already there), which
// is renamed over `path` only once it is complete and closed, keeping the permissions of the
// file it replaces. On any failure the temporary file is removed and `path` is left as it
// was; failures throw UnwritableOutput, and anything `write` throws passes through.
void writeOutputFile(const std::string& path, const std::function<void(OutputFile&)>& write);

// Removes the temporary file that writeOutputFile is writing, if any, leaving `path` as it
// was: what a program's handler of an interrupting signal does before it ends the process. The
// file is registered before it is created, so that no moment is left where it would be missed.
// Async-signal-safe.
void removePendingOutput() noexcept;
