#!/usr/bin/env bash
# Runs a script as root inside a throwaway virtual machine: Debian's own
# kernel under QEMU's software emulation (no KVM needed), the host's root
# read-only over 9p with a tmpfs overlay on top, so the guest sees every
# installed program and the build tree and may change anything without
# touching the host. What the kernel of the build machine lacks (ESP, PPP,
# L2TP) the guest's kernel has.
#
#   tests/vm/vm_run.sh [--cache DIR] [--limit SECONDS] [--keep] GUEST_SCRIPT [ARG...]
#
# --cache: where the kernel package is fetched and unpacked (default
#   build/vm-cache); later runs reuse it. --limit: real-time limit of the
#   whole machine (default 600 s). GUEST_SCRIPT runs as root after the boot
#   with the ARGs, and with VT_RESULTS, a folder shared with the host (the
#   host's copy is printed at the end; --keep leaves it in place). The exit
#   status is the guest script's (1 when the machine did not finish).
#
# Needs qemu-system-x86, busybox-static, cpio and kmod (depmod, modprobe);
# the kernel image comes from apt (`apt-get download`, never installed).
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/../.." && pwd)
CACHE="$ROOT/build/vm-cache"
LIMIT=600
KEEP=0
while [ $# -gt 0 ]; do
  case "$1" in
    --cache) CACHE=$2; shift 2 ;;
    --limit) LIMIT=$2; shift 2 ;;
    --keep) KEEP=1; shift ;;
    --) shift; break ;;
    -*) echo "vm_run: unknown option $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ]; then
  echo "usage: $0 [--cache DIR] [--limit SECONDS] [--keep] GUEST_SCRIPT [ARG...]" >&2
  exit 2
fi
GUEST=$(realpath "$1"); shift

say() { echo "vm_run: $*"; }
fail() { echo "vm_run: FAILED: $*" >&2; exit 1; }

