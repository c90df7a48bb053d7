#!/usr/bin/env python3
"""Kelvaro with damaged data: for each kind of asset, the real game is started on its own copy of
the data with one file missing, empty, truncated, of the wrong format or declaring absurd sizes,
or with a whole folder gone. Each time it must start, reach a match and play, end with status 0 on
Escape, and print exactly one line on standard error for each failed load of a bad file.

Usage: damaged_files.py <kelvaro executable>
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from xgame import Failure, Session, check, focus_game_window, start_xvfb, stop_server

EXE = os.path.abspath(sys.argv[1])
DATA = os.path.dirname(EXE)


def missing(path):
    os.remove(path)


def empty(path):
    open(path, "wb").close()


def truncated(path):
    with open(path, "rb") as source:
        head = source.read(max(64, os.path.getsize(path) // 3))
    with open(path, "wb") as target:
        target.write(head)


def wrong_format(path):
    # A picture where a sound belongs and a sound where a picture belongs.
    other = "sded/set.sde" if path.endswith(".gpr") else "gpr/attack.gpr"
    shutil.copyfile(os.path.join(DATA, other), path)


def garbage(path):
    with open(path, "wb") as target:
        target.write(bytes((i * 37 + 11) % 256 for i in range(4096)))


def absurd_picture(path):
    """A PNG whose header declares 100000 x 100000 pixels, with a correct checksum."""
    with open(path, "rb") as source:
        data = bytearray(source.read())
    ihdr = 8 + 8  # signature, then the IHDR chunk's length and type
    data[ihdr:ihdr + 8] = struct.pack(">II", 100000, 100000)
    crc = zlib.crc32(bytes(data[12:12 + 4 + 13])) & 0xffffffff
    data[12 + 4 + 13:12 + 4 + 13 + 4] = struct.pack(">I", crc)
    with open(path, "wb") as target:
        target.write(data)


def absurd_sound(path):
    """A WAV header that declares five hours of 48 kHz stereo, followed by a little audio."""
    frames = 5 * 3600 * 48000
    header = b"RIFF" + struct.pack("<I", 36 + frames * 4) + b"WAVE"
    header += b"fmt " + struct.pack("<IHHIIHH", 16, 1, 2, 48000, 48000 * 4, 4, 16)
    header += b"data" + struct.pack("<I", frames * 4)
    with open(path, "wb") as target:
        target.write(header + bytes(4096))


def remove_folder(path):
    shutil.rmtree(path)


# (what is damaged, how, path in the data, failed loads expected: files loaded twice fail twice)
CASES = [
    ("attack mark missing", missing, "gpr/attack.gpr", 1),
    ("sprite sheet empty", empty, "gpr/SG.gpr", 1),
    ("block cells truncated", truncated, "gpr/block.gpr", 1),
    ("small digits of the wrong format", wrong_format, "gpr/smallnum.gpr", 2),
    ("countdown sheet garbage", garbage, "gpr/SG2.gpr", 2),
    ("background of absurd size", absurd_picture, "gpr/bg01.gpr", 1),
    ("landing sound missing", missing, "sded/set.sde", 1),
    ("four-row sound truncated", truncated, "sded/quad.sde", 1),
    ("cursor sound of the wrong format", wrong_format, "sded/Cursor.sde", 1),
    ("lock sound of absurd length", absurd_sound, "sded/lock.sde", 1),
    ("title music empty", empty, "bsdm/11.sde", 1),
    ("match track garbage", garbage, "bsdm/04.sde", 1),
    ("match track of absurd length", absurd_sound, "bsdm/04.sde", 1),
    ("picture folder missing", remove_folder, "gpr", 35),
    ("effects folder missing", remove_folder, "sded", 9),
    ("music folder missing", remove_folder, "bsdm", 2),
]


def copy_game(target):
    """The game and its data in a folder of their own, so nothing falls back on the originals."""
    shutil.copy2(EXE, target)
    for folder in ("gpr", "sded", "bsdm", "icons"):
        shutil.copytree(os.path.join(DATA, folder), os.path.join(target, folder))
    return os.path.join(target, os.path.basename(EXE))


def play_a_match(session):
    time.sleep(2.5)            # loading, then the title
    session.key("z")           # the setup screen
    session.key("Down", 7)     # its start row
    session.key("z")           # the match: track load and countdown
    time.sleep(5.5)
    for keys in (("a", "Left"), ("w", "Up"), ("s", "Down"), ("d", "Right")):
        session.down(*keys)
        time.sleep(0.3)
        session.up(*keys)
    session.key("Escape")


def run_case(env, name, damage, relative, expected):
    folder = tempfile.mkdtemp(prefix="kelvaro-damaged-")
    try:
        exe = copy_game(folder)
        damage(os.path.join(folder, relative))
        session = Session(env)
        game = subprocess.Popen([exe], cwd=folder, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True)
        try:
            focus_game_window(session)
            play_a_match(session)
            _, errors = game.communicate(timeout=20)
        finally:
            if game.poll() is None:
                game.kill()
                game.wait()
        lines = [line for line in errors.splitlines() if line.strip()]
        failed_loads = [line for line in lines if line.startswith("kelvaro: cannot load")]
        named = all(relative.split("/")[0] in line for line in failed_loads)
        check(game.returncode == 0, f"{name}: plays and ends with status 0")
        check(len(failed_loads) == expected and len(lines) == expected and named,
              f"{name}: {expected} line(s) on standard error naming the file "
              f"(got {len(lines)}: {lines[:2]})")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    server, display = start_xvfb()
    runtime = tempfile.mkdtemp(prefix="kelvaro-damaged-run-")
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", XDG_RUNTIME_DIR=runtime)
    try:
        for name, damage, relative, expected in CASES:
            run_case(env, name, damage, relative, expected)
        return 0
    except (Failure, subprocess.TimeoutExpired) as failure:
        print("FAILED:", failure, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(runtime, ignore_errors=True)
        stop_server(server)


if __name__ == "__main__":
    sys.exit(main())
