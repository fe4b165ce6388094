"""An application driven by scripted window events: minimise, restore and
close. The script's clock starts at the application's first yield, after it
registered its callbacks."""
from zavharness import Case, image

SAW_ALL = "lifecycle: saw PUX, timer 1, state 4, quit 1"

CASES = [
    Case("thumbnail_pauses_fullscreen_resumes", files={"dev_lifecycle.zav": image("dev_lifecycle")},
         events="200 window thumbnail\n500 window fullscreen\n800 exit\n", expect=[SAW_ALL]),
    Case("invisible_pauses_too", files={"dev_lifecycle.zav": image("dev_lifecycle")},
         events="200 window invisible\n500 window fullscreen\n800 exit\n", expect=[SAW_ALL]),
    Case("exit_while_paused_ends_the_pause", files={"dev_lifecycle.zav": image("dev_lifecycle")},
         events="200 window thumbnail\n600 exit\n", expect=[SAW_ALL + ", exit with unpause 1"]),
]
