#!/usr/bin/env python3
"""Kelvaro's Debian package: cpack makes kelvaro_<version>_<arch>.deb from the build, with the
libraries the game links as dependencies, the game in /usr/games, a desktop entry and metainfo that
pass their validators, a compressed manual page naming every option of --help, a changelog whose
newest entry is the package's version, the licence as the copyright file, and no error or warning
from lintian.
Installed with apt-get, the game started by its desktop entry's command shows its title and ends
with status 0 on Escape; removed, every file it brought is gone. Whatever fails, the package is
removed again before the test ends.

Installing needs root or sudo without a password; without either, or when kelvaro is installed on
the machine already, the test checks the package and then reports itself skipped (status 77).

Usage: debian_package.py <cpack executable> <build folder>
"""
import gzip
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ElementTree

from xgame import (Failure, Session, check, focus_game_window, mean, start_xvfb, stop_server,
                   wait_for)

CPACK, BUILD = sys.argv[1], os.path.abspath(sys.argv[2])
LICENSE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "LICENSE")
SKIPPED = 77
METAINFO = "usr/share/metainfo/org.example.kelvaro.metainfo.xml"
DESKTOP_ENTRY = "usr/share/applications/kelvaro.desktop"
MANUAL = "usr/share/man/man6/kelvaro.6.gz"
ICON_SIZES = (16, 20, 24, 32, 40, 48, 64, 128, 256)
CHANGELOG = "usr/share/doc/kelvaro/changelog.gz"
# A desktop session's path on Debian, which holds /usr/games whatever the test was started with.
GAME_PATH = "/usr/local/bin:/usr/bin:/bin:/usr/local/games:/usr/games"
# The start of each library's file name the game may link, and the Debian package that holds it.
LIBRARY_PACKAGES = (("libSDL2-2.0.so", "libsdl2-2.0-0"), ("libSDL2_image-2.0.so", "libsdl2-image-2.0-0"),
                    ("libSDL2_ttf-2.0.so", "libsdl2-ttf-2.0-0"), ("libsndfile.so", "libsndfile1"),
                    ("libxxhash.so", "libxxhash0"), ("libenet.so", "libenet7"))
ALWAYS_LINKED = ("libsdl2-2.0-0", "libsdl2-image-2.0-0", "libsdl2-ttf-2.0-0", "libsndfile1",
                 "libxxhash0")


def output(args, timeout=60, **options):
    done = subprocess.run(args, capture_output=True, text=True, timeout=timeout, **options)
    if done.returncode != 0:
        raise Failure(f"{' '.join(args)} ended with {done.returncode}: "
                      f"{(done.stdout + done.stderr).strip()[:2000]}")
    return done.stdout


def project_version():
    with open(os.path.join(BUILD, "CMakeCache.txt")) as cache:
        for line in cache:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.split("=", 1)[1].strip()
    raise Failure("the build has no project version")


def make_package(folder, version):
    started = time.monotonic()
    output([CPACK, "--config", os.path.join(BUILD, "CPackConfig.cmake"), "-G", "DEB",
            "-B", folder], timeout=240)
    print(f"cpack took {time.monotonic() - started:.1f} s", flush=True)
    arch = output(["dpkg", "--print-architecture"]).strip()
    package = os.path.join(folder, f"kelvaro_{version}_{arch}.deb")
    check(os.path.isfile(package), f"cpack made {os.path.basename(package)}")
    return package, arch


def check_control(package, version, arch):
    fields = {}
    for name in ("Package", "Version", "Architecture", "Section", "Maintainer", "Depends"):
        fields[name] = output(["dpkg-deb", "-f", package, name]).strip()
    check(fields["Package"] == "kelvaro" and fields["Version"] == version and
          fields["Architecture"] == arch and fields["Section"] == "games" and
          fields["Maintainer"] == "Kelvaro developers <kelvaro@example.org>",
          f"the package's name, version, architecture, section and maintainer ({fields})")
    depends = {item.strip().split()[0] for item in fields["Depends"].split(",") if item.strip()}
    linked = [line.split("[", 1)[1].rstrip("]") for line in
              output(["readelf", "-d", os.path.join(BUILD, "kelvaro")]).splitlines()
              if "(NEEDED)" in line]
    wanted = {name for prefix, name in LIBRARY_PACKAGES
              if any(library.startswith(prefix) for library in linked)}
    check(set(ALWAYS_LINKED) <= wanted, f"the game links SDL2, its image and font libraries, "
          f"libsndfile and xxHash ({linked})")
    check(wanted <= depends and "fonts-dejavu-core" in depends,
          f"the package depends on every library the game links and on its font ({sorted(depends)})")


