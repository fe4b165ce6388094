/* EGL 1.4 and OpenGL ES 1.1 / 2.0 for applications: the Khronos headers,
 * limited to what the runtime exports. Define ZAV_GLES1 to get the
 * OpenGL ES 1.1 header instead of 2.0 (both may be included). Floating-point
 * arguments pass in core registers (the application ABI is softfp). */
#ifndef ZAV_SDK_GL_H
#define ZAV_SDK_GL_H

#include "zav.h"

/* EGL 1.5 names are not exported by the runtime. */
#ifndef EGL_VERSION_1_5
#define EGL_VERSION_1_5 1
#endif
#include <EGL/egl.h>

#if defined(ZAV_GLES1) || defined(ZAV_GLES_ALL)
#include <GLES/gl.h>
/* The three OES entries the runtime exports (served as unavailable). */
#ifdef __cplusplus
extern "C" {
#endif
GL_API void GL_APIENTRY glCurrentPaletteMatrixOES(GLuint matrixpaletteindex);
GL_API void GL_APIENTRY glMatrixIndexPointerOES(GLint size, GLenum type, GLsizei stride, const void *pointer);
GL_API void GL_APIENTRY glWeightPointerOES(GLint size, GLenum type, GLsizei stride, const void *pointer);
#ifdef __cplusplus
}
#endif
#endif
#if !defined(ZAV_GLES1) || defined(ZAV_GLES_ALL)
#include <GLES2/gl2.h>
#endif

#endif
