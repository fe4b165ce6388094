"""An application reads an app.icf of tricky lines and its heaps back through
the exported calls; the lines it prints (expected.txt) must come in order.
The data folder is laid out as the launcher does: image and ICF file at its
top and in app/native."""
import os

from zavharness import DEVICE_FOLDERS, Case, copy, image

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "expected.txt")) as f:
    EXPECTED = [line.rstrip("\n") for line in f if line.strip()]

FILES = dict(DEVICE_FOLDERS, **{
    "cfg_icf.zav": image("cfg_icf"), "app.icf": copy("app.icf"),
    "app/native/cfg_icf.zav": image("cfg_icf"), "app/native/app.icf": copy("app.icf"),
})

CASES = [
    Case("lines_read_back", files=FILES, expect=EXPECTED, ordered=True),
]
