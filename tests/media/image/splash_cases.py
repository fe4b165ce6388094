"""The splash screen as the user sees it: the colour and the picture chosen
by screen size in captured frames (pictures made by ffmpeg), the minimum
time before the application starts."""
import glob
import os
import re
import sys

from zavharness import DEVICE_FOLDERS, Case, copy, image, read_png, text

_out = sys.argv[sys.argv.index("--out") + 1] if "--out" in sys.argv else ""
FIXTURES = os.path.join(os.path.dirname(_out), "fixtures")
CAPTURE = {"ZAV_FRAME_CAPTURE": "{box}/frames"}


def files(settings):
    icf = text("[ZAV]\n" + settings)
    f = dict(DEVICE_FOLDERS, **{"splash.zav": image("media_splash"), "zav.icf": icf,
                                "app/native/splash.zav": image("media_splash"), "app/native/zav.icf": icf})
    for name in ("quads.jpg", "grey.jpg"):
        f["app/native/" + name] = copy(os.path.join(FIXTURES, name))
    return f


def near(px, colour, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(px[:3], colour))


def last_frame_shows(points):
    """points: ((x, y), colour) that the last captured frame must show."""
    def check(box, output):
        pics = sorted(glob.glob(os.path.join(box, "frames", "frame-*.png")))
        if not pics:
            return ["no frame captured"]
        p = read_png(pics[-1])
        return ["%d,%d is %s, expected %s" % (x, y, p.at(x, y), c) for (x, y), c in points if not near(p.at(x, y), c)]
    return check


def some_frame_shows(points):
    """points: ((x, y), colour) that one of the captured frames shows."""
    def check(box, output):
        for path in sorted(glob.glob(os.path.join(box, "frames", "frame-*.png"))):
            p = read_png(path)
            if all(near(p.at(x, y), c) for (x, y), c in points):
                return []
        return ["no frame shows %s" % (points,)]
    return check


def started_after(ms):
    def check(box, output):
        m = re.search(r"splash: started at (\d+) ms", output)
        if not m:
            return ["the application did not start"]
        return [] if int(m.group(1)) >= ms else ["started at %s ms, before the %d ms minimum" % (m.group(1), ms)]
    return check


GREY, RED, WHITE, TEAL = (128, 128, 128), (255, 0, 0), (255, 255, 255), (0, 128, 128)
PICTURES = "SplashScreenFile=\"rom://quads.jpg;rom://grey.jpg\"\n"

CASES = [
    Case("colour_alone_is_held_for_the_minimum_time",
         files=files("SplashScreenBkR=0\nSplashScreenBkG=128\nSplashScreenBkB=128\nSplashScreenMinTime=1500\n"),
         env=CAPTURE, expect=["splash: started at", "quit 0"],
         check=lambda box, out: started_after(1500)(box, out) + some_frame_shows([((10, 10), TEAL), ((1000, 590), TEAL)])(box, out)),
    Case("no_settings_start_the_application", files=files(""), expect=["splash: started at", "quit 0"]),
    Case("the_first_picture_that_fits_is_chosen",
         files=files(PICTURES + "SplashScreenWidth=100;64\nSplashScreenHeight=100;64\nSplashScreenMinTime=0\n"),
         env=CAPTURE, expect=["splash: started at"],
         check=last_frame_shows([((512 - 50 + 25, 300 - 50 + 25), RED), ((512 + 25, 300 + 25), WHITE)])),
    Case("a_picture_too_big_gives_way_to_one_that_fits",
         files=files(PICTURES + "SplashScreenWidth=2000;64\nSplashScreenHeight=2000;64\nSplashScreenMinTime=0\n"),
         env=CAPTURE, expect=["splash: started at"],
         check=last_frame_shows([((512, 300), GREY), ((512 - 20, 300 - 20), GREY)])),
    Case("a_missing_picture_is_reported",
         files=files("SplashScreenFile=\"rom://none.jpg\"\n"), env={"ZAV_DIALOG_POLICY": "continue"},
         expect=["Splashscreen not found: rom://none.jpg.  Is this file included in your assets?", "splash: started at"],
         ordered=True),
    Case("width_without_height_is_reported_and_placed_at_the_corner",
         files=files("SplashScreenFile=\"rom://quads.jpg\"\nSplashScreenWidth=100\nSplashScreenMinTime=0\n"),
         env=dict(CAPTURE, ZAV_DIALOG_POLICY="continue"),
         expect=["SplashscreenWidth should co-exist with SplashscreenHeight.", "splash: started at"],
         check=last_frame_shows([((25, 25), RED), ((75, 75), WHITE)])),
]
