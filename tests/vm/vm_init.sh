#!/bin/sh
# The virtual machine's first process (vm_run.sh). Two stages:
# - as /init of the initramfs (busybox): loads virtio, 9p and overlay,
#   mounts the host's root read-only with a tmpfs overlay on top, the
#   kernel's modules at /lib/modules and the results share, and switches
#   into that root (switch_root, not chroot: the kernel's module loader runs
#   /sbin/modprobe from the real root);
# - then, as "vm_init.sh stage2" under the host's bash in the new root: the
#   kernel's file systems, the guest script, its exit status on the console
#   ("VT-VM-EXIT <status>") and power-off.
# Nothing here writes to the host: the host's root is shared read-only and
# the overlay's changes live in the guest's memory.

say() { echo "vm_init: $*"; }

if [ "${1:-}" != stage2 ]; then
  /bin/busybox --install -s /bin
  export PATH=/bin
  mount -t proc proc /proc
  mount -t sysfs sys /sys
  mount -t devtmpfs dev /dev
  for module in $(cat /modules.load); do
    insmod "/modules/$module" || say "insmod $module failed"
  done
  stage2=
  for word in $(cat /proc/cmdline); do
    case "$word" in vt.stage2=*) stage2=${word#vt.stage2=} ;; esac
  done
  # The host's files do not change during a run: the guest may cache them.
  opts=trans=virtio,version=9p2000.L,msize=512000
  if mount -t 9p -o "$opts,ro,cache=loose" hostroot /host &&
     mount -t tmpfs -o size=600m tmpfs /upper && mkdir -p /upper/data /upper/work &&
     mount -t overlay overlay -o lowerdir=/host,upperdir=/upper/data,workdir=/upper/work /newroot &&
     mkdir -p /newroot/usr/lib/modules /newroot/vt-results &&
     mount -t 9p -o "$opts,ro,cache=loose" modules /newroot/usr/lib/modules &&
     mount -t 9p -o "$opts" results /newroot/vt-results; then
    umount /proc /sys
    mount --move /dev /newroot/dev
    exec switch_root /newroot /bin/bash "$stage2" stage2
  fi
  say "the host's root could not be mounted"
  echo "VT-VM-EXIT 1"
  echo o >/proc/sysrq-trigger
  exit 1
fi

# --- Stage 2: in the overlay --------------------------------------------
export PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 TERM=dumb
mount -t proc proc /proc
mount -t sysfs sys /sys
mkdir -p /dev/pts /dev/shm
mount -t devpts -o gid=5,mode=620,ptmxmode=666 devpts /dev/pts
mount -t tmpfs tmpfs /dev/shm
mount -t tmpfs -o mode=755 tmpfs /run
# /tmp stays the host's under the overlay (writable, private to the guest):
# a checkout or build tree under the host's /tmp must stay visible here.
mkdir -p /run/lock /run/user
hostname vt-vm
ip link set lo up
echo "VT-VM-BOOTED $(cut -d' ' -f1 /proc/uptime)"

export VT_RESULTS=/vt-results
status=1
if [ -f "$VT_RESULTS/guest.env" ]; then
  . "$VT_RESULTS/guest.env"
  # shellcheck disable=SC2154  # set by guest.env
  bash "$VT_GUEST_SCRIPT" "${VT_GUEST_ARGS[@]}" </dev/null
  status=$?
else
  say "no guest.env in the results share"
fi
sync
echo "VT-VM-EXIT $status"
echo 1 >/proc/sys/kernel/sysrq
echo o >/proc/sysrq-trigger
# No program may be started any more (the shares are going): wait in the shell.
while :; do :; done
