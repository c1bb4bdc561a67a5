#!/usr/bin/env bash
# What an idle connected client costs, beside an OpenVPN client doing the
# same job on the same machine at the same time:
#  - OpenVPN 2.6 from Debian: a server and a client in two network
#    namespaces of this script's own, joined by a veth pair, keepalive 10 60,
#    a CA and both certificates made on the spot with openssl;
#  - veltrane-cli connect against orchsim over HTTPS (its CA trusted through
#    VELTRANE_CA_FILE) with the default 10 s heartbeat and the datapath
#    service simulator, status line at its default interval.
# After the warm-up both are sampled over the span; printed side by side:
# resident (RSS) and proportional (PSS) memory at the end, RSS growth over
# the span, CPU as a share of one core, CPU per heartbeat (Veltrane) and
# the voluntary context switches of all threads.
# With --window the windowed client is measured too, through
# bench/main_window_idle.sh on an Xvfb display of its own.
# Not a test: nothing here asserts on a figure.
#
#   bench/idle_side_by_side.sh BUILD_DIR [--seconds SPAN] [--warmup SECONDS] [--keep-alive SECONDS]
#                              [--window] [--http]
#     SPAN defaults to 300, the warm-up to 30; --keep-alive: how long orchsim
#     keeps an idle connection open (its default is 5 s, shorter than the
#     heartbeat's 10 s: every heartbeat then comes on a new connection that
#     resumes the TLS session); --http: orchsim over plain HTTP.
#     VT_BENCH_BIN names another folder of the same programs (an older build
#     kept for a before-and-after run); main_window_idle.sh uses BUILD_DIR's.
# Needs root (network namespaces); installs openvpn with apt-get when missing.
set -euo pipefail
BUILD=$(cd "${1:?usage: idle_side_by_side.sh BUILD_DIR [--seconds SPAN] [--warmup SECONDS] [--window] [--http]}" && pwd)
BIN="${VT_BENCH_BIN:-$BUILD/bin}"
HERE=$(cd "$(dirname "$0")" && pwd)
shift
SPAN=300 WARMUP=30 WINDOW="" TLS="--tls" KEEP=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) SPAN=${2:?--seconds needs a number}; shift ;;
    --warmup) WARMUP=${2:?--warmup needs a number}; shift ;;
    --keep-alive) KEEP=(--keep-alive "${2:?--keep-alive needs a number}"); shift ;;
    --window) WINDOW=1 ;;
    --http) TLS="" ;;
    *) echo "idle_side_by_side: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done
[ "$(id -u)" -eq 0 ] || { echo "idle_side_by_side: needs root for its network namespaces" >&2; exit 2; }
if ! command -v openvpn >/dev/null; then
  echo "idle_side_by_side: installing openvpn" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends openvpn >/dev/null
fi

