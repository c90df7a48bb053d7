#!/usr/bin/env python3
"""Kelvaro online through a simulated internet in network namespaces (root only; skipped
otherwise): a WAN 203.0.113.0/24 with the match server (scripts/serve.sh: mosquitto and coturn),
home networks behind NAT routers:

    router   WAN address     LAN                NAT
    plain    203.0.113.10    192.0.2.0/25       masquerade, ports kept (two homes behind it)
    other    203.0.113.11    198.51.100.0/25    masquerade, ports kept
    strict   203.0.113.12    198.51.100.128/25  masquerade random-fully (symmetric)
    upnp     203.0.113.13    192.0.2.128/25     masquerade, miniupnpd (UPnP-IGD and NAT-PMP)

First the network itself, with standard tools: a STUN binding from each home shows its router's
WAN address (and its own port behind a plain router); random-fully gives one socket different
ports towards different destinations; miniupnpd maps a port that then reaches the home.

Then two copies of the game, computer players and no window, through the match server:
- plain and other routers: a direct path; junk, oversized, forged and stale messages published to
  the rooms meanwhile are ignored with a line each; the match runs to its finish and both replays
  are the same match;
- plain and strict: the relay, with the same result;
- upnp and other: the host's mapped port;
- both behind the plain router: their LAN addresses;
- the broker stopped: one clear line, and a direct join through a forwarded port still works.
The game cases are skipped, in one line, by a game that does not know --host-room.

Usage: internet.py <kelvaro executable> [--network-only] [--case=NAME ...]
(NAME: direct, relayed, mapped, lan, broker-stopped; all of them unless named)
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from match_server import Failure, MatchServer, Subscriber, check, failed, publish, wait_for
from netlab import SERVER_IP, Internet, can_make_namespaces
from online_match import Copy, check_replay  # the online end-to-end run's copy of the game

BROKER_PORT = 1883
TURN_PORT = 3478
MATCH_SECONDS = 180
STUN_PAIR = ("203.0.113.2", "203.0.113.3")
RELAY_PEER = "203.0.113.4"  # coturn's echo peer, for the relay's own proof
STRANGER = "0123456789abcdef" * 2  # the public name the test's bad messages claim


def stun_binding(namespace_prefix, destinations, local_port=0):
    """From one UDP socket in a namespace, a STUN binding request to each destination (address,
    port); returns the (address, port) each saw, from its XOR-MAPPED-ADDRESS."""
    script = r"""
import os, socket, struct, sys
destinations = [(d.split(':')[0], int(d.split(':')[1])) for d in sys.argv[2:]]
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('0.0.0.0', int(sys.argv[1])))
s.settimeout(1.0)
for host, port in destinations:
    seen = '-'
    for attempt in range(5):
        tid = os.urandom(12)
        s.sendto(struct.pack('!HHI', 1, 0, 0x2112A442) + tid, (host, port))
        try:
            data, _ = s.recvfrom(2048)
        except socket.timeout:
            continue
        if data[8:20] != tid:
            continue
        at = 20
        while at + 4 <= len(data):
            kind, size = struct.unpack('!HH', data[at:at + 4])
            value = data[at + 4:at + 4 + size]
            if kind == 0x0020 and size >= 8:
                xport = struct.unpack('!H', value[2:4])[0] ^ 0x2112
                xaddr = struct.unpack('!I', value[4:8])[0] ^ 0x2112A442
                seen = '%s:%d' % (socket.inet_ntoa(struct.pack('!I', xaddr)), xport)
            at += 4 + (size + 3) // 4 * 4
        break
    print(s.getsockname()[1], seen, flush=True)
"""
    done = subprocess.run([*namespace_prefix, sys.executable, "-c", script, str(local_port),
                           *[f"{host}:{port}" for host, port in destinations]],
                          capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        raise Failure(f"STUN client: {done.stderr.strip()}")
    results = []
    for line in done.stdout.split("\n"):
        if line.strip():
            local, seen = line.split()
            results.append((int(local), seen))
    return results


# Answers STUN binding requests on two addresses, ports 3478 and 3479 each, from the address and
# port a CHANGE-REQUEST asks for; bounded to a few hundred requests.
CHANGE_REQUEST_SERVER = r"""
import select, socket, struct, sys
sockets = {}
for address in sys.argv[1:3]:
    for port in (3478, 3479):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.bind((address, port))
        sockets[(address, port)] = s
