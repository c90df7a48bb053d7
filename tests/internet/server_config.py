#!/usr/bin/env python3
"""The match server's shipped configuration, through scripts/serve.sh on 127.0.0.1 and the
servers' own command-line clients:

- the broker's access list: a client writes its own room and a reader sees it; another client
  cannot replace or clear that room, cannot read someone else's inbox, cannot send in a third
  client's name and cannot write another's match stream; the recipient does get what is sent to
  it, and a watcher what the host streams;
- the size limit: a 4 KiB message passes, a 5 KiB one is dropped;
- a host that vanishes (killed, no goodbye) leaves its will behind: its room is cleared;
- coturn relays for the configured user, refuses a wrong password, answers a STUN binding with the
  client's address, and keeps the relay away from the server's own addresses unless told;
- serve.sh keeps the TURN password out of its output, makes it mode 0600, and refuses a bad option;
  Ctrl-C ends both programs, and either ending ends the other.

Usage: server_config.py
"""
import os
import re
import shutil
import stat
import subprocess
import sys
import tempfile

from match_server import (Failure, MatchServer, Subscriber, check, failed, free_port, publish,
                          wait_for, SERVE)

HOST = "127.0.0.1"
ROOM = "kelvaro/1/room/"
INBOX = "kelvaro/1/to/"
STREAM = "kelvaro/1/match/"
ALICE, BOB, CAROL = "a" * 32, "b" * 32, "c" * 32  # public names as the game spells them


def broker_cases(server):
    port = server.broker_port
    reader = Subscriber(HOST, port, CAROL, [ROOM + "+"])
    inbox = Subscriber(HOST, port, ALICE, [INBOX + ALICE + "/+"])
    snoop = Subscriber(HOST, port, BOB, [INBOX + "#", "#"])
    watcher = Subscriber(HOST, port, CAROL, [STREAM + ALICE + "/#"])
    try:
        for client in (reader, inbox, snoop, watcher):
            client.wait_ready()

        publish(HOST, port, BOB, STREAM + ALICE + "/frames", b"bob's frames")
        publish(HOST, port, ALICE, STREAM + ALICE + "/frames", b"alice's frames")
        wait_for(lambda: watcher.payloads(STREAM + ALICE + "/frames"), 10,
                 "a watcher sees the host's match stream")
        check(watcher.payloads(STREAM + ALICE + "/frames") == [b"alice's frames"],
              "only the host writes its match's stream; anyone watches it")

        publish(HOST, port, ALICE, ROOM + ALICE, b"alice's ad", retain=True)
        wait_for(lambda: reader.payloads(ROOM + ALICE) == [b"alice's ad"], 10,
                 "a reader sees the room its host wrote")

        publish(HOST, port, BOB, ROOM + ALICE, b"bob's takeover", retain=True)
        publish(HOST, port, BOB, ROOM + ALICE, None, retain=True)  # and a clearing
        publish(HOST, port, CAROL, INBOX + ALICE + "/" + BOB, b"bob in carol's name")
        publish(HOST, port, BOB, INBOX + ALICE + "/" + BOB, b"bob's join")
        wait_for(lambda: inbox.payloads(INBOX + ALICE + "/" + BOB) == [b"bob's join"], 10,
                 "a client's message reaches the recipient's inbox")
        # Everything above went out before this marker: the broker keeps each client's order.
        marker = Subscriber(HOST, port, CAROL, [ROOM + "+"])
        marker.wait_ready()
        retained = marker.payloads(ROOM + ALICE)
        marker.stop()
        check(retained == [b"alice's ad"],
              "another client can neither replace nor clear a room (the list still holds the ad)")
        check(reader.payloads(ROOM + ALICE) == [b"alice's ad"],
              "a reader of the list never saw the takeover or the clearing")
        check(b"bob in carol's name" not in inbox.payloads(INBOX + ALICE + "/" + BOB),
              "a client cannot send in another client's name")
        check(not [topic for topic, _ in snoop.messages() if topic.startswith(INBOX + ALICE)],
              "a client cannot read another's inbox, even by subscribing to everything")

        big_topic = ROOM + ALICE
        publish(HOST, port, ALICE, big_topic, b"x" * 4096, retain=True)
        publish(HOST, port, ALICE, big_topic, b"y" * 5120, retain=True)
        publish(HOST, port, ALICE, big_topic, b"after", retain=True)
        wait_for(lambda: reader.payloads(big_topic)[-1:] == [b"after"], 10,
                 "the messages after the large ones arrive")
        sizes = [len(payload) for payload in reader.payloads(big_topic)]
        check(4096 in sizes and 5120 not in sizes,
              f"a 4096-byte message passes and a 5120-byte one is dropped (sizes seen {sizes[1:]})")

        publish(HOST, port, ALICE, big_topic, None, retain=True)
        wait_for(lambda: reader.payloads(big_topic)[-1:] == [b""], 10,
                 "a host clears its own room")

        # A host that vanishes: its will (an empty retained message) clears its room.
        host = Subscriber(HOST, port, BOB, [INBOX + BOB + "/+"], will_topic=ROOM + BOB)
        host.wait_ready()
        publish(HOST, port, BOB, ROOM + BOB, b"bob's ad", retain=True)
        wait_for(lambda: reader.payloads(ROOM + BOB) == [b"bob's ad"], 10, "bob's room is open")
        host.stop(hard=True)
        wait_for(lambda: reader.payloads(ROOM + BOB)[-1:] == [b""], 10,
                 "a host killed without a goodbye leaves its will: the room is cleared")
        late = Subscriber(HOST, port, CAROL, [ROOM + "+"])
        late.wait_ready()
        check(not late.payloads(ROOM + BOB), "a later reader finds no trace of the closed room")
        late.stop()
    finally:
        for client in (reader, inbox, snoop, watcher):
            client.stop()


