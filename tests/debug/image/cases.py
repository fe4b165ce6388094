"""The debug calls of an application image through the real call thunks:
what reaches standard error (in order), the dialog answers, the stop modes."""
from zavharness import Case, image, text


def debug_app(name, icf, policy, exit, expect=(), absent=()):
    return Case(name, files={"debug_app.zav": image("debug_app"), "app.icf": text(icf)},
                env={"ZAV_DIALOG_POLICY": policy}, exit=exit, stream="stderr", ordered=True,
                expect=expect, absent=list(absent) + ["-app: FAIL"])


CASES = [
    debug_app("output_dialogs_and_properties", "[DebugApp]\nMode=0\n", "stop", 0,
              expect=["debug-app: plain line\n", "debug-app: own line feed\n",
                      "==== dialog: Error (Quorvanta v",
                      "debug-app: two buttons \"quoted\"\n==== buttons: [Continue] [Stop] -> Stop ====",
                      "debug-app: one button\n==== buttons: [Continue] -> Continue ====",
                      "debug-app: shown after the callback\n==== buttons: [Continue] [Stop] -> Stop ====",
                      "debug-app: done with 0 failures"],
              absent=["handled by the callback", "drawn text", "debug-app: assert"]),
    debug_app("dont_stop_shows_no_dialog",
              "[ZAV]\nSysErrorDontStop=1\nSysQuitAfterTime=10000\n[DebugApp]\nMode=1\n", "stop", 3,
              expect=["debug-app: after the dialog 0", "debug-app: after the second dialog 0"],
              absent=["the only dialog", "a second dialog"]),
    debug_app("auto_stop_ends_at_the_first_dialog", "[ZAV]\nAutoStop=10000\n[DebugApp]\nMode=1\n", "stop", 1,
              expect=["debug-app: before the dialog"], absent=["debug-app: after", "[Continue] [Stop]"]),
]
