"""The splash screen as the user sees it: the colour and the picture chosen
by screen size in captured frames (pictures made by ffmpeg), the minimum
time before the application starts, a quit while the image is read or the
splash is held."""
import glob
import os
import re
import sys

from zavharness import DEVICE_FOLDERS, Case, copy, image, read_png, text

_out = sys.argv[sys.argv.index("--out") + 1] if "--out" in sys.argv else ""
FIXTURES = os.path.join(os.path.dirname(_out), "fixtures")
CAPTURE = {"ZAV_FRAME_CAPTURE": "{box}/frames"}


def files(settings, app="media_splash"):
    icf = text("[ZAV]\n" + settings)
    f = dict(DEVICE_FOLDERS, **{"splash.zav": image(app), "zav.icf": icf,
                                "app/native/splash.zav": image(app), "app/native/zav.icf": icf})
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


def started_before(ms):
    def check(box, output):
        m = re.search(r"splash: started at (\d+) ms", output)
        if not m:
            return ["the application did not start"]
        return [] if int(m.group(1)) < ms else ["started at %s ms: the quit did not end the wait" % m.group(1)]
    return check


GREY, RED, WHITE, TEAL = (128, 128, 128), (255, 0, 0), (255, 255, 255), (0, 128, 128)
PICTURES = "SplashScreenFile=\"rom://quads.jpg;rom://grey.jpg\"\n"
# Held far longer than any case may run: a run that ends shows that the quit
# ended the wait (the case's time-out is well below the minimum time).
HELD = "SplashScreenBkR=200\nSplashScreenMinTime=60000\n"
# Shown when the splash is first drawn, before the image is read.
DRAWN = "SplashscreenWidth should co-exist with SplashscreenHeight."
# A quit while the image is read ends the load: the application never starts,
# the process ends with 0 and no read failure is reported.
NEVER_STARTED = ["splash: started", "Invalid ZAV file"]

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
    Case("a_scripted_quit_while_held_starts_the_application_at_once", files=files(HELD),
         events="start+4000 exit\n", expect=["quit 1", "splash: exit callback", "splash: leaving"], ordered=True,
         check=started_before(30000), timeout=45),
    Case("a_minimum_time_beyond_16_bits_is_clamped_not_wrapped",
         files=files("SplashScreenBkR=9\nSplashScreenMinTime=70000\n"), events="start+8000 exit\n",
         expect=["quit 1"], check=started_after(7000), timeout=45),
    Case("a_quit_before_the_read_ends_the_load", files=files(HELD, app="media_splash_bulk"),
         events="start+0 exit\n", exit=0, absent=NEVER_STARTED, timeout=45),
    Case("a_signal_while_the_image_is_read_ends_the_load",
         files=files(HELD + "SplashScreenFile=\"rom://quads.jpg\"\nSplashScreenWidth=100\n", app="media_splash_bulk"),
         env={"ZAV_DIALOG_POLICY": "continue"}, signal=(DRAWN, "SIGTERM"), exit=0, expect=[DRAWN],
         absent=NEVER_STARTED, timeout=45),
]
