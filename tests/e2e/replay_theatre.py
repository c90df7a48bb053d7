#!/usr/bin/env python3
"""Kelvaro end to end: the replay theatre and viewer as a new player uses them, on its own Xvfb.

Usage: replay_theatre.py <kelvaro executable> <folder for the screenshots>

A match against the computer is played and left (saved as a replay); three more replays are put in
the folder beforehand: two copies of the golden match and a damaged file. Then, in a new run of the
game: the title's Replays row, a replay watched, paused, stepped, sought back and on, jumped to a
tenth, played at 8x to its end, which waits; Back; that replay kept (a rename on disk) and another
deleted after a No and then a Yes. Then the kept file plays with --check-replay and --replay.
"""
import os
import shutil
import subprocess
import sys
import time

from match_looks import VIEWER_BAR_W, difference, viewer_at_end, viewer_progress, viewer_shown
from xgame import (WIDTH, Failure, Session, check, check_escape_ends_game, focus_game_window, mean,
                   start_private_game_env, stop_private_game_env, wait_for)

EXE = os.path.abspath(sys.argv[1])
SHOTS = os.path.abspath(sys.argv[2])
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data",
                      "golden-match.kelvaro-replay")
THEATRE = None  # the theatre as first seen, to know it again by its heading


def progress(path):
    return viewer_progress(path)


def theatre_like(path):
    """Not the viewer, and the heading of the theatre where it stood when first seen."""
    return not viewer_shown(path) and difference(THEATRE, path, 40, 16, 120, 40) < 0.1


def theatre_shown(path):
    # The list with no question over the empty part of its panel (the list holds four rows).
    return theatre_like(path) and difference(THEATRE, path, 96, 200, 448, 56) < 0.02


def question_shown(path):
    # The question's panel from (96, 200), 448 x 56, over the list's empty rows.
    return theatre_like(path) and difference(THEATRE, path, 96, 200, 448, 56) > 0.1


def end_shown(path):
    return viewer_at_end(path)


def held(session, name):
    """Two looks a second apart show the same match: the picture is held."""
    first = session.shot(name)
    time.sleep(1.0)
    second = session.shot(name + "-later")
    return difference(first, second, 0, 0, WIDTH, 430) < 0.001 and \
        abs(progress(first) - progress(second)) < 0.002, first, second


def wait_title(session):
    wait_for(session, "loaded", lambda p: mean(p, 0, 0, WIDTH, 440) > 0.05, 120)
    # The white flash fades over 64 frames; keys pressed before the title are lost.
    wait_for(session, "title", lambda p: 0.05 < mean(p) < 0.6, 60)
    time.sleep(0.5)


def start_game(env, args=()):
    game = subprocess.Popen([EXE, *args], cwd=os.path.dirname(EXE), env=env)
    return game


def finish(game, what):
    try:
        result = game.wait(timeout=20)
    except subprocess.TimeoutExpired:
        raise Failure(f"{what} did not end the game")
    check(result == 0, f"{what} ends the game with status 0")


def play_one_match(session, env):
    game = start_game(env)
    try:
        focus_game_window(session)
        wait_title(session)
        title = session.shot("title-before-match")
        session.key("Down", 3)  # Vs CPU
        session.key("z")
        session.key("z")  # the setup opens on its start row
        wait_for(session, "match", lambda p: difference(title, p, 0, 0, WIDTH, 200) > 0.3, 60)
        time.sleep(8)  # the countdown and a few seconds of play, then the game is left
        check_escape_ends_game(session, game)
    finally:
        if game.poll() is None:
            game.kill()
            game.wait()


