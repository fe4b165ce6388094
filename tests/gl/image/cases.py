"""OpenGL ES through the runtime: scenes drawn by test applications compared
frame by frame with the same scenes drawn by a native program on the same GL
(references in the build folder's ref/, made by zav-gl-scene-ref)."""
import os

from zavharness import DEVICE_FOLDERS, Case, Frame, image

# ctest runs the cases in this suite's build folder.
REF = os.path.join(os.getcwd(), "ref")
SMALL = {"ZAV_SCREEN_WIDTH": "256", "ZAV_SCREEN_HEIGHT": "160"}


def scene(name, app, prefix):
    return Case(name, files=dict(DEVICE_FOLDERS, **{"app/native/app.zav": image(app)}), env=SMALL, cwd="app/native",
                expect=["glscene: 3 frames of 256x160, GL error 0x0"],
                frames=[Frame(n, png=os.path.join(REF, "%s-%d.png" % (prefix, n))) for n in (1, 2, 3)])


CASES = [
    # Bit-identical: both sides run the same GL calls on the same Mesa.
    scene("es2_textured_quads_match_native_frames", "gl_es2_quads", "es2"),
    scene("es1_lit_textured_cube_matches_native_frames", "gl_es1_cube", "es1"),
]