addresses = sys.argv[1:3]
for _ in range(500):
    ready, _, _ = select.select(list(sockets.values()), [], [], 60)
    if not ready:
        break
    for s in ready:
        data, where = s.recvfrom(2048)
        if len(data) < 20 or data[0:2] != b"\x00\x01":
            continue
        here = s.getsockname()
        flags, at = 0, 20
        while at + 4 <= len(data):
            kind, size = struct.unpack("!HH", data[at:at + 4])
            if kind == 0x0003 and size == 4:
                flags = struct.unpack("!I", data[at + 4:at + 8])[0]
            at += 4 + (size + 3) // 4 * 4
        address = addresses[1 - addresses.index(here[0])] if flags & 4 else here[0]
        port = (3479 if here[1] == 3478 else 3478) if flags & 2 else here[1]
        xaddr = struct.unpack("!I", socket.inet_aton(where[0]))[0] ^ 0x2112A442
        value = struct.pack("!BBHI", 0, 1, where[1] ^ 0x2112, xaddr)
        body = struct.pack("!HH", 0x0020, len(value)) + value
        reply = struct.pack("!HHI", 0x0101, len(body), 0x2112A442) + data[8:20] + body
        sockets[(address, port)].sendto(reply, where)
"""


# Answers the first datagram it gets by the same bytes, then ends (bounded to 20 s).
ECHO_ONCE = r"""
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind((sys.argv[1], int(sys.argv[2])))
s.settimeout(20)
data, where = s.recvfrom(100)
s.sendto(data, where)
print(data.decode(), where[0], flush=True)
"""


def send_until_echoed(net, home, address, port, echo):
    """One datagram from a home to address:port; true once the echo there has answered."""
    net.run(net.homes[home]["ns"], sys.executable, "-c",
            "import socket; s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); "
            f"s.settimeout(0.5); s.sendto(b'hello', ('{address}', {port}))\n"
            "try: s.recvfrom(100)\nexcept OSError: pass", check=False)
    return echo.poll() is not None


def start_miniupnpd(net, folder):
    router = net.routers["upnp"]
    # The WAN here is a documentation range, which the daemon counts as not routable unless STUN
    # shows its address open to the outside: it asks with CHANGE-REQUEST, which needs a server on
    # two addresses and two ports each (the match server's coturn has one). A small one serves.
    for address in STUN_PAIR:
        net.run(net.wan, "ip", "addr", "add", address + "/24", "dev", "br0")
    net.popen(net.wan, [sys.executable, "-c", CHANGE_REQUEST_SERVER, *STUN_PAIR],
              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: stun_binding(net.prefix(router["ns"]), [(STUN_PAIR[0], TURN_PORT)])[0][1]
             != "-", 15, "the CHANGE-REQUEST server answers")
    config = os.path.join(folder, "miniupnpd.conf")
    with open(config, "w") as text:
        text.write(f"""ext_ifname=wan0
