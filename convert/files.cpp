#include "convert/files.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <new>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32

using FileStatus = struct _stat64;

int openForReading(const char* path) {
  int handle = -1;
  _sopen_s(&handle, path, _O_RDONLY | _O_BINARY | _O_NOINHERIT, _SH_DENYNO, 0);
  return handle;
}

int createExclusively(const char* path) {
  int handle = -1;
  _sopen_s(&handle, path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _SH_DENYNO,
           _S_IREAD | _S_IWRITE);
  return handle;
}

bool statusOf(int handle, FileStatus& status) {
  return _fstat64(handle, &status) == 0;
}

bool isReadable(const FileStatus& status) {
  return (status.st_mode & _S_IFMT) == _S_IFREG;
}

std::int64_t sizeOf(int, const FileStatus& status) {
  return status.st_size;
}

// Windows' C runtime counts in unsigned int and has no positional read: one thread reads.
long long readAt(int handle, char* buffer, std::size_t count, std::int64_t offset) {
  if (_lseeki64(handle, offset, SEEK_SET) < 0) {
    return -1;
  }
  constexpr std::size_t largest = 1u << 30;
  return _read(handle, buffer, static_cast<unsigned>(count < largest ? count : largest));
}

long long writeSome(int handle, const char* data, std::size_t count) {
  constexpr std::size_t largest = 1u << 30;
  return _write(handle, data, static_cast<unsigned>(count < largest ? count : largest));
}

// In text mode, as the C runtime opens it: each "\n" goes out as the platform's line ending.
constexpr int standardOutput = 1;

int closeHandle(int handle) {
  return _close(handle);
}

void removeFile(const char* path) {
  _unlink(path);
}

// Windows keeps a read-only attribute alone, set through the path.
void keepPermissions(int, const std::string& replacement, const std::string& existing) {
  std::error_code ignored;
  const fs::file_status status = fs::symlink_status(existing, ignored);
  if (fs::is_regular_file(status)) {
    fs::permissions(replacement, status.permissions(), ignored);
  }
}

std::error_code renameOver(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::rename(from, to, error);
  return error;
}

#else

using FileStatus = struct stat;

int openForReading(const char* path) {
  // Not blocking: a pipe would wait here for a writer before it could be refused.
  int handle;
  do {
    handle = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (handle < 0 && errno == EINTR);
  return handle;
}

int createExclusively(const char* path) {
  int handle;
  do {
    handle = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0666);
  } while (handle < 0 && errno == EINTR);
  return handle;
}

bool statusOf(int handle, FileStatus& status) {
  return fstat(handle, &status) == 0;
}

bool isReadable(const FileStatus& status) {
  return S_ISREG(status.st_mode) || S_ISBLK(status.st_mode);
}

// A block device tells its size only by seeking to its end.
std::int64_t sizeOf(int handle, const FileStatus& status) {
  return S_ISREG(status.st_mode) ? status.st_size : lseek(handle, 0, SEEK_END);
}

long long readAt(int handle, char* buffer, std::size_t count, std::int64_t offset) {
  return pread(handle, buffer, count, offset);
}

long long writeSome(int handle, const char* data, std::size_t count) {
  return ::write(handle, data, count);
}

constexpr int standardOutput = STDOUT_FILENO;

// On Linux the handle is gone even when close reports EINTR, so it is not closed again.
int closeHandle(int handle) {
  return ::close(handle) == 0 || errno == EINTR ? 0 : -1;
}

void removeFile(const char* path) {
  unlink(path);
}

void keepPermissions(int handle, const std::string&, const std::string& existing) {
  struct stat status;
  if (lstat(existing.c_str(), &status) == 0 && S_ISREG(status.st_mode)) {
    fchmod(handle, status.st_mode & 07777);
  }
}

std::error_code renameOver(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) == 0) {
    return {};
  }
  return {errno, std::generic_category()};
}

#endif

// Writes all `count` bytes, retrying where a signal interrupted the call; returns the errno
// of a failure, or 0.
int writeAll(int handle, const char* data, std::size_t count) {
  while (count > 0) {
    const long long put = writeSome(handle, data, count);
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return put < 0 ? errno : EIO;
    }
    data += put;
    count -= static_cast<std::size_t>(put);
  }
  return 0;
}

[[noreturn]] void throwReadError(int cause) {
  throw ReadError(std::string("unable to read file: ") + std::strerror(cause));
}

[[noreturn]] void throwWriteError(int cause, const std::string& path) {
  throw UnwritableOutput(path, {cause, std::generic_category()});
}

