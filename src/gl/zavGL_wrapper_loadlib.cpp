// The GL wrappers: one per GL name, calling the platform library's function
// through the pointer table with the same arguments. The table and the
// wrappers are generated from the export list and the Khronos headers
// (zavGLGen.py). Wrappers that take floating-point arguments use the base
// calling convention the applications use; the call through the pointer then
// moves the values into the registers the platform library expects.
#include <EGL/egl.h>
#include <GLES/gl.h>
#include <GLES2/gl2.h>

#include "gl/zavGL.h"

#include "zavGLWrappers.inc"

void zavGLBind(void) { zavGLBindTable(&zavGetGLSymbol); }
void zavGLBindLazy(void) { zavGLBindLazyTable(); }
void zavGLBindEgl(void) { zavGLBindEglTable(&zavGetGLSymbol); }

// The matrix-palette entries are exported but never forwarded: the export
// table serves them with zavGLUnavailable, so these are never called.
extern "C" {
void glCurrentPaletteMatrixOES(GLuint) {}
void glMatrixIndexPointerOES(GLint, GLenum, GLsizei, const void*) {}
void glWeightPointerOES(GLint, GLenum, GLsizei, const void*) {}
}
