#!/usr/bin/env python3
"""A separate, plain model of the 24-channel mixer's integer arithmetic.

It reads the same scenario scripts as the runtime's scenario driver
(tests/sound/mixer_driver.cpp) and produces the mixed stream and the log of
callbacks, so the two can be compared value for value. Written from the
mixer's description, not from the runtime's code: every step is spelled out
the slow, obvious way.

Scenario lines (one command each, '#' starts a comment):
  out RATE mono|stereo      output rate and voices (first line)
  fade V                    fading duration setting V (ms)
  default RATE              default rate for new sounds
  buf ID LEN STEP SEED AMP  sample buffer: ((i*STEP + SEED*977) % 65536 - 32768) * AMP >> 8
  play CH BUF REPEAT LOOP   play a buffer
  rate CH R | vol CH V | master V
  pause CH | resume CH | stop CH | pauseall | resumeall | stopall
  endcb CH BUF TIMES        end-of-sample callback: hands over BUF TIMES times, then ends
  endrep CH TIMES           end-of-sample callback: keeps playing TIMES times without data, then ends
  endempty CH TIMES         end-of-sample callback: hands over data of no samples TIMES times, then ends
  gencb CH LEN              mono generate-audio callback producing LEN values, then ending
  stereocb CH LEN           stereo generate-audio callback producing LEN frames, then ending
  stopcb CH                 stop callback (logged)
  mix N                     mix N samples (frames) and append them
"""
import sys

END = object()


def sat(v):
    return 32767 if v > 32767 else (-32768 if v < -32768 else v)


