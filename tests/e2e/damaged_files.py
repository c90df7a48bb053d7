#!/usr/bin/env python3
"""Kelvaro with damaged data: for each kind of asset, the real game is started on its own copy of
the data with one file missing, empty, truncated, of the wrong format or declaring absurd sizes,
or with a whole folder gone, or a picture smaller than the game draws from it. Each time it must
start, reach a match and play, end with status 0 on Escape, and print exactly one line on standard
error for each bad file, naming it with slashes, however often the game loads it.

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


def small_picture(path):
    """A grey RGB PNG of 100 x 16 pixels: narrower than the ten digit cells and the label."""
    width, height = 100, 16
    rows = b"".join(b"\x00" + b"\x80\x80\x80" * width for _ in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + \
            struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)

    with open(path, "wb") as target:
        target.write(b"\x89PNG\r\n\x1a\n" +
                     chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                     chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# (what is damaged, how, path in the data, lines expected: one per bad file, also for a file the
# game loads twice, and what a line must say beyond the file's name, {folder} standing for the
# game's folder)
CASES = [
    ("attack mark missing", missing, "gpr/attack.gpr", 1,
     "cannot load gpr/attack.gpr: No such file or directory; looked for it as {folder}/gpr/attack.gpr"),
    ("sprite sheet empty", empty, "gpr/SG.gpr", 1, "cannot load gpr/SG.gpr: "),
    ("block cells truncated", truncated, "gpr/block.gpr", 1, "cannot load gpr/block.gpr: "),
    ("small digits of the wrong format", wrong_format, "gpr/smallnum.gpr", 1,
     "cannot load gpr/smallnum.gpr: "),
    ("countdown sheet garbage", garbage, "gpr/SG2.gpr", 1, "cannot load gpr/SG2.gpr: "),
    ("level digits too small", small_picture, "gpr/ragenum.gpr", 1,
     "gpr/ragenum.gpr: picture of 100 x 16 is smaller than the 200 x 16 the game draws from it"),
    ("background of absurd size", absurd_picture, "gpr/bg01.gpr", 1, "cannot load gpr/bg01.gpr: "),
    ("landing sound missing", missing, "sded/set.sde", 1,
     "cannot load sded/set.sde: no such file; looked for it as {folder}/sded/set.sde"),
    ("four-row sound truncated", truncated, "sded/quad.sde", 1, "cannot load sded/quad.sde: "),
    ("cursor sound of the wrong format", wrong_format, "sded/Cursor.sde", 1,
     "cannot load sded/Cursor.sde: "),
    ("lock sound of absurd length", absurd_sound, "sded/lock.sde", 1, "cannot load sded/lock.sde: "),
    ("title music empty", empty, "bsdm/11.sde", 1, "cannot load bsdm/11.sde: "),
    ("match track garbage", garbage, "bsdm/04.sde", 1, "cannot load bsdm/04.sde: "),
    ("match track of absurd length", absurd_sound, "bsdm/04.sde", 1, "cannot load bsdm/04.sde: "),
    # Twelve pictures and twenty backgrounds; the three loaded twice are named once.
    ("picture folder missing", remove_folder, "gpr", 32, "cannot load gpr/"),
    ("effects folder missing", remove_folder, "sded", 9, "cannot load sded/"),
    ("music folder missing", remove_folder, "bsdm", 2, "cannot load bsdm/"),
]


def copy_game(target):
    """The game and its data in a folder of their own, so nothing falls back on the originals."""
    shutil.copy2(EXE, target)
    for folder in ("gpr", "sded", "bsdm", "icons"):
        shutil.copytree(os.path.join(DATA, folder), os.path.join(target, folder))
    return os.path.join(target, os.path.basename(EXE))


def loading_state(picture):
    """'title' when anything shows above the bottom rows (the loading screen keeps them black),
    'bar' for the loading screen's white bar, else 'dark' (before or while loading, or a title
    whose pictures are all missing)."""
    if picture is None:
        return "dark"
    above = picture[:464 * 640 * 3]
    if above.count(0) < len(above) * 0.99:
        return "title"
    corner = (472 * 640 + 2) * 3
    return "bar" if picture[corner:corner + 3] == b"\xff\xff\xff" else "dark"


def wait_until_loaded(session, seconds=120):
    """Waits until the title shows, or, where damage leaves the title black, until the loading
    bar has shown and gone: the title's frames then read every key, while keys pressed during
    loading are lost (and a busy machine makes loading slow)."""
    deadline = time.time() + seconds
    seen_bar = False
    while time.time() < deadline:
        state = loading_state(session.picture())
        if state == "title" or (seen_bar and state == "dark"):
            return
        seen_bar = seen_bar or state == "bar"
    raise Failure(f"the loading screen did not end within {seconds} s (its bar "
                  f"{'seen' if seen_bar else 'never seen'})")


def play_a_match(session):
    wait_until_loaded(session)  # then the title
    session.key("z")            # the setup screen
    session.key("Down", 7)      # its start row
    session.key("z")            # the match: track load and countdown
    time.sleep(5.5)             # the keys below land in play, or in the countdown when slow
    for keys in (("a", "Left"), ("w", "Up"), ("s", "Down"), ("d", "Right")):
        session.down(*keys)
        time.sleep(0.3)
        session.up(*keys)
    session.key("Escape", frames=False)  # the game ends on it


def run_case(env, name, damage, relative, expected, says):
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
        said = "kelvaro: " + says.format(folder=os.path.realpath(folder))
        reports = [line for line in lines if line.startswith(said) and "\\" not in line]
        check(game.returncode == 0, f"{name}: plays and ends with status 0")
        check(len(reports) == expected and len(lines) == expected and len(set(lines)) == expected,
              f"{name}: {expected} line(s) on standard error, each a different one starting "
              f"{said!r} (got {len(lines)}: {lines[:2]})")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    server, display = start_xvfb()
    runtime = tempfile.mkdtemp(prefix="kelvaro-damaged-run-")
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", XDG_RUNTIME_DIR=runtime,
               XDG_DATA_HOME=runtime, XDG_CONFIG_HOME=runtime)
    try:
        for name, damage, relative, expected, says in CASES:
            run_case(env, name, damage, relative, expected, says)
        return 0
    except (Failure, subprocess.TimeoutExpired) as failure:
        print("FAILED:", failure, file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(runtime, ignore_errors=True)
        stop_server(server)


if __name__ == "__main__":
    sys.exit(main())
