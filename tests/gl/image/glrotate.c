/* The ES 1.1 cube while the device turns (the case's event script turns it
 * at 100 ms): frames 1 and 2 at the window's first size; the swap after the
 * turn is held back (the window changed) and the surface takes the window's
 * new size; frames 1 and 2 again at that size. Exits 0, 2 without GL, 1 on
 * a failure. */
#define ZAV_GLES_ALL 1
#include <stdio.h>

#include "glscenes.h"
#include "zav.h"
#include "zavGL.h"

static int sizeEvents;
static zavSurfaceSizeEvent seen;

static int onSize(void *data, void *user)
{
	(void)user;
	seen = *(const zavSurfaceSizeEvent *)data;
	sizeEvents++;
	return 0;
}

static int frames(EGLDisplay display, EGLSurface surface)
{
	int frame;
	for (frame = 0; frame < 2; frame++) {
		glscene_es1_frame(frame);
		if (!eglSwapBuffers(display, surface)) {
			printf("glrotate: swap failed (0x%x)", (unsigned)eglGetError());
			return 1;
		}
	}
	return 0;
}

int main(void)
{
	const EGLint configAttribs[] = { EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
		                         GLSCENES_CONFIG, EGL_NONE };
	const EGLint contextAttribs[] = { EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE };
	EGLDisplay display;
	EGLConfig config;
	EGLint count = 0, w0 = 0, h0 = 0, w1 = 0, h1 = 0;
	EGLSurface surface;
	EGLContext context;
	int i;

	if (zavGLGetInt(0) == 0) {
		printf("glrotate: GL is not available");
		return 2;
	}
	zavSurfaceRegister(ZAV_SURFACE_CB_SIZE_CHANGED, onSize, NULL);
	display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
	if (!eglInitialize(display, NULL, NULL) || !eglChooseConfig(display, configAttribs, &config, 1, &count) ||
	    count < 1)
		return 1;
	surface = eglCreateWindowSurface(display, config, (EGLNativeWindowType)zavGLGetNativeWindow(), NULL);
	context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
	if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT || !eglMakeCurrent(display, surface, surface, context))
		return 1;
	eglQuerySurface(display, surface, EGL_WIDTH, &w0);
	eglQuerySurface(display, surface, EGL_HEIGHT, &h0);
	if (glscene_es1_setup(w0, h0) || frames(display, surface))
		return 1;
	for (i = 0; i < 100; i++)
		zavDeviceYield(10);
	/* Drawn before the application knows of the turn: this swap is held back. */
	glscene_es1_frame(5);
	if (!eglSwapBuffers(display, surface))
		return 1;
	zavDeviceYield(0);
	eglQuerySurface(display, surface, EGL_WIDTH, &w1);
	eglQuerySurface(display, surface, EGL_HEIGHT, &h1);
	printf("glrotate: %dx%d, then %dx%d after %d size event(s) (%dx%d)", (int)w0, (int)h0, (int)w1, (int)h1,
	       sizeEvents, (int)seen.width, (int)seen.height);
	glscene_es1_resize(w1, h1);
	if (frames(display, surface))
		return 1;
	printf("glrotate: GL error 0x%x", (unsigned)glGetError());
	eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
	eglDestroyContext(display, context);
	eglDestroySurface(display, surface);
	eglTerminate(display);
	return 0;
}
