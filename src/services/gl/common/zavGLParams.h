// Sizes both sides of the GL stream compute alike: how many values a
// parameter name has, and how many bytes an image of a format and type holds.
// The client copies that many bytes; the renderer refuses a command whose
// data is shorter.
#ifndef ZAV_GL_PARAMS_H
#define ZAV_GL_PARAMS_H

#include <stdint.h>

enum { ZGL_GET, ZGL_LIGHT, ZGL_MATERIAL, ZGL_TEXENV, ZGL_FOG, ZGL_LIGHTMODEL, ZGL_POINTPARAM };

static inline int64_t zglClamp(int64_t n) { return n < 0 ? 0 : n; }

// Values of a parameter (1 for names this table does not list: the receiver
// always has room for at least one).
static inline int64_t zglCount(int family, int64_t pname) {
    switch (family) {
    case ZGL_LIGHT:
        if (pname == 0x1200 || pname == 0x1201 || pname == 0x1202 || pname == 0x1203) return 4;  // ambient..position
        if (pname == 0x1204) return 3;                                                           // spot direction
        return 1;
    case ZGL_MATERIAL:
        if (pname == 0x1200 || pname == 0x1201 || pname == 0x1202 || pname == 0x1600 || pname == 0x1602) return 4;
        return 1;
    case ZGL_TEXENV: return pname == 0x2201 ? 4 : 1;     // GL_TEXTURE_ENV_COLOR
    case ZGL_FOG: return pname == 0x0B66 ? 4 : 1;        // GL_FOG_COLOR
    case ZGL_LIGHTMODEL: return pname == 0x0B53 ? 4 : 1; // GL_LIGHT_MODEL_AMBIENT
    case ZGL_POINTPARAM: return pname == 0x8129 ? 3 : 1; // GL_POINT_DISTANCE_ATTENUATION
    default: break;
    }
    switch (pname) {
    case 0x0BA6: case 0x0BA7: case 0x0BA8:  // modelview, projection, texture matrices
        return 16;
    case 0x0C22: case 0x0BA2: case 0x0C23: case 0x0C10: case 0x0B00: case 0x0B53: case 0x0B66: case 0x8005:
    case 0x0B03:  // clear colour, viewport, colour mask, scissor box, current colour, light model ambient,
                  // fog colour, blend colour, current texture coordinates
        return 4;
    case 0x0B02: case 0x8129:  // current normal, point distance attenuation
        return 3;
    case 0x0B70: case 0x846D: case 0x846E: case 0x0D3A: case 0x0B12: case 0x0B22:
        // depth range, aliased point and line width ranges, max viewport dims, smooth point and line ranges
        return 2;
    case 0x86A3: return 64;  // GL_COMPRESSED_TEXTURE_FORMATS (at most this many are returned)
    default: return 1;
    }
}

// Bytes of a width x height image of the format and type, rows padded to
// the alignment; -1 for a format and type this table does not know.
static inline int64_t zglImageBytes(int64_t width, int64_t height, int64_t format, int64_t type, int64_t alignment) {
    if (width < 0 || height < 0) return 0;  // the GL refuses it
    if (width == 0 || height == 0) return 0;
    if (width > 65536 || height > 65536) return -1;
    int64_t components;
    switch (format) {
    case 0x1906: case 0x1909: case 0x1902: case 0x1903: components = 1; break;  // alpha, luminance, depth, red
    case 0x190A: components = 2; break;                                        // luminance alpha
    case 0x1907: components = 3; break;                                        // RGB
    case 0x1908: case 0x80E1: components = 4; break;                           // RGBA, BGRA
    case 0x84F9: components = 1; break;                                        // depth stencil (packed)
    default: return -1;
    }
    int64_t pixel;
    switch (type) {
    case 0x1401: pixel = components; break;                                  // unsigned byte
    case 0x8363: case 0x8033: case 0x8034: if (components < 3) return -1; pixel = 2; break;  // packed 16-bit
    case 0x1403: pixel = 2 * components; break;                              // unsigned short
    case 0x1405: pixel = 4 * components; break;                              // unsigned int
    case 0x1406: pixel = 4 * components; break;                              // float
    case 0x8D61: pixel = 2 * components; break;                              // half float
    case 0x84FA: pixel = 4; break;                                           // 24/8
    default: return -1;
    }
    if (alignment != 1 && alignment != 2 && alignment != 4 && alignment != 8) alignment = 4;
    int64_t row = width * pixel;
    int64_t padded = (row + alignment - 1) / alignment * alignment;
    return padded * (height - 1) + row;
}

#endif
