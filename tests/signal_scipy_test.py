#!/usr/bin/env python3
"""The viewer's signal arithmetic (convert/signal_*.h) against SciPy and NumPy.

    signal_scipy_test.py [unittest options]

The library answers through the `signal` program (tests/support/signal.cpp), which reads
int16 frames, doubles and floats from files this test writes and writes its results to files;
the expected values come from SciPy's butter, iirnotch, sosfilt, sosfiltfilt, welch and
find_peaks, NumPy's FFT and statistics, and exact rational arithmetic, never from earlier
output of the program.

Tolerances, each as tight as the arithmetic allows (the program gives many of these values to
the last bit here; the tolerances leave room for a SciPy built with fused multiply-adds or
another libm):

- sections: each coefficient within 1e-13 of the largest of its section's six (SciPy's own
  design rounds differently by a few units in the last place: its NumPy cosine and tangent
  are not the C library's);
- whole-recording filtering with the library's sections: within 1e-12 x the largest magnitude
  of the result of sosfilt or sosfiltfilt on those sections; with SciPy's own sections
  within 1e-9 x it (the sections' last-place differences, passed through the filter);
- views and block passes: within the filter's bound (1e-3 sample units) of the whole
  recording's values; the one-pass block pass equal to the whole recording's values;
- statistics of samples: the mean, standard deviation and RMS within 4 units in the last place
  of the exact values (Fractions); counts, extremes and their frames exact;
- statistics of doubles: within 1e-13 relative of the exact values;
- the transform: within 1e-13 x the largest |X| of numpy.fft.rfft; Welch's density within
  1e-11 x its largest value of scipy.signal.welch's; peaks: the same bins;
- envelopes and levels of values: exactly the float32 of the column's (or buckets') extremes.

Environment: SIGNAL, the program (default build/tests/signal); SIGGEN (default
build/siggen). Needs NumPy and SciPy (Debian's python3-numpy and python3-scipy, for
/usr/bin/python3): without them it skips, saying so (a failure under CI=true).
"""

import fractions
import json
import math
import os
import subprocess
import sys
import tempfile
import unittest

from support import skips
from support.layouts import HEADER_LENGTH
from support.program import REPO, SIGGEN

try:
    import numpy as np
    from scipy import signal as sp
except ImportError as error:
    skips.skip_process("signal_scipy_test", "needs NumPy and SciPy (%s)" % error)

PROGRAM = os.path.abspath(
    os.environ.get("SIGNAL") or os.path.join(REPO, "build", "tests", "signal"))
TOLERANCE = 1e-3
SECTIONS_TOLERANCE = 1e-13
OWN_SECTIONS_TOLERANCE = 1e-12
SCIPY_SECTIONS_TOLERANCE = 1e-9
FREQUENCIES = [1, 250, 500, 1000, 44100]


