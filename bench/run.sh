#!/usr/bin/env bash
# Times tracecvt side by side with the tools a user would otherwise chain, on synthetic
# recordings, and prints the ratios of the medians and the peak memory.
#
#   bash bench/run.sh
#
# Installs what it needs (Debian packages, where missing), builds tracecvt, the recording
# generator, the flush-per-line reference writer and the micro-benchmarks, makes the
# recordings, runs hyperfine once per recording and mode, checks that the compared tools
# wrote what they should, and prints the table, the micro-benchmarks' figures and the text
# writer's instructions per sample (bench/instructions.sh). About 20 minutes on two cores;
# several GB of scratch space.
#
# Environment:
#   BENCH_DIR     scratch directory (default /tmp/tracecvt-bench): build, recordings, outputs
#   BENCH_SHAPES  recordings to use, among 2h 12h 24h (default all three), or smoke (one
#                 minute of 12 channels, to try the script out)
#   BENCH_RUNS    hyperfine runs for WAV (default 7); text runs, slower, use BENCH_TEXT_RUNS (3)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
work=${BENCH_DIR:-/tmp/tracecvt-bench}
shapes=${BENCH_SHAPES:-"2h 12h 24h"}
wav_runs=${BENCH_RUNS:-7}
text_runs=${BENCH_TEXT_RUNS:-3}
# Debian's numpy is for Debian's Python, whichever python3 comes first on PATH.
python=/usr/bin/python3

install_missing() {
  local packages=(cmake g++ make perl hyperfine sox python3 python3-numpy time
    libbenchmark-dev valgrind) missing=() package
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
      missing+=("$package")
  done
  if ((${#missing[@]})); then
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    "${sudo[@]}" apt-get update
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends \
      "${missing[@]}"
  fi
}

build() {
  # A build directory configured from another clone cannot be reused.
  if ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$repo" "$work/build/CMakeCache.txt" 2>/dev/null
  then
    rm -rf "$work/build"
  fi
  cmake -S "$repo" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DTRACECVT_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$work/build" -j2 >/dev/null
}

# shape -> "channels frequency seconds"
shape_arguments() {
  case $1 in
    2h) echo "12 500 7200" ;;
    12h) echo "12 500 43200" ;;
    24h) echo "2 250 86400" ;;
    smoke) echo "12 500 60" ;;
    *) echo "unknown recording shape $1" >&2; exit 2 ;;
  esac
}

make_recording() {
  local shape=$1 channels frequency seconds
  read -r channels frequency seconds < <(shape_arguments "$shape")
  local path=$work/$shape/rec.sig
  local size=$((326 + 2 * channels * frequency * seconds))
  mkdir -p "$work/$shape"
  if [ "$(stat -c %s "$path" 2>/dev/null || echo 0)" != "$size" ]; then
    echo "making $path: $channels channels, $frequency Hz, $seconds s" >&2
    "$work/build/siggen" "$channels" "$frequency" "$seconds" "$path"
  fi
}

# Each command runs under GNU time, which appends its peak resident memory to mem-NAME.
timed() {
  local name=$1
  shift
  printf '%s' "/usr/bin/time -f %M -a -o mem-$name $*"
}

compare_wav() {
  local channels=$1 frequency=$2
  rm -f mem-*
  hyperfine --style basic --runs "$wav_runs" --warmup 1 --export-json wav.json \
    -n tracecvt "$(timed tracecvt "$work/build/tracecvt" rec.sig)" \
    -n cat "$(timed cat cat rec.sig '>' cat.out)" \
    -n "tail | sox" "$(timed sox "tail -c +327 rec.sig | sox -t raw -r $frequency -e signed \
-b 16 -c $channels - sox.wav")" >&2
  # The same sample area in all three, after each one's header.
  local samples=$(($(stat -c %s rec.sig) - 326))
  cmp rec.sig cat.out
  cmp -n "$samples" -i 44:326 rec.wav rec.sig
  cmp <(tail -c "$samples" sox.wav) <(tail -c +327 rec.sig)
  rm -f cat.out sox.wav rec.wav
}

