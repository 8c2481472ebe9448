// rules: the library's answers to the rules that the page restates in JavaScript, for the
// page's tests to compare with its own. Reads lines on standard input and prints one line for
// each, at once:
//
//   time FRAME FREQUENCY           the frame's time, ':' between its parts and the fraction
//                                  always shown: "time 2 3" gives "0:00:00.666"
//   column COUNT COLUMNS COLUMN    firstFrameOfColumn(COUNT, COLUMNS, COLUMN): "column 10 3 1"
//                                  gives "4"
//
// A line the library refuses, or that is none of these, gives "error: " and why.
#include <charconv>
#include <cstdint>
#include <iostream>
#include <limits>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "convert/envelope.h"
#include "convert/frame_time.h"

namespace {

// The next word of `words` as a whole number of type T, or none.
template <typename T>
std::optional<T> numberFrom(std::istringstream& words) {
  std::string word;
  T value{};
  if (!(words >> word)) {
    return std::nullopt;
  }
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end != word.data() + word.size()) {
    return std::nullopt;
  }
  return value;
}

std::string timeAnswer(std::istringstream& words) {
  const auto frame = numberFrom<std::int64_t>(words);
  const auto frequency = numberFrom<std::int32_t>(words);
  if (!frame || !frequency) {
    throw std::invalid_argument("time takes FRAME FREQUENCY, whole numbers");
  }
  return formatFrameTime(frameTime(*frame, *frequency), ':', true);
}

// firstFrameOfColumn's own range, which it does not check: outside it the answer means nothing.
std::string columnAnswer(std::istringstream& words) {
  const auto count = numberFrom<std::int64_t>(words);
  const auto columns = numberFrom<int>(words);
  const auto column = numberFrom<std::int64_t>(words);
  if (!count || !columns || !column) {
    throw std::invalid_argument("column takes COUNT COLUMNS COLUMN, whole numbers");
  }
  if (*count < 0 || *count > std::int64_t{1} << 62 || *columns < 1 || *column < 0 ||
      *column > *columns) {
    throw std::invalid_argument(
        "column needs 0 <= COUNT <= 2^62, COLUMNS >= 1 and "
        "0 <= COLUMN <= COLUMNS");
  }
  return std::to_string(firstFrameOfColumn(*count, *columns, *column));
}

std::string answer(const std::string& line) {
  std::istringstream words(line);
  std::string rule;
  words >> rule;
  std::string result;
  if (rule == "time") {
    result = timeAnswer(words);
  } else if (rule == "column") {
    result = columnAnswer(words);
  } else {
    throw std::invalid_argument("no rule \"" + rule + "\": time or column");
  }
  if (std::string extra; words >> extra) {
    throw std::invalid_argument("more words than " + rule + " takes");
  }
  return result;
}

}  // namespace

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    try {
      std::cout << answer(line);
    } catch (const std::exception& error) {
      std::cout << "error: " << error.what();
    }
    // A test may ask one question at a time and wait for each answer.
    std::cout << '\n' << std::flush;
  }
  return 0;
}