for tool in qemu-system-x86_64 cpio depmod modprobe apt-get dpkg; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (run.sh's test set-up installs qemu-system-x86, cpio and kmod)"
done
BUSYBOX=/bin/busybox
[ -x "$BUSYBOX" ] && "$BUSYBOX" --list 2>/dev/null | grep -qx switch_root ||
  fail "$BUSYBOX (package busybox-static) is not installed"

# --- The kernel: Debian's stock image, unpacked into the cache -------------
# The version the metapackage linux-image-amd64 depends on.
mkdir -p "$CACHE/debs"
version_of_cache() { ls "$CACHE"/kernel-*/boot/vmlinuz-* 2>/dev/null | head -n1 | sed 's|.*/vmlinuz-||'; }
kernel_version() { apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: linux-image-\([0-9].*-amd64\)$/\1/p' | head -n1; }
KVER=$(kernel_version)
if [ -z "$KVER" ] && [ "$(id -u)" = 0 ] && [ -z "$(version_of_cache)" ]; then
  # A machine whose package lists were never fetched.
  apt-get update -qq >/dev/null 2>&1 || true
  KVER=$(kernel_version)
fi
if [ -z "$KVER" ]; then
  # No package list (apt-get update not run): a cached kernel still does.
  KVER=$(version_of_cache)
  [ -n "$KVER" ] || fail "apt-cache does not know linux-image-amd64 (run apt-get update) and no kernel is cached in $CACHE"
fi
KDIR="$CACHE/kernel-$KVER"
if [ ! -f "$KDIR/.unpacked" ]; then
  say "fetching linux-image-$KVER into $CACHE/debs"
  rm -rf "$KDIR" "$CACHE"/debs/linux-image-*.deb
  (cd "$CACHE/debs" && apt-get download -q "linux-image-$KVER" 2>&1 | grep -v "unsandboxed" || true)
  deb=$(ls "$CACHE"/debs/linux-image-"$KVER"_*.deb 2>/dev/null | head -n1)
  [ -n "$deb" ] || fail "apt-get download linux-image-$KVER gave no package"
  dpkg -x "$deb" "$KDIR.part"
  depmod -b "$KDIR.part" "$KVER"
  mv "$KDIR.part" "$KDIR"
  touch "$KDIR/.unpacked"
fi
KERNEL="$KDIR/boot/vmlinuz-$KVER"
MODULES="$KDIR/lib/modules"

# --- The initramfs: busybox, the modules for virtio, 9p and overlay --------
INITRD="$CACHE/initramfs-$KVER.gz"
if [ ! -f "$INITRD" ] || [ "$INITRD" -ot "$HERE/vm_init.sh" ] || [ "$INITRD" -ot "$0" ]; then
  say "making $INITRD"
  tree=$(mktemp -d)
  trap 'rm -rf "$tree"' EXIT
  mkdir -p "$tree"/{bin,dev,proc,sys,newroot,host,upper,modules}
  cp "$BUSYBOX" "$tree/bin/busybox"
  ln -s busybox "$tree/bin/sh"
  # The modules in the order modprobe would load them.
  : >"$tree/modules.load"
  for module in virtio_pci 9pnet_virtio 9p overlay; do
    modprobe -d "$KDIR" -S "$KVER" --show-depends "$module" | awk '$1 == "insmod" {print $2}' |
      while read -r file; do
        name=$(basename "$file")
        if ! grep -qx "$name" "$tree/modules.load"; then
          cp "$file" "$tree/modules/$name"
          echo "$name" >>"$tree/modules.load"
        fi
      done
  done
  cp "$HERE/vm_init.sh" "$tree/init"
  chmod 755 "$tree/init"
  (cd "$tree" && find . | cpio -o -H newc --quiet | gzip -1) >"$INITRD.part"
  mv "$INITRD.part" "$INITRD"
  rm -rf "$tree"
  trap - EXIT
fi

# --- The run ---------------------------------------------------------------
RESULTS=$(mktemp -d /tmp/vt-vm-XXXXXX)
chmod 755 "$RESULTS"
cleanup() { [ "$KEEP" = 1 ] || rm -rf "$RESULTS"; }
trap cleanup EXIT
# What the guest runs after its boot; a file, so that arguments keep their spaces.
{
  printf 'VT_GUEST_SCRIPT=%q\n' "$GUEST"
  printf 'VT_GUEST_ARGS=('; printf '%q ' "$@"; printf ')\n'
} >"$RESULTS/guest.env"
CONSOLE="$RESULTS/console.log"

say "booting Linux $KVER (QEMU, software emulation; limit ${LIMIT}s)"
started=$(date +%s.%N)
status=0
# The kernel's console is the serial port (stdio). No network card: the
# guest has only the networks its script makes.
timeout -k 10 "$LIMIT" qemu-system-x86_64 -accel tcg -smp 1 -m 1024 -nographic -no-reboot -nic none \
  -kernel "$KERNEL" -initrd "$INITRD" \
  -append "console=ttyS0 panic=-1 quiet loglevel=3 vt.stage2=$HERE/vm_init.sh" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  -virtfs "local,path=$MODULES,mount_tag=modules,security_model=none,readonly=on,multidevs=remap" \
  -virtfs "local,path=$RESULTS,mount_tag=results,security_model=none,multidevs=remap" \
  </dev/null 2>&1 | tee "$CONSOLE" || status=$?
ended=$(date +%s.%N)
total=$(awk "BEGIN{print $ended - $started}")

# The console's lines may carry the terminal's escape sequences before them.
exit_line=$(grep -ao 'VT-VM-EXIT [0-9]*' "$CONSOLE" | tail -n1 || true)
if [ -z "$exit_line" ]; then
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    fail "the virtual machine did not finish within ${LIMIT}s (console above; results in $RESULTS)"
  fi
  KEEP=1
  fail "the virtual machine ended without its exit line (qemu status $status; console above; results kept in $RESULTS)"
fi
guest_status=${exit_line#VT-VM-EXIT }
boot=$(grep -ao 'VT-VM-BOOTED [0-9.]*' "$CONSOLE" | tail -n1 | cut -d' ' -f2 || true)
printf 'vm_run: boot %ss (guest uptime at its script), whole machine %.1fs, guest script status %s\n' \
  "${boot:-?}" "$total" "$guest_status"
exit "$guest_status"
