#!/usr/bin/env bash
# The CTest VmTunnel: the project's Debian package, made from the build tree,
# installed in a virtual machine whose kernel has ESP, PPP and L2TP, and the
# real L2TP/IPsec tunnel dialled by veltrane-cli through veltrane-tunneld
# against a strongSwan/xl2tpd/pppd gateway (guest_tunnel.sh).
#
#   tests/vm/tunnel_vm_test.sh BUILD_DIR [--stage2] [--modes "VCPE DCPE"]
#
# Exit 77 (CTest's skip) only where QEMU is not installed at all; any other
# missing piece fails. Both stages run; VT_VM_STAGE2=0 runs the first only.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:?usage: $0 BUILD_DIR [guest options]}" && pwd); shift

if ! command -v qemu-system-x86_64 >/dev/null; then
  echo "SKIPPED: qemu-system-x86_64 is not installed (run.sh's test set-up installs qemu-system-x86)"
  exit 77
fi
CACHE="$BUILD/vm-cache"
mkdir -p "$CACHE/debs"
started=$SECONDS

# The package, made with the build's CPack configuration in a folder of its
# own (the guest sees the build tree, not the host's /tmp).
DEBDIR=$(mktemp -d "$CACHE/deb-XXXXXX")
trap 'rm -rf "$DEBDIR"' EXIT
if ! cpack -G DEB --config "$BUILD/CPackConfig.cmake" -B "$DEBDIR" >"$DEBDIR/cpack.log" 2>&1; then
  cat "$DEBDIR/cpack.log"
  echo "FAILED: cpack could not make the package"
  exit 1
fi
DEB=$(ls "$DEBDIR"/veltrane_*.deb)
echo "package: $(basename "$DEB") ($((SECONDS - started))s)"

# resolvconf for the guest's DNS (stage 2), fetched once, installed only
# in the guest.
for package in resolvconf lsb-base; do
  if ! ls "$CACHE/debs/${package}"_*.deb >/dev/null 2>&1; then
    (cd "$CACHE/debs" && apt-get download -q "$package" 2>&1 | grep -v unsandboxed) ||
      { echo "FAILED: apt-get download $package"; exit 1; }
  fi
done

# The guest starts with a clean environment: the stage goes as an argument.
stage=()
[ "${VT_VM_STAGE2:-1}" = 1 ] && stage=(--stage2)
status=0
"$HERE/vm_run.sh" --cache "$CACHE" --limit "${VT_VM_LIMIT:-720}" "$HERE/guest_tunnel.sh" \
  --deb "$DEB" --bin "$BUILD/bin" --debs "$CACHE/debs" "${stage[@]}" "$@" || status=$?
echo "VmTunnel: whole test $((SECONDS - started))s, status $status"
exit "$status"
