"""What applications see of video: an H.264 clip made by ffmpeg at build time
played in a rectangle under the application's drawing, seen through the hole
in captured frames; JPEG pictures (made by ffmpeg) drawn at their place;
refusals with their codes."""
import glob
import os
import re
import struct
import sys

from zavharness import DEVICE_FOLDERS, Case, copy, data, image, read_png, text

_out = sys.argv[sys.argv.index("--out") + 1] if "--out" in sys.argv else ""
FIXTURES = os.path.join(os.path.dirname(_out), "fixtures")
MAGENTA = (128, 0, 128)


def fixture(name):
    return copy(os.path.join(FIXTURES, name))


def video(file, x=0, y=0, w=0, h=0, show=1000, buffer=0, pause=-1, resume=-1):
    return text("[Video]\nFile=\"%s\"\nX=%d\nY=%d\nW=%d\nH=%d\nShowMs=%d\nBuffer=%d\nPauseMs=%d\nResumeMs=%d\n"
                % (file, x, y, w, h, show, buffer, pause, resume))


def files(config, extra=None):
    f = dict(DEVICE_FOLDERS, **{"video.zav": image("media_video"), "app.icf": config,
                                "app/native/video.zav": image("media_video"), "app/native/app.icf": config})
    for name, source in (extra or {}).items():
        f["app/native/" + name] = source
    return f


def frames(box):
    return [read_png(p) for p in sorted(glob.glob(os.path.join(box, "frames", "frame-*.png")))]


def near(px, colour, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(px[:3], colour))


