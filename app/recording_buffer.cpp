// Filling a freshly allocated buffer is dominated by the kernel faulting in its pages, one
// per 4 KiB. Where the platform has transparent huge pages, a large buffer is aligned to and
// sized in 2 MiB pages and advised for them, so that it takes one fault per 2 MiB instead.
// The buffer is still filled by reading the file, not mapped from it: a mapped file that
// another process truncates during the conversion would kill the program with SIGBUS.
#include "app/recording_buffer.h"

#include <cstdlib>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

char* allocatePlain(std::uint64_t size) {
  if (size > SIZE_MAX) {
    return nullptr;
  }
  // Some allocators answer a request for no bytes with no buffer.
  return static_cast<char*>(std::malloc(size == 0 ? 1 : static_cast<std::size_t>(size)));
}

#if defined(__linux__) && defined(MADV_HUGEPAGE)

constexpr std::uint64_t hugePageSize = std::uint64_t{2} << 20;

char* allocateForHugePages(std::uint64_t size) {
  const std::uint64_t rounded = (size + hugePageSize - 1) / hugePageSize * hugePageSize;
  if (rounded > SIZE_MAX) {
    return nullptr;
  }
  void* buffer = nullptr;
  if (posix_memalign(&buffer, hugePageSize, static_cast<std::size_t>(rounded)) != 0) {
    return nullptr;
  }
  // Only advice: where it is refused, the buffer works the same with small pages.
  madvise(buffer, static_cast<std::size_t>(rounded), MADV_HUGEPAGE);
  return static_cast<char*>(buffer);
}

char* allocateBuffer(std::uint64_t size) {
  // A smaller recording loads quickly anyway, and would waste most of a huge page.
  return size < hugePageSize ? allocatePlain(size) : allocateForHugePages(size);
}

#else

char* allocateBuffer(std::uint64_t size) {
  return allocatePlain(size);
}

#endif

}  // namespace

void releaseRecording(char* buffer) {
  std::free(buffer);
}

RecordingBuffer allocateRecording(std::int64_t size) {
  char* const buffer = size < 0 ? nullptr : allocateBuffer(static_cast<std::uint64_t>(size));
  return RecordingBuffer(buffer, releaseRecording);
}
