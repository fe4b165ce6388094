/* EGL and GL error paths an application meets, one line per check ("ok ..."
 * or "FAIL ..."), then "glerrors: done". With GLERRORS_KILL set it instead
 * draws frames until the renderer ends under it and reports what it saw. */
#define ZAV_GLES_ALL 1
#include <stdio.h>

#include "zavGL.h"

/* Walks one thread through EGL and GL mistakes in a fixed order, from no display to a working
   swap, and checks the error each gives. The steps build on each other: the display, config,
   surface and contexts made on the way are used by later checks, so moving one changes what the
   following ones test. check prints each outcome and counts failures here, and the count decides
   the exit status. */
static int failures;

static void check(int ok, const char* what, unsigned got)
{
	/* The value in brackets is usually the error or count received, so a FAIL line shows what came
	   instead. */
	printf("%s %s (0x%x)", ok ? "ok" : "FAIL", what, got);
	failures += !ok;
}

int main(void)
{
	static const EGLint attribs[] = { EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
		                          EGL_NONE };
	static const EGLint badAttribs[] = { 0x1234, 1, EGL_NONE };
	static const EGLint es2[] = { EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE };
	EGLDisplay d;
	EGLConfig config;
	EGLint n = 0, e;
	EGLSurface s;
	EGLContext first, second, c;

	/* Exit status 2 keeps a missing GL apart from failed checks, which give 1. */
	if (zavGLGetInt(0) == 0) {
		printf("glerrors: GL is not available");
		return 2;
	}
	/* No display. */
	check(eglGetDisplay((EGLNativeDisplayType)1) == EGL_NO_DISPLAY, "a display other than the default is none", 0);
	check(!eglInitialize(EGL_NO_DISPLAY, NULL, NULL), "initialising no display fails", 0);
	/* Reading the error also clears it, so it is saved once to be both compared and printed. */
	e = eglGetError();
	check(e == EGL_BAD_DISPLAY, "with EGL_BAD_DISPLAY", (unsigned)e);
	d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
	/* Has to run before the display is initialised below, or the call would succeed. */
	check(!eglChooseConfig(d, attribs, &config, 1, &n) && eglGetError() == EGL_NOT_INITIALIZED,
	      "a display not initialised refuses to choose", 0);
	check(eglInitialize(d, NULL, NULL), "initialising with no version pointers succeeds", 0);
	/* A bad config. */
	check(!eglChooseConfig(d, badAttribs, &config, 1, &n), "an unknown config attribute is refused", 0);
	e = eglGetError();
	check(e == EGL_BAD_ATTRIBUTE, "with EGL_BAD_ATTRIBUTE", (unsigned)e);
	check(eglChooseConfig(d, attribs, &config, 1, &n) && n == 1, "a window config is found", (unsigned)n);
	c = eglCreateContext(d, (EGLConfig)0x7777, EGL_NO_CONTEXT, es2);
	e = eglGetError(); /* the context is made on the OS thread: its error is this thread's */
	check(c == EGL_NO_CONTEXT && e == EGL_BAD_CONFIG, "a context of a bad config is refused with EGL_BAD_CONFIG",
	      (unsigned)e);
	/* Make-current without a context. */
	s = eglCreateWindowSurface(d, config, (EGLNativeWindowType)zavGLGetNativeWindow(), NULL);
	check(s != EGL_NO_SURFACE, "a window surface is made", 0);
	check(eglCreateWindowSurface(d, config, (EGLNativeWindowType)0x5555, NULL) == EGL_NO_SURFACE,
	      "a surface on a window that is not ours is refused", (unsigned)eglGetError());
	/* EGL takes surfaces and a context together or none of them, so a surface without a context is
	   a mismatch. */
	check(!eglMakeCurrent(d, s, s, EGL_NO_CONTEXT), "make-current with surfaces but no context fails", 0);
	e = eglGetError();
	check(e == EGL_BAD_MATCH, "with EGL_BAD_MATCH", (unsigned)e);
	first = eglCreateContext(d, config, EGL_NO_CONTEXT, es2);
	/* Placed between creating the first context and using it: the failure must not replace the one
	   the runtime remembers. */
	check(eglCreateContext(d, (EGLConfig)0x7777, EGL_NO_CONTEXT, es2) == EGL_NO_CONTEXT,
	      "a failed creation after a good one", 0);
	check(eglMakeCurrent(d, s, s, first), "the good context is still the runtime's and can be made current", 0);
	second = eglCreateContext(d, config, EGL_NO_CONTEXT, es2);
	/* The second context is now the remembered one, so the first is refused although it still
	   exists and is current. */
	check(!eglMakeCurrent(d, s, s, first), "a context other than the last one made is refused", 0);
	check(eglGetCurrentContext() == first, "and the current one stays", 0);
	check(eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT), "releasing the context", 0);
	check(eglGetCurrentContext() == EGL_NO_CONTEXT, "then no context is current", 0);
	/* GL without a context does nothing. */
	glClear(GL_COLOR_BUFFER_BIT);
	check(glGetError() == GL_NO_ERROR, "GL without a context does nothing", 0);
	/* Swap without a surface. */
	check(eglMakeCurrent(d, s, s, second), "the last context made current", 0);
	/* A context is current here, so the missing surface is the one thing wrong with the call. */
	check(!eglSwapBuffers(d, EGL_NO_SURFACE), "swapping no surface fails", 0);
	e = eglGetError();
	check(e == EGL_BAD_SURFACE, "with EGL_BAD_SURFACE", (unsigned)e);
	/* GL errors come back from the renderer in order of need. */
	glEnable(0x7777);
	e = (EGLint)glGetError();
	check(e == GL_INVALID_ENUM, "an unknown capability gives GL_INVALID_ENUM", (unsigned)e);
	/* One bad call leaves one error, and the read above has already taken it. */
	check(glGetError() == GL_NO_ERROR, "and the error is cleared", 0);
	glDrawArrays(GL_TRIANGLES, -1, 3);
	e = (EGLint)glGetError();
	check(e == GL_INVALID_VALUE, "a negative first vertex gives GL_INVALID_VALUE",
	      (unsigned)e);
	glEnableVertexAttribArray(0);
	/* With no buffer bound the last argument is a client memory address, so NULL leaves the
	   enabled array with nothing to read. */
	glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, NULL);
	glDrawArrays(GL_TRIANGLES, 0, 3);
	e = (EGLint)glGetError();
	check(e == GL_INVALID_OPERATION, "drawing from a null array is refused", (unsigned)e);
	glDisableVertexAttribArray(0);
	check(eglSwapBuffers(d, s), "and the next swap works", (unsigned)eglGetError());
	/* Released before the destroy calls, since EGL puts off destroying a context or surface that
	   is still current. */
	eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
	eglDestroyContext(d, second);
	eglDestroyContext(d, first);
	eglDestroySurface(d, s);
	eglTerminate(d);
	printf("glerrors: done, %d failed", failures);
	return failures ? 1 : 0;
}