def through_the_hole(rect):
    """Frames while playing show the moving clip inside rect and the
    application's colour outside; the last frame, after stop, has the hole
    closed: the application's colour everywhere."""
    x, y, w, h = rect

    def check(box, output):
        pics = frames(box)
        if len(pics) < 4:
            return ["only %d frames captured" % len(pics)]
        problems = []
        playing = [p for p in pics[1:-1] if not near(p.at(x + w // 2, y + h // 2), MAGENTA, 10)]
        if len(playing) < 2:
            return ["the clip never showed in its rectangle"]
        for p in playing:
            for px, py in ((x - 5, y - 5), (x + w + 5, y + h + 5), (x + w + 5, y), (5, 5)):
                if not near(p.at(px, py), MAGENTA, 10):
                    problems.append("outside the rectangle at %d,%d: %s" % (px, py, p.at(px, py)))
                    break
        inside = [tuple(p.rgba[((y + h // 2) * p.width + x) * 4:((y + h // 2) * p.width + x + w) * 4]) for p in playing]
        if len(set(inside)) < 2:
            problems.append("the clip did not move")
        last = pics[-1]
        if not near(last.at(x + w // 2, y + h // 2), MAGENTA, 10):
            problems.append("after stop the rectangle shows %s" % (last.at(x + w // 2, y + h // 2),))
        return problems
    return check


QUADS = ((255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255))  # as make_fixtures.sh draws them


def picture_at(x, y, size=100):
    """The last frame: the four 50 x 50 quadrants with their top left corner
    at x, y (clipped), the application's colour around them."""
    def check(box, output):
        pics = frames(box)
        if not pics:
            return ["no frame captured"]
        p = pics[-1]
        problems = []
        for q, (qx, qy) in enumerate(((0, 0), (50, 0), (0, 50), (50, 50))):
            cx, cy = x + qx + 25, y + qy + 25
            if 0 <= cx < p.width and 0 <= cy < p.height and not near(p.at(cx, cy), QUADS[q]):
                problems.append("quadrant %d at %d,%d is %s" % (q, cx, cy, p.at(cx, cy)))
        for ox, oy in ((x - 5, y + 10), (x + size + 5, y + 10), (x + 10, y + size + 5)):
            if 0 <= ox < p.width and 0 <= oy < p.height and not near(p.at(ox, oy), MAGENTA, 10):
                problems.append("around the picture at %d,%d: %s" % (ox, oy, p.at(ox, oy)))
        return problems
    return check


def positions(output):
    """(position at the device's pause, at its unpause, at the end) in ms."""
    pause = re.search(r"video: device pause status \d+ position (-?\d+)", output)
    unpause = re.search(r"video: device unpause status \d+ position (-?\d+)", output)
    end = re.search(r"video: position (-?\d+)", output)
    return tuple(int(m.group(1)) if m else None for m in (pause, unpause, end))


def across_the_suspend(moves_after):
    """The clip's time stands still while the device is suspended (800 ms
    here); after the resume it moves on only when the clip was playing."""
    def check(box, output):
        pause, unpause, end = positions(output)
        if None in (pause, unpause, end):
            return ["positions not reported: %r" % ((pause, unpause, end),)]
        problems = []
        if unpause - pause > 400:
            problems.append("the clip went on while suspended: %d ms at pause, %d at unpause" % (pause, unpause))
        if moves_after and end - unpause < 100:
            problems.append("the clip did not go on after the resume: %d ms at unpause, %d at the end" % (unpause, end))
        if not moves_after and end - unpause > 100:
            problems.append("the paused clip moved after the resume: %d ms at unpause, %d at the end" % (unpause, end))
        return problems
    return check


def box(kind, body):
    return struct.pack(">I", 8 + len(body)) + kind + body


def stsd(entry):
    return box(b"stsd", bytes(8) + box(entry, bytes(8)))


def trak(entry):
    return box(b"trak", box(b"mdia", box(b"minf", box(b"stbl", stsd(entry)))))


THREE_GPP = box(b"ftyp", b"3gp4" + bytes(4) + b"3gp4") + box(b"moov", trak(b"avc1"))
OVERSIZED = box(b"ftyp", b"isom" + bytes(4) + b"isom") + struct.pack(">I4s", 0x7FFFFFF0, b"moov") + bytes(32)
CAPTURE = {"ZAV_FRAME_CAPTURE": "{box}/frames", "ZAV_FRAME_CAPTURE_EVERY": "3"}
RECT = (200, 120, 320, 240)

CASES = [
    Case("clip_plays_in_its_rectangle_under_the_drawing",
         files=files(video("rom://clip.mp4", *RECT, show=1500), {"clip.mp4": fixture("clip.mp4")}), env=CAPTURE,
         expect=["video: play 0 error 0 status 1", "video: stop callback 1", "video: done, 1 stop callbacks, status 0"],
         ordered=True, check=through_the_hole(RECT)),
    Case("clip_pauses_and_resumes",
         files=files(video("rom://clip.mp4", *RECT, show=900, pause=300, resume=600), {"clip.mp4": fixture("clip.mp4")}),
         expect=["video: pause 0 status 2", "video: resume 0 status 1", "video: done, 1 stop callbacks, status 0"],
         ordered=True),
    Case("a_playing_clip_goes_on_after_a_suspend_and_resume",
         files=files(video("rom://clip.mp4", *RECT, show=1900), {"clip.mp4": fixture("clip.mp4")}),
         events="300 window thumbnail\n1100 window fullscreen\n",
         expect=["video: device pause status 1", "video: device unpause status 1", "video: done, 1 stop callbacks"],
         ordered=True, check=across_the_suspend(moves_after=True)),
    Case("a_clip_the_application_paused_stays_paused_across_a_suspend",
         files=files(video("rom://clip.mp4", *RECT, show=1900, pause=150), {"clip.mp4": fixture("clip.mp4")}),
         events="300 window thumbnail\n1100 window fullscreen\n",
         expect=["video: pause 0 status 2", "video: device pause status 2", "video: device unpause status 2",
                 "video: done, 1 stop callbacks"], ordered=True, check=across_the_suspend(moves_after=False)),
    Case("clip_plays_to_its_end", files=files(video("rom://clip.mp4", *RECT, show=5000), {"clip.mp4": fixture("clip.mp4")}),
         expect=["video: play 0 error 0 status 1", "video: stop callback 1", "video: position 0",
                 "video: done, 1 stop callbacks, status 0"], ordered=True),
    Case("jpeg_is_drawn_at_its_place", files=files(video("rom://quads.jpg", 200, 100, show=100),
                                                   {"quads.jpg": fixture("quads.jpg")}), env=CAPTURE,
         expect=["video: stop callback 1", "video: play 0 error 0 status 0"], ordered=True, check=picture_at(200, 100)),
    Case("jpeg_from_memory_clipped_at_the_top_left",
         files=files(video("rom://quads.jpg", -50, -50, show=100, buffer=1), {"quads.jpg": fixture("quads.jpg")}),
         env=CAPTURE, expect=["video: play 0 error 0 status 0", "video: done, 1 stop callbacks"],
         check=picture_at(-50, -50)),
    Case("greyscale_jpeg_is_drawn", files=files(video("rom://grey.jpg", 10, 10, show=100),
                                                {"grey.jpg": fixture("grey.jpg")}),
         expect=["video: play 0 error 0 status 0", "video: done, 1 stop callbacks"]),
    Case("rectangle_outside_the_surface_stops_at_once",
         files=files(video("rom://clip.mp4", 2000, 0, 100, 100, show=100), {"clip.mp4": fixture("clip.mp4")}),
         expect=["video: stop callback 1", "video: play 0 error 0 status 0"], ordered=True),
    Case("negative_size_is_an_argument_error",
         files=files(video("rom://clip.mp4", 0, 0, -10, 100, show=100), {"clip.mp4": fixture("clip.mp4")}),
         expect=["video: play 1 error 1 status 0"]),
    Case("three_gpp_is_an_unsupported_format", files=files(video("rom://a.3gp", show=100), {"a.3gp": data(THREE_GPP)}),
         expect=["video: play 1 error 1000 status 0"]),
    Case("oversized_box_is_an_unsupported_format",
         files=files(video("rom://bad.mp4", show=100), {"bad.mp4": data(OVERSIZED)}),
         expect=["video: play 1 error 1000 status 0"]),
    Case("clip_from_memory_is_unsupported",
         files=files(video("rom://clip.mp4", show=100, buffer=1), {"clip.mp4": fixture("clip.mp4")}),
         expect=["video: play 1 error 7 status 0"]),
    Case("missing_file_is_a_file_error", files=files(video("rom://none.mp4", show=100)),
         expect=["video: play 1 error 0 status 0"]),
    # The renderer's platform calls failed (ZAV_FAULTS, the platform fault
    # table): its open fails the play (1, status stopped); its reading ends
    # the playing clip with one stop event.
    Case("renderer_open_failing_refuses_the_clip",
         files=files(video("rom://clip.mp4", *RECT, show=300), {"clip.mp4": fixture("clip.mp4")}),
         env={"ZAV_FAULTS": "media.open"},
         expect=["media: input attach failed: cannot open file://", "clip.mp4: No such file or directory",
                 "video: play 1 error 0 status 0", "video: done, 0 stop callbacks, status 0"]),
    Case("renderer_read_failing_ends_the_clip_with_one_stop_event",
         files=files(video("rom://clip.mp4", *RECT, show=1500), {"clip.mp4": fixture("clip.mp4")}),
         env={"ZAV_FAULTS": "media.read"},
         expect=["video: play 0 error 0 status 1", "video: stop callback 1",
                 "video: done, 1 stop callbacks, status 0"], absent=["stop callback 2"]),
]
