"""The call trace of an application's arguments and results."""
import re

from zavharness import Case, image, text

FILES = {"exports_app.zav": image("exports_app"), "zav.icf": text("# no settings\n")}


def nine_words_traced(box, output):
    """The trace line of the upload shows all nine words, the ninth being the
    pixel address the application printed."""
    m = re.search(r"exports-app: texture pixels at (0x[0-9a-f]+)", output)
    if not m:
        return ["the application did not print its pixel address"]
    line = "trace: glTexImage2D(0xde1, 0x1, 0x1908, 0x40, 0x20, 0x0, 0x1908, 0x1401, %s)" % m.group(1)
    return [] if line in output else ["missing trace line: " + line]


CASES = [
    Case("trace_shows_every_argument_word_and_text", files=FILES, env={"ZAV_TRACE": "1"},
         expect=['trace: zavFileOpen("ram://traced \\"name\\".txt", "wb") = 0x',
                 'trace: zavAudioPlay("rom://tune.mp3", 0x1) = 0x1',
                 "trace: zavVideoGetInt(0x0) = 0x100",
                 "exports-app: done with 0 failures"],
         absent=["exports-app: FAIL"], check=nine_words_traced),
]
