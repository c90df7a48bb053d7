"""A small internet in network namespaces, made and torn down by the test: a WAN (203.0.113.0/24)
holding the match server, and home networks behind NAT routers (nftables masquerade, plain or
fully random), each home a namespace of its own. Nothing is linked to the machine's own network:
every interface is a veth pair between two of these namespaces."""
import os
import subprocess
import time

from match_server import Failure

WAN_PREFIX = "203.0.113."
SERVER_IP = WAN_PREFIX + "1"


def can_make_namespaces():
    """'' when this process may make namespaces, else why not (one line)."""
    if os.geteuid() != 0:
        return "not root"
    for tool in ("ip", "nft"):
        if subprocess.run(["which", tool], capture_output=True).returncode != 0:
            return f"{tool} is missing"
    probe = f"kvprobe{os.getpid()}"
    made = subprocess.run(["ip", "netns", "add", probe], capture_output=True, text=True)
    if made.returncode != 0:
        return f"ip netns add failed: {made.stderr.strip()}"
    subprocess.run(["ip", "netns", "del", probe], capture_output=True)
    return ""


class Internet:
    """Namespaces named kv<pid><short name>; teardown() removes them and what runs in them."""

    def __init__(self):
        self.tag = f"kv{os.getpid() % 100000}"
        self.namespaces = []
        self.processes = []
        self.routers = {}
        self.homes = {}
        self.next_wan = 10
        self.wan = self.namespace("wan")
        self.run(self.wan, "ip", "link", "add", "br0", "type", "bridge")
        self.run(self.wan, "ip", "addr", "add", SERVER_IP + "/24", "dev", "br0")
        self.run(self.wan, "ip", "link", "set", "br0", "up")
        self.sink_rest_of_internet()

    def sink_rest_of_internet(self):
        """A server on the internet has a default route: what it sends to an address nobody
        here holds (a home's private address, which the relay is asked to try like any other)
        leaves and is lost, as it would be out there. Without one the send fails at once
        (ENETUNREACH), and coturn ends the whole allocation of the session whose relay sent
        it. The route leads into a veth pair whose far end drops everything, through a
        neighbour fixed in place, so no address is ever asked for on the WAN."""
        self.run(self.wan, "ip", "link", "add", "sink0", "type", "veth", "peer", "name", "sink1")
        self.run(self.wan, "ip", "link", "set", "sink0", "up")
        self.run(self.wan, "ip", "link", "set", "sink1", "up")
        self.run(self.wan, "ip", "neigh", "add", "203.0.113.254", "lladdr", "02:00:00:00:00:01",
                 "dev", "sink0", "nud", "permanent")
        self.run(self.wan, "ip", "route", "add", "default", "via", "203.0.113.254", "dev", "sink0",
                 "onlink")

    def name(self, short):
        return self.tag + short

    def namespace(self, short):
        name = self.name(short)
        subprocess.run(["ip", "netns", "add", name], check=True, capture_output=True)
        self.namespaces.append(name)
        self.run(name, "ip", "link", "set", "lo", "up")
        # Bridges here are plain switches: where the host has br_netfilter loaded, bridged
        # packets would otherwise cross the routers' IP filter (and be dropped between two homes
        # of one LAN). Without the module the setting is not there, and nothing needs doing.
        for family in ("iptables", "ip6tables", "arptables"):
            self.run(name, "sysctl", "-qw", f"net.bridge.bridge-nf-call-{family}=0", check=False)
        return name

    def run(self, namespace, *args, check=True, timeout=20):
        done = subprocess.run(["ip", "netns", "exec", namespace, *args], capture_output=True,
                              text=True, timeout=timeout)
        if check and done.returncode != 0:
            raise Failure(f"in {namespace}: {' '.join(args)}: {done.stderr.strip()}")
        return done

    def prefix(self, namespace):
        return ("ip", "netns", "exec", namespace)

    def popen(self, namespace, args, **options):
        process = subprocess.Popen([*self.prefix(namespace), *args], **options)
        self.processes.append(process)
        return process

    def veth(self, first, first_name, second, second_name):
        subprocess.run(["ip", "link", "add", first_name, "netns", first, "type", "veth", "peer",
                        "name", second_name, "netns", second], check=True, capture_output=True)
        self.run(first, "ip", "link", "set", first_name, "up")
        self.run(second, "ip", "link", "set", second_name, "up")

    def router(self, short, lan_address, lan_bits, nat="plain", answers_from=()):
        """A home router: WAN address 203.0.113.N, the LAN's first address, masquerade out of the
        WAN (nat "plain": ports kept where free; "random": fully-random, a symmetric NAT). Only
        the LAN's packets are masqueraded: the router's own keep their ports. What comes in from
        the WAN unasked is dropped, but from the addresses in answers_from."""
        router = self.namespace(short)
        wan_address = WAN_PREFIX + str(self.next_wan)
        self.next_wan += 1
        self.veth(router, "wan0", self.wan, "w" + short)
        self.run(self.wan, "ip", "link", "set", "w" + short, "master", "br0")
        self.run(router, "ip", "addr", "add", wan_address + "/24", "dev", "wan0")
        self.run(router, "ip", "link", "add", "lan0", "type", "bridge")
        self.run(router, "ip", "addr", "add", f"{lan_address}/{lan_bits}", "dev", "lan0")
        self.run(router, "ip", "link", "set", "lan0", "up")
        self.run(router, "sysctl", "-qw", "net.ipv4.ip_forward=1")
        rule = "masquerade fully-random" if nat == "random" else "masquerade"
        allowed = "".join(f"    iifname \"wan0\" ip saddr {address} accept\n"
                          for address in answers_from)
        ruleset = ("table ip home {\n"
                   "  chain postrouting {\n"
                   "    type nat hook postrouting priority srcnat; policy accept;\n"
                   f"    ip saddr {lan_address}/{lan_bits} oifname \"wan0\" {rule}\n  }}\n"
                   "  chain forward { type filter hook forward priority filter; policy drop;\n"
                   "    ct state established,related accept\n"
                   "    ct status dnat accept\n"
                   "    iifname \"lan0\" oifname \"wan0\" accept\n  }\n"
                   # Dropped before its connection is recorded: a recorded one would hold the
                   # port, and the home's own packets to that sender would leave by another.
                   "  chain input { type filter hook input priority filter; policy accept;\n"
                   "    iifname \"wan0\" ct state established,related accept\n"
                   f"{allowed}"
                   "    iifname \"wan0\" drop\n  }\n}\n")
        self.nft(router, ruleset)
        self.routers[short] = {"ns": router, "wan": wan_address, "lan": lan_address,
                               "bits": lan_bits, "homes": 0}
        return router

    def nft(self, namespace, ruleset):
        done = subprocess.run([*self.prefix(namespace), "nft", "-f", "-"], input=ruleset,
                              capture_output=True, text=True, timeout=20)
        if done.returncode != 0:
            raise Failure(f"nft in {namespace}: {done.stderr.strip()}")

    def home(self, short, router_short):
        """A computer behind a router: the LAN's next address, the router as its gateway."""
        router = self.routers[router_short]
        router["homes"] += 1
        home = self.namespace(short)
        parts = router["lan"].split(".")
        address = ".".join(parts[:3] + [str(int(parts[3]) + 9 + router["homes"])])
        self.veth(home, "eth0", router["ns"], "h" + short)
        self.run(router["ns"], "ip", "link", "set", "h" + short, "master", "lan0")
        self.run(home, "ip", "addr", "add", f"{address}/{router['bits']}", "dev", "eth0")
        self.run(home, "ip", "route", "add", "default", "via", router["lan"])
        self.homes[short] = {"ns": home, "address": address, "router": router_short}
        return home

    def teardown(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
        for process in self.processes:
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        for name in reversed(self.namespaces):
            # Whatever still runs inside (a server's children) ends with its namespace.
            pids = subprocess.run(["ip", "netns", "pids", name], capture_output=True, text=True)
            for pid in pids.stdout.split():
                try:
                    os.kill(int(pid), 9)
                except (ProcessLookupError, ValueError):
                    pass
        deadline = time.monotonic() + 10
        for name in reversed(self.namespaces):
            while subprocess.run(["ip", "netns", "pids", name], capture_output=True,
                                 text=True).stdout.strip() and time.monotonic() < deadline:
                time.sleep(0.05)
            subprocess.run(["ip", "netns", "del", name], capture_output=True)
        self.namespaces = []
