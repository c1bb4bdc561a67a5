#!/usr/bin/env bash
# The main job: the client against the embedded simulators, as a new user
# would meet it. It starts orchsim (the auth directory and the orchestrator,
# over HTTPS with its own CA) and veltrane-datapathd (the local datapath
# service) on loopback, points the client's auth-directory deployment values
# at orchsim, signs in with veltrane-cli through the C API, then connects,
# shows the live status and disconnects as far as the client has those
# steps. Everything lives in a temporary home that is removed at the end.
set -euo pipefail
BUILD=${1:?usage: demo.sh BUILD_DIR}
BIN="$BUILD/bin"

WORK=$(mktemp -d /tmp/veltrane-demo-XXXXXX)
export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
ORCHSIM="" DATAPATHD=""
cleanup() {
  for pid in $ORCHSIM $DATAPATHD; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT

echo "== Orchestrator simulator (HTTPS on loopback, its own CA)"
"$BIN/orchsim" --listen 127.0.0.1:0 --tls --state-dir "$WORK/orchsim" >"$WORK/orchsim.log" 2>&1 &
ORCHSIM=$!
for _ in $(seq 1 100); do [ "$(wc -l < "$WORK/orchsim.log")" -ge 2 ] && break; sleep 0.1; done
BASE=$(sed -n 1p "$WORK/orchsim.log")
CA=$(sed -n 2p "$WORK/orchsim.log")
export VELTRANE_CA_FILE="$CA"
echo "orchsim at $BASE (CA $CA); customer \"demo\", user alice"

echo
echo "== Local datapath service simulator"
"$BIN/veltrane-datapathd" --socket-dir "$XDG_RUNTIME_DIR/pexlin" --up-delay-ms 200 2>"$WORK/datapathd.log" &
DATAPATHD=$!
for _ in $(seq 1 50); do [ -S "$XDG_RUNTIME_DIR/pexlin/service.sock" ] && break; sleep 0.1; done
ls "$XDG_RUNTIME_DIR/pexlin"

echo
echo "== Installer values: where the auth directory is"
"$BIN/veltrane-reg" set AuthDirectoryPrimary sz "$BASE/api/mobile/v1/orchinfo"
"$BIN/veltrane-reg" set AuthDirectoryBackup sz "$BASE/api/mobile/v1/orchinfo"

login() {
  echo "\$ veltrane-cli login --customer demo --user alice --password-stdin"
  echo "Secret123" | "$BIN/veltrane-cli" login --customer demo --user alice --password-stdin
}

echo
echo "== Sign in (first start: the privacy policy has not been accepted yet)"
login || true
echo
echo "== Accept the privacy policy (what the login window's Accept button saves), sign in again"
"$BIN/veltrane-reg" set AgreePrivacyPolicy dword 1
"$BIN/veltrane-reg" set PrivacyVersion protected newest
login

echo
echo "== Settings after the sign-in"
"$BIN/veltrane-reg" list | cut -c1-110
echo "CustomerId: $("$BIN/veltrane-reg" get --protected CustomerId)   AuthUrl: $("$BIN/veltrane-reg" get --protected AuthUrl)"

echo
echo "== What the orchestrator saw (method, path, status)"
sleep 0.2
grep '^orchsim:' "$WORK/orchsim.log" || true

echo
echo "== Client log ($XDG_DATA_HOME/pexlin/clientUI.log, UTF-16LE; no password or token in it)"
iconv -f UTF-16LE -t UTF-8 "$XDG_DATA_HOME/pexlin/clientUI.log" | tail -n 25
