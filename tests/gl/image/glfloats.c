/* Every GL entry that takes floating-point arguments, called with distinct
 * values (exact in binary) and checked through the GL state read back: the
 * values pass in core registers through the runtime's entries and reach the
 * renderer in their places. One line per entry, "ok" or "FAIL". */
#define ZAV_GLES_ALL 1
#include <stdio.h>

#include "zavGL.h"

/* Sets GL state through the float entries, reads it back and compares it with the expected values.
   main makes one window surface and runs es1 and es2 on it in turn, each under its own context,
   since a context serves one of the two API versions. In both, the result of a query lands in the
   shared array v, the wanted values go in a local w, and expect prints the verdict and counts a
   mismatch in failures. That count decides the exit status once both contexts have run. */
static int failures;

/* got[i] == want[i] for n values, to within tol (0: exact). */
static void expect(const char* name, const GLfloat* got, const GLfloat* want, int n, GLfloat tol)
{
	int i, ok = 1;
	for (i = 0; i < n; i++) {
		GLfloat d = got[i] - want[i];
		/* With tol 0 any difference fails: reading 0.25 where 0.5 was wanted gives d = -0.25,
		   which is below zero. */
		if (d > tol || d < -tol)
			ok = 0;
	}
	/* Only the first value is printed, scaled and cut to an integer: 0.375 shows as 375, and a
	   slot still holding the filler of get shows as -99000. */
	printf("%s %s (first value read back x1000: %d)", ok ? "ok" : "FAIL", name, (int)(got[0] * 1000));
	failures += !ok;
}

static GLfloat v[16];
/* Fills the array with -99 first, a value no check wants, so a query that writes nothing or too
   little fails instead of passing on leftovers. The result points at the shared v and holds only
   until the next query. */
static GLfloat* get(GLenum pname)
{
	int i;
	for (i = 0; i < 16; i++)
		v[i] = -99;
	glGetFloatv(pname, v);
	return v;
}

/* Picks a config that can render the requested version, creates a context and makes it current on
   s. A failure at any step gives EGL_NO_CONTEXT, so a caller that gets a context can issue GL
   calls at once. */
static EGLContext context(EGLDisplay d, EGLSurface s, int version)
{
	const EGLint attribs[] = { EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_RENDERABLE_TYPE,
		                   version == 2 ? EGL_OPENGL_ES2_BIT : EGL_OPENGL_ES_BIT, EGL_NONE };
	const EGLint ctx[] = { EGL_CONTEXT_CLIENT_VERSION, version, EGL_NONE };
	EGLConfig config;
	EGLint n = 0;
	EGLContext c;
	if (!eglChooseConfig(d, attribs, &config, 1, &n) || n < 1)
		return EGL_NO_CONTEXT;
	c = eglCreateContext(d, config, EGL_NO_CONTEXT, ctx);
	return c != EGL_NO_CONTEXT && eglMakeCurrent(d, s, s, c) ? c : EGL_NO_CONTEXT;
}