listening_ip=lan0
http_port=0
enable_upnp=yes
enable_natpmp=yes
secure_mode=yes
system_uptime=yes
# The WAN here is a documentation range, which the daemon counts as not routable unless a STUN
# server outside says otherwise.
ext_perform_stun=yes
ext_stun_host={STUN_PAIR[0]}
ext_stun_port={TURN_PORT}
upnp_table_name=home_upnp
upnp_nat_table_name=home_upnp
uuid=6b3b2b0c-5f57-4f4e-9d2c-0d1e2f3a4b5c
allow 1024-65535 {router['lan']}/{router['bits']} 1024-65535
deny 0-65535 0.0.0.0/0 0-65535
""")
    ruleset = """table inet home_upnp {
  chain forward {
    type filter hook forward priority 0; policy accept;
    jump miniupnpd
  }
  chain miniupnpd {
  }
  chain prerouting {
    type nat hook prerouting priority -100; policy accept;
    jump prerouting_miniupnpd
  }
  chain postrouting {
    type nat hook postrouting priority 100; policy accept;
    jump postrouting_miniupnpd
  }
  chain prerouting_miniupnpd {
  }
  chain postrouting_miniupnpd {
  }
}
"""
    net.nft(router["ns"], ruleset)
    log = open(os.path.join(folder, "miniupnpd.log"), "w")
    # Its own pid file: the daemon refuses to start while the default one names a live process.
    return net.popen(router["ns"], ["miniupnpd", "-d", "-f", config, "-P",
                                    os.path.join(folder, "miniupnpd.pid")], stdout=log,
                     stderr=subprocess.STDOUT), os.path.join(folder, "miniupnpd.log")


def build_internet(net, root):
    net.router("plain", "192.0.2.1", 25)
    net.router("other", "198.51.100.1", 25)
    net.router("strict", "198.51.100.129", 25, nat="random")
    # Ports kept, as routers with UPnP usually do: the daemon maps the way in only, and a fully
    # random masquerade would send the mapped port's own packets out by another.
    net.router("upnp", "192.0.2.129", 25, answers_from=STUN_PAIR)
    net.home("a1", "plain")
    net.home("a2", "plain")
    net.home("b1", "other")
    net.home("s1", "strict")
    net.home("u1", "upnp")
    server = MatchServer(os.path.join(root, "server"), SERVER_IP, BROKER_PORT, TURN_PORT,
                         prefix=net.prefix(net.wan), extra=["--relay-ports", "50000-50999"])
    return server


def prove_network(net, server, root):
    for home in ("a1", "b1", "s1", "u1"):
        info = net.homes[home]
        router = net.routers[info["router"]]
        [(local, seen)] = stun_binding(net.prefix(info["ns"]), [(SERVER_IP, TURN_PORT)])
        check(seen.startswith(router["wan"] + ":"),
              f"a STUN binding from {home} ({info['address']}) shows its router's {seen}")
        if info["router"] in ("plain", "other"):
            check(seen == f"{router['wan']}:{local}",
                  f"the {info['router']} router keeps the port ({local})")

    # Two homes of one LAN reach each other straight, as through a switch.
    a2 = net.homes["a2"]
    lan_echo = net.popen(a2["ns"], [sys.executable, "-c", ECHO_ONCE, "0.0.0.0", "47000"],
                         stdout=subprocess.PIPE, text=True)
    wait_for(lambda: send_until_echoed(net, "a1", a2["address"], 47000, lan_echo), 15,
             "a packet from one home to the other on their LAN")
    check(True, f"two homes behind one router reach each other on their LAN ({a2['address']})")

    # A second destination for the same socket: a STUN binding to a second coturn port is not
    # on offer, so the socket also asks the broker's neighbour, a plain echo of its address.
    echo = net.popen(net.wan, [sys.executable, "-c", r"""
import socket, struct
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('203.0.113.1', 3480))
for _ in range(200):
    data, where = s.recvfrom(2048)
    if len(data) < 20:
        continue
    address = struct.unpack('!I', socket.inet_aton(where[0]))[0] ^ 0x2112A442
    value = struct.pack('!BBHI', 0, 1, where[1] ^ 0x2112, address)
    body = struct.pack('!HH', 0x0020, len(value)) + value
    s.sendto(struct.pack('!HHI', 0x0101, len(body), 0x2112A442) + data[8:20] + body, where)
