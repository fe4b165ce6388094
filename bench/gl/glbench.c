/* GL benchmark application: each scene of glbench_scenes.c for 40 frames
 * after 5 to warm up, timed from the first GL call of a frame to the return
 * of its eglSwapBuffers (read-back and posting included). With the client
 * libraries it also reports the stream's round trips and bytes per frame. */
#include <stdio.h>

#include "glbench_scenes.h"
#include "zavGL.h"

typedef struct {
	unsigned roundTrips, commandBytes, bulkBytes, commands;
} Stats;
typedef void (*StatsFn)(Stats*);

int main(void)
{
	static const EGLint configAttribs[] = { EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE,
		                                EGL_OPENGL_ES2_BIT, EGL_NONE };
	static const EGLint contextAttribs[] = { EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE };
	EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
	EGLConfig config;
	EGLint n = 0, w = 0, h = 0;
	EGLSurface s;
	EGLContext c;
	StatsFn stats;
	Stats st;
	int scene, frame;

	if (zavGLGetInt(0) == 0 || !eglInitialize(d, NULL, NULL) || !eglChooseConfig(d, configAttribs, &config, 1, &n))
		return 2;
	s = eglCreateWindowSurface(d, config, (EGLNativeWindowType)zavGLGetNativeWindow(), NULL);
	c = eglCreateContext(d, config, EGL_NO_CONTEXT, contextAttribs);
	if (!eglMakeCurrent(d, s, s, c))
		return 1;
	eglQuerySurface(d, s, EGL_WIDTH, &w);
	eglQuerySurface(d, s, EGL_HEIGHT, &h);
	if (glbench_setup(w, h))
		return 1;
	stats = (StatsFn)eglGetProcAddress("zavGLClientStats");
	for (scene = 0; scene < GLBENCH_SCENES; scene++) {
		int64_t t0;
		for (frame = 0; frame < 5; frame++) {
			glbench_frame(scene, frame);
			eglSwapBuffers(d, s);
		}
		if (stats)
			stats(&st);
		t0 = zavTimerGetMs();
		for (frame = 0; frame < 40; frame++) {
			glbench_frame(scene, frame);
			eglSwapBuffers(d, s);
		}
		t0 = zavTimerGetMs() - t0;
		if (stats) {
			stats(&st);
			printf("glbench: %s %d us/frame, %d round trips/frame, %d bytes/frame", kGlbenchSceneNames[scene],
			       (int)(t0 * 1000 / 40), (int)(st.roundTrips / 40), (int)((st.commandBytes + st.bulkBytes) / 40));
		} else {
			printf("glbench: %s %d us/frame", kGlbenchSceneNames[scene], (int)(t0 * 1000 / 40));
		}
	}
	eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
	eglDestroyContext(d, c);
	eglDestroySurface(d, s);
	eglTerminate(d);
	return 0;
}
