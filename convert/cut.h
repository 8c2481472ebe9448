// A cut: a stretch of a recording's frames and a choice of its channels, made a recording of
// its own, so that the page's export of what it shows is byte for byte what the program
// writes for that recording.
//
// The cut recording has the recording's header with byte 0, the channel count, set to the
// number of channels chosen and every other byte kept (the frequency too); then, for each
// frame of the stretch, the samples of the chosen channels in the order chosen. Its WAV and
// text are the program's for it: checkConversion(format, name, cutSize(cut), cutHeader(...)),
// makeWavHeader(cutSize(cut), its decoded header) before its samples, formatTextFrames of its
// samples. It ends with a whole frame, so its text has no partial-frame warning.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "convert/recording.h"

struct CutChoice {
  // Frames [first, first + count) of the recording.
  std::int64_t first;
  std::int64_t count;
  // The chosen channels, as indices from 0 (channel 1 is 0), in the order the cut holds them;
  // each at most once.
  std::span<const int> channels;
};

// Why a cut cannot be made of a recording whose decoded header is `header` and which holds
// `frames` whole frames: no frame or a frame outside the recording, a recording without
// channels, no channel chosen, or a channel that is not the recording's or is chosen twice.
// Empty when it can be made.
std::string cutRefusal(const RecordingHeader& header, std::int64_t frames, const CutChoice& cut);

// Whether `chosen` is every one of a recording's `channels` channels in the recording's order:
// then the cut's frames are the recording's, byte for byte, and its name has no channel list.
bool holdsEveryChannelInOrder(int channels, std::span<const int> chosen);

// The size in bytes of the cut recording: 326 + count x channels x 2. Throws std::length_error
// for a size past 64 bits or more than 127 channels.
std::int64_t cutSize(const CutChoice& cut);

// The cut recording's header, from the recording's.
HeaderBytes cutHeader(HeaderView recording, const CutChoice& cut);

// Puts the cut samples of the whole frames in `frames` (a block of the recording's frames, of
// `channels` channels each; bytes after the last whole frame are left out) at `out`, which must
// hold their frames x chosen x 2 bytes; returns that number. Throws std::invalid_argument for a
// choice of channels that cutRefusal refuses, std::length_error when `out` is too small.
std::size_t cutFrames(std::span<const char> frames, int channels, std::span<const int> chosen,
                      std::span<char> out);

// The name of the cut recording of the recording `input`, whose frequency is `frequency` and
// channel count `channels`: outputBaseName(input), then "_START_END", then "_chLIST" unless the
// cut holds every channel in the recording's order, then ".sig". Its WAV and text are named as
// the program names them, outputName(that name, format).
//
// START and END are the times of the stretch's first frame and of its end (the frame after its
// last), as convert/frame_time.h gives them, with "-" between hours, minutes and seconds and
// the fraction only when the time is not a whole second: "rec_0-10-00_0-10-05.sig",
// "rec_0-00-00_0-00-00.250.sig". Without a positive frequency, "_framesFIRST-END" with frame
// numbers from 0: "rec_frames0-5000.sig".
// LIST is the chosen channels numbered from 1, in their order, joined by "+" (channels 1 and 3
// read "_ch1+3", which a "-" would make read as 1 to 3), with a run of three or more that rise
// by one written "AtoB": "_ch2", "_ch3+1", "_ch1to4+9"; a LIST longer than 64 characters is
// written as "_ch" then the count chosen, "of", the recording's: "_ch63of127". Every character
// added is a letter, a digit, "_", "-", "+" or ".", which every file system takes. Throws
// std::invalid_argument for a choice of channels that cutRefusal refuses or a stretch that is not
// one of frames from 0 to 2^62.
std::string cutName(std::string_view input, std::int32_t frequency, int channels,
                    const CutChoice& cut);