"""], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.2)
    for home, symmetric in (("s1", True), ("a1", False)):
        results = stun_binding(net.prefix(net.homes[home]["ns"]),
                               [(SERVER_IP, TURN_PORT), (SERVER_IP, 3480)], local_port=40123)
        ports = [seen.split(":")[1] for _, seen in results]
        if symmetric:
            check(ports[0] != ports[1], f"random-fully gives one socket two ports for two "
                                        f"destinations ({ports})")
        else:
            check(ports[0] == ports[1] == "40123",
                  f"the plain router gives one socket one port for both ({ports})")
    echo.kill()

    # The relay carries a symmetric home's packets to a peer on the WAN and back (coturn's own
    # client and echo peer).
    net.run(net.wan, "ip", "addr", "add", RELAY_PEER + "/24", "dev", "br0")
    peer = net.popen(net.wan, ["turnutils_peer", "-L", RELAY_PEER, "-p", "3480"],
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    done = net.run(net.homes["s1"]["ns"], "turnutils_uclient", "-c", "-n", "20", "-l", "48",
                   "-u", "kelvaro", "-w", server.turn_password(), "-e", RELAY_PEER, "-r", "3480",
                   "-p", str(TURN_PORT), SERVER_IP, check=False, timeout=60)
    peer.kill()
    back = re.findall(r"tot_recv_msgs=(\d+)", done.stdout + done.stderr)
    check(back and int(back[-1]) >= 15, f"the relay carries a symmetric home's packets to a peer "
                                        f"on the WAN and back ({back[-1] if back else 0} of 20)")

    daemon, log_path = start_miniupnpd(net, root)
    u1 = net.homes["u1"]
    upnp = net.routers["upnp"]

    def mapped():
        done = net.run(u1["ns"], "natpmpc", "-g", upnp["lan"], "-a", "45000", "45000", "udp",
                       "120", check=False)
        return "Mapped public port 45000 protocol UDP" in done.stdout and done.stdout
    try:
        wait_for(mapped, 20, "miniupnpd maps a port by NAT-PMP")
    except Failure:
        with open(log_path) as text:
            raise Failure(f"miniupnpd maps no port:\n{text.read()[:3000]}")
    check(True, "miniupnpd maps UDP port 45000 by NAT-PMP")
    # -i: the router counts its documentation-range WAN address as not connected.
    done = net.run(u1["ns"], "upnpc", "-i", "-e", "kelvaro test", "-a", u1["address"], "45001",
                   "45001", "UDP", check=False, timeout=30)
    said = [line for line in done.stdout.splitlines() if "is redirected to internal" in line]
    if not said:
        raise Failure(f"miniupnpd maps no port by UPnP-IGD:\n{done.stdout}{done.stderr}")
    check(True, f"miniupnpd maps a port by UPnP-IGD too: {said[0].strip()}")
    # The mapping carries a packet from the WAN to the home.
    listener = net.popen(u1["ns"], [sys.executable, "-c", r"""
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(('0.0.0.0', 45000))
s.settimeout(20)
data, where = s.recvfrom(100)
print(data.decode(), where[0], flush=True)
"""], stdout=subprocess.PIPE, text=True)
    def arrived():
        net.run(net.wan, sys.executable, "-c", "import socket; socket.socket(socket.AF_INET, "
                f"socket.SOCK_DGRAM).sendto(b'hello', ('{upnp['wan']}', 45000))")
        return listener.poll() is not None
    wait_for(arrived, 15, "a packet to the mapped port reaches the home")
    check("hello" in listener.stdout.read(), "a packet to the mapped port reaches the home")
    return daemon


class GameCopy(Copy):
    """One copy of the game inside a home namespace, with its own folders and settings."""

    def __init__(self, net, root, name, home, args, turn_password):
        self.folder = os.path.join(root, name)
        self.data = os.path.join(self.folder, "data")
        runtime = os.path.join(self.folder, "run")
        os.makedirs(os.path.join(self.data, "kelvaro"))
        os.makedirs(runtime, mode=0o700)
        settings = os.path.join(self.data, "kelvaro", "online.conf")
        with open(os.open(settings, os.O_WRONLY | os.O_CREAT, 0o600), "w") as text:
            text.write(f"server = {SERVER_IP}:{BROKER_PORT}\nturn_user = kelvaro\n"
                       f"turn_password = {turn_password}\n")
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                   XDG_DATA_HOME=self.data, XDG_CONFIG_HOME=self.data, XDG_RUNTIME_DIR=runtime)
        self.out_path = os.path.join(self.folder, "stdout")
        self.err_path = os.path.join(self.folder, "stderr")
        self.out = open(self.out_path, "w")
        self.err = open(self.err_path, "w")
        self.process = net.popen(net.homes[home]["ns"], [GAME, *args], env=env, stdout=self.out,
                                 stderr=self.err, stdin=subprocess.DEVNULL)


CONNECTED = r"kelvaro: connected (direct|relayed) \((\w+) to (\w+)\), ping (\d+) ms"


def room_match(net, server, root, name, host_home, guest_home, expect, during=None):
    """A room hosted in host_home, joined by its code from guest_home; expect(host_route,
    guest_route) checks the 'connected' lines. Returns both copies after they end."""
    password = server.turn_password()
    host = GameCopy(net, root, name + "-host", host_home,
                    ["--server", f"{SERVER_IP}:{BROKER_PORT}", "--host-room", "--online-cpu", "1",
                     "--start-level", "95", "--one-match"], password)
    guest = None
    try:
        code = wait_for(lambda: host.line(r"kelvaro: room (\d{6})") or
                        host.process.poll() is not None, 60, f"{name}: the host opens a room")
        if not hasattr(code, "group"):
            raise Failure(f"{name}: the host ended ({code}) before its room:\n{host.stderr()}")
        code = code.group(1)
        while_joining = during(host) if during else None
        entered = time.monotonic()
        guest = GameCopy(net, root, name + "-guest", guest_home,
                         ["--server", f"{SERVER_IP}:{BROKER_PORT}", "--join-code", code,
                          "--online-cpu", "2", "--one-match"], password)
        if while_joining:
            joined = threading.Event()
            alongside = threading.Thread(target=while_joining, args=(guest, joined))
            alongside.start()
        routes = []
        for copy in (host, guest):
            found = wait_for(lambda: copy.line(CONNECTED) or copy.process.poll() is not None,
                             90, f"{name}: both copies connect")
            if found is True:
                raise Failure(f"{name}: {copy.folder} ended unconnected:\n{copy.stderr()}")
            routes.append(found.groups())
        if while_joining:
            joined.set()
            alongside.join(30)
        print(f"{name}: connected {time.monotonic() - entered:.1f} s after the code was entered; "
              f"host {routes[0]}, guest {routes[1]}", flush=True)
        expect(*routes)
        statuses = (host.wait(MATCH_SECONDS), guest.wait(MATCH_SECONDS))
        if statuses != (0, 0):
            raise Failure(f"{name}: the copies ended with {statuses}")
        check(True, f"{name}: both copies saw the match to its finish alike")
        replays = (host.replays(), guest.replays())
        check(len(replays[0]) == 1 and len(replays[1]) == 1, f"{name}: each copy saved its replay")
        lines = [check_replay(files[0]) for files in replays]
        check(lines[0] == lines[1], f"{name}: both replays are the same match: {lines[0]}")
        for line in host.figures() + guest.figures():
            print(f"{name}: {line}", flush=True)
        return host, guest
    except Failure as failure:
        said = "".join(f"\n{copy.folder} said:\n{copy.stdout()}{copy.stderr()}"
                       for copy in (host, guest) if copy)
        raise Failure(f"{failure}{said}")
    finally:
        host.stop()
        if guest:
            guest.stop()


def troublemaker(net, server):
    """Publishes junk, oversized, forged and stale messages to the rooms and the host's inbox,
    from the WAN, built from the host's own ad as the plan of the messages lays it out."""
    def make(host):
        reader = Subscriber(SERVER_IP, BROKER_PORT, "f" * 32, ["kelvaro/1/room/+"],
                            prefix=net.prefix(net.wan))
        try:
            reader.wait_ready()
            ads = wait_for(lambda: [m for m in reader.messages()
                                    if m[0].startswith("kelvaro/1/room/") and m[1]], 10,
                           "the test client sees the host's ad")
        finally:
            reader.stop()
        topic, ad = ads[0]
        host_name = topic.rsplit("/", 1)[1]
        stranger = STRANGER
        prefix = net.prefix(net.wan)
        sends = [
            ("junk", f"kelvaro/1/room/{stranger}", stranger, bytes(random.randrange(256)
                                                                   for _ in range(120))),
            ("junk", f"kelvaro/1/room/{stranger}", stranger, b"KVRM" + b"\x01" * 40),
            ("oversized", f"kelvaro/1/room/{host_name}", host_name, ad + b"\0" * 3000),
            ("dropped by the broker", f"kelvaro/1/room/{host_name}", host_name, ad + b"\0" * 5000),
            ("forged: another's key", f"kelvaro/1/room/{stranger}", stranger, ad),
            ("forged: bad signature", f"kelvaro/1/room/{host_name}", host_name,
             ad[:-1] + bytes([ad[-1] ^ 0x55])),
            ("stale", f"kelvaro/1/room/{host_name}", host_name, ad),
            ("junk join", f"kelvaro/1/to/{host_name}/{stranger}", stranger, b"KVRM" + b"\x02" * 60),
        ]
        for _ in range(3):  # a small flood: still a line per kind at most each second
            for _, topic, user, payload in sends:
                publish(SERVER_IP, BROKER_PORT, user, topic, payload, prefix=prefix)
        # Kept on the stranger's room too, so that the guest finds them when it looks for the
        # code (the forged ad carries the real room's code).
        for _, topic, user, payload in sends:
            if user == stranger and topic.startswith("kelvaro/1/room/"):
                publish(SERVER_IP, BROKER_PORT, user, topic, payload, retain=True, prefix=prefix)
        check(True, f"published {3 * len(sends) + 3} bad messages to the rooms and the inbox")

        def while_joining(guest, joined):
            """A host passes over its own topic, so the copies on it are for the guest: stale
            and tampered ones once it has listed the room, until it names a stale one (or both
            sides are connected)."""
            on_host_topic = [payload for _, topic, _, payload in sends
                             if topic == f"kelvaro/1/room/{host_name}"]
            for _ in range(40):
                if joined.wait(0.25) or "stale" in guest.stderr():
                    return
                for payload in on_host_topic:
                    publish(SERVER_IP, BROKER_PORT, host_name, f"kelvaro/1/room/{host_name}",
                            payload, prefix=prefix)
        return while_joining
    return make


