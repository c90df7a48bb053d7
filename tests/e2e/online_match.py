#!/usr/bin/env python3
"""Kelvaro online, two real copies of the game on 127.0.0.1, each with its own data and runtime
folders, a computer player on each side, through a relay of our own that delays, jitters, drops,
duplicates and reorders:

- at 0 ms, at 100 +- 20 ms round trip with 5 % loss, and at 250 ms, the match runs to its finish,
  both copies end with status 0 (each saw every digest it compared agree), and the two saved
  replays re-play in one process to the same frames and the same final digest;
- the relay dropping everything for 3 seconds mid-match: the match goes on to its finish;
- a copy killed mid-match: the other says "connection lost", saves its replay and ends;
- a third copy joining a running session is refused.

Usage: online_match.py <kelvaro executable> [--figures]
(--figures: only the 100 ms match, for the benchmark's rollback and traffic figures)
"""
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

from udp_relay import Relay
from xgame import Failure, check

GAME = os.path.abspath(sys.argv[1])
MATCH_SECONDS = 180  # a match of two weak computers at start level 95, with room to spare


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class Copy:
    """One copy of the game with its own folders, run without a window or sound card."""

    def __init__(self, root, name, args):
        self.folder = os.path.join(root, name)
        self.data = os.path.join(self.folder, "data")
        runtime = os.path.join(self.folder, "run")
        os.makedirs(self.data)
        os.makedirs(runtime, mode=0o700)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy",
                   XDG_DATA_HOME=self.data, XDG_CONFIG_HOME=self.data,
                   XDG_RUNTIME_DIR=runtime)
        self.err_path = os.path.join(self.folder, "stderr")
        self.err = open(self.err_path, "w")
        self.out_path = os.path.join(self.folder, "stdout")
        self.out = open(self.out_path, "w")
        self.process = subprocess.Popen([GAME, *args], env=env, stdout=self.out, stderr=self.err)

    def wait(self, seconds):
        try:
            return self.process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure(f"{self.folder} did not end within {seconds} s:\n{self.stderr()}")

    def stderr(self):
        if not self.err.closed:
            self.err.flush()
        with open(self.err_path) as text:
            return text.read()

    def stdout(self):
        if not self.out.closed:
            self.out.flush()
        with open(self.out_path) as text:
            return text.read()

    def line(self, pattern):
        return re.search(pattern, self.stdout())

    def figures(self):
        """The game's own line about the match: rollback lengths and traffic."""
        if not self.out.closed:
            self.out.flush()
        with open(self.out_path) as text:
            return [line.strip() for line in text if line.startswith("online match:")]

    def replays(self):
        folder = os.path.join(self.data, "kelvaro", "replays")
        if not os.path.isdir(folder):
            return []
        return sorted(os.path.join(folder, name) for name in os.listdir(folder))

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        self.err.close()
        self.out.close()


def check_replay(path):
    result = subprocess.run([GAME, "--check-replay", path], capture_output=True, text=True,
                            timeout=120)
    check(result.returncode == 0, f"{os.path.basename(path)} re-plays to its digests "
                                  f"({result.stdout.strip()}{result.stderr.strip()})")
    return result.stdout.strip()


def play(root, name, relay_settings, during=None, delay=2):
    """A host and a guest through a relay; returns both copies after they end."""
    port = free_port()
    host = Copy(root, name + "-host", ["--host", str(port), "--online-cpu", "1",
                                        "--start-level", "95", "--one-match",
                                        "--input-delay", str(delay)])
    relay = Relay(port, **relay_settings)
    time.sleep(0.5)
    guest = Copy(root, name + "-guest", ["--join", f"127.0.0.1:{relay.port}", "--online-cpu", "2",
                                          "--one-match", "--input-delay", str(delay)])
    try:
        if during:
            during(host, guest, relay)
        statuses = (host.wait(MATCH_SECONDS), guest.wait(MATCH_SECONDS))
    finally:
        relay.stop()
        host.stop()
        guest.stop()
    return host, guest, statuses, relay


def same_match(name, relay_settings, during=None, delay=2):
    with tempfile.TemporaryDirectory() as root:
        host, guest, statuses, relay = play(root, name, relay_settings, during, delay)
        check(statuses == (0, 0), f"{name}: both copies saw the match to its finish alike "
                                  f"{statuses}\n{host.stderr()}{guest.stderr()}")
        replays = (host.replays(), guest.replays())
        check(len(replays[0]) == 1 and len(replays[1]) == 1, f"{name}: each copy saved its replay")
        lines = [check_replay(files[0]) for files in replays]
        check(lines[0] == lines[1], f"{name}: both replays are the same match: {lines[0]}")
        print(f"{name}: relay passed {relay.passed}, dropped {relay.dropped}", flush=True)
        for side, copy in (("host", host), ("guest", guest)):
            for line in copy.figures():
                print(f"{name} {side}: {line}", flush=True)


def blackout(host, guest, relay):
    time.sleep(4)  # into the match
    relay.drop_everything_for(3.0)


def killed_mid_match():
    with tempfile.TemporaryDirectory() as root:
        def kill_host(host, guest, relay):
            time.sleep(4)
            host.process.send_signal(signal.SIGKILL)
        _, guest, statuses, _ = play(root, "killed", {}, kill_host)
        text = guest.stderr()
        check(statuses[1] == 1 and "Connection lost" in text,
              f"a killed peer: the other copy says connection lost and ends ({statuses[1]}: {text.strip()})")
        check(len(guest.replays()) == 1, "... and saves its replay")
        check_replay(guest.replays()[0])


def third_copy_refused():
    with tempfile.TemporaryDirectory() as root:
        port = free_port()
        host = Copy(root, "host", ["--host", str(port), "--online-cpu", "1", "--one-match"])
        time.sleep(0.5)
        try:
            guest = Copy(root, "guest", ["--join", f"127.0.0.1:{port}", "--online-cpu", "2",
                                         "--one-match"])
            time.sleep(6)  # the session runs
            third = Copy(root, "third", ["--join", f"127.0.0.1:{port}", "--one-match"])
            status = third.wait(30)
            check(status == 1 and "already playing" in third.stderr(),
                  f"a third copy is refused ({third.stderr().strip()})")
            third.stop()
            check(guest.process.poll() is None and host.process.poll() is None,
                  "the running session goes on")
            guest.stop()
        finally:
            host.stop()


def main():
    if "--figures" in sys.argv:  # the benchmark's run: the figures at 100 ms round trip only
        same_match("100ms", {"one_way_ms": 50, "jitter_ms": 10, "loss": 0.05, "duplicate": 0.02})
        return 0
    try:
        same_match("100ms", {"one_way_ms": 50, "jitter_ms": 10, "loss": 0.05, "duplicate": 0.02})
        same_match("direct", {})
        same_match("250ms-blackout", {"one_way_ms": 125, "jitter_ms": 5}, blackout, delay=3)
        killed_mid_match()
        third_copy_refused()
    except Failure as failure:
        print("FAILED:", failure, flush=True)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