WORK=$(mktemp -d /tmp/veltrane-side-XXXXXX)
NS_S="vtbench-ovs-$$" NS_C="vtbench-ovc-$$"
ORCHSIM="" DATAPATHD="" CONNECT="" OVPN_S="" OVPN_C=""
cleanup() {
  if [ -n "$CONNECT" ]; then
    "$BIN/veltrane-cli" disconnect --wait-seconds 10 >/dev/null 2>&1 || true
    kill "$CONNECT" 2>/dev/null || true
    wait "$CONNECT" 2>/dev/null || true
  fi
  for pid in $OVPN_C $OVPN_S $ORCHSIM $DATAPATHD; do { kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; } || true; done
  ip netns del "$NS_C" 2>/dev/null || true
  ip netns del "$NS_S" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- OpenVPN: certificates, two namespaces, server and client -------------
PKI="$WORK/pki"
mkdir -p "$PKI"
(
  cd "$PKI"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
    -subj "/CN=bench CA" -keyout ca.key -out ca.crt 2>/dev/null
  for role in server client; do
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=bench $role" \
      -keyout "$role.key" -out "$role.csr" 2>/dev/null
    printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=%s\n' \
      "$([ "$role" = server ] && echo serverAuth || echo clientAuth)" >"$role.ext"
    openssl x509 -req -in "$role.csr" -CA ca.crt -CAkey ca.key -CAcreateserial -days 2 \
      -extfile "$role.ext" -out "$role.crt" 2>/dev/null
  done
)
ip netns add "$NS_S"
ip netns add "$NS_C"
ip link add "vtb-s$$" type veth peer name "vtb-c$$"
ip link set "vtb-s$$" netns "$NS_S"
ip link set "vtb-c$$" netns "$NS_C"
ip -n "$NS_S" addr add 10.231.0.1/24 dev "vtb-s$$"
ip -n "$NS_C" addr add 10.231.0.2/24 dev "vtb-c$$"
for ns in "$NS_S" "$NS_C"; do ip -n "$ns" link set lo up; done
ip -n "$NS_S" link set "vtb-s$$" up
ip -n "$NS_C" link set "vtb-c$$" up

ip netns exec "$NS_S" openvpn --dev tun --proto udp --lport 1194 --topology subnet \
  --server 10.232.0.0 255.255.255.0 --keepalive 10 60 --dh none \
  --ca "$PKI/ca.crt" --cert "$PKI/server.crt" --key "$PKI/server.key" \
  --verb 3 --log "$WORK/ovpn-server.log" &
OVPN_S=$!
ip netns exec "$NS_C" openvpn --client --dev tun --proto udp --remote 10.231.0.1 1194 --nobind \
  --remote-cert-tls server --keepalive 10 60 \
  --ca "$PKI/ca.crt" --cert "$PKI/client.crt" --key "$PKI/client.key" \
  --verb 3 --log "$WORK/ovpn-client.log" &
OVPN_C=$!

# --- Veltrane: orchsim, the datapath simulator, a sign-in, connect -------
export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" XDG_RUNTIME_DIR="$WORK/run"
export VELTRANE_FILTER_DIR="$WORK"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
"$BIN/orchsim" --listen 127.0.0.1:0 $TLS "${KEEP[@]}" --state-dir "$WORK/orchsim" >"$WORK/orchsim.log" 2>&1 &
ORCHSIM=$!
LINES=$([ -n "$TLS" ] && echo 2 || echo 1)  # the base URL, then the CA file with --tls
for _ in $(seq 1 100); do [ "$(wc -l < "$WORK/orchsim.log")" -ge "$LINES" ] && break; sleep 0.1; done
BASE=$(sed -n 1p "$WORK/orchsim.log")
CURL_CA=()
if [ -n "$TLS" ]; then
  export VELTRANE_CA_FILE=$(sed -n 2p "$WORK/orchsim.log")
  CURL_CA=(--cacert "$VELTRANE_CA_FILE")
fi
curl -sS --fail "${CURL_CA[@]}" -X POST -H 'Content-Type: application/json' \
  -d '{"customers":{"demo":{"filterList":{"siteTemplateId":"side","version":1,"ipSetMode":0,
       "whiteIpSet":["10.20.0.0/16"],"blackIpSet":[]}}}}' \
  "$BASE/__admin/scenario/patch" >/dev/null
"$BIN/veltrane-datapathd" --socket-dir "$XDG_RUNTIME_DIR/pexlin" --up-delay-ms 200 2>"$WORK/datapathd.log" &
DATAPATHD=$!
for _ in $(seq 1 50); do [ -S "$XDG_RUNTIME_DIR/pexlin/service.sock" ] && break; sleep 0.1; done
reg() { "$BIN/veltrane-reg" set "$@" >/dev/null; }
reg AuthDirectoryPrimary sz "$BASE/api/mobile/v1/orchinfo"
reg AuthDirectoryBackup sz "$BASE/api/mobile/v1/orchinfo"
reg AgreePrivacyPolicy dword 1
reg PrivacyVersion protected newest
echo "Secret123" | "$BIN/veltrane-cli" login --customer demo --user alice --password-stdin >/dev/null
"$BIN/veltrane-cli" connect >"$WORK/connect.out" 2>&1 &
CONNECT=$!

for _ in $(seq 1 300); do grep -q -- " -> connected" "$WORK/connect.out" && break; sleep 0.1; done
grep -q -- " -> connected" "$WORK/connect.out" || { echo "idle_side_by_side: no Veltrane session" >&2; cat "$WORK/connect.out" >&2; exit 1; }
for _ in $(seq 1 300); do grep -q "Initialization Sequence Completed" "$WORK/ovpn-client.log" 2>/dev/null && break; sleep 0.1; done
grep -q "Initialization Sequence Completed" "$WORK/ovpn-client.log" || { echo "idle_side_by_side: no OpenVPN tunnel" >&2; tail "$WORK/ovpn-client.log" >&2; exit 1; }