static void es1(void)
{
	GLfloat w[16];
	GLboolean b = 0;
	int i;
	glAlphaFunc(GL_GREATER, 0.375f);
	w[0] = 0.375f, expect("glAlphaFunc", get(GL_ALPHA_TEST_REF), w, 1, 0);
	glClearColor(0.125f, 0.25f, 0.375f, 0.5f);
	w[0] = 0.125f, w[1] = 0.25f, w[2] = 0.375f, w[3] = 0.5f, expect("glClearColor", get(GL_COLOR_CLEAR_VALUE), w, 4, 0);
	glClearDepthf(0.625f);
	w[0] = 0.625f, expect("glClearDepthf", get(GL_DEPTH_CLEAR_VALUE), w, 1, 0);
	glColor4f(0.5f, 0.75f, 0.875f, 0.25f);
	w[0] = 0.5f, w[1] = 0.75f, w[2] = 0.875f, w[3] = 0.25f, expect("glColor4f", get(GL_CURRENT_COLOR), w, 4, 0);
	glDepthRangef(0.125f, 0.875f);
	w[0] = 0.125f, w[1] = 0.875f, expect("glDepthRangef", get(GL_DEPTH_RANGE), w, 2, 0);
	glFogf(GL_FOG_DENSITY, 0.75f);
	glFogf(GL_FOG_END, 7.25f);
	w[0] = 0.75f, expect("glFogf density", get(GL_FOG_DENSITY), w, 1, 0);
	w[0] = 7.25f, expect("glFogf end", get(GL_FOG_END), w, 1, 0);
	glLightModelf(GL_LIGHT_MODEL_TWO_SIDE, 1.0f);
	/* The state is a boolean, so it is queried as one and moved to v[0] as 0 or 1 for the float
	   comparison. */
	glGetBooleanv(GL_LIGHT_MODEL_TWO_SIDE, &b);
	w[0] = 1, v[0] = b, expect("glLightModelf", v, w, 1, 0);
	glLightf(GL_LIGHT1, GL_SPOT_EXPONENT, 12.5f);
	glGetLightfv(GL_LIGHT1, GL_SPOT_EXPONENT, v);
	w[0] = 12.5f, expect("glLightf", v, w, 1, 0);
	glLineWidth(1.5f);
	w[0] = 1.5f, expect("glLineWidth", get(GL_LINE_WIDTH), w, 1, 0);
	glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 33.5f);
	/* ES 1.1 sets materials for both faces together but queries one face, hence the different face
	   names. */
	glGetMaterialfv(GL_FRONT, GL_SHININESS, v);
	w[0] = 33.5f, expect("glMaterialf", v, w, 1, 0);
	glMultiTexCoord4f(GL_TEXTURE0, 0.5f, 0.25f, 0.125f, 2.0f);
	w[0] = 0.5f, w[1] = 0.25f, w[2] = 0.125f, w[3] = 2.0f,
	expect("glMultiTexCoord4f", get(GL_CURRENT_TEXTURE_COORDS), w, 4, 0);
	glNormal3f(0.25f, -0.5f, 0.75f);
	w[0] = 0.25f, w[1] = -0.5f, w[2] = 0.75f, expect("glNormal3f", get(GL_CURRENT_NORMAL), w, 3, 0);
	glPointParameterf(GL_POINT_FADE_THRESHOLD_SIZE, 3.5f);
	w[0] = 3.5f, expect("glPointParameterf", get(GL_POINT_FADE_THRESHOLD_SIZE), w, 1, 0);
	glPointSize(4.5f);
	w[0] = 4.5f, expect("glPointSize", get(GL_POINT_SIZE), w, 1, 0);
	glPolygonOffset(1.25f, 2.75f);
	w[0] = 1.25f, expect("glPolygonOffset factor", get(GL_POLYGON_OFFSET_FACTOR), w, 1, 0);
	w[0] = 2.75f, expect("glPolygonOffset units", get(GL_POLYGON_OFFSET_UNITS), w, 1, 0);
	glSampleCoverage(0.625f, GL_TRUE);
	w[0] = 0.625f, expect("glSampleCoverage", get(GL_SAMPLE_COVERAGE_VALUE), w, 1, 0);
	glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 2.0f);
	glGetTexEnvfv(GL_TEXTURE_ENV, GL_RGB_SCALE, v);
	w[0] = 2.0f, expect("glTexEnvf", v, w, 1, 0);
	glBindTexture(GL_TEXTURE_2D, 1);
	/* The enum must survive being passed as a float. A new texture starts with
	   GL_NEAREST_MIPMAP_LINEAR, so an ignored call would fail the check. */
	glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, (GLfloat)GL_NEAREST);
	glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, v);
	w[0] = (GLfloat)GL_NEAREST, expect("glTexParameterf", v, w, 1, 0);
	glMatrixMode(GL_PROJECTION);
	glLoadIdentity();
	glFrustumf(-1.0f, 1.0f, -2.0f, 2.0f, 3.0f, 4.0f);
	for (i = 0; i < 16; i++)
		w[i] = 0;
	/* Matrices come back column by column, so the index is column * 4 + row. With n = 3 and f = 4:
	   2n/(r-l) = 6/2 = 3, 2n/(t-b) = 6/4 = 1.5, -(f+n)/(f-n) = -7 and -2fn/(f-n) = -24. */
	w[0] = 3, w[5] = 1.5f, w[10] = -7, w[11] = -1, w[14] = -24;
	expect("glFrustumf", get(GL_PROJECTION_MATRIX), w, 16, 0);
	glLoadIdentity();
	glOrthof(-1.0f, 3.0f, -2.0f, 6.0f, 1.0f, 5.0f);
	for (i = 0; i < 16; i++)
		w[i] = 0;
	/* The scales are 2/4 = 0.5, 2/8 = 0.25 and -2/4 = -0.5. The off-centre bounds give the
	   translations -(3-1)/4 = -0.5, -(6-2)/8 = -0.5 and -(5+1)/4 = -1.5. */
	w[0] = 0.5f, w[5] = 0.25f, w[10] = -0.5f, w[12] = -0.5f, w[13] = -0.5f, w[14] = -1.5f, w[15] = 1;
	expect("glOrthof", get(GL_PROJECTION_MATRIX), w, 16, 0);
	glMatrixMode(GL_MODELVIEW);
	glLoadIdentity();
	glTranslatef(1.5f, -2.5f, 3.25f);
	for (i = 0; i < 16; i++)
		w[i] = (i % 5) == 0;
	w[12] = 1.5f, w[13] = -2.5f, w[14] = 3.25f, expect("glTranslatef", get(GL_MODELVIEW_MATRIX), w, 16, 0);
	glLoadIdentity();
	glScalef(2.0f, 3.0f, 4.0f);
	for (i = 0; i < 16; i++)
		w[i] = 0;
	w[0] = 2, w[5] = 3, w[10] = 4, w[15] = 1, expect("glScalef", get(GL_MODELVIEW_MATRIX), w, 16, 0);
	glLoadIdentity();
	/* GL normalises the axis, so its length of 2 must not show in the result: a quarter turn about
	   z that takes x to y (w[1] = 1) and y to -x (w[4] = -1). */
	glRotatef(90.0f, 0.0f, 0.0f, 2.0f);
	for (i = 0; i < 16; i++)
		w[i] = 0;
	w[1] = 1, w[4] = -1, w[10] = 1, w[15] = 1;
	expect("glRotatef (within 1e-6: cos 90 is not 0 in floats)", get(GL_MODELVIEW_MATRIX), w, 16, 0.000001f);
}

