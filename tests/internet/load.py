#!/usr/bin/env python3
"""The load test of one match server on this machine: scripts/serve.sh on 127.0.0.1 (mosquitto
and coturn), then, bounded in count and time:

1. rooms, while the matches of 2. run: a lobby of open rooms held throughout; many more rooms
   opened, listed, joined (join and answer through the inboxes) and closed, several at once, as
   the game's flow does it;
2. relayed matches: TURN clients (coturn's own turnutils_uclient) exchanging small packets with
   their peers at a match's rate, 60 a second each way, through the relay; meanwhile a probe
   measures a packet's round trip through the relay and straight, on the same host.

It prints a report: rooms an hour, relayed matches at once, each server program's share of a core
(from /proc/PID/stat), the relay's added time per packet and the traffic, each beside its target.
It fails only when the server does not do the work (rooms not seen, joins lost, relayed packets
lost); the figures are reported, not asserted.

Usage: load.py [--rooms N] [--lobby N] [--at-once N] [--pairs N] [--seconds S] [--both-relayed]
"""
import argparse
import asyncio
import multiprocessing
import os
import queue
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from match_server import Failure, MatchServer, check, failed, free_port, wait_for

HOST = "127.0.0.1"
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User and system time of a process, all its threads, in seconds."""
    with open(f"/proc/{pid}/stat") as text:
        fields = text.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


class CpuMeter:
    def __init__(self, pids):
        self.pids = pids
        self.start = {name: cpu_seconds(pid) for name, pid in pids.items()}
        self.began = time.monotonic()

    def shares(self):
        """Each program's share of one core since the meter began."""
        wall = time.monotonic() - self.began
        return {name: (cpu_seconds(pid) - self.start[name]) / wall
                for name, pid in self.pids.items()}


# --- rooms ------------------------------------------------------------------------------------

def mqtt():
    import paho.mqtt.client as client_module
    return client_module


def client(name, port, will_topic=None):
    module = mqtt()
    connection = module.Client(client_id=os.urandom(16).hex(), clean_session=True)
    connection.username_pw_set(name)
    if will_topic:
        connection.will_set(will_topic, b"", qos=0, retain=True)
    connected = threading.Event()
    connection.on_connect = lambda c, u, f, rc: connected.set() if rc == 0 else None
    connection.connect(HOST, port, keepalive=60)
    connection.loop_start()
    if not connected.wait(20):
        raise Failure(f"a client of the load test could not connect as {name}")
    return connection


def signed_size_ad(name):
    """An ad-sized payload (the game's ad is about 200 bytes with its signature)."""
    return b"KVRM" + bytes.fromhex(name) + os.urandom(180)


def open_room(port, lister_seen, timings, failures):
    """One room's life: host opens it, a guest finds it in the list, joins, is answered, and the
    host clears the room."""
    host_name, guest_name = os.urandom(16).hex(), os.urandom(16).hex()
    room = f"kelvaro/1/room/{host_name}"
    began = time.monotonic()
    host = guest = None
    try:
        host = client(host_name, port, will_topic=room)
        joined, answered, listed = threading.Event(), threading.Event(), threading.Event()

        def host_message(c, u, message):
            if message.topic == f"kelvaro/1/to/{host_name}/{guest_name}":
                c.publish(f"kelvaro/1/to/{guest_name}/{host_name}", b"KVRM answer" * 20)
                joined.set()
        host.on_message = host_message
        host.subscribe(f"kelvaro/1/to/{host_name}/+")
        host.publish(room, signed_size_ad(host_name), retain=True)

        guest = client(guest_name, port)

        def guest_message(c, u, message):
            if message.topic == room and message.payload:
                listed.set()
            elif message.topic == f"kelvaro/1/to/{guest_name}/{host_name}":
                answered.set()
        guest.on_message = guest_message
        guest.subscribe(f"kelvaro/1/to/{guest_name}/+")
        guest.subscribe("kelvaro/1/room/+")
        if not listed.wait(20):
            raise Failure("a guest did not find the room in the list")
        for _ in range(100):  # QoS 0: a join may be lost; the game sends it again likewise
            guest.publish(f"kelvaro/1/to/{host_name}/{guest_name}", b"KVRM join" * 40)
            if answered.wait(0.2):
                break
        if not answered.is_set():
            raise Failure("a join was not answered")
        host.publish(room, b"", retain=True)
        lister_seen.wait_for_room(host_name, 20)
        timings.append(time.monotonic() - began)
    except Failure as failure:
        failures.append(str(failure))
    finally:
        for connection in (host, guest):
            if connection:
                connection.disconnect()
                connection.loop_stop()


