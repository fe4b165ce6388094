/* The three scenes of the GL benchmark: a clear and a triangle; a
 * full-screen texture uploaded again and drawn as one quad; 200 small
 * textured quads, one draw each, from the application's memory. */
#include <GLES2/gl2.h>

#include "glbench_scenes.h"

/* Prepares one shader program and two textures, then draws a chosen scene with them. glbench_setup
   leaves the program in use, attribute 0 enabled and the uniform locations in file-level
   variables, and glbench_frame relies on all of that without checking it. Setup must therefore
   have returned 0, and the same context must still be current. Vertices come straight from the
   arrays here, with no buffer objects. */
const char* const kGlbenchSceneNames[GLBENCH_SCENES] = {"clear_triangle", "fullscreen_upload_quad",
                                                        "textured_draws_200"};

static GLuint program, smallTexture, bigTexture;
static GLint uOffset, uScale;
static int W, H;
static unsigned char* big;  /* W x H x 4 */
static unsigned char bigStore[1024 * 600 * 4];

/* coord is taken from position before scale and offset apply, so -1..1 maps to 0..1 and even the
   smallest quad shows the whole texture. */
static const char* kVertex =
    "attribute vec2 position;\n"
    "uniform vec2 offset;\n"
    "uniform float scale;\n"
    "varying vec2 coord;\n"
    "void main() { coord = position * 0.5 + 0.5; gl_Position = vec4(position * scale + offset, 0.0, 1.0); }\n";
static const char* kFragment =
    "precision mediump float;\n"
    "uniform sampler2D image;\n"
    "varying vec2 coord;\n"
    "void main() { gl_FragColor = texture2D(image, coord); }\n";
static const GLfloat kTriangle[] = {-0.8f, -0.8f, 0.8f, -0.8f, 0.0f, 0.8f};
static const GLfloat kQuad[] = {-1, -1, 1, -1, 1, 1, -1, -1, 1, 1, -1, 1};

static GLuint shader(GLenum type, const char* text) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &text, 0);
    glCompileShader(s);
    return s;
}

int glbench_setup(int width, int height) {
    static unsigned char small[64 * 64 * 4];
    int i;
    GLint linked = 0;
    W = width, H = height;
    /* The image lives in a fixed store of 1024 * 600 * 4 = 2457600 bytes. A 1024 x 600 surface
       just fits; 1025 x 600 is refused here, before any GL call. */
    if ((long)W * H * 4 > (long)sizeof bigStore) return 1;
    big = bigStore;
    program = glCreateProgram();
    glAttachShader(program, shader(GL_VERTEX_SHADER, kVertex));
    glAttachShader(program, shader(GL_FRAGMENT_SHADER, kFragment));
    /* The location has to be bound before linking to take effect; the draws pass their vertices to
       attribute 0 by number. */
    glBindAttribLocation(program, 0, "position");
    glLinkProgram(program);
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    /* Compile status is not read in shader; a shader that failed to compile makes the link fail
       and ends here with 2. */
    if (!linked) return 2;
    glUseProgram(program);
    uOffset = glGetUniformLocation(program, "offset");
    uScale = glGetUniformLocation(program, "scale");
    for (i = 0; i < 64 * 64 * 4; i++) small[i] = (unsigned char)(i * 7);
    glGenTextures(1, &smallTexture);
    glBindTexture(GL_TEXTURE_2D, smallTexture);
    /* Only level 0 is uploaded, and the default minifying filter expects mipmaps, without which
       the texture would be incomplete and sample as black. */
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, small);
    glGenTextures(1, &bigTexture);
    glBindTexture(GL_TEXTURE_2D, bigTexture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    /* ES 2.0 without extensions accepts sizes that are not powers of two, such as a height of 600,
       only with edge clamping and a filter without mipmaps. */
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glViewport(0, 0, W, H);
    glEnableVertexAttribArray(0);
    return glGetError() == GL_NO_ERROR ? 0 : 3;
}

void glbench_frame(int scene, int frame) {
    int i;
    glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    /* Scene 2 leaves its last quad's offset and scale in the program, so both are reset to keep
       each scene independent of the one before. */
    glUniform2f(uOffset, 0.0f, 0.0f);
    glUniform1f(uScale, 1.0f);
    if (scene == 0) {
        glBindTexture(GL_TEXTURE_2D, smallTexture);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kTriangle);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    } else if (scene == 1) {
        /* New content in a few places each frame; the whole image is uploaded. */
        for (i = 0; i < 64; i++) {
            /* Each frame changes the first byte of 64 successive pixels: frame 1 starts at (64 +
               0) * 4 = 256. The loop below wraps the offset on small surfaces, so with 32 x 32
               pixels (4096 bytes) frame 16 starts again at 0. */
            long at = (long)(frame * 64 + i) * 4;
            while (at >= (long)W * H * 4) at -= (long)W * H * 4;
            big[at] = (unsigned char)frame;
        }
        glBindTexture(GL_TEXTURE_2D, bigTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, W, H, 0, GL_RGBA, GL_UNSIGNED_BYTE, big);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
        glDrawArrays(GL_TRIANGLES, 0, 6);
    } else {
        glBindTexture(GL_TEXTURE_2D, smallTexture);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, kQuad);
        glUniform1f(uScale, 0.04f);
        for (i = 0; i < 200; i++) {
            /* Lays out 20 columns by 10 rows: i = 21 is column 1, row 1, at (-0.85, -0.72). At
               scale 0.04 a quad is 0.08 wide, less than the 0.1 column step, so neighbours do not
               overlap. */
            glUniform2f(uOffset, -0.95f + (i % 20) * 0.1f, -0.9f + (i / 20) * 0.18f);
            glDrawArrays(GL_TRIANGLES, 0, 6);
        }
    }
}
