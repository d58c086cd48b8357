#!/usr/bin/env bash
# Loopback load with wrk, 16 concurrent clients each: the frame alone (a trivial signed-in page,
# a static file), then the real Users page over a real encrypted database. Prints requests per
# second and the 99th-percentile latency.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTW_TESTS=OFF -DTW_BENCH=ON >/dev/null
cmake --build build/bench --target bench_frame_http bench_signin
port=${PORT:-5871}
out=$(mktemp)
build/bench/bench_frame_http --serve "$port" >"$out" &
pid=$!
trap 'kill "$pid" 2>/dev/null; rm -f "$out"' EXIT
for _ in $(seq 50); do [ -s "$out" ] && curl -fs -o /dev/null "http://127.0.0.1:$port/static/app.css" && break; sleep 0.1; done
cookie=$(head -n1 "$out")
run() {
  local name=$1; shift
  local result
  result=$(wrk -t4 -c16 -d"${DURATION:-10s}" --latency "$@")
  printf '%-18s %10s req/s   p99 %s\n' "$name" \
    "$(awk '/Requests\/sec/ {print $2}' <<<"$result")" "$(awk '$1 == "99%" {print $2}' <<<"$result")"
}
run "signed-in page" -H "Cookie: ledgerbay_session=$cookie" -H "Host: 127.0.0.1:$port" "http://127.0.0.1:$port/"
run "static file" "http://127.0.0.1:$port/static/app.css"

kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true
build/bench/bench_signin --serve "$port" >"$out" &
pid=$!
for _ in $(seq 100); do [ -s "$out" ] && curl -fs -o /dev/null "http://127.0.0.1:$port/static/app.css" && break; sleep 0.1; done
cookie=$(head -n1 "$out")
run "real Users page" -H "Cookie: ledgerbay_session=$cookie" -H "Host: 127.0.0.1:$port" "http://127.0.0.1:$port/users/"
