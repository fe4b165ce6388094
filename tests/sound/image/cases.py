"""What applications hear: the runtime's mixed stream, written by the wav
backend, against the separate mixer model over the same scenario."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from mixer_model import Model  # noqa: E402
from zavharness import Audio, Case, image, text  # noqa: E402

# The scenario play.c queues while the output is stopped.
SCENARIO = """buf 1 6000 321 5 200
buf 2 4000 777 2 150
buf 3 2500 1234 3 256
buf 4 1500 4321 4 180
master 0
rate 1 22050
rate 2 48000
vol 2 128
rate 3 44100
endcb 3 2 1
gencb 4 3000
{stereo_cb}
play 0 1 2 0
play 1 2 1 0
play 2 3 1 0
play 3 4 1 0
play 4 3 1 0
{stereo_play}
master 256
"""


def played(rate, channels):
    stereo = channels == 2
    lines = ["out %d %s" % (rate, "stereo" if stereo else "mono")]
    lines += SCENARIO.format(stereo_cb="stereocb 5 2000" if stereo else "",
                             stereo_play="play 5 3 1 0" if stereo else "").splitlines()
    lines += ["mix %d" % (1024 if stereo else 2048)] * (80 if stereo else 40)
    stream, _ = Model().run(lines)
    return stream


CASES = [
    Case("mono_mix_is_what_the_model_plays", files={"play.zav": image("snd_play")},
         expect=["play: output 48000 Hz, mono", "play: done"], ordered=True, absent=["FAIL"],
         audio=Audio(model=played, rate=48000, channels=1)),
    Case("stereo_mix_is_what_the_model_plays",
         files={"play.zav": image("snd_play"), "zav.icf": text("[ZAV]\nSoundStereo=1\n")},
         expect=["play: output 48000 Hz, stereo", "play: done"], ordered=True, absent=["FAIL"],
         audio=Audio(model=played, rate=48000, channels=2)),
]