class Lister:
    """One client watching the list, as a player on the Find a match screen."""

    def __init__(self, port):
        self.lock = threading.Condition()
        self.seen = set()
        self.cleared = set()
        self.connection = client(os.urandom(16).hex(), port)
        self.connection.on_message = self.message
        self.connection.subscribe("kelvaro/1/room/+")

    def message(self, c, u, message):
        name = message.topic.rsplit("/", 1)[1]
        with self.lock:
            (self.seen if message.payload else self.cleared).add(name)
            self.lock.notify_all()

    def wait_for_room(self, name, seconds):
        with self.lock:
            if not self.lock.wait_for(lambda: name in self.seen and name in self.cleared, seconds):
                raise Failure("the list did not show a room open and then closed")

    def stop(self):
        self.connection.disconnect()
        self.connection.loop_stop()


def rooms_phase(server, rooms, lobby_size, at_once):
    port = server.broker_port
    lobby = []
    for _ in range(lobby_size):
        name = os.urandom(16).hex()
        connection = client(name, port, will_topic=f"kelvaro/1/room/{name}")
        connection.publish(f"kelvaro/1/room/{name}", signed_size_ad(name), retain=True)
        lobby.append(connection)
    lister = Lister(port)
    timings, failures = [], []
    meter = CpuMeter(server.pids())
    began = time.monotonic()
    deadline = began + 120
    done = 0
    while done < rooms and time.monotonic() < deadline:
        batch = [threading.Thread(target=open_room, args=(port, lister, timings, failures))
                 for _ in range(min(at_once, rooms - done))]
        for thread in batch:
            thread.start()
        for thread in batch:
            thread.join(60)
        done += len(batch)
    seconds = time.monotonic() - began
    shares = meter.shares()
    lister.stop()
    for connection in lobby:
        connection.disconnect()
        connection.loop_stop()
    check(not failures, f"every room was listed, joined, answered and closed "
                        f"({len(timings)} of {done}; {failures[:3]})")
    return {"rooms": len(timings), "seconds": seconds, "per_hour": len(timings) / seconds * 3600,
            "median_room_s": statistics.median(timings) if timings else 0,
            "broker_core": shares.get("mosquitto", 0), "lobby": lobby_size}


# --- relayed matches --------------------------------------------------------------------------

def start_uclient(server, pairs, seconds, both_relayed, peer_port):
    """A relayed match's traffic for each of pairs matches: 48-byte packets every 16 ms (a
    match's 60 a second) each way. As a relayed match usually runs, one side is on the relay and
    the other sends to its relayed address: a TURN client each, whose packets coturn's own echo
    peer (turnutils_peer) returns, one for one. both_relayed: each match's two sides are TURN
    clients sending to each other's relayed address (-y), every packet crossing the relay twice."""
    count = int(seconds * 1000 / 16)
    args = ["turnutils_uclient", "-c", "-n", str(count), "-l", "48", "-z", "16",
            "-u", "kelvaro", "-w", server.turn_password(), "-p", str(server.turn_port)]
    if both_relayed:
        args += ["-y", "-m", str(2 * pairs)]
    else:
        args += ["-m", str(pairs), "-e", HOST, "-r", str(peer_port)]
    out = tempfile.TemporaryFile(mode="w+")
    return subprocess.Popen([*args, HOST], stdout=out, stderr=subprocess.STDOUT), out, count


async def allocate_probe_relay(server, protocol):
    """The probe's TURN allocation, from a socket of its own. On a loaded machine the client's
    retransmitted requests can cross the server's late answers, and the server then refuses the
    allocation as mismatched (437) or the exchange times out; a new socket is a new allocation, so
    a few attempts are made before giving up."""
    from aioice import stun
    from aioice.turn import create_turn_endpoint
    attempts = 5
    for attempt in range(1, attempts + 1):
        try:
            transport, _ = await create_turn_endpoint(
                protocol, server_addr=(HOST, server.turn_port), username="kelvaro",
                password=server.turn_password())
            return transport
        except (stun.TransactionFailed, stun.TransactionTimeout) as failure:
            if attempt == attempts:
                raise
            print(f"the probe's allocation failed ({failure}); trying again from a new socket",
                  file=sys.stderr)


