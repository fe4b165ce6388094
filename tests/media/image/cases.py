"""What applications hear of compressed tracks: files made by ffmpeg at build
time, played by the runtime's renderer headless, the sound captured by the
wav backend and examined here (length of the sound, its pitch) against what
the encoder was asked for."""
import functools
import http.server
import os
import struct
import sys
import threading

import array
from zavharness import DEVICE_FOLDERS, Case, copy, image, text

# The fixtures folder: beside the suite's output folder in the build tree.
_out = sys.argv[sys.argv.index("--out") + 1] if "--out" in sys.argv else ""
FIXTURES = os.path.join(os.path.dirname(_out), "fixtures")


def http_server():
    """A local HTTP server for the fixtures, for as long as this process runs; its port."""
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass
    handler = functools.partial(Quiet, directory=FIXTURES)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


PORT = http_server() if os.path.isdir(FIXTURES) else 0


def fixture(name):
    return copy(os.path.join(FIXTURES, name))


def wav_samples(path):
    raw = open(path, "rb").read()
    if raw[:4] != b"RIFF" or raw[8:16] != b"WAVEfmt ":
        raise ValueError("not a WAV file")
    channels, rate = struct.unpack("<HI", raw[22:28])
    data = raw[raw.index(b"data") + 8:]
    pcm = array.array("h", data[:len(data) // (2 * channels) * 2 * channels])
    if sys.byteorder != "little":
        pcm.byteswap()
    return pcm[::channels], rate


def sounded(frequency, seconds, tolerance=0.35):
    """The captured sound holds a tone of frequency for about seconds."""
    def check(box, output):
        path = os.path.join(box, "audio.wav")
        if not os.path.exists(path):
            return ["no sound was captured"]
        mono, rate = wav_samples(path)
        # Sound time: 10 ms blocks with a loud sample.
        block = rate // 100
        loud_blocks = [i for i in range(0, len(mono), block) if max(abs(v) for v in mono[i:i + block]) > 1000]
        heard = len(loud_blocks) / 100.0
        problems = []
        if abs(heard - seconds) > tolerance:
            problems.append("%.2f s of sound, expected %.2f s" % (heard, seconds))
        # Pitch: upward zero crossings per second over the loud part.
        crossings, span = 0, 0
        for i in loud_blocks:
            part = mono[i:i + block]
            crossings += sum(1 for a, b in zip(part, part[1:]) if a < 0 <= b)
            span += len(part)
        if span:
            found = crossings * rate / span
            if abs(found - frequency) > frequency * 0.03:
                problems.append("pitch %.0f Hz, expected %d Hz" % (found, frequency))
        return problems
    return check


def track(file, repeat=1, steps="", wait=15000):
    return text("[Track]\nFile=\"%s\"\nRepeat=%d\nSteps=%s\nWaitMs=%d\n" % (file, repeat, steps, wait))


def files(config, *extra):
    # Laid out as the launcher does: image and ICF file at the top and in app/native.
    f = dict(DEVICE_FOLDERS, **{"track.zav": image("media_track"), "app.icf": config,
                                "app/native/track.zav": image("media_track"), "app/native/app.icf": config})
    for name in extra:
        f["app/native/" + name] = fixture(name)
    return f


SOUND = {"ZAV_AUDIO_BACKEND": "wav", "ZAV_AUDIO_WAV": "{box}/audio.wav"}

CASES = [
    Case("mp3_plays_to_its_end_once", files=files(track("rom://tone.mp3"), "tone.mp3"), env=SOUND,
         expect=["track: playing 1", "track: stop callback 1 at status 0", "track: done, 1 stop callbacks, status 0"],
         ordered=True, check=sounded(440, 2.0)),
    Case("aac_in_mp4_plays", files=files(track("rom://tone.m4a"), "tone.m4a"), env=SOUND,
         expect=["track: playing 1", "track: done, 1 stop callbacks, status 0"], check=sounded(660, 2.0)),
    Case("wav_repeats_twice_then_one_stop", files=files(track("rom://tone.wav", repeat=2), "tone.wav"), env=SOUND,
         expect=["track: playing 1", "track: stop callback 1 at status 0", "track: done, 1 stop callbacks"],
         absent=["stop callback 2"], check=sounded(880, 2.0)),
    Case("pause_resume_volume_position",
         files=files(track("rom://tone.mp3", steps="pqrvq"), "tone.mp3"), env=SOUND,
         expect=["track: pause 0 status 2", "track: resume 0 status 1", "track: volume 0 reads 128",
                 "track: done, 1 stop callbacks, status 0"], ordered=True, check=sounded(440, 2.0)),
    Case("a_track_paused_by_the_application_stays_paused_across_a_suspend",
         files=files(track("rom://tone.mp3", steps="p", wait=2500), "tone.mp3"),
         events="700 window thumbnail\n1200 window fullscreen\n",
         expect=["track: pause 0 status 2", "track: done, 0 stop callbacks, status 2"], ordered=True),
    Case("a_playing_track_pauses_while_suspended_and_plays_on",
         files=files(track("rom://tone.mp3", wait=6000), "tone.mp3"), env=SOUND,
         events="500 window thumbnail\n1500 window fullscreen\n",
         expect=["track: playing 1", "track: done, 1 stop callbacks, status 0"], ordered=True,
         check=sounded(440, 2.0)),
    Case("http_url_plays_from_a_local_server", files=files(track("http://127.0.0.1:%d/tone.mp3" % PORT)), env=SOUND,
         expect=["track: playing 1", "track: done, 1 stop callbacks, status 0"], ordered=True,
         check=sounded(440, 2.0)),
    Case("pause_twice_is_a_wrong_state", files=files(track("rom://tone.wav", steps="pp", wait=100), "tone.wav"),
         expect=["track: pause 0 status 2", "track: pause 1 status 2"], ordered=True),
    Case("mp3_support_off_refuses_the_track",
         files=files(text("[Track]\nFile=\"rom://tone.mp3\"\n[ZAV]\nWinMobAudioSupportMP3=0\n"), "tone.mp3"),
         expect=["track: play refused, error 1000"]),
    Case("text_file_is_an_unsupported_format",
         files=dict(files(track("rom://notes.mp3")), **{"app/native/notes.mp3": text("not a track at all\n" * 4)}),
         expect=["track: play refused, error 1000"]),
    Case("missing_file_fails_without_an_error", files=files(track("rom://nothing.mp3")),
         expect=["track: play refused, error 0"]),
    # The renderer's platform calls failed (ZAV_FAULTS, the platform fault
    # table): its open at the first play, at the repeat's play, and its
    # reading of the input. A failure at play returns 1 with the status
    # stopped; one that ends a playing track gives exactly one stop event.
    # (With nothing failing: wav_repeats_twice_then_one_stop.)
    Case("renderer_open_failing_refuses_the_play", files=files(track("rom://tone.wav", repeat=2), "tone.wav"),
         env={"ZAV_FAULTS": "media.open"},
         expect=["media: input attach failed: cannot open file://", "tone.wav: No such file or directory",
                 "track: play refused, error 0"], absent=["track: playing"]),
    Case("renderer_open_failing_at_the_repeat_ends_the_track_once",
         files=files(track("rom://tone.wav", repeat=2), "tone.wav"), env=dict(SOUND, ZAV_FAULTS="media.open/2"),
         expect=["track: playing 1", "media: input attach failed: cannot open file://",
                 "track: stop callback 1 at status 0", "track: done, 1 stop callbacks, status 0"],
         absent=["stop callback 2"], check=sounded(880, 1.0)),
    Case("renderer_read_failing_stops_the_track_with_one_stop_event",
         files=files(track("rom://tone.wav", repeat=2), "tone.wav"), env={"ZAV_FAULTS": "media.read"},
         expect=["track: playing 1",
                 "media: track stopped by a renderer error: cannot read the input: Input/output error",
                 "track: stop callback 1 at status 0", "track: done, 1 stop callbacks, status 0"],
         absent=["stop callback 2"]),
    Case("null_renderer_leaves_audio_unavailable", files=files(track("rom://tone.mp3"), "tone.mp3"),
         env={"ZAV_MEDIA_BACKEND": "null"},
         expect=["media: no media renderer", "track: play refused, error 5"]),
]
