// The zavEgl layer: one function per EGL name, with the same arguments.
#ifndef ZAV_EGL_LAYER_H
#define ZAV_EGL_LAYER_H
#include <EGL/egl.h>
// Declares the EGL entry points that stand between an application and the platform's EGL, with the
// argument lists EGL itself uses. Calls that create, bind or destroy contexts and window surfaces
// also update the runtime's own record, which zavGLTerminate later uses to release what is left.
// No linkage block is opened here: zavGL.h includes this header inside its own C linkage block, so
// C++ code should reach these names through zavGL.h.
EGLBoolean zavEglBindAPI(EGLenum api);
EGLBoolean zavEglBindTexImage(EGLDisplay dpy, EGLSurface surface, EGLint buffer);
EGLBoolean zavEglChooseConfig(EGLDisplay dpy, const EGLint *attrib_list, EGLConfig *configs, EGLint config_size, EGLint *num_config);
EGLBoolean zavEglCopyBuffers(EGLDisplay dpy, EGLSurface surface, EGLNativePixmapType target);
EGLContext zavEglCreateContext(EGLDisplay dpy, EGLConfig config, EGLContext share_context, const EGLint *attrib_list);
EGLSurface zavEglCreatePbufferFromClientBuffer(EGLDisplay dpy, EGLenum buftype, EGLClientBuffer buffer, EGLConfig config, const EGLint *attrib_list);
EGLSurface zavEglCreatePbufferSurface(EGLDisplay dpy, EGLConfig config, const EGLint *attrib_list);
EGLSurface zavEglCreatePixmapSurface(EGLDisplay dpy, EGLConfig config, EGLNativePixmapType pixmap, const EGLint *attrib_list);
EGLSurface zavEglCreateWindowSurface(EGLDisplay dpy, EGLConfig config, EGLNativeWindowType win, const EGLint *attrib_list);
EGLBoolean zavEglDestroyContext(EGLDisplay dpy, EGLContext ctx);
EGLBoolean zavEglDestroySurface(EGLDisplay dpy, EGLSurface surface);
EGLBoolean zavEglGetConfigAttrib(EGLDisplay dpy, EGLConfig config, EGLint attribute, EGLint *value);
EGLBoolean zavEglGetConfigs(EGLDisplay dpy, EGLConfig *configs, EGLint config_size, EGLint *num_config);
EGLContext zavEglGetCurrentContext(void);
EGLDisplay zavEglGetCurrentDisplay(void);
EGLSurface zavEglGetCurrentSurface(EGLint readdraw);
EGLDisplay zavEglGetDisplay(EGLNativeDisplayType display_id);
// Can return an error saved in the calling thread's record instead of the platform's, and reading
// it clears it.
EGLint zavEglGetError(void);
__eglMustCastToProperFunctionPointerType zavEglGetProcAddress(const char *procname);
EGLBoolean zavEglInitialize(EGLDisplay dpy, EGLint *major, EGLint *minor);
// Besides EGL_NO_CONTEXT, only the context the runtime remembers is accepted; for another one the
// result is EGL_FALSE and the platform is not called.
EGLBoolean zavEglMakeCurrent(EGLDisplay dpy, EGLSurface draw, EGLSurface read, EGLContext ctx);
EGLenum zavEglQueryAPI(void);
EGLBoolean zavEglQueryContext(EGLDisplay dpy, EGLContext ctx, EGLint attribute, EGLint *value);
const char * zavEglQueryString(EGLDisplay dpy, EGLint name);
EGLBoolean zavEglQuerySurface(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint *value);
EGLBoolean zavEglReleaseTexImage(EGLDisplay dpy, EGLSurface surface, EGLint buffer);
EGLBoolean zavEglReleaseThread(void);
EGLBoolean zavEglSurfaceAttrib(EGLDisplay dpy, EGLSurface surface, EGLint attribute, EGLint value);
// EGL_TRUE does not prove that a frame was shown: a swap held back by a pending surface change
// also returns it.
EGLBoolean zavEglSwapBuffers(EGLDisplay dpy, EGLSurface surface);
EGLBoolean zavEglSwapInterval(EGLDisplay dpy, EGLint interval);
EGLBoolean zavEglTerminate(EGLDisplay dpy);
EGLBoolean zavEglWaitClient(void);
EGLBoolean zavEglWaitGL(void);
EGLBoolean zavEglWaitNative(EGLint engine);
#endif
