"""The file layouts, as the tests build from them: recordings made here, and the bytes and
console lines that converting them must give. Nothing here runs the program under test.

Recording (.sig): a 326-byte header (byte 0 = channel count C, signed 8-bit; bytes 2..5 =
sampling frequency F, signed 32-bit little-endian; the other bytes are not read), then
interleaved signed 16-bit little-endian samples, 2 x C bytes a frame.
WAV: a 44-byte PCM header declaring C channels at F hz, 12-bit samples in 2-byte containers,
then the whole sample area byte for byte, a trailing partial frame included.
Text: a line per whole frame, each sample in decimal followed by a tab; a trailing partial
frame is left out, with a warning on the console.
"""

import struct

HEADER_LENGTH = 326
WAV_HEADER_LENGTH = 44
LARGEST_WAV_RECORDING = 0xFFFFFFFF + 290  # RIFF size S - 290 must fit in 32 bits

# The int16 extremes and values of every digit count.
EDGE_SAMPLES = (0, -1, 1, 32767, -32768, 9, -10, 255, -256, 4096, -30000, 12345)


# ---- recordings ------------------------------------------------------------------------------

def make_header(channels, frequency, junk=False):
    """The 326-byte header; `channels` is the signed value of byte 0 (-128..127); `junk`
    fills the bytes that are not read."""
    head = bytearray(HEADER_LENGTH)
    if junk:
        head[:] = bytes((i * 37 + 11) % 256 for i in range(HEADER_LENGTH))
    struct.pack_into("<b", head, 0, channels)
    struct.pack_into("<i", head, 2, frequency)
    return bytes(head)


def pack_samples(values):
    return struct.pack("<%dh" % len(values), *values)


def sample_values(count, seed=None):
    """`count` samples: without a seed, EDGE_SAMPLES first, then a spread over the whole
    range; with one, a spread that differs with the seed, so that the recordings of a batch
    are told apart by their outputs."""
    if seed is not None:
        return [((i + seed) * 40503 + 12345 * seed) % 65536 - 32768 for i in range(count)]
    return [EDGE_SAMPLES[i] if i < len(EDGE_SAMPLES) else (i * 40503 + 12345) % 65536 - 32768
            for i in range(count)]


def make_recording(channels, frequency, frames=0, seed=None, extra=b"", junk=False):
    """A header, `frames` whole frames of sample_values(seed), then the bytes `extra`."""
    area = pack_samples(sample_values(frames * max(channels, 0), seed)) + extra
    return make_header(channels, frequency, junk) + area


def header_fields(recording):
    """(channels, frequency) as the recording's header gives them."""
    return struct.unpack_from("<bxi", recording)


# ---- outputs ---------------------------------------------------------------------------------

def wav_header(size, channels, frequency):
    """The 44-byte WAV header of a recording of `size` bytes with these header fields."""
    header = struct.pack(
        "<4sI4s4sIHHIIHH4sI",
        b"RIFF", size - 290, b"WAVE", b"fmt ", 16, 1, channels, frequency,
        channels * frequency * 2, channels * 2, 12, b"data", size - HEADER_LENGTH)
    assert len(header) == WAV_HEADER_LENGTH
    return header


def expected_wav(recording):
    """The WAV file that `recording` converts to."""
    channels, frequency = header_fields(recording)
    return wav_header(len(recording), channels, frequency) + recording[HEADER_LENGTH:]


def expected_text(recording, newline="\n"):
    """The text file that `recording` converts to, its lines ended with `newline` (the
    target platform's)."""
    channels, _ = header_fields(recording)
    frames = (len(recording) - HEADER_LENGTH) // (2 * channels)
    values = struct.unpack_from("<%dh" % (frames * channels), recording, HEADER_LENGTH)
    lines = []
    for frame in range(frames):
        row = values[frame * channels:(frame + 1) * channels]
        lines.append("".join("%d\t" % value for value in row) + newline)
    return "".join(lines).encode("ascii")


# ---- console lines ---------------------------------------------------------------------------

def conversion_start(path, size, channels, frequency):
    """What a run prints once it has read the header of `path`, `size` bytes long."""
    return ["processing file " + path,
            "%d bytes loaded in memory" % size,
            "channels: %d\tfrequency: %d hz" % (channels, frequency)]


def conversion_lines(path, size, channels, frequency, warning=None):
    """What a successful run prints, `warning` before its last line."""
    lines = conversion_start(path, size, channels, frequency)
    if warning is not None:
        lines.append(warning)
    return lines + ["%d bytes processed" % size]


def partial_frame_warning(output, left_out):
    return ("warning: %s leaves out the last %d %s of the recording, which do not make "
            "a whole frame" % (output, left_out, "byte" if left_out == 1 else "bytes"))
