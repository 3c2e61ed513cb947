#!/usr/bin/env bash
# Runs every fuzz target in BUILD_DIR/fuzz for SECONDS each, one after
# another, from its seed corpus (new inputs go to BUILD_DIR/fuzz-work). Prints one line per target and a
# last line "N passed, M failed" (targets without and with findings); exits
# non-zero when any target found something. Findings land in
# BUILD_DIR/fuzz-findings/<target>/ (add each one to fuzz/corpus/<target>/
# once it is fixed).
#   fuzz/run.sh BUILD_DIR SECONDS [TARGET...]
# FUZZ_RUNS=N also ends each target after N executions, whichever comes first.
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:?build directory}
seconds=${2:?seconds}
shift 2
targets=("$@")
if ((${#targets[@]} == 0)); then
  for binary in "$build"/fuzz/*_fuzz; do targets+=("$(basename "$binary")"); done
fi

passed=0
failed=0
for target in "${targets[@]}"; do
  work="$build/fuzz-work/$target"
  findings="$build/fuzz-findings/$target"
  log="$build/fuzz-logs/$target.log"
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  before=$(find "$findings" -type f | wc -l)
  # Every input the connection targets run ends by itself within
  # milliseconds; -timeout only catches a hang.
  "$build/fuzz/$target" "$work" fuzz/corpus/"$target" \
    -dict=fuzz/tessaframe.dict -max_total_time="$seconds" -timeout=60 -rss_limit_mb=2048 \
    -max_len=16384 -print_final_stats=1 -artifact_prefix="$findings/" \
    ${FUZZ_RUNS:+-runs="$FUZZ_RUNS"} >"$log" 2>&1
  status=$?
  after=$(find "$findings" -type f | wc -l)
  executions=$(grep -oP 'stat::number_of_executed_units:\s*\K[0-9]+' "$log" | tail -1)
  [[ -n $executions ]] || executions=$(grep -oP '^#\K[0-9]+' "$log" | tail -1)
  found=$((after - before))
  if ((status != 0 && found == 0)); then found=1; fi
  if ((found == 0)); then
    passed=$((passed + 1))
    printf '%-24s %12s executions  0 findings\n' "$target" "${executions:-0}"
  else
    failed=$((failed + 1))
    printf '%-24s %12s executions  %d findings (see %s, %s)\n' "$target" "${executions:-0}" \
      "$found" "$findings" "$log"
  fi
done
echo "$passed passed, $failed failed"
((failed == 0))
