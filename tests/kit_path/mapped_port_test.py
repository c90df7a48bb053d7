#!/usr/bin/env python3
"""The router's mapped port, end to end: a LAN namespace behind a router namespace (veth pair,
documentation addresses, no link to the machine's network) whose NAT-PMP answers come from
home_router.py. Through NAT-PMP the kit's path asks for the port, puts it in its description as a
mapped candidate, and releases it when the path closes; a UPnP-IGD router whose external address is
not public is asked nothing; a router that never answers costs at most about 2 s of gathering;
and a WAN peer meets a LAN peer through the router's forwarded port. Needs root and network
namespaces (exit 77: skipped)."""
import os
import re
import subprocess
import sys
import time

PEER, ROUTER_SCRIPT = sys.argv[1], sys.argv[2]
TAG = f"kpt{os.getpid() % 100000}"
ROUTER, LAN, WAN = f"{TAG}-r", f"{TAG}-l", f"{TAG}-w"


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                   timeout=20)


def wire(ends):
    """A veth pair between two namespaces: each end (namespace, device, address/prefix) up."""
    (first, first_device, _), (second, second_device, _) = ends
    run("ip", "link", "add", first_device, "type", "veth", "peer", "name", second_device)
    run("ip", "link", "set", first_device, "netns", first)
    run("ip", "link", "set", second_device, "netns", second)
    for space, device, address in ends:
        run("ip", "-n", space, "link", "set", "lo", "up")
        run("ip", "-n", space, "addr", "add", address, "dev", device)
        run("ip", "-n", space, "link", "set", device, "up")


def set_up():
    for space in (ROUTER, LAN, WAN):
        run("ip", "netns", "add", space)
    wire(((LAN, f"{TAG}a", "198.51.100.2/24"), (ROUTER, f"{TAG}b", "198.51.100.1/24")))
    run("ip", "-n", LAN, "route", "add", "default", "via", "198.51.100.1")
    # The WAN side: the router's public face and a peer on the Internet, which has no way back
    # to the LAN but through the router's NAT.
    wire(((WAN, f"{TAG}c", "203.0.113.2/24"), (ROUTER, f"{TAG}d", "203.0.113.1/24")))
    run("ip", "netns", "exec", ROUTER, "sysctl", "-qw", "net.ipv4.ip_forward=1")
    run("ip", "netns", "exec", ROUTER, "nft", "add table ip nat; "
        "add chain ip nat prerouting { type nat hook prerouting priority -100; }; "
        f"add chain ip nat postrouting {{ type nat hook postrouting priority 100; }}; "
        f"add rule ip nat postrouting oifname {TAG}d masquerade")


def tear_down():
    for space in (LAN, WAN, ROUTER):
        subprocess.run(["ip", "netns", "del", space], stderr=subprocess.DEVNULL, timeout=20)


def start_router(mode):
    router = subprocess.Popen(["ip", "netns", "exec", ROUTER, sys.executable, ROUTER_SCRIPT,
                               "198.51.100.1", mode, f"{TAG}d"], stdout=subprocess.PIPE, text=True)
    if router.stdout.readline().strip() != "listening":
        raise RuntimeError("the router's NAT-PMP did not start")
    return router


def stop_router(router):
    router.kill()
    lines, _ = router.communicate(timeout=10)
    return lines.splitlines()


def gather():
    done = subprocess.run(["ip", "netns", "exec", LAN, PEER, "gather"], capture_output=True,
                          text=True, timeout=30)
    header, _, description = done.stdout.partition("\n")
    words = header.split()
    if done.returncode != 0 or len(words) != 3 or words[0] != "gathered":
        raise RuntimeError(f"the path did not gather: {done.returncode} {done.stdout!r} "
                           f"{done.stderr!r}")
    return int(words[2]), description


def expect(condition, what):
    if not condition:
        raise AssertionError(what)


def mapped_candidate(description):
    """The LAN host socket's port and the mapped candidate's port, checked against each other."""
    host = re.search(r" 198\.51\.100\.2 (\d+) typ host", description)
    expect(host, f"no host candidate on the LAN address:\n{description}")
    port = host.group(1)
    mapped = re.search(r"^a=candidate:kmapped 1 UDP \d+ 203\.0\.113\.1 (\d+) typ srflx raddr "
                       r"198\.51\.100\.2 rport (\d+)$", description, re.M)
    expect(mapped, f"no mapped candidate:\n{description}")
    expect(mapped.group(2) == port, "the mapping leads to the host socket")
    expect(f"mapped 203.0.113.1 {mapped.group(1)}" in description.splitlines(),
           f"the mapped candidate is not marked:\n{description}")
    return port, mapped.group(1)


