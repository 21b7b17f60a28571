#!/usr/bin/env bash
# Builds and runs every test twice: a normal build, then one under
# AddressSanitizer (with its leak checker) and UndefinedBehaviorSanitizer.
# Between them it builds everything optimized (Release), without running
# it: some warnings come only from the optimizer. Warnings are errors in all
# three.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/deps.sh
gunmo_install_deps "${GUNMO_BUILD_PACKAGES[@]}" "${GUNMO_TEST_PACKAGES[@]}"
gunmo_prepare_web
# Where Node.js is, the browser tests must run: a skip there would let a
# broken set-up pass quietly.
web_tests_required=OFF
if command -v node >/dev/null 2>&1; then
  if [ "$gunmo_web" = OFF ]; then
    echo "./test.sh: Node.js is here, so the web tests must run, and they cannot (above)." >&2
    exit 1
  fi
  web_tests_required=ON
fi
web_options=(-DGUNMO_WEB="$gunmo_web" -DGUNMO_WEB_TESTS_REQUIRED="$web_tests_required")
jobs=$(nproc 2>/dev/null || echo 2)
# A compiler on the web's and SSH's Beast and Asio sources takes up to 3 GiB:
# no more of them at once than the memory holds, or the kernel kills one.
build_jobs=$jobs
memory_gib=$(awk '/MemTotal/ { print int($2 / 1048576) }' /proc/meminfo 2>/dev/null || echo 0)
if [ "$memory_gib" -gt 0 ] && [ $((memory_gib / 3)) -lt "$build_jobs" ]; then
  build_jobs=$((memory_gib / 3 > 1 ? memory_gib / 3 : 1))
fi

run_suite() {
  local dir=$1; shift
  echo "== $dir"
  cmake -S . -B "$dir" -G Ninja -DGUNMO_WERROR=ON "${web_options[@]}" "$@" >/dev/null
  cmake --build "$dir" -j "$build_jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300
}

run_suite build/test -DCMAKE_BUILD_TYPE=Debug
echo "== build/optimized (built, not run)"
cmake -S . -B build/optimized -G Ninja -DGUNMO_WERROR=ON "${web_options[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/optimized -j "$build_jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build/sanitize -DCMAKE_BUILD_TYPE=Debug -DGUNMO_SANITIZE=ON
echo "All tests passed."
