// Where an output goes: beside its input, under the input's path cut before its last "."
// (anywhere in the path, directories included), with the output format's extension.
#pragma once

#include <string>
#include <string_view>

#include "convert/output_format.h"

// ".wav", ".txt" or ".sig": the table's extension.
std::string_view extensionOf(OutputFormat format);

// The input path cut before its last "."; the whole path when it has none.
std::string outputBaseName(std::string_view input);

// outputBaseName(input) with the format's extension.
std::string outputName(std::string_view input, OutputFormat format);