def clear_stranger(net):
    publish(SERVER_IP, BROKER_PORT, STRANGER, f"kelvaro/1/room/{STRANGER}", None, retain=True,
            prefix=net.prefix(net.wan))


def ignored_each(host, guest):
    texts = [copy.stderr().lower() for copy in (host, guest)]
    for word in ("junk", "forged", "stale"):
        check(any(word in text for text in texts), f"the copies name the {word} messages they "
                                                  "ignored")
    for text, side in zip(texts, ("host", "guest")):
        lines = [line for line in text.splitlines()
                 if any(word in line for word in ("junk", "forged", "stale", "oversized"))]
        check(len(lines) <= 12, f"... the {side} in few lines, a flood notwithstanding "
                                f"({len(lines)})")


def direct_case(net, server, root):
    host, guest = room_match(net, server, root, "direct", "a1", "b1",
                             lambda h, g: check(h[0] == "direct" and g[0] == "direct" and
                                                "relay" not in (h[1], h[2], g[1], g[2]),
                                                f"plain routers: a direct path {h} {g}"),
                             during=troublemaker(net, server))
    ignored_each(host, guest)
    clear_stranger(net)


def relayed_case(net, server, root):
    room_match(net, server, root, "relayed", "a1", "s1",
               lambda h, g: check(h[0] == "relayed" and g[0] == "relayed",
                                  f"a symmetric router: the relay {h} {g}"))


