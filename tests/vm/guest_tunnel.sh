#!/usr/bin/env bash
# The real L2TP/IPsec tunnel, end to end, inside the virtual machine of
# vm_run.sh (root, a kernel with ESP, PPP and L2TP, a writable overlay of the
# host's files; nothing here reaches the host). Two network namespaces joined
# by a veth pair:
# - "vtgw", the gateway: a strongSwan responder (IKEv1, pre-shared key),
#   xl2tpd as LNS starting pppd with MS-CHAPv2, an address pool and ms-dns,
#   an inner network on a dummy interface with a TCP echo server;
# - "vtcl", the client: orchsim on loopback, the project's package installed
#   with dpkg -i (veltrane-cli, veltrane-reg and the helper veltrane-tunneld,
#   started with its unit's ExecStart), and veltrane-cli run by a member of
#   the package's group "veltrane-tunnel" with the real tunnel backend.
# In each of the modes VCPE and DCPE it signs in, connects, checks the
# security associations, the ppp interface, traffic through the tunnel and
# the counters, disconnects and checks that nothing stays behind.
#
# Stage 2 (VT_VM_STAGE2=1, or --stage2) adds the checks of the filter
# routes, the tunnel's DNS (resolvconf), a lost link and its reconnect, a
# server's reconnect request and the routes' removal.
#
#   guest_tunnel.sh --deb FILE --bin DIR --debs DIR [--stage2] [--modes "VCPE DCPE"]
set -uo pipefail

DEB= BIN= DEBS= MODES="VCPE DCPE"
STAGE2=${VT_VM_STAGE2:-0}
while [ $# -gt 0 ]; do
  case "$1" in
    --deb) DEB=$2; shift 2 ;;
    --bin) BIN=$2; shift 2 ;;
    --debs) DEBS=$2; shift 2 ;;
    --stage2) STAGE2=1; shift ;;
    --modes) MODES=$2; shift 2 ;;
    *) echo "guest_tunnel: unknown argument $1"; exit 2 ;;
  esac
done
R=${VT_RESULTS:-/tmp}
W=$(mktemp -d /tmp/vt-tunnel-XXXXXX)
GW=vtgw CL=vtcl
GW_IP=192.0.2.1 CL_IP=192.0.2.2
POOL_LOCAL=10.231.40.1 POOL_PREFIX=10.231.40.
INNER_IP=10.231.50.1 INNER_NET=10.231.50.0/24 BLACK_NET=10.231.60.0/24 DNS_IP=10.231.50.53
# The server's replies are read without decoding JSON escapes (the
# orchestrator's key-search reader), so the key has no quote or backslash.
PSK='vm-psk 7c1e#key' PPP_USER=vpnuser PPP_PASSWORD='vm-ppp-pass-93'
USER_NAME=vtuser CUSTOMER=demo ACCOUNT=alice ACCOUNT_PASSWORD=Secret123
PASSED=0 FAILED=0
T0=$(cut -d' ' -f1 /proc/uptime)

