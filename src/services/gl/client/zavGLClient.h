// The client side of the GL stream: the connection to zav-gl-renderer, the
// encoder the generated functions write with, and the state kept here so
// that most calls need no answer from the renderer.
#ifndef ZAV_GL_CLIENT_H
#define ZAV_GL_CLIENT_H

#include <EGL/egl.h>
#include <GLES2/gl2.h>
#include <stddef.h>
#include <stdint.h>

#include "services/gl/common/zavGLParams.h"
#include "services/gl/common/zavGLProtocol.h"
#include "zavGLOps.h"

#define ZGL_EXPORT __attribute__((visibility("default")))

enum { ZGL_NS_TEXTURE, ZGL_NS_BUFFER, ZGL_NS_FRAMEBUFFER, ZGL_NS_RENDERBUFFER, ZGL_NS_PROGRAM, ZGL_NS_COUNT };

// Array slots: ES 2.0 attributes 0-15, then the ES 1.1 arrays.
enum {
    ZGL_MAX_ATTRIBS = 16,
    ZGL_SLOT_VERTEX = 16,
    ZGL_SLOT_NORMAL,
    ZGL_SLOT_COLOR,
    ZGL_SLOT_POINTSIZE,
    ZGL_SLOT_TEXCOORD0,
    ZGL_MAX_TEXUNITS = 8,
    ZGL_SLOTS = ZGL_SLOT_TEXCOORD0 + ZGL_MAX_TEXUNITS,
};

struct ZglArray {
    bool enabled;
    int32_t size;
    uint32_t type;
    bool normalized;
    int32_t stride;
    uint32_t buffer;  // client name of the array buffer bound at the pointer call, 0 for client memory
    const void* pointer;
};

struct ZglShareGroup {
    uint32_t nextName[ZGL_NS_COUNT];
    int refs;
    // Data of the buffer objects, kept for index ranges (element buffers).
    struct Buffer {
        uint32_t name;
        uint8_t* data;
        uint32_t size;
    } * buffers;
    int bufferCount, bufferCap;
};

struct ZglContext {
    uint32_t id;
    int version;  // 1 or 2
    ZglShareGroup* group;
    ZglPixelStore store;
    uint32_t arrayBuffer, elementBuffer;
    uint32_t clientActiveTexture;
    ZglArray arrays[ZGL_SLOTS];
    uint32_t pendingError;
    bool lost;
    bool deleted;
    const char* strings[8];
    void* boundThread;
};

struct ZglEncoder;
struct ZglReply {
    uint32_t value;
    const uint8_t* data;
    uint32_t size;
    uint32_t pos;
};

ZglEncoder* zglLock(void);
void zglUnlock(ZglEncoder* w);
const ZglPixelStore* zglPixelStore(ZglEncoder* w);
ZglContext* zglCurrent(ZglEncoder* w);
// Reserves room for a command with `args` words and the blobs (sizes, -1 ends
// the list); flushes first when the stream is full. False when it cannot be
// sent (the error is kept for glGetError).
bool zglBegin(ZglEncoder* w, uint32_t op, uint32_t args, const int64_t* blobs);
void zglPut(ZglEncoder* w, uint32_t v);
void zglPutF(ZglEncoder* w, float v);
void zglPutBlob(ZglEncoder* w, const void* data, int64_t size, bool nullAllowed);
void zglEnd(ZglEncoder* w);
bool zglRoundTrip(ZglEncoder* w, ZglReply* reply);
void zglReplyCopy(ZglReply* reply, void* out, int64_t size);
void zglSetClientError(ZglEncoder* w, uint32_t error);
size_t zglStrlen(const char* s);

#endif