def mapped_case(net, server, root):
    room_match(net, server, root, "mapped", "u1", "b1",
               lambda h, g: check(h[0] == "direct" and "mapped" in (h[1], g[2]),
                                  f"a router with UPnP: the host's mapped port {h} {g}"))


def lan_case(net, server, root):
    room_match(net, server, root, "lan", "a1", "a2",
               lambda h, g: check(h[1:3] == ("lan", "lan") and g[1:3] == ("lan", "lan"),
                                  f"one router: the LAN addresses {h} {g}"))


def broker_stopped(net, server, root):
    mosquitto = server.pids()["mosquitto"]
    net.run(net.wan, "kill", str(mosquitto))
    copy = GameCopy(net, root, "nobroker", "a1",
                    ["--server", f"{SERVER_IP}:{BROKER_PORT}", "--host-room", "--one-match"],
                    server.turn_password())
    try:
        wait_for(lambda: "does not answer" in copy.stderr() or copy.process.poll() is not None,
                 60, "the broker stopped: the game says so")
    finally:
        copy.stop()
    text = copy.stderr()
    said = [line for line in text.splitlines() if "does not answer" in line]
    check(len(said) == 1 and f"{SERVER_IP}:{BROKER_PORT}" in said[0],
          f"the broker stopped: one clear line ({text.strip()})")
    # Direct join still works: the host's port forwarded on its router, as the README tells.
    plain = net.routers["plain"]
    host_address = net.homes["a1"]["address"]
    net.nft(plain["ns"], "table ip forward_port {\n  chain prerouting { type nat hook prerouting "
                         "priority dstnat; policy accept;\n"
                         f"    iifname \"wan0\" udp dport 7770 dnat to {host_address}\n"
                         "  }\n}\n")
    host = GameCopy(net, root, "forwarded-host", "a1",
                    ["--host", "7770", "--online-cpu", "1", "--start-level", "95", "--one-match"],
                    server.turn_password())
    guest = GameCopy(net, root, "forwarded-guest", "b1",
                     ["--join", f"{plain['wan']}:7770", "--online-cpu", "2", "--one-match"],
                     server.turn_password())
    try:
        statuses = (host.wait(MATCH_SECONDS), guest.wait(MATCH_SECONDS))
    finally:
        host.stop()
        guest.stop()
    if statuses != (0, 0):
        raise Failure(f"the broker stopped: the direct match ended with {statuses}:\n"
                      f"{host.stderr()}{guest.stderr()}")
    check(True, "the broker stopped: a direct join through the forwarded port plays its match")