def check_contents(root, version):
    """The unpacked package's files, checked with the validators and against the game itself."""
    outside = [path for path in os.listdir(root) if path != "usr"]
    check(outside == [] and not os.path.exists(os.path.join(root, "usr", "local")),
          f"everything lands under /usr ({outside})")
    game = os.path.join(root, "usr", "games", "kelvaro")
    check(os.access(game, os.X_OK), "the game is /usr/games/kelvaro")
    reported = output([game, "--version"]).strip()
    check(reported == f"kelvaro {version}", f"the game's --version says the package's version "
          f"({reported!r})")
    counts = {folder: len(os.listdir(os.path.join(root, "usr", "share", "kelvaro", folder)))
              for folder in ("gpr", "sded", "bsdm")}
    check(counts == {"gpr": 32, "sded": 9, "bsdm": 6}, f"the data is under /usr/share/kelvaro "
          f"({counts})")
    check(all(os.path.isfile(os.path.join(root, "usr", "share", "icons", "hicolor",
                                          f"{size}x{size}", "apps", "kelvaro.png"))
              for size in ICON_SIZES), "the icon set is in the hicolor theme")

    validated = subprocess.run(["desktop-file-validate", os.path.join(root, DESKTOP_ENTRY)],
                               capture_output=True, text=True, timeout=60)
    check(validated.returncode == 0 and validated.stdout.strip() == "",
          f"desktop-file-validate passes the desktop entry ({validated.stdout.strip()})")
    validated = subprocess.run(["appstreamcli", "validate", "--no-net", "--pedantic",
                                os.path.join(root, METAINFO)],
                               capture_output=True, text=True, timeout=60)
    check(validated.returncode == 0, f"appstreamcli passes the metainfo "
          f"({validated.stdout.strip()})")
    component = ElementTree.parse(os.path.join(root, METAINFO)).getroot()
    launchable = component.find("launchable[@type='desktop-id']")
    check(launchable is not None and
          os.path.join("usr", "share", "applications", launchable.text) == DESKTOP_ENTRY,
          "the metainfo launches the package's desktop entry")
    release = component.find("releases/release")
    check(release is not None and release.get("version") == version,
          "the metainfo's newest release is the package's version")
    check(component.find("content_rating") is not None, "the metainfo has a content rating")

    with open(os.path.join(root, MANUAL), "rb") as packed:
        check(packed.read(2) == b"\x1f\x8b", "the manual page is compressed with gzip")
    with gzip.open(os.path.join(root, MANUAL), "rt") as page:
        manual = page.read().replace("\\-", "-")
    check(manual.count(".TH KELVARO 6") == 1, "the manual page is in section 6")
    options = set(re.findall(r"(?<![\w-])(--?[a-z][a-z-]*)", output([game, "--help"])))
    check({"--replay", "--check-replay", "--cpu-versus", "--help", "--version"} <= options,
          f"the game's --help names its options ({sorted(options)})")
    undocumented = sorted(option for option in options
                          if not re.search(rf"(?<![\w-]){re.escape(option)}(?![\w-])", manual))
    check(undocumented == [], f"the manual page names every option of --help ({undocumented})")
    check("kelvaro/replays" in manual, "the manual page names the replay folder")

    with gzip.open(os.path.join(root, CHANGELOG), "rt") as changelog:
        newest = changelog.readline()
    check(newest.startswith(f"kelvaro ({version}) "),
          f"the changelog's newest entry is the package's version ({newest.strip()!r})")

    with open(os.path.join(root, "usr", "share", "doc", "kelvaro", "copyright")) as copied, \
            open(LICENSE) as licence:
        check(copied.read() == licence.read(), "the licence is /usr/share/doc/kelvaro/copyright")


def check_lintian(package):
    """Debian's own checker: no error and no warning (its notes to root on stderr aside)."""
    done = subprocess.run(["lintian", "--fail-on", "error,warning", package], capture_output=True,
                          text=True, timeout=600)
    tags = [line for line in done.stdout.splitlines() if re.match(r"[EW]: ", line)]
    check(done.returncode == 0 and tags == [], f"lintian passes the package ({tags[:10]})")


