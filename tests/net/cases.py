"""Sockets and extensions as applications see them: SDK images run by the
runtime headless, against peers started here on 127.0.0.1. Lookups run
without any network (bubblewrap with a network namespace of its own), so no
name query leaves the machine."""
import os
import socket
import subprocess
import threading
import time

from zavharness import Case, Left, folder, image, text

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


def no_network_namespace():
    try:
        if subprocess.run(NO_NETWORK + ["true"], capture_output=True, timeout=30).returncode == 0:
            return None
    except (OSError, subprocess.TimeoutExpired):
        pass
    return "bubblewrap cannot make a network namespace here"


class _Started:
    """A peer as the harness sees it: values for the case's texts, finish() after the run."""

    def __init__(self, peer, values):
        self.peer, self.values = peer, values

    def finish(self):
        problem = self.peer.finish()
        return [problem] if problem else []


def with_peer(kind, icf):
    """Starts a peer of class kind and writes app.icf from icf, "{port}" its port."""

    def start(box):
        peer = kind()
        with open(box + "/app.icf", "w") as f:
            f.write(icf.replace("{port}", str(peer.port)))
        peer.start()
        return _Started(peer, {"port": peer.port, "swapped": swap16(peer.port)})

    return start


def files(image_name, icf=None, *edits, **more):
    f = {image_name + ".zav": image(image_name, *edits), "zav.icf": text(""), "data": folder()}
    if icf is not None:
        f["app.icf"] = text(icf)
    for path, body in more.items():
        f[path.replace("__", "/")] = text(body)
    return f


ECHO_ICF = "[Net]\nMode=echo\nPort={port}\nTotal=%d\n" % TOTAL
ECHOED = "net: ok   echo: sent 200000, received 200000, first difference -1"