# The game's cases in order; the broker-stopped one stops the broker, so it comes last.
GAME_CASES = {"direct": direct_case, "relayed": relayed_case, "mapped": mapped_case,
              "lan": lan_case, "broker-stopped": broker_stopped}


def game_knows_rooms():
    with open(GAME, "rb") as binary:
        return b"--host-room" in binary.read()


def main():
    why = can_make_namespaces()
    if why:
        print(f"skipped: the simulated internet needs network namespaces ({why})")
        return 77
    for tool in ("mosquitto", "turnserver", "miniupnpd", "natpmpc", "upnpc", "mosquitto_pub"):
        if not shutil.which(tool) and not os.path.exists("/usr/sbin/" + tool):
            print(f"skipped: {tool} is missing (scripts/deps.sh installs it)")
            return 77
    root = tempfile.mkdtemp(prefix="kelvaro-internet-")
    net = server = None
    try:
        net = Internet()
        server = build_internet(net, root)
        prove_network(net, server, root)
        if "--network-only" in sys.argv:
            pass
        elif not game_knows_rooms():
            print("skipped: the game cases: this game does not know --host-room yet")
        else:
            chosen = [word.split("=", 1)[1] for word in sys.argv if word.startswith("--case=")]
            for name, case in GAME_CASES.items():
                if not chosen or name in chosen:
                    case(net, server, root)
        print("all simulated internet cases passed")
        return 0
    except (Failure, subprocess.TimeoutExpired) as failure:
        return failed(failure, [server])
    finally:
        if server:
            server.stop()
        if net:
            net.teardown()
        shutil.rmtree(root, ignore_errors=True)


GAME = os.path.abspath(sys.argv[1])

if __name__ == "__main__":
    sys.exit(main())
