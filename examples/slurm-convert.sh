#!/usr/bin/env bash
# Converts the recordings listed in a file with a Slurm job array, in rounds: the first round
# submits the list, each later one the recordings that failed in the round before.
#
#   bash slurm-convert.sh --submit [-t] LIST [SBATCH OPTION...]
#   bash slurm-convert.sh --resubmit [-t] [SBATCH OPTION...]
#
# -t converts to text instead of WAV. The list gives one path a line (blank lines are left
# out, CR LF line ends are taken, the last line needs no newline), or a NUL after each path,
# as `find -print0` writes it: only such a list can hold a name with a newline in it.
#
# --submit checks that every listed path is a file here, refusing the list with the paths
# that are not, and submits it as at most MAX_TASKS array tasks (default 1000) of equal
# chunks, at most MAX_RUNNING (default: no limit) running at once; an empty list submits
# nothing. The SBATCH OPTIONs go to sbatch (--wait, --partition=..., ...).
#
# A recording that fails does not stop its task: it goes on with the rest of its chunk, adds
# the recording's path to failed/JOB_TASK.list and ends with status 1, so that the task shows
# as FAILED. --resubmit moves the directory failed to failed.N (the first N not taken), joins
# its lists into failed.N.list and submits that; no failed directory means nothing failed.
#
# What the submission runs, array task T converting the list's recordings T x CHUNK + 1 to
# (T + 1) x CHUNK:
#   sbatch --array=0-LAST slurm-convert.sh [-t] LIST CHUNK [FAILED_DIR]
#
#SBATCH --job-name=tracecvt
#SBATCH --output=tracecvt-%A_%a.out
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -euo pipefail

failed_dir=failed

usage() {
  echo "usage: bash $0 --submit [-t] LIST [SBATCH OPTION...]" >&2
  echo "       bash $0 --resubmit [-t] [SBATCH OPTION...]" >&2
  echo "       sbatch --array=0-LAST $0 [-t] LIST CHUNK [FAILED_DIR]" >&2
  exit 2
}

# nul_separated LIST: whether LIST holds a NUL, so was written by find -print0 or the like.
nul_separated() {
  [ "$(LC_ALL=C tr -dc '\0' <"$1" | wc -c)" -ne 0 ]
}

# records LIST: the paths LIST gives, in order, each followed by a NUL.
records() {
  if nul_separated "$1"; then
    cat <"$1"
  else
    LC_ALL=C sed 's/\r$//' <"$1" | tr '\n' '\0'
  fi | without_empty_paths
}

# without_empty_paths: NUL-ended paths from NUL-separated ones, blank ones left out.
without_empty_paths() {
  # sed's $a\ ends the last path with a NUL where the list did not.
  # shellcheck disable=SC1003
  LC_ALL=C sed -z -e '/^$/d' -e '$a\'
}

# separator LIST: what ends each path of a failure list made from LIST: as LIST does.
separator() {
  if nul_separated "$1"; then printf '\\0'; else printf '\\n'; fi
}

# submit [-t] LIST [SBATCH OPTION...]
submit() {
  local mode=() list count=0 path missing=() chunk tasks max_tasks=${MAX_TASKS:-1000} array
  if [ "${1:-}" = -t ]; then
    mode=(-t)
    shift
  fi
  [ $# -ge 1 ] || usage
  list=$1
  shift
  case $max_tasks in
    '' | *[!0-9]* | 0) echo "MAX_TASKS must be a positive number, not '$max_tasks'" >&2; exit 2 ;;
  esac
  while IFS= read -r -d '' path; do
    count=$((count + 1))
    if [ ! -e "$path" ] || [ -d "$path" ]; then
      missing+=("$path")
    fi
  done < <(records "$list")
  if [ "${#missing[@]}" -ne 0 ]; then
    echo "$list: ${#missing[@]} of its $count paths are not files here, so nothing was submitted:"
    printf '  %q\n' "${missing[@]}"
    echo "Mend the list; a name holding a newline takes a list made with find -print0."
    exit 2
  fi
  if [ "$count" -eq 0 ]; then
    echo "$list lists no recording: nothing to submit"
    return 0
  fi
  chunk=$(((count + max_tasks - 1) / max_tasks))
  tasks=$(((count + chunk - 1) / chunk))
  array=0-$((tasks - 1))${MAX_RUNNING:+%$MAX_RUNNING}
  echo "$list: $count recordings, $tasks array tasks of up to $chunk"
  sbatch --array="$array" "$@" "$0" ${mode[@]+"${mode[@]}"} "$list" "$chunk"
}

# resubmit [-t] [SBATCH OPTION...]
resubmit() {
  local round=1 list
  if [ ! -d "$failed_dir" ]; then
    echo "no directory $failed_dir: no recording failed in the last round, nothing to resubmit"
    return 0
  fi
  while [ -e "$failed_dir.$round" ] || [ -e "$failed_dir.$round.list" ]; do
    round=$((round + 1))
  done
  mv -- "$failed_dir" "$failed_dir.$round"
  # Joined as a list of NUL-ended paths, whatever each task's list was.
  for list in "$failed_dir.$round"/*.list; do
    [ ! -e "$list" ] || records "$list"
  done >"$failed_dir.$round.list"
  echo "the last round's failure lists, moved to $failed_dir.$round, make $failed_dir.$round.list"
  echo "(should this submission fail, submit it again with: bash $0 --submit $failed_dir.$round.list)"
  if [ "${1:-}" = -t ]; then
    shift
    submit -t "$failed_dir.$round.list" "$@"
  else
    submit "$failed_dir.$round.list" "$@"
  fi
}

# convert_chunk [-t] LIST CHUNK [FAILED_DIR]: what each array task runs.
convert_chunk() {
  local mode=() list chunk task job first last failures end recording status failed=0
  if [ "${1:-}" = -t ]; then
    mode=(-t)
    shift
  fi
  if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    usage
  fi
  list=$1
  chunk=$2
  failed_dir=${3:-$failed_dir}
  task=${SLURM_ARRAY_TASK_ID:?not a job array task: submit with bash $0 --submit LIST}
  job=${SLURM_ARRAY_JOB_ID:?not a job array task: submit with bash $0 --submit LIST}
  case $chunk in
    '' | *[!0-9]* | 0) echo "chunk size must be a positive number, not '$chunk'" >&2; exit 2 ;;
  esac
  first=$((task * chunk + 1))
  last=$((first + chunk - 1))
  failures=$failed_dir/${job}_$task.list
  end=$(separator "$list")
  while IFS= read -r -d '' recording; do
    status=0
    # Spelled so for bash before 4.4, which takes an empty array for an unset one under set -u.
    tracecvt ${mode[@]+"${mode[@]}"} "$recording" || status=$?
    if [ "$status" -ne 0 ]; then
      echo "failed (status $status): $recording"
      # Made on the first failure only: no directory means nothing to resubmit.
      mkdir -p -- "$failed_dir"
      printf "%s$end" "$recording" >>"$failures"
      failed=$((failed + 1))
    fi
  done < <(records "$list" | LC_ALL=C sed -z -n "${first},${last}p")
  if [ "$failed" -ne 0 ]; then
    echo "$failed of the recordings $first to $last of $list failed: listed in $failures"
    exit 1
  fi
}

case ${1:-} in
  --submit) shift; submit "$@" ;;
  --resubmit) shift; resubmit "$@" ;;
  *) convert_chunk "$@" ;;
esac
