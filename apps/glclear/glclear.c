/* OpenGL ES 2.0 sample: EGL on the runtime's window, a clear colour set and
 * read back (floats pass in core registers through the runtime's entries),
 * a few frames shown. Exits 0 when the colour read back is the one set, 2
 * when GL is not available, 1 on any other failure. */
#include <stdio.h>

#include "zavGL.h"

static int near(GLfloat a, GLfloat b)
{
	GLfloat d = a - b;
	return d < 0.01f && d > -0.01f;
}

int main(void)
{
	static const EGLint configAttribs[] = { EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE,
		                                EGL_OPENGL_ES2_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
		                                EGL_BLUE_SIZE, 8, EGL_NONE };
	static const EGLint contextAttribs[] = { EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE };
	EGLDisplay display;
	EGLConfig config;
	EGLint count = 0;
	EGLSurface surface;
	EGLContext context;
	GLfloat colour[4] = { 0, 0, 0, 0 };
	int frame;

	if (zavGLGetInt(0) == 0) {
		printf("glclear: GL is not available");
		return 2;
	}
	display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
	if (display == EGL_NO_DISPLAY || !eglInitialize(display, NULL, NULL)) {
		printf("glclear: eglInitialize failed (0x%x)", (unsigned)eglGetError());
		return 1;
	}
	if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) {
		printf("glclear: no configuration (0x%x)", (unsigned)eglGetError());
		return 1;
	}
	surface = eglCreateWindowSurface(display, config, (EGLNativeWindowType)zavGLGetNativeWindow(), NULL);
	context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
	if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT ||
	    !eglMakeCurrent(display, surface, surface, context)) {
		printf("glclear: surface or context failed (0x%x)", (unsigned)eglGetError());
		return 1;
	}

	glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
	glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
	printf("glclear: clear colour read back %d %d %d %d (per mille)", (int)(colour[0] * 1000),
	       (int)(colour[1] * 1000), (int)(colour[2] * 1000), (int)(colour[3] * 1000));
	for (frame = 0; frame < 3 && !zavDeviceCheckQuitRequest(); ++frame) {
		glClear(GL_COLOR_BUFFER_BIT);
		eglSwapBuffers(display, surface);
		zavDeviceYield(0);
	}
	eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
	eglDestroyContext(display, context);
	eglDestroySurface(display, surface);
	eglTerminate(display);
	return near(colour[0], 0.25f) && near(colour[1], 0.5f) && near(colour[2], 0.75f) && near(colour[3], 1.0f)
	               ? 0
	               : 1;
}