// An unpredictable name, so that nobody can prepare a file or link under it in advance.
std::string randomHex() {
  std::uint64_t value =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  try {
    std::random_device device;
    value ^= static_cast<std::uint64_t>(device()) << 32 ^ device();
  } catch (const std::exception&) {
    // No entropy source on this platform: the clock alone still varies from run to run.
  }
  std::string hex(16, '0');
  for (char& digit : hex) {
    digit = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  }
  return hex;
}

std::string temporaryPathBeside(const std::string& target) {
  const fs::path directory = fs::path(target).parent_path();
  return (directory / (".tracecvt-" + randomHex() + ".tmp")).string();
}

// The temporary file being written, for removePendingOutput; null when there is none.
std::atomic<const char*> pendingTemporary{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

// Creates a temporary file beside `path`, registered for removal on a signal before it
// exists, so that no moment is left where an interruption would leave it behind.
int createTemporary(const std::string& path, std::string& temporary) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    temporary = temporaryPathBeside(path);
    pendingTemporary.store(temporary.c_str());
    const int handle = createExclusively(temporary.c_str());
    if (handle >= 0) {
      return handle;
    }
    const int cause = errno;
    pendingTemporary.store(nullptr);
    if (cause != EEXIST) {
      throwWriteError(cause, path);
    }
  }
  throwWriteError(EEXIST, path);
}

}  // namespace

UnwritableOutput::UnwritableOutput(const std::string& path, std::error_code cause)
    : std::runtime_error("unable to write " + path + ": " + cause.message()) {}

std::optional<InputFile> InputFile::open(const char* path) {
  const int handle = openForReading(path);
  if (handle < 0) {
    return std::nullopt;
  }
  FileStatus status;
  if (!statusOf(handle, status) || !isReadable(status)) {
    closeHandle(handle);
    return std::nullopt;
  }
  InputFile file(handle, sizeOf(handle, status), path);
#ifndef _WIN32
  file.device_ = static_cast<std::uint64_t>(status.st_dev);
  file.inode_ = static_cast<std::uint64_t>(status.st_ino);
#endif
  return file;
}

InputFile::InputFile(InputFile&& other) noexcept
    : handle_(other.handle_),
      size_(other.size_),
      path_(std::move(other.path_)),
      device_(other.device_),
      inode_(other.inode_) {
  other.handle_ = -1;
}

InputFile::~InputFile() {
  if (handle_ >= 0) {
    closeHandle(static_cast<int>(handle_));
  }
}

bool InputFile::isSameFileAs(const std::string& path) const {
#ifdef _WIN32
  std::error_code ignored;
  return fs::equivalent(path_, path, ignored);
#else
  struct stat status;
  return stat(path.c_str(), &status) == 0 && static_cast<std::uint64_t>(status.st_dev) == device_ &&
         static_cast<std::uint64_t>(status.st_ino) == inode_;
#endif
}

void InputFile::readExactly(char* buffer, std::size_t count, std::int64_t offset) const {
  while (count > 0) {
    const long long got = readAt(static_cast<int>(handle_), buffer, count, offset);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      throwReadError(errno);
    }
    if (got == 0) {
      throw ReadError("unable to read file");
    }
    buffer += got;
    count -= static_cast<std::size_t>(got);
    offset += got;
  }
}

void OutputFile::write(const char* data, std::size_t count) {
  if (const int cause = writeAll(static_cast<int>(handle_), data, count); cause != 0) {
    throwWriteError(cause, path_);
  }
}

void printLine(std::string_view line) {
  std::string whole;
  whole.reserve(line.size() + 1);
  whole.append(line).push_back('\n');
  writeAll(standardOutput, whole.data(), whole.size());
}

void removePendingOutput() noexcept {
  if (const char* path = pendingTemporary.load()) {
    removeFile(path);
  }
}

void writeOutputFile(const std::string& path, const std::function<void(OutputFile&)>& write) {
  std::string temporary;
  int handle = createTemporary(path, temporary);
  try {
    OutputFile out(handle, path);
    write(out);
    keepPermissions(handle, temporary, path);
    const int closed = closeHandle(handle);
    handle = -1;
    if (closed != 0) {
      throwWriteError(errno, path);
    }
    if (const std::error_code error = renameOver(temporary, path)) {
      throw UnwritableOutput(path, error);
    }
    pendingTemporary.store(nullptr);
  } catch (...) {
    if (handle >= 0) {
      closeHandle(handle);
    }
    removeFile(temporary.c_str());
    pendingTemporary.store(nullptr);
    throw;
  }
}
