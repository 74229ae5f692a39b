#!/usr/bin/env bash
# Runs fuzz targets of a fuzz build: scripts/run-fuzzers.sh BUILD_DIR RUNS WORKERS [TARGET...]
# Each target starts from its committed corpus (tests/fuzz/corpus/<target>, never written to) plus
# the inputs it found before (BUILD_DIR/fuzz-work/<target>/corpus); WORKERS processes share the runs.
# FUZZ_MAX_SECONDS (environment) stops each process after that many seconds even before RUNS.
# Findings land in BUILD_DIR/fuzz-work/<target>/ as crash-*, leak-*, timeout-*; the script fails then.
set -euo pipefail
build_dir=$(realpath "$1")
runs=$2
workers=$3
shift 3
source_dir=$(realpath "$(dirname "$0")/..")
targets=("$@")
max_seconds=${FUZZ_MAX_SECONDS:-0}
if ((${#targets[@]} == 0)); then
  for program in "$build_dir"/tests/fuzz/*_fuzz; do targets+=("$(basename "${program%_fuzz}")"); done
fi

# The targets' private folders go below one folder of this run, removed at the end whatever happens.
# Not /dev/shm: the path guard refuses game folders below system folders such as /dev.
scratch_parent=${TMPDIR:-/tmp}
export KESTROVA_FUZZ_SCRATCH
KESTROVA_FUZZ_SCRATCH=$(mktemp -d "$scratch_parent/kestrova-fuzz-run-XXXXXX")
trap 'rm -rf "$KESTROVA_FUZZ_SCRATCH"' EXIT

status=0
for target in "${targets[@]}"; do
  work="$build_dir/fuzz-work/$target"
  mkdir -p "$work/corpus"
  per_worker=$(((runs + workers - 1) / workers))
  echo "== $target: $runs runs in $workers process(es)"
  start=$(date +%s)
  # -jobs with -workers runs that many separate fuzzing processes, each for -runs executions,
  # sharing the corpus folder; their logs are fuzz-<n>.log in the work folder.
  (cd "$work" && "$build_dir/tests/fuzz/${target}_fuzz" -runs="$per_worker" -jobs="$workers" -workers="$workers" \
     -max_total_time="$max_seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 -artifact_prefix="$work/" \
     corpus "$source_dir/tests/fuzz/corpus/$target" > run.log 2>&1) || status=1
  seconds=$(($(date +%s) - start))
  executed=$(cat "$work"/fuzz-*.log | awk '/stat::number_of_executed_units/ {sum += $2} END {print sum + 0}')
  last=$(grep -h -a -E '^#[0-9]+.*(DONE|pulse|NEW|REDUCE)' "$work"/fuzz-*.log | tail -n 1 || true)
  echo "   executions: $executed in ${seconds}s; last status: ${last:-none}"
  if compgen -G "$work/crash-*" > /dev/null || compgen -G "$work/leak-*" > /dev/null || \
     compgen -G "$work/timeout-*" > /dev/null; then
    echo "   FINDINGS:" "$work"/{crash,leak,timeout}-* 2>/dev/null
    status=1
  fi
done
exit $status
