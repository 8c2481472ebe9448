#pragma once

#include <cstdint>
#include <ostream>

// Little-endian emitters for the WAV header; each returns the number of bytes it put.
int out16(std::ostream& out, std::int16_t value);
int out32(std::ostream& out, std::int32_t value);