async def probe(server, seconds):
    """Round trips of a small packet, 60 a second, to an echo on this host: through the relay
    (one TURN allocation; the echo answers the relayed address) and straight."""
    loop = asyncio.get_running_loop()
    pending = {}
    times = {"relay": [], "direct": []}

    class Echo(asyncio.DatagramProtocol):
        def connection_made(self, transport):
            self.transport = transport

        def datagram_received(self, data, addr):
            self.transport.sendto(data, addr)

    class Probe(asyncio.DatagramProtocol):
        def __init__(self, kind):
            self.kind = kind

        def connection_made(self, transport):
            pass

        def datagram_received(self, data, addr):
            sent = pending.pop(data, None)
            if sent is not None:
                times[self.kind].append(time.perf_counter() - sent)

    echo_transport, _ = await loop.create_datagram_endpoint(Echo, local_addr=(HOST, 0))
    echo_address = echo_transport.get_extra_info("sockname")
    relay_transport = await allocate_probe_relay(server, lambda: Probe("relay"))
    direct_transport, _ = await loop.create_datagram_endpoint(lambda: Probe("direct"),
                                                              local_addr=(HOST, 0))
    relay_transport.sendto(b"warm", echo_address)  # the permission and channel, before timing
    await asyncio.sleep(0.5)
    began = time.monotonic()
    number = 0
    while time.monotonic() - began < seconds:
        for kind, transport in (("relay", relay_transport), ("direct", direct_transport)):
            number += 1
            payload = f"{kind} {number}".encode().ljust(48, b".")
            pending[payload] = time.perf_counter()
            transport.sendto(payload, echo_address)
        await asyncio.sleep(1 / 60)
    await asyncio.sleep(0.5)
    relay_transport.close()
    direct_transport.close()
    echo_transport.close()
    return times, number


