#!/usr/bin/env bash
# Times tracecvt side by side with the floors it is measured against, and prints a table of
# ratios of medians.
#
#   bash bench/run.sh
#
# Installs what it needs (Debian packages in bench/packages, where missing), builds tracecvt,
# the recording generator, the flush-per-line reference writer and the micro-benchmarks, and
# makes synthetic recordings with siggen. Then, with hyperfine, in rounds that interleave the
# commands (each round runs every command once; every timed run starts with its outputs
# removed, its inputs read again, since this machine's memory manager evicts files from the
# page cache on its own, and a sync), it times:
#
#   WAV   tracecvt rec.sig  against  cat rec.sig > out  and  dd of the sample area with the
#         same 282-byte shift (bs=256K skip=326 iflag=skip_bytes), and tail | sox
#   text  tracecvt -t rec.sig  against  dd bs=1M of a cached file as large as the text
#         (writing the same bytes costs at least that), and od -t d2
#   batch 1,000 small recordings (3 channels, 500 frames), one process per file in a shell
#         loop, against cat FILE > OUT and /bin/true FILE; and 100 of them through
#         xargs -P 1 and -P $(nproc)
#   cluster  doc/batch.md's recipes, once each, on daemons staged as tests/cluster_*_test.py
#         stage them (only where they can be: as root, with openssh-server, parallel, rsync,
#         slurm-wlm and munge installed; otherwise it says why): the same 1,000 recordings
#         over two ssh "machines" against xargs -P $(nproc) here (what the transfer costs a
#         recording), and as a Slurm array of 10 and of 100 tasks (what a task costs)
#
# It checks that every compared command wrote what it should, takes each command's peak
# memory with GNU time in a separate run, counts the system calls of a small conversion
# with strace, and prints the micro-benchmarks and the text writer's instructions per sample
# (bench/instructions.sh). About 15 minutes on two cores; a few GB of scratch space.
#
# Environment:
#   BENCH_DIR     scratch directory (default /tmp/tracecvt-bench)
#   BENCH_SHAPES  recordings, among 2h 12h 24h (default "2h 12h"), or smoke (one minute)
#   BENCH_ROUNDS  interleaved rounds for WAV, text and batch (default 15)
#   BENCH_SLOW_ROUNDS  rounds for the slow comparisons: od, tail | sox, perl, numpy,
#                 flush per line (default 3; perl, numpy and flush per line on 2h only)
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
work=${BENCH_DIR:-/tmp/tracecvt-bench}
shapes=${BENCH_SHAPES:-"2h 12h"}
rounds=${BENCH_ROUNDS:-15}
slow_rounds=${BENCH_SLOW_ROUNDS:-3}
# Debian's numpy is for Debian's Python, whichever python3 comes first on PATH.
python=/usr/bin/python3
results=$work/results
tracecvt=$work/build/tracecvt

build() {
  # A build directory configured from another clone cannot be reused.
  if ! grep -qxF "CMAKE_HOME_DIRECTORY:INTERNAL=$repo" "$work/build/CMakeCache.txt" 2>/dev/null
  then
    rm -rf "$work/build"
  fi
  cmake -S "$repo" -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DTRACECVT_BUILD_BENCHMARKS=ON >/dev/null
  cmake --build "$work/build" -j"$(nproc)" >/dev/null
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
  local directory=$1 channels=$2 frequency=$3 seconds=$4
  local path=$directory/rec.sig size=$((326 + 2 * $2 * $3 * $4))
  mkdir -p "$directory"
  if [ "$(stat -c %s "$path" 2>/dev/null || echo 0)" != "$size" ]; then
    echo "making $path: $channels channels, $frequency Hz, $seconds s" >&2
    "$work/build/siggen" "$channels" "$frequency" "$seconds" "$path"
  fi
}

