"""What a recording application should receive: the microphone file turned
into the 48000 Hz stereo capture (linear interpolation, looped), its left
voice resampled to the application's rate by the mixer's arithmetic with the
position carried from block to block (so the blocks do not matter).
Written separately from the runtime's code."""
import struct


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b > 0) else -q


def wav_bytes(rate, voices, samples):
    data = struct.pack("<%dh" % len(samples), *samples)
    fmt = struct.pack("<HHIIHH", 1, voices, rate, rate * voices * 2, voices * 2, 16)
    body = b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body


def capture_left(samples, voices, rate):
    """One loop of the 48000 Hz capture's left voice."""
    frames = len(samples) // voices
    n = (frames * 48000 + rate - 1) // rate
    out = []
    for k in range(n):
        p = k * rate
        i, f = p // 48000, p % 48000
        j = i + 1 if i + 1 < frames else 0
        a, b = samples[i * voices], samples[j * voices]
        out.append(a + tdiv((b - a) * f, 48000))
    return out


def received(samples, voices, rate, app_rate, count):
    """The first count samples the application's callback receives."""
    loop = capture_left(samples, voices, rate)
    step = 48000 * 4096 // app_rate
    out = []
    k = 0
    while len(out) < count:
        p = k * step
        i, f = p >> 12, p & 4095
        a, b = loop[i % len(loop)], loop[(i + 1) % len(loop)]
        out.append(a + ((b - a) * f >> 12))
        k += 1
    return out
