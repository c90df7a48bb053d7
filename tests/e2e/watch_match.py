#!/usr/bin/env python3
"""Kelvaro's watchers end to end: the shipped match server's broker (scripts/serve.sh --no-turn) on
127.0.0.1, a room's host and its guest (computer players, real copies of the game meeting through
the room's code and the kit's path), and real watchers with --spectate:

- one watcher from the match's start and one that comes in mid-match (once the host's stream has
  batches, the match still running) both see the whole match: each prints the frames and the
  digest that both players' saved replays re-play to, and every digest agreed (status 0);
- the same match with no watcher and with twenty: each player's upload (its link's and the
  broker's, as the game prints them) and the ratio of the two, printed and held within 10 %; the
  host's upload to the broker does not grow with watchers (the broker fans the stream out).

Usage: watch_match.py <kelvaro executable> [--figures]
(--figures: only the runs with no watcher and twenty, for their upload figures)
"""
import os
import re
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "internet"))

from match_server import MatchServer, Subscriber, free_port, wait_for  # noqa: E402
from online_match import Copy, check_replay  # noqa: E402
from xgame import Failure, check  # noqa: E402

MATCH_SECONDS = 240   # two weak computers at start level 95: a minute or two, with room to spare
WATCHER_SECONDS = 60  # a watcher is a second or two behind the players' end
MID_MATCH_BATCHES = 8  # the second watcher comes in once eight seconds of the match are streamed
CROWD = 20
UPLOAD_TOLERANCE = 0.10    # each player's whole upload, link and broker
BROKER_GROWTH_MOST = 0.25  # the host's broker upload alone

HEAD = re.compile(r"kelvaro/1/match/([0-9a-f]{32})/head$")
BATCH = re.compile(r"kelvaro/1/match/([0-9a-f]{32})/(\d+)$")
WATCH_COMMON_BYTES = 4 + 1 + 1 + 32 + 4 + 4  # a stream message's header and common body
WATCHED = re.compile(r"kelvaro: watched frames (\d+), digest ([0-9a-f]{16})(.*)")
REPLAY = re.compile(r"frames (\d+) digest ([0-9a-f]{16})")
MATCH_SENT = re.compile(r"online match: .*sent (\d+) B/s, received (\d+) B/s")
BROKER_SENT = re.compile(r"online broker: sent (\d+) B/s, received (\d+) B/s")


class GameCopy(Copy):
    """A copy of the game (its own folders, no window or sound card) whose output is read live."""

    def __init__(self, root, name, server_port, args):
        super().__init__(root, name, ["--server", f"127.0.0.1:{server_port}", *args])

    def said(self):
        return f"\n{self.folder} said:\n{self.stdout()}{self.stderr()}"


class Stream:
    """What the broker holds of the matches' streams, read by a subscriber of our own."""

    def __init__(self, port):
        self.subscriber = Subscriber("127.0.0.1", port, "watch-e2e-observer", ["kelvaro/1/match/#"])
        self.subscriber.wait_ready()

    def head(self):
        """The name of the host whose head is on the broker, or None."""
        for topic, payload in self.subscriber.messages():
            found = HEAD.match(topic)
            if found and payload:
                return found.group(1)
        return None

    def batches(self):
        """(batches seen, whether the last one is among them)."""
        indices, last = set(), False
        for topic, payload in self.subscriber.messages():
            found = BATCH.match(topic)
            if found and len(payload) > WATCH_COMMON_BYTES + 6:
                indices.add(int(found.group(2)))
                last = last or payload[WATCH_COMMON_BYTES + 5] == 1
        return len(indices), last

    def stop(self):
        self.subscriber.stop()


def ended_or(copy, found):
    """For wait_for: the match found, or True once copy has ended without it."""
    return found or copy.process.poll() is not None


def start_players(root, name, port):
    host = GameCopy(root, name + "-host", port, ["--host-room", "--online-cpu", "1",
                                                 "--start-level", "95", "--one-match"])
    code = wait_for(lambda: ended_or(host, host.line(r"kelvaro: room (\d{6})")), 60,
                    f"{name}: the host opens a room")
    if code is True:
        raise Failure(f"{name}: the host ended before its room{host.said()}")
    code = code.group(1)
    guest = GameCopy(root, name + "-guest", port, ["--join-code", code, "--online-cpu", "2",
                                                   "--one-match"])
    return host, guest, code


def match_with_watchers(root, name, port, at_start, mid_match):
    """A room's match with at_start watchers from its head on and mid_match watchers once the
    stream has MID_MATCH_BATCHES batches. Returns the players, the watchers, and the batches
    streamed when the mid-match watchers came in."""
    stream = Stream(port)
    host, guest, code = start_players(root, name, port)
    watchers = []
    try:
        for copy in (host, guest):
            found = wait_for(lambda: ended_or(copy, copy.line(r"kelvaro: connected .*")), 90,
                             f"{name}: both copies connect")
            if found is True:
                raise Failure(f"{name}: {copy.folder} ended unconnected")
        wait_for(lambda: stream.head() or host.process.poll() is not None, 60,
                 f"{name}: the host streams its match's head")
        check(host.process.poll() is None, f"{name}: the host streams its match ({code})")
        for i in range(at_start):
            watchers.append(GameCopy(root, f"{name}-watcher{i}", port,
                                     ["--spectate", code, "--one-match"]))
        came_in = 0
        if mid_match:
            wait_for(lambda: stream.batches()[0] >= MID_MATCH_BATCHES or stream.batches()[1], 60,
                     f"{name}: {MID_MATCH_BATCHES} seconds of the match are streamed")
            came_in, over = stream.batches()
            check(not over, f"{name}: the match still runs after {came_in} batches")
            for i in range(mid_match):
                watchers.append(GameCopy(root, f"{name}-late{i}", port,
                                         ["--spectate", code, "--one-match"]))
        statuses = (host.wait(MATCH_SECONDS), guest.wait(MATCH_SECONDS))
        check(statuses == (0, 0), f"{name}: both players saw the match to its finish alike "
                                  f"{statuses}")
        watched = [watcher.wait(WATCHER_SECONDS) for watcher in watchers]
        check(all(status == 0 for status in watched),
              f"{name}: every watcher saw every digest agree ({watched})")
        return host, guest, watchers, came_in
    except Failure as failure:
        said = "".join(copy.said() for copy in [host, guest, *watchers])
        raise Failure(f"{failure}{said}")
    finally:
        for copy in [host, guest, *watchers]:
            copy.stop()
        stream.stop()


