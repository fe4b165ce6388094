/* The ES 2.0 scene of glscene.c drawn from two application threads: the
 * main thread makes the display, surface and context; a second thread makes
 * the context current, sets the scene up and draws frames 1 and 2, then
 * releases it; the main thread takes the context over and draws frame 3.
 * Exits 0, 2 without GL, 1 on a failure. */
#define ZAV_GLES_ALL 1
#include <stdint.h>
#include <stdio.h>

#include "glscenes.h"
#include "zav.h"
#include "zavGL.h"

typedef struct {
	const char *(*getErrorString)(void);
	int32_t (*getError)(void);
	int32_t (*count)(void);
	int32_t (*create)(void *(*start)(void *), void *userData, void (*exitFn)(void *), uint32_t stackSize,
			  void *stack);
	int32_t (*getCurrent)(void);
	void (*exit)(void *value);
	zavResult (*detach)(int32_t t);
	zavResult (*join)(int32_t t, void **value);
} ThreadTable;

static EGLDisplay display;
static EGLSurface surface;
static EGLContext context;

/* The second thread: 0 when it drew its two frames and let the context go. */
static void *drawer(void *unused)
{
	EGLint width = 0, height = 0;
	int frame;
	(void)unused;
	if (!eglMakeCurrent(display, surface, surface, context)) {
		printf("glthread: make-current on the second thread failed (0x%x)", (unsigned)eglGetError());
		return (void *)1;
	}
	eglQuerySurface(display, surface, EGL_WIDTH, &width);
	eglQuerySurface(display, surface, EGL_HEIGHT, &height);
	if (glscene_es2_setup(width, height)) {
		printf("glthread: set-up failed");
		return (void *)1;
	}
	for (frame = 0; frame < 2; frame++) {
		glscene_es2_frame(frame);
		if (!eglSwapBuffers(display, surface)) {
			printf("glthread: swap on the second thread failed (0x%x)", (unsigned)eglGetError());
			return (void *)1;
		}
	}
	printf("glthread: second thread drew 2 frames of %dx%d", (int)width, (int)height);
	return eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) ? (void *)0 : (void *)1;
}

int main(void)
{
	const EGLint configAttribs[] = { EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
		                         GLSCENES_CONFIG, EGL_NONE };
	const EGLint contextAttribs[] = { EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE };
	EGLConfig config;
	EGLint count = 0;
	ThreadTable t;
	int32_t thread;
	void *result = (void *)1;

	if (zavGLGetInt(0) == 0) {
		printf("glthread: GL is not available");
		return 2;
	}
	if (zavExtGet("zavThread", &t, sizeof t) != ZAV_RESULT_SUCCESS) {
		printf("glthread: no threads");
		return 1;
	}
	display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
	if (!eglInitialize(display, NULL, NULL) || !eglChooseConfig(display, configAttribs, &config, 1, &count) ||
	    count < 1)
		return 1;
	surface = eglCreateWindowSurface(display, config, (EGLNativeWindowType)zavGLGetNativeWindow(), NULL);
	context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
	if (surface == EGL_NO_SURFACE || context == EGL_NO_CONTEXT)
		return 1;
	thread = t.create(drawer, NULL, NULL, 0, NULL);
	if (thread == 0 || t.join(thread, &result) != ZAV_RESULT_SUCCESS || result != NULL) {
		printf("glthread: the second thread did not finish its frames");
		return 1;
	}
	printf("glthread: main thread current %d", (int)(eglGetCurrentContext() != EGL_NO_CONTEXT));
	if (!eglMakeCurrent(display, surface, surface, context)) {
		printf("glthread: the main thread cannot take the context over (0x%x)", (unsigned)eglGetError());
		return 1;
	}
	glscene_es2_frame(2);
	if (!eglSwapBuffers(display, surface))
		return 1;
	printf("glthread: main thread drew frame 3, GL error 0x%x", (unsigned)glGetError());
	eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
	eglDestroyContext(display, context);
	eglDestroySurface(display, surface);
	eglTerminate(display);
	return 0;
}
