#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test.
# Extra arguments go to ctest (for example: -L core).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=${MOSTREL_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
start=$SECONDS
cmake --build "$build"
echo "Build took $((SECONDS - start)) s"

ctest_cmd=(ctest --test-dir "$build" --output-on-failure -j2 "$@")
# As root, the tests run in a network namespace of their own: the private servers
# can take port 3306 whatever the machine runs, and no packet leaves loopback.
if [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  exec unshare --net bash -c 'ip link set lo up && exec "$@"' bash "${ctest_cmd[@]}"
fi
exec "${ctest_cmd[@]}"
