"""Applications driven by scripted window events: minimise, restore and
close; and a timer that sets itself again from its callback under every kind
of yield, with and without a scripted close. The script's clock starts at the
application's first yield, after it registered its callbacks."""
from zavharness import Case, image, text

SAW_ALL = "lifecycle: saw PUX, timer 1, state 4, quit 1"

CASES = [
    Case("thumbnail_pauses_fullscreen_resumes", files={"dev_lifecycle.zav": image("dev_lifecycle")},
         events="200 window thumbnail\n500 window fullscreen\n800 exit\n", expect=[SAW_ALL]),
    Case("invisible_pauses_too", files={"dev_lifecycle.zav": image("dev_lifecycle")},
         events="200 window invisible\n500 window fullscreen\n800 exit\n", expect=[SAW_ALL]),
    Case("exit_while_paused_ends_the_pause", files={"dev_lifecycle.zav": image("dev_lifecycle")},
         events="200 window thumbnail\n600 exit\n", expect=[SAW_ALL + ", exit with unpause 1"]),
]

# Every yield returns and the timer keeps firing; under zavDeviceYield(0) at
# most once a yield (a timer set again in its callback waits for the next one).
CASES.append(Case("rearming_timers_leave_every_yield", files={"dev_rearm.zav": image("dev_rearm")},
                  expect=["rearm: all passed"], absent=["FAIL"], timeout=60))
CASES += [
    Case("rearming_%dms_timer_quit_ends_yield_%d" % (timer, wait),
         files={"dev_rearm.zav": image("dev_rearm"),
                "app.icf": text("[Rearm]\nMode=quit\nTimerMs=%d\nYieldMs=%d\n" % (timer, wait))},
         events="300 exit\n", expect=["rearm: quit 1 after", "timer fired yes"], timeout=60)
    for timer in (0, 1) for wait in (0, 10, 100)
]
