#!/usr/bin/env bash
# Starts Kelvaro's match server on this machine: mosquitto (rooms and signalling) and coturn
# (STUN and the TURN relay), from the configuration in server/, in the foreground until Ctrl-C.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  cat <<'EOF'
Usage: scripts/serve.sh [options]
  --host ADDR            address to listen on (default: every address of the machine)
  --broker-port N        MQTT port (default 1883)
  --turn-port N          STUN/TURN port, UDP (default 3478)
  --relay-ports MIN-MAX  UDP ports the relay hands out (default 49152-65535)
  --external-ip ADDR     the public address, when the server is behind a NAT router
  --turn-user NAME       TURN user name (default kelvaro)
  --turn-password-file F read the TURN password from F (else $KELVARO_TURN_PASSWORD, else a
                         random one kept in the state folder)
  --state DIR            where the generated settings, logs and password live
                         (default ${XDG_STATE_HOME:-~/.local/state}/kelvaro-server)
  --lan-party            let the relay reach private addresses (players on the server's LAN)
  --allow-loopback-peers let the relay reach 127.0.0.1 (tests on one machine only)
  --no-turn              start the broker alone
  --no-broker            start coturn alone
EOF
}

fail() {
  echo "serve.sh: $*" >&2
  exit 1
}

host=""
broker_port=1883
turn_port=3478
relay_ports="49152-65535"
external_ip=""
turn_user="kelvaro"
password_file=""
state="${XDG_STATE_HOME:-$HOME/.local/state}/kelvaro-server"
lan_party=0
loopback_peers=0
run_broker=1
run_turn=1
while [ $# -gt 0 ]; do
  case "$1" in
    --host) host=${2:?--host needs an address}; shift 2 ;;
    --broker-port) broker_port=${2:?--broker-port needs a number}; shift 2 ;;
    --turn-port) turn_port=${2:?--turn-port needs a number}; shift 2 ;;
    --relay-ports) relay_ports=${2:?--relay-ports needs MIN-MAX}; shift 2 ;;
    --external-ip) external_ip=${2:?--external-ip needs an address}; shift 2 ;;
    --turn-user) turn_user=${2:?--turn-user needs a name}; shift 2 ;;
    --turn-password-file) password_file=${2:?--turn-password-file needs a file}; shift 2 ;;
    --state) state=${2:?--state needs a folder}; shift 2 ;;
    --lan-party) lan_party=1; shift ;;
    --allow-loopback-peers) loopback_peers=1; shift ;;
    --no-turn) run_turn=0; shift ;;
    --no-broker) run_broker=0; shift ;;
    -h|--help) usage; exit 0 ;;
    *) usage >&2; fail "unknown option $1" ;;
  esac
done

# Values go into configuration files line by line: each is checked so that none can add a line.
is_port() { [[ "$1" =~ ^[0-9]{1,5}$ ]] && [ "$1" -ge 1 ] && [ "$1" -le 65535 ]; }
is_port "$broker_port" || fail "--broker-port $broker_port is not a port (1 to 65535)"
is_port "$turn_port" || fail "--turn-port $turn_port is not a port (1 to 65535)"
[[ "$relay_ports" =~ ^([0-9]{1,5})-([0-9]{1,5})$ ]] ||
  fail "--relay-ports $relay_ports is not MIN-MAX"
relay_min=${BASH_REMATCH[1]}
relay_max=${BASH_REMATCH[2]}
{ is_port "$relay_min" && is_port "$relay_max" && [ "$relay_min" -le "$relay_max" ]; } ||
  fail "--relay-ports $relay_ports is not a range of ports"
address_chars='^[0-9A-Fa-f:.]+$'
[ -z "$host" ] || [[ "$host" =~ $address_chars ]] ||
  fail "--host $host is not an IPv4 or IPv6 address"
[ -z "$external_ip" ] || [[ "$external_ip" =~ $address_chars ]] ||
  fail "--external-ip $external_ip is not an IPv4 or IPv6 address"
[[ "$turn_user" =~ ^[A-Za-z0-9._-]{1,64}$ ]] ||
  fail "--turn-user must be 1 to 64 of A-Z a-z 0-9 . _ -"
[ "$run_broker" -eq 1 ] || [ "$run_turn" -eq 1 ] ||
  fail "--no-turn and --no-broker leave nothing to start"

if [ "$run_broker" -eq 1 ]; then
  command -v mosquitto >/dev/null || fail "mosquitto is not installed (apt-get install mosquitto)"
fi
if [ "$run_turn" -eq 1 ]; then
  command -v turnserver >/dev/null || fail "turnserver is not installed (apt-get install coturn)"
fi

# Each client is a connection (and each relayed session a socket or two): as many as allowed.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
umask 077
mkdir -p "$state"
chmod 700 "$state"

# The TURN password: never in the repository, never on a command line, never printed.
password_source=""
if [ "$run_turn" -eq 1 ]; then
  if [ -n "$password_file" ]; then
    [ -r "$password_file" ] || fail "cannot read the TURN password file $password_file"
    turn_password=$(head -n 1 "$password_file")
    password_source=$password_file
  elif [ -n "${KELVARO_TURN_PASSWORD:-}" ]; then
    turn_password=$KELVARO_TURN_PASSWORD
    password_source="the environment (KELVARO_TURN_PASSWORD)"
  else
    password_source="$state/turn-password"
    if [ ! -s "$password_source" ]; then
      # 18 bytes from the kernel's random source (144 bits) as 24 characters.
      head -c 18 /dev/urandom | base64 | tr '+/' '._' >"$password_source.new"
      chmod 600 "$password_source.new"
      mv "$password_source.new" "$password_source"
      echo "serve.sh: made a TURN password for user $turn_user in $password_source"
    fi
    turn_password=$(head -n 1 "$password_source")
  fi
  [[ "$turn_password" =~ ^[A-Za-z0-9._~+/=-]{8,127}$ ]] ||
    fail "the TURN password from $password_source must be 8 to 127 of A-Z a-z 0-9 . _ ~ + / = -"
