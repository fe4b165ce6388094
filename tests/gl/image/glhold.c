/* Draws the ES 1.1 cube of glscenes.c and keeps showing it, swapping every
 * 50 ms, until the application is asked to quit (at most 60 s). */
#define ZAV_GLES_ALL 1
#include <stdio.h>

#include "glscenes.h"
#include "zavGL.h"

/* Sets up the cube once, then redraws the same pose and swaps until a quit is requested or the
   loop runs out. The context must be current before the setup, which issues GL calls and needs the
   surface's size. The exit status is 2 if GL or EGL cannot start and 1 if the context or the scene
   fails. */
int main(void)
{
	static const EGLint configAttribs[] = { EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE,
		                                EGL_OPENGL_ES_BIT, GLSCENES_CONFIG, EGL_NONE };
	static const EGLint contextAttribs[] = { EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE };
	EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
	EGLConfig config;
	EGLint n = 0, w = 0, h = 0;
	EGLSurface s;
	EGLContext c;
	int i;

	if (zavGLGetInt(0) == 0 || !eglInitialize(d, NULL, NULL) || !eglChooseConfig(d, configAttribs, &config, 1, &n))
		return 2;
	s = eglCreateWindowSurface(d, config, (EGLNativeWindowType)zavGLGetNativeWindow(), NULL);
	c = eglCreateContext(d, config, EGL_NO_CONTEXT, contextAttribs);
	if (!eglMakeCurrent(d, s, s, c))
		return 1;
	eglQuerySurface(d, s, EGL_WIDTH, &w);
	eglQuerySurface(d, s, EGL_HEIGHT, &h);
	if (glscene_es1_setup(w, h))
		return 1;
	/* 1200 rounds of 50 ms make the 60 s limit; drawing time comes on top. */
	for (i = 0; i < 1200 && !zavDeviceCheckQuitRequest(); i++) {
		glscene_es1_frame(0);
		eglSwapBuffers(d, s);
		if (i == 2)
			printf("glhold: showing");
		zavDeviceYield(50);
	}
	printf("glhold: done");
	eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
	eglDestroyContext(d, c);
	eglDestroySurface(d, s);
	eglTerminate(d);
	return 0;
}