CASES = [
    Case("tcp_echo_partial_reads_and_writes_peer_closes", files("net_app"), peer=with_peer(EchoPeer, ECHO_ICF),
         expect=[ECHOED, "net: ok   end of stream after the peer closed", "net: ok   connect callback raised once (1)",
                 "net: done"], absent=["FAIL"]),
    Case("tcp_connect_refused", files("net_app"), peer=with_peer(RefusingPeer, "[Net]\nMode=refused\nPort={port}\n"),
         expect=["net: ok   connect callback once with 1 (1 times, 1)", "net: done"], absent=["FAIL"]),
    Case("tcp_listening_socket_accepts_the_test", files("net_app"),
         peer=with_peer(ConnectingPeer, "[Net]\nMode=listen\nPort={port}\n"),
         expect=["net: ok   accept callback raised", "net: ok   accepted from 127.0.0.1:", "net: ok   received [hello]",
                 "net: done"], absent=["FAIL"]),
    Case("udp_send_and_receive", files("net_app"), peer=with_peer(UdpEchoPeer, "[Net]\nMode=udp\nPort={port}\n"),
         expect=["net: ok   the echo, cut to the 4-byte buffer", "net: done"], absent=["FAIL"]),
    Case("local_domain_pair_inside_the_sandbox", files("net_app", "[Net]\nMode=local\n", **{"data__keep.txt": "kept"}),
         left={"data/keep.txt": "kept"},
         expect=["net: ok   bind to /tmp/zav-escape.sock refused with 1", "net: ok   bind to ../escape.sock refused with 1",
                 "net: ok   bind to an existing data file fails with address in use and keeps the file",
                 "net: ok   received ping", "net: local text data/app.sock", "net: ok   abstract text starts with @",
                 "net: done"], absent=["FAIL"],
         check=lambda box, output: ["file left behind: data/app.sock"] if os.path.exists(
             os.path.join(box, "data", "app.sock")) else []),
    Case("host_lookup_with_and_without_callback", files("net_app", "[Net]\nMode=lookup\n"), prefix=NO_NETWORK,
         skip=no_network_namespace,
         expect=["net: ok   localhost at once: 0, 127.0.0.1:0", "net: ok   the callback got the filled record",
                 "net: ok   a new lookup may start once the result was delivered",
                 "net: ok   an unknown name gives the callback null", "net: ok   only the last lookup's result arrives",
                 "net: done"], absent=["FAIL"]),
    Case("handles_properties_texts_and_closing_with_a_callback_pending", files("net_app", "[Net]\nMode=basics\n"),
         expect=["net: ok   32 sockets, the 33rd refused with too many (32)", "net: ok   ntoa needs room for 9",
                 "net: ok   text 10.0.0.1:8080", "net: ok   a socket closed by an earlier callback gets none",
                 "net: ok   keep-alive is on for a new socket", "net: done"], absent=["FAIL"]),
    Case("switched_off_by_disable_socket", files("net_app", "[ZAV]\nDisableSocket=1\n[Net]\nMode=disabled\n"),
         expect=["net: ok   create fails with not ready", "net: ok   lookup fails with not ready", "net: done"],
         absent=["FAIL"]),
    Case("port_in_network_order_with_client_port", files("net_app", "[Net]\nMode=port\n"),
         peer=with_peer(ClientPort, "[Net]\nMode=port\n"), env={"AP_CLIENT_PORT": "{port}"},
         expect=["net: record port {swapped} text 127.0.0.1:{port}", "net: done"]),
    Case("port_in_host_order_for_version_2_3_images", files("net_app", None, "version:2.3"),
         peer=with_peer(ClientPort, "[Net]\nMode=port\n"), env={"AP_CLIENT_PORT": "{port}"},
         expect=["net: record port {port} text 127.0.0.1:{port}", "net: done"]),
    Case("fault_short_reads_and_writes", files("net_app"), peer=with_peer(EchoPeer, ECHO_ICF),
         env={"ZAV_FAULTS": "net.send=short/2,net.recv=short/3"}, expect=[ECHOED, "net: done"], absent=["FAIL"]),
    Case("fault_interrupted_calls", files("net_app"), peer=with_peer(EchoPeer, ECHO_ICF),
         env={"ZAV_FAULTS": "net.send=eintr/2,net.recv=eintr/2,net.connect=eintr/2,net.poll=eintr/2"}, expect=[ECHOED, "net: done"],
         absent=["FAIL"]),
    Case("fault_would_block", files("net_app"), peer=with_peer(EchoPeer, ECHO_ICF),
         env={"ZAV_FAULTS": "net.send=eagain/2,net.recv=eagain/3"}, expect=[ECHOED, "net: done"], absent=["FAIL"]),
    Case("fault_connection_reset", files("net_app"), peer=with_peer(ResetEchoPeer, ECHO_ICF),
         env={"ZAV_FAULTS": "net.recv/4"}, exit=2,
         expect=["net: recv failed with 1007", "net: connection lost"], absent=["net: done", "FAIL"]),
    Case("extensions_by_name_and_hash_and_through_their_tables", files("ext_app", "[ZAV]\nMemSizeDebugDevice=65536\n"),
         expect=["ext: all passed"], absent=["ext: FAIL"], left={"data/vfs.txt": "mounted"}),
    Case("extension_whose_start_fails_stays_unavailable",
         files("ext_app", "[ZAV]\nDisableThreads=1\n[Ext]\nMode=thread\n"),
         expect=["ext: zavThread first 1", "ext: zavThread again 1 error 0"]),
    Case("prompt_answered_with_its_default", files("ext_app", "[Ext]\nMode=prompt\n"),
         expect=['ext: prompt answer [Ann \\ Bo]', 'Your "name"\nplease:\t', "[Ok] [Cancel] -> Ok"]),
    Case("prompt_answered_with_the_profile_text", files("ext_app", "[Ext]\nMode=prompt\n"),
         env={"ZAV_PROMPT_TEXT": "Zed 'z'"}, expect=["ext: prompt answer [Zed 'z']"]),
    Case("prompt_cancelled_by_the_dialog_policy", files("ext_app", "[Ext]\nMode=cancel\n"),
         env={"ZAV_DIALOG_POLICY": "stop"}, expect=["ext: prompt cancelled", "-> Cancel"]),
    Case("os_exec_invokes_through_the_navigator_and_exits", files("ext_app", "[Ext]\nMode=exec\n"),
         expect=["ext: empty url gives 1", "ext: invoke gives 0", "navigator: invoke http://localhost/zav-app",
                 "navigator: invoke appworld://zav"], absent=["still running"]),
]

# The byte-order calls through every veneer form: ARM and Thumb callers, new
# and old (no BLX) processors, call thunks on and off.
for code in ("arm", "thumb"):
    for arch, edits, device in (("new", (), ""), ("old", ("byte:10:0",), "SysOverrideArch=0\n")):
        for thunks, setting in (("thunks", ""), ("no_thunks", "DisableThunks=1\n")):
            CASES.append(Case("byte_order_%s_%s_%s" % (code, arch, thunks),
                              files("order_" + code, "[ZAV]\n" + device + setting, *edits),
                              expect=["order: architecture %s" % ("0" if arch == "old" else ""), "all values right"]))
