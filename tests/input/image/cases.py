"""Keys, characters, touches, the mouse and tilt, scripted as a window system
and the accelerometer service deliver them, seen by an application through
its callbacks and through the snapshots it takes at each marker key (Esc or
Backspace going down). The expected states follow the input bits: 1 down,
2 pressed since the last update, 4 released since the last update."""
from zavharness import Case, image, text

APP = {"inputapp.zav": image("input_app")}


def files(zav="", mode="keyboard"):
    return dict(APP, **{"zav.icf": text("[ZAV]\n" + zav + "[Input]\nMode=" + mode + "\n")})


KEYS_SCRIPT = """
0 key a down
30 key a up
60 key 0x400000E1 down   # a modifier: no key of the table, no character
90 key 0x400000E1 up
120 char 0x263A
150 key 0xF00D down
180 key 0xF051 down
400 key 0xF01B down      # marker: Esc
800 key 0xF00D up
830 key 0x20 down
860 key 0x20 up
890 key 0xF051 up
1200 key 0xF008 down     # marker: Backspace
1600 exit
"""

# keys: a, Enter, Space, Left, abstract A (Space and Enter), abstract left (Left)
KEYS_EXPECT = [
    "input: ready, mode keyboard",
    "key 23 1", "key 23 0", "char 61", "char 263a",
    "key 4 1", "key 200 1", "key 9 1", "key 206 1", "key 1 1",
    # everything since the start in one frame, then the next frame
    "probe 1.0 keys 6 3 0 3 3 3", "probe 1.1 keys 0 1 0 1 1 1", "probe 1 chars 61 263a",
    "key 4 0", "key 200 0", "char f00d", "key 8 1", "key 200 1", "key 8 0", "key 200 0", "char 20",
    "key 9 0", "key 206 0", "char f051", "key 3 1",
    "probe 2.0 keys 0 4 6 4 6 4", "probe 2.1 keys 0 0 0 0 0 0", "probe 2 chars f00d 20 f051",
    "input: done after 2 probes",
]

TOUCH_SCRIPT = """
0 touch 5 down 100 200
30 touch 6 down 300 400
60 touch 6 move 310 410
90 touch 5 move 110 210
120 touch 5 up 120 220
150 touch 7 down 500 500
400 key 0xF01B down
500 touch 7 up 505 505
530 touch 6 up 320 420
560 mouse down 10 20
590 mouse move 15 25
620 mouse down 15 25 2
650 mouse up 16 26 2
680 mouse up 16 26
900 key 0xF008 down
1300 exit
"""

TOUCH_EXPECT = [
    "touch 0 1 100 200", "button 0 1 100 200", "touch 1 1 300 400", "touchmove 1 310 410",
    "touchmove 0 110 210", "motion 110 210", "touch 0 0 120 220", "button 0 0 120 220",
    # the new finger takes the freed slot 0
    "touch 0 1 500 500", "button 0 1 500 500", "key 1 1",
    "probe 1.0 keys 0 0 0 0 0 0 buttons 7 0 0 0 pointer 500,500", "probe 1.0 touches 7@500,500 3@310,410 0@0,0",
    "probe 1.1 keys 0 0 0 0 0 0 buttons 1 0 0 0 pointer 500,500", "probe 1.1 touches 1@500,500 1@310,410 0@0,0",
    "touch 0 0 505 505", "button 0 0 505 505", "touch 1 0 320 420",
    "motion 10 20", "button 0 1 10 20", "motion 15 25", "button 1 1 15 25", "motion 16 26", "button 1 0 16 26",
    "button 0 0 16 26", "key 3 1",
    "probe 2.0 keys 0 0 0 0 0 0 buttons 6 6 0 0 pointer 16,26", "probe 2.0 touches 6@16,26 4@320,420 0@0,0",
    "probe 2.1 keys 0 0 0 0 0 0 buttons 0 0 0 0 pointer 16,26", "probe 2.1 touches 0@16,26 0@320,420 0@0,0",
    "input: done after 2 probes",
]

# With slot 0 kept for the mouse, nine fingers fill slots 1 to 9; the tenth
# releases all of them (at 0,0) and takes slot 1. A touch beyond the
# 1024 x 600 window is capped to its last pixel.
TENTH = "".join("%d touch %d down %d %d\n" % (20 * i, i, 10 + i, 20 + i) for i in range(10))
TENTH += "300 touch 3 down 2000 5000\n500 key 0xF01B down\n900 exit\n"
TENTH_EXPECT = ["touch %d 1 %d %d" % (i + 1, 10 + i, 20 + i) for i in range(9)]
TENTH_EXPECT += ["touch %d 0 0 0" % s for s in range(1, 10)]
TENTH_EXPECT += ["touch 1 1 19 29", "touch 2 1 1023 599", "key 1 1",
                 "probe 1.0 touches 0@0,0 7@19,29 7@1023,599", "probe 1.1 touches 0@0,0 1@19,29 1@1023,599"]


