/* Scenes drawn both by test applications (through the runtime) and by the
 * native reference program (directly on the machine's GL). Only GL calls and
 * integer arithmetic: the same calls give the same picture on both sides. */
#ifndef GLSCENES_H
#define GLSCENES_H

/* EGL attributes of the configuration both sides choose (surface type added by each). */
#define GLSCENES_CONFIG EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 16

/* ES 2.0: a shader, a texture uploaded again every frame, many small draws. 0 ok. */
int glscene_es2_setup(int width, int height);
void glscene_es2_frame(int frame);
/* ES 1.1: a lit, textured, turning cube drawn with the matrix calls. */
int glscene_es1_setup(int width, int height);
void glscene_es1_frame(int frame);
/* The ES 1.1 scene at a new size (the window turned): what setup at that size gives. */
void glscene_es1_resize(int width, int height);

#endif
