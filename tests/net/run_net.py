#!/usr/bin/env python3
"""Socket and extension image tests: SDK applications run by the runtime,
headless, against peers this script starts on 127.0.0.1.

    run_net.py --runtime BIN --images DIR --key PEM [--emulator CMD] CASE...

Each case lays out a fresh data folder (an image, possibly edited, and an
app.icf naming the peer's port), starts its peer, runs the runtime and
checks exit status and output lines. Lookups run without any network
(bubblewrap with its own network namespace), so no name query leaves the
machine.
"""
import argparse
import os
import shlex
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
for d in ("harness", "images"):
    sys.path.insert(0, os.path.join(HERE, "..", d))
from zavimage import ZavImage  # noqa: E402

TOTAL = 200000


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Peer:
    """A peer on 127.0.0.1 serving one exchange on a thread; port is where it listens."""

    def __init__(self):
        self.port = 0
        self.problem = None
        self.thread = None

    def start(self):
        self.thread = threading.Thread(target=self.guarded, daemon=True)
        self.thread.start()

    def guarded(self):
        try:
            self.serve()
        except Exception as e:  # reported by the case
            self.problem = "peer: %r" % e

    def finish(self):
        if self.thread:
            self.thread.join(timeout=10)
        return self.problem


class EchoPeer(Peer):
    """Accepts one connection, echoes TOTAL bytes (or until the runtime closes), then closes."""

    def __init__(self):
        super().__init__()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(60)
        self.port = self.listener.getsockname()[1]

    def serve(self):
        conn, _ = self.listener.accept()
        conn.settimeout(60)
        echoed = 0
        with conn:
            while echoed < TOTAL:
                data = conn.recv(65536)
                if not data:
                    break
                conn.sendall(data)
                echoed += len(data)
        self.listener.close()


class ResetEchoPeer(EchoPeer):
    """An echo peer whose connection the runtime drops halfway."""

    def serve(self):
        try:
            super().serve()
        except ConnectionError:
            pass


class RefusingPeer(Peer):
    """Nobody listens on the port."""

    def __init__(self):
        super().__init__()
        self.port = free_port()

    def serve(self):
        pass


class ConnectingPeer(Peer):
    """Connects to the runtime's listening socket, says hello, expects HELLO."""

    def __init__(self):
        super().__init__()
        self.port = free_port()

    def serve(self):
        deadline = time.monotonic() + 60
        while True:
            try:
                conn = socket.create_connection(("127.0.0.1", self.port), timeout=5)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        with conn:
            conn.settimeout(60)
            conn.sendall(b"hello")
            answer = b""
            while len(answer) < 5:
                part = conn.recv(16)
                if not part:
                    break
                answer += part
            if answer != b"HELLO":
                self.problem = "peer: answer %r" % answer


class UdpEchoPeer(Peer):
    def __init__(self):
        super().__init__()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.settimeout(60)
        self.port = self.sock.getsockname()[1]

    def serve(self):
        with self.sock:
            data, where = self.sock.recvfrom(2048)
            self.sock.sendto(data, where)


class ClientPort(Peer):
    """No peer: a free port for AP_CLIENT_PORT."""

    def __init__(self):
        super().__init__()
        self.port = free_port(socket.SOCK_DGRAM)

    def serve(self):
        pass


def swap16(v):
    return ((v >> 8) | (v << 8)) & 0xFFFF


NO_NETWORK = ["bwrap", "--dev-bind", "/", "/", "--unshare-net", "--"]
EXT_ICF = "[ZAV]\nMemSizeDebugDevice=65536\n"

