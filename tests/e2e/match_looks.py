"""What the end-to-end scripts look for in the game's pictures: the match's finish, its menu and
the title's cursor, read from screenshots with ImageMagick against pieces of the game's own sprite
sheet."""
import os
import subprocess
import time

from xgame import HEIGHT, WIDTH, Failure, measure, mean, pixel

FINISH_BANNER = None  # the FINISH banner cut from the game's own sprite sheet
CURSOR_MARKER = None  # the menus' cursor marker from the sprite sheet, as 16 x 16 RGBA bytes


def load_sheet_pictures(exe, shots):
    """Cuts the FINISH banner and the cursor marker from the sprite sheet beside the game."""
    global FINISH_BANNER, CURSOR_MARKER
    sheet = os.path.join(os.path.dirname(exe), "gpr", "SG.gpr")
    FINISH_BANNER = os.path.join(shots, "finish-banner.png")
    subprocess.run(["convert", sheet, "-crop", "112x48+8+312", "+repage", "-background", "black",
                    "-alpha", "remove", FINISH_BANNER], timeout=20, check=True)
    CURSOR_MARKER = region_bytes(sheet, 0, 256, 16, 16, "rgba")


def brightest(path, x=0, y=0, w=WIDTH, h=HEIGHT):
    return measure(path, "%[fx:maxima]", x, y, w, h)


def difference(path_a, path_b, x=0, y=0, w=WIDTH, h=HEIGHT, reference_at=None):
    """Share of the pixels in the region that differ by more than a tenth between two pictures;
    the second is cut at reference_at instead when given."""
    crops = []
    for index, path in enumerate((path_a, path_b)):
        crop = os.path.join(os.path.dirname(os.path.abspath(path_a)), f"crop{index}.png")
        cx, cy = (x, y) if index == 0 or reference_at is None else reference_at
        subprocess.run(["convert", path, "-alpha", "off", "-crop", f"{w}x{h}+{cx}+{cy}",
                        "+repage", crop], timeout=20, check=True)
        crops.append(crop)
    result = subprocess.run(["compare", "-metric", "AE", "-fuzz", "10%", *crops, "null:"],
                            capture_output=True, text=True, timeout=20)
    for crop in crops:
        os.remove(crop)
    return float(result.stderr.split()[0]) / (w * h)


def warmth(path, x, y, w, h):
    """Mean red minus mean blue of a region: high on the yellow cursor marker."""
    return measure(path, "%[fx:mean.r-mean.b]", x, y, w, h)


def finish_banner_shown(path):
    # The opaque FINISH banner from the sprite sheet, drawn at (268, 200) from the top-out on.
    return difference(path, FINISH_BANNER, 278, 210, 92, 28, reference_at=(10, 10)) < 0.2


def finish_menu_shown(path):
    # The opaque black band across the middle, with the white "Retry?" on it.
    return pixel(path, 4, 204) == (0, 0, 0) and pixel(path, 636, 276) == (0, 0, 0) and \
        brightest(path, 160, 230, 48, 16) > 0.9


# Where the title's cursor marker stands on its first two rows (the screens' layout: 34 apart).
TITLE_ROW_Y = (266, 300)


def region_bytes(path, x, y, w, h, layout):
    """A region of a picture as raw 8-bit samples, layout "rgb" or "rgba"."""
    return subprocess.run(["convert", path, "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8",
                           f"{layout}:-"], capture_output=True, timeout=20, check=True).stdout


def marker_at(path, y):
    """Share of the cursor marker's opaque pixels found in place at (60, y), each channel within
    64 levels (the screenshots' colours stray up to about 50): the marker is drawn over the turning
    background, whose colours under it change, so the marker's own pixels tell where it stands."""
    shot = region_bytes(path, 60, y, 16, 16, "rgb")
    opaque = [i for i in range(256) if CURSOR_MARKER[4 * i + 3] == 255]
    found = sum(1 for i in opaque
                if all(abs(shot[3 * i + k] - CURSOR_MARKER[4 * i + k]) <= 64 for k in range(3)))
    return found / len(opaque)


def title_with_cursor_on(path, row):
    """The title, its flash faded, with the cursor marker on the given row (0 or 1), far more of
    it there than on the other row (whose background may share some of its colours)."""
    here = marker_at(path, TITLE_ROW_Y[row])
    return 0.05 < mean(path) < 0.85 and here > 0.9 and marker_at(path, TITLE_ROW_Y[1 - row]) < here - 0.3


def push_until_finished(session, name):
    """Both players push their pieces down in short holds until the FINISH banner, or the finish
    menu after it, shows; returns that screenshot. The keys are up whenever the test looks, and a
    hold starts only straight after a look that saw the match still in play: the finish menu opens
    three seconds (180 frames) after the top-out, so no hold reaches it, however slowly a busy
    machine takes and reads the screenshots (a Down held there would move its cursor)."""
    deadline = time.time() + 120
    while time.time() < deadline:
        looked = time.time()
        path = session.shot(name)
        if finish_banner_shown(path) or finish_menu_shown(path):
            return path
        os.remove(path)
        session.count -= 1
        if time.time() - looked < 1.5:
            session.down("s", "Down")
            time.sleep(0.5)
            session.up("s", "Down")
    raise Failure(f"{name}: no top-out within 120 s")
