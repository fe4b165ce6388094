/* GL frames and a surface frame in turn: a red GL frame, a blue surface
 * frame, a green GL frame. GL frames are posted while the application goes
 * on; the window must still get them in this order. Exits 0, 2 without GL. */
#define ZAV_GLES_ALL 1
#include <stdint.h>
#include <stdio.h>

#include "zav.h"
#include "zavGL.h"

static int glFrame(EGLDisplay d, EGLSurface s, float r, float g, float b)
{
	glClearColor(r, g, b, 1.0f);
	glClear(GL_COLOR_BUFFER_BIT);
	return eglSwapBuffers(d, s) ? 0 : 1;
}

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
	uint32_t *p;
	int32_t i, count;

	if (zavGLGetInt(0) == 0) {
		printf("glmixed: GL is not available");
		return 2;
	}
	if (!eglInitialize(d, NULL, NULL) || !eglChooseConfig(d, attribs, &config, 1, &n) || n < 1)
		return 1;
	s = eglCreateWindowSurface(d, config, (EGLNativeWindowType)zavGLGetNativeWindow(), NULL);
	c = eglCreateContext(d, config, EGL_NO_CONTEXT, es2);
	if (!eglMakeCurrent(d, s, s, c) || zavSurfaceSetup(ZAV_PIXEL_RGB8888, 0, 0, 0) != 0)
		return 1;
	p = (uint32_t *)zavSurfacePtr();
	count = zavSurfaceGetInt(ZAV_SURFACE_PROP_HEIGHT) * (zavSurfaceGetInt(ZAV_SURFACE_PROP_PITCH) / 4);
	for (i = 0; i < count; i++)
		p[i] = 0x000000FFu;
	/* The surface is shown right after the swap, while the GL frame may still be on its way. */
	if (glFrame(d, s, 1.0f, 0.0f, 0.0f) || zavSurfaceShow() != 0 || glFrame(d, s, 0.0f, 1.0f, 0.0f))
		return 1;
	eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
	eglDestroyContext(d, c);
	eglDestroySurface(d, s);
	eglTerminate(d);
	printf("glmixed: done");
	return 0;
}