# name: dict(image, icf, peer class, expected lines, unexpected lines, status, env, edits, wrap)
CASES = {
    "tcp_echo_partial_reads_and_writes_peer_closes": dict(
        image="net_app", peer=EchoPeer, icf="[Net]\nMode=echo\nPort={port}\nTotal=%d\n" % TOTAL,
        expect=["net: ok   echo: sent 200000, received 200000, first difference -1",
                "net: ok   end of stream after the peer closed", "net: ok   connect callback raised once (1)",
                "net: done"]),
    "tcp_connect_refused": dict(
        image="net_app", peer=RefusingPeer, icf="[Net]\nMode=refused\nPort={port}\n",
        expect=["net: ok   connect callback once with 1 (1 times, 1)", "net: done"]),
    "tcp_listening_socket_accepts_the_test": dict(
        image="net_app", peer=ConnectingPeer, icf="[Net]\nMode=listen\nPort={port}\n",
        expect=["net: ok   accept callback raised", "net: ok   accepted from 127.0.0.1:", "net: ok   received [hello]",
                "net: done"]),
    "udp_send_and_receive": dict(
        image="net_app", peer=UdpEchoPeer, icf="[Net]\nMode=udp\nPort={port}\n",
        expect=["net: ok   the echo, cut to the 4-byte buffer", "net: done"]),
    "local_domain_pair_inside_the_sandbox": dict(
        image="net_app", icf="[Net]\nMode=local\n",
        files={"data/keep.txt": "kept"}, left=["data/keep.txt"],
        expect=["net: ok   bind to /tmp/zav-escape.sock refused with 1", "net: ok   bind to ../escape.sock refused with 1",
                "net: ok   bind to an existing data file fails with address in use and keeps the file",
                "net: ok   received ping", "net: local text data/app.sock", "net: ok   abstract text starts with @",
                "net: done"],
        gone=["data/app.sock"]),
    "host_lookup_with_and_without_callback": dict(
        image="net_app", icf="[Net]\nMode=lookup\n", wrap=NO_NETWORK,
        expect=["net: ok   localhost at once: 0, 127.0.0.1:0", "net: ok   the callback got the filled record",
                "net: ok   a new lookup may start once the result was delivered",
                "net: ok   an unknown name gives the callback null",
                "net: ok   only the last lookup's result arrives", "net: done"]),
    "handles_properties_texts_and_closing_with_a_callback_pending": dict(
        image="net_app", icf="[Net]\nMode=basics\n",
        expect=["net: ok   32 sockets, the 33rd refused with too many (32)", "net: ok   ntoa needs room for 9",
                "net: ok   text 10.0.0.1:8080", "net: ok   a socket closed by an earlier callback gets none",
                "net: done"]),
    "switched_off_by_disable_socket": dict(
        image="net_app", icf="[ZAV]\nDisableSocket=1\n[Net]\nMode=disabled\n",
        expect=["net: ok   create fails with not ready", "net: ok   lookup fails with not ready", "net: done"]),
    "port_in_network_order_with_client_port": dict(
        image="net_app", peer=ClientPort, icf="[Net]\nMode=port\n", env={"AP_CLIENT_PORT": "{port}"},
        expect=["net: record port {swapped} text 127.0.0.1:{port}", "net: done"]),
    "port_in_host_order_for_version_2_3_images": dict(
        image="net_app", peer=ClientPort, icf="[Net]\nMode=port\n", env={"AP_CLIENT_PORT": "{port}"},
        edits=["version:2.3"], expect=["net: record port {port} text 127.0.0.1:{port}", "net: done"]),
    "fault_short_reads_and_writes": dict(
        image="net_app", peer=EchoPeer, icf="[Net]\nMode=echo\nPort={port}\nTotal=%d\n" % TOTAL,
        env={"ZAV_SOCKET_FAULTS": "send=short,recv=short/3"},
        expect=["net: ok   echo: sent 200000, received 200000, first difference -1", "net: done"]),
    "fault_interrupted_calls": dict(
        image="net_app", peer=EchoPeer, icf="[Net]\nMode=echo\nPort={port}\nTotal=%d\n" % TOTAL,
        env={"ZAV_SOCKET_FAULTS": "send=eintr,recv=eintr,connect=eintr,poll=eintr"},
        expect=["net: ok   echo: sent 200000, received 200000, first difference -1", "net: done"]),
    "fault_would_block": dict(
        image="net_app", peer=EchoPeer, icf="[Net]\nMode=echo\nPort={port}\nTotal=%d\n" % TOTAL,
        env={"ZAV_SOCKET_FAULTS": "send=eagain,recv=eagain/3"},
        expect=["net: ok   echo: sent 200000, received 200000, first difference -1", "net: done"]),
    "fault_connection_reset": dict(
        image="net_app", peer=ResetEchoPeer, icf="[Net]\nMode=echo\nPort={port}\nTotal=%d\n" % TOTAL,
        env={"ZAV_SOCKET_FAULTS": "recv=reset/4"}, status=2,
        expect=["net: recv failed with 1007", "net: connection lost"], unexpect=["net: done"]),
    "extensions_by_name_and_hash_and_through_their_tables": dict(
        image="ext_app", icf=EXT_ICF, expect=["ext: all passed"], unexpect=["ext: FAIL"], left=["data/vfs.txt"]),
    "extension_whose_start_fails_stays_unavailable": dict(
        image="ext_app", icf="[ZAV]\nDisableThreads=1\n[Ext]\nMode=thread\n",
        expect=["ext: zavThread first 1", "ext: zavThread again 1 error 0"]),
    "prompt_answered_with_its_default": dict(
        image="ext_app", icf="[Ext]\nMode=prompt\n",
        expect=['ext: prompt answer [Ann \\ Bo]', 'Your "name"\nplease:\t', "[Ok] [Cancel] -> Ok"]),
    "prompt_answered_with_the_profile_text": dict(
        image="ext_app", icf="[Ext]\nMode=prompt\n", env={"ZAV_PROMPT_TEXT": "Zed 'z'"},
        expect=["ext: prompt answer [Zed 'z']"]),
    "prompt_cancelled_by_the_dialog_policy": dict(
        image="ext_app", icf="[Ext]\nMode=cancel\n", env={"ZAV_DIALOG_POLICY": "stop"},
        expect=["ext: prompt cancelled", "-> Cancel"]),
    "os_exec_invokes_through_the_navigator_and_exits": dict(
        image="ext_app", icf="[Ext]\nMode=exec\n",
        expect=["ext: empty url gives 1", "ext: invoke gives 0", "navigator: invoke http://localhost/zav-app",
                "navigator: invoke appworld://zav"],
        unexpect=["still running"]),
}

