#!/usr/bin/env bash
# Checks the Debian package. Not part of `./run.sh test`; run it by hand:
#
#   tools/package_check.sh [--install] [PACKAGE.deb]
#
# Without a package file it runs `./run.sh package` first (configure, build
# the package's targets, CPack, lintian) and checks build/veltrane_*.deb.
# It checks: lintian reports no error, the control fields, the file list
# (every file a user's machine needs, nothing of the simulators or the
# developer tools), stripped programs without a build-tree RUNPATH, the
# desktop entry, and compressed documents without time stamps.
# --install (as root, on a machine where the package may be installed and
# removed): installs it with apt-get, runs veltrane-cli and veltrane-reg from
# /usr/bin (strace, where installed, shows the library reading the installed
# string tables), starts veltrane under xvfb-run until its login window shows
# and checks the desktop entry it writes for the user, removes the package
# and checks that none of its files is left (then purges its dpkg record).
set -euo pipefail
shopt -s extglob
ROOT=$(cd "$(dirname "$0")/.." && pwd)

install_check=0
deb=""
for argument in "$@"; do
  case "$argument" in
    --install) install_check=1 ;;
    -*) echo "usage: $0 [--install] [PACKAGE.deb]" >&2; exit 2 ;;
    *) deb=$argument ;;
  esac
done

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

if [ -z "$deb" ]; then
  "$ROOT/run.sh" package
  deb=$(ls "$ROOT"/build/veltrane_*.deb)
fi
deb=$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")
echo "== checking $deb ($(stat -c %s "$deb") bytes)"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# --- lintian -----------------------------------------------------------
if lintian --fail-on error "$deb" >"$work/lintian" 2>&1; then
  pass "lintian: no error ($(grep -c '^W:' "$work/lintian" || true) warnings)"
else
  fail "lintian reports errors"
fi
sed 's/^/  /' "$work/lintian"

