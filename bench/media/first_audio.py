#!/usr/bin/env python3
"""A track's start-to-first-audio latency and the CPU cost of playing an MP3
through the runtime, against the same playbin built by a plain armhf program
(first_audio_peer: what `gst-launch-1.0 playbin` does), both under the same
emulator, in interleaved rounds.

    first_audio.py RUNTIME FIRST_AUDIO_IMAGE FIRST_AUDIO_PEER [ROUNDS] [SECONDS]

The track is a SECONDS-long (default 5) 440 Hz stereo MP3 at 44100 Hz made
here by ffmpeg. Each round runs both sides, in an order that alternates:

- latency: from the play call (the runtime: zavAudioPlay; the peer: its
  start, before it loads GStreamer) to the first sound written (the
  runtime: the track's position leaves 0; the peer: the first buffer at its
  fakesink), twice in one process: "cold" loads and starts GStreamer,
  "warm" finds it running;
- CPU: user + system time of a process that plays the track to its end
  (the runtime with the null audio backend, which keeps real-time pace; the
  peer's fakesink keeps the clock's), less that of a process that starts and
  ends without playing (the runtime: the same image told to do nothing; the
  peer: returning from main), so that the figure is the cost of playing,
  GStreamer's loading included.

Reports min and median of each and the ratios runtime / peer (above 1: the
runtime takes longer or costs more).
"""
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile


def cpu_seconds(command, cwd, env):
    """Runs command to its end; (user + system seconds, output)."""
    p = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    out = p.stdout.read().decode(errors="replace")
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit("%s failed (%d):\n%s" % (" ".join(command), p.returncode, out[-800:]))
    return usage.ru_utime + usage.ru_stime, out


def main():
    runtime, image, peer = (os.path.abspath(a) for a in sys.argv[1:4])
    rounds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    seconds = int(sys.argv[5]) if len(sys.argv) > 5 else 5
    emulator = [] if platform.machine().startswith("arm") else ["qemu-arm", "-L", "/"]
    folder = tempfile.mkdtemp(prefix="zav-first-audio-")
    track = os.path.join(folder, "track.mp3")
    subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=440:duration=%d:sample_rate=44100" % seconds, "-ac", "2", "-c:a", "libmp3lame",
                    "-b:a", "128k", track], check=True)
    shutil.copy(image, folder)
    open(os.path.join(folder, "zav.icf"), "w").close()
    uri = "file://" + track
    env = dict(os.environ, ZAV_AUDIO_BACKEND="null", ZAV_WINDOW_BACKEND="headless")
    got = {k: [] for k in ("rt_cold", "rt_warm", "rt_cold_call", "rt_warm_call", "peer_cold", "peer_warm", "rt_cpu", "peer_cpu",
                           "rt_base", "peer_base")}

    def app(mode):
        with open(os.path.join(folder, "app.icf"), "w") as f:
            f.write("[Bench]\nMode=%s\nFile=\"track.mp3\"\n" % mode)
        return cpu_seconds(emulator + [runtime], folder, env)

    def runtime_side():
        _, out = app("latency")
        m = re.search(r"media: first audio (\d+) ms, again (\d+) ms \(play calls (\d+), (\d+) ms\)", out)
        if not m:
            sys.exit("the runtime gave no latency:\n" + out[-800:])
        got["rt_cold"].append(float(m.group(1)))
        got["rt_warm"].append(float(m.group(2)))
        got["rt_cold_call"].append(float(m.group(3)))
        got["rt_warm_call"].append(float(m.group(4)))
        got["rt_cpu"].append(app("play")[0])
        got["rt_base"].append(app("none")[0])

    def peer_side():
        _, out = cpu_seconds(emulator + [peer, "latency", uri], folder, env)
        m = re.search(r"peer: first audio (\d+) us, again (\d+) us", out)
        if not m:
            sys.exit("the peer gave no latency:\n" + out[-800:])
        got["peer_cold"].append(int(m.group(1)) / 1000.0)
        got["peer_warm"].append(int(m.group(2)) / 1000.0)
        got["peer_cpu"].append(cpu_seconds(emulator + [peer, "play", uri], folder, env)[0])
        got["peer_base"].append(cpu_seconds(emulator + [peer, "none"], folder, env)[0])

    try:
        peer_side()  # warm-up: the registry cache, the page cache
        for k in got:
            got[k].clear()
        for r in range(rounds):
            for side in ((runtime_side, peer_side) if r % 2 == 0 else (peer_side, runtime_side)):
                side()
    finally:
        shutil.rmtree(folder, ignore_errors=True)

    play_rt = [c - b for c, b in zip(got["rt_cpu"], got["rt_base"])]
    play_peer = [c - b for c, b in zip(got["peer_cpu"], got["peer_base"])]

    def line(label, values, unit):
        print("  %-52s min %8.1f  median %8.1f %s" % (label, min(values), statistics.median(values), unit))

    def ratio(label, a, b):
        print("  ratio %-46s min %.2f  median %.2f" % (label, min(a) / min(b), statistics.median(a) / statistics.median(b)))

    where = "the processor" if not emulator else "qemu-arm"
    print("== start to first audio, %d-second MP3, under %s, %d rounds (ms)" % (seconds, where, rounds))
    line("runtime, first track (loads GStreamer)", got["rt_cold"], "ms")
    line("peer playbin, first track (loads GStreamer)", got["peer_cold"], "ms")
    line("runtime, second track", got["rt_warm"], "ms")
    line("peer playbin, second track", got["peer_warm"], "ms")
    line("  of which in the runtime's play call, first track", got["rt_cold_call"], "ms")
    line("  of which in the runtime's play call, second track", got["rt_warm_call"], "ms")
    ratio("runtime/peer, first track:", got["rt_cold"], got["peer_cold"])
    ratio("runtime/peer, second track:", got["rt_warm"], got["peer_warm"])
    print("== CPU of playing it to the end (user + system, less a run that plays nothing)")
    line("runtime (null audio backend)", [v * 1000 for v in play_rt], "ms")
    line("peer playbin (fakesink)", [v * 1000 for v in play_peer], "ms")
    line("runtime, whole process", [v * 1000 for v in got["rt_cpu"]], "ms")
    line("peer, whole process", [v * 1000 for v in got["peer_cpu"]], "ms")
    ratio("runtime/peer, playing:", play_rt, play_peer)
    ratio("runtime/peer, whole process:", got["rt_cpu"], got["peer_cpu"])
    print("  CPU per second of sound: runtime %.0f ms, peer %.0f ms (medians)"
          % (statistics.median(play_rt) * 1000 / seconds, statistics.median(play_peer) * 1000 / seconds))


if __name__ == "__main__":
    main()
