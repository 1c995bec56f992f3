#!/usr/bin/env bash
# Builds the fuzz drivers of fuzz/ (clang's libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer,
# in build/fuzz) and runs each for a number of seconds from its seeds: the tests' fixtures and the files
# that fuzz_make_seeds and fuzz_make_document_seeds write with the program's own writers. Each driver keeps its corpus in
# build/fuzz/corpus/<driver> from run to run; what it finds (crash-*, leak-*, timeout-*, oom-*,
# slow-unit-*) goes to build/fuzz/findings/<driver>/, and the run's output to build/fuzz/logs/<driver>.log.
#
#   tools/fuzz.sh [seconds] [driver...]      e.g. tools/fuzz.sh 60, tools/fuzz.sh 30 jpg tga
#
# Every driver runs when none is named; `tools/fuzz.sh 0` lists them. The exit status is 1 when a driver
# found something. FUZZ_BUILD_JOBS sets the build's jobs; FUZZ_SKIP_BUILD=1 runs what was built. It
# installs nothing: it needs clang and the libFuzzer runtime (Debian: clang, libclang-rt-14-dev) beside
# the project's own dependencies (tools/install-deps.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-60}
[ $# -gt 0 ] && shift
build=$root/build/fuzz

all_drivers=(png jpg hdr bmp tga exr qim raw fga probes images_twice vdb obj abc fbx_binary fbx_text
             project preset clipboard thumbnail layout config feeds)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "tools/fuzz.sh needs clang++ (Debian package clang) and libFuzzer (libclang-rt-14-dev)" >&2
  exit 2
fi
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
printf '#include <cstddef>\n#include <cstdint>\nextern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n' \
  > "$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
  echo "clang++ cannot link libFuzzer with the sanitizers here: install libclang-rt-14-dev (or the" >&2
  echo "compiler-rt runtime of your clang)" >&2
  exit 2
fi

if [ "$seconds" = 0 ]; then
  printf '%s\n' "${all_drivers[@]}"
  exit 0
fi
drivers=("$@")
[ ${#drivers[@]} -gt 0 ] || drivers=("${all_drivers[@]}")

if [ "${FUZZ_SKIP_BUILD:-0}" != 1 ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DRELVYN_FUZZ=ON -DRELVYN_TESTS=OFF -DCMAKE_BUILD_TYPE= \
    >/dev/null
  cmake --build "$build" -j "${FUZZ_BUILD_JOBS:-$(nproc)}" --target fuzz_drivers
fi

# The seeds of a driver, copied into one folder: fixture files by glob, and what the seed makers wrote.
made=$build/made_seeds
rm -rf "$made"
# (A seed maker's own leaks at exit are no finding.)
ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/fuzz_make_seeds" "$made" >/dev/null
ASAN_OPTIONS=detect_leaks=0 "$build/fuzz/fuzz_make_document_seeds" "$made" >/dev/null
seed_globs() {
  case $1 in
    png) echo "$made/png/* tests/relvyn/golden/*.png assets/icons/*.png assets/images/*.png tests/qam/fixtures/malformed/*.png" ;;
    jpg | tga | hdr | bmp) echo "$made/$1/* tests/qam/fixtures/malformed/*.$1" ;;
    exr | qim | raw | fga | obj) echo "$made/$1/*" ;;
    vdb) echo "$made/vdb/* tests/qam/fixtures/malformed/*.vdb" ;;
    abc) echo "tests/qam/data/*.abc" ;;
    fbx_binary) echo "tests/qam/fixtures/fbx/*.fbx tests/qam/fixtures/malformed/*.fbx" ;;
    fbx_text) echo "tests/qam/fixtures/fbx/*.fbx" ;;
    images_twice)
      echo "$made/images_twice/* $(seed_globs png) $(seed_globs jpg) $(seed_globs hdr) $(seed_globs bmp)" \
           "$(seed_globs tga)" ;;
    probes) echo "$made/*/* tests/qam/data/*.abc tests/qam/fixtures/fbx/assimp_*.fbx tests/qam/fixtures/malformed/*" ;;
    project) echo "assets/projects/*.relvyn $made/project/*" ;;
    *) echo "$made/$1/*" ;;
  esac
}

# Stack traces in the undefined-behaviour reports, and every report a finding.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
summary=()
for d in "${drivers[@]}"; do
  exe=$build/fuzz/fuzz_$d
  if [ ! -x "$exe" ]; then
    echo "no driver fuzz_$d (tools/fuzz.sh 0 lists them)" >&2
    exit 2
  fi
  seeds=$build/seeds/$d corpus=$build/corpus/$d findings=$build/findings/$d
  rm -rf "$seeds"
  mkdir -p "$seeds" "$corpus" "$findings" "$build/logs"
  for f in $(seed_globs "$d"); do
    [ -f "$f" ] && cp "$f" "$seeds/"
  done
  echo "fuzz_$d: ${seconds}s from $(ls "$seeds" | wc -l) seeds and $(ls "$corpus" | wc -l) corpus files"
  set +e
  # The limits: an input's run past 10 s is a hang; more than 1 GiB asked for in one allocation, or 2.5 GiB
  # held, is a finding too (no reader needs that for the small inputs a fuzzer makes).
  # The readers' own output (the EXR library prints every error) is closed; libFuzzer and the sanitizers
  # keep theirs.
  "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -malloc_limit_mb=1024 -print_final_stats=1 \
    -close_fd_mask=3 -artifact_prefix="$findings/" "$corpus" "$seeds" > "$build/logs/$d.log" 2>&1
  result=$?
  set -e
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$d.log" | tail -n 1)
  if [ "$result" -eq 0 ]; then
    summary+=("fuzz_$d: clean, ${runs:-0} inputs")
  else
    status=1
    found=$(ls -t "$findings" 2>/dev/null | head -n 1)
    summary+=("fuzz_$d: FOUND $findings/$found (exit $result; see $build/logs/$d.log)")
  fi
done
printf '%s\n' "${summary[@]}"
exit $status
