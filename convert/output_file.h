#pragma once

#include <functional>
#include <ostream>
#include <string>

// Creates `path` with the bytes that `write` puts on the stream it is given. They go to a
// temporary file beside `path`, which is renamed over `path` only once it is complete and
// closed; on any failure the temporary file is removed, `path` is left as it was, and
// std::system_error is thrown with a message naming `path`. `write` may stop early once the
// stream has failed.
void writeOutputFile(const std::string& path, std::ios::openmode mode,
                     const std::function<void(std::ostream&)>& write);

// Writes `count` bytes in pieces that fit std::streamsize on every platform.
void writeBytes(std::ostream& out, const char* data, std::int64_t count);
