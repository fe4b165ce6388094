/* The scenes of glscenes.h. */
#define ZAV_GLES_ALL 1
#include <GLES/gl.h>
#include <GLES2/gl2.h>

#include "glscenes.h"

/* Draws two fixed scenes whose content depends only on the frame number and the size given. For
   each scene the setup creates the GL objects and stores their names in file-level variables that
   the frame function then reads, so the setup must succeed first, in the same context that later
   draws. The ES 2.0 scene mixes vertices from application memory with vertices from buffer objects
   and uploads a new texture every frame. The ES 1.1 scene draws a lit, textured cube with the
   fixed-function pipeline and recomputes its matrices from the stored size. */
enum { kTexture = 64, kQuads = 120 };

static GLuint es2Program, es2Texture, es2Buffer, es2Elements;
static GLint uOffset, uScale, uTint, uAngle, uSampler;
/* Rebuilt by each ES 2.0 frame. One buffer is enough because glTexImage2D has read the pixels by
   the time it returns. */
static unsigned char es2Pixels[kTexture * kTexture * 4];

/* Rotates the corner, scales it and then moves it, directly in clip coordinates. With angle 0,
   scale 0.05 and offset (-0.9, -0.85), corner (1, 1) ends at (-0.85, -0.8). There is no aspect
   correction, so quads stretch with the window. */
static const char kVertex[] =
    "attribute vec2 position;\n"
    "attribute vec2 coord;\n"
    "uniform vec2 offset;\n"
    "uniform float scale;\n"
    "uniform float angle;\n"
    "varying vec2 texcoord;\n"
    "void main() {\n"
    "  float c = cos(angle), s = sin(angle);\n"
    "  vec2 p = vec2(c * position.x - s * position.y, s * position.x + c * position.y);\n"
    "  gl_Position = vec4(p * scale + offset, 0.0, 1.0);\n"
    "  texcoord = coord;\n"
    "}\n";
/* ES 2.0 fragment shaders have no default float precision, so without the precision line this
   would not compile. */
static const char kFragment[] =
    "precision mediump float;\n"
    "uniform sampler2D sampler;\n"
    "uniform vec4 tint;\n"
    "varying vec2 texcoord;\n"
    "void main() { gl_FragColor = texture2D(sampler, texcoord) * tint; }\n";

/* x, y, s, t for a quad as two triangles. */
static const GLfloat kQuad[] = {
    -1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, -1, 0, 0, 1, 1, 1, 1, -1, 1, 0, 1,
};
/* The same quad with each corner stored once; kQuadIndices rebuilds the two triangles of kQuad
   from it. */
static const GLfloat kQuadCorners[] = {-1, -1, 0, 0, 1, -1, 1, 0, 1, 1, 1, 1, -1, 1, 0, 1};
static const GLushort kQuadIndices[] = {0, 1, 2, 0, 2, 3};

/* Compiles one shader and returns its name, or 0 if compilation failed; GL never uses 0 as a
   shader name. */
static GLuint shader(GLenum type, const char* text) {
    GLuint s = glCreateShader(type);
    GLint ok = 0;
    glShaderSource(s, 1, &text, 0);
    glCompileShader(s);
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    return ok ? s : 0;
}

int glscene_es2_setup(int width, int height) {
    GLuint vs = shader(GL_VERTEX_SHADER, kVertex), fs = shader(GL_FRAGMENT_SHADER, kFragment);
    GLint linked = 0;
    if (!vs || !fs) return 1;
    es2Program = glCreateProgram();
    glAttachShader(es2Program, vs);
    glAttachShader(es2Program, fs);
    /* Locations take effect at the next link, so they are bound before it. The frame function
       relies on 0 being position and 1 being coord. */
    glBindAttribLocation(es2Program, 0, "position");
    glBindAttribLocation(es2Program, 1, "coord");
    glLinkProgram(es2Program);
    glGetProgramiv(es2Program, GL_LINK_STATUS, &linked);
    if (!linked) return 2;
    glUseProgram(es2Program);
    uOffset = glGetUniformLocation(es2Program, "offset");
    uScale = glGetUniformLocation(es2Program, "scale");
    uTint = glGetUniformLocation(es2Program, "tint");
    uAngle = glGetUniformLocation(es2Program, "angle");
    uSampler = glGetUniformLocation(es2Program, "sampler");
    glUniform1i(uSampler, 0);
    glGenTextures(1, &es2Texture);
    glBindTexture(GL_TEXTURE_2D, es2Texture);
    /* Only level 0 is ever uploaded. The default minification filter needs mipmaps, and the
       texture would count as incomplete with it. */
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glGenBuffers(1, &es2Buffer);
    glBindBuffer(GL_ARRAY_BUFFER, es2Buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuadCorners, kQuadCorners, GL_STATIC_DRAW);
    glGenBuffers(1, &es2Elements);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, es2Elements);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kQuadIndices, kQuadIndices, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glViewport(0, 0, width, height);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    return glGetError() == GL_NO_ERROR ? 0 : 3;
}

