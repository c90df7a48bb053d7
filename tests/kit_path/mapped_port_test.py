#!/usr/bin/env python3
"""The router's mapped port, end to end: a LAN namespace behind a router namespace (veth pair,
documentation addresses, no link to the machine's network) whose NAT-PMP answers come from
home_router.py. Through NAT-PMP the kit's path asks for the port, puts it in its description as a
mapped candidate, and releases it when the path closes; a UPnP-IGD router whose external address is
not public is asked nothing; a router that never answers costs at most about 2 s of gathering. Needs root and network namespaces (exit 77: skipped)."""
import os
import re
import subprocess
import sys
import time

PEER, ROUTER_SCRIPT = sys.argv[1], sys.argv[2]
TAG = f"kpt{os.getpid() % 100000}"
ROUTER, LAN = f"{TAG}-r", f"{TAG}-l"


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                   timeout=20)


def set_up():
    run("ip", "netns", "add", ROUTER)
    run("ip", "netns", "add", LAN)
    run("ip", "link", "add", f"{TAG}a", "type", "veth", "peer", "name", f"{TAG}b")
    run("ip", "link", "set", f"{TAG}a", "netns", LAN)
    run("ip", "link", "set", f"{TAG}b", "netns", ROUTER)
    for space, device, address in ((LAN, f"{TAG}a", "198.51.100.2/24"),
                                   (ROUTER, f"{TAG}b", "198.51.100.1/24")):
        run("ip", "-n", space, "link", "set", "lo", "up")
        run("ip", "-n", space, "addr", "add", address, "dev", device)
        run("ip", "-n", space, "link", "set", device, "up")
    run("ip", "-n", LAN, "route", "add", "default", "via", "198.51.100.1")


def tear_down():
    for space in (LAN, ROUTER):
        subprocess.run(["ip", "netns", "del", space], stderr=subprocess.DEVNULL, timeout=20)


def start_router(mode):
    router = subprocess.Popen(["ip", "netns", "exec", ROUTER, sys.executable, ROUTER_SCRIPT,
                               "198.51.100.1", mode], stdout=subprocess.PIPE, text=True)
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
    expect(took_ms < 2500, f"gathering took {took_ms} ms")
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
    expect(took_ms < 2500, f"gathering took {took_ms} ms")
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
    finally:
        tear_down()
    return 0


if __name__ == "__main__":
    sys.exit(main())