# The byte-order calls through every veneer form: ARM and Thumb callers, new
# and old (no BLX) processors, call thunks on and off.
for code in ("arm", "thumb"):
    for arch, edits, device in (("new", [], ""), ("old", ["byte:10:0"], "SysOverrideArch=0\n")):
        for thunks, icf in (("thunks", ""), ("no_thunks", "DisableThunks=1\n")):
            CASES["byte_order_%s_%s_%s" % (code, arch, thunks)] = dict(
                image="order_" + code, icf="[ZAV]\n" + device + icf, edits=edits,
                expect=["order: architecture %s" % ("0" if arch == "old" else ""), "all values right"])


def prepare(folder, case, images, key, fill):
    name = case["image"]
    source = next((os.path.join(d, name + ".zav") for d in images if os.path.exists(os.path.join(d, name + ".zav"))),
                  None)
    if not source:
        raise FileNotFoundError(name + ".zav not built")
    with open(source, "rb") as f:
        data = f.read()
    if case.get("edits"):
        im = ZavImage(data)
        for edit in case["edits"]:
            op, _, arg = edit.partition(":")
            if op == "version":
                # Images before 4.10 have no extended header.
                length = im.extended_length()
                del im.data[64:64 + length]
                if im.word(44):
                    im.set_word(44, im.word(44) - length)
                major, minor = arg.split(".")
                im.set_word(4, (int(major) << 16) | (int(minor) << 8))
                continue
            at, value = arg.split(":")
            if op == "word":
                im.set_word(int(at, 0), int(value, 0))
            elif op == "byte":
                im.data[int(at, 0)] = int(value, 0)
            else:
                raise ValueError(edit)
        im.resign(key)
        data = bytes(im.data)
    with open(os.path.join(folder, name + ".zav"), "wb") as f:
        f.write(data)
    os.makedirs(os.path.join(folder, "data"), exist_ok=True)
    for path, content in case.get("files", {}).items():
        with open(os.path.join(folder, path), "w") as f:
            f.write(content)
    # An empty zav.icf keeps the missing-file dialog out of the output.
    open(os.path.join(folder, "zav.icf"), "w").close()
    if case.get("icf"):
        with open(os.path.join(folder, "app.icf"), "w") as f:
            f.write(fill(case["icf"]))


SKIPPED = 77


def network_namespace_works():
    try:
        return subprocess.run(NO_NETWORK + ["true"], capture_output=True, timeout=30).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


def run_case(name, args):
    case = CASES[name]
    if case.get("wrap") == NO_NETWORK and not network_namespace_works():
        # Without a private network a lookup of an unknown name would ask a real name server.
        print("skip %s: bubblewrap cannot make a network namespace here" % name)
        return SKIPPED
    peer = case["peer"]() if case.get("peer") else None
    values = {"port": peer.port if peer else 0, "swapped": swap16(peer.port) if peer else 0}

    def fill(text):
        return text.format(**values)

    folder = tempfile.mkdtemp(prefix="zav-net-" + name + "-")
    try:
        prepare(folder, case, args.images, args.key, fill)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "ZAV_WINDOW_BACKEND": "headless",
               "ZAV_AUDIO_BACKEND": "null"}
        env.update({k: fill(v) for k, v in case.get("env", {}).items()})
        command = case.get("wrap", []) + shlex.split(args.emulator) + [os.path.abspath(args.runtime)]
        if peer:
            peer.start()
        result = subprocess.run(command, cwd=folder, env=env, stdin=subprocess.DEVNULL, capture_output=True,
                                timeout=150)
        output = (result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")).replace("\r\n", "\n")
        problems = []
        status = result.returncode if result.returncode >= 0 else 128 - result.returncode
        if status != case.get("status", 0):
            problems.append("exit status %d, expected %d" % (status, case.get("status", 0)))
        for line in case.get("expect", []):
            if fill(line) not in output:
                problems.append("missing output: %r" % fill(line))
        for line in case.get("unexpect", []):
            if line in output:
                problems.append("unexpected output: %r" % line)
        for f in case.get("left", []):
            if not os.path.exists(os.path.join(folder, f)):
                problems.append("file missing: " + f)
        for f in case.get("gone", []):
            if os.path.exists(os.path.join(folder, f)):
                problems.append("file left behind: " + f)
        if peer and peer.finish():
            problems.append(peer.problem)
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
    p.add_argument("--images", action="append", default=[])
    p.add_argument("--list", action="store_true")
    p.add_argument("--key")
    p.add_argument("--emulator", default="")
    p.add_argument("cases", nargs="*")
    args = p.parse_args()
    if args.list:
        print(";".join(sorted(CASES)))
        return 0
    names = args.cases or sorted(CASES)
    results = [run_case(n, args) for n in names]
    if any(r is False for r in results):
        return 1
    return SKIPPED if all(r == SKIPPED for r in results) else 0


if __name__ == "__main__":
    sys.exit(main())