# --- control fields ----------------------------------------------------
version=$(sed -n 's/^project(Veltrane VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "veltrane_${version}_${arch}.deb" ] && pass "file name veltrane_${version}_${arch}.deb" ||
  fail "file name $(basename "$deb"), expected veltrane_${version}_${arch}.deb"
[ "$(dpkg-deb -f "$deb" Package)" = veltrane ] || fail "Package field"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version field is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for wanted in pkexec xdg-utils qt6-qpa-plugins libc6 libqt6widgets6 libcurl4 libssl3 libsqlite3-0; do
  [[ ", $depends," == *", $wanted"[\ ,]* ]] || fail "Depends lacks $wanted: $depends"
done
pass "Depends: $depends"

# --- file list ---------------------------------------------------------
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
for wanted in \
  /usr/bin/veltrane /usr/bin/veltrane-cli /usr/bin/veltrane-reg \
  /usr/sbin/veltrane-tunneld /usr/lib/systemd/system/veltrane-tunneld.service \
  /usr/share/man/man8/veltrane-tunneld.8.gz \
  "/usr/lib/$multiarch/libveltrane.so" /usr/include/veltrane.h \
  /usr/share/applications/veltrane.desktop \
  /usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/veltrane.png \
  /usr/share/man/man1/{veltrane,veltrane-cli,veltrane-reg}.1.gz \
  /usr/share/doc/veltrane/copyright /usr/share/doc/veltrane/changelog.gz \
  /usr/share/veltrane/res/strings/en.tsv /usr/share/veltrane/res/strings/zh_CN.tsv \
  /usr/share/veltrane/res/desktop/veltrane.desktop.in \
  /usr/share/veltrane/res/desktop/veltrane-autostart.desktop.in \
  /usr/share/veltrane/res/images/icons/128.png; do
  grep -qxF "$wanted" "$work/files" || fail "missing $wanted"
done
for source in "$ROOT"/res/strings/*.tsv; do
  grep -qxF "/usr/share/veltrane/res/strings/$(basename "$source")" "$work/files" ||
    fail "missing string table $(basename "$source")"
done
if grep -E 'orchsim|datapathd|artgen|screenshots|ui-probe|_tests$|/res/art/|\.rendered$|desktop-icon' "$work/files"; then
  fail "the package holds simulators, developer tools or build leftovers (above)"
fi
pass "$(grep -vc '/$' "$work/files") files"

# --- programs and library ----------------------------------------------
mkdir "$work/root"
dpkg-deb -x "$deb" "$work/root"
for elf in usr/bin/veltrane usr/bin/veltrane-cli usr/bin/veltrane-reg usr/sbin/veltrane-tunneld \
  "usr/lib/$multiarch/libveltrane.so"; do
  file="$work/root/$elf"
  readelf -S "$file" | grep -qE '\.symtab|\.debug_info' && fail "$elf is not stripped"
  readelf -d "$file" | grep -qE 'RPATH|RUNPATH' && fail "$elf keeps a RUNPATH: $(readelf -d "$file" | grep -E 'RPATH|RUNPATH')"
  [ "$(stat -c %a "$file")" = 755 ] || [[ "$elf" == *.so ]] || fail "$elf mode $(stat -c %a "$file")"
done
pass "programs and library stripped, no RUNPATH"

# --- desktop entry -----------------------------------------------------
entry="$work/root/usr/share/applications/veltrane.desktop"
grep -qx 'MimeType=x-scheme-handler/com.pexlin;' "$entry" || fail "desktop entry: MimeType"
grep -qx 'Exec=/usr/bin/veltrane %u' "$entry" || fail "desktop entry: Exec $(grep '^Exec=' "$entry")"
grep -qx 'Icon=veltrane' "$entry" || fail "desktop entry: Icon"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$entry" || fail "desktop-file-validate"
fi
pass "desktop entry"

# --- the tunnel helper's service unit ----------------------------------
if command -v systemd-analyze >/dev/null; then
  # The unit names /usr/sbin/veltrane-tunneld: verified against the
  # extracted tree's copy of the program.
  unit="$work/root/usr/lib/systemd/system/veltrane-tunneld.service"
  sed "s|^ExecStart=/usr/sbin/|ExecStart=$work/root/usr/sbin/|" "$unit" >"$work/veltrane-tunneld.service"
  if systemd-analyze verify --man=no "$work/veltrane-tunneld.service" >"$work/verify" 2>&1; then
    pass "systemd-analyze verify veltrane-tunneld.service"
  else
    fail "systemd-analyze verify: $(cat "$work/verify")"
  fi
fi

# --- compressed documents: valid, no name or time stamp ----------------
while IFS= read -r gz; do
  gzip -t "$work/root$gz" || fail "$gz is not valid gzip"
  header=$(od -An -tx1 -j3 -N5 "$work/root$gz" | tr -d ' \n')
  [ "$header" = 0000000000 ] || fail "$gz keeps a name or time stamp (header $header)"
done < <(grep '\.gz$' "$work/files")
for page in veltrane veltrane-cli veltrane-reg; do
  command -v man >/dev/null || break
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$work/root/usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null || true)
  [ -z "$warnings" ] || fail "man page $page: $warnings"
done
pass "documents"

# --- install, run, remove ----------------------------------------------
if [ "$install_check" = 1 ]; then
  echo "== install"
  if dpkg-query -W -f='${Status}' veltrane 2>/dev/null | grep -q 'install ok installed'; then
    fail "veltrane is installed already; remove it first"
  else
    DEBIAN_FRONTEND=noninteractive apt-get install -y "$deb" >"$work/apt" 2>&1 || { cat "$work/apt"; fail "apt-get install"; }
    dpkg -L veltrane | sort >"$work/installed"
    wants=/etc/systemd/system/multi-user.target.wants/veltrane-tunneld.service
    getent group veltrane-tunnel >/dev/null && pass "group veltrane-tunnel" || fail "no group veltrane-tunnel"
    [[ "$(readlink "$wants")" == ?(/usr)/lib/systemd/system/veltrane-tunneld.service ]] && pass "veltrane-tunneld enabled" ||
      fail "veltrane-tunneld.service is not enabled ($wants)"
    home="$work/home"
    mkdir -p "$home" && chmod 700 "$home"
    run_as_user() { env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$home/run" "$@"; }
    mkdir -m 700 "$home/run"
    (cd / && run_as_user /usr/bin/veltrane-cli --help) >/dev/null && pass "veltrane-cli --help" || fail "veltrane-cli --help"
    (cd / && run_as_user /usr/bin/veltrane-reg list) && pass "veltrane-reg list" || fail "veltrane-reg list"
    # The C API library finds the installed string tables from
    # /usr/lib/<multiarch> (a sign-in whose directory refuses the connection
    # reads them); seen with strace where it is installed.
    if command -v strace >/dev/null; then
      unreachable=http://127.0.0.1:1/api/mobile/v1/orchinfo
      (cd / && run_as_user /usr/bin/veltrane-reg set AuthDirectoryPrimary sz "$unreachable" &&
        run_as_user /usr/bin/veltrane-reg set AuthDirectoryBackup sz "$unreachable")
      (cd / && echo 'Secret123!' | run_as_user strace -f -e trace=openat -o "$work/trace" \
        /usr/bin/veltrane-cli login --customer 123 --user bob --password-stdin) || true
      if grep -q '"/usr/share/veltrane/res/strings/en.tsv", O_RDONLY) = [0-9]' "$work/trace"; then
        pass "libveltrane.so reads /usr/share/veltrane/res/strings"
      else
        fail "libveltrane.so did not read the installed string tables"
        grep -E 'res/|\.tsv' "$work/trace" || true
      fi
    fi
    # The window: started under a private X server, it must show the login
    # window ("DADODIRIV") and write the user's desktop entry from the
    # installed template.
    if command -v xvfb-run >/dev/null && command -v xdotool >/dev/null; then
      (cd / && run_as_user xvfb-run -a sh -c '
        /usr/bin/veltrane & pid=$!
        window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" 2>/dev/null | head -n 1)
        name=""
        [ -n "$window" ] && name=$(xdotool getwindowname "$window")
        kill "$pid"; wait "$pid"
        echo "window: ${window:-none} \"$name\""
        [ "$name" = DADODIRIV ]') && pass "veltrane shows its login window" || fail "veltrane showed no login window"
      if cmp -s "$home/.local/share/applications/veltrane.desktop" /usr/share/applications/veltrane.desktop; then
        pass "the user's desktop entry is the package's"
      else
        fail "the user's desktop entry differs from the package's"
        diff "$home/.local/share/applications/veltrane.desktop" /usr/share/applications/veltrane.desktop || true
      fi
    fi
    echo "== remove"
    DEBIAN_FRONTEND=noninteractive apt-get remove -y veltrane >"$work/apt" 2>&1 || { cat "$work/apt"; fail "apt-get remove"; }
    left=0
    while IFS= read -r path; do
      if [ -e "$path" ] && [ ! -d "$path" ]; then echo "left: $path"; left=1; fi
      if [ -d "$path" ] && [[ "$path" == *veltrane* ]]; then echo "left: $path/"; left=1; fi
    done <"$work/installed"
    [ -e "$wants" ] && { echo "left: $wants"; left=1; }
    [ "$left" = 0 ] && pass "nothing of the package is left" || fail "files are left after removal"
    # dpkg keeps the package's record (state "rc") for its postrm until a
    # purge; until then the helper's unit stays masked.
    echo "dpkg state after remove: $(dpkg-query -W -f='${db:Status-Abbrev}' veltrane 2>/dev/null || echo none)"
    DEBIAN_FRONTEND=noninteractive apt-get purge -y veltrane >"$work/apt" 2>&1 || { cat "$work/apt"; fail "apt-get purge"; }
    if [ -L /etc/systemd/system/veltrane-tunneld.service ] || [ -e /var/lib/systemd/deb-systemd-helper-enabled/veltrane-tunneld.service.dsh-also ]; then
      fail "the purge left the helper's mask or enable state"
    else
      pass "purged: no mask or enable state of veltrane-tunneld left"
    fi
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "package check passed"
