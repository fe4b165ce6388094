"""Exports of modules that are not built yet, as an application sees them,
and the call trace of their arguments."""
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
    Case("placeholders_fail_with_the_modules_error", files=FILES,
         expect=["exports-app: done with 0 failures",
                 "zav: zavVideoPlay is not available in this runtime yet; it returns 1 (failure)",
                 "zav: zavVideoGetInt is not available in this runtime yet; it returns -1",
                 "zav: zavVideoIsPlaying is not available in this runtime yet; it returns 0",
                 "zav: zavVideoStop is not available in this runtime yet; it returns nothing and does nothing"],
         absent=["exports-app: FAIL"]),
    Case("trace_shows_every_argument_word_and_text", files=FILES, env={"ZAV_TRACE": "1"},
         expect=['trace: zavFileOpen("ram://traced \\"name\\".txt", "wb") = 0x',
                 'trace: zavAudioPlay("rom://tune.mp3", 0x1) = 0x1',
                 "trace: zavVideoGetInt(0x0) = 0xffffffff",
                 "exports-app: done with 0 failures"],
         absent=["exports-app: FAIL"], check=nine_words_traced),
]