def watch_and_manage(session, env, folder):
    game = start_game(env)
    try:
        focus_game_window(session)
        wait_title(session)
        title = session.shot("title-before")
        session.key("Down", 6)
        session.key("z")
        global THEATRE
        THEATRE = wait_for(session, "theatre", lambda p: not viewer_shown(p) and
                           difference(title, p, 0, 0, WIDTH, 200) > 0.3, 60)
        check(True, "the title's Replays row opens the list of replays")
        time.sleep(0.5)
        session.shot("theatre-filled")

        # Newest first: the match just played, the damaged file, then the two golden copies.
        session.key("Down", 2)
        session.key("z")
        viewer = wait_for(session, "viewer", viewer_shown, 60)
        check(True, "Z on a row opens the viewer with its progress bar")
        wait_for(session, "playing", lambda p: progress(p) > 0.12, 60)  # past the countdown
        check(True, "the replay plays on: its progress bar fills")

        session.key("space")
        same, paused, _ = held(session, "paused")
        check(same, "Space pauses: the picture and the progress bar hold")

        for _ in range(30):
            session.key("period", hold=0.05, frames=False)
        stepped = session.shot("stepped")
        # Thirty frames fill some four more pixels of the progress bar. The fields may not change
        # in them (no piece is in play between a landing and the next one's fall), so the bar tells.
        check(progress(stepped) - progress(paused) > 1.5 / VIEWER_BAR_W,
              "'.' steps the paused match on, frame by frame")
        same, _, _ = held(session, "stepped-held")
        check(same, "after the steps the match is still paused")

        # Seeks while paused: each lands and holds. Ten seconds are 600 of the 4369 frames.
        tenth = 600 / 4369
        session.key("5")
        wait_for(session, "jump-half", lambda p: abs(progress(p) - 0.5) < 0.005, 30)
        check(True, "5 jumps to the middle of the match")
        session.key("Left")
        wait_for(session, "seek-back", lambda p: abs(progress(p) - (0.5 - tenth)) < 0.005, 30)
        check(True, "Left seeks ten seconds back")
        session.key("Right")
        session.key("Right")
        wait_for(session, "seek-on", lambda p: abs(progress(p) - (0.5 + tenth)) < 0.005, 30)
        check(True, "Right seeks ten seconds on")

        session.key("space")  # play on at 1x: how fast the bar fills
        first = session.shot("normal-speed")
        started = time.time()
        time.sleep(2.0)
        second = session.shot("normal-speed-later")
        normal_rate = (progress(second) - progress(first)) / (time.time() - started)
        session.key("1")
        session.key("Up", 3)
        first = session.shot("fast")
        started = time.time()
        time.sleep(1.0)
        second = session.shot("fast-later")
        fast_rate = (progress(second) - progress(first)) / (time.time() - started)
        check(normal_rate > 0 and fast_rate > 4 * normal_rate,
              f"Up three times plays at 8x (the bar fills {fast_rate / max(normal_rate, 1e-9):.1f} "
              "times as fast)")
        end = wait_for(session, "end", end_shown, 60)
        check(progress(end) > 0.99, "the replay reaches its end")
        same, _, _ = held(session, "end-held")
        check(same, "at the end the viewer waits on the finish picture with Back and Statistics")
        session.key("z")  # Back
        wait_for(session, "theatre-again", theatre_shown, 30)
        check(True, "Back gives the list again")

        session.key("k")
        kept = os.path.join(folder, "20240102-100000.kept.kelvaro-replay")
        deadline = time.time() + 30
        while time.time() < deadline and not os.path.exists(kept):
            time.sleep(0.1)
        check(os.path.exists(kept) and
              not os.path.exists(os.path.join(folder, "20240102-100000.kelvaro-replay")),
              "K keeps the replay: its file is renamed with the kept mark")
        session.shot("kept")

        other = os.path.join(folder, "20240101-100000.kelvaro-replay")
        session.key("Down")
        session.key("Delete")
        wait_for(session, "asked", question_shown, 30)
        check(True, "Delete asks before it deletes")
        session.key("n")
        wait_for(session, "answered-no", theatre_shown, 30)
        check(os.path.exists(other), "No keeps the file")
        session.key("Delete")
        wait_for(session, "asked-again", question_shown, 30)
        session.key("y")
        wait_for(session, "deleted", theatre_shown, 30)
        deadline = time.time() + 30
        while time.time() < deadline and os.path.exists(other):
            time.sleep(0.1)
        check(not os.path.exists(other), "Yes deletes the file")
        session.key("BackSpace")
        wait_for(session, "title-again", lambda p: not theatre_like(p) and mean(p) > 0.05, 30)
        check_escape_ends_game(session, game)
        return kept
    finally:
        if game.poll() is None:
            game.kill()
            game.wait()


def check_kept(session, env, kept):
    result = subprocess.run([EXE, "--check-replay", kept], env=env, timeout=60,
                            capture_output=True, text=True)
    check(result.returncode == 0, f"--check-replay re-plays the kept file: {result.stdout.strip()}")
    shown = start_game(env, ("--replay", kept))
    try:
        focus_game_window(session, "^Kelvaro replay$")
        wait_for(session, "command-line-viewer", viewer_shown, 60)
        check(True, "--replay opens the same viewer")
        session.key("BackSpace")
        finish(shown, "Backspace in the --replay viewer")
    finally:
        if shown.poll() is None:
            shown.kill()
            shown.wait()


def main():
    shutil.rmtree(SHOTS, ignore_errors=True)
    os.makedirs(SHOTS)
    server, runtime, env = start_private_game_env("kelvaro-e2e-theatre-")
    folder = os.path.join(runtime, "kelvaro", "replays")
    os.makedirs(folder)
    shutil.copyfile(GOLDEN, os.path.join(folder, "20240101-100000.kelvaro-replay"))
    shutil.copyfile(GOLDEN, os.path.join(folder, "20240102-100000.kelvaro-replay"))
    with open(GOLDEN, "rb") as golden, \
            open(os.path.join(folder, "20240103-100000.kelvaro-replay"), "wb") as damaged:
        damaged.write(golden.read()[:3000])
    session = Session(env, SHOTS)
    try:
        play_one_match(session, env)
        check(len(os.listdir(folder)) == 4, "the match was saved beside the three replays")
        kept = watch_and_manage(session, env, folder)
        check_kept(session, env, kept)
        print("screenshots in", SHOTS)
        return 0
    except (Failure, subprocess.TimeoutExpired) as failure:
        print("FAILED:", failure, file=sys.stderr)
        return 1
    finally:
        stop_private_game_env(server, runtime, [])


if __name__ == "__main__":
    sys.exit(main())
