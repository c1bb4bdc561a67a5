#!/usr/bin/env bash
# The main job: the client against the embedded simulators, as a new user
# would meet it. It starts orchsim (the auth directory and the orchestrator,
# over HTTPS with its own CA) and veltrane-datapathd (the local datapath
# service) on loopback, points the client's auth-directory deployment values
# at orchsim, signs in with veltrane-cli through the C API, then connects,
# shows the live status while the server ends the session (the client
# rebuilds the tunnel), asks for the status from a second process and
# disconnects. Everything lives in a temporary home that is removed at the
# end, and every process started here is stopped on the way out.
#
# With a display (DISPLAY or WAYLAND_DISPLAY set) the windowed client
# `veltrane` takes the place of veltrane-cli: its login window opens with the
# simulator's customer ID and user name filled in, the password is printed
# here, and the demo lasts as long as the program (and any copy it restarts)
# runs. VT_DEMO=headless keeps the terminal narrative on a desktop too.
set -euo pipefail
BUILD=${1:?usage: demo.sh BUILD_DIR}
BIN="$BUILD/bin"

WORK=$(mktemp -d /tmp/veltrane-demo-XXXXXX)
export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" XDG_RUNTIME_DIR="$WORK/run"
# The filter list files of the client and the datapath service.
export VELTRANE_FILTER_DIR="$WORK"
# The gateway modes dial the loopback tunnel simulator, never a real tunnel;
# every dial's log line says so.
export VT_TUNNEL_BACKEND=simulator
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The windowed client's single-instance lock, apart from a client the user
# may run at the same time (given to the client alone, see demo_windows).
LOCK_DIR="$WORK/lock"
mkdir -p "$LOCK_DIR"
WINDOW_LOCK="$LOCK_DIR/.veltrane-KVT_PEXLINevent.lock"
ORCHSIM="" DATAPATHD="" CONNECT="" WINDOW=""
# The windowed clients of this demo: the one started here and any copy it
# restarted (they alone run with this demo's lock folder).
demo_windows() {
  grep -lzx "VELTRANE_LOCK_DIR=$LOCK_DIR" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true
}
cleanup() {
  if [ -n "$WINDOW" ]; then
    for pid in $(demo_windows); do kill "$pid" 2>/dev/null || true; done
    wait "$WINDOW" 2>/dev/null || true
  fi
  # A session still running is ended the way a user would end it.
  if [ -n "$CONNECT" ]; then
    "$BIN/veltrane-cli" disconnect --wait-seconds 10 >/dev/null 2>&1 || true
    kill "$CONNECT" 2>/dev/null || true
    wait "$CONNECT" 2>/dev/null || true
  fi
  for pid in $ORCHSIM $DATAPATHD; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Waits (at most $2 seconds) until the connect output has $3 (default 1)
# lines matching $1.
wait_for_output() {
  local pattern=$1 seconds=$2 count=${3:-1}
  for _ in $(seq 1 $((seconds * 10))); do
    local seen
    seen=$(grep -c -- "$pattern" "$WORK/connect.out" 2>/dev/null || true)
    [ "${seen:-0}" -ge "$count" ] && return 0
    sleep 0.1
  done
  echo "demo: \"$pattern\" did not show up within $seconds s" >&2
  return 1
}
admin() {  # path json
  curl -sS --fail --cacert "$CA" -X POST -H 'Content-Type: application/json' -d "$2" "$BASE$1"
  echo
}

echo "== Orchestrator simulator (HTTPS on loopback, its own CA)"
"$BIN/orchsim" --listen 127.0.0.1:0 --tls --state-dir "$WORK/orchsim" >"$WORK/orchsim.log" 2>&1 &
ORCHSIM=$!
for _ in $(seq 1 100); do [ "$(wc -l < "$WORK/orchsim.log")" -ge 2 ] && break; sleep 0.1; done
BASE=$(sed -n 1p "$WORK/orchsim.log")
CA=$(sed -n 2p "$WORK/orchsim.log")
export VELTRANE_CA_FILE="$CA"
echo "orchsim at $BASE (CA $CA); customer \"demo\", user alice"
echo "The demo customer gets a filter list and a heartbeat interval of 1 s (the default is 10 s):"
admin /__admin/scenario/patch '{"customers":{"demo":{
  "filterList":{"siteTemplateId":"demo","version":1,"ipSetMode":0,"whiteIpSet":["10.20.0.0/16"],"blackIpSet":[]},
  "connect":{"fields":{"heartbeatInterval":1}}}}}'

echo
echo "== Local datapath service simulator"
"$BIN/veltrane-datapathd" --socket-dir "$XDG_RUNTIME_DIR/pexlin" --up-delay-ms 200 2>"$WORK/datapathd.log" &
DATAPATHD=$!
for _ in $(seq 1 50); do [ -S "$XDG_RUNTIME_DIR/pexlin/service.sock" ] && break; sleep 0.1; done
ls "$XDG_RUNTIME_DIR/pexlin"
echo "The gateway modes (VCPE, DCPE) would dial the loopback tunnel simulator ($VT_TUNNEL_BACKEND):"
echo "no real tunnel is made, and every dial's log line says \"simulator\"."

