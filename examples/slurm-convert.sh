#!/usr/bin/env bash
# Converts the recordings listed in a file (one path a line) with a Slurm job array: task T
# converts lines T x CHUNK + 1 to (T + 1) x CHUNK of the list.
#
#   sbatch --array=0-LAST slurm-convert.sh [-t] LIST CHUNK [FAILED_DIR]
#
# LAST is (number of lines + CHUNK - 1) / CHUNK - 1; -t converts to text instead of WAV.
# A recording that fails does not stop the task: it goes on with the rest of its chunk,
# adds the recording's path to FAILED_DIR/JOB_TASK.list (default directory: failed, in the
# directory sbatch was run from) and ends with status 1, so that the task shows as FAILED.
# The failure lists together are a list to submit again; they need no accounting database.
#
#SBATCH --job-name=tracecvt
#SBATCH --output=tracecvt-%A_%a.out
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
set -euo pipefail

mode=()
if [ "${1:-}" = -t ]; then
  mode=(-t)
  shift
fi
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: sbatch --array=0-LAST $0 [-t] LIST CHUNK [FAILED_DIR]" >&2
  exit 2
fi
list=$1
chunk=$2
failed_dir=${3:-failed}
task=${SLURM_ARRAY_TASK_ID:?not a job array task: submit with sbatch --array}
job=${SLURM_ARRAY_JOB_ID:?not a job array task: submit with sbatch --array}
case $chunk in
  '' | *[!0-9]* | 0) echo "chunk size must be a positive number, not '$chunk'" >&2; exit 2 ;;
esac

first=$((task * chunk + 1))
last=$((first + chunk - 1))
failures=$failed_dir/${job}_$task.list

failed=0
# A list written by hand may lack the newline after its last path: read still gives it.
while IFS= read -r recording || [ -n "$recording" ]; do
  status=0
  # Spelled so for bash before 4.4, which takes an empty array for an unset one under set -u.
  tracecvt ${mode[@]+"${mode[@]}"} "$recording" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "failed (status $status): $recording"
    # Made on the first failure only: no directory means nothing to resubmit.
    mkdir -p "$failed_dir"
    printf '%s\n' "$recording" >>"$failures"
    failed=$((failed + 1))
  fi
done < <(sed -n "${first},${last}p" "$list")

if [ "$failed" -ne 0 ]; then
  echo "$failed of the recordings in lines $first to $last of $list failed: listed in $failures"
  exit 1
fi
