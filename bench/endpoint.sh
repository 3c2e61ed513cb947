#!/usr/bin/env bash
# The endpoint beside the bare reference server, in one run and on the same
# load: GET /health with wrk, a WebSocket health round trip on one
# connection, 32 WebSocket connections in lock-step, start-up (from exec to
# listening, and to the first answered GET /health; each start's process
# group is killed before the next) and idle RSS. The two servers take turns in every measurement so that
# other work on the machine weighs on both alike.
#   bench/endpoint.sh BUILD_DIR
# Knobs: WRK_SECONDS (10), WS_COUNT (5000), WS_SECONDS (5), ROUNDS (2),
# STARTUP_RUNS (15), HELPER_PORT (17331), BARE_PORT (17332).
set -euo pipefail
build=${1:?build directory}
wrk_seconds=${WRK_SECONDS:-10}
ws_count=${WS_COUNT:-5000}
ws_seconds=${WS_SECONDS:-5}
rounds=${ROUNDS:-2}
startup_runs=${STARTUP_RUNS:-15}
helper_port=${HELPER_PORT:-17331}
bare_port=${BARE_PORT:-17332}
helper=$build/tessaframe-helper
bare=$build/bare_beast_server
client=$build/endpoint_client
logs=$(mktemp -d)
envelope='{"schema_version":"1.0","request_id":"bench","command":"health"}'

pids=()
# SIGKILL: a termination signal only stops the helper's server, the process
# itself stays up (its menu bar keeps running) and `wait` would never return.
cleanup() { for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT

wait_for_port() {
  for _ in $(seq 1 500); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.02
  done
  echo "nothing listens on port $1" >&2
  return 1
}
rss_kib() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
mean() { awk '{ s += $1; n++ } END { printf "%.1f", (n ? s / n : 0) }'; }
wrk_rps() {
  wrk -t1 -c32 -d"${wrk_seconds}s" "http://127.0.0.1:$1/health" |
    awk '/^Requests\/sec:/ {print $2}'
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
VELLORAN_BIND_ADDR=127.0.0.1:$helper_port "$helper" </dev/null >"$logs/helper.out" 2>"$logs/helper.log" &
pids+=($!)
disown  # no "Killed" notice when cleanup ends it
helper_pid=$!
wait_for_port "$helper_port"
body=$(curl -s "http://127.0.0.1:$helper_port/health")
"$bare" "$bare_port" "$body" &
pids+=($!)
disown  # no "Killed" notice when cleanup ends it
bare_pid=$!
wait_for_port "$bare_port"

sleep 1  # let both settle before the idle figure
helper_rss=$(rss_kib "$helper_pid")
bare_rss=$(rss_kib "$bare_pid")

: >"$logs/wrk.helper"
: >"$logs/wrk.bare"
: >"$logs/p50.helper"
: >"$logs/p50.bare"
: >"$logs/tp.helper"
: >"$logs/tp.bare"
for _ in $(seq 1 "$rounds"); do
  wrk_rps "$bare_port" >>"$logs/wrk.bare"
  wrk_rps "$helper_port" >>"$logs/wrk.helper"
  "$client" latency "$bare_port" "$ws_count" "$envelope" | cut -d' ' -f1 >>"$logs/p50.bare"
  "$client" latency "$helper_port" "$ws_count" "$envelope" | cut -d' ' -f1 >>"$logs/p50.helper"
  "$client" throughput "$bare_port" 32 "$ws_seconds" "$envelope" >>"$logs/tp.bare"
  "$client" throughput "$helper_port" 32 "$ws_seconds" "$envelope" >>"$logs/tp.helper"
done
cleanup
pids=()
for pid in "$helper_pid" "$bare_pid"; do
  while kill -0 "$pid" 2>/dev/null; do sleep 0.02; done
done

read -r bare_start bare_answer < <("$client" startup "$bare_port" "$startup_runs" "$bare" "$bare_port" "$body" 2>>"$logs/startup.log")
read -r helper_start helper_answer < <(VELLORAN_BIND_ADDR=127.0.0.1:$helper_port \
  "$client" startup "$helper_port" "$startup_runs" "$helper" </dev/null 2>>"$logs/startup.log")

h_rps=$(mean <"$logs/wrk.helper"); b_rps=$(mean <"$logs/wrk.bare")
h_p50=$(mean <"$logs/p50.helper"); b_p50=$(mean <"$logs/p50.bare")
h_tp=$(mean <"$logs/tp.helper"); b_tp=$(mean <"$logs/tp.bare")
printf '%-36s %12s %12s %8s\n' "figure" "helper" "bare Beast" "ratio"
printf '%-36s %12s %12s %8s\n' "GET /health req/s (wrk -t1 -c32)" "$h_rps" "$b_rps" "$(ratio "$h_rps" "$b_rps")"
printf '%-36s %12s %12s %8s\n' "WS round trip p50 us (1 conn)" "$h_p50" "$b_p50" "$(ratio "$h_p50" "$b_p50")"
printf '%-36s %12s %12s %8s\n' "WS messages/s (32 conns)" "$h_tp" "$b_tp" "$(ratio "$h_tp" "$b_tp")"
printf '%-36s %12s %12s %8s\n' "start-up to listening ms (median)" "$helper_start" "$bare_start" "$(ratio "$helper_start" "$bare_start")"
printf '%-36s %12s %12s %8s\n' "start-up to first answer ms (median)" "$helper_answer" "$bare_answer" "$(ratio "$helper_answer" "$bare_answer")"
printf '%-36s %12s %12s %8s\n' "idle RSS KiB" "$helper_rss" "$bare_rss" "$(ratio "$helper_rss" "$bare_rss")"
echo "rounds: $rounds; per-round figures in $logs"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