def natpmp_router():
    router = start_router("natpmp")
    try:
        took_ms, description = gather()
    finally:
        lines = stop_router(router)
    port, external = mapped_candidate(description)
    expect(f"map {port} {port} 3600" in lines, f"the router was not asked for the port: {lines}")
    expect(f"map {port} 0 0" in lines, f"the mapping was not released when the path closed: "
                                        f"{lines}")
    expect(took_ms < 3500, f"gathering took {took_ms} ms (the router gets 2 s)")
    print(f"NAT-PMP: 203.0.113.1:{external} to 198.51.100.2:{port}, released; "
          f"gathered in {took_ms} ms")


def upnp_router():
    """UPnP-IGD is found, asked and left alone: the only external addresses these namespaces may
    use are documentation ones, which miniupnpc takes for a router that is not on the Internet
    (as a router behind another NAT is), and a port mapped there would lead nowhere."""
    router = start_router("upnp")
    try:
        took_ms, description = gather()
    finally:
        lines = stop_router(router)
    expect("http-get /rootDesc.xml" in lines and "soap GetStatusInfo" in lines,
           f"the router's IGD was not found and asked: {lines}")
    expect(not any(line.startswith("upnp-add") for line in lines),
           f"a mapping asked of a router that is not on the Internet: {lines}")
    expect("kmapped" not in description, f"a mapped candidate:\n{description}")
    expect(took_ms < 3500, f"gathering took {took_ms} ms (the router gets 2 s)")
    print(f"UPnP-IGD with a reserved external address: no mapping; gathered in {took_ms} ms")


def silent_router():
    router = start_router("silent")
    try:
        took_ms, description = gather()
    finally:
        lines = stop_router(router)
    expect("public" in lines, f"the router was not asked: {lines}")
    expect("kmapped" not in description, f"a mapped candidate from a silent router:\n{description}")
    expect("typ host" in description, description)
    expect(took_ms < 4000, f"a silent router cost {took_ms} ms of gathering")
    print(f"silent router: gathered without a mapping in {took_ms} ms")


class Peer:
    """A kit_path_peer in a namespace, its lines read as they come."""

    def __init__(self, space, role, *options):
        self.process = subprocess.Popen(["ip", "netns", "exec", space, PEER, role, *options],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        os.set_blocking(self.process.stdout.fileno(), False)
        self.said = b""

    def read(self):
        got = self.process.stdout.read()
        if got:
            self.said += got

    def description(self):
        header = re.search(rb"gathered (\d+)\n", self.said)
        if header and len(self.said) >= header.end() + int(header.group(1)):
            return self.said[header.start():header.end() + int(header.group(1))]
        return None

    def end(self):
        self.process.kill()
        self.process.wait(timeout=10)


def across_the_router():
    """A peer on the WAN side and one behind the router meet through the mapped port: each end
    of the route names it."""
    router = start_router("forward")
    inside, outside = Peer(LAN, "join", "mapped=1"), Peer(WAN, "host")
    try:
        given = set()
        started = time.monotonic()
        while time.monotonic() - started < 30:
            for me, other in ((inside, outside), (outside, inside)):
                me.read()
                if me not in given and me.description() is not None:
                    other.process.stdin.write(me.description())
                    other.process.stdin.flush()
                    given.add(me)
            if all(peer.said.count(b"connected\n") for peer in (inside, outside)):
                break
            time.sleep(0.01)
        for peer in (inside, outside):
            expect(b"connected\n" in peer.said, f"the link did not come up: {peer.said!r}")
        expect(b"\nmapped 203.0.113.1 " in inside.description(), "no mapped port offered")
        inner = re.search(rb"ready (\d) (\d)", inside.said)
        outer = re.search(rb"ready (\d) (\d)", outside.said)
        expect(inner.group(1) == b"2", f"the inside end is not the mapped port: {inside.said!r}")
        expect(outer.group(2) == b"2", f"the far end is not the mapped port: {outside.said!r}")
        print("across the router: the route is mapped at both ends, and the link is up")
    finally:
        for peer in (inside, outside):
            peer.end()
        stop_router(router)


def main():
    if os.geteuid() != 0 or subprocess.run(["ip", "netns", "list"], capture_output=True).returncode:
        print("skipped: needs root and network namespaces")
        return 77
    try:
        set_up()
    except (subprocess.CalledProcessError, FileNotFoundError) as failure:
        tear_down()
        print(f"skipped: network namespaces cannot be made here ({failure})")
        return 77
    try:
        natpmp_router()
        upnp_router()
        silent_router()
        across_the_router()
    finally:
        tear_down()
    return 0


if __name__ == "__main__":
    sys.exit(main())