class Library:
    """The signal program, asked one line at a time, and a directory for its files."""

    def __init__(self):
        self.directory = tempfile.TemporaryDirectory(prefix="signal-test-")
        self.process = subprocess.Popen([PROGRAM], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        self.files = 0

    def ask(self, command, **words):
        line = " ".join([command] + ["%s=%s" % (key, value) for key, value in words.items()])
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer:
            raise AssertionError("the signal program ended at: " + line)
        return json.loads(answer)

    def path(self):
        self.files += 1
        return os.path.join(self.directory.name, "file%d" % self.files)

    def write(self, array):
        path = self.path()
        array.tofile(path)
        return path

    def close(self):
        self.process.stdin.close()
        self.process.wait()
        self.directory.cleanup()


LIBRARY = None


def setUpModule():
    global LIBRARY
    if not os.path.exists(PROGRAM):
        skips.missing("signal_scipy_test", "the signal program is not built: " + PROGRAM)
    LIBRARY = Library()


def tearDownModule():
    if LIBRARY:
        LIBRARY.close()


def ask(command, **words):
    return LIBRARY.ask(command, **words)


def design_words(fs, band="none", order=0, cut=None, notch=None, q=30, harmonics=1):
    """The design's words for the program, and SciPy's sections of the same filter."""
    words = {"fs": repr(float(fs)), "band": band, "order": order}
    sections = []
    if band != "none":
        low, high = cut if isinstance(cut, tuple) else (cut, cut)
        words.update(low=repr(float(low)), high=repr(float(high)))
        sections.append(sp.butter(order, cut, band, fs=fs, output="sos"))
    if notch:
        words.update(notch=repr(float(notch)), q=repr(float(q)), harmonics=harmonics)
        for multiple in range(1, harmonics + 1):
            if 2 * (multiple * notch) / fs < 1:
                b, a = sp.iirnotch(multiple * notch, q, fs)
                sections.append(np.hstack([b, a])[np.newaxis, :])
    return words, (np.vstack(sections) if sections else np.zeros((0, 6)))


def sections_of(words):
    answer = ask("design", margins="no", **words)
    if "error" in answer:
        raise AssertionError(answer["error"])
    return np.array(answer["sections"]).reshape(-1, 6)


def section_distance(ours, theirs):
    """How far a section is from another, relative to the largest of its coefficients."""
    return float(np.max(np.abs(ours - theirs)) / max(np.max(np.abs(theirs)), np.finfo(float).tiny))


def pole_closeness(section):
    """How near the unit circle a section's nearest pole lies: what orders the sections."""
    return float(np.min(np.abs(1 - np.abs(np.roots(section[3:])))))


def assert_sections(test, ours, theirs, what, butterworth=False):
    """The same sections in the same order. Where two sections' poles lie equally near the
    unit circle (within 1e-9), the last place of SciPy's own rounding decides which comes
    first, so either order passes; a Butterworth filter's gain is in its first section (then
    whichever that is), the others' numerators starting with 1."""
    test.assertEqual(ours.shape, theirs.shape, what)
    ours = ours.copy()
    theirs = theirs.copy()
    if butterworth:
        test.assertTrue(np.all(ours[1:, 0] == 1) and np.all(theirs[1:, 0] == 1), what)
        test.assertLessEqual(abs(ours[0, 0] - theirs[0, 0]),
                             SECTIONS_TOLERANCE * abs(theirs[0, 0]), what)
        for sections in (ours, theirs):
            sections[0, :3] /= sections[0, 0]
    for index in range(len(ours)):
        if section_distance(ours[index], theirs[index]) <= SECTIONS_TOLERANCE:
            continue
        swap = [other for other in range(index + 1, len(theirs))
                if section_distance(ours[index], theirs[other]) <= SECTIONS_TOLERANCE and
                abs(pole_closeness(theirs[other]) - pole_closeness(theirs[index])) <=
                1e-9 * pole_closeness(theirs[index])]
        test.assertTrue(swap, "%s: section %d is %r, SciPy's %r" % (what, index, ours[index],
                                                                    theirs[index]))
        theirs[[index, swap[0]]] = theirs[[swap[0], index]]


def siggen_samples(channels, frequency, seconds):
    """The samples of a siggen recording, frames x channels."""
    path = os.path.join(LIBRARY.directory.name, "siggen-%d-%d-%d.sig" % (channels, frequency,
                                                                       seconds))
    if not os.path.exists(path):
        subprocess.run([SIGGEN, str(channels), str(frequency), str(seconds), path], check=True,
                       stdout=subprocess.DEVNULL)
    with open(path, "rb") as recording:
        data = recording.read()[HEADER_LENGTH:]
    return np.frombuffer(data, "<i2").reshape(-1, channels)


def test_signals(frames, seed=0):
    """Channels of the kinds a filter must follow: a step, a sine, noise over the whole int16
    range, a siggen recording's samples and both extremes alternating: frames x 5, int16."""
    rng = np.random.default_rng(seed)
    t = np.arange(frames)
    ecg = siggen_samples(1, 250, max(1, frames // 250 + 1))[:frames, 0]
    return np.stack([
        np.where(t >= frames // 3, 32767, -32768),
        np.round(20000 * np.sin(2 * np.pi * t * 0.0137 + 0.3)),
        rng.integers(-32768, 32768, frames),
        ecg,
        np.where(t % 2 == 0, 32767, -32768),
    ], axis=1).astype("<i2")


def filtered(samples, words, mode, how="whole", **extra):
    """The program's filtering of int16 frames: frames x outputs doubles, and its answer."""
    path = LIBRARY.write(samples.astype("<i2"))
    out = LIBRARY.path()
    answer = ask("filter", mode=mode, how=how, input=path, channels=samples.shape[1],
                 output=out, **words, **extra)
    if "error" in answer:
        return None, answer
    return np.fromfile(out).reshape(-1, answer["outputs"]), answer


def scipy_filtered(sections, values, mode):
    if len(sections) == 0:
        return values.astype(float)
    function = sp.sosfilt if mode == "causal" else sp.sosfiltfilt
    return function(sections, values.astype(float), axis=0)


class DesignTest(unittest.TestCase):
    def test_butterworth_sections_are_scipys(self):
        # Every order, band and sampling frequency, cut-offs from near 0 to near Nyquist.
        for fs in FREQUENCIES:
            nyquist = fs / 2
            cuts = {
                "lowpass": [0.002 * nyquist, 0.3 * nyquist, 0.999 * nyquist],
                "highpass": [0.001 * nyquist, 0.2 * nyquist, 0.95 * nyquist],
                "bandpass": [(0.001 * nyquist, 0.07 * nyquist), (0.2 * nyquist, 0.25 * nyquist),
                             (0.01 * nyquist, 0.99 * nyquist)],
                "bandstop": [(0.0005 * nyquist, 0.001 * nyquist), (0.3 * nyquist, 0.6 * nyquist),
                             (0.1 * nyquist, 0.9 * nyquist)],
            }
            for band, band_cuts in cuts.items():
                for cut in band_cuts:
                    for order in range(1, 9):
                        words, theirs = design_words(fs, band, order, cut)
                        what = "%s order %d %r at %g Hz" % (band, order, cut, fs)
                        assert_sections(self, sections_of(words), theirs, what,
                                        butterworth=True)

    def test_notches_are_scipys(self):
        for fs, notch, q, harmonics in [(250, 50, 30, 1), (500, 50, 30, 4), (1000, 60, 10, 16),
                                        (1000, 50, 0.5, 9), (44100, 50, 30, 16),
                                        (1, 0.25, 2, 3), (1000, 499.9, 100, 1)]:
            words, theirs = design_words(fs, notch=notch, q=q, harmonics=harmonics)
            assert_sections(self, sections_of(words), theirs,
                            "notch %g Q %g x%d at %g Hz" % (notch, q, harmonics, fs))

    def test_band_and_notch_together(self):
        words, theirs = design_words(1000, "bandpass", 4, (0.5, 35), notch=50, harmonics=3)
        assert_sections(self, sections_of(words), theirs, "band-pass and notches")

    def test_refusals_say_why(self):
        cases = [
            ({"fs": "0", "band": "lowpass", "order": 2, "high": "10"}, "sampling frequency"),
            ({"fs": "-5", "notch": "1"}, "sampling frequency"),
            ({"fs": "nan", "band": "lowpass", "order": 2, "high": "10"}, "sampling frequency"),
            ({"fs": "1000", "band": "lowpass", "order": 0, "high": "10"}, "order must be 1 to 8"),
            ({"fs": "1000", "band": "highpass", "order": 9, "low": "10"}, "order must be 1 to 8"),
            ({"fs": "1000", "band": "lowpass", "order": 2, "high": "500"}, "low-pass cut-off"),
            ({"fs": "1000", "band": "lowpass", "order": 2, "high": "0"}, "low-pass cut-off"),
            ({"fs": "1000", "band": "highpass", "order": 2, "low": "-1"}, "high-pass cut-off"),
            ({"fs": "1000", "band": "highpass", "order": 2, "low": "inf"}, "high-pass cut-off"),
            ({"fs": "1000", "band": "bandpass", "order": 2, "low": "30", "high": "30"},
             "must lie below its high cut-off"),
            ({"fs": "1000", "band": "bandstop", "order": 2, "low": "40", "high": "30"},
             "must lie below its high cut-off"),
            ({"fs": "1000", "band": "bandpass", "order": 2, "low": "30", "high": "600"},
             "band's high cut-off"),
            ({"fs": "1000", "notch": "500"}, "the notch must lie"),
            ({"fs": "1000", "notch": "-50"}, "the notch must lie"),
            ({"fs": "1000", "notch": "50", "q": "0"}, "quality factor"),
            ({"fs": "1000", "notch": "50", "q": "inf"}, "quality factor"),
            ({"fs": "1000", "notch": "50", "harmonics": "17"}, "1 to 16 harmonics"),
        ]
        for words, reason in cases:
            answer = ask("design", **words)
            self.assertIn("error", answer, words)
            self.assertIn(reason, answer["error"], words)


class FilterTest(unittest.TestCase):
    # (fs, band, order, cut-offs, notch, harmonics): every order and band, at each frequency.
    FILTERS = [
        (1, "lowpass", 1, 0.1, None, 1),
        (1, "bandstop", 8, (0.05, 0.2), None, 1),
        (250, "highpass", 2, 0.5, 50, 1),
        (250, "bandpass", 3, (1, 40), None, 1),
        (500, "lowpass", 5, 70, 50, 4),
        (500, "bandstop", 4, (45, 55), None, 1),
        (1000, "bandpass", 4, (0.5, 35), 50, 1),
        (1000, "highpass", 7, 300, None, 1),
        (1000, "lowpass", 6, 5, None, 1),
        (44100, "lowpass", 8, 15000, None, 1),
        (44100, "bandpass", 2, (300, 3400), 60, 16),
        (1000, "none", 0, None, 60, 8),
    ]

    def test_whole_recording_is_sosfilt_and_sosfiltfilt(self):
        samples = test_signals(4000)
        for fs, band, order, cut, notch, harmonics in self.FILTERS:
            words, theirs = design_words(fs, band, order, cut, notch, harmonics=harmonics)
            ours = sections_of(words)
            for mode in ("causal", "zerophase"):
                for kernel in ("plain", "simd"):
                    what = "%s %s %d %r notch %r at %g Hz, %s" % (mode, band, order, cut, notch, fs,
                                                                   kernel)
                    got, _ = filtered(samples, words, mode, kernel=kernel)
                    own = scipy_filtered(ours, samples, mode)
                    scipys = scipy_filtered(theirs, samples, mode)
                    scale = np.max(np.abs(scipys))
                    self.assertLessEqual(np.max(np.abs(got - own)), OWN_SECTIONS_TOLERANCE * scale,
                                         what)
                    self.assertLessEqual(np.max(np.abs(got - scipys)),
                                         SCIPY_SECTIONS_TOLERANCE * scale, what)

    def test_montage_outputs(self):
        samples = test_signals(3000, seed=4)
        values = samples.astype(float)
        montage = "c:2;b:0-3;a:1/0.1.2.4;t:4*0.25,2*-1.5,0*3"
        expected = np.stack([
            values[:, 2],
            values[:, 0] - values[:, 3],
            values[:, 1] - (values[:, 0] + values[:, 1] + values[:, 2] + values[:, 4]) / 4,
            0.25 * values[:, 4] - 1.5 * values[:, 2] + 3 * values[:, 0],
        ], axis=1)
        words, theirs = design_words(250, "bandpass", 2, (1, 30))
        raw, answer = filtered(samples, design_words(250)[0], "causal", montage=montage)
        np.testing.assert_allclose(raw, expected, rtol=0, atol=1e-10)
        # The largest magnitude of an output from int16 samples: 32768 x its weights' sum.
        self.assertEqual(answer["amplitude"], 32768 * 4.75)
        for mode in ("causal", "zerophase"):
            got, _ = filtered(samples, words, mode, montage=montage)
            want = scipy_filtered(theirs, expected, mode)
            self.assertLessEqual(np.max(np.abs(got - want)),
                                 SCIPY_SECTIONS_TOLERANCE * np.max(np.abs(want)), mode)

    def test_montage_refusals(self):
        samples = test_signals(100)
        for montage, reason in [("c:5", "lacks"), ("b:0-9", "lacks"), ("t:0*nan", "finite"),
                                ("c:-1", "lacks")]:
            _, answer = filtered(samples, design_words(250)[0], "causal", montage=montage)
            self.assertIn(reason, answer.get("error", ""), montage)

    def test_zero_phase_needs_more_frames_than_its_padding(self):
        words, theirs = design_words(1000, "bandpass", 4, (0.5, 35))
        padding = ask("design", **words)["padding"]
        self.assertEqual(padding, 27)
        _, answer = filtered(test_signals(padding), words, "zerophase")
        self.assertIn("needs more than 27 frames", answer.get("error", ""))
        got, _ = filtered(test_signals(padding + 1), words, "zerophase")
        want = scipy_filtered(theirs, test_signals(padding + 1), "zerophase")
        self.assertLessEqual(np.max(np.abs(got - want)),
                             SCIPY_SECTIONS_TOLERANCE * np.max(np.abs(want)))


def view_cases(frames, margin, rng):
    """Views near both ends, in the middle, single frames and the whole, and random ones."""
    cases = [(0, 1), (0, 50), (3, 400), (frames - 1, frames), (frames - 300, frames),
             (frames // 2, frames // 2 + 1), (frames // 2 - 500, frames // 2 + 700),
             (margin - 5, margin + 5), (frames - margin - 3, frames - margin + 10), (0, frames),
             (1, frames - 1)]
    for _ in range(12):
        first = int(rng.integers(0, frames))
        cases.append((first, int(rng.integers(first + 1, min(frames, first + 3000) + 1))))
    return cases


class ViewTest(unittest.TestCase):
    """Views and block passes against the whole recording, within the tolerance, for filters
    whose margins are a few thousand frames, on recordings a few margins long."""

    FILTERS = [
        (1000, "bandpass", 2, (1, 40), 50, 1),
        (250, "highpass", 4, 3, None, 1),
        (44100, "lowpass", 8, 2000, None, 1),
        (500, "bandstop", 3, (20, 80), None, 1),
        (1000, "none", 0, None, 50, 3),
    ]

    def test_views_are_the_whole_recordings_values(self):
        rng = np.random.default_rng(7)
        for fs, band, order, cut, notch, harmonics in self.FILTERS:
            words, _ = design_words(fs, band, order, cut, notch, harmonics=harmonics)
            design = ask("design", amplitude=32768, **words)
            self.assertEqual((design["boundcausal"], design["boundzerophase"]),
                             (TOLERANCE, TOLERANCE))
            ours = sections_of(words)
            margin = max(design["causal"], design["zerophase"])
            frames = 3 * margin + 2000
            samples = test_signals(frames, seed=fs)
            path = LIBRARY.write(samples)
            for mode in ("causal", "zerophase"):
                whole = scipy_filtered(ours, samples, mode)
                for first, end in view_cases(frames, margin, rng):
                    out = LIBRARY.path()
                    answer = ask("filter", mode=mode, how="view", input=path,
                                 channels=samples.shape[1], first=first, end=end, output=out,
                                 **words)
                    got = np.fromfile(out).reshape(end - first, -1)
                    what = "%s view [%d, %d) of %s %r at %g Hz" % (mode, first, end, band, cut, fs)
                    self.assertLessEqual(np.max(np.abs(got - whole[first:end])), TOLERANCE, what)
                    read_first, read_end = answer["read"]
                    if mode == "causal":
                        self.assertEqual([read_first, read_end],
                                         [max(0, first - design["causal"]), end], what)
                    else:
                        self.assertLessEqual(read_first, max(0, first - design["zerophase"]), what)
                        self.assertGreaterEqual(read_end, min(frames, end + design["zerophase"]),
                                                what)

    def test_block_passes_are_the_whole_recordings_values(self):
        for fs, band, order, cut, notch, harmonics in self.FILTERS[:3]:
            words, _ = design_words(fs, band, order, cut, notch, harmonics=harmonics)
            ours = sections_of(words)
            design = ask("design", amplitude=32768, **words)
            frames = 4 * design["zerophase"] + 1234
            samples = test_signals(frames, seed=3)
            for mode in ("causal", "zerophase"):
                whole = scipy_filtered(ours, samples, mode)
                for block in (1, 777, frames // 3, frames):
                    got, answer = filtered(samples, words, mode, how="pass", block=block)
                    what = "%s pass in blocks of %d of %s %r at %g Hz" % (mode, block, band, cut,
                                                                           fs)
                    self.assertEqual(got.shape, whole.shape, what)
                    self.assertEqual(answer["given"], frames, what)
                    if mode == "causal":
                        # The state carried across blocks: the whole recording's values.
                        self.assertLessEqual(np.max(np.abs(got - whole)),
                                             OWN_SECTIONS_TOLERANCE * np.max(np.abs(whole)), what)
                    else:
                        self.assertLessEqual(np.max(np.abs(got - whole)), TOLERANCE, what)

    def test_margins_hold_against_the_worst_input(self):
        # The input that makes a one-pass view's first frame differ most from the whole
        # recording's (each earlier sample at the extreme of the sign of the impulse response's
        # weight on it, the first read sample opposite to its steady-state response), built
        # from SciPy's impulse and steady-state responses: the difference stays within the
        # tolerance, and comes near it, so that the margin is no longer than it must be.
        for fs, band, order, cut, notch, harmonics in self.FILTERS[:4]:
            words, _ = design_words(fs, band, order, cut, notch, harmonics=harmonics)
            ours = sections_of(words)
            design = ask("design", amplitude=32768, **words)
            margin = design["causal"]
            history = 3 * margin
            impulse = np.zeros(margin + history + 1)
            impulse[0] = 1
            h = sp.sosfilt(ours, impulse)
            steady = sp.sosfilt(ours, np.zeros(margin + 1), zi=sp.sosfilt_zi(ours))[0]
            # Frame `first` is the view's; the read starts `margin` frames before it.
            first = history + margin
            x = np.zeros(first + 10)
            for m in range(1, history + 1):
                x[history - m] = 32767 if h[margin + m] >= 0 else -32768
            x[history] = -32768 if steady[margin] >= 0 else 32767
            samples = np.repeat(x[:, np.newaxis], 1, axis=1).astype("<i2")
            whole = scipy_filtered(ours, samples, "causal")
            got, answer = filtered(samples, words, "causal", how="view", first=first,
                                   end=first + 1)
            self.assertEqual(answer["read"], [history, first + 1])
            difference = abs(got[0, 0] - whole[first, 0])
            what = "%s %r at %g Hz: %g" % (band, cut, fs, difference)
            self.assertLessEqual(difference, TOLERANCE, what)
            self.assertGreater(difference, TOLERANCE / 2, what)


def exact_statistics(values):
    """count, min, its first frame, max, its first frame, mean, population std and RMS of a
    column of integers or doubles, the last three rounded once from exact rational values."""
    exact = [fractions.Fraction(float(v)) for v in values]
    count = len(exact)
    mean = sum(exact) / count
    variance = sum((v - mean) ** 2 for v in exact) / count
    square_mean = sum(v * v for v in exact) / count
    return {
        "count": count, "min": float(np.min(values)), "minframe": int(np.argmin(values)),
        "max": float(np.max(values)), "maxframe": int(np.argmax(values)),
        "mean": float(mean), "std": math.sqrt(float(variance)),
        "rms": math.sqrt(float(square_mean)),
    }


class StatisticsTest(unittest.TestCase):
    def check_channels(self, answer, wanted, relative, what, mean_scale="mean"):
        """The mean within `relative` of the exact `mean_scale` (the mean itself, or for
        doubles the RMS: a mean near 0 of large values is known to the values' precision),
        the standard deviation and RMS within `relative` of themselves."""
        self.assertEqual(len(answer["channels"]), len(wanted), what)
        for index, (got, want) in enumerate(zip(answer["channels"], wanted)):
            for key in ("count", "min", "minframe", "max", "maxframe"):
                self.assertEqual(got[key], want[key], "%s channel %d %s" % (what, index, key))
            self.assertEqual(got["ptp"], want["max"] - want["min"], what)
            for key in ("mean", "std", "rms"):
                scale = want[mean_scale if key == "mean" else key]
                self.assertLessEqual(abs(got[key] - want[key]), relative * abs(scale),
                                     "%s channel %d %s: %r, %r" % (what, index, key, got[key],
                                                                   want[key]))

    def test_samples_exactly(self):
        rng = np.random.default_rng(11)
        extremes = np.array([[-32768, 32767]], "<i2").repeat(5000, axis=0)
        cases = [
            ("test signals", test_signals(20000, seed=5), 20000, 0, 20000),
            ("a stretch of them", test_signals(20000, seed=6), 3001, 1234, 17777),
            ("int16 extremes", extremes, 4096, 0, 5000),
            ("one value", np.full((999, 3), -32768, "<i2"), 100, 0, 999),
            ("siggen, 12 channels", siggen_samples(12, 500, 10), 1000, 0, 5000),
            ("odd channels", rng.integers(-32768, 32768, (7001, 17)).astype("<i2"), 999, 5,
             7001),
            ("a mean just off a half", np.array([[0], [1]] * 2000 + [[1]], "<i2"), 64, 0, 4001),
        ]
        for what, samples, block, start, stop in cases:
            path = LIBRARY.write(samples.astype("<i2"))
            stretch = samples[start:stop]
            wanted = [exact_statistics(column) for column in stretch.T]
            for want in wanted:
                # The frames count from the recording's first, not the stretch's.
                want["minframe"] += start
                want["maxframe"] += start
            for kernel in ("plain", "simd"):
                answer = ask("samples", input=path, channels=samples.shape[1], block=block,
                             kernel=kernel, **{"from": start, "to": stop})
                self.check_channels(answer, wanted, 4 * np.finfo(float).eps,
                                    "%s, %s" % (what, kernel))
                # NumPy's, to the precision of its float64 sums.
                np.testing.assert_allclose([c["mean"] for c in answer["channels"]],
                                           np.mean(stretch, axis=0), rtol=1e-12, atol=1e-9)
                np.testing.assert_allclose([c["std"] for c in answer["channels"]],
                                           np.std(stretch, axis=0), rtol=1e-12, atol=1e-9)

    def test_no_frames(self):
        path = LIBRARY.write(np.zeros((10, 2), "<i2"))
        answer = ask("samples", input=path, channels=2, block=5, kernel="simd",
                     **{"from": 4, "to": 4})
        self.assertEqual(answer["channels"][0]["count"], 0)
        self.assertIsNone(answer["channels"][0]["mean"])
        self.assertEqual(answer["channels"][0]["minframe"], -1)

    def test_values_stably(self):
        rng = np.random.default_rng(12)
        frames = 30000
        # Large offsets with small spreads, where a sum of squares less the square of the sum
        # would lose every digit; and the filtered test signals.
        values = np.stack([1e9 + rng.normal(0, 1e-3, frames),
                           -4e5 + rng.normal(0, 1, frames),
                           rng.normal(0, 1e6, frames)], axis=1)
        words, theirs = design_words(1000, "bandpass", 4, (0.5, 35), 50)
        signals = scipy_filtered(theirs, test_signals(frames, seed=2), "zerophase")
        for what, columns in [("offsets", values), ("filtered", signals)]:
            path = LIBRARY.write(columns.astype("<f8"))
            wanted = [exact_statistics(column) for column in columns.T]
            for block in (1, 1000, frames):
                answer = ask("values", input=path, channels=columns.shape[1], block=block)
                self.check_channels(answer, wanted, 1e-13, "%s in blocks of %d" % (what, block),
                                    mean_scale="rms")


class SpectrumTest(unittest.TestCase):
    def test_transform_is_numpys(self):
        rng = np.random.default_rng(21)
        for size in [4, 8, 16, 64, 1024, 4096, 65536]:
            values = rng.normal(0, 1000, size)
            path, out = LIBRARY.write(values), LIBRARY.path()
            ask("transform", input=path, size=size, output=out)
            pairs = np.fromfile(out).reshape(-1, 2)
            got = pairs[:, 0] + 1j * pairs[:, 1]
            want = np.fft.rfft(values)
            self.assertLessEqual(np.max(np.abs(got - want)), 1e-13 * np.max(np.abs(want)),
                                 size)

    def welch(self, values, fs, segment, channels=1, channel=0, block=4096, peaks=0):
        path, out = LIBRARY.write(values.astype("<f8")), LIBRARY.path()
        answer = ask("welch", input=path, channels=channels, channel=channel, fs=repr(float(fs)),
                     segment=segment, block=block, peaks=peaks, output=out)
        if "error" in answer:
            return None, answer
        return np.fromfile(out), answer

    def test_density_is_scipys_welch(self):
        rng = np.random.default_rng(22)
        cases = [(16, 250, 100), (32, 1, 65), (256, 1000, 10000), (1024, 44100, 50000),
                 (4096, 500, 4096), (4096, 500, 6143), (65536, 1000, 200000),
                 (1 << 20, 1000, (1 << 20) + (1 << 19) + 5)]
        for segment, fs, count in cases:
            t = np.arange(count) / fs
            values = (3000 * np.sin(2 * np.pi * 0.11 * fs * t) +
                      500 * np.sin(2 * np.pi * 0.3 * fs * t + 1) + rng.normal(0, 100, count) + 7e4)
            got, answer = self.welch(values, fs, segment, block=777)
            frequencies, want = sp.welch(values, fs, window="hann", nperseg=segment,
                                         noverlap=segment // 2, detrend="constant",
                                         scaling="density", average="mean")
            what = "segment %d at %g Hz of %d values" % (segment, fs, count)
            self.assertEqual(answer["segments"], (count - segment) // (segment // 2) + 1, what)
            self.assertEqual(got.shape, want.shape, what)
            self.assertLessEqual(np.max(np.abs(got - want)), 1e-11 * np.max(want), what)

    def test_one_channel_of_many(self):
        rng = np.random.default_rng(23)
        values = rng.normal(0, 1, (5000, 3)) + np.array([0, 5, -5])
        got, _ = self.welch(values, 250, 512, channels=3, channel=1, block=333)
        _, want = sp.welch(values[:, 1], 250, nperseg=512)
        self.assertLessEqual(np.max(np.abs(got - want)), 1e-11 * np.max(want))

    def test_peaks_are_find_peaks_highest(self):
        rng = np.random.default_rng(24)
        fs, segment = 1000, 1024
        t = np.arange(60000) / fs
        values = (sum(a * np.sin(2 * np.pi * f * t) for f, a in [(10, 50), (50, 200), (120, 20),
                                                                    (333, 5)])
                  + rng.normal(0, 1, t.size))
        for count in (1, 4, 10, 1000):
            got, answer = self.welch(values, fs, segment, peaks=count)
            frequencies, density = sp.welch(values, fs, nperseg=segment)
            found, _ = sp.find_peaks(density)
            order = sorted(found, key=lambda bin: (-density[bin], bin))[:count]
            self.assertEqual([peak[0] for peak in answer["peaks"]], [int(b) for b in order])
            for (bin, frequency, power), want in zip(answer["peaks"], order):
                self.assertAlmostEqual(frequency, frequencies[want], delta=1e-12 * fs)
                self.assertLessEqual(abs(power - density[want]), 1e-11 * np.max(density))
        # A flat density, of a constant, has no peaks.
        got, answer = self.welch(np.full(4096, 123.0), 16, 16, peaks=3)
        self.assertEqual(list(got), [0.0] * 9)
        self.assertEqual(answer["peaks"], [])

    def test_refusals_say_why(self):
        values = np.zeros(100)
        for segment, fs, reason in [(15, 250, "power of two"), (24, 250, "power of two"),
                                    (8, 250, "power of two"), ((1 << 20) * 2, 250, "power of two"),
                                    (64, 0, "sampling frequency"),
                                    (64, float("nan"), "sampling frequency"),
                                    (128, 250, "shorter than one segment of 128 frames")]:
            _, answer = self.welch(values, fs, segment)
            self.assertIn(reason, answer.get("error", ""), (segment, fs))


def column_firsts(count, columns):
    """firstFrameOfColumn for every column: ceil(column x count / columns)."""
    return [-((-c * count) // columns) for c in range(columns + 1)]


class EnvelopeTest(unittest.TestCase):
    def values(self, frames, channels, seed):
        words, theirs = design_words(500, "bandpass", 3, (1, 40), 50)
        samples = test_signals(frames, seed)[:, :channels]
        return scipy_filtered(theirs, samples, "causal")

    def test_value_envelope_of_a_stretch(self):
        for count, columns, channels, offset, block in [(1000, 7, 3, 0, 100), (5, 9, 2, 0, 2),
                                                        (12345, 300, 5, 0, 999),
                                                        (300, 300, 1, -20, 64)]:
            values = self.values(count + max(0, -offset), channels, count)
            path, out = LIBRARY.write(values), LIBRARY.path()
            ask("envelope", input=path, channels=channels, offset=offset, count=count,
                columns=columns, block=block, output=out)
            cells = np.fromfile(out, "<f4").reshape(2, columns, channels)
            stretch = values[max(0, -offset):][:count]
            firsts = column_firsts(count, columns)
            for column in range(columns):
                # A column without frames shows the one before it.
                source = column
                while firsts[source] == firsts[source + 1]:
                    source -= 1
                rows = stretch[firsts[source]:firsts[source + 1]]
                np.testing.assert_array_equal(cells[0, column], rows.min(axis=0).astype("<f4"))
                np.testing.assert_array_equal(cells[1, column], rows.max(axis=0).astype("<f4"))

    def test_value_levels_views(self):
        for channels, frames, budget, block in [(3, 100000, 64 << 10, 4096), (1, 9999, 4096, 100),
                                                (13, 50000, 1 << 20, 5000),
                                                (2, 70000, 1 << 16, 70000)]:
            values = self.values(frames, min(channels, 5), frames)
            values = np.tile(values, (1, 3))[:, :channels]
            path = LIBRARY.write(values)
            for kernel in ("plain", "simd"):
                for first, count, columns in [(0, frames, 4), (123, frames // 2, 17),
                                              (frames - 5000, 5000, 40), (0, frames, 1)]:
                    out = LIBRARY.path()
                    answer = ask("levels", input=path, channels=channels, frames=frames,
                                 budget=budget, block=block, first=first, count=count,
                                 columns=columns, kernel=kernel, output=out)
                    what = "%d channels, view %d+%d in %d, %s" % (channels, first, count, columns,
                                                                  kernel)
                    self.assertEqual(answer["complete"], frames, what)
                    bucket = answer["bucket"]
                    if bucket is None:
                        self.assertLess(count // columns, 2 * answer["finest"], what)
                        continue
                    self.assertEqual(answer["finished"], columns, what)
                    cells = np.fromfile(out, "<f4").reshape(2, columns, channels)
                    firsts = column_firsts(count, columns)
                    for column in range(columns):
                        begin = (first + firsts[column]) // bucket * bucket
                        end = -(-(first + firsts[column + 1]) // bucket) * bucket
                        rows = values[begin:min(end, frames)]
                        np.testing.assert_array_equal(cells[0, column],
                                                      rows.min(axis=0).astype("<f4"), what)
                        np.testing.assert_array_equal(cells[1, column],
                                                      rows.max(axis=0).astype("<f4"), what)


if __name__ == "__main__":
    unittest.main()
