/* Draws frames while the renderer ends under it (the case arranges that) and
 * reports what the application sees: the swap that fails and its error, the
 * GL error after it, and that further calls return. */
#define ZAV_GLES_ALL 1
#include <stdio.h>

#include "zavGL.h"

int main(void)
{
	static const EGLint attribs[] = { EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
		                          EGL_NONE };
	static const EGLint es2[] = { EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE };
	EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
	EGLConfig config;
	EGLint n = 0;
	EGLSurface s;
	EGLContext c;
	int frame, failed = -1;
	unsigned error = 0, first, second;
	GLfloat colour[4] = { 0, 0, 0, 0 };

	if (!eglInitialize(d, NULL, NULL) || !eglChooseConfig(d, attribs, &config, 1, &n) || n < 1)
		return 1;
	s = eglCreateWindowSurface(d, config, (EGLNativeWindowType)zavGLGetNativeWindow(), NULL);
	c = eglCreateContext(d, config, EGL_NO_CONTEXT, es2);
	if (!eglMakeCurrent(d, s, s, c))
		return 1;
	for (frame = 1; frame <= 8 && failed < 0; frame++) {
		glClearColor(0.5f, 0.25f, 0.125f, 1.0f);
		glClear(GL_COLOR_BUFFER_BIT);
		if (!eglSwapBuffers(d, s)) {
			failed = frame;
			error = (unsigned)eglGetError();
		}
	}
	first = glGetError();
	second = glGetError();
	glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
	printf("glkill: swap %d failed with 0x%x; GL errors 0x%x then 0x%x; clear colour %d", failed, error, first,
	       second, (int)(colour[0] * 1000));
	printf("glkill: make-current %d (0x%x), swap %d (0x%x)", (int)eglMakeCurrent(d, s, s, c),
	       (unsigned)eglGetError(), (int)eglSwapBuffers(d, s), (unsigned)eglGetError());
	eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
	eglDestroyContext(d, c);
	eglDestroySurface(d, s);
	eglTerminate(d);
	printf("glkill: done");
	return 0;
}
