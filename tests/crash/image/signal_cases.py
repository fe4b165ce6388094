"""SIGINT and SIGTERM reach a running application as the navigator's exit
request: its exit callback runs, it sees the quit request and returns with
its own exit code."""
from zavharness import Case, image, text

CASES = [
    Case("%s_ends_the_application_through_its_exit_callback" % name.lower(), exit=3,
         files={"crash.zav": image("crash_app"), "app.icf": text("[Crash]\nKind=wait\n"),
                "zav.icf": text("# signals test\n")},
         signal=("crash: waiting", name), timeout=60,
         expect=["crash: waiting", "crash: exit callback", "crash: quitting"], ordered=True)
    for name in ("SIGINT", "SIGTERM")
]
