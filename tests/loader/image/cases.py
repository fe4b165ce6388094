"""Exports of modules that are not built yet, as an application sees them,
and the call trace of their arguments."""
from zavharness import Case, image, text

FILES = {"exports_app.zav": image("exports_app"), "zav.icf": text("# no settings\n")}

CASES = [
    Case("placeholders_fail_with_the_modules_error", files=FILES,
         expect=["exports-app: done with 0 failures",
                 "zav: zavSurfaceShow is not available in this runtime yet; it returns 1 (failure)",
                 "zav: zavSurfacePtr is not available in this runtime yet; it returns null",
                 "zav: zavSoundGetFreeChannel is not available in this runtime yet; it returns -1",
                 "zav: zavAudioStop is not available in this runtime yet; it returns nothing and does nothing"],
         absent=["exports-app: FAIL"]),
    Case("trace_shows_every_argument_word_and_text", files=FILES, env={"ZAV_TRACE": "1"},
         expect=["trace: glTexImage2D(0xde1, 0x1, 0x1908, 0x40, 0x20, 0x0, 0x1908, 0x1401, 0x12345678)\n",
                 'trace: zavFileOpen("ram://traced \\"name\\".txt", "wb") = 0x',
                 "trace: zavSurfaceGetInt(0x0) = 0xffffffff",
                 "exports-app: done with 0 failures"],
         absent=["exports-app: FAIL"]),
]
