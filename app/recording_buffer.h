// Memory for the recording image: the whole input file, loaded before conversion.
#pragma once

#include <cstdint>
#include <memory>

void releaseRecording(char* buffer);

using RecordingBuffer = std::unique_ptr<char[], void (*)(char*)>;

// A buffer of `size` bytes for the recording image, or an empty one when that much memory
// cannot be had.
RecordingBuffer allocateRecording(std::int64_t size);
