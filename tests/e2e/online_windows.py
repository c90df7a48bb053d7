#!/usr/bin/env python3
"""Kelvaro online as two people play it: two real game windows under one Xvfb server, each copy with
its own data and runtime folders (the one-copy lock is per runtime folder), one started with --host
and one with --join, real key presses in each window (the setup's start row, moves in the match),
the match played to its finish, Escape in each: both end with status 0, and their two replays
re-play alike.

Usage: online_windows.py <kelvaro executable>
"""
import os
import socket
import subprocess
import sys
import tempfile
import time

from xgame import Failure, Session, check, run, start_xvfb, stop_server

GAME = os.path.abspath(sys.argv[1])


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def start_copy(root, name, display, args):
    data = os.path.join(root, name, "data")
    runtime = os.path.join(root, name, "run")
    os.makedirs(data)
    os.makedirs(runtime, mode=0o700)
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", XDG_DATA_HOME=data,
               XDG_CONFIG_HOME=data,
               XDG_RUNTIME_DIR=runtime)
    env.pop("SDL_VIDEODRIVER", None)
    process = subprocess.Popen([GAME, *args], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    return process, data


def window_of(session, process):
    deadline = time.time() + 30
    while time.time() < deadline:
        found = run(["xdotool", "search", "--onlyvisible", "--pid", str(process.pid)],
                    session.env).stdout.split()
        if found:
            return found[0]
        if process.poll() is not None:
            raise Failure(f"a copy ended early: {process.stderr.read()}")
        time.sleep(0.2)
    raise Failure("a game window did not open")


def focus(session, window):
    session.xdotool("windowactivate", "--sync", window)
    session.xdotool("windowfocus", "--sync", window)
    time.sleep(0.2)


def replay_of(data):
    folder = os.path.join(data, "kelvaro", "replays")
    files = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    check(len(files) == 1, f"one replay saved in {folder}")
    result = subprocess.run([GAME, "--check-replay", os.path.join(folder, files[0])],
                            capture_output=True, text=True, timeout=120)
    check(result.returncode == 0, f"it re-plays to its digests ({result.stdout.strip()})")
    return result.stdout.strip()


def main():
    server, display = start_xvfb()
    session = Session(dict(os.environ, DISPLAY=display))
    copies = []
    try:
        with tempfile.TemporaryDirectory() as root:
            port = free_port()
            host, host_data = start_copy(root, "host", display,
                                         ["--host", str(port), "--start-level", "95"])
            copies.append(host)
            host_window = window_of(session, host)
            guest, guest_data = start_copy(root, "guest", display, ["--join", f"127.0.0.1:{port}"])
            copies.append(guest)
            guest_window = window_of(session, guest)
            time.sleep(4)  # both loaded, greeted, on the setup screen

            # Each player goes down to the start row and presses Z; the host with W A S D's
            # neighbour keys of the menus, the guest the same: menus use the arrows and Z.
            for window in (host_window, guest_window):
                focus(session, window)
                session.key("Down", 7)
                session.key("z")
            check(host.poll() is None and guest.poll() is None, "both copies run the match")

            # A few real moves on each side, then the pieces pile up at start level 95.
            for _ in range(3):
                focus(session, host_window)
                session.key("a", 2)
                session.key("w")
                focus(session, guest_window)
                session.key("Right", 2)
                session.key("Up")
            time.sleep(30)  # the finish, its banners and the finish menu on both sides

            for window, process in ((host_window, host), (guest_window, guest)):
                focus(session, window)
                session.key("Escape", frames=False)  # the game ends on it
                try:
                    status = process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    raise Failure("Escape did not end a copy")
                check(status == 0, f"Escape ends the copy with status 0 ({process.stderr.read().strip()})")
            lines = (replay_of(host_data), replay_of(guest_data))
            check(lines[0] == lines[1], f"both windows played the same match: {lines[0]}")
    except Failure as failure:
        print("FAILED:", failure, flush=True)
        return 1
    finally:
        for process in copies:
            if process.poll() is None:
                process.kill()
                process.wait()
        stop_server(server)
    return 0


if __name__ == "__main__":
    sys.exit(main())
