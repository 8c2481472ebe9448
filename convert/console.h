// The console: progress lines and messages, all on standard output.
#pragma once

#include <string_view>

// Writes `line` and a line ending to standard output, then flushes it, so that whoever
// watches the run sees each line as soon as it is printed. Through C's stdio rather than
// the iostreams, whose start-up costs more than a short conversion's own work.
void printLine(std::string_view line);