def uclient(server, password, seconds=20):
    """Two clients relaying to each other's relayed addresses through coturn."""
    done = subprocess.run(["turnutils_uclient", "-v", "-y", "-c", "-m", "2", "-n", "30", "-l", "60",
                           "-z", "16", "-u", "kelvaro", "-w", password,
                           "-p", str(server.turn_port), HOST],
                          capture_output=True, text=True, timeout=seconds)
    return done.stdout + done.stderr


def received(output):
    found = re.findall(r"tot_recv_msgs=(\d+)", output)
    return int(found[-1]) if found else 0


def turn_cases(server, strict):
    password = server.turn_password()
    output = uclient(server, password)
    check(received(output) >= 50 and "Cannot complete Allocation" not in output,
          f"coturn relays for the configured user ({received(output)} of 60 messages back)")
    ports = [int(port) for port in re.findall(r"Received relay addr: 127\.0\.0\.1:(\d+)", output)]
    check(ports and all(40000 <= port <= 40999 for port in ports),
          f"the relayed addresses are in --relay-ports ({ports})")
    output = uclient(server, password + "x")
    check("Cannot complete Allocation" in output and received(output) == 0,
          "coturn refuses a wrong password")
    done = subprocess.run(["turnutils_stunclient", "-p", str(server.turn_port), HOST],
                          capture_output=True, text=True, timeout=10)
    check(re.search(r"UDP reflexive addr: 127\.0\.0\.1:\d+", done.stdout + done.stderr),
          "a STUN binding gives the client's own address")
    output = uclient(strict, strict.turn_password())
    check(received(output) == 0,
          "without --allow-loopback-peers the relay does not reach the server's own addresses")


