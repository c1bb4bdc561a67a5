#!/usr/bin/env bash
# A connected session left idle for a long time, measured from outside:
# veltrane-cli connect against the simulators (orchsim over HTTPS, the
# datapath service simulator) with a heartbeat every second. At each sample
# time it prints the connect process's resident memory, its CPU time and the
# context switches of its main thread and of all its threads, so that a
# growth of memory after warm-up or a busy loop shows. Not a test: the
# figures are for a person to read.
#
#   bench/connect_soak.sh BUILD_DIR            one hour, samples at 1, 10 and 60 minutes
#   bench/connect_soak.sh BUILD_DIR --short    three minutes, samples at 1, 2 and 3 minutes
#   bench/connect_soak.sh BUILD_DIR --samples "1 5 20"   samples at those minutes
#   ... --http    orchsim over plain HTTP (no TLS handshake per heartbeat)
set -euo pipefail
BUILD=${1:?usage: connect_soak.sh BUILD_DIR [--short | --samples "M1 M2 ..."] [--http]}
BIN="$BUILD/bin"
shift
SAMPLES="1 10 60"
TLS="--tls"
while [ $# -gt 0 ]; do
  case "$1" in
    --short) SAMPLES="1 2 3" ;;
    --samples) SAMPLES=${2:?--samples needs a list of minutes}; shift ;;
    --http) TLS="" ;;
    *) echo "connect_soak: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

WORK=$(mktemp -d /tmp/veltrane-soak-XXXXXX)
export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" XDG_RUNTIME_DIR="$WORK/run"
export VELTRANE_FILTER_DIR="$WORK"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
ORCHSIM="" DATAPATHD="" CONNECT=""
cleanup() {
  if [ -n "$CONNECT" ]; then
    "$BIN/veltrane-cli" disconnect --wait-seconds 10 >/dev/null 2>&1 || true
    kill "$CONNECT" 2>/dev/null || true
    wait "$CONNECT" 2>/dev/null || true
  fi
  # A killed simulator's wait returns 143: not a failure of the soak.
  for pid in $ORCHSIM $DATAPATHD; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$BIN/orchsim" --listen 127.0.0.1:0 $TLS --state-dir "$WORK/orchsim" >"$WORK/orchsim.log" 2>&1 &
ORCHSIM=$!
LINES=$([ -n "$TLS" ] && echo 2 || echo 1)  # the base URL, then the CA file with --tls
for _ in $(seq 1 100); do [ "$(wc -l < "$WORK/orchsim.log")" -ge "$LINES" ] && break; sleep 0.1; done
BASE=$(sed -n 1p "$WORK/orchsim.log")
CURL_CA=()
if [ -n "$TLS" ]; then
  CA=$(sed -n 2p "$WORK/orchsim.log")
  export VELTRANE_CA_FILE="$CA"
  CURL_CA=(--cacert "$CA")
fi
curl -sS --fail "${CURL_CA[@]}" -X POST -H 'Content-Type: application/json' \
  -d '{"customers":{"demo":{"connect":{"fields":{"heartbeatInterval":1}},
       "filterList":{"siteTemplateId":"soak","version":1,"ipSetMode":0,"whiteIpSet":["10.20.0.0/16"],"blackIpSet":[]}}}}' \
  "$BASE/__admin/scenario/patch" >/dev/null

"$BIN/veltrane-datapathd" --socket-dir "$XDG_RUNTIME_DIR/pexlin" --up-delay-ms 200 2>"$WORK/datapathd.log" &
DATAPATHD=$!
for _ in $(seq 1 50); do [ -S "$XDG_RUNTIME_DIR/pexlin/service.sock" ] && break; sleep 0.1; done

"$BIN/veltrane-reg" set AuthDirectoryPrimary sz "$BASE/api/mobile/v1/orchinfo" >/dev/null
"$BIN/veltrane-reg" set AuthDirectoryBackup sz "$BASE/api/mobile/v1/orchinfo" >/dev/null
"$BIN/veltrane-reg" set AgreePrivacyPolicy dword 1 >/dev/null
"$BIN/veltrane-reg" set PrivacyVersion protected newest >/dev/null
echo "Secret123" | "$BIN/veltrane-cli" login --customer demo --user alice --password-stdin >/dev/null

# The default status line every second: what a user watching it sees.
"$BIN/veltrane-cli" connect >"$WORK/connect.out" 2>&1 &
CONNECT=$!
for _ in $(seq 1 300); do grep -q -- " -> connected" "$WORK/connect.out" && break; sleep 0.1; done
grep -q -- " -> connected" "$WORK/connect.out" || { echo "connect_soak: no session" >&2; cat "$WORK/connect.out" >&2; exit 1; }
STARTED=$(date +%s)

ticks=$(getconf CLK_TCK)
switches() {  # the voluntary + involuntary switches of one /proc status file
  awk '/^(non)?voluntary_ctxt_switches/ {n += $2} END {print n + 0}' "$1" 2>/dev/null || echo 0
}
sample() {
  local minute=$1 rss cpu main all=0 task
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$CONNECT/status")
  cpu=$(awk -v t="$ticks" '{printf "%.2f", ($14 + $15) / t}' "/proc/$CONNECT/stat")
  main=$(switches "/proc/$CONNECT/task/$CONNECT/status")
  for task in /proc/"$CONNECT"/task/*/status; do all=$((all + $(switches "$task"))); done
  printf "%4s min  RSS %7s kB  CPU %7s s  switches: main thread %7s, live threads %7s  heartbeats %s\n" \
    "$minute" "$rss" "$cpu" "$main" "$all" "$(grep -c 'mobile/v2/heartbeat' "$WORK/orchsim/journal.jsonl" 2>/dev/null || echo '?')"
}

echo "veltrane-cli connect (pid $CONNECT) to $BASE, heartbeat every 1 s; samples at minutes: $SAMPLES"
sample 0
for minute in $SAMPLES; do
  while [ $(( $(date +%s) - STARTED )) -lt $((minute * 60)) ]; do
    kill -0 "$CONNECT" 2>/dev/null || { echo "connect_soak: the session ended" >&2; tail "$WORK/connect.out" >&2; exit 1; }
    sleep 1
  done
  sample "$minute"
done