def tdiv(a, b):
    """Integer division truncating toward zero."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def make_buffer(length, step, seed, amp):
    return [(((i * step + seed * 977) % 65536) - 32768) * amp >> 8 for i in range(length)]


def gen_value(ch, k):
    return ((k * 37 + ch * 1000) % 2000) - 1000


class Data:
    """A sample buffer; positions into it are plain indices."""

    def __init__(self, samples):
        self.s = samples


class Channel:
    def __init__(self, n):
        self.n = n
        self.data = None       # the buffer pos/end/loopStart index into
        self.pos = None        # index, None = idle
        self.loop = 0
        self.end = 0
        self.repeats = 0
        self.frac = 0
        self.step = 1
        self.volume = 0
        self.carry = 0
        self.carry_pending = False
        self.pending_volume = 256
        self.rate = 11000
        self.forever = False
        self.paused = False
        self.fade = 0
        self.fade_in = False
        self.stop_pending = False
        self.fade_count = 0
        self.end_cb = None
        self.gen_cb = None
        self.stereo_cb = None
        self.stop_cb = False


class Model:
    def __init__(self):
        self.out_rate = 48000
        self.stereo = False
        self.fading = 15
        self.master = 256
        self.default_rate = 11000
        self.recip = 0
        self.bufs = {}
        self.ch = [Channel(i) for i in range(24)]
        self.queue = []
        self.stream = []
        self.log = []
        self.gen_made = {}

    # ---- the command side ------------------------------------------------
    def step_for(self, rate):
        if rate == self.out_rate:
            return 4096
        return ((self.recip * rate) >> 8) & 0xFFFF

    def start_fade(self, c, fade_in):
        if c.pos is not None:
            c.fade_in = fade_in
            c.fade_count = 0
            c.fade = self.fading

    def process(self):
        for cmd in self.queue:
            op, c = cmd[0], (self.ch[cmd[1]] if cmd[1] is not None else None)
            if op == "play":
                _, _, data, repeats, loop = cmd
                c.stop_pending = False
                c.fade = 0
                c.paused = False
                c.step = self.step_for(c.rate)
                c.volume = c.pending_volume
                c.data, c.pos, c.end, c.loop = data, 0, len(data.s), loop
                c.repeats = repeats
                c.forever = repeats == 0
                c.frac = 0
                c.carry = 0
                c.carry_pending = False
            elif op == "stop":
                c.stop_pending = True
                self.start_fade(c, False)
            elif op == "pause":
                c.paused = True
                self.start_fade(c, False)
            elif op == "resume":
                c.stop_pending = False
                c.paused = False
                self.start_fade(c, True)
            elif op == "rate":
                c.rate = cmd[2]
                c.step = self.step_for(c.rate)
            elif op == "vol":
                c.volume = c.pending_volume = cmd[2]
            elif op == "apply":
                for x in self.ch:
                    x.volume = x.pending_volume
            elif op == "all":
                for x in self.ch:
                    self.queue_one(x, cmd[2])
            elif op == "set":
                setattr(c, cmd[2], cmd[3])
        self.queue = []

    def queue_one(self, c, what):
        if what == "stop":
            c.stop_pending = True
            self.start_fade(c, False)
        elif what == "pause":
            c.paused = True
            self.start_fade(c, False)
        else:
            c.stop_pending = False
            c.paused = False
            self.start_fade(c, True)

    # ---- callbacks -------------------------------------------------------
    def call_stop(self, c):
        if c.stop_cb:
            self.log.append("stop %d" % c.n)

    def call_end(self, c):
        """Returns (keep, newData or None)."""
        self.log.append("end %d %d" % (c.n, c.repeats))
        kind, arg, left = c.end_cb
        if left <= 0:
            return False, None
        c.end_cb = (kind, arg, left - 1)
        if kind == "empty":
            return True, Data([])
        return True, (self.bufs[arg] if kind == "data" else None)

    # ---- one channel -----------------------------------------------------
    def end_of_sample(self, c, out, at, count, mix, width):
        if c.repeats != 0:
            c.repeats -= 1
        if c.forever:
            c.repeats = -1
        if c.gen_cb is not None or c.stereo_cb is not None:
            c.pos = c.end
        over = c.pos - c.end if c.pos > c.end else 0
        if c.end_cb is not None:
            keep, data = self.call_end(c)
            if not keep:
                self.call_stop(c)
                c.pos = None
                return False
            if data is not None:
                c.data = data
                c.pos = over
                c.loop = over
                c.end = len(data.s)
            else:
                c.pos = c.loop
            return True
        if c.repeats != 0:
            c.pos = c.loop + over
            return True
        c.pos = None
        self.call_stop(c)
        if not mix:
            for i in range(count * width):
                out[at + i] = 0
        return False

    def emit(self, out, at, value, mix):
        out[at] = sat(out[at] + value) if mix else value

    def resample(self, c, out, at, count, mix):
        """Returns (values produced, end reached)."""
        s = c.data.s
        last = c.end - 1
        v, f, st = c.volume, c.frac, c.step
        n = 0
        ended = False
        while True:
            if c.carry_pending and c.pos > last:
                c.carry_pending = False
                c.carry = 0
            if c.carry_pending:
                while f <= 4095 and n < count:
                    x = c.carry
                    self.emit(out, at + n, v * (x + ((s[c.pos] - x) * f >> 12)) >> 8, mix)
                    n += 1
                    f += st
                if f <= 4095:
                    break
                c.pos += (f >> 12) - 1
                f &= 4095
                c.carry_pending = False
                c.carry = 0
            if c.pos == last:
                if c.repeats != 1:
                    c.carry_pending = True
                    c.carry = s[last]
                    ended = True
                    break
                lv = s[last]
                while f <= 4095 and n < count:
                    self.emit(out, at + n, v * (lv + (-lv * f >> 12)) >> 8, mix)
                    n += 1
                    f += st
                if f <= 4095:
                    break
                c.pos += f >> 12
                f &= 4095
                ended = True
                break
            if c.pos > last:
                ended = True
                break
            if n >= count:
                break
            while n < count and c.pos < last:
                a, b = s[c.pos], s[c.pos + 1]
                self.emit(out, at + n, v * (a + ((b - a) * f >> 12)) >> 8, mix)
                n += 1
                f += st
                c.pos += f >> 12
                f &= 4095
            if c.pos < last:
                break
        c.frac = f
        return n, ended

    def internal(self, c, out, at, count, mix, stereo):
        """True when the channel ended."""
        width = 2 if stereo else 1
        empty = 0

        def finish():
            if not mix:
                for i in range(count * width):
                    out[at + i] = 0
            return True

        def restart_empty(produced):
            nonlocal empty
            empty = 0 if produced else empty + 1
            if empty < 64:
                return False
            c.pos = None
            self.call_stop(c)
            return True

        if c.gen_cb is not None or stereo:
            total = c.stereo_cb if stereo else c.gen_cb
            while True:
                made_so_far = self.gen_made.get((c.n, stereo), 0)
                want = count
                left = total - made_so_far
                made = min(want, max(left, 0))
                for k in range(made):
                    for w in range(width):
                        val = gen_value(c.n, made_so_far + k) + (w * 100 if stereo else 0)
                        self.emit(out, at + k * width + w, val, mix)
                self.gen_made[(c.n, stereo)] = made_so_far + made
                end_flag = made_so_far + made >= total
                count -= made
                at += made * width
                if end_flag:
                    self.gen_made[(c.n, stereo)] = 0
                    if not self.end_of_sample(c, out, at, count, mix, width):
                        return finish()
                    if restart_empty(made > 0):
                        return finish()
                elif made == 0 and count > 0:
                    if not mix:
                        for i in range(count * width):
                            out[at + i] = 0
                    return False
                if count == 0:
                    return False

        if c.step == 4096:
            while True:
                n = min(count, max(0, c.end - c.pos))
                s = c.data.s
                for i in range(n):
                    if c.volume == 0:
                        if not mix:
                            out[at + i] = 0
                    else:
                        self.emit(out, at + i, sat(s[c.pos + i] * c.volume >> 8), mix)
                c.pos += n
                at += n
                count -= n
                if c.pos >= c.end:
                    if not self.end_of_sample(c, out, at, count, mix, 1):
                        return finish()
                    if restart_empty(n > 0):
                        return finish()
                if count == 0:
                    return False

        while True:
            n, ended = self.resample(c, out, at, count, mix)
            at += n
            count -= n
            if ended:
                if not self.end_of_sample(c, out, at, count, mix, 1):
                    c.carry_pending = False
                    return finish()
                if restart_empty(n > 0):
                    return finish()
            if count == 0:
                return False

    def channel(self, c, out, count, mix, stereo):
        """True when the channel wrote into out."""
        if c.fade == 0:
            if c.stop_pending:
                c.stop_pending = False
                self.call_stop(c)
                c.pos = None
                return False
            if c.paused:
                return False
        if self.internal(c, out, 0, count, mix, stereo):
            c.fade = 0
            c.stop_pending = False
            return True
        if c.fade != 0:
            n = count * 2 if stereo else count
            length = 40 if stereo else 20
            g = self.fading
            d = g - c.fade if c.fade_in else c.fade
            for i in range(n):
                if c.fade_count % length == 0:
                    c.fade -= 1
                    if c.fade == 0:
                        if not c.fade_in:
                            for j in range(i, n):
                                out[j] = 0
                        break
                    d = g - c.fade if c.fade_in else c.fade
                out[i] = tdiv(out[i] * d, g)
                c.fade_count += 1
        return True

    def mix(self, count):
        self.process()
        if not self.stereo:
            out = [0] * count
            wrote = False
            for c in reversed(self.ch):
                if c.pos is None:
                    continue
                if self.channel(c, out, count, wrote, False):
                    wrote = True
        else:
            out = [0] * (count * 2)
            mono = [0] * count
            mw = sw = False
            for c in reversed(self.ch):
                if c.pos is None:
                    continue
                if c.stereo_cb is not None:
                    if self.channel(c, out, count, sw, True):
                        sw = True
                elif self.channel(c, mono, count, mw, False):
                    mw = True
            if mw:
                for i in range(count):
                    if sw:
                        out[2 * i] = sat(out[2 * i] + mono[i])
                        out[2 * i + 1] = sat(out[2 * i + 1] + mono[i])
                    else:
                        out[2 * i] = out[2 * i + 1] = mono[i]
        if self.master == 0:
            out = [0] * len(out)
        else:
            out = [x * self.master >> 8 for x in out]
        self.stream.extend(out)

    # ---- scenario --------------------------------------------------------
    def run(self, lines):
        for raw in lines:
            line = raw.split("#")[0].split()
            if not line:
                continue
            op, a = line[0], [int(x) if x.lstrip("-").isdigit() else x for x in line[1:]]
            if op == "out":
                self.out_rate = a[0]
                self.stereo = a[1] == "stereo"
                self.recip = (1 << 20) // self.out_rate
            elif op == "fade":
                v = a[0]
                self.fading = 0 if v < 0 else (125 if v > 2500 else v // 20)
            elif op == "default":
                self.default_rate = a[0]
                for c in self.ch:
                    if c.pos is None:
                        c.rate = a[0]
            elif op == "buf":
                self.bufs[a[0]] = Data(make_buffer(a[1], a[2], a[3], a[4]))
            elif op == "play":
                self.queue.append(("play", a[0], self.bufs[a[1]], a[2], a[3]))
            elif op == "rate":
                self.ch[a[0]].rate = a[1]
                self.queue.append(("rate", a[0], a[1]))
            elif op == "vol":
                v = max(0, min(256, a[1]))
                self.queue.append(("vol", a[0], v))
            elif op == "master":
                v = max(0, min(256, a[0]))
                if v != self.master:
                    self.master = v
                    self.queue.append(("apply", None))
            elif op in ("pause", "resume", "stop"):
                self.queue.append((op, a[0]))
            elif op in ("pauseall", "resumeall", "stopall"):
                self.queue.append(("all", None, op[:-3]))
            elif op == "endcb":
                self.queue.append(("set", a[0], "end_cb", ("data", a[1], a[2])))
            elif op == "endrep":
                self.queue.append(("set", a[0], "end_cb", ("rep", None, a[1])))
            elif op == "endempty":
                self.queue.append(("set", a[0], "end_cb", ("empty", None, a[1])))
            elif op == "gencb":
                self.queue.append(("set", a[0], "gen_cb", a[1]))
            elif op == "stereocb":
                self.queue.append(("set", a[0], "stereo_cb", a[1]))
            elif op == "stopcb":
                self.queue.append(("set", a[0], "stop_cb", True))
            elif op == "mix":
                self.mix(a[0])
            else:
                raise ValueError("unknown scenario line: " + raw)
        return self.stream, self.log


def main():
    stream, log = Model().run(open(sys.argv[1]).read().splitlines())
    for v in stream:
        print(v)
    for line in log:
        print(line)


if __name__ == "__main__":
    main()
