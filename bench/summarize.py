"""Prints the tables of bench/run.sh from the hyperfine runs it left in RESULTS.

    summarize.py RESULTS "SHAPES"

Each group directory holds one hyperfine JSON file per round; a command's figure is the
median of its runs over the rounds, and its slowest run. Ratios compare medians taken in
the same rounds.
"""
import glob
import json
import os
import statistics
import sys

results, shapes = sys.argv[1], sys.argv[2].split()


def runs(group):
    times = {}
    for path in sorted(glob.glob(os.path.join(results, group, "*.json"))):
        for result in json.load(open(path))["results"]:
            times.setdefault(result["command"], []).extend(result["times"])
    return times


def median(times, name):
    return statistics.median(times[name])


def memory():
    peaks = {}
    path = os.path.join(results, "memory.txt")
    if os.path.exists(path):
        for line in open(path):
            name, kib = line.split()
            peaks[name] = int(kib) / 1024
    return peaks


def verdict(met):
    return "met" if met else "**not met**"


def print_large():
    peaks = memory()
    print("| recording | mode | tracecvt | compared with | its time | ours / its | target |")
    print("|---|---|---|---|---|---|---|")
    for shape in shapes:
        wav = runs("wav-" + shape)
        ours = median(wav, "tracecvt")
        dd = median(wav, "shifted dd")
        line = "| %s | WAV | %.1f ms | %s | %.1f ms | %.2f | %s |"
        print(line % (shape, ours * 1e3, "shifted `dd`", dd * 1e3, ours / dd,
                      "at most 1.1: " + verdict(ours / dd <= 1.1)))
        print(line % (shape, ours * 1e3, "`cat`", median(wav, "cat") * 1e3,
                      ours / median(wav, "cat"), ""))
        slowest = max(wav["tracecvt"]) / max(wav["shifted dd"])
        print("| %s | WAV | slowest %.1f ms | slowest shifted `dd` | %.1f ms | %.2f | %s |"
              % (shape, max(wav["tracecvt"]) * 1e3, max(wav["shifted dd"]) * 1e3, slowest,
                 "at most 1.5: " + verdict(slowest <= 1.5)))
        slow = runs("wav-slow-" + shape)
        print(line % (shape, median(slow, "tracecvt") * 1e3, "`tail \\| sox`",
                      median(slow, "tail | sox") * 1e3,
                      median(slow, "tracecvt") / median(slow, "tail | sox"), ""))
        text = runs("text-" + shape)
        ours = median(text, "tracecvt -t")
        dd = median(text, "dd of the text's size")
        print("| %s | text | %.1f ms | `dd` of the text's size | %.1f ms | %.2f | %s |"
              % (shape, ours * 1e3, dd * 1e3, ours / dd, "at most 1.5: " + verdict(ours / dd <= 1.5)))
        slow = runs("text-slow-" + shape)
        ours = median(slow, "tracecvt -t")
        for name in ("od -t d2", "perl", "numpy savetxt", "flush per line"):
            if name in slow:
                target = ""
                if name == "od -t d2":
                    target = "at most 1/40: " + verdict(median(slow, name) / ours >= 40)
                print("| %s | text | %.1f ms | `%s` | %.0f ms | 1/%.0f | %s |"
                      % (shape, ours * 1e3, name, median(slow, name) * 1e3,
                         median(slow, name) / ours, target))
        for mode in ("wav", "text"):
            peak = peaks.get("%s-%s" % (mode, shape))
            if peak is not None:
                print("| %s | %s | peak memory %.1f MiB | | | | at most 16 MiB: %s |"
                      % (shape, "WAV" if mode == "wav" else "text", peak, verdict(peak <= 16)))


def print_batches():
    batch = runs("batch")
    files = 1000
    cat = median(batch, "cat FILE > OUT") / files
    print("| 1,000 small recordings, one process each | per file | / `cat FILE > OUT` | target |")
    print("|---|---|---|---|")
    for name, target in (("tracecvt", 1.0), ("tracecvt -t", 1.2), ("cat FILE > OUT", None),
                         ("/bin/true FILE", None)):
        per_file = median(batch, name) / files
        goal = "" if target is None else "at most %.1f: %s" % (
            target, verdict(per_file / cat <= target))
        print("| `%s` | %.2f ms | %.2f | %s |" % (name, per_file * 1e3, per_file / cat, goal))
    xargs = runs("xargs")
    print()
    print("| 100 small recordings through xargs | total | per file |")
    print("|---|---|---|")
    for name in sorted(xargs):
        print("| `%s` | %.0f ms | %.2f ms |" % (name, median(xargs, name) * 1e3,
                                             median(xargs, name) * 10))
    path = os.path.join(results, "syscalls.txt")
    if os.path.exists(path):
        print()
        for line in open(path):
            print("System calls of one small conversion: " + line.strip())


print("Medians of interleaved rounds, on this machine:")
print()
print_large()
print()
print_batches()