def same_final_state(name, host, guest, watchers):
    """Both replays re-play alike; each watcher ended on their frames and digest."""
    replays = (host.replays(), guest.replays())
    check(len(replays[0]) == 1 and len(replays[1]) == 1, f"{name}: each player saved its replay")
    lines = [check_replay(files[0]) for files in replays]
    check(lines[0] == lines[1], f"{name}: both replays are the same match: {lines[0]}")
    frames, digest = REPLAY.search(lines[0]).groups()
    for watcher in watchers:
        seen = WATCHED.search(watcher.stdout())
        check(seen is not None, f"{name}: {os.path.basename(watcher.folder)} prints what it "
                                f"watched{watcher.said() if seen is None else ''}")
        check(seen.groups() == (frames, digest, ""),
              f"{name}: {os.path.basename(watcher.folder)} watched frames {seen.group(1)}, "
              f"digest {seen.group(2)}{seen.group(3)}: the replays' {frames}, {digest}")


def uploads(copy):
    """(the link's sent B/s, the broker's sent B/s) from the game's own lines about its match."""
    text = copy.stdout()
    link, broker = MATCH_SENT.search(text), BROKER_SENT.search(text)
    check(link is not None and broker is not None,
          f"{os.path.basename(copy.folder)} prints its match's traffic")
    return int(link.group(1)), int(broker.group(1))


def watched_case(root, port):
    host, guest, watchers, came_in = match_with_watchers(root, "watched", port, 1, 1)
    print(f"watched: the late watcher came in after {came_in} batches", flush=True)
    same_final_state("watched", host, guest, watchers)
    for copy in (host, guest):
        print(f"watched {os.path.basename(copy.folder)}: {copy.figures()}", flush=True)


def upload_figures(root, port):
    """The same match with no watcher and with CROWD; each player's upload printed, the host's
    to the broker checked."""
    rows = {}
    for crowd in (0, CROWD):
        name = f"crowd{crowd}"
        host, guest, watchers, _ = match_with_watchers(root, name, port, crowd, 0)
        same_final_state(name, host, guest, watchers)
        rows[crowd] = (uploads(host), uploads(guest))
    print(f"upload in B/s (link + broker = all), no watcher against {CROWD} watchers:", flush=True)
    for side, player in (("host", 0), ("guest", 1)):
        (link0, broker0), (link20, broker20) = rows[0][player], rows[CROWD][player]
        total0, total20 = link0 + broker0, link20 + broker20
        print(f"  {side}: {link0} + {broker0} = {total0} B/s; with {CROWD} watchers "
              f"{link20} + {broker20} = {total20} B/s; ratio {total20 / max(total0, 1):.3f}",
              flush=True)
    host_broker = (rows[0][0][1], rows[CROWD][0][1])
    check(host_broker[0] > 0, f"the host's stream goes to the broker ({host_broker[0]} B/s)")
    # Two matches' batches differ in size by their runs of commands (up to 6 % seen), so the host's
    # broker upload alone is held to not growing by a quarter: anything sent for each watcher
    # would come twenty times over.
    ratio = host_broker[1] / host_broker[0]
    check(ratio <= 1 + BROKER_GROWTH_MOST,
          f"the host's upload to the broker with {CROWD} watchers is no more than "
          f"{BROKER_GROWTH_MOST:.0%} over a match with none ({host_broker[1]} against "
          f"{host_broker[0]} B/s, ratio {ratio:.3f})")
    for side, player in (("host", 0), ("guest", 1)):
        total0 = sum(rows[0][player])
        total20 = sum(rows[CROWD][player])
        ratio = total20 / max(total0, 1)
        check(abs(ratio - 1) <= UPLOAD_TOLERANCE,
              f"the {side}'s whole upload with {CROWD} watchers is within "
              f"{UPLOAD_TOLERANCE:.0%} of a match with none (ratio {ratio:.3f})")


def main():
    figures_only = "--figures" in sys.argv
    with tempfile.TemporaryDirectory() as root:
        server = None
        try:
            port = free_port()
            server = MatchServer(os.path.join(root, "server"), broker_port=port,
                                 extra=("--no-turn",))
            if not figures_only:
                watched_case(root, port)
            upload_figures(root, port)
        except Failure as failure:
            print("FAILED:", failure, flush=True)
            if server:
                print(server.output(), flush=True)
            return 1
        finally:
            if server:
                server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
