#!/usr/bin/env python3
"""Kelvaro installed: `cmake --install` into a fresh prefix puts the game, its data, a desktop entry
and the icon set in place, and the installed game, started from another folder, finds all of its
data (nothing on standard error), shows its title and ends with status 0 on Escape.

Usage: installed_game.py <cmake executable> <build folder>
"""
import os
import shutil
import subprocess
import sys
import tempfile

from xgame import (Failure, Session, check, focus_game_window, mean, start_xvfb, stop_server,
                   wait_for)

CMAKE, BUILD = sys.argv[1], os.path.abspath(sys.argv[2])
ICON_SIZES = (16, 20, 24, 32, 40, 48, 64, 128, 256)


def check_layout(prefix):
    check(os.access(os.path.join(prefix, "games", "kelvaro"), os.X_OK), "the game is in games/")
    data = os.path.join(prefix, "share", "kelvaro")
    counts = {folder: len(os.listdir(os.path.join(data, folder)))
              for folder in ("gpr", "sded", "bsdm", "icons")}
    check(counts == {"gpr": 32, "sded": 9, "bsdm": 6, "icons": 9},
          f"the data folders are in share/kelvaro ({counts})")
    with open(os.path.join(prefix, "share", "applications", "kelvaro.desktop")) as entry:
        text = entry.read()
    check("Exec=kelvaro" in text and "Icon=kelvaro" in text and "Type=Application" in text,
          "the desktop entry starts the game with its icon")
    icons = [os.path.join(prefix, "share", "icons", "hicolor", f"{size}x{size}", "apps",
                          "kelvaro.png") for size in ICON_SIZES]
    check(all(os.path.isfile(icon) for icon in icons), "the icon set is in the hicolor theme")


def main():
    prefix = tempfile.mkdtemp(prefix="kelvaro-install-")
    runtime = tempfile.mkdtemp(prefix="kelvaro-install-run-")
    server = None
    try:
        subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix], check=True,
                       stdout=subprocess.DEVNULL, timeout=120)
        check_layout(prefix)
        server, display = start_xvfb()
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", XDG_RUNTIME_DIR=runtime,
                   XDG_DATA_HOME=runtime, XDG_CONFIG_HOME=runtime)
        session = Session(env, runtime)
        elsewhere = tempfile.mkdtemp(prefix="kelvaro-elsewhere-")
        game = subprocess.Popen([os.path.join(prefix, "games", "kelvaro")], cwd=elsewhere, env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        try:
            focus_game_window(session)
            # The loading screen is black but for its bar (under 0.05 of the picture's light).
            wait_for(session, "installed-title", lambda shot: mean(shot) > 0.05, 120)
            check(True, "the installed game shows its title")
            session.key("Escape", frames=False)  # the game ends on it
            _, errors = game.communicate(timeout=20)
        finally:
            if game.poll() is None:
                game.kill()
                game.wait()
            shutil.rmtree(elsewhere, ignore_errors=True)
        check(errors.strip() == "", f"every file was found from another folder ({errors[:200]!r})")
        check(game.returncode == 0, "the installed game ends with status 0")
        return 0
    except (Failure, subprocess.SubprocessError, OSError) as failure:
        print("FAILED:", failure, file=sys.stderr)
        return 1
    finally:
        if server is not None:
            stop_server(server)
        shutil.rmtree(prefix, ignore_errors=True)
        shutil.rmtree(runtime, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
