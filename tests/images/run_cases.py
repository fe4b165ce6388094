#!/usr/bin/env python3
"""Runs the runtime on prepared data folders and checks what it did.

    run_cases.py --runtime BIN --images DIR --key PEM [--emulator CMD] CASE...

Each case lays out a fresh folder (images, possibly rewritten, and ICF
files), runs the runtime there with no arguments, headless, and checks its
exit code, its output lines and the files it left.
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zavimage import ZavImage  # noqa: E402

ALL_PASSED = "features: all passed"
EMBEDDED_AND_ICF = ("Multiple config settings found - embedded in zav file and in ICF file(s)\n"
                    "Delete ICF files or remove config settings from zav file")


HELLO_ICF = '[Hello]\nGreeting="Hello from hello.zav"\nExitCode=7\n'


def image(app, *edits):
    return ("image", app, edits)


def text(body):
    return ("text", body, ())


# name: (files, expected exit code, lines expected in the output, lines that must not appear, files expected
#        [, extra environment])
CASES = {
    "signed_image_runs": ({"hello.zav": image("hello"), "app.icf": text(HELLO_ICF)}, 7,
                          ["Hello from hello.zav", "hello: file round trip ok", "hello: exiting with 7"], [],
                          ["hello.txt"]),
    "unsigned_image_refused": ({"hello.zav": image("hello", "unsign")}, 1, ["Signature required on zav file"],
                               ["hello: exiting"], []),
    "wrongly_signed_image_refused": ({"hello.zav": image("hello", "resign-other")}, 1,
                                     ["Incorrect signature in zav file"], ["hello: exiting"], []),
    "changed_code_byte_refused": ({"hello.zav": image("hello", "flip-last-code")}, 1,
                                  ["Incorrect signature in zav file"], ["hello: exiting"], []),
    "changed_header_filler_refused": ({"hello.zav": image("hello", "flip:8")}, 1,
                                      ["Incorrect signature in zav file"], [], []),
    "arm_image_binds_and_runs": ({"feat_arm.zav": image("feat_arm")}, 0, [ALL_PASSED], ["FAIL"], []),
    "thumb_image_binds_and_runs": ({"feat_thumb.zav": image("feat_thumb")}, 0, [ALL_PASSED], ["FAIL"], []),
    "split_image_relocates": ({"feat_split.zav": image("feat_split")}, 0, [ALL_PASSED], ["FAIL"], []),
    "split_thumb_image_relocates": ({"feat_split_thumb.zav": image("feat_split_thumb")}, 0, [ALL_PASSED], ["FAIL"],
                                    []),
    "high_link_base_relocates": ({"feat_high.zav": image("feat_high")}, 0, [ALL_PASSED], ["FAIL"], []),
    "zlib_image_runs": ({"feat_zlib.zav": image("feat_zlib")}, 0, [ALL_PASSED], ["FAIL"], []),
    "gzip_image_runs": ({"feat_gzip.zav": image("feat_gzip")}, 0, [ALL_PASSED], ["FAIL"], []),
    "lzma_image_runs": ({"feat_lzma.zav": image("feat_lzma")}, 0,
                        [ALL_PASSED, "features: ok   embedded configuration"], ["FAIL"], []),
    "embedded_configuration_is_read": ({"feat_icf.zav": image("feat_icf")}, 0,
                                       ["features: ok   embedded configuration", ALL_PASSED], ["FAIL"], []),
    "embedded_configuration_and_app_icf_stop": ({"feat_icf.zav": image("feat_icf"), "app.icf": text("[X]\nA=1\n")}, 1,
                                                [EMBEDDED_AND_ICF], [ALL_PASSED], []),
    "early_form_is_linked_at_8000": ({"early.zav": image("img_early", "early:3")}, 0, [ALL_PASSED], ["FAIL"], []),
    "early_form_too_new_refused": ({"early.zav": image("img_early", "early:6")}, 1,
                                   ["Application built for ZAV version 1.6, which is not compatible with current "
                                    "version 1.5"], [ALL_PASSED], []),
    "missing_import_listed": ({"feat_arm.zav": image("feat_arm", "rename:zavTimerGetInt:zavTimerGetIxx")}, 1,
                              ["Error loading zav!\n Functions required by game but not defined in loader:\n"
                               "zavTimerGetIxx"], [ALL_PASSED], []),
    "lzma_lookalike_stored_image_runs": ({"feat_icf.zav": image("feat_icf", "clear-filler")}, 0,
                                         ["features: ok   embedded configuration", ALL_PASSED], ["FAIL"], []),
    "no_executable": ({"app.icf": text("[X]\nA=1\n")}, 1,
                      ["No executable to load. Place an executable (.zav) file in your data directory or use the ICF "
                       "file setting [ZAV] GameExecutable=x"], [], []),
    "two_executables_run_the_first": ({"b.zav": image("hello", "unsign"), "a.zav": image("feat_arm")}, 0,
                                      ["Multiple executable files found.\nPlease use ICF file setting [ZAV] "
                                       "GameExecutable=x in app.icf to specify which to load", ALL_PASSED],
                                      ["Signature required on zav file"], []),
    "configured_executable_missing": ({"feat_arm.zav": image("feat_arm"),
                                       "app.icf": text("[ZAV]\ngameExecutable=nothere\n")}, 0,
                                      ["The executable specified in the ICF (nothere.zav) could not be found.  "
                                       "Searching data folder for executable.", ALL_PASSED], [], []),
    "configured_executable_with_other_extension_is_used_as_named": (
        {"feat_arm.bin": image("feat_arm"), "app.icf": text("[ZAV]\ngameExecutable=feat_arm.bin\n")}, 0,
        [ALL_PASSED], ["could not be found", "No executable"], []),
    "queued_self_runs_again_and_fourth_refused": (
        {"queue.zav": image("img_queue"), "app.icf": text("[Queue]\nMode=self\n")}, 4,
        ["queue: run 1\n", "queue: push 3 ok", "queue: push 4 refused", "queue: run 2\n", "queue: run 4\n",
         "queue: exit 4"], ["queue: run 5"], []),
    "refused_queued_image_keeps_last_exit_code": (
        {"queue.zav": image("img_queue"), "bad.zav": image("hello", "unsign"),
         "app.icf": text("[ZAV]\ngameExecutable=queue\n[Queue]\nMode=bad\nExitCode=-1\n")}, 0,
        ["queue: push bad.zav ok", "queue: exit 0", "Signature required on zav file"], [], []),
    "auto_stop_ends_the_process_at_the_first_dialog": (
        {"queue.zav": image("img_queue"), "bad.zav": image("hello", "unsign"),
         "app.icf": text("[ZAV]\ngameExecutable=queue\nAutoStop=10000\n[Queue]\nMode=bad\nExitCode=4\n")}, 1,
        ["queue: exit 5", "Signature required on zav file"], [], []),
    "dialog_policy_continue_keeps_going": (
        {"queue.zav": image("img_queue"), "bad.zav": image("hello", "unsign"),
         "app.icf": text("[ZAV]\ngameExecutable=queue\n[Queue]\nMode=bad\nExitCode=4\n")}, 5,
        ["queue: exit 5", "Signature required on zav file", "-> Continue"], [], [],
        {"ZAV_DIALOG_POLICY": "continue"}),
    "dialog_policy_stop_on_a_continue_only_dialog_keeps_going": (
        {"queue.zav": image("img_queue"), "bad.zav": image("hello", "unsign"),
         "app.icf": text("[ZAV]\ngameExecutable=queue\n[Queue]\nMode=bad\nExitCode=4\n")}, 5,
        ["queue: exit 5", "Signature required on zav file"], [], [],
        {"ZAV_DIALOG_POLICY": "stop"}),
    "device_exit_leaves_at_once": (
        {"queue.zav": image("img_queue"), "app.icf": text("[Queue]\nMode=exit\nExitCode=-3\n")}, 253,
        ["queue: leaving with -3"], ["still here", "queue: exit"], []),
    "device_exit_without_stack_switching": (
        {"queue.zav": image("img_queue"),
         "app.icf": text("[ZAV]\nSysStackSwitch=0\n[Queue]\nMode=exit\nExitCode=9\n")}, 9,
        ["queue: leaving with 9"], ["still here", "queue: exit"], []),
    "thumb_image_without_thunks_runs": (
        {"feat_thumb.zav": image("feat_thumb"), "app.icf": text("[ZAV]\nDisableThunks=1\n")}, 0,
        [ALL_PASSED], ["FAIL"], []),
    "arm_image_without_thunks_runs": (
        {"feat_split.zav": image("feat_split"), "app.icf": text("[ZAV]\nDisableThunks=1\n")}, 0,
        [ALL_PASSED], ["FAIL"], []),
    "append_text_overrides_app_icf": (
        {"feat_arm.zav": image("feat_arm"), "app.icf": text('[Features]\nExpect=2\nText="embedded"\n')}, 0,
        ["features: ok   embedded configuration", ALL_PASSED], ["FAIL"], [],
        {"ZAV_ICF_APPEND": "[Features]\nExpect=3\n"}),
    "prepend_text_is_read": (
        {"feat_arm.zav": image("feat_arm")}, 0, ["features: ok   embedded configuration", ALL_PASSED], ["FAIL"], [],
        {"ZAV_ICF_PREPEND": '[Features]\nExpect=3\nText="embedded"\n'}),
    "app_icf_overrides_prepend_text": (
        {"feat_arm.zav": image("feat_arm"), "app.icf": text("[Features]\nExpect=2\n")}, 7,
        ["features: FAIL embedded configuration"], [ALL_PASSED], [],
        {"ZAV_ICF_PREPEND": '[Features]\nExpect=3\nText="embedded"\n'}),
    "newer_minor_version_warns_and_runs": (
        {"feat_arm.zav": image("feat_arm", "word:4:0x00042301")}, 0,
        ["Game ZAV version 4.35.1 is incompatible with loader ZAV version 4.34.0\n(Game minor version number is "
         "greater)\nThere may be unexpected behaviour", ALL_PASSED], [], []),
    "version_warning_silenced_by_file": (
        {"feat_arm.zav": image("feat_arm", "word:4:0x00052200"), "ignore_version_mismatch": text("")}, 0,
        [ALL_PASSED], ["incompatible"], []),
    "unknown_architecture_warns_and_runs": (
        {"feat_arm.zav": image("feat_arm", "byte:10:20")}, 0,
        ["Unknown processor architecture 20 in game binary", ALL_PASSED], [], []),
    "stack_size_rounded_up_runs": ({"hello.zav": image("hello"), "app.icf": text(HELLO_ICF + "[ZAV]\nSysStackSize=40000\n")},
                                   7, ["hello: exiting with 7"], ["Out of memory"], []),
    # An application stack that cannot be allocated ends the run before the entry point, as a run of nothing.
    **{"stack_size_%s_refused" % name: (
        {"hello.zav": image("hello"), "app.icf": text(HELLO_ICF + "[ZAV]\nSysStackSize=%s\n" % value)}, 1,
        ["Out of memory in zavMallocOSGuarded allocating %s bytes" % shown], ["hello:"], [])
       for name, value, shown in [("0", "0", "0"), ("minus_1", "-1", "4294967295"),
                                  ("2g", "2147483648", "2147483648"), ("3g", "3221225472", "3221225472")]},
    "trace_names_every_runtime_call": (
        {"feat_arm.zav": image("feat_arm")}, 0,
        ["trace: zavDeviceGetInt(0x9, ", ") = 0x42200", "trace: zavDebugOutputString(", ALL_PASSED], ["FAIL"], [],
        {"ZAV_TRACE": "1"}),
}


def prepare(folder, files, images, key, other_key):
    for name, (kind, what, edits) in files.items():
        path = os.path.join(folder, name)
        if kind == "text":
            with open(path, "w") as f:
                f.write(what)
            continue
        source = next((os.path.join(d, what + ".zav") for d in images
                       if os.path.exists(os.path.join(d, what + ".zav"))), None)
        if not source:
            raise FileNotFoundError(what + ".zav not built")
        with open(source, "rb") as f:
            data = f.read()
        if edits:
            im = ZavImage(data)
            resign = key
            for edit in edits:
                op, _, arg = edit.partition(":")
                if op == "unsign":
                    im.unsign()
                    resign = None
                elif op == "resign-other":
                    resign = other_key
                elif op == "flip-last-code":
                    im.data[im.signature_offset() - 1] ^= 0x01
                    resign = None
                elif op == "flip":
                    im.data[int(arg)] ^= 0x01
                    resign = None
                elif op == "rename":
                    old, new = arg.split(":")
                    im.rename_import(old, new)
                elif op == "early":
                    im.to_early_form(int(arg))
                elif op == "word":
                    at, value = arg.split(":")
                    im.set_word(int(at, 0), int(value, 0))
                elif op == "byte":
                    at, value = arg.split(":")
                    im.data[int(at, 0)] = int(value, 0)
                elif op == "clear-filler":
                    im.clear_filler()
                else:
                    raise ValueError(edit)
            if resign:
                im.resign(resign)
            data = bytes(im.data)
        with open(path, "wb") as f:
            f.write(data)


def run_case(name, args, other_key):
    files, code, expected, unexpected, leftovers = CASES[name][:5]
    extra_env = CASES[name][5] if len(CASES[name]) > 5 else {}
    folder = tempfile.mkdtemp(prefix="zav-image-" + name + "-")
    try:
        prepare(folder, files, args.images, args.key, other_key)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "ZAV_WINDOW_BACKEND": "headless",
               "ZAV_AUDIO_BACKEND": "null"}
        env.update(extra_env)
        command = shlex.split(args.emulator) + [os.path.abspath(args.runtime)]
        result = subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=120)
        output = result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")
        problems = []
        status = result.returncode if result.returncode >= 0 else 128 - result.returncode
        if status != code:
            problems.append("exit status %d, expected %d" % (status, code))
        normalised = output.replace("\r\n", "\n")
        for line in expected:
            if line not in normalised:
                problems.append("missing output: %r" % line)
        for line in unexpected:
            if line in normalised:
                problems.append("unexpected output: %r" % line)
        for f in leftovers:
            if not os.path.exists(os.path.join(folder, f)):
                problems.append("file not written: " + f)
        if problems:
            print("FAIL %s\n  %s\n--- output ---\n%s" % (name, "\n  ".join(problems), output))
            return False
        print("ok   " + name)
        return True
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--runtime")
    p.add_argument("--images", action="append", default=[], help="folder of built images (repeatable)")
    p.add_argument("--list", action="store_true", help="print the case names")
    p.add_argument("--key")
    p.add_argument("--emulator", default="")
    p.add_argument("cases", nargs="*")
    args = p.parse_args()
    if args.list:
        print(";".join(sorted(CASES)))
        return 0
    names = args.cases or sorted(CASES)
    with tempfile.TemporaryDirectory() as keys:
        other = os.path.join(keys, "other.pem")
        subprocess.run(["openssl", "genrsa", "-out", other, "1024"], check=True, capture_output=True)
        ok = all([run_case(n, args, other) for n in names])
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
