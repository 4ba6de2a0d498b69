#!/usr/bin/env bash
# Builds and runs every benchmark in bench/ against freshly started private
# servers and a three-node cluster (in a network namespace of their own when
# run as root).
# Arguments go to each benchmark program (for example --benchmark_filter=Close).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=${MOSTREL_BUILD_DIR:-build-bench}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build "$build" --target benchmarks

run_all() {
  local build=$1; shift
  local dir="$build/benchdb"
  bash tests/support/testdb.sh start "$dir" > /dev/null
  # The folder is named now: the function's variables are gone when the trap runs.
  trap "bash tests/support/cluster.sh stop '$dir'; bash tests/support/testdb.sh stop '$dir'" EXIT
  # The three-node cluster the cluster benchmark sends to (it says so when it is missing).
  bash tests/support/cluster.sh start "$dir" > /dev/null || echo "the test cluster did not start" >&2
  export MOSTREL_TEST_STATE="$dir/state.env" QT_QPA_PLATFORM=offscreen
  local rc=0
  while IFS= read -r program; do
    echo "== ${program##*/}"
    "$program" "$@" || rc=1
  done < "$build/bench/programs.txt"
  return $rc
}

if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  export -f run_all
  exec unshare --net bash -c 'ip link set lo up && run_all "$@"' bash "$build" "$@"
fi
run_all "$build" "$@"