static void es2(void)
{
	/* All four uniforms feed gl_Position, which keeps them active after linking. An unused one
	   could be dropped and get location -1, leaving nothing to read back. */
	static const char* vs = "uniform float u1; uniform vec2 u2; uniform vec3 u3; uniform vec4 u4;\n"
	                        "attribute vec4 a;\n"
	                        "void main() { gl_Position = a * u1 + vec4(u2, 0.0, 0.0) + vec4(u3, 0.0) + u4; }\n";
	static const char* fs = "void main() { gl_FragColor = vec4(1.0); }\n";
	GLfloat w[4];
	GLuint p = glCreateProgram(), s1 = glCreateShader(GL_VERTEX_SHADER), s2 = glCreateShader(GL_FRAGMENT_SHADER);
	GLint u;
	glShaderSource(s1, 1, &vs, NULL);
	glShaderSource(s2, 1, &fs, NULL);
	glCompileShader(s1);
	glCompileShader(s2);
	glAttachShader(p, s1);
	glAttachShader(p, s2);
	glLinkProgram(p);
	glUseProgram(p);
	glBlendColor(0.25f, 0.5f, 0.625f, 0.875f);
	w[0] = 0.25f, w[1] = 0.5f, w[2] = 0.625f, w[3] = 0.875f, expect("glBlendColor", get(GL_BLEND_COLOR), w, 4, 0);
	glUniform1f(u = glGetUniformLocation(p, "u1"), 1.5f);
	glGetUniformfv(p, u, v);
	w[0] = 1.5f, expect("glUniform1f", v, w, 1, 0);
	glUniform2f(u = glGetUniformLocation(p, "u2"), 2.5f, -3.5f);
	glGetUniformfv(p, u, v);
	w[0] = 2.5f, w[1] = -3.5f, expect("glUniform2f", v, w, 2, 0);
	glUniform3f(u = glGetUniformLocation(p, "u3"), 4.25f, 5.5f, -6.75f);
	glGetUniformfv(p, u, v);
	w[0] = 4.25f, w[1] = 5.5f, w[2] = -6.75f, expect("glUniform3f", v, w, 3, 0);
	glUniform4f(u = glGetUniformLocation(p, "u4"), 7.125f, -8.25f, 9.5f, 10.75f);
	glGetUniformfv(p, u, v);
	w[0] = 7.125f, w[1] = -8.25f, w[2] = 9.5f, w[3] = 10.75f, expect("glUniform4f", v, w, 4, 0);
	glVertexAttrib1f(1, 0.5f);
	glGetVertexAttribfv(1, GL_CURRENT_VERTEX_ATTRIB, v);
	/* Components that are not passed take 0, 0 and 1, so the shorter entries are checked on all
	   four values too. */
	w[0] = 0.5f, w[1] = 0, w[2] = 0, w[3] = 1, expect("glVertexAttrib1f", v, w, 4, 0);
	glVertexAttrib2f(2, 1.5f, -2.5f);
	glGetVertexAttribfv(2, GL_CURRENT_VERTEX_ATTRIB, v);
	w[0] = 1.5f, w[1] = -2.5f, w[2] = 0, w[3] = 1, expect("glVertexAttrib2f", v, w, 4, 0);
	glVertexAttrib3f(3, 3.25f, 4.5f, -5.75f);
	glGetVertexAttribfv(3, GL_CURRENT_VERTEX_ATTRIB, v);
	w[0] = 3.25f, w[1] = 4.5f, w[2] = -5.75f, w[3] = 1, expect("glVertexAttrib3f", v, w, 4, 0);
	glVertexAttrib4f(4, 6.125f, 7.25f, -8.375f, 9.5f);
	glGetVertexAttribfv(4, GL_CURRENT_VERTEX_ATTRIB, v);
	w[0] = 6.125f, w[1] = 7.25f, w[2] = -8.375f, w[3] = 9.5f, expect("glVertexAttrib4f", v, w, 4, 0);
	glDepthRangef(0.25f, 0.75f);
	w[0] = 0.25f, w[1] = 0.75f, expect("glDepthRangef (ES 2.0)", get(GL_DEPTH_RANGE), w, 2, 0);
	glClearDepthf(0.375f);
	w[0] = 0.375f, expect("glClearDepthf (ES 2.0)", get(GL_DEPTH_CLEAR_VALUE), w, 1, 0);
}

int main(void)
{
	EGLDisplay d = eglGetDisplay(EGL_DEFAULT_DISPLAY);
	static const EGLint attribs[] = { EGL_SURFACE_TYPE, EGL_WINDOW_BIT, EGL_NONE };
	EGLConfig config;
	EGLint n = 0;
	EGLSurface s;
	EGLContext c;
	if (zavGLGetInt(0) == 0 || !eglInitialize(d, NULL, NULL) || !eglChooseConfig(d, attribs, &config, 1, &n))
		return 2;
	s = eglCreateWindowSurface(d, config, (EGLNativeWindowType)zavGLGetNativeWindow(), NULL);
	if ((c = context(d, s, 1)) == EGL_NO_CONTEXT)
		return 1;
	es1();
	eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
	eglDestroyContext(d, c);
	if ((c = context(d, s, 2)) == EGL_NO_CONTEXT)
		return 1;
	es2();
	/* The GL error is only reported; the exit status depends on failures alone. */
	printf("glfloats: GL error 0x%x, %d failed", (unsigned)glGetError(), failures);
	eglMakeCurrent(d, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
	eglDestroyContext(d, c);
	eglTerminate(d);
	return failures ? 1 : 0;
}
