#!/usr/bin/env python3
"""Kelvaro end to end: a match's statistics read from its finish menu, as a new player would.

Usage: statistics_page.py <kelvaro executable> <folder for the screenshots>

Title to setup (the fastest fall and thirteen rows of blocks, so the match is short), a match
pushed down to its top-out, the finish menu's third row Statistics, the page with its figures and
its picture, Back to the finish menu with its cursor where it was, its Title row to the title (the
cursor on the title's second row, as after any match), Escape. Then the one saved replay through
--stats. Every step is checked on a screenshot; the screenshots stay in the folder to be looked at.
"""
import os
import shutil
import subprocess
import sys

import match_looks
from match_looks import (brightest, difference, finish_menu_shown, push_until_finished,
                         title_with_cursor_on, warmth)
from xgame import (Failure, Session, check, check_escape_ends_game, focus_game_window, mean,
                   pixel, start_private_game_env, stop_private_game_env, wait_for)

EXE = os.path.abspath(sys.argv[1])
SHOTS = os.path.abspath(sys.argv[2])

# The finish menu's rows stand 40 pixels apart from y 210; the cursor marker at x 240.
FINISH_ROW_Y = (210, 250, 290)
# The picture's plot on the page, and the two players' colours (the label style's).
PLOT = (64, 315, 537, 106)
PLAYER_COLOURS = ("#ff8a24", "#388cff")


def share_of_colour(path, colour, x, y, w, h):
    """Share of the region's pixels within 12 % of colour."""
    out = subprocess.run(["convert", path, "-alpha", "off", "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                          "-fuzz", "12%", "-fill", "#ff00ff", "-opaque", colour,
                          "-fill", "black", "+opaque", "#ff00ff", "-fill", "white", "-opaque",
                          "#ff00ff", "-format", "%[fx:mean]", "info:"],
                         capture_output=True, text=True, timeout=20).stdout
    return float(out.strip())


def cursor_row(path):
    """The finish menu row whose cursor place is warmest (the yellow marker), and by how much."""
    heat = [warmth(path, 240, y, 16, 16) for y in FINISH_ROW_Y]
    row = max(range(3), key=lambda r: heat[r])
    return row, heat[row] - max(h for r, h in enumerate(heat) if r != row)


def statistics_menu_shown(path):
    """The finish menu with its band reaching down to the third row, which holds light text."""
    return finish_menu_shown(path) and pixel(path, 4, 316) == (0, 0, 0) and \
        brightest(path, 260, 290, 80, 16) > 0.6


def page_shown(path):
    """The statistics page: the menus' background under a veil, the figures' panel, and both
    players' colours in the picture's plot."""
    return not finish_menu_shown(path) and \
        all(share_of_colour(path, colour, *PLOT) > 0.002 for colour in PLAYER_COLOURS)


def play(session, game, runtime):
    wait_for(session, "loaded", lambda p: mean(p, 0, 0, 640, 440) > 0.05, 60)
    title = wait_for(session, "title", lambda p: title_with_cursor_on(p, 0), 60)
    session.key("z")
    setup = wait_for(session, "setup", lambda p: difference(title, p) > 0.3, 60)
    session.key("Right", 20)  # start level 99: the fastest fall
    level = wait_for(session, "setup-level-99",
                     lambda p: difference(setup, p, 270, 165, 20, 20) > 0.1, 60)
    session.key("Down", 3)
    session.key("Right", 13)  # thirteen rows of blocks at the start
    wait_for(session, "setup-start-rows",
             lambda p: difference(level, p, 480, 250, 60, 30) > 0.1, 60)
    session.key("Down", 4)
    session.key("z")
    check(True, "the setup's start row opens a short match")

    push_until_finished(session, "top-out")
    menu = wait_for(session, "finish-menu", statistics_menu_shown, 60)
    check(True, "the finish menu shows a third row, Statistics, below Retry and Title")
    row, margin = cursor_row(menu)
    check(row == 0 and margin > 0.1, "the finish menu's cursor starts on the retry row")

    session.key("Down", 2)
    on_statistics = wait_for(session, "cursor-on-statistics",
                             lambda p: cursor_row(p)[0] == 2 and cursor_row(p)[1] > 0.1, 30)
    check(True, "Down twice puts the cursor on the Statistics row")
    session.key("z")
    page = wait_for(session, "statistics-page", page_shown, 60)
    check(True, "Z on Statistics opens the page, its picture in both players' colours")
    check(difference(on_statistics, page) > 0.3, "the page replaces the match's picture")

    session.key("z")
    back = wait_for(session, "back-to-finish-menu", statistics_menu_shown, 60)
    row, margin = cursor_row(back)
    check(row == 2 and margin > 0.1, "Back returns to the finish menu, the cursor still on Statistics")
    check(difference(on_statistics, back, 0, 0, 640, 200) < 0.05,
          "the match above the finish menu is as it was before the page")

    session.key("Up")
    wait_for(session, "cursor-on-title-row",
             lambda p: cursor_row(p)[0] == 1 and cursor_row(p)[1] > 0.1, 30)
    session.key("z", hold=0.05, frames=False)
    wait_for(session, "title-again", lambda p: title_with_cursor_on(p, 1), 60)
    check(True, "the Title row still leads to the title, its cursor on the second row")

    check_escape_ends_game(session, game)

    folder = os.path.join(runtime, "kelvaro", "replays")
    files = sorted(os.listdir(folder)) if os.path.isdir(folder) else []
    check(len(files) == 1, f"the match was saved once, when the page opened ({len(files)} files)")
    stats = subprocess.run([EXE, "--stats", os.path.join(folder, files[0])], env=session.env,
                           capture_output=True, text=True, timeout=60)
    lines = dict(line.split(" ", 1) for line in stats.stdout.splitlines())
    check(stats.returncode == 0 and int(lines.get("player1_pieces", "0")) > 0 and
          lines.get("winner") in ("0", "1", "2"),
          f"--stats reads the same replay: {lines.get('player1_pieces')} pieces for player 1")


def main():
    shutil.rmtree(SHOTS, ignore_errors=True)
    os.makedirs(SHOTS)
    match_looks.load_sheet_pictures(EXE, SHOTS)
    server, runtime, env = start_private_game_env("kelvaro-e2e-statistics-")
    session = Session(env, SHOTS)
    game = None
    try:
        game = subprocess.Popen([EXE], cwd=os.path.dirname(EXE), env=env)
        focus_game_window(session)
        play(session, game, runtime)
        print("screenshots in", SHOTS)
        return 0
    except (Failure, subprocess.TimeoutExpired) as failure:
        print("FAILED:", failure, file=sys.stderr)
        return 1
    finally:
        stop_private_game_env(server, runtime, (game,))


if __name__ == "__main__":
    sys.exit(main())
