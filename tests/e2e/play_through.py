#!/usr/bin/env python3
"""Kelvaro end to end: the real game on its own Xvfb server, played through with real key events.

Usage: play_through.py <kelvaro executable> <folder for the screenshots>

Boot to title, a second copy refused, title to setup, a fast match with both players' keys to a
top-out, retry, a second top-out, back to the title, Escape. Every step is checked on a screenshot
(pixels read with ImageMagick) and the exit codes are checked at the end. Then the two matches'
replay files: each re-played by --check-replay, one damaged and one cut short (refused), one shown
by --replay in the window to its end, where it waits for Back.
"""
import os
import re
import shutil
import subprocess
import sys
import time

import match_looks
from match_looks import (difference, finish_menu_shown, push_until_finished, title_with_cursor_on,
                         viewer_at_end, warmth)
from xgame import (HEIGHT, HOLD, WIDTH, Failure, Session, check, check_escape_ends_game,
                   focus_game_window, mean, start_private_game_env, stop_private_game_env,
                   wait_for)

EXE = os.path.abspath(sys.argv[1])
SHOTS = os.path.abspath(sys.argv[2])


def play(session, game, second_copy_result):
    # Boot: the loading screen is black apart from its bar; the title fills the picture. Its white
    # flash fades over 64 frames, and the yellow cursor marker shows once it has.
    wait_for(session, "loaded", lambda p: mean(p, 0, 0, WIDTH, 440) > 0.05, 60)
    wait_for(session, "title", lambda p: title_with_cursor_on(p, 0), 60)
    title = session.shot("title")
    check(0.05 < mean(title) < 0.85, "boot ends on the title with its flash faded")
    check(title_with_cursor_on(title, 0), "the title's cursor starts on its first row")
    check(second_copy_result() == 255, "a second copy started meanwhile ends at once with 255")

    session.key("z")
    setup = wait_for(session, "setup", lambda p: difference(title, p) > 0.3, 60)
    check(True, "Z on the title's first row opens the setup screen")

    session.key("Right", 20)  # start level 99: the fastest fall
    level = wait_for(session, "setup-level-99",
                     lambda p: difference(setup, p, 270, 165, 20, 20) > 0.1, 60)
    check(True, "the start level number changed")

    session.key("Down", 7)
    session.key("z")
    wait_for(session, "countdown", lambda p: difference(level, p) > 0.3, 60)
    check(True, "the start row opens the match and its countdown")

    # Keys count once the countdown's 302 frames are over: the test presses both players' keys
    # until both pieces have answered.
    deadline = time.time() + 120
    while True:
        before = session.shot("play-start")
        for keys in (("a", "Left"), ("w", "Up"), ("d", "Right"), ("d", "Right")):
            session.down(*keys)
            time.sleep(HOLD)
            session.up(*keys)
            time.sleep(0.2)
        moved = session.shot("play-moved")
        if difference(before, moved, 32, 32, 160, 336) > 0.001 and \
                difference(before, moved, 448, 32, 160, 336) > 0.001:
            break
        if time.time() > deadline:
            raise Failure("the pieces did not answer their keys within 120 s")
    check(True, "both players' pieces answer their keys")

    push_until_finished(session, "top-out")
    check(True, "a player tops out: the FINISH banner shows")
    menu = wait_for(session, "finish-menu", finish_menu_shown, 60)
    check(True, "the finish menu with \"Retry?\" follows")
    check(warmth(menu, 240, 210, 16, 16) > warmth(menu, 240, 250, 16, 16) + 0.1,
          "the finish menu's cursor stands on the retry row")

    session.key("z")
    wait_for(session, "retry", lambda p: not finish_menu_shown(p) and
             difference(before, p, 40, 372, 150, 24) < 0.2, 60)
    check(True, "retry leaves the finish menu for a new match on the same screen")

    push_until_finished(session, "top-out-again")
    menu = wait_for(session, "finish-menu-again", finish_menu_shown, 60)
    check(True, "the second match ends in the finish menu too")
    session.key("Down")
    session.key("z", hold=0.05, frames=False)
    # The title's white flash fades over 64 frames: the first look catches it.
    flash = session.shot("title-flash")
    check(mean(flash) > 0.6, "back to the title: it opens with its white flash")
    wait_for(session, "title-again", lambda p: title_with_cursor_on(p, 1), 60)
    title_again = session.shot("title-again")
    check(0.05 < mean(title_again) < 0.85, "the flash fades again on the returned title")
    check(title_with_cursor_on(title_again, 1),
          "the title's cursor stands on its second row after a match")

    check_escape_ends_game(session, game)


