#!/usr/bin/env bash
# Veltrane set-up, build and run. Usage:
#   ./run.sh demo    install what is missing, build, run the client against the simulators
#   ./run.sh test    install what is missing, build, run every test (normal and sanitizer builds)
#   ./run.sh build   install what is missing and build only
#   ./run.sh tsan    install what is missing, build and run the tests under ThreadSanitizer
#   ./run.sh package install what is missing, build and make the Debian package
#                    build/veltrane_<version>_<arch>.deb (checked with lintian)
set -euo pipefail
cd "$(dirname "$0")"
ROOT=$(pwd)

PACKAGES=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-qpa-plugins qt6-svg-dev
  libcurl4-openssl-dev libssl-dev libsqlite3-dev libqrcodegencpp-dev libzip-dev
  libcpp-httplib-dev nlohmann-json3-dev libre2-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  zbar-tools unzip zip openssl xvfb xauth procps curl lld
  dbus at-spi2-core libatspi2.0-dev xdotool xdg-utils
  charon-systemd strongswan-swanctl xl2tpd ppp iproute2 libsystemd-dev
)
# What the tests need besides (`test` and `build` install them): the virtual
# machine of tests/vm (QEMU, the static busybox of its initramfs, cpio, and
# kmod's depmod and modprobe for the unpacked kernel's modules).
TEST_PACKAGES=(qemu-system-x86 busybox-static cpio kmod)
# What `./run.sh package` needs besides: dpkg-shlibdeps (dpkg-dev, in
# build-essential), gzip, lintian.
PACKAGE_TOOLS=(dpkg-dev gzip lintian)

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

# Wall time of each phase of a run, printed as one closing line (also when a
# phase fails) so that anyone can see where the time goes.
PHASE_TIMES=()
phase() {  # label command...
  local label=$1; shift
  local start=$SECONDS status=0
  "$@" || status=$?
  PHASE_TIMES+=("$label $((SECONDS - start))s")
  return $status
}
print_phase_times() {
  if [ ${#PHASE_TIMES[@]} -gt 0 ]; then
    local IFS=,
    echo "phase times: ${PHASE_TIMES[*]// /=} (total ${SECONDS}s)"
  fi
}

configure() {  # build-dir [extra cmake args...]
  local dir=$1; shift
  local werror=OFF
  if [ "${CI:-}" = "true" ]; then werror=ON; fi
  cmake -S "$ROOT" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_WERROR=$werror "$@" >/dev/null
}

build() {  # build-dir
  cmake --build "$1" -j "$(jobs)"
}

configure_and_build() {  # build-dir [extra cmake args...]
  configure "$@"
  build "$1"
}

# The simulators that the sanitizer trees take from the normal tree.
configure_and_build_peers() {
  configure build && cmake --build build -j "$(jobs)" --target orchsim veltrane-datapathd
}

run_tests() {  # build-dir label [ctest arguments...]
  local dir=$1 label=$2; shift 2
  echo "== tests: $label"
  (cd "$dir" && ctest --output-on-failure -j "$(jobs)" --timeout 300 "$@")
}

# The virtual machine's test of the real tunnel emulates one processor for
# several minutes, so it runs beside the window tests and the sanitizer
# tree's build (in a session of its own, ended with the script), its output
# in build/vm-test.log; its result is taken before the sanitizer tests.
VM_PID=""
VM_STARTED=0
start_vm_test() {
  rm -f "$ROOT/build/vm-test.status"
  VM_STARTED=$SECONDS
  # The CTest VmTunnel's own command (a second ctest in the same tree at
  # the same time would share its files); 77 means QEMU is not installed.
  setsid bash -c 'timeout 900 "$1/tests/vm/tunnel_vm_test.sh" "$2" >"$2/vm-test.log" 2>&1; echo $? >"$2/vm-test.status"' \
    vm-test "$ROOT" "$ROOT/build" &
  VM_PID=$!
}
wait_vm_test() {
  wait "$VM_PID" || true
  VM_PID=""
  PHASE_TIMES+=("vm-test(beside) $((SECONDS - VM_STARTED))s")
  echo "== tests: the real tunnel in a virtual machine"
  cat "$ROOT/build/vm-test.log"
  case "$(cat "$ROOT/build/vm-test.status" 2>/dev/null)" in
    0) ;;
    77) echo "VmTunnel skipped: QEMU is not installed" ;;
    *) echo "VmTunnel FAILED"; return 1 ;;
  esac
}
stop_vm_test() {
  if [ -n "$VM_PID" ]; then kill -- "-$VM_PID" 2>/dev/null || true; fi
}

