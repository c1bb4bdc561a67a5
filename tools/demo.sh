#!/usr/bin/env bash
# The main job, as far as the client is built: it starts the local datapath
# service simulator, shows the settings hive and drives the C API from C
# against them. Sign-in and connect answer "not implemented" until the
# orchestrator simulator and the controller land; then this script becomes
# the full sign-in, connect and live-status demo.
set -euo pipefail
BUILD=${1:?usage: demo.sh BUILD_DIR}
BIN="$BUILD/bin"

WORK=$(mktemp -d /tmp/veltrane-demo-XXXXXX)
export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" XDG_RUNTIME_DIR="$WORK/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cleanup() {
  [ -n "${DATAPATHD:-}" ] && kill "$DATAPATHD" 2>/dev/null && wait "$DATAPATHD" 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT

echo "== Local datapath service simulator"
"$BIN/veltrane-datapathd" --socket-dir "$XDG_RUNTIME_DIR/pexlin" --up-delay-ms 200 2>"$WORK/datapathd.log" &
DATAPATHD=$!
for _ in $(seq 1 50); do [ -S "$XDG_RUNTIME_DIR/pexlin/service.sock" ] && break; sleep 0.1; done
ls -l "$XDG_RUNTIME_DIR/pexlin"

echo
echo "== Settings hive ($XDG_CONFIG_HOME/pexlin/registry.db)"
"$BIN/veltrane-reg" set CustomerIdStr binary "demo"
"$BIN/veltrane-reg" set Username protected "alice"
"$BIN/veltrane-reg" set HeartbeatInterval dword 10
"$BIN/veltrane-reg" list
echo "Username decrypted: $("$BIN/veltrane-reg" get --protected Username)"

echo
echo "== The seven exported functions, called from C"
VT_DATAPATH_RUNNING=1 "$BIN/capi_test"

echo
echo "== Client log ($XDG_DATA_HOME/pexlin/clientUI.log, UTF-16LE)"
iconv -f UTF-16LE -t UTF-8 "$XDG_DATA_HOME/pexlin/clientUI.log" | tail -n 12
