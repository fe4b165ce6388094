"""Recording: an application records a known microphone file at three rates,
twice each; what its callback received equals the model's samples."""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from record_model import received, wav_bytes  # noqa: E402
from zavharness import DEVICE_FOLDERS, Case, data, image  # noqa: E402

MIC_RATE, MIC_VOICES = 32000, 2
MIC = [((i // 2 * 1237 + (i % 2) * 9000) % 40000) - 20000 for i in range(2 * 2500)]


def check(box, output):
    problems = []
    for rate in (8000, 22050, 44100):
        for take in (1, 2):
            path = os.path.join(box, "data", "rec-%d-%d.raw" % (rate, take))
            if not os.path.exists(path):
                problems.append("no %s" % path)
                continue
            raw = open(path, "rb").read()
            got = list(struct.unpack("<%dh" % (len(raw) // 2), raw))
            want = received(MIC, MIC_VOICES, MIC_RATE, rate, len(got))
            if got != want:
                at = next(i for i, (a, b) in enumerate(zip(got, want)) if a != b)
                problems.append("%d Hz take %d: sample %d is %d, the model has %d" % (rate, take, at, got[at], want[at]))
    return problems


CASES = [
    Case("recordings_at_three_rates_match_the_model",
         files=dict(DEVICE_FOLDERS, **{"app/native/record.zav": image("snd_record"),
                                       "mic.wav": data(wav_bytes(MIC_RATE, MIC_VOICES, MIC))}),
         env={"ZAV_AUDIO_INPUT": "{box}/mic.wav"},
         expect=["record: 8000 Hz take 2", "record: 22050 Hz take 2", "record: 44100 Hz take 2", "record: done"],
         ordered=True, absent=["FAIL"], check=check),
]
