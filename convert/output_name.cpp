#include "convert/output_name.h"

std::string_view extensionOf(OutputFormat format) {
  return infoOf(format).extension;
}

std::string outputBaseName(std::string_view input) {
  return std::string(input.substr(0, input.rfind('.')));
}

std::string outputName(std::string_view input, OutputFormat format) {
  return outputBaseName(input).append(extensionOf(format));
}