echo
echo "== Installer values: where the auth directory is"
"$BIN/veltrane-reg" set AuthDirectoryPrimary sz "$BASE/api/mobile/v1/orchinfo"
"$BIN/veltrane-reg" set AuthDirectoryBackup sz "$BASE/api/mobile/v1/orchinfo"

# True while a windowed client of this demo holds its instance lock.
window_running() { [ -e "$WINDOW_LOCK" ] && ! flock -n "$WINDOW_LOCK" true; }

run_window() {
  echo
  echo "== The windowed client (display ${WAYLAND_DISPLAY:-$DISPLAY})"
  # What an earlier sign-in on this machine would have left: the login
  # window opens on the password view with both filled in.
  "$BIN/veltrane-reg" set CustomerIdStr binary demo
  "$BIN/veltrane-reg" set Username protected alice
  echo "The login window opens with customer ID \"demo\" and user name \"alice\" filled in."
  echo "  Password: Secret123"
  echo "It first shows the privacy policy, as on any first start: accept it. After the"
  echo "sign-in the main window connects by itself (the local datapath service is the"
  echo "simulator above; the tunnel backend is the simulator: VT_TUNNEL_BACKEND=$VT_TUNNEL_BACKEND)."
  echo
  echo "While it is connected, the server can ask for a reconnect in the next heartbeat reply:"
  echo "  curl --cacert $CA -H 'Content-Type: application/json' -d '{\"endpoint\":\"heartbeat\",\"customer\":\"demo\",\"replies\":[{\"actions\":[{\"action\":4,\"reason_en\":\"Gateway maintenance\"}]}]}' $BASE/__admin/heartbeat/replies"
  echo "The demo ends when the program ends: \"Quit\" in its tray menu, or Ctrl-C here (the"
  echo "window's close button only hides it into the tray; where the desktop has no tray,"
  echo "starting $BIN/veltrane again brings it back)."
  echo
  VELTRANE_LOCK_DIR="$LOCK_DIR" "$BIN/veltrane" >"$WORK/veltrane.out" 2>&1 &
  WINDOW=$!
  echo "veltrane started (pid $WINDOW); its output goes to $WORK/veltrane.out"
  wait "$WINDOW" || true
  # A sign-out or a posture rule ends the program with a restart: the demo
  # goes on while a copy it started holds the lock.
  while :; do
    local again=no
    for _ in $(seq 1 30); do
      if window_running; then again=yes; break; fi
      sleep 0.1
    done
    [ "$again" = yes ] || break
    while window_running; do sleep 0.5; done
  done
  echo
  echo "== The windowed client ended. Client log ($XDG_DATA_HOME/pexlin/clientUI.log, last lines)"
  if [ -f "$XDG_DATA_HOME/pexlin/clientUI.log" ]; then
    iconv -f UTF-16LE -t UTF-8 "$XDG_DATA_HOME/pexlin/clientUI.log" | tail -n 15
  fi
}

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "${VT_DEMO:-}" != headless ] && [ -x "$BIN/veltrane" ]; then
  run_window
  exit 0
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ ! -x "$BIN/veltrane" ]; then
  echo
  echo "(No $BIN/veltrane in this build: the terminal narrative instead.)"
fi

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
echo "== Connect: the session lives as long as this process (live status every second,"
echo "   with the client log's connection, heartbeat and server-action lines)"
echo "\$ veltrane-cli connect --follow-log &"
"$BIN/veltrane-cli" connect --follow-log > >(tee "$WORK/connect.out") 2>&1 &
CONNECT=$!
wait_for_output " -> connected" 30
sleep 3

echo
echo "== The server ends the session: the next heartbeat reply carries action 1, the client"
echo "   tears the tunnel down and builds it again (disconnecting, connecting, connected)"
echo "\$ curl -X POST $BASE/__admin/heartbeat/replies -d '{... \"action\":1 ...}'"
admin /__admin/heartbeat/replies '{"endpoint":"heartbeat","customer":"demo",
  "replies":[{"actions":[{"action":1,"reason_en":"The administrator moved you to another gateway"}]}]}'
wait_for_output " -> connected" 30 2
sleep 2.5

echo
echo "== Status from another process"
echo "\$ veltrane-cli status"
"$BIN/veltrane-cli" status

echo
echo "== Disconnect"
echo "\$ veltrane-cli disconnect"
"$BIN/veltrane-cli" disconnect
status=0
wait "$CONNECT" || status=$?
CONNECT=""
echo "(veltrane-cli connect ended with exit status $status)"
echo "\$ veltrane-cli status"
"$BIN/veltrane-cli" status || echo "(exit status $?: no session)"

echo
echo "== What the orchestrator saw (method, path, status)"
sleep 0.2
grep '^orchsim:' "$WORK/orchsim.log" || true

echo
echo "== Client log ($XDG_DATA_HOME/pexlin/clientUI.log, UTF-16LE; no password or token in it)"
iconv -f UTF-16LE -t UTF-8 "$XDG_DATA_HOME/pexlin/clientUI.log" | tail -n 25