def installed():
    status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", "kelvaro"], capture_output=True,
                            text=True, timeout=60).stdout
    return status != "" and not status.endswith("not-installed")


def apt_get(as_root, *args):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    return output([*as_root, "apt-get", "-y", "-o", "DPkg::Lock::Timeout=120", *args],
                  timeout=600, env=env)


def play_installed(runtime):
    """Starts the game with the installed desktop entry's command from another folder."""
    with open(os.path.join("/", DESKTOP_ENTRY)) as entry:
        command = next(line.split("=", 1)[1].strip() for line in entry
                       if line.startswith("Exec="))
    args = [word for word in shlex.split(command) if not re.fullmatch(r"%[a-zA-Z]", word)]
    check(shutil.which(args[0], path=GAME_PATH) == "/usr/games/kelvaro",
          f"the desktop entry's command ({command}) starts /usr/games/kelvaro")
    server = None
    game = None
    try:
        server, display = start_xvfb()
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy", XDG_RUNTIME_DIR=runtime,
                   XDG_DATA_HOME=runtime, XDG_CONFIG_HOME=runtime, PATH=GAME_PATH)
        session = Session(env, runtime)
        game = subprocess.Popen(args, cwd=runtime, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, text=True)
        focus_game_window(session)
        # The loading screen is black but for its bar (under 0.05 of the picture's light).
        wait_for(session, "packaged-title", lambda shot: mean(shot) > 0.05, 120)
        check(True, "the installed game shows its title")
        session.key("Escape", frames=False)  # the game ends on it
        _, errors = game.communicate(timeout=20)
        check(errors.strip() == "", f"the installed game finds every file ({errors[:200]!r})")
        check(game.returncode == 0, "the installed game ends with status 0 on Escape")
    finally:
        if game is not None and game.poll() is None:
            game.kill()
            game.wait()
        if server is not None:
            stop_server(server)


def install_and_remove(package, as_root, runtime):
    apt_get(as_root, "install", "--no-install-recommends", package)
    check(installed(), "apt-get installs the package")
    files = [path for path in output(["dpkg", "-L", "kelvaro"]).splitlines()
             if os.path.isfile(path) and not os.path.isdir(path)]
    check("/usr/games/kelvaro" in files and f"/{MANUAL}" in files, f"dpkg lists the package's "
          f"{len(files)} files")
    play_installed(runtime)
    apt_get(as_root, "remove", "kelvaro")
    check(not installed(), "apt-get removes the package")
    left = [path for path in files if os.path.lexists(path)]
    check(left == [], f"no file of the package is left ({left[:5]})")


def root_command():
    """The prefix that runs a command as root: none, sudo without a password, or None."""
    if os.geteuid() == 0:
        return []
    if shutil.which("sudo") and subprocess.run(["sudo", "-n", "true"], capture_output=True,
                                               timeout=30).returncode == 0:
        return ["sudo", "-n"]
    return None


def main():
    work = tempfile.mkdtemp(prefix="kelvaro-package-")
    as_root = root_command()
    ours = False
    try:
        version = project_version()
        package, arch = make_package(work, version)
        check_control(package, version, arch)
        root = os.path.join(work, "root")
        output(["dpkg-deb", "-x", package, root])
        check_contents(root, version)
        check_lintian(package)
        if as_root is None:
            print("SKIPPED: installing the package needs root or sudo without a password")
            return SKIPPED
        if installed():
            print("SKIPPED: kelvaro is installed on this machine already; the test leaves it be")
            return SKIPPED
        runtime = os.path.join(work, "run")
        os.mkdir(runtime, 0o700)
        ours = True
        install_and_remove(package, as_root, runtime)
        return 0
    except (Failure, subprocess.SubprocessError, OSError, ElementTree.ParseError) as failure:
        print("FAILED:", failure, file=sys.stderr)
        return 1
    finally:
        if ours and installed():
            print("removing the package the test installed", file=sys.stderr)
            try:
                apt_get(as_root, "remove", "kelvaro")
            except (Failure, subprocess.SubprocessError, OSError):
                subprocess.run([*as_root, "dpkg", "--purge", "kelvaro"], timeout=300,
                               stdout=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
