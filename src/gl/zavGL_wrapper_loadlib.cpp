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

namespace {
// Set once a binding may have left a pointer other than its stub. The
// pointers start as the stubs, so until then putting them back (every start
// with the libraries left for the first GL call) would only be code to run.
bool g_tableBound;
}  // namespace

void zavGLBind(void) {
    zavGLBindTable(&zavGetGLSymbol);
    __atomic_store_n(&g_tableBound, true, __ATOMIC_RELAXED);
}

void zavGLBindLazy(void) {
    if (!__atomic_load_n(&g_tableBound, __ATOMIC_RELAXED)) return;
    zavGLBindLazyTable();
    __atomic_store_n(&g_tableBound, false, __ATOMIC_RELAXED);
}
void zavGLBindEgl(void) { zavGLBindEglTable(&zavGetGLSymbol); }

// The matrix-palette entries are exported but never forwarded: the export
// table serves them with zavGLUnavailable, so these are never called.
extern "C" {
void glCurrentPaletteMatrixOES(GLuint) {}
void glMatrixIndexPointerOES(GLint, GLenum, GLsizei, const void*) {}
void glWeightPointerOES(GLint, GLenum, GLsizei, const void*) {}
}
