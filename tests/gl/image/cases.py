"""OpenGL ES through the runtime: scenes drawn by test applications compared
frame by frame with the same scenes drawn by a native program on the same GL
(references in the build folder's ref/, made by zav-gl-scene-ref)."""
import os

from zavharness import DEVICE_FOLDERS, Case, Frame, image, text

# ctest runs the cases in this suite's build folder.
REF = os.path.join(os.getcwd(), "ref")
SMALL = {"ZAV_SCREEN_WIDTH": "256", "ZAV_SCREEN_HEIGHT": "160"}


# The surface posts its black frame at start-up: GL's frame n is captured frame n + 1.
def scene(name, app, prefix):
    return Case(name, files=dict(DEVICE_FOLDERS, **{"app/native/app.zav": image(app)}), env=SMALL, cwd="app/native",
                expect=["glscene: 3 frames of 256x160, GL error 0x0"],
                frames=[Frame(n + 1, png=os.path.join(REF, "%s-%d.png" % (prefix, n))) for n in (1, 2, 3)])


def app(name):
    return dict(DEVICE_FOLDERS, **{"app/native/app.zav": image(name)})


FLOATS = ("glAlphaFunc glBlendColor glClearColor glClearDepthf glColor4f glDepthRangef glFogf glFrustumf "
          "glLightModelf glLightf glLineWidth glMaterialf glMultiTexCoord4f glNormal3f glOrthof glPointParameterf "
          "glPointSize glPolygonOffset glRotatef glSampleCoverage glScalef glTexEnvf glTexParameterf glTranslatef "
          "glUniform1f glUniform2f glUniform3f glUniform4f glVertexAttrib1f glVertexAttrib2f glVertexAttrib3f "
          "glVertexAttrib4f").split()