now() { cut -d' ' -f1 /proc/uptime; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN{printf "%.1f", b - a}'; }
log() { echo "[$(elapsed "$T0")s] $*"; }
pass() { PASSED=$((PASSED + 1)); log "ok: $*"; }
bad() { FAILED=$((FAILED + 1)); log "FAIL: $*"; }
# check DESCRIPTION COMMAND...: passes when the command succeeds.
check() { local what=$1; shift; if "$@" >/dev/null 2>&1; then pass "$what"; else bad "$what"; fi; }
# wait_for SECONDS DESCRIPTION COMMAND...: polls every 0.2 s, bounded.
wait_for() {
  local limit=$1 what=$2; shift 2
  local start; start=$(now)
  while ! "$@" >/dev/null 2>&1; do
    if awk -v a="$start" -v b="$(now)" -v l="$limit" 'BEGIN{exit !(b - a > l)}'; then
      bad "$what (not within ${limit}s)"
      return 1
    fi
    sleep 0.2
  done
  pass "$what ($(elapsed "$start")s)"
}
# Stops here, with what the daemons logged.
give_up() {
  bad "$*"
  finish
}
in_cl() { ip netns exec "$CL" "$@"; }
in_gw() { ip netns exec "$GW" "$@"; }
contains() { grep -q -- "$2" <<<"$1"; }

# The logs of everything, into the results share and, on failure, the console.
collect_logs() {
  mkdir -p "$R/logs"
  for file in "$W"/gw/*.log "$W"/gw/*.out "$W"/*.out "$W"/*.log; do
    [ -f "$file" ] && cp "$file" "$R/logs/gw-$(basename "$file")"
  done
  find /home/$USER_NAME -name clientUI.log -exec cp {} "$R/logs/" \; 2>/dev/null
  find /run/veltrane-tunneld/sessions -type f \( -name '*.log' -o -name '*.out' \) -exec cp {} "$R/logs/" \; 2>/dev/null
}
finish() {
  collect_logs
  if [ "$FAILED" -ne 0 ]; then
    for file in "$R"/logs/*; do
      [ -f "$file" ] || continue
      echo "----- $(basename "$file") (last 40 lines)"
      tail -n 40 "$file"
    done
  fi
  log "guest checks: $PASSED passed, $FAILED failed"
  [ "$FAILED" -eq 0 ]
  exit $?
}

# --- The kernel's parts and the package ------------------------------------
for module in esp4 xfrm_user ppp_generic l2tp_ppp l2tp_netlink veth dummy; do
  modprobe "$module" || give_up "the kernel module $module does not load"
done
[ -c /dev/ppp ] || give_up "/dev/ppp is missing"

[ -f "$DEB" ] || give_up "no package at $DEB"
# Dependencies the host does not have (pkexec) only matter for the windowed
# client's upgrade hand-over; the maintainer scripts run as on any machine.
missing=$(dpkg-deb -f "$DEB" Depends | tr ',' '\n' | sed 's/[ (].*//;s/^ *//' |
  while read -r dep; do [ -z "$dep" ] || dpkg -s "$dep" >/dev/null 2>&1 || echo "$dep"; done | xargs)
[ -z "$missing" ] || log "installing the package without its dependencies $missing (not on the host)"
# man-db's index is rebuilt at every installation unless switched off (its
# documented switch); under emulation that alone takes minutes.
rm -f /var/lib/man-db/auto-update
# Stage 2: the tunnel's DNS without systemd-resolved goes to Debian's
# resolvconf, installed in the guest only (in the same dpkg run: one reading
# of the package database).
extra=()
[ "$STAGE2" = 1 ] && extra=("$DEBS"/lsb-base_*.deb "$DEBS"/resolvconf_*.deb)
dpkg --force-depends -i "${extra[@]}" "$DEB" >"$W/dpkg.log" 2>&1 ||
  { cat "$W/dpkg.log"; give_up "dpkg -i $(basename "$DEB") failed"; }
check "the package is installed" test "$(dpkg-query -W -f='${Status}' veltrane)" = "install ok installed"
if [ "$STAGE2" = 1 ]; then
  check "resolvconf is installed in the guest" test "$(dpkg-query -W -f='${Status}' resolvconf)" = "install ok installed"
  mkdir -p /run/resolvconf/interface
fi
check "the package's postinst made the group veltrane-tunnel" getent group veltrane-tunnel
for program in /usr/bin/veltrane-cli /usr/bin/veltrane-reg /usr/sbin/veltrane-tunneld; do
  [ -x "$program" ] || give_up "the package did not install $program"
done
UNIT=/usr/lib/systemd/system/veltrane-tunneld.service
[ -f "$UNIT" ] || UNIT=/lib/systemd/system/veltrane-tunneld.service
EXEC_START=$(sed -n 's/^ExecStart=//p' "$UNIT")
[ -n "$EXEC_START" ] || give_up "no ExecStart in $UNIT"
RUNTIME_DIR=/run/$(sed -n 's/^RuntimeDirectory=//p' "$UNIT")
RUNTIME_MODE=$(sed -n 's/^RuntimeDirectoryMode=//p' "$UNIT")
useradd -m -G veltrane-tunnel "$USER_NAME" || give_up "useradd $USER_NAME failed"
USER_ID=$(id -u "$USER_NAME")
mkdir -p "/run/user/$USER_ID" && chown "$USER_NAME:" "/run/user/$USER_ID" && chmod 700 "/run/user/$USER_ID"

# --- Two namespaces joined by veth ------------------------------------------
ip netns add "$GW" && ip netns add "$CL" &&
  ip link add vtgw0 type veth peer name vtcl0 &&
  ip link set vtgw0 netns "$GW" && ip link set vtcl0 netns "$CL" &&
  ip -n "$GW" addr add "$GW_IP/24" dev vtgw0 && ip -n "$CL" addr add "$CL_IP/24" dev vtcl0 &&
  ip -n "$GW" link set vtgw0 up && ip -n "$CL" link set vtcl0 up &&
  ip -n "$GW" link set lo up && ip -n "$CL" link set lo up &&
  ip -n "$GW" link add inner0 type dummy && ip -n "$GW" addr add "$INNER_IP/24" dev inner0 &&
  ip -n "$GW" link set inner0 up &&
  ip -n "$CL" route add default via "$GW_IP" dev vtcl0 || give_up "the namespaces cannot be made"
# The client's default route leads outside (here through the gateway's
# address, as through any router); filter routes are judged against it.
# The gateway forwards between the tunnel and its inner network.
in_gw sysctl -qw net.ipv4.ip_forward=1

# --- The gateway: strongSwan, xl2tpd as LNS, pppd with MS-CHAPv2 ------------
mkdir -p "$W/gw"
hex_psk=0x$(printf '%s' "$PSK" | od -An -tx1 | tr -d ' \n')
cat >"$W/gw/strongswan.conf" <<EOF
charon-systemd {
  journal { default = -1 }
  filelog { gw { path = $W/gw/charon.log
    default = 1
    flush_line = yes } }
}
charon {
  load_modular = yes
  install_routes = no
  plugins {
    include /etc/strongswan.d/charon/*.conf
    vici { socket = unix://$W/gw/charon.vici }
    resolve { load = no }
  }
}
EOF
cat >"$W/gw/swanctl.conf" <<EOF
connections {
  l2tp-gw {
    version = 1
    local_addrs = $GW_IP
    proposals = aes256-sha256-modp2048,aes128-sha1-modp2048
    local { auth = psk }
    remote { auth = psk }
    children { l2tp { mode = transport
      local_ts = dynamic[udp/1701]
      remote_ts = dynamic[udp/1701]
      esp_proposals = aes256-sha256,aes128-sha1 } }
  }
}
secrets { ike-gw { secret = $hex_psk } }
EOF
cat >"$W/gw/xl2tpd.conf" <<EOF
[global]
port = 1701
listen-addr = $GW_IP

[lns default]
ip range = ${POOL_PREFIX}10-${POOL_PREFIX}20
local ip = $POOL_LOCAL
require authentication = yes
name = vt-gateway
pppoptfile = $W/gw/options.lns
length bit = yes
EOF
cat >"$W/gw/options.lns" <<EOF
name vt-gateway
require-mschap-v2
refuse-pap
refuse-chap
refuse-mschap
refuse-eap
ms-dns $DNS_IP
noccp
nodefaultroute
mtu 1400
mru 1400
lcp-echo-interval 5
lcp-echo-failure 3
logfile $W/gw/pppd.log
EOF
: >"$W/gw/l2tp-secrets"
chmod 600 "$W/gw"/*
# pppd reads its secrets from /etc/ppp (the guest's overlay: the host's
# file is untouched).
printf '"%s" vt-gateway "%s" *\n' "$PPP_USER" "$PPP_PASSWORD" >/etc/ppp/chap-secrets
chmod 600 /etc/ppp/chap-secrets

STRONGSWAN_CONF="$W/gw/strongswan.conf" ip netns exec "$GW" /usr/sbin/charon-systemd >"$W/gw/charon.out" 2>&1 &
gw_swanctl() { in_gw swanctl "$@" --uri "unix://$W/gw/charon.vici"; }
wait_for 60 "the gateway's charon takes its configuration" \
  gw_swanctl --load-all --noprompt --file "$W/gw/swanctl.conf" || finish
in_gw xl2tpd -D -c "$W/gw/xl2tpd.conf" -s "$W/gw/l2tp-secrets" -p "$W/gw/xl2tpd.pid" -C "$W/gw/l2tp-control" \
  >"$W/gw/xl2tpd.log" 2>&1 &
wait_for 20 "the gateway's xl2tpd is ready" test -p "$W/gw/l2tp-control" || finish
# The inner network's TCP service: an echo server on every address of the
# gateway (busybox nc, one shell per connection).
printf '#!/bin/sh\nread -r line\necho "echo $line"\n' >"$W/gw/echo.sh"
chmod 755 "$W/gw/echo.sh"
in_gw busybox nc -ll -p 7007 -e "$W/gw/echo.sh" >"$W/gw/echo.log" 2>&1 &

# --- The client: the helper as its unit starts it, orchsim on loopback -------
mkdir -p "$RUNTIME_DIR" && chmod "${RUNTIME_MODE:-0755}" "$RUNTIME_DIR"
# shellcheck disable=SC2086  # the unit's command line, split as systemd would (no quoting in it)
in_cl $EXEC_START >"$W/tunneld.log" 2>&1 &
TUNNELD_PID=$!
wait_for 20 "the helper listens on its socket" test -S "$RUNTIME_DIR/tunneld.sock" || finish

cat >"$W/scenario.json" <<EOF
{
  "credentialMaxSkewSeconds": 8640000,
  "customers": {
    "$CUSTOMER": {
      "id": 10001,
      "accounts": {"$ACCOUNT": {"password": "$ACCOUNT_PASSWORD"}},
      "connect": {"mode": "VCPE", "gateway": "$GW_IP", "readyAfterPolls": 0,
                  "ipsecName": "$PPP_USER", "ipsecPassword": "$PPP_PASSWORD", "psk": "$PSK",
                  "fields": {"heartbeatInterval": 3}},
      "filterList": {"siteTemplateId": "vm", "version": 1, "ipSetMode": 1,
                     "whiteIpSet": ["$INNER_NET"], "blackIpSet": ["$BLACK_NET"]}
    }
  }
}
EOF
in_cl "$BIN/orchsim" --listen 127.0.0.1:0 --scenario "$W/scenario.json" --state-dir "$W/orchsim" \
  >"$W/orchsim.out" 2>"$W/orchsim.log" &
wait_for 30 "orchsim is up" grep -q '^http' "$W/orchsim.out" || finish
ORCH=$(head -n1 "$W/orchsim.out")
admin() { in_cl curl -sf -X "$1" --data "$3" -H 'Content-Type: application/json' "$ORCH$2"; }

as_user() {
  in_cl setpriv --reuid="$USER_NAME" --regid="$USER_NAME" --init-groups \
    env -i HOME="/home/$USER_NAME" XDG_RUNTIME_DIR="/run/user/$USER_ID" PATH=/usr/bin:/bin LANG=C.UTF-8 "$@"
}
# No datapath service runs (none does on a machine with the package only):
# in the remote-access modes the helper is the route object.
for name in AuthDirectoryPrimary AuthDirectoryBackup; do
  as_user veltrane-reg set "$name" sz "$ORCH/api/mobile/v1/orchinfo" >/dev/null || give_up "veltrane-reg set $name failed"
done
login_out=$(echo "$ACCOUNT_PASSWORD" | as_user veltrane-cli login --customer "$CUSTOMER" --user "$ACCOUNT" --password-stdin 2>&1)
[ $? -eq 0 ] || { echo "$login_out"; give_up "veltrane-cli login failed"; }
pass "veltrane-cli login as $USER_NAME (group veltrane-tunnel)"

# --- Checks ------------------------------------------------------------------
tunnel_pids() { ip netns pids "$CL" | while read -r pid; do
  case "$(cat "/proc/$pid/comm" 2>/dev/null)" in charon-systemd|xl2tpd|pppd|swanctl) echo "$pid" ;; esac; done; }
ppp_address() { ip -n "$CL" -4 -o addr show dev PEXLIN 2>/dev/null | awk '{print $4}' | cut -d/ -f1; }
in_pool() { local a; a=$(ppp_address); [ -n "$a" ] && [ "${a%.*}." = "$POOL_PREFIX" ] && [ "${a##*.}" -ge 10 ] && [ "${a##*.}" -le 20 ]; }
echo_reply() { in_cl busybox timeout 10 busybox nc "$1" 7007 <<<"hello $1" 2>/dev/null | grep -qx "echo hello $1"; }
# "received 1.5 KiB" of a status line, in bytes.
received_bytes() {
  sed -n 's/.*received \([0-9.]*\) \([KMG]*i*B\).*/\1 \2/p' |
    awk '{m = ($2 ~ /^K/) ? 1024 : ($2 ~ /^M/) ? 1048576 : ($2 ~ /^G/) ? 1073741824 : 1; printf "%d", $1 * m}'
}
# The received bytes of the connect's last status line.
last_received() { grep -a 'received' "$W/connect.out" | tail -n1 | received_bytes; }
received_above() { local got; got=$(last_received); [ -n "$got" ] && [ "$got" -gt "$1" ]; }
# What `veltrane-cli status`, another process, reads from the interface.
status_received() { as_user veltrane-cli status 2>/dev/null | grep -a 'from the interface PEXLIN' | received_bytes; }
status_above() { local got; got=$(status_received); [ -n "$got" ] && [ "$got" -gt "$1" ]; }
esp_bytes_counted() { ip -n "$CL" -s xfrm state | grep -Eq '(^|[^0-9])[1-9][0-9]*\(bytes\)'; }
gone() { ! kill -0 "$1" 2>/dev/null; }
gateway_has_no_sa() { ! gw_swanctl --list-sas | grep -q ESTABLISHED; }
connected_count() { grep -c ' -> connected' "$W/connect.out"; }
ifindex() { ip -n "$CL" -o link show PEXLIN 2>/dev/null | cut -d: -f1; }
# After a drop: PEXLIN gone, or the connect's step left "connected".
left_connected() { ! ip -n "$CL" link show PEXLIN >/dev/null 2>&1 || grep -q 'step: connected -> ' "$W/connect.out"; }
connected_again() { [ "$(connected_count)" -gt "$1" ] && [ -n "$(ppp_address)" ]; }
rebuilt() { connected_again "$1" && [ -n "$(ifindex)" ] && [ "$(ifindex)" != "$2" ]; }
no_dns_record() { ! grep -qs "$DNS_IP" /run/resolvconf/interface/*; }
connected_or_ended() { grep -q ' -> connected' "$W/connect.out" || gone "$1"; }
nothing_left() {
  [ -z "$(ip -n "$CL" xfrm state)" ] && [ -z "$(ip -n "$CL" xfrm policy)" ] &&
    ! ip -n "$CL" link show PEXLIN >/dev/null 2>&1 && [ -z "$(tunnel_pids)" ] &&
    [ -z "$(ls -A "$RUNTIME_DIR/sessions" 2>/dev/null)" ]
}

# VCPE runs with the white list (ipSetMode 1: only the inner network through
# the tunnel), DCPE with the black list alone (-1: the entry routes by
# default through the tunnel only while the white list is empty, the
# black-listed network stays outside); a new version each, so the client
# fetches the list again.
ip_set_mode() { [ "$1" = VCPE ] && echo 1 || echo -1; }
white_list() { [ "$1" = VCPE ] && echo "[\"$INNER_NET\"]" || echo "[]"; }
connect_once() {  # mode
  local mode=$1 start
  FILTER_VERSION=$((${FILTER_VERSION:-0} + 1))
  admin PATCH /__admin/scenario "{\"customers\":{\"$CUSTOMER\":{\"connect\":{\"mode\":\"$mode\"},
    \"filterList\":{\"version\":$FILTER_VERSION,\"ipSetMode\":$(ip_set_mode "$mode"),\"whiteIpSet\":$(white_list "$mode")}}}}" >/dev/null ||
    { bad "$mode: orchsim did not take the mode"; return 1; }
  ROUTES_BEFORE=$(ip -n "$CL" route show table main)
  start=$(now)
  as_user veltrane-cli connect --interval-ms 500 --follow-log >"$W/connect.out" 2>&1 &
  CONNECT_PID=$!
  if ! wait_for 150 "$mode: veltrane-cli connect is connected" connected_or_ended "$CONNECT_PID" ||
    ! grep -q ' -> connected' "$W/connect.out"; then
    bad "$mode: the connect ended without a connection"
    tail -n 30 "$W/connect.out"
    return 1
  fi
  log "$mode: dial time $(elapsed "$start")s (connect command to connected)"
}

disconnect_once() {  # mode
  local mode=$1 out
  out=$(as_user veltrane-cli disconnect 2>&1)
  if contains "$out" "has ended"; then pass "$mode: veltrane-cli disconnect"; else bad "$mode: disconnect: $out"; fi
  wait_for 30 "$mode: the connect command ends" gone "$CONNECT_PID"
  check "$mode: the connect command reports a clean disconnect" grep -q "Disconnect finished with code 0" "$W/connect.out"
  wait_for 30 "$mode: no SA, policy, ppp interface, helper session folder or daemon is left" nothing_left ||
    { ip -n "$CL" xfrm state; ip -n "$CL" link show; ls -la "$RUNTIME_DIR/sessions"; ps -ef | grep -E 'charon|xl2tpd|pppd' | grep -v grep; }
  wait_for 20 "$mode: the gateway's IKE SA is gone" gateway_has_no_sa
  check "$mode: the helper still runs" kill -0 "$TUNNELD_PID"
}

stage1_checks() {  # mode
  local mode=$1 sas states before after
  states=$(ip -n "$CL" xfrm state)
  if contains "$states" "proto esp" && contains "$states" "mode transport"; then
    pass "$mode: ESP SAs in transport mode in the client's kernel"
  else bad "$mode: no ESP SA in the client's kernel: $states"; fi
  sas=$(gw_swanctl --list-sas 2>&1)
  if contains "$sas" "ESTABLISHED, IKEv1" && contains "$sas" "INSTALLED, TRANSPORT"; then
    pass "$mode: the gateway holds the IKE and ESP SAs"
  else bad "$mode: the gateway's SAs: $sas"; fi
  if in_pool; then pass "$mode: PEXLIN has $(ppp_address) from the pool"; else bad "$mode: PEXLIN's address: '$(ppp_address)'"; fi
  before=$(last_received)
  status_before=$(status_received)
  check "$mode: ping through the tunnel to the gateway's end" in_cl busybox ping -c 3 -W 5 "$POOL_LOCAL"
  check "$mode: a TCP exchange through the tunnel" echo_reply "$POOL_LOCAL"
  wait_for 10 "$mode: the connect's counters rise (from ${before:-0} bytes received)" received_above "${before:-0}"
  after=$(last_received)
  log "$mode: received ${before:-?} -> ${after:-?} bytes"
  wait_for 10 "$mode: veltrane-cli status reads rising counters from PEXLIN (${status_before:-none} before)" \
    status_above "${status_before:-0}"
  check "$mode: the ESP SAs counted bytes" esp_bytes_counted
}

# The issue-22 features that land after this test: filter routes on the
# tunnel, the tunnel's DNS, lost-link detection and reconnect.
stage2_checks() {  # mode
  local mode=$1 route record
  local black_way inner_way gateway_way
  inner_way=$(in_cl ip -o route get "$INNER_IP" 2>&1)
  black_way=$(in_cl ip -o route get "${BLACK_NET%.0/24}.1" 2>&1)
  gateway_way=$(in_cl ip -o route get "$GW_IP" 2>&1)
  if [ "$(ip_set_mode "$mode")" = 1 ]; then
    route=$(ip -n "$CL" route show "$INNER_NET")
    if contains "$route" "dev PEXLIN"; then pass "$mode: the white-listed $INNER_NET is routed through PEXLIN"
    else bad "$mode: the white-listed $INNER_NET has no route through PEXLIN: '$route'"; fi
  elif contains "$(ip -n "$CL" route show default)" "dev PEXLIN"; then
    pass "$mode: with the black list in force the default route goes through PEXLIN"
  else bad "$mode: the default route does not go through PEXLIN: $(ip -n "$CL" route show default)"; fi
  if contains "$inner_way" "dev PEXLIN"; then pass "$mode: the inner network is reached through PEXLIN"
  else bad "$mode: the inner network's way: $inner_way"; fi
  if contains "$black_way" "dev vtcl0"; then pass "$mode: the black-listed $BLACK_NET stays outside the tunnel"
  else bad "$mode: the black-listed $BLACK_NET's way: $black_way"; fi
  if contains "$gateway_way" "dev vtcl0"; then pass "$mode: the gateway is reached outside the tunnel"
  else bad "$mode: the gateway's way: $gateway_way"; fi
  check "$mode: ping reaches the inner network through the tunnel" in_cl busybox ping -c 3 -W 5 "$INNER_IP"
  check "$mode: a TCP exchange with the inner network" echo_reply "$INNER_IP"
  # The helper's own record (pppd's Debian hook writes "PEXLIN.pppd" besides).
  record=/run/resolvconf/interface/PEXLIN.veltrane
  if grep -qs "^nameserver $DNS_IP\$" "$record"; then
    pass "$mode: the helper's resolvconf record holds the link's DNS server $DNS_IP"
  else bad "$mode: no resolvconf record PEXLIN.veltrane with $DNS_IP: $(ls /run/resolvconf/interface 2>&1)"; fi

  # A lost link: the gateway's pppd goes; the client notices and dials again.
  local first_address lines
  lines=$(grep -c ' -> connected' "$W/connect.out")
  for pid in $(ip netns pids "$GW"); do [ "$(cat "/proc/$pid/comm")" = pppd ] && kill -KILL "$pid"; done
  wait_for 60 "$mode: the lost link is noticed (the connect leaves the connected step)" left_connected "$lines"
  wait_for 120 "$mode: the client reconnects once the gateway answers again" connected_again "$lines"
  check "$mode: traffic flows again after the reconnect" echo_reply "$POOL_LOCAL"

  # A server's action 1 (reconnect) rebuilds the tunnel.
  lines=$(grep -c ' -> connected' "$W/connect.out")
  first_address=$(ifindex)
  admin POST /__admin/heartbeat/replies \
    "{\"endpoint\":\"heartbeat\",\"customer\":\"$CUSTOMER\",\"replies\":[{\"actions\":[{\"action\":1,\"reason_en\":\"Policy changed\"}]}]}" \
    >/dev/null || bad "$mode: orchsim did not queue the action"
  wait_for 120 "$mode: a server's action 1 rebuilds the tunnel" rebuilt "$lines" "$first_address"
}

stage2_after() {  # mode
  local mode=$1
  check "$mode: no route of the filter list stays" test -z "$(ip -n "$CL" route show "$INNER_NET")"
  if [ "$(ip -n "$CL" route show table main)" = "$ROUTES_BEFORE" ]; then
    pass "$mode: the routing table is as it was before the connect"
  else bad "$mode: the routing table differs: before '$ROUTES_BEFORE', after '$(ip -n "$CL" route show table main)'"; fi
  check "$mode: the resolvconf record is removed" no_dns_record
}

for mode in $MODES; do
  log "== $mode"
  if connect_once "$mode"; then
    stage1_checks "$mode"
    [ "$STAGE2" = 1 ] && stage2_checks "$mode"
    disconnect_once "$mode"
    [ "$STAGE2" = 1 ] && stage2_after "$mode"
  else
    as_user veltrane-cli disconnect >/dev/null 2>&1
  fi
  cp "$W/connect.out" "$W/connect-$mode.out"
done
log "whole guest test $(elapsed "$T0")s"
finish
