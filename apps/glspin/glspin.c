/* OpenGL ES 2.0 sample: a turning, textured square over a gradient, drawn
 * with a shader for 120 frames (or until the application is asked to quit).
 * The turning is done by the vertex shader from one uniform: the
 * application passes a single float per frame. */
#include <stdio.h>

#include "zavGL.h"

/* The position is rotated by angle and shrunk to 0.6, so a corner at distance 1.41 from the centre
   reaches 0.85 and stays in view at each angle. Only then is x divided by aspect: dividing before
   the rotation would skew the square as it turns. The texture coordinate comes from the unrotated
   position, mapping -1..1 to 0..1, so the image turns with the square. */
static const char* kVertex =
	"attribute vec2 position;\n"
	"attribute vec3 colour;\n"
	"uniform float angle;\n"
	"uniform float aspect;\n"
	"varying vec3 shade;\n"
	"varying vec2 coord;\n"
	"void main() {\n"
	"  float c = cos(angle), s = sin(angle);\n"
	"  vec2 p = vec2(c * position.x - s * position.y, s * position.x + c * position.y) * 0.6;\n"
	"  gl_Position = vec4(p.x / aspect, p.y, 0.0, 1.0);\n"
	"  shade = colour;\n"
	"  coord = position * 0.5 + 0.5;\n"
	"}\n";
static const char* kFragment =
	"precision mediump float;\n"
	"uniform sampler2D image;\n"
	"varying vec3 shade;\n"
	"varying vec2 coord;\n"
	"void main() { gl_FragColor = vec4(shade, 1.0) * texture2D(image, coord); }\n";

/* Five floats per corner, 20 bytes, which the stride in main must match. The corners go round the
   edge in order, as the triangle fan needs. */
static const GLfloat kSquare[] = {
	/* x, y, r, g, b */
	-1, -1, 1.0f, 0.4f, 0.2f, 1, -1, 0.2f, 1.0f, 0.4f, 1, 1, 0.3f, 0.5f, 1.0f, -1, 1, 1.0f, 1.0f, 0.3f,
};

/* The compile status is not queried here: a shader that failed to compile makes the link fail,
   which main checks. */
static GLuint compile(GLenum type, const char* text)
{
	GLuint s = glCreateShader(type);
	glShaderSource(s, 1, &text, NULL);
	glCompileShader(s);
	return s;
}

int main(void)
{
	static const EGLint configAttribs[] = { EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE,
		                                EGL_OPENGL_ES2_BIT, EGL_NONE };
	static const EGLint contextAttribs[] = { EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE };
	static unsigned char texels[32 * 32 * 4];
	EGLDisplay display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
	EGLConfig config;
	EGLint count = 0, width = 0, height = 0;
	EGLSurface surface;
	EGLContext context;
	GLuint program, texture;
	GLint angle, aspect, linked = 0;
	int frame, x, y;

	if (zavGLGetInt(0) == 0) {
		printf("glspin: GL is not available");
		return 2;
	}
	if (!eglInitialize(display, NULL, NULL) || !eglChooseConfig(display, configAttribs, &config, 1, &count) ||
	    count < 1)
		return 1;
	surface = eglCreateWindowSurface(display, config, (EGLNativeWindowType)zavGLGetNativeWindow(), NULL);
	context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
	if (!eglMakeCurrent(display, surface, surface, context))
		return 1;
	eglQuerySurface(display, surface, EGL_WIDTH, &width);
	eglQuerySurface(display, surface, EGL_HEIGHT, &height);

	program = glCreateProgram();
	glAttachShader(program, compile(GL_VERTEX_SHADER, kVertex));
	glAttachShader(program, compile(GL_FRAGMENT_SHADER, kFragment));
	/* Attribute locations take effect at link time, so both are bound before glLinkProgram. The
	   numbers 0 and 1 are the ones the draw loop uses. */
	glBindAttribLocation(program, 0, "position");
	glBindAttribLocation(program, 1, "colour");
	glLinkProgram(program);
	glGetProgramiv(program, GL_LINK_STATUS, &linked);
	if (!linked) {
		printf("glspin: the shaders did not link");
		return 1;
	}
	glUseProgram(program);
	angle = glGetUniformLocation(program, "angle");
	aspect = glGetUniformLocation(program, "aspect");
	glUniform1f(aspect, (GLfloat)width / (GLfloat)height);

	/* A ring pattern. */
	for (y = 0; y < 32; y++)
		for (x = 0; x < 32; x++) {
			/* Bands of the squared distance from the centre, 16 wide, alternate. At x 20, y 16 the
			   distance is 16, 16 >> 4 is 1 and the texel is bright; at x 24 it is 64, giving 4, an
			   even number, so dark. */
			int dx = x - 16, dy = y - 16, ring = ((dx * dx + dy * dy) >> 4) & 1;
			unsigned char* p = texels + (y * 32 + x) * 4;
			p[0] = p[1] = p[2] = ring ? 255 : 90;
			p[3] = 255;
		}
	glGenTextures(1, &texture);
	glBindTexture(GL_TEXTURE_2D, texture);
	/* The default minifying filter needs mipmaps; with only level 0 uploaded the texture would be
	   incomplete without this. */
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
	glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
	glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 32, 32, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);

	glViewport(0, 0, width, height);
	glClearColor(0.05f, 0.1f, 0.3f, 1.0f);
	glEnableVertexAttribArray(0);
	glEnableVertexAttribArray(1);
	for (frame = 0; frame < 120 && !zavDeviceCheckQuitRequest(); ++frame) {
		glClear(GL_COLOR_BUFFER_BIT);
		/* Radians: the last frame, 119, is at 5.95, just short of a full turn. */
		glUniform1f(angle, frame * 0.05f);
		/* No buffer object is bound, so the pointers refer to kSquare in the application's own
		   memory. */
		glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 20, kSquare);
		glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 20, kSquare + 2);
		glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
		eglSwapBuffers(display, surface);
		zavDeviceYield(0);
	}
	printf("glspin: %d frames of %dx%d", frame, (int)width, (int)height);
	eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
	eglDestroyContext(display, context);
	eglDestroySurface(display, surface);
	eglTerminate(display);
	return 0;
}
