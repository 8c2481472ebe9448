#include "convert/output_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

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

fs::path temporaryPathBeside(const fs::path& target) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path candidate = target.parent_path() / (".tracecvt-" + randomHex() + ".tmp");
    std::error_code ignored;
    if (!fs::exists(fs::symlink_status(candidate, ignored))) {
      return candidate;
    }
  }
  throw std::system_error(std::make_error_code(std::errc::file_exists),
                          "unable to name a temporary file beside " + target.string());
}

// The stream library reports failure without a cause; the system call under it has left one.
[[noreturn]] void throwWriteError(const std::string& path) {
  const int cause = errno != 0 ? errno : EIO;
  throw std::system_error(cause, std::generic_category(), "unable to write " + path);
}

void writeAndClose(const fs::path& temporary, const std::string& path, std::ios::openmode mode,
                   const std::function<void(std::ostream&)>& write) {
  errno = 0;
  std::ofstream out(temporary, mode | std::ios::out | std::ios::trunc);
  if (!out.is_open()) {
    throwWriteError(path);
  }
  errno = 0;
  write(out);
  if (!out) {
    throwWriteError(path);
  }
  errno = 0;
  out.close();
  if (out.fail()) {
    throwWriteError(path);
  }
}

// A replaced output keeps the access its owner gave it.
void keepPermissionsOf(const fs::path& existing, const fs::path& replacement) {
  std::error_code ignored;
  const fs::file_status status = fs::symlink_status(existing, ignored);
  if (fs::is_regular_file(status)) {
    fs::permissions(replacement, status.permissions(), ignored);
  }
}

// The temporary file being written, for the signal handler; null when there is none.
std::atomic<const char*> pendingTemporary{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);

extern "C" void removePendingAndExit(int signalNumber) {
  if (const char* path = pendingTemporary.load()) {
#ifdef _WIN32
    _unlink(path);
#else
    unlink(path);
#endif
  }
  // The shell's convention for a run ended by a signal.
  std::_Exit(128 + signalNumber);
}

// While alive, an interrupted or terminated run removes `temporary` before it exits, so that
// no half-written file stays behind. A signal the caller ignores stays ignored.
class TemporaryFileGuard {
 public:
  explicit TemporaryFileGuard(const std::string& temporary) : path_(temporary) {
    pendingTemporary.store(path_.c_str());
    for (std::size_t i = 0; i < signalCount; ++i) {
      previous_[i] = std::signal(signals[i], removePendingAndExit);
      if (previous_[i] == SIG_IGN) {
        std::signal(signals[i], SIG_IGN);
      }
    }
  }
  ~TemporaryFileGuard() {
    for (std::size_t i = 0; i < signalCount; ++i) {
      if (previous_[i] != SIG_ERR) {
        std::signal(signals[i], previous_[i]);
      }
    }
    pendingTemporary.store(nullptr);
  }
  TemporaryFileGuard(const TemporaryFileGuard&) = delete;
  TemporaryFileGuard& operator=(const TemporaryFileGuard&) = delete;

 private:
#ifdef SIGHUP
  static constexpr int signals[] = {SIGINT, SIGTERM, SIGHUP};
#else
  static constexpr int signals[] = {SIGINT, SIGTERM};
#endif
  static constexpr std::size_t signalCount = std::size(signals);
  using Handler = void (*)(int);

  const std::string path_;
  Handler previous_[signalCount] = {};
};

}  // namespace

void writeOutputFile(const std::string& path, std::ios::openmode mode,
                     const std::function<void(std::ostream&)>& write) {
  const fs::path temporary = temporaryPathBeside(path);
  const TemporaryFileGuard guard(temporary.string());
  try {
    writeAndClose(temporary, path, mode, write);
    keepPermissionsOf(path, temporary);
    std::error_code renameError;
    fs::rename(temporary, path, renameError);
    if (renameError) {
      throw std::system_error(renameError, "unable to write " + path);
    }
  } catch (...) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw;
  }
}

void writeBytes(std::ostream& out, const char* data, std::int64_t count) {
  constexpr std::int64_t piece = std::int64_t{1} << 30;
  while (count > 0 && out) {
    const std::int64_t length = count < piece ? count : piece;
    out.write(data, static_cast<std::streamsize>(length));
    data += length;
    count -= length;
  }
}