def relay_phase(server, pairs, seconds, both_relayed, during):
    peer_port = free_port(socket.SOCK_DGRAM)
    peer = subprocess.Popen(["turnutils_peer", "-L", HOST, "-p", str(peer_port)],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    uclient, out, count = start_uclient(server, pairs, seconds, both_relayed, peer_port)
    clients = 2 * pairs if both_relayed else pairs
    try:
        # The clients allocate first, then send; the meter starts once traffic flows.
        def flowing():
            out.flush()
            out.seek(0)
            sent = re.findall(r"tot_send_msgs=(\d+)", out.read())
            return sent and int(sent[-1]) > 0
        wait_for(lambda: flowing() or uclient.poll() is not None, 120, "relayed traffic starts")
        meter = CpuMeter(server.pids())
        alongside = threading.Thread(target=during)
        alongside.start()
        times, probes = asyncio.run(probe(server, min(20, seconds * 0.6)))
        alongside.join(150)
        shares = meter.shares()
        uclient.wait(timeout=seconds * 3 + 120)
    finally:
        for process in (uclient, peer):
            if process.poll() is None:
                process.kill()
                process.wait()
    out.seek(0)
    text = out.read()
    out.close()
    sent = [int(n) for n in re.findall(r"tot_send_msgs=(\d+)", text)]
    received = [int(n) for n in re.findall(r"tot_recv_msgs=(\d+)", text)]
    lost = re.findall(r"Total lost packets (\d+) \(([\d.]+)%\)", text)
    check(sent and sent[-1] == clients * count,
          f"{pairs} relayed matches sent their {clients * count} packets "
          f"({sent[-1] if sent else 0})")
    loss = float(lost[-1][1]) if lost else 100.0
    check(loss < 1.0, f"... and under 1 % was lost through the relay ({loss} %)")
    check(len(times["relay"]) > probes * 0.45 and len(times["direct"]) > probes * 0.45,
          f"the probe's packets came back ({len(times['relay'])} relayed, "
          f"{len(times['direct'])} straight, of {probes // 2} each)")
    relay_ms = statistics.median(times["relay"]) * 1000
    direct_ms = statistics.median(times["direct"]) * 1000
    relay_99 = sorted(times["relay"])[int(len(times["relay"]) * 0.99) - 1] * 1000
    direct_99 = sorted(times["direct"])[int(len(times["direct"]) * 0.99) - 1] * 1000
    return {"pairs": pairs, "both_relayed": both_relayed,
            "received": received[-1] if received else 0, "loss": loss,
            "turn_core": shares.get("coturn", 0), "broker_core": shares.get("mosquitto", 0),
            "relay_ms": relay_ms, "direct_ms": direct_ms, "relay_99": relay_99,
            "direct_99": direct_99,
            "added_ms": max(0.0, (relay_ms - direct_ms) / 2),
            "added_99": max(0.0, (relay_99 - direct_99) / 2)}


def report(rooms, relay):
    def verdict(ok):
        return "ok" if ok else "BELOW TARGET"
    both = relay["turn_core"] + relay["broker_core"]
    lines = [
        "load test of one match server (mosquitto + coturn) on this machine "
        f"({len(os.sched_getaffinity(0))} cores)",
        f"  rooms: {rooms['rooms']} opened, listed, joined and closed in {rooms['seconds']:.1f} s "
        f"beside {rooms['lobby']} open rooms: {rooms['per_hour']:.0f} rooms an hour "
        f"(target 1000) {verdict(rooms['per_hour'] >= 1000)}; a room's life "
        f"{rooms['median_room_s'] * 1000:.0f} ms (median)",
        f"  mosquitto: {relay['broker_core'] * 100:.1f} % of a core "
        f"({rooms['broker_core'] * 100:.1f} % while the rooms churned)",
        f"  relayed matches at once: {relay['pairs']} (target 100) "
        f"{verdict(relay['pairs'] >= 100)}, "
        f"{'both sides' if relay['both_relayed'] else 'one side'} on the relay, "
        f"60 packets a second each way, {relay['loss']:.2f} % lost",
        f"  coturn: {relay['turn_core'] * 100:.1f} % of a core",
        f"  both programs, rooms and matches at once: {both * 100:.1f} % of a core "
        f"(target under 50 %) "
        f"{verdict(both < 0.5)}",
        f"  relay's added time per packet: {relay['added_ms']:.3f} ms median, "
        f"{relay['added_99']:.3f} ms at the 99th percentile (target under 2 ms) "
        f"{verdict(relay['added_ms'] < 2)} (round trip {relay['relay_ms']:.3f} ms relayed, "
        f"{relay['direct_ms']:.3f} ms straight)",
        f"  relay traffic per match: 60 packets of 48 bytes a second each way, "
        f"{60 * 48 / 1000:.1f} KB/s of payload, {60 * (48 + 4 + 28) / 1000:.1f} KB/s with the "
        f"channel, UDP and IP headers, on each side of the relay",
    ]
    print("\n".join(lines), flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rooms", type=int, default=400)
    parser.add_argument("--lobby", type=int, default=100)
    parser.add_argument("--at-once", type=int, default=20)
    parser.add_argument("--pairs", type=int, default=100)
    parser.add_argument("--seconds", type=float, default=30)
    parser.add_argument("--both-relayed", action="store_true")
    options = parser.parse_args()
    for tool in ("mosquitto", "turnserver", "turnutils_uclient"):
        if not shutil.which(tool) and not os.path.exists("/usr/sbin/" + tool):
            print(f"skipped: {tool} is missing (scripts/deps.sh installs it)")
            return 77
    try:
        mqtt()
        import aioice.turn  # noqa: F401 (the probe's TURN client)
    except ImportError as missing:
        print(f"skipped: {missing.name} is missing (scripts/deps.sh installs python3-paho-mqtt "
              "and python3-aioice)")
        return 77
    root = tempfile.mkdtemp(prefix="kelvaro-load-")
    server = None
    try:
        server = MatchServer(os.path.join(root, "server"), HOST, free_port(), free_port(),
                             extra=["--allow-loopback-peers", "--relay-ports", "42000-43999"])
        # The rooms churn while the relayed matches run, one server carrying both at once; in a
        # process of their own, so that their clients' threads do not slow the probe's timing.
        results = multiprocessing.Queue()

        def churn():
            try:
                results.put(rooms_phase(server, options.rooms, options.lobby, options.at_once))
            except Failure as failure:
                results.put({"failure": str(failure)})

        def churn_aside():
            worker = multiprocessing.Process(target=churn)
            worker.start()
            worker.join(150)
            if worker.is_alive():
                worker.kill()
        relay = relay_phase(server, options.pairs, options.seconds, options.both_relayed,
                            churn_aside)
        try:
            rooms = results.get(timeout=5)
        except queue.Empty:
            raise Failure("the rooms did not finish")
        if "failure" in rooms:
            raise Failure(rooms["failure"])
        report(rooms, relay)
        return 0
    except (Failure, subprocess.TimeoutExpired) as failure:
        return failed(failure, [server])
    finally:
        if server:
            server.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