void glscene_es2_frame(int frame) {
    int i, x, y;
    /* A texture of new content each frame (integer pattern of the frame number). */
    for (y = 0; y < kTexture; y++)
        for (x = 0; x < kTexture; x++) {
            /* Example for x = 8, y = 0, frame = 1: red 32 + 16 = 48, green 0, blue 255 because bit
               3 of x ^ y is set, alpha 160 + 9 = 169. Red may pass 255 and wraps in the cast: x =
               63 in frame 2 gives 284, stored as 28. Alpha stays within 160 to 223. */
            unsigned char* p = es2Pixels + (y * kTexture + x) * 4;
            p[0] = (unsigned char)(x * 4 + frame * 16);
            p[1] = (unsigned char)(y * 4);
            p[2] = (unsigned char)(((x ^ y) & 8) ? 255 : frame * 40);
            p[3] = (unsigned char)(160 + ((x + y + frame) & 63));
        }
    glBindTexture(GL_TEXTURE_2D, es2Texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kTexture, kTexture, 0, GL_RGBA, GL_UNSIGNED_BYTE, es2Pixels);
    glClearColor(0.1f, 0.15f, 0.2f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glUseProgram(es2Program);
    /* Small quads from the application's memory, one draw each. */
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    /* With no array buffer bound, these are addresses in application memory. A vertex takes 16
       bytes, four floats, and the texture coordinates start two floats in. */
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, kQuad);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, kQuad + 2);
    for (i = 0; i < kQuads; i++) {
        /* 120 quads fill 8 rows of 15. Quad 17 is column 2, row 1, with its centre at (-0.65,
           -0.65). */
        int col = i % 15, row = i / 15;
        glUniform2f(uOffset, -0.9f + col * 0.125f, -0.85f + row * 0.2f);
        glUniform1f(uScale, 0.05f);
        /* Steps through eight angles from 0 to 1.75 radians; a new frame shifts each quad to the
           next one. */
        glUniform1f(uAngle, (GLfloat)((i + frame) & 7) * 0.25f);
        glUniform4f(uTint, (i & 1) ? 1.0f : 0.5f, (i & 2) ? 1.0f : 0.6f, (i & 4) ? 1.0f : 0.7f, 0.9f);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    }
    /* A large quad from buffer objects, drawn with indices from a buffer. */
    glBindBuffer(GL_ARRAY_BUFFER, es2Buffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, es2Elements);
    /* With es2Buffer bound, the pointer arguments are byte offsets into it: 0 for x, y and 8 for
       s, t. */
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, (const void*)0);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, (const void*)8);
    glUniform2f(uOffset, 0.0f, 0.0f);
    glUniform1f(uScale, 0.4f);
    glUniform1f(uAngle, (GLfloat)frame * 0.3f);
    glUniform4f(uTint, 1.0f, 1.0f, 1.0f, 0.75f);
    glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, (const void*)0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

/* ---- ES 1.1 ---- */

static GLuint es1Texture;
static unsigned char es1Pixels[32 * 32 * 3];
static GLint es1Width, es1Height;

/* Each face: 4 corners of position, normal, texture coordinates. */
static const GLfloat kCubePositions[] = {
    -1, -1, 1,  1, -1, 1,  1, 1, 1,  -1, 1, 1,     /* front */
    1, -1, -1,  -1, -1, -1,  -1, 1, -1,  1, 1, -1, /* back */
    -1, -1, -1, -1, -1, 1,  -1, 1, 1,  -1, 1, -1,  /* left */
    1, -1, 1,  1, -1, -1,  1, 1, -1,  1, 1, 1,     /* right */
    -1, 1, 1,  1, 1, 1,  1, 1, -1,  -1, 1, -1,     /* top */
    -1, -1, -1,  1, -1, -1,  1, -1, 1,  -1, -1, 1, /* bottom */
};
/* Normals differ from face to face, so the cube has 24 vertices, four per face, rather than 8
   shared corners. */
