#!/usr/bin/env bash
# The windowed client connected, measured from outside: the real
# build/bin/veltrane signs in by itself (stored account, automatic login)
# against orchsim over HTTPS, connects through the datapath service
# simulator and keeps the session with a heartbeat every 10 s. Two runs:
#  1. responsiveness: with the window's stall probe on, the connect, the
#     first heartbeats and a reconnect the server asks for (a disconnect and
#     a new connect); prints the longest gap of the window thread's 10 ms
#     timer (target: no stall over 50 ms);
#  2. idle: after a warm-up, the process's CPU use over the measured span as
#     a share of one core, and its resident memory (targets: under 0.5 % of
#     one core, under 60 MiB).
# The window runs on the offscreen platform unless DISPLAY is set (then on
# that display). Not a test: the figures are for a person to read.
#
#   bench/main_window_idle.sh BUILD_DIR [SECONDS]   measures SECONDS (default 120) after a 20 s warm-up
set -euo pipefail
BUILD=${1:?usage: main_window_idle.sh BUILD_DIR [SECONDS]}
SPAN=${2:-120}
BIN="$BUILD/bin"
WORK=$(mktemp -d /tmp/veltrane-idle-XXXXXX)
export HOME="$WORK" XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" XDG_RUNTIME_DIR="$WORK/run"
export XDG_CACHE_HOME="$WORK/cache" VELTRANE_LOCK_DIR="$WORK" VELTRANE_FILTER_DIR="$WORK"
[ -n "${DISPLAY:-}" ] || export QT_QPA_PLATFORM=offscreen
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
ORCHSIM="" DATAPATHD="" CLIENT=""
cleanup() {
  for pid in $CLIENT $ORCHSIM $DATAPATHD; do { kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; } || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$BIN/orchsim" --listen 127.0.0.1:0 --tls --state-dir "$WORK/orchsim" >"$WORK/orchsim.log" 2>&1 &
ORCHSIM=$!
for _ in $(seq 1 100); do [ "$(wc -l < "$WORK/orchsim.log")" -ge 2 ] && break; sleep 0.1; done
BASE=$(sed -n 1p "$WORK/orchsim.log")
CA=$(sed -n 2p "$WORK/orchsim.log")
export VELTRANE_CA_FILE="$CA"
curl -sS --fail --cacert "$CA" -X POST -H 'Content-Type: application/json' \
  -d '{"customers":{"demo":{"connect":{"fields":{"heartbeatInterval":10}},
       "filterList":{"siteTemplateId":"idle","version":1,"ipSetMode":0,"whiteIpSet":["10.20.0.0/16"],"blackIpSet":[]}}}}' \
  "$BASE/__admin/scenario/patch" >/dev/null

"$BIN/veltrane-datapathd" --socket-dir "$XDG_RUNTIME_DIR/pexlin" --up-delay-ms 200 2>"$WORK/datapathd.log" &
DATAPATHD=$!
for _ in $(seq 1 50); do [ -S "$XDG_RUNTIME_DIR/pexlin/service.sock" ] && break; sleep 0.1; done

# What the installer and an earlier sign-in with "automatic login" ticked leave.
reg() { "$BIN/veltrane-reg" set "$@" >/dev/null; }
reg AuthDirectoryPrimary sz "$BASE/api/mobile/v1/orchinfo"
reg AuthDirectoryBackup sz "$BASE/api/mobile/v1/orchinfo"
reg AgreePrivacyPolicy dword 1
reg PrivacyVersion protected newest
reg CustomerIdStr binary demo
reg Username protected alice
reg Password protected Secret123
reg InnerLoginAutoLogin dword 1
reg InnerLoginRememberPass dword 1

LOG="$XDG_DATA_HOME/pexlin/clientUI.log"
sessions() {
  local n=0
  [ -f "$LOG" ] && n=$(iconv -f UTF-16LE -t UTF-8 "$LOG" 2>/dev/null | grep -c "Heartbeat started" || true)
  echo "${n:-0}"
}
# Starts the client and waits until it has `1` more heartbeat loops than before.
start_client() {
  local before
  before=$(sessions)
  "$BIN/veltrane" >"$WORK/client.out" 2>&1 &
  CLIENT=$!
  wait_sessions $((before + 1))
}
wait_sessions() {
  for _ in $(seq 1 600); do [ "$(sessions)" -ge "$1" ] && return 0; kill -0 "$CLIENT" 2>/dev/null || break; sleep 0.1; done
  echo "main_window_idle: no session" >&2; cat "$WORK/client.out" >&2; exit 1
}
stop_client() { { kill "$CLIENT" 2>/dev/null && wait "$CLIENT" 2>/dev/null; } || true; CLIENT=""; }

# 1. Responsiveness through connect, heartbeats, disconnect and connect.
export VELTRANE_UI_STALL_REPORT="$WORK/stalls"
start_client
FIRST=$(sessions)
sleep 12
curl -sS --fail --cacert "$CA" -X POST -H 'Content-Type: application/json' \
  -d '{"customer":"demo","endpoint":"heartbeat","replies":[{"actions":[{"action":4,"reason_en":"bench"}]}]}' \
  "$BASE/__admin/heartbeat/replies" >/dev/null
wait_sessions $((FIRST + 1))
sleep 3
echo "veltrane (${QT_QPA_PLATFORM:-xcb}): window thread through connect, heartbeats, a server's reconnect (disconnect + connect):"
read -r _ GAP _ TICKS _ AT < "$WORK/stalls"
echo "  longest gap of a 10 ms timer: $GAP ms, beginning $AT ms after the window was shown ($TICKS ticks; target: no stall over 50 ms)"
stop_client
unset VELTRANE_UI_STALL_REPORT

# 2. Idle.
start_client
sleep 20  # warm-up: the first heartbeats, the notice and upgrade queries

ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$CLIENT/stat"; }
rss() { awk '/^VmRSS/ {print $2}' "/proc/$CLIENT/status"; }
HEARTBEATS_BEFORE=$(grep -c 'mobile/v2/heartbeat' "$WORK/orchsim/journal.jsonl" 2>/dev/null || echo 0)
START_CPU=$(cpu) START_TIME=$(date +%s.%N)
sleep "$SPAN"
END_CPU=$(cpu) END_TIME=$(date +%s.%N)
HEARTBEATS=$(( $(grep -c 'mobile/v2/heartbeat' "$WORK/orchsim/journal.jsonl" 2>/dev/null || echo 0) - HEARTBEATS_BEFORE ))
awk -v c0="$START_CPU" -v c1="$END_CPU" -v t0="$START_TIME" -v t1="$END_TIME" -v hz="$ticks" \
    -v rss="$(rss)" -v hb="$HEARTBEATS" -v platform="${QT_QPA_PLATFORM:-xcb}" 'BEGIN {
  span = t1 - t0; used = (c1 - c0) / hz
  printf "veltrane (%s) connected and idle, heartbeat every 10 s, measured %.0f s (%d heartbeats)\n", platform, span, hb
  printf "  CPU %.2f s = %.3f %% of one core (target < 0.5 %%)\n", used, 100 * used / span
  printf "  RSS %.1f MiB (target < 60 MiB)\n", rss / 1024
}'
