#!/usr/bin/env bash
# Builds the fuzz targets with clang in build-fuzz and runs each for a
# bounded time. Usage: fuzz/run.sh [seconds per target, default 30] [area...]
# (every area when none is named).
# A target's seeds are fuzz/corpus/<area>, its dictionary fuzz/<area>.dict.
# Inputs that crash are kept in build-fuzz/fuzz-artifacts/; new interesting
# inputs go to build-fuzz/fuzz-corpus/ (the seeds in fuzz/corpus stay as
# they are). Extra configure arguments can be given in VT_FUZZ_CMAKE_ARGS.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
SECONDS_PER_TARGET=${1:-30}
BUILD="$ROOT/build-fuzz"

# -O1 with line tables, as libFuzzer is usually built: it compiles in about
# half the time of -O2 -g (orchsim's scenario reader, one unit, 36 s against
# 64 s) and the reports keep their lines.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVT_FUZZ=ON -DVT_BUILD_UI=OFF -DVT_BUILD_BENCH=OFF ${VT_FUZZ_CMAKE_ARGS:-} >/dev/null
AREAS=(json_reader reply_text local_text datapath_wire scenario sign_in_text tool_text orch_reply)
if [ $# -gt 1 ]; then AREAS=("${@:2}"); fi
cmake --build "$BUILD" -j "$(nproc 2>/dev/null || echo 2)" --target "${AREAS[@]/%/_fuzz}"

run_target() {  # area: runs <area>_fuzz with fuzz/corpus/<area> and fuzz/<area>.dict
  local area=$1
  local corpus="$BUILD/fuzz-corpus/$area" artifacts="$BUILD/fuzz-artifacts/$area/"
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzz: ${area}_fuzz (${SECONDS_PER_TARGET}s)"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$BUILD/bin/${area}_fuzz" "$corpus" "$ROOT/fuzz/corpus/$area" \
      -dict="$ROOT/fuzz/$area.dict" -max_total_time="$SECONDS_PER_TARGET" -max_len=4096 \
      -artifact_prefix="$artifacts" -print_final_stats=1
}

# Every target runs even when one fails; the run fails when any did.
failed=()
for area in "${AREAS[@]}"; do
  run_target "$area" || failed+=("$area")
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]} (inputs in $BUILD/fuzz-artifacts/)" >&2
  exit 1
fi