static const GLfloat kCubeNormals[] = {
    0, 0, 1,  0, 0, 1,  0, 0, 1,  0, 0, 1,  0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1,
    -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 1, 0, 0,  1, 0, 0,  1, 0, 0,  1, 0, 0,
    0, 1, 0,  0, 1, 0,  0, 1, 0,  0, 1, 0,  0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0,
};
static const GLfloat kCubeCoords[] = {
    0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1,
    0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 1,
};
/* Face f uses vertices 4f to 4f + 3, so face 2 is 8, 9, 10 and 8, 10, 11. Seen from outside, the
   triangles run counter-clockwise; back-face culling depends on that order. */
static const GLubyte kCubeIndices[] = {
    0,  1,  2,  0,  2,  3,  4,  5,  6,  4,  6,  7,  8,  9,  10, 8,  10, 11,
    12, 13, 14, 12, 14, 15, 16, 17, 18, 16, 18, 19, 20, 21, 22, 20, 22, 23,
};

int glscene_es1_setup(int width, int height) {
    static const GLfloat ambient[] = {0.2f, 0.2f, 0.25f, 1.0f}, diffuse[] = {1.0f, 0.95f, 0.8f, 1.0f},
                         position[] = {2.0f, 3.0f, 4.0f, 0.0f}, material[] = {0.9f, 0.9f, 0.9f, 1.0f},
                         specular[] = {0.5f, 0.5f, 0.5f, 1.0f};
    int x, y;
    es1Width = width;
    es1Height = height;
    for (y = 0; y < 32; y++)
        for (x = 0; x < 32; x++) {
            unsigned char* p = es1Pixels + (y * 32 + x) * 3;
            /* Makes a checkerboard of 4 by 4 texel squares: x = 5, y = 2 gives 1 ^ 0 = 1, and x =
               5, y = 6 gives 1 ^ 1 = 0. */
            int on = ((x >> 2) ^ (y >> 2)) & 1;
            p[0] = on ? 230 : 40;
            p[1] = on ? 120 : 60;
            p[2] = on ? 30 : 200;
        }
    glGenTextures(1, &es1Texture);
    glBindTexture(GL_TEXTURE_2D, es1Texture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 32, 32, 0, GL_RGB, GL_UNSIGNED_BYTE, es1Pixels);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    /* The fourth component is 0, so this is a direction, not a point. GL transforms it by the
       modelview matrix current at this call, which is still the identity in a new context, so the
       light stays put while the cube turns. */
    glLightfv(GL_LIGHT0, GL_POSITION, position);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, material);
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 24.0f);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glShadeModel(GL_SMOOTH);
    glViewport(0, 0, width, height);
    return glGetError() == GL_NO_ERROR ? 0 : 3;
}

/* Call this after the surface changes size: the viewport is set here, and the next frame takes its
   aspect ratio from the stored values. */
void glscene_es1_resize(int width, int height) {
    es1Width = width;
    es1Height = height;
    glViewport(0, 0, width, height);
}

void glscene_es1_frame(int frame) {
    GLfloat aspect = (GLfloat)es1Width / (GLfloat)es1Height;
    glClearColor(0.05f, 0.05f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    /* The width follows the aspect ratio and the height stays fixed: a 200 by 100 surface gives -1
       to 1 across and -0.5 to 0.5 up. */
    glFrustumf(-aspect * 0.5f, aspect * 0.5f, -0.5f, 0.5f, 1.0f, 20.0f);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -6.0f);
    glPushMatrix();
    /* The last matrix call acts on the vertices first: scale, turn about y, turn about x, then the
       move away from the eye. Frame 1 uses 50 and 80 degrees. */
    glRotatef(30.0f + frame * 20.0f, 1.0f, 0.0f, 0.0f);
    glRotatef(45.0f + frame * 35.0f, 0.0f, 1.0f, 0.0f);
    glScalef(1.1f, 1.1f, 1.1f);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, kCubePositions);
    glNormalPointer(GL_FLOAT, 0, kCubeNormals);
    glTexCoordPointer(2, GL_FLOAT, 0, kCubeCoords);
    glBindTexture(GL_TEXTURE_2D, es1Texture);
    /* 36 indices are six faces of two triangles. Indices and arrays are read from application
       memory, which requires that no buffer object is bound. */
    glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_BYTE, kCubeIndices);
    glPopMatrix();
}