case "${1:-}" in
  build)
    PACKAGES+=("${TEST_PACKAGES[@]}")
    install_packages
    configure_and_build build -DVT_BUILD_UNIT_TESTS=ON
    ;;
  test)
    trap 'stop_vm_test; print_phase_times' EXIT
    PACKAGES+=("${TEST_PACKAGES[@]}")
    phase set-up install_packages
    # Each test runs once. The normal tree builds the programs, the
    # benchmarks and the screenshot programs, and runs the black-box window
    # tests against its own windowed program; every other test program is
    # built and run in the sanitizer tree, where it also finds memory faults
    # and undefined behaviour.
    phase configure configure build -DVT_BUILD_UNIT_TESTS=OFF
    phase build build build
    start_vm_test
    phase tests run_tests build "normal build: the windows driven over AT-SPI" -E '^VmTunnel$'
    # The sanitizer tree builds what its tests run: no benchmarks, no
    # screenshot programs, and the simulators (the tests' peers, not code
    # under test) come from the normal tree.
    phase sanitizer-configure configure build-asan -DVT_SANITIZE=ON -DVT_BUILD_BENCH=OFF -DVT_BUILD_SHOTS=OFF \
      -DVT_BUILD_UNIT_TESTS=ON -DVT_BUILD_PEERS=OFF -DVT_PEER_BIN_DIR="$ROOT/build/bin"
    phase sanitizer-build build build-asan
    phase vm-test-wait wait_vm_test
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      phase sanitizer-tests run_tests build-asan "AddressSanitizer + UndefinedBehaviorSanitizer"
    # Every fuzz target (libFuzzer, clang) for a few seconds from its seeds;
    # fuzz/run.sh SECONDS runs them longer.
    echo "== fuzz"
    phase fuzz bash "$ROOT/fuzz/run.sh" 6
    ;;
  tsan)
    # The suite under ThreadSanitizer (not part of `test`). Without the
    # windows: Qt's own locking is not instrumented, so TSan would take every
    # queued connection between a worker and a window for a race. Each
    # suppression in tests/tsan.supp says why it is there.
    trap print_phase_times EXIT
    phase set-up install_packages
    phase peers configure_and_build_peers
    phase tsan-configure configure build-tsan -DVT_TSAN=ON -DVT_BUILD_UI=OFF -DVT_BUILD_BENCH=OFF -DVT_BUILD_SHOTS=OFF \
      -DVT_BUILD_UNIT_TESTS=ON -DVT_BUILD_PEERS=OFF -DVT_PEER_BIN_DIR="$ROOT/build/bin"
    phase tsan-build build build-tsan
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$ROOT/tests/tsan.supp" \
      phase tsan-tests run_tests build-tsan "ThreadSanitizer"
    ;;
  package)
    PACKAGES+=("${PACKAGE_TOOLS[@]}")
    install_packages
    configure build
    # Only what the package holds; CPack installs it without building the
    # rest of the tree.
    cmake --build build -j "$(jobs)" --target veltrane_gui veltrane-cli veltrane-reg veltrane veltrane-tunneld \
      vt_resources vt_images vt_package_docs
    rm -f build/veltrane_*.deb
    (cd build && cpack -G DEB)
    deb=$(ls build/veltrane_*.deb)
    echo "== lintian $deb"
    lintian --fail-on error "$deb"
    echo "package: $deb"
    ;;
  demo)
    install_packages
    configure build
    # Only what the demo runs: the programs, the simulators and their
    # resources (the tests are built by `build` and `test`).
    demo_targets=(veltrane-cli veltrane-reg veltrane orchsim veltrane-datapathd vt_resources)
    if cmake --build build --target help | grep -q '^veltrane_gui:'; then
      demo_targets+=(veltrane_gui vt_images)
    fi
    cmake --build build -j "$(jobs)" --target "${demo_targets[@]}"
    exec "$ROOT/tools/demo.sh" "$ROOT/build"
    ;;
  *)
    echo "usage: $0 demo|test|build|tsan|package" >&2
    exit 2
    ;;
esac
