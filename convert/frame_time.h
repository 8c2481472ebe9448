// The time of a frame: frame f of a recording at F hertz begins f / F seconds in. The program
// names a cut by the times of its ends (convert/cut.h), and the page labels its time axis and
// cursor with the same rule, so that a time the page shows is the one a name holds.
//
// A time is hours (as many digits as they need), minutes and seconds (two digits each), and
// the fraction of a second, rounded down, in as many digits as the frequency needs for every
// frame of a second to have its own time: at least 3 (milliseconds, up to 1000 Hz), 4 up to
// 10 kHz, and so on. Frame 2 at 3 Hz is 0:00:00.666; frame 3 is 0:00:01.000.
#pragma once

#include <cstdint>
#include <string>

struct FrameTime {
  std::int64_t hours;
  int minutes;
  int seconds;
  // fractionDigits(frequency) digits, all "0" when the frame begins a second.
  std::string fraction;

  bool wholeSecond() const { return fraction.find_first_not_of('0') == std::string::npos; }
};

// The fraction's digits at `frequency`: the fewest, at least 3, for which 10^digits >= frequency.
int fractionDigits(std::int32_t frequency);

// The time of frame `frame` at `frequency`. Throws std::invalid_argument for a frame below 0 or
// a frequency below 1, which have no time.
FrameTime frameTime(std::int64_t frame, std::int32_t frequency);

// The time as H, MM and SS joined by `separator`, then "." and the fraction: always when
// `alwaysFraction`, else only when the time is not a whole second. Names use '-' without a
// whole second's fraction ("0-10-05", "0-00-00.250"); the page's labels ':' ("0:10:05.000").
std::string formatFrameTime(const FrameTime& time, char separator, bool alwaysFraction);