compare_text() {
  local channels=$1
  # Our exact text format, as a user would write it in perl and in numpy.
  local perl_program='open(my $f, "<:raw", $ARGV[0]) or die; read($f, my $h, 326);
$/ = \(2 * $ARGV[1]); while (<$f>) { print join("\t", unpack("s<*", $_)), "\t\n" }'
  local numpy_program='import sys, numpy as np
a = np.fromfile(sys.argv[1], dtype="<i2", offset=326).reshape(-1, int(sys.argv[2]))
np.savetxt(sys.argv[3], a, fmt="%d\t", delimiter="")'
  rm -f mem-*
  hyperfine --style basic --runs "$text_runs" --export-json text.json \
    -n "tracecvt -t" "$(timed tracecvt "$work/build/tracecvt" -t rec.sig)" \
    -n "od -t d2" "$(timed od od -An -v -t d2 -w$((2 * channels)) -j326 rec.sig '>' od.out)" \
    -n perl "$(timed perl perl -e "'$perl_program'" rec.sig "$channels" '>' perl.txt)" \
    -n "numpy savetxt" "$(timed numpy "$python" -c "'$numpy_program'" rec.sig "$channels" \
      numpy.txt)" \
    -n "flush per line" "$(timed flush "$work/build/bench/flush_per_line" rec.sig flush.txt)" >&2
  cmp rec.txt perl.txt
  cmp rec.txt numpy.txt
  cmp rec.txt flush.txt
  # od pads with spaces instead of tabs; its first lines, respaced, must read the same.
  cmp <(head -n 200000 od.out | sed 's/^ *//; s/  */\t/g; s/$/\t/') <(head -n 200000 rec.txt)
  rm -f rec.txt perl.txt numpy.txt flush.txt od.out
}

# One line of the table: the medians of $2 (JSON) as ratios to tracecvt's, and peak memory.
summarize() {
  local shape=$1 json=$2 size_kib=$3
  "$python" - "$shape" "$json" "$size_kib" <<'PYTHON'
import json, sys
shape, path, size_kib = sys.argv[1], sys.argv[2], int(sys.argv[3])
results = json.load(open(path))["results"]
ours = results[0]
memory = {"tracecvt": "tracecvt", "cat": "cat", "tail | sox": "sox", "tracecvt -t": "tracecvt",
          "od -t d2": "od", "perl": "perl", "numpy savetxt": "numpy", "flush per line": "flush"}
# Least ratio (their median over ours) that each target asks for.
targets = {"cat": 1 / 3, "tail | sox": 3, "od -t d2": 10, "flush per line": 10}

def peak_kib(name):
    return max(int(line) for line in open("mem-" + memory[name]) if line.strip())

def cell(text):
    return text.replace("|", "\\|")

def verdict(met):
    return "met" if met else "**not met**"

for result in results[1:]:
    ratio = result["median"] / ours["median"]
    target = targets.get(result["command"])
    goal = "" if target is None else "at least %.2f: %s" % (target, verdict(ratio >= target))
    print("| %s | %s | %s | %.2f | %s | %.1f MiB |" % (
        shape, ours["command"], cell(result["command"]), ratio, goal,
        peak_kib(result["command"]) / 1024))
over = (peak_kib(ours["command"]) - size_kib) / 1024
print("| %s | %s | its own peak memory, over the recording size | | at most 16 MiB: %s "
      "| %.1f MiB (+%.1f) |" % (shape, ours["command"], verdict(over <= 16),
                                peak_kib(ours["command"]) / 1024, over))
PYTHON
}

install_missing
mkdir -p "$work"
build
table=$work/table.md
{
  echo "| recording | ours | compared with | their median time / ours | target | peak memory |"
  echo "|---|---|---|---|---|---|"
} >"$table"
for shape in $shapes; do
  make_recording "$shape"
  read -r channels frequency _ < <(shape_arguments "$shape")
  cd "$work/$shape"
  size_kib=$(($(stat -c %s rec.sig) / 1024))
  compare_wav "$channels" "$frequency"
  summarize "$shape" wav.json "$size_kib" >>"$table"
  compare_text "$channels"
  summarize "$shape" text.json "$size_kib" >>"$table"
done
"$work/build/bench/micro_benchmarks" --benchmark_min_time=0.5 >"$work/micro.txt" 2>&1 || true
echo
echo "Hyperfine medians as ratios: above 1, tracecvt is faster"
cat "$table"
echo
grep -E '^(Benchmark|textFormatting|wavWriter)' "$work/micro.txt" || cat "$work/micro.txt"
echo
BENCH_DIR=$work bash "$repo/bench/instructions.sh"