fi

pids=()
remove_after=()
stop_all() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  for folder in "${remove_after[@]}"; do
    rm -rf "$folder"
  done
}
trap 'stop_all; exit 130' INT
trap 'stop_all; exit 143' TERM
trap 'stop_all' EXIT

listening() {  # protocol (t or u), port
  if [ -n "$host" ]; then
    ss -Hln"$1" "sport = :$2" | grep -qF "$host" && return 0
  fi
  [ -n "$(ss -Hln"$1" "sport = :$2")" ]
}

wait_listening() {  # name, pid, protocol, port, log
  local tries
  for tries in $(seq 100); do
    if ! kill -0 "$2" 2>/dev/null; then
      echo "serve.sh: $1 ended at start; the end of its log ($5):" >&2
      tail -n 5 "$5" >&2 || true
      exit 1
    fi
    if listening "$3" "$4"; then
      return 0
    fi
    sleep 0.1
  done
  echo "serve.sh: $1 is not listening on port $4 after 10 s; the end of its log ($5):" >&2
  tail -n 5 "$5" >&2 || true
  exit 1
}

shown_host=${host:-0.0.0.0}
if [ "$run_broker" -eq 1 ]; then
  if [ "$(id -u)" -eq 0 ]; then
    # Started as root, mosquitto gives root up for its own user before it reads the access list,
    # and a state folder under /root is closed to that user: its two files (nothing secret) go in
    # a folder of their own that lives as long as the server.
    broker_dir=$(mktemp -d /tmp/kelvaro-broker.XXXXXX)
    remove_after+=("$broker_dir")
  else
    broker_dir="$state/broker"
    mkdir -p "$broker_dir"
  fi
  chmod 755 "$broker_dir"
  cp "$here/server/mosquitto.acl" "$broker_dir/mosquitto.acl"
  sed -e "s|^listener .*|listener $broker_port${host:+ $host}|" \
      -e "s|^acl_file .*|acl_file $broker_dir/mosquitto.acl|" \
      "$here/server/mosquitto.conf" >"$broker_dir/mosquitto.conf"
  chmod 644 "$broker_dir/mosquitto.conf" "$broker_dir/mosquitto.acl"
  # Line-buffered, so that its log is there while it runs.
  stdbuf -oL mosquitto -c "$broker_dir/mosquitto.conf" >"$state/mosquitto.log" 2>&1 &
  broker_pid=$!
  pids+=("$broker_pid")
  wait_listening mosquitto "$broker_pid" t "$broker_port" "$state/mosquitto.log"
  echo "serve.sh: broker (mosquitto, pid $broker_pid) on $shown_host:$broker_port," \
       "log $state/mosquitto.log"
fi

if [ "$run_turn" -eq 1 ]; then
  turn_dir="$state/turn"
  mkdir -p "$turn_dir"
  chmod 700 "$turn_dir"
  {
    cat "$here/server/turnserver.conf"
    echo
    echo "# Added by serve.sh"
    echo "listening-port=$turn_port"
    [ -z "$host" ] || echo "listening-ip=$host"
    [ -z "$host" ] || echo "relay-ip=$host"
    [ -z "$external_ip" ] || echo "external-ip=$external_ip"
    echo "min-port=$relay_min"
    echo "max-port=$relay_max"
    echo "log-file=$state/turnserver.log"
    echo "no-stdout-log"
    echo "pidfile=$turn_dir/turnserver.pid"
    echo "userdb=$turn_dir/turndb"
    [ "$loopback_peers" -eq 0 ] || echo "allow-loopback-peers"
    echo "user=$turn_user:$turn_password"
  } >"$turn_dir/turnserver.conf.new"
  if [ "$lan_party" -eq 1 ]; then
    # The private ranges stay open to the relay; multicast and the server itself stay closed.
    grep -v -E '^denied-peer-ip=(10\.|172\.16\.|192\.168\.|100\.64\.|169\.254\.|fc00:|fe80:)' \
      "$turn_dir/turnserver.conf.new" >"$turn_dir/turnserver.conf"
    rm "$turn_dir/turnserver.conf.new"
  else
    mv "$turn_dir/turnserver.conf.new" "$turn_dir/turnserver.conf"
  fi
  if [ "$loopback_peers" -eq 1 ]; then
    sed -i -e '/^denied-peer-ip=127\./d' -e '/^denied-peer-ip=::1$/d' "$turn_dir/turnserver.conf"
  fi
  chmod 600 "$turn_dir/turnserver.conf"
  : >"$state/turnserver.log"
  turnserver -c "$turn_dir/turnserver.conf" >/dev/null 2>>"$state/turnserver.log" &
  turn_pid=$!
  pids+=("$turn_pid")
  wait_listening turnserver "$turn_pid" u "$turn_port" "$state/turnserver.log"
  echo "serve.sh: STUN/TURN (coturn, pid $turn_pid) on $shown_host:$turn_port," \
       "relay ports $relay_ports, user $turn_user, password from $password_source," \
       "log $state/turnserver.log"
fi

echo "serve.sh: the match server is up; Ctrl-C stops it"
# Either program ending ends the server: half a match server is no server.
status=0
wait -n "${pids[@]}" || status=$?
echo "serve.sh: a server program ended (status $status); stopping the other" >&2
exit 1
