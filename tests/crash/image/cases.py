"""Crash reports: one block naming the signal, where in the image the fault
happened, the registers and a few stack words, then exit code 128 + signal."""
import re

from zavharness import Case, image, text


def config(kind):
    return text("[Crash]\nKind=%s\n" % kind)


def report_names_the_image_offset(box, output):
    # The faulting instruction is in the image: its offset is shown, and the
    # registers follow.
    problems = []
    if not re.search(r"pc 0x[0-9a-f]{8} \(image offset 0x[0-9a-f]{8}, link address 0x[0-9a-f]{8}\)", output):
        problems.append("no image offset for the program counter")
    if not re.search(r"r0  0x[0-9a-f]{8}  r1  0x[0-9a-f]{8}", output):
        problems.append("no registers")
    if not re.search(r"stack at sp:( 0x[0-9a-f]{8}){8}", output):
        problems.append("no stack words")
    return problems


CASES = [
    Case("write_through_null_is_reported", exit=128 + 11,
         files={"crash.zav": image("crash_app"), "app.icf": config("null")},
         expect=["crash: null", "==== crash: SIGSEGV (bad memory access), signal 11, at address 0x00000000 ====",
                 "==== the process ends with exit code 139 ===="], ordered=True,
         absent=["still running", "core dumped"], check=report_names_the_image_offset),
    Case("endless_recursion_is_reported", exit=128 + 11,
         files={"crash.zav": image("crash_app"), "app.icf": config("recurse")},
         expect=["crash: recurse", "==== crash: SIGSEGV", "==== the process ends with exit code 139 ===="],
         ordered=True, absent=["still running", "core dumped"]),
    Case("undefined_instruction_is_reported", exit=128 + 4,
         files={"crash.zav": image("crash_app"), "app.icf": config("undefined")},
         expect=["==== crash: SIGILL (undefined instruction), signal 4", "(ARM state)",
                 "==== the process ends with exit code 132 ===="], ordered=True,
         absent=["still running"], check=report_names_the_image_offset),
    Case("undefined_thumb_instruction_is_reported", exit=128 + 4,
         files={"crash.zav": image("crash_app_thumb"), "app.icf": config("undefined")},
         expect=["==== crash: SIGILL", "(Thumb state)"], absent=["still running"],
         check=report_names_the_image_offset),
    Case("fault_inside_a_runtime_call_names_the_function", exit=128 + 11,
         files={"crash.zav": image("crash_app"), "app.icf": config("runtime")},
         expect=["==== crash: SIGSEGV", "at address 0x000000", "inside the runtime function zavFileRead"],
         ordered=True, absent=["still running"]),
    Case("cpu_exceptions_left_unhandled_when_configured", exit=128 + 11,
         files={"crash.zav": image("crash_app"), "app.icf": text("[Crash]\nKind=null\n[ZAV]\nSysHandleCpuExceptions=0\n")},
         expect=["crash: null"], absent=["==== crash:"]),
    Case("no_fault_no_report", exit=5,
         files={"crash.zav": image("crash_app"), "app.icf": config("none")},
         expect=["crash: still running"], absent=["==== crash:"]),
]
