/* Draws one of the scenes of glscenes.c on the runtime's window (GLSCENE 1:
 * the ES 1.1 cube, 2: the ES 2.0 quads) for three frames, then releases
 * everything it made. Exits 0, 2 without GL, 1 on a failure. */
#define ZAV_GLES_ALL 1
#include <stdio.h>

#include "glscenes.h"
#include "zavGL.h"

/* Brings up EGL on the window, sets up the chosen scene for the surface's size, then draws and
   swaps frames 0 to 2. Each stage needs the one before it, so a failure prints the EGL error or
   the setup's code and ends the program at once. GLSCENE selects the renderable type, the context
   version and the scene functions together, which keeps them in agreement. */
int main(void)
{
	const EGLint configAttribs[] = { EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE,
		                         GLSCENE == 2 ? EGL_OPENGL_ES2_BIT : EGL_OPENGL_ES_BIT, GLSCENES_CONFIG,
		                         EGL_NONE };
	const EGLint contextAttribs[] = { EGL_CONTEXT_CLIENT_VERSION, GLSCENE, EGL_NONE };
	EGLDisplay display;
	EGLConfig config;
	EGLint count = 0, width = 0, height = 0;
	EGLSurface surface;
	EGLContext context;
	int frame, r;

	if (zavGLGetInt(0) == 0) {
		printf("glscene: GL is not available");
		return 2;
	}
	display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
	if (!eglInitialize(display, NULL, NULL) || !eglChooseConfig(display, configAttribs, &config, 1, &count) ||
	    count < 1) {
		printf("glscene: no configuration (0x%x)", (unsigned)eglGetError());
		return 1;
	}
	surface = eglCreateWindowSurface(display, config, (EGLNativeWindowType)zavGLGetNativeWindow(), NULL);
	context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
	if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT ||
	    !eglMakeCurrent(display, surface, surface, context)) {
		printf("glscene: surface or context failed (0x%x)", (unsigned)eglGetError());
		return 1;
	}
	eglQuerySurface(display, surface, EGL_WIDTH, &width);
	eglQuerySurface(display, surface, EGL_HEIGHT, &height);
	/* The setup issues GL calls, so the context has to be current by now. A nonzero result tells
	   where it stopped: 1 for a shader, 2 for the link, 3 for a GL error. */
	r = GLSCENE == 2 ? glscene_es2_setup(width, height) : glscene_es1_setup(width, height);
	if (r) {
		printf("glscene: set-up failed (%d)", r);
		return 1;
	}
	for (frame = 0; frame < 3; frame++) {
		if (GLSCENE == 2)
			glscene_es2_frame(frame);
		else
			glscene_es1_frame(frame);
		if (!eglSwapBuffers(display, surface)) {
			printf("glscene: swap failed (0x%x)", (unsigned)eglGetError());
			return 1;
		}
	}
	/* frame is 3 here, as the loop ran to its end. */
	printf("glscene: %d frames of %dx%d, GL error 0x%x", frame, (int)width, (int)height, (unsigned)glGetError());
	eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
	eglDestroyContext(display, context);
	eglDestroySurface(display, surface);
	eglTerminate(display);
	return 0;
}
