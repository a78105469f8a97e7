#!/usr/bin/env bash
# Times `quelvane-cli audit FILE --json` against the load benchmark's own load of the same
# generated export, both as whole processes from a warm page cache, best of three.
#
#   bench/cli_audit_bench.sh BENCH_BUILD_DIR [ROWS [CLI]]
#
# BENCH_BUILD_DIR is a build with -DQUELVANE_BUILD_BENCH=ON (it holds both programs); CLI names
# another quelvane-cli to time.
set -euo pipefail
build="${1:?usage: cli_audit_bench.sh BENCH_BUILD_DIR [ROWS [CLI]]}"
rows="${2:-500000}"
bench="$build/bench/bench_audit_load"
cli="${3:-$build/forensics_app/cli/quelvane-cli}"
file="${TMPDIR:-/tmp}/quelvane-bench/purview_${rows}.csv"
[ -f "$file" ] || "$bench" "$rows" >/dev/null
cat "$file" >/dev/null

best() {
  local best_s=""
  for _ in 1 2 3; do
    local start end s
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    s=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    if [ -z "$best_s" ] || awk -v s="$s" -v b="$best_s" 'BEGIN { exit !(s < b) }'; then
      best_s=$s
    fi
  done
  printf '%.3f' "$best_s"
}

load_s=$(best "$bench" load "$file")
cli_s=$(best "$cli" audit "$file" --json)
awk -v rows="$rows" -v bytes="$(stat -c %s "$file")" -v load="$load_s" -v cli="$cli_s" 'BEGIN {
  printf "rows %s, %.0f MB: load benchmark %s s, quelvane-cli audit --json %s s, ratio %.2f\n",
         rows, bytes / 1e6, load, cli, cli / load }'
