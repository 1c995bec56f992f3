#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test through CTest; then builds the configuration a user
# runs (RelWithDebInfo, as ./run.sh; its build starts beside the tests, at low priority) and runs its CPU
# tests (label "unit") there too. Extra arguments go to ctest in both stages, e.g. `./test.sh -L gl` or
# `./test.sh -R qts`.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
tools/install-deps.sh

jobs=$(nproc)
# CI (.ci/run) sets RELVYN_WARNINGS_AS_ERRORS=ON: then a compiler warning fails both builds. It is given
# at every configure, so a build folder that CI's mode configured once does not keep it for a user's run.
werror=${RELVYN_WARNINGS_AS_ERRORS:-OFF}
start=$(date +%s)
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRELVYN_SANITIZE=ON -DRELVYN_TESTS=ON \
  -DRELVYN_WARNINGS_AS_ERRORS="$werror" >/dev/null
cmake --build build/test -j "$jobs"
echo "Build took $(( $(date +%s) - start )) seconds"

# GL tests need an X display: start a private Xvfb when there is none.
xvfb_pid=""
release_pid=""
stop_release_build() {
  # The release build runs in a process group of its own; ninja stops its compilers and removes what they
  # had half written.
  [ -n "$release_pid" ] || return 0
  kill -TERM -- "-$release_pid" 2>/dev/null || true
  wait "$release_pid" 2>/dev/null || true
  release_pid=""
}
cleanup() {
  stop_release_build
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 99 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    break
  done
fi

# intercept_tls_get_addr=0: this sanitizer runtime's bookkeeping of dynamic TLS blocks misreads modern
# glibc's blocks (it takes malloc'd memory for an old glibc header), and the leak check at exit then scans
# a bogus range and crashes its tracer. Dynamic TLS belongs only to the GL driver's libraries here; our
# own thread_local data is static TLS, which is still scanned.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}:intercept_tls_get_addr=0"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# Mesa's GL library leaks a little by design; keep those reports out of the results.
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tools/lsan.supp:print_suppressions=0}"
cd build/test
set +e
# One test per CPU, but no more than one per 2 GiB of memory: a GL test on llvmpipe under the sanitizers
# takes up to 2 GiB and the program runs 3 to 4 GiB, and a test the kernel kills for memory fails.
test_jobs=$jobs
mem_kib=$(sed -n 's/^MemTotal: *\([0-9]*\) kB/\1/p' /proc/meminfo)
if [ -n "$mem_kib" ] && [ $(( mem_kib / 2097152 )) -lt "$test_jobs" ]; then
  test_jobs=$(( mem_kib / 2097152 ))
  [ "$test_jobs" -ge 1 ] || test_jobs=1
fi

# The release stage's build (below) starts now, beside the tests, at the lowest priority: the tests wait
# for the GL driver, the display and the program much of the time, and the compilers take only the CPU time
# that the tests leave. A compiler takes up to 1 GiB; the jobs get the memory the tests' budget leaves.
release_stage=1
if ctest -N -L unit "$@" | grep -q '^Total Tests: 0$'; then
  release_stage=0  # the arguments select no CPU test (./test.sh -L gl): nothing to build there
fi
if [ "$release_stage" -eq 1 ]; then
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRELVYN_TESTS=ON \
    -DRELVYN_WARNINGS_AS_ERRORS="$werror" >/dev/null
  release_jobs=$jobs
  if [ -n "$mem_kib" ]; then
    spare_gib=$(( mem_kib / 1048576 - 2 * test_jobs ))
    [ "$spare_gib" -lt "$release_jobs" ] && release_jobs=$spare_gib
  fi
  [ "$release_jobs" -ge 1 ] || release_jobs=1
  setsid nice -n 19 cmake --build "$root/build/release" -j "$release_jobs" --target unit_tests \
    >"$root/build/release-build.log" 2>&1 </dev/null &
  release_pid=$!
fi

tests_start=$(date +%s)
ctest --output-on-failure -j "$test_jobs" "$@" | tee ctest-output.log
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ]; then
  # A test that passed but whose leak check at exit ended in a crash of LeakSanitizer's own tracer
  # thread is run again, up to three times while that is its only failure; a run of the real program that
  # drives its pointer (a slow frame can swallow a step) gets one more try; any other failure fails the
  # run as it stands.
  total=$(sed -n 's/.*tests failed out of \([0-9]*\).*/\1/p' ctest-output.log | tail -n 1)
  for attempt in 1 2 3; do
    runs=()
    [ "$attempt" -eq 1 ] && runs=(--program-runs ../../tests/slow_tests.cmake)
    rerun=$(python3 ../../tools/tracer_crash_reruns.py Testing/Temporary ${runs[@]+"${runs[@]}"}) || exit "$status"
    echo "Running again (attempt $attempt): $rerun"
    set +e
    ctest --output-on-failure -R "$rerun"
    status=$?
    set -e
    if [ "$status" -eq 0 ]; then
      echo "ctest: ${total} passed, 0 failed"
      break
    fi
  done
  [ "$status" -eq 0 ] || exit "$status"
fi

echo "Sanitizer tests took $(( $(date +%s) - tests_start )) seconds"

# The release stage, in ./run.sh's build folder (the libraries built for one serve the other). Without the
# sanitizers' allocator, whose quarantine does not hand a freed block out again soon, a fault that depends
# on where freed memory is reused shows. Only the executables of the CPU tests are built (through ccache
# when it is installed), and those tests take seconds here. What the build beside the tests did not finish
# is built now with every CPU.
[ "$release_stage" -eq 1 ] || exit 0
release_start=$(date +%s)
if [ "$release_jobs" -ge "$jobs" ]; then
  wait "$release_pid" 2>/dev/null || true  # it has every CPU already; a failure shows in the build below
  release_pid=""
else
  stop_release_build
fi
cd "$root"
echo "Release build (RelWithDebInfo): the CPU tests"
cmake --build build/release -j "$jobs" --target unit_tests
cd build/release
ctest --output-on-failure -j "$test_jobs" -L unit "$@"
echo "Release stage took $(( $(date +%s) - release_start )) seconds after the sanitizer tests"