# --- Sampling ---------------------------------------------------------------
TICKS=$(getconf CLK_TCK)
rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
pss() { awk '/^Pss:/ {print $2}' "/proc/$1/smaps_rollup"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }  # all threads, ended ones included
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^voluntary_ctxt_switches/ {n += $2} END {print n + 0}'; }
heartbeats() { grep -c 'mobile/v2/heartbeat' "$WORK/orchsim/journal.jsonl" 2>/dev/null || echo 0; }

echo "warm-up ${WARMUP} s, then ${SPAN} s measured (load average: $(cut -d' ' -f1-3 /proc/loadavg))"
sleep "$WARMUP"
declare -A RSS0 CPU0 SW0
for who in OVPN_C CONNECT; do
  pid=${!who}
  RSS0[$who]=$(rss "$pid"); CPU0[$who]=$(cpu_ticks "$pid"); SW0[$who]=$(switches "$pid")
done
HB0=$(heartbeats)
# Per thread (the live ones): CPU in ns from schedstat, voluntary switches.
threads() { for t in /proc/"$CONNECT"/task/*; do echo "$(basename "$t") $(cut -d' ' -f1 "$t/schedstat") $(awk '/^voluntary/ {print $2}' "$t/status")"; done 2>/dev/null | sort; }
threads >"$WORK/threads0"
sleep "$SPAN"
threads >"$WORK/threads1"
HB1=$(heartbeats)
for who in OVPN_C CONNECT; do
  kill -0 "${!who}" 2>/dev/null || { echo "idle_side_by_side: $who ended during the span" >&2; exit 1; }
done

row() {  # label pid key heartbeats
  local pid=$2 key=$3 hb=$4 rss1 cpu1 sw1
  rss1=$(rss "$pid"); cpu1=$(cpu_ticks "$pid"); sw1=$(switches "$pid")
  awk -v label="$1" -v rss="$rss1" -v pss="$(pss "$pid")" -v rss0="${RSS0[$key]}" \
      -v dcpu=$((cpu1 - ${CPU0[$key]})) -v t="$TICKS" -v span="$SPAN" -v hb="$hb" \
      -v sw=$((sw1 - ${SW0[$key]})) 'BEGIN {
    ms = dcpu * 1000 / t
    per = hb > 0 ? sprintf("%.2f ms", ms / hb) : "-"
    printf "%-26s %8.1f %8.1f %+8d %8.3f %% %10s %8.1f\n", label, rss / 1024, pss / 1024, rss - rss0,
           ms / (span * 10), per, sw * 60 / span
  }'
}
printf "\n%-26s %8s %8s %8s %10s %10s %8s\n" "client" "RSS MB" "PSS MB" "grew kB" "CPU" "per beat" "wakes/min"
row "openvpn client" "$OVPN_C" OVPN_C 0
row "veltrane-cli connect" "$CONNECT" CONNECT $((HB1 - HB0))
join "$WORK/threads0" "$WORK/threads1" | awk -v main="$CONNECT" -v span="$SPAN" '
  {printf "  veltrane thread %s%s: CPU %.1f ms a minute, %.1f wake-ups a minute\n", $1, ($1 == main ? " (main)" : ""),
          ($4 - $2) / 1e6 * 60 / span, ($5 - $3) * 60 / span}'
echo "(heartbeats in the span: $((HB1 - HB0)); CPU from /proc/PID/stat in ${TICKS} Hz ticks; wakes: voluntary context switches of all threads)"
# The heartbeats' connections and their TLS handshakes, from orchsim's journal.
python3 - "$WORK/orchsim/journal.jsonl" <<'PY'
import json, sys
beats = [e for e in map(json.loads, open(sys.argv[1])) if e["target"].startswith("/api/mobile/v2/heartbeat")]
kinds = {}
for connection, tls in {(e.get("connection"), e.get("tls", "plain")) for e in beats}:
    kinds[tls] = kinds.get(tls, 0) + 1
print("veltrane heartbeats in all: %d on %d connections (TLS handshakes: %s)" % (
    len(beats), sum(kinds.values()), ", ".join("%d %s" % (n, k) for k, n in sorted(kinds.items())) or "none"))
PY

if [ -n "$WINDOW" ]; then
  echo
  XVFB_DISPLAY=":$((90 + $$ % 9))"
  Xvfb "$XVFB_DISPLAY" -screen 0 1280x800x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  XVFB=$!
  sleep 1
  DISPLAY="$XVFB_DISPLAY" "$HERE/main_window_idle.sh" "$BUILD" "$SPAN" || echo "idle_side_by_side: the window's run failed" >&2
  kill "$XVFB" 2>/dev/null && wait "$XVFB" 2>/dev/null || true
fi
