"""Error codes read by an application image through the exported calls."""
from zavharness import Case, image, text

CASES = [
    Case("codes_seen_by_an_application", files={"error_app.zav": image("error_app"), "app.icf": text("[Error]\n")},
         env={"ZAV_DIALOG_POLICY": "continue"}, stream="stderr",
         expect=["error-app: done with 0 failures"], absent=["-app: FAIL"]),
]
