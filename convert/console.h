// The console: progress lines and messages, all on standard output.
#pragma once

#include <string_view>

// Writes `line` and a line ending to standard output at once, so that whoever watches the
// run sees each line as soon as it is printed. Straight to the file descriptor (files.cpp)
// rather than through the iostreams, whose start-up costs more than a short conversion's
// own work. A console that cannot be written to does not stop the run.
void printLine(std::string_view line);
