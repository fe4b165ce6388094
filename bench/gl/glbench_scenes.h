/* The benchmark's scenes, drawn by the benchmark application through the
 * runtime and by the native peer on the machine's GL. */
#ifndef GLBENCH_SCENES_H
#define GLBENCH_SCENES_H

enum { GLBENCH_SCENES = 3 };
extern const char* const kGlbenchSceneNames[GLBENCH_SCENES];
/* 0 ok. Needs a current ES 2.0 context on a width x height surface. */
int glbench_setup(int width, int height);
/* Draws one frame of scene 0..2 (the caller swaps or reads back). */
void glbench_frame(int scene, int frame);

#endif
