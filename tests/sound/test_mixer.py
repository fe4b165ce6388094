#!/usr/bin/env python3
"""The runtime's mixer against the separate model, scenario by scenario.

    test_mixer.py DRIVER [EMULATOR...]

Each scenario is run by the runtime's mixer (the driver binary) and by
mixer_model.py; the mixed values and the callback log must be identical.
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mixer_model import Model  # noqa: E402

LOUD = "".join("buf %d 3000 %d %d 256\n" % (i, 4099 + 7 * i, i) for i in range(24))
LOUD_PLAY = "".join("play %d %d 1 0\n" % (i, i) for i in range(24))

SCENARIOS = {
    "same rate plays once and ends": """out 48000 mono
default 48000
buf 1 1000 321 5 200
play 0 1 1 0
mix 700
mix 700
""",
    "one sample at the output rate plays one value": """out 48000 mono
default 48000
buf 1 1 1 9 256
play 3 1 1 0
mix 16
""",
    "one sample resampled interpolates toward silence": """out 48000 mono
buf 1 1 1 9 256
play 3 1 1 0
mix 16
""",
    "resampled repeats carry the last sample into the restart": """out 48000 mono
default 11000
buf 1 300 1111 3 180
play 0 1 3 0
mix 1000
mix 3000
""",
    "every rate on its own channel": """out 48000 mono
buf 1 2000 777 1 60
rate 0 8000
rate 1 11025
rate 2 22050
rate 3 32000
rate 4 44100
rate 5 47999
rate 6 96000
rate 7 262144
rate 8 1
play 0 1 1 0
play 1 1 2 100
play 2 1 1 0
play 3 1 1 0
play 4 1 1 0
play 5 1 1 0
play 6 1 3 10
play 7 1 4 1999
play 8 1 1 0
mix 4096
mix 4096
mix 4096
""",
    "rates against a 44100 output": """out 44100 mono
default 22050
buf 1 900 901 4 120
buf 2 500 3001 8 120
play 0 1 2 0
play 1 2 1 0
rate 2 44100
play 2 2 1 0
mix 1500
mix 1500
""",
    "rate change while playing": """out 48000 mono
buf 1 5000 555 2 200
play 0 1 1 0
mix 500
rate 0 30000
mix 500
rate 0 48000
mix 500
rate 0 5000
mix 500
""",
    "channel and master volume changes": """out 48000 mono
default 48000
buf 1 4000 1234 7 256
buf 2 4000 4321 9 256
play 0 1 1 0
play 5 2 1 0
mix 300
vol 0 0
mix 300
vol 0 128
vol 5 300
mix 300
master 64
mix 300
master 0
mix 300
master 256
mix 300
""",
    "endless repeat with a loop point until a stop fades it out": """out 48000 mono
buf 1 100 3333 1 200
stopcb 0
play 0 1 0 40
mix 2000
stop 0
mix 600
mix 600
""",
    "pause and resume fade out and in": """out 48000 mono
default 48000
buf 1 9000 2345 1 250
play 0 1 1 0
mix 200
pause 0
mix 400
mix 200
resume 0
mix 400
""",
    "resume before a stop's fade-out ends keeps it playing": """out 48000 mono
default 48000
buf 1 9000 2345 1 250
stopcb 0
play 0 1 1 0
mix 200
stop 0
mix 100
resume 0
mix 600
""",
    "fade settings of 0 and 3000": """out 48000 mono
fade 3000
default 48000
buf 1 20000 1357 3 250
play 0 1 1 0
mix 100
stop 0
mix 3000
mix 200
""",
    "fading of 0 stops and pauses at once": """out 48000 mono
fade -5
buf 1 20000 1357 3 250
stopcb 1
play 0 1 1 0
play 1 1 1 0
mix 100
pause 0
stop 1
mix 100
resume 0
mix 100
""",
    "fade scales what earlier channels mixed into the block": """out 48000 mono
default 48000
buf 1 5000 1111 1 250
buf 2 5000 2222 2 250
play 0 1 1 0
play 9 2 1 0
mix 100
stop 0
mix 400
""",
    "end-of-sample callback hands over new data": """out 48000 mono
buf 1 200 999 3 200
buf 2 150 1777 4 200
stopcb 0
endcb 0 2 3
rate 0 20000
play 0 1 1 0
mix 3000
""",
    "end-of-sample callback with an overshooting step": """out 48000 mono
buf 1 50 999 3 200
buf 2 3 1777 4 200
endcb 0 2 4
rate 0 262144
play 0 1 1 0
mix 200
""",
    "end-of-sample callback repeats without data then stops": """out 48000 mono
default 48000
buf 1 64 4444 5 200
stopcb 2
endrep 2 3
play 2 1 1 0
mix 400
""",
    "restarts that produce nothing end the channel": """out 48000 mono
buf 1 100 999 3 200
buf 2 1 5 4 0
endcb 0 2 1000
rate 0 262144
play 0 1 1 0
mix 400
""",
    "handing over data without samples ends the channel after 64 empty restarts": """out 48000 mono
default 48000
buf 1 100 999 3 200
stopcb 0
endempty 0 1000
play 0 1 1 0
mix 400
endempty 1 1000
rate 1 30000
play 1 1 1 0
mix 400
""",
    "mono generate-audio callbacks mix with sample channels": """out 48000 mono
default 48000
buf 1 3000 2468 1 120
gencb 4 700
play 4 1 1 0
play 1 1 1 0
gencb 20 500
play 20 1 2 0
mix 512
mix 512
mix 512
""",
    "stereo output with stereo and mono channels": """out 48000 stereo
default 24000
buf 1 3000 2468 1 200
gencb 4 700
stereocb 7 900
play 4 1 1 0
play 7 1 1 0
play 2 1 1 0
mix 512
stop 7
mix 512
mix 512
""",
    "stereo output with mono channels only": """out 48000 stereo
buf 1 3000 2468 1 200
play 2 1 2 0
play 3 1 1 0
mix 1024
mix 1024
""",
    "stop, pause and resume all channels": """out 48000 mono
default 22050
buf 1 3000 1212 1 150
buf 2 3000 3434 2 150
play 0 1 0 0
play 1 2 0 0
mix 300
pauseall
mix 400
resumeall
mix 400
stopall
mix 600
""",
    "24 loud channels saturate": "out 48000 mono\ndefault 48000\n" + LOUD + LOUD_PLAY + "mix 1024\nmix 1024\n",
    "24 loud resampled channels saturate in stereo":
        "out 48000 stereo\ndefault 44100\n" + LOUD + LOUD_PLAY + "mix 1024\nmix 1024\n",
}


def main():
    driver = sys.argv[1:]
    failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, text in SCENARIOS.items():
            path = os.path.join(tmp, "scenario.txt")
            with open(path, "w") as f:
                f.write(text)
            run = subprocess.run(driver + [path], capture_output=True, text=True, timeout=300)
            if run.returncode != 0:
                print("FAIL %s: driver exit %d: %s" % (name, run.returncode, run.stderr.strip()))
                failed += 1
                continue
            got = run.stdout.split("\n")[:-1]
            stream, log = Model().run(text.splitlines())
            want = [str(v) for v in stream] + log
            if got != want:
                at = next((i for i, (a, b) in enumerate(zip(got, want)) if a != b), min(len(got), len(want)))
                print("FAIL %s: first difference at line %d: runtime %r, model %r (lengths %d, %d)" %
                      (name, at, got[at] if at < len(got) else None, want[at] if at < len(want) else None,
                       len(got), len(want)))
                failed += 1
            else:
                print("ok   %s (%d values, %d callbacks)" % (name, len(stream), len(log)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