def surface_point(x, y, r, w=1024, h=600):
    """Where a touch at native window pixel (x, y) lands for the application
    whose surface is turned by r quarter turns (w x h native window)."""
    return [(x, y), (y, w - 1 - x), (w - 1 - x, h - 1 - y), (h - 1 - y, x)][r % 4]


def turned_touch(r):
    sx, sy = surface_point(100, 200, r)
    return Case("a_touch_in_surface_direction_%d" % r,
                files=dict(APP, **{"zav.icf": text("[Input]\nMode=touch\nBlit=%d\n" % r)}),
                events="0 touch 4 down 100 200\n100 touch 4 move 101 203\n200 touch 4 up 101 203\n600 exit\n",
                expect=["touch 0 1 %d %d" % (sx, sy), "touchmove 0 %d %d" % surface_point(101, 203, r),
                        "touch 0 0 %d %d" % surface_point(101, 203, r)], ordered=True, absent=["FAIL"])


def damped(damping, value, steps):
    """The filter's integer arithmetic: new = (d * old + (100 - d) * value) / 100."""
    out, v = [0], 0
    for _ in range(steps):
        v = (damping * v + (100 - damping) * value) // 100
        out.append(v)
    return out


def settles_like_the_filter(box, output):
    model = damped(50, 1000, 20)  # 0 500 750 875 937 ... 998 999 999
    for line in output.splitlines():
        if "tilt x" in line:
            seen = [int(v) for v in line.split("tilt x", 1)[1].split()]
            problems = []
            if any(v not in model for v in seen):
                problems.append("readings %s are not all steps of the damping filter %s" % (seen, model[:12]))
            if seen != sorted(seen):
                problems.append("readings %s do not rise step by step" % seen)
            if not seen or seen[-1] != 999:
                problems.append("readings %s do not settle at 999" % seen)
            return problems
    return ["no tilt readings printed"]


MAP = """# q holds a touch, d drags one
key q touch 300 200 hold
key d touch 10 10 drag 110 60 200
jump here
"""


def mapped_files():
    f = files(mode="touch")
    f["input.map"] = text(MAP)
    return f


CASES = [
    Case("keys_characters_and_abstract_keys", files=files("KeyAbsGameA=Space\nKeyAbsGameA2=Enter\n"),
         events=KEYS_SCRIPT, expect=KEYS_EXPECT, ordered=True, absent=["FAIL", "char e1", "key 0 "],
         check=lambda box, output: [] if "navigator: virtual keyboard shown" in output
         else ["character input did not ask for the virtual keyboard"]),
    Case("touches_share_slots_and_the_first_drives_the_pointer", files=files(mode="touch"),
         events=TOUCH_SCRIPT, expect=TOUCH_EXPECT, ordered=True, absent=["FAIL"]),
    Case("a_tenth_finger_with_slot_0_reserved_releases_all", files=files(
         "PointNonZeroTouchIds=1\nPointCapTouchArea=1\n", mode="touch"),
         events=TENTH, expect=TENTH_EXPECT, ordered=True, absent=["FAIL", "button 0"]),
    Case("tilt_at_damping_50_settles_short_of_the_reading", files=files("AccelDampingFactor=50\n", mode="tilt"),
         events="0 accel 1 0 1\n2500 exit\n", expect=["tilt start 0 0 -1000", "tilt end 999 0 -1000"],
         ordered=True, absent=["FAIL"], check=settles_like_the_filter),
    Case("tilt_scaled_and_flipped", files=files("AccelScaleFactor=200\nAccelFlipY=1\n", mode="tilt"),
         events="0 accel 0.25 0.5 -0.5\n1500 exit\n", expect=["tilt end 500 -1000 1000"], absent=["FAIL"]),
    Case("no_accelerometer_no_tilt", files=files(mode="tilt"), env={"ZAV_ACCELEROMETER": "0"},
         expect=["accelerometer 0", "tilt: FAIL start, error 5"], exit=2),
    Case("mapped_keys_touch_the_mapped_points", files=mapped_files(), env={"ZAV_INPUT_MAP": "{box}/input.map"},
         events="100 key q down\n300 key q up\n500 key d down\n900 key d up\n1000 key x down\n1050 key x up\n"
                "1400 exit\n",
         expect=["line 4: expected key SYMBOL or pad BUTTON, then touch or tilt",
                 "touch 0 1 300 200", "button 0 1 300 200", "touch 0 0 300 200", "button 0 0 300 200",
                 "touch 0 1 10 10", "touchmove 0 110 60", "touch 0 0 110 60", "key 46 1", "key 46 0"],
         ordered=True, absent=["FAIL", "key 39", "key 26"]),
] + [turned_touch(r) for r in range(4)] + [
    # The window turned to 90 degrees turns the axes by a quarter: a reading
    # of (0.1, 0) g is (0, 100) for an application whose surface is not turned.
    Case("tilt_follows_the_window_angle", files=files(mode="tilt"),
         events="0 orientation 90\n300 accel 0.1 0 1\n1800 exit\n", expect=["tilt end 0 100 -1000"],
         absent=["FAIL"]),
]