def check_replays(session, runtime):
    folder = os.path.join(runtime, "kelvaro", "replays")
    files = sorted(os.path.join(folder, name) for name in os.listdir(folder)) \
        if os.path.isdir(folder) else []
    check(len(files) == 2, f"both matches were saved as replays ({len(files)} files)")
    for path in files:
        result = subprocess.run([EXE, "--check-replay", path], env=session.env, timeout=60,
                                capture_output=True, text=True)
        check(result.returncode == 0 and
              re.fullmatch(r"frames \d+ digest [0-9a-f]{16}\n", result.stdout) is not None,
              f"--check-replay re-plays {os.path.basename(path)} to its digests: "
              f"{result.returncode} {result.stdout.strip()} {result.stderr.strip()}")
    with open(files[0], "rb") as replay:
        data = bytearray(replay.read())
    damaged = os.path.join(runtime, "damaged.kelvaro-replay")
    data[len(data) - 200] ^= 0x40  # in the commands or digests, near the end
    with open(damaged, "wb") as out:
        out.write(data)
    result = subprocess.run([EXE, "--check-replay", damaged], env=session.env, timeout=60,
                            capture_output=True, text=True)
    check(result.returncode in (1, 2) and result.stderr.count("\n") == 1,
          f"a damaged replay is refused on one line ({result.returncode})")
    cut = os.path.join(runtime, "cut.kelvaro-replay")
    with open(cut, "wb") as out:
        out.write(data[:len(data) // 2])
    result = subprocess.run([EXE, "--check-replay", cut], env=session.env, timeout=60,
                            capture_output=True, text=True)
    check(result.returncode == 2, f"a replay cut short is refused with status 2 ({result.returncode})")

    shown = subprocess.Popen([EXE, "--replay", files[0]], cwd=os.path.dirname(EXE), env=session.env)
    try:
        focus_game_window(session, "^Kelvaro replay$")
        wait_for(session, "replay", lambda p: 0.02 < mean(p) < 0.9, 60)
        check(True, "--replay shows the match in its window")
        session.key("9")  # the last tenth of the match
        wait_for(session, "replay-end", viewer_at_end, 120)
        check(True, "--replay plays to the end and waits there")
        session.key("z")  # Back
        result = shown.wait(timeout=60)
        check(result == 0, "Back ends --replay with status 0")
    finally:
        if shown.poll() is None:
            shown.kill()
            shown.wait()


def main():
    shutil.rmtree(SHOTS, ignore_errors=True)
    os.makedirs(SHOTS)
    match_looks.load_sheet_pictures(EXE, SHOTS)
    server, runtime, env = start_private_game_env("kelvaro-e2e-")
    session = Session(env, SHOTS)
    game = second = None
    try:
        game = subprocess.Popen([EXE], cwd=os.path.dirname(EXE), env=env)
        focus_game_window(session)
        check(True, "the game's window opens with its caption")
        check(session.size == (WIDTH, HEIGHT), "the window is 640 x 480")

        second = subprocess.Popen([EXE], cwd=os.path.dirname(EXE), env=env)

        def second_copy_result():
            try:
                return second.wait(timeout=10)
            except subprocess.TimeoutExpired:
                return None

        play(session, game, second_copy_result)
        check_replays(session, runtime)
        print("screenshots in", SHOTS)
        return 0
    except (Failure, subprocess.TimeoutExpired) as failure:
        print("FAILED:", failure, file=sys.stderr)
        return 1
    finally:
        stop_private_game_env(server, runtime, (game, second))


if __name__ == "__main__":
    sys.exit(main())