CASES = [
    # Bit-identical: both sides run the same GL calls on the same Mesa.
    scene("es2_textured_quads_match_native_frames", "gl_es2_quads", "es2"),
    scene("es1_lit_textured_cube_matches_native_frames", "gl_es1_cube", "es1"),
    # Every GL call of a frame in the trace, with all its argument words.
    Case("trace_shows_each_gl_call_with_its_arguments", files=app("gl_es2_quads"), cwd="app/native",
         env=dict(SMALL, ZAV_TRACE="1"), ordered=True,
         expect=["trace: glTexImage2D(0xde1, 0x0, 0x1908, 0x40, 0x40, 0x0, 0x1908, 0x1401, 0x",
                 "trace: glClearColor(0.1000, 0.1500, 0.2000, 1)", "trace: glClear(0x4000)",
                 "trace: glUniform1f(", "trace: glDrawArrays(0x4, 0x0, 0x6)",
                 "trace: glDrawElements(0x4, 0x6, 0x1403, 0x0)", "trace: eglSwapBuffers(0x1, 0x"]),
    Case("egl_and_gl_error_paths", files=app("gl_errors"), env=SMALL, cwd="app/native",
         expect=["glerrors: done, 0 failed"], absent=["FAIL"]),
    Case("every_float_taking_entry_reaches_the_gl_state", files=app("gl_floats"), env=SMALL, cwd="app/native",
         expect=["ok " + name for name in FLOATS] + ["glfloats: GL error 0x0, 0 failed"], absent=["FAIL"]),
    # Batch 7 is the second frame's swap: the renderer ends while the
    # application waits for it. One message; the application carries on.
    Case("renderer_killed_mid_frame_loses_the_context", files=app("gl_kill"), cwd="app/native",
         env=dict(SMALL, ZAV_GL_RENDERER_KILL_AT_BATCH="7"),
         expect=["zav: GL renderer ended unexpectedly; every GL context is lost",
                 "glkill: swap 2 failed with 0x300e; GL errors 0x505 then 0x0; clear colour 0",
                 "glkill: make-current 0 (0x300e), swap 0 (0x300e)", "glkill: done"], timeout=60),
    # The renderer ends after answering the second frame's swap, while it
    # reads that frame back: the swap returned, the next one reports the loss.
    Case("renderer_killed_while_a_frame_is_read_back_loses_the_context", files=app("gl_kill"), cwd="app/native",
         env=dict(SMALL, ZAV_GL_RENDERER_KILL_AT_FRAME="2"),
         expect=["zav: GL renderer ended unexpectedly; every GL context is lost",
                 "glkill: swap 3 failed with 0x300e; GL errors 0x505 then 0x0; clear colour 0",
                 "glkill: make-current 0 (0x300e), swap 0 (0x300e)", "glkill: done"], timeout=60),
    # The clear colour's channels (0.25, 0.5, 0.75) as the GL rounds them:
    # 127.5 may become 127 or 128, hence the tolerance of 1.
    Case("clear_colour_reaches_the_captured_frame", files=app("glclear"), cwd="app/native", env=SMALL,
         expect=["glclear: clear colour read back 250 500 750 1000 (per mille)"],
         frames=[Frame(1, pixel=lambda x, y: (0, 0, 0)),
                 Frame(2, pixel=lambda x, y: (64, 128, 191), tolerance=1),
                 Frame(4, pixel=lambda x, y: (64, 128, 191), tolerance=1)]),
    Case("in_process_gl_says_textures_are_wrong_under_emulation_and_draws", files=app("glclear"),
         cwd="app/native", env=dict(SMALL, ZAV_GL="inprocess"),
         expect=["zav: GL runs in process under emulation: textured rendering is known to be wrong there",
                 "glclear: clear colour read back 250 500 750 1000 (per mille)"],
         frames=[Frame(2, pixel=lambda x, y: (64, 128, 191), tolerance=1)]),
    # Library settings may name the libraries by absolute path.
    Case("library_settings_name_libraries_by_absolute_path",
         files=dict(app("glclear"), **{"app/native/app.icf": text(
             '[ZAV]\nSimulGles1Lib1="%(d)s/libEGL.so.1"\nSimulGles1Lib2="%(d)s/libGLESv1_CM.so.1"\n'
             'SimulGles2Lib1="%(d)s/libEGL.so.1"\nSimulGles2Lib2="%(d)s/libGLESv2.so.2"\n'
             % {"d": "/usr/lib/arm-linux-gnueabihf"})}),
         cwd="app/native", env=dict(SMALL, ZAV_GL="inprocess"),
         expect=["glclear: clear colour read back 250 500 750 1000 (per mille)"]),
    # The turn reaches the application at its next swap, which is held back
    # (nothing posted); the window surface takes the portrait size there, so
    # the frames after it are the cube drawn at 160x256.
    Case("window_surface_follows_the_window_after_a_rotation", files=app("gl_rotate"), cwd="app/native", env=SMALL,
         events="100 orientation 90\n",
         expect=["glrotate: 256x160, then 160x256 after 1 size event(s) (160x256)", "glrotate: GL error 0x0"],
         frames=[Frame(2, png=os.path.join(REF, "es1-1.png")), Frame(3, png=os.path.join(REF, "es1-2.png")),
                 Frame(4, png=os.path.join(REF, "es1p-1.png")), Frame(5, png=os.path.join(REF, "es1p-2.png"))]),
    # The same in process: the application's surface handle stays, a pbuffer
    # of the new size takes its place (the emulated Mesa's textures are wrong,
    # so only the clear colour in a corner is compared).
    Case("in_process_window_surface_follows_the_window_after_a_rotation", files=app("gl_rotate"), cwd="app/native",
         env=dict(SMALL, ZAV_GL="inprocess"), events="100 orientation 90\n", timeout=120,
         expect=["glrotate: 256x160, then 160x256 after 1 size event(s) (160x256)", "glrotate: GL error 0x0"],
         frames=[Frame(n, pixel=lambda x, y: (13, 13, 26), tolerance=1, box=(0, 0, 4, 4)) for n in (2, 3, 4, 5)]),
    # A second application thread makes the context current and draws; the
    # main thread takes it over for the last frame.
    Case("a_second_thread_draws_with_the_context", files=app("gl_thread"), cwd="app/native", env=SMALL,
         expect=["glthread: second thread drew 2 frames of 256x160", "glthread: main thread current 0",
                 "glthread: main thread drew frame 3, GL error 0x0"],
         frames=[Frame(n + 1, png=os.path.join(REF, "es2-%d.png" % n)) for n in (1, 2, 3)]),
    # GL frames are posted while the application goes on; a surface frame
    # shown between two swaps still reaches the window between them.
    # At the device's size, where the frame's read-back takes longest.
    Case("gl_and_surface_frames_reach_the_window_in_order", files=app("gl_mixed"), cwd="app/native",
         expect=["glmixed: done"],
         frames=[Frame(2, pixel=lambda x, y: (255, 0, 0), box=(0, 0, 64, 64)),
                 Frame(3, pixel=lambda x, y: (0, 0, 255), box=(0, 0, 64, 64)),
                 Frame(4, pixel=lambda x, y: (0, 255, 0), box=(0, 0, 64, 64))]),
    Case("renderer_missing_leaves_gl_unavailable", files=app("glclear"), cwd="app/native",
         env=dict(SMALL, ZAV_GL_RENDERER="/nonexistent/zav-gl-renderer"), exit=2,
         expect=["zav: the GL renderer /nonexistent/zav-gl-renderer cannot be started; GL is not available",
                 "glclear: GL is not available"]),
]
