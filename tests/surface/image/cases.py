"""Frames of an application drawing into the surface, against a model of
the pixel layouts and blit directions kept here (not the runtime's code).
The screen is 64 x 40 (device profile) so that frames stay small; frame 1 is
the black frame posted when the window buffer is made."""
from zavharness import Case, Frame, image, text

W, H = 64, 40
TYPES = [0x421, 0x422, 0x423, 0x426, 0x435, 0x444, 0x445, 0x447,
         0x821, 0x822, 0x823, 0x826, 0x835, 0x844, 0x845, 0x847]
# Bits kept of the (most significant, middle, least significant) field, by layout number.
BITS = {1: (4, 4, 4), 2: (5, 6, 5), 3: (5, 5, 5), 6: (5, 5, 5), 5: (8, 8, 8), 4: (6, 6, 6), 7: (8, 8, 8)}
ENV = {"ZAV_SCREEN_WIDTH": str(W), "ZAV_SCREEN_HEIGHT": str(H)}


def pattern(x, y):
    return ((x * 8) & 255, (y * 6) & 255, ((x + y) * 5) & 255)


def through(ptype, rgb):
    """A colour stored in ptype and shown: each channel keeps its field's top bits."""
    hi, mid, lo = BITS[ptype & 0xF]
    if ptype & 0x800:
        hi, lo = lo, hi
    r, g, b = rgb
    keep = lambda v, n: v >> (8 - n) << (8 - n)
    return (keep(r, hi), keep(g, mid), keep(b, lo))


def source_of(direction, x, y):
    """The surface pixel that lands on screen pixel (x, y); the surface is
    W x H, or H x W for the quarter turns."""
    sw, sh = (H, W) if direction in (1, 3) else (W, H)
    if direction == 1:
        return y, sh - 1 - x
    if direction == 2:
        return sw - 1 - x, sh - 1 - y
    if direction == 3:
        return sw - 1 - y, x
    return x, y


def app(mode, icf="", **kw):
    return dict(files={"surface.zav": image("surface_app"),
                       "app.icf": text("[Surface]\nMode=%d\n%s" % (mode, icf))},
                env=ENV, expect=["surface-app: done with 0 failures"], absent=["FAIL"], **kw)


GLYPH_A = [0x08, 0x14, 0x3E, 0x22, 0x22, 0x22, 0x00]


def debug_text(x, y):
    cx, cy = x - 1, y - 1
    if 0 <= cx < 6 and 0 <= cy < 7 and GLYPH_A[cy] >> cx & 1:
        return through(0x422, (255, 255, 255))
    return (0, 0, 0)


CASES = [
    Case("every_pixel_type_shown",
         frames=[Frame(1, pixel=lambda x, y: (0, 0, 0))] +
                [Frame(2 + i, pixel=lambda x, y, t=t: through(t, pattern(x, y))) for i, t in enumerate(TYPES)],
         **app(0)),
    Case("every_blit_direction_shown",
         frames=[Frame(2 + d, pixel=lambda x, y, d=d: through(0x422, pattern(*source_of(d % 4, x, y))))
                 for d in range(5)],
         **app(1)),
    Case("rotation_from_the_event_script_resizes_at_the_next_show",
         events="100 orientation 90\n",
         frames=[Frame(2, pixel=lambda x, y: through(0x422, pattern(x, y))),
                 # After the turn the window buffer is portrait: 40 wide, 64 high.
                 Frame(3, pixel=lambda x, y: through(0x422, pattern(x, y)))],
         **dict(app(2), expect=["surface-app: rotated to 40x64", "surface-app: done with 0 failures"])),
    Case("properties_errors_and_debug_text", frames=[Frame(2, pixel=debug_text)], **app(3)),
    # The lock turns the window to 270 degrees with a portrait buffer; the
    # navigator's later check is answered no and the frames stay portrait.
    Case("fixed_portrait_lock_on_a_landscape_device",
         events="100 orientation 0\n",
         frames=[Frame(1, pixel=lambda x, y: (0, 0, 0)), Frame(3, pixel=lambda x, y: through(0x422, pattern(x, y)))],
         **app(4, icf="[ZAV]\nDispFixRot=FixedPortrait\n")),
]
