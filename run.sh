#!/usr/bin/env bash
# Veltrane set-up, build and run. Usage:
#   ./run.sh demo    install what is missing, build, run the client against the simulators
#   ./run.sh test    install what is missing, build, run every test (normal and sanitizer builds)
#   ./run.sh build   install what is missing and build only
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-qpa-plugins qt6-svg-dev
  libcurl4-openssl-dev libssl-dev libsqlite3-dev libqrcodegencpp-dev libzip-dev
  libcpp-httplib-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  zbar-tools unzip openssl xvfb xauth procps curl
)

install_packages() {
  local missing=()
  for package in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -eq 0 ]; then
    return
  fi
  echo "Installing: ${missing[*]}"
  local sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

jobs() { nproc 2>/dev/null || echo 2; }

configure_and_build() {  # build-dir [extra cmake args...]
  local dir=$1; shift
  local werror=OFF
  if [ "${CI:-}" = "true" ]; then werror=ON; fi
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_WERROR=$werror "$@" >/dev/null
  cmake --build "$dir" -j "$(jobs)"
}

run_tests() {  # build-dir label
  local dir=$1 label=$2
  echo "== tests: $label"
  (cd "$dir" && ctest --output-on-failure -j "$(jobs)" --timeout 300)
}

case "${1:-}" in
  build)
    install_packages
    configure_and_build build
    ;;
  test)
    install_packages
    configure_and_build build
    run_tests build "normal build"
    # The sanitizer tree skips the benchmarks and the windows' screenshots
    # to keep the run short; every test runs under both.
    configure_and_build build-asan -DVT_SANITIZE=ON -DVT_BUILD_BENCH=OFF
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      run_tests build-asan "AddressSanitizer + UndefinedBehaviorSanitizer"
    # The JSON reader under libFuzzer (clang) for a bounded time.
    echo "== fuzz"
    bash "$ROOT/fuzz/run.sh" 20
    ;;
  demo)
    install_packages
    configure_and_build build
    exec "$ROOT/tools/demo.sh" "$ROOT/build"
    ;;
  *)
    echo "usage: $0 demo|test|build" >&2
    exit 2
    ;;
esac