def serve_cases(root):
    server_output = servers[0].output()
    password = servers[0].turn_password()
    check(password not in server_output, "serve.sh never prints the TURN password")
    secret = os.path.join(root, "main", "turn-password")
    mode = stat.S_IMODE(os.stat(secret).st_mode)
    check(mode == 0o600, f"the password file is mode 0600 ({oct(mode)})")
    check(len(password) >= 20, "the password made on first start is long")
    config = os.path.join(root, "main", "turn", "turnserver.conf")
    check(stat.S_IMODE(os.stat(config).st_mode) == 0o600,
          "the TURN settings holding the password are mode 0600")
    for bad in (["--broker-port", "70000"], ["--host", "1.2.3.4\nlistener 1"],
                ["--turn-user", "a:b"], ["--relay-ports", "9-3"], ["--bogus"]):
        done = subprocess.run([SERVE, "--state", os.path.join(root, "bad"), *bad],
                              capture_output=True, text=True, timeout=10)
        check(done.returncode != 0 and done.stderr.strip().startswith(("serve.sh:", "Usage")),
              f"serve.sh refuses {bad!r} in one line")
    party = MatchServer(os.path.join(root, "party"), HOST, free_port(), free_port(),
                        extra=["--no-broker", "--lan-party", "--relay-ports", "45000-45099"])
    servers.append(party)
    with open(os.path.join(root, "party", "turn", "turnserver.conf")) as text:
        denied = [line.split("=", 1)[1] for line in text.read().splitlines()
                  if line.startswith("denied-peer-ip=")]
    check(not [r for r in denied if r.startswith(("10.", "172.16.", "192.168.", "fc00:"))] and
          "127.0.0.0-127.255.255.255" in denied and "::1" in denied,
          f"--lan-party opens the private ranges to the relay, not the server itself ({denied})")
    env = dict(os.environ, KELVARO_TURN_PASSWORD="short")
    done = subprocess.run([SERVE, "--state", os.path.join(root, "bad"), "--no-broker"],
                          capture_output=True, text=True, timeout=10, env=env)
    check(done.returncode != 0 and "KELVARO_TURN_PASSWORD" in done.stderr and
          "short" not in done.stderr, "a too short password is refused without being shown")


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    with open(f"/proc/{pid}/stat") as text:
        return text.read().rsplit(")", 1)[1].split()[0] != "Z"


def stop_cases(root):
    """Ctrl-C ends both programs; either one ending ends the other and serve.sh."""
    server = MatchServer(os.path.join(root, "stopped"), HOST, free_port(), free_port(),
                         extra=["--relay-ports", "44000-44999"])
    servers.append(server)
    pids = server.pids()
    server.stop(reap=False)
    wait_for(lambda: not any(alive(pid) for pid in pids.values()), 15, "both programs end")
    check(server.process.returncode == 130, f"Ctrl-C ends mosquitto and coturn {pids}")
    server = MatchServer(os.path.join(root, "stopped"), HOST, free_port(), free_port(),
                         extra=["--relay-ports", "44000-44999"])
    servers.append(server)
    pids = server.pids()
    os.kill(pids["mosquitto"], 9)
    wait_for(lambda: server.process.poll() is not None and not alive(pids["coturn"]), 15,
             "serve.sh ends with the broker")
    check(server.process.returncode != 0 and "stopping the other" in server.output(),
          "the broker ending ends coturn and serve.sh, with a line and a failure status")


servers = []


def main():
    for tool in ("mosquitto", "mosquitto_pub", "mosquitto_sub", "turnserver", "turnutils_uclient",
                 "turnutils_stunclient", "ss"):
        if not shutil.which(tool):
            print(f"skipped: {tool} is missing (scripts/deps.sh installs it)")
            return 77
    root = tempfile.mkdtemp(prefix="kelvaro-server-")
    try:
        servers.append(MatchServer(os.path.join(root, "main"), HOST, free_port(),
                                   free_port(), extra=["--allow-loopback-peers",
                                                       "--relay-ports", "40000-40999"]))
        servers.append(MatchServer(os.path.join(root, "strict"), HOST, free_port(),
                                   free_port(), extra=["--no-broker",
                                                       "--relay-ports", "41000-41999"]))
        broker_cases(servers[0])
        turn_cases(servers[0], servers[1])
        serve_cases(root)
        stop_cases(root)
        print("all server configuration cases passed")
        return 0
    except (Failure, subprocess.TimeoutExpired) as failure:
        return failed(failure, servers)
    finally:
        for server in servers:
            server.stop()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
