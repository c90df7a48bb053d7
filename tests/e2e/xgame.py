"""Shared pieces of Kelvaro's end-to-end scripts: a private Xvfb server, real key presses through
xdotool and screenshots cropped to the game's picture."""
import os
import shutil
import subprocess
import tempfile
import time

WIDTH, HEIGHT = 640, 480
HOLD = 0.1  # seconds a key stays down: several frames of the 60 Hz loop
# Seconds a key press waits for the game to show two frames; once the picture has stood still
# that long (a paused or ended game), the shorter wait, until it moves again.
FRAMES_WAIT, STILL_WAIT = 5, 0.5


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)
    print("ok:", message, flush=True)


def run(args, env, timeout=10):
    return subprocess.run(args, env=env, capture_output=True, text=True, timeout=timeout)


def free_display():
    for number in range(90, 500):
        if not os.path.exists(f"/tmp/.X{number}-lock") and \
                not os.path.exists(f"/tmp/.X11-unix/X{number}"):
            return number
    raise Failure("no free X display number")


def start_xvfb():
    for _ in range(5):
        number = free_display()
        server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "800x600x24",
                                   "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 10
        while time.time() < deadline:
            if server.poll() is not None:
                break  # taken meanwhile: try the next number
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                return server, f":{number}"
            time.sleep(0.1)
        if server.poll() is None:
            server.kill()
            server.wait()
    raise Failure("Xvfb did not start")


def start_private_game_env(prefix):
    """A private Xvfb server and a runtime folder of the run's own: the game's one-copy lock, its
    data and its settings live there, so other copies of the game run by the same user elsewhere
    (a player, another test) do not meet this run's. Returns the server, the folder and the
    environment to start the game in."""
    server, display = start_xvfb()
    runtime = tempfile.mkdtemp(prefix=prefix)
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", XDG_RUNTIME_DIR=runtime,
               XDG_DATA_HOME=runtime, XDG_CONFIG_HOME=runtime)
    return server, runtime, env


def check_escape_ends_game(session, game):
    """Escape, then the game must end by itself with status 0."""
    session.key("Escape", frames=False)  # the game ends on it
    try:
        result = game.wait(timeout=10)
    except subprocess.TimeoutExpired:
        raise Failure("Escape did not end the game")
    check(result == 0, "Escape ends the game with status 0")


def stop_private_game_env(server, runtime, processes):
    """Ends the games of processes still running, removes the runtime folder, stops the server."""
    for process in processes:
        if process is not None and process.poll() is None:
            process.kill()
            process.wait()
    shutil.rmtree(runtime, ignore_errors=True)
    stop_server(server)


class Session:
    def __init__(self, env, shots=None):
        self.env = env
        self.shots = shots
        self.origin = (0, 0)
        self.count = 0
        self.frames_wait = FRAMES_WAIT

    def xdotool(self, *args):
        return run(["xdotool", *args], self.env)

    def key(self, name, times=1, hold=HOLD, frames=True):
        """Presses the key times over, each time down for hold seconds and up as long. The menus
        take one press for a frame with the key down followed by one with it up, so a busy machine
        that stalls the game across two presses would merge them into one: with frames, each
        press and each release also waits until the game has shown two frames since, which it
        read the key in. frames=False presses at the pace alone (a quick press whose effect the
        next screenshot must catch, or a key that ends the game)."""
        for _ in range(times):
            for change in ("keydown", "keyup"):
                before = self.picture() if frames else None
                self.xdotool(change, name)
                time.sleep(hold)
                if frames:
                    self.frames_pass(before)

    def picture(self):
        """The game's picture as raw RGB bytes, read in one step (quicker than a file), or None."""
        x, y = self.origin
        done = subprocess.run(["import", "-window", "root", "-crop", f"{WIDTH}x{HEIGHT}+{x}+{y}",
                               "+repage", "-depth", "8", "rgb:-"], env=self.env,
                              capture_output=True, timeout=30)
        return done.stdout if len(done.stdout) == WIDTH * HEIGHT * 3 else None

    def frames_pass(self, last, count=2):
        """Waits until the picture has changed count times from last: frames the game drew, and
        so read its keys in, since. A picture that stands still (paused, ended) ends the wait
        after FRAMES_WAIT seconds, and later waits after STILL_WAIT until it moves again. True
        when the frames were seen."""
        deadline = time.time() + self.frames_wait
        changes = 0
        while changes < count and time.time() < deadline:
            now = self.picture()
            if now is not None and now != last:
                changes += 1
                last = now
        self.frames_wait = FRAMES_WAIT if changes >= count else STILL_WAIT
        return changes >= count

    def down(self, *names):
        for name in names:
            self.xdotool("keydown", name)

    def up(self, *names):
        for name in names:
            self.xdotool("keyup", name)

    def shot(self, name):
        """Screenshot of the whole screen, cropped to the game's picture; returns its path."""
        self.count += 1
        whole = os.path.join(self.shots, f"screen-{name}.png")
        path = os.path.join(self.shots, f"{self.count:02d}-{name}.png")
        run(["import", "-window", "root", whole], self.env, timeout=20)
        x, y = self.origin
        run(["convert", whole, "-crop", f"{WIDTH}x{HEIGHT}+{x}+{y}", "+repage", path], self.env,
            timeout=20)
        os.remove(whole)
        return path


def measure(path, expression, x=0, y=0, w=WIDTH, h=HEIGHT):
    """An ImageMagick fx expression over a region of a screenshot."""
    out = subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage",
                          "-format", expression, "info:"],
                         capture_output=True, text=True, timeout=20).stdout
    return float(out.strip())


def mean(path, x=0, y=0, w=WIDTH, h=HEIGHT):
    return measure(path, "%[fx:mean]", x, y, w, h)


def pixel(path, x, y):
    out = subprocess.run(["convert", path, "-format",
                          f"%[fx:int(255*p{{{x},{y}}}.r+.5)],%[fx:int(255*p{{{x},{y}}}.g+.5)],"
                          f"%[fx:int(255*p{{{x},{y}}}.b+.5)]", "info:"],
                         capture_output=True, text=True, timeout=20).stdout
    return tuple(int(v) for v in out.strip().split(","))


def wait_for(session, name, test, seconds):
    """Screenshots until one passes test (kept, its path returned); fails after seconds. The bounds
    are generous: a busy machine slows the game and the screenshots, never the test's verdict."""
    deadline = time.time() + seconds
    while time.time() < deadline:
        path = session.shot(name)
        if test(path):
            return path
        os.remove(path)
        session.count -= 1
        time.sleep(0.1)
    raise Failure(f"{name}: not seen within {seconds} s")


def focus_game_window(session, caption="^Kelvaro$"):
    """Waits for the game's window (its caption matching caption), focuses it so key presses reach
    it, and records where its picture stands on the screen. Returns the window id."""
    found = run(["xdotool", "search", "--sync", "--onlyvisible", "--name", caption],
                session.env, timeout=30).stdout.split()
    if not found:
        raise Failure("the game's window did not open")
    window = found[0]
    geometry = dict(line.split("=") for line in
                    session.xdotool("getwindowgeometry", "--shell", window).stdout.split())
    session.origin = (int(geometry["X"]), int(geometry["Y"]))
    session.size = (int(geometry["WIDTH"]), int(geometry["HEIGHT"]))
    session.xdotool("mousemove", "--window", window, "320", "240")
    session.xdotool("windowfocus", "--sync", window)
    return window


def stop_server(server):
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()