# rounds GROUP COUNT PREPARE NAME COMMAND [NAME COMMAND]...: COUNT rounds, each running every
# command once (after PREPARE) with hyperfine; the runs of GROUP go to $results/GROUP.json.
# Commands run without a shell: one that needs it says sh -c.
rounds() {
  local group=$1 count=$2 prepare=$3
  shift 3
  local arguments=() round
  while (($#)); do
    arguments+=(-n "$1" "$2")
    shift 2
  done
  mkdir -p "$results/$group"
  for ((round = 0; round < count; round++)); do
    hyperfine -N --style none --runs 1 --prepare "sh -c '$prepare'" \
      --export-json "$results/$group/$round.json" "${arguments[@]}" >/dev/null
  done
}

# peak_memory NAME COMMAND...: the command's peak resident memory in KiB, into memory.txt.
peak_memory() {
  local name=$1
  shift
  /usr/bin/time -f "%M" -o "$results/memory-$name" "$@" >/dev/null 2>&1
  echo "$name $(cat "$results/memory-$name")" >>"$results/memory.txt"
}

compare_wav() {
  local shape=$1 channels=$2 frequency=$3
  local cleanup="rm -f rec.wav cat.out dd.out sox.wav; cat rec.sig >/dev/null; sync"
  rounds "wav-$shape" "$rounds" "$cleanup" \
    tracecvt "$tracecvt rec.sig" \
    cat "sh -c 'cat rec.sig > cat.out'" \
    "shifted dd" "dd if=rec.sig of=dd.out bs=256K skip=326 iflag=skip_bytes status=none"
  rounds "wav-slow-$shape" "$slow_rounds" "$cleanup" \
    tracecvt "$tracecvt rec.sig" \
    "tail | sox" "sh -c 'tail -c +327 rec.sig | sox -t raw -r $frequency -e signed -b 16 \
-c $channels - sox.wav'"
  # The same sample area in all of them, after each one's header (each run once more, since
  # every timed run starts by removing all outputs).
  "$tracecvt" rec.sig >/dev/null
  cat rec.sig >cat.out
  dd if=rec.sig of=dd.out bs=256K skip=326 iflag=skip_bytes status=none
  tail -c +327 rec.sig | sox -t raw -r "$frequency" -e signed -b 16 -c "$channels" - sox.wav
  local samples=$(($(stat -c %s rec.sig) - 326))
  cmp rec.sig cat.out
  cmp -n "$samples" -i 44:326 rec.wav rec.sig
  cmp -n "$samples" -i 0:326 dd.out rec.sig
  cmp <(tail -c "$samples" sox.wav) <(tail -c +327 rec.sig)
  peak_memory "wav-$shape" "$tracecvt" rec.sig
  rm -f rec.wav cat.out dd.out sox.wav
}

compare_text() {
  local shape=$1 channels=$2
  # A file as large as the text, in the page cache, for dd to copy.
  "$tracecvt" -t rec.sig >/dev/null
  mv rec.txt text-sized.bin
  cat text-sized.bin >/dev/null
  local cleanup="rm -f rec.txt dd.out od.out perl.txt numpy.txt flush.txt;\
 cat rec.sig text-sized.bin >/dev/null; sync"
  rounds "text-$shape" "$rounds" "$cleanup" \
    "tracecvt -t" "$tracecvt -t rec.sig" \
    "dd of the text's size" "dd if=text-sized.bin of=dd.out bs=1M status=none"
  local others=()
  if [ "$shape" = 2h ] || [ "$shape" = smoke ]; then
    others=(perl "sh -c 'perl $repo/bench/savetext.pl rec.sig $channels > perl.txt'"
      "numpy savetxt" "$python $repo/bench/savetext.py rec.sig $channels numpy.txt"
      "flush per line" "$work/build/bench/flush_per_line rec.sig flush.txt")
  fi
  rounds "text-slow-$shape" "$slow_rounds" "$cleanup" \
    "tracecvt -t" "$tracecvt -t rec.sig" \
    "od -t d2" "sh -c 'od -An -v -t d2 -w$((2 * channels)) -j326 rec.sig > od.out'" \
    "${others[@]}"
  # Each compared command's output, made once more, is our exact text.
  "$tracecvt" -t rec.sig >/dev/null
  cmp rec.txt text-sized.bin
  od -An -v -t d2 -w$((2 * channels)) -j326 rec.sig >od.out
  if ((${#others[@]})); then
    perl "$repo/bench/savetext.pl" rec.sig "$channels" >perl.txt
    "$python" "$repo/bench/savetext.py" rec.sig "$channels" numpy.txt
    "$work/build/bench/flush_per_line" rec.sig flush.txt
    cmp rec.txt perl.txt
    cmp rec.txt numpy.txt
    cmp rec.txt flush.txt
  fi
  # od pads with spaces instead of tabs; its first lines, respaced, must read the same.
  cmp <(head -n 200000 od.out | sed 's/^ *//; s/  */\t/g; s/$/\t/') <(head -n 200000 rec.txt)
  peak_memory "text-$shape" "$tracecvt" -t rec.sig
  rm -f rec.txt dd.out od.out perl.txt numpy.txt flush.txt text-sized.bin
}

compare_batches() {
  local directory=$work/batch
  mkdir -p "$directory/files" "$directory/xargs"
  if [ ! -e "$directory/files/r999.sig" ]; then
    for ((i = 0; i < 1000; i++)); do
      "$work/build/siggen" 3 500 1 "$directory/files/r$i.sig"
    done
    cp "$directory"/files/r?.sig "$directory"/files/r??.sig "$directory/xargs/"
  fi
  # loop MODE COMMAND...: COMMAND on every recording, one process per file.
  cat >"$directory/loop.sh" <<'EOF'
mode=$1
shift
for f in r*.sig; do
  case $mode in
    args) "$@" "$f" ;;
    redirect) "$@" "$f" >"${f%.sig}.out" ;;
    quiet) "$@" "$f" >/dev/null ;;
  esac
done
EOF
  cd "$directory/files"
  rounds batch "$rounds" "rm -f *.wav *.txt *.out; sync" \
    "tracecvt" "sh ../loop.sh quiet $tracecvt" \
    "tracecvt -t" "sh ../loop.sh quiet $tracecvt -t" \
    "cat FILE > OUT" "sh ../loop.sh redirect cat" \
    "/bin/true FILE" "sh ../loop.sh args /bin/true"
  cd "$directory/xargs"
  local jobs
  jobs=$(nproc)
  rounds xargs "$rounds" "rm -f *.wav *.txt; sync" \
    "xargs -P 1" "sh -c 'find . -name \"*.sig\" -print0 | xargs -0 -n 1 -P 1 $tracecvt'" \
    "xargs -P $jobs" \
    "sh -c 'find . -name \"*.sig\" -print0 | xargs -0 -n 1 -P $jobs $tracecvt'" \
    "xargs -P 1 -t" "sh -c 'find . -name \"*.sig\" -print0 | xargs -0 -n 1 -P 1 $tracecvt -t'" \
    "xargs -P $jobs -t" \
    "sh -c 'find . -name \"*.sig\" -print0 | xargs -0 -n 1 -P $jobs $tracecvt -t'"
  # The system calls of one small conversion, from start to exit.
  if command -v strace >/dev/null; then
    for option in "" -t; do
      strace -f -c -o "$results/strace$option" "$tracecvt" $option r1.sig >/dev/null
      echo "tracecvt $option: $(awk '/total$/ { print $(NF - 2) }' "$results/strace$option")" \
        "system calls" >>"$results/syscalls.txt"
    done
  fi
  cd "$work"
}

bash "$repo/tools/install-packages.sh" "$repo/bench/packages"
mkdir -p "$work"
rm -rf "$results"
mkdir -p "$results"
build
for shape in $shapes; do
  read -r channels frequency seconds < <(shape_arguments "$shape")
  make_recording "$work/$shape" "$channels" "$frequency" "$seconds"
  cd "$work/$shape"
  compare_wav "$shape" "$channels" "$frequency"
  compare_text "$shape" "$channels"
done
compare_batches
TRACECVT=$tracecvt "$python" "$repo/bench/cluster.py" ssh 1000 | tee "$results/cluster.txt"
TRACECVT=$tracecvt "$python" "$repo/bench/cluster.py" slurm 1000 | tee -a "$results/cluster.txt"
"$work/build/bench/micro_benchmarks" --benchmark_min_time=0.5 >"$results/micro.txt" 2>&1 || true
"$python" "$repo/bench/summarize.py" "$results" "$shapes"
echo
grep -E '^(Benchmark|textFormatting|levelsAdding)' "$results/micro.txt" || cat "$results/micro.txt"
echo
BENCH_DIR=$work bash "$repo/bench/instructions.sh"
if [ "${BENCH_WEB:-0}" = 1 ]; then
  echo
  bash "$repo/tools/build-web.sh" >/dev/null
  (cd "$repo/tests/web" && npm ci --no-audit --no-fund --loglevel=error)
  web_recordings=()
  for shape in $shapes; do web_recordings+=("$work/$shape/rec.sig"); done
  node "$repo/bench/web_bench.mjs" --page "$repo/build-web/index.html" --tracecvt "$tracecvt" \
    "${web_recordings[@]}"
fi
