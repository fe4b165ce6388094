// Decoding and running the GL stream (see zavGLDecoder.h). The renderer keeps
// its own copy of what it must check a draw against: which arrays are enabled,
// where their data is, how long each buffer object is and the pixel-store
// alignments. Names of the client's objects are mapped onto this GL's names
// per share group.
#include "zavGLDecoder.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES/gl.h>
#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>
#include <string.h>

#include <map>
#include <string>
#include <memory>
#include <unordered_map>
#include <vector>

#include "services/gl/common/zavGLParams.h"
#include "zavGLOps.h"

namespace {

// Shaders and programs share ZGL_NS_PROGRAM, because GL hands out both from one set of names. The
// values index the name maps of Group, so ZGL_NS_COUNT has to stay last.
enum { ZGL_NS_TEXTURE, ZGL_NS_BUFFER, ZGL_NS_FRAMEBUFFER, ZGL_NS_RENDERBUFFER, ZGL_NS_PROGRAM, ZGL_NS_COUNT };
// One numbering covers both kinds of vertex array: 0..15 are generic attributes, 16..19 the
// fixed-function vertex, normal, colour and point size arrays, and 20..27 the texture coordinates
// of units 0..7, which makes kSlots 28. The client sends slot numbers in its array commands, so
// changing the order changes the stream format.
enum {
    kAttribs = 16,
    kSlotVertex = 16,
    kSlotNormal,
    kSlotColor,
    kSlotPointSize,
    kSlotTexCoord0,
    kTexUnits = 8,
    kSlots = kSlotTexCoord0 + kTexUnits
};
// Passed to the GL in place of a client name that has no mapping, so that the GL raises its own
// error. It must not be 0, which would select the default object instead.
const uint32_t kInvalidName = 0x7FFFFFF0u;
// Contexts and surfaces one client may hold (as many as the client libraries keep).
const size_t kMaxObjects = 64;
// Vertices of one draw: more would only make the GL allocate without bound.
const int32_t kMaxDrawVertices = 1 << 24;

// Object state shared by the contexts of one share group, each of which holds it through a
// shared_ptr. An entry in names and its counterpart in reverse are added together, and deleteNames
// removes them together.
struct Group {
    std::unordered_map<uint32_t, uint32_t> names[ZGL_NS_COUNT];    // client -> host
    std::unordered_map<uint32_t, uint32_t> reverse[ZGL_NS_COUNT];  // host -> client
    // The decoder reads sizes from here to check vertex arrays and reads index values from here to
    // find the vertex range of an indexed draw. A buffer that was bound but not yet filled has an
    // empty vector.
    std::unordered_map<uint32_t, std::vector<uint8_t>> buffers;     // host buffer -> its data
};

// What the decoder remembers of one vertex array. For a buffer array, buffer and offset say where
// the data is; for a client array, suppliedAt, lo and length describe the bytes that came for a
// single draw.
struct Array {
    bool enabled = false;
    bool client = false;
    int32_t size = 4;
    uint32_t type = GL_FLOAT;
    int32_t stride = 0;
    uint32_t buffer = 0;  // host name
    uint64_t offset = 0;
    // Data supplied for the next draw (client memory).
    uint64_t suppliedAt = 0;
    // Index of the vertex the supplied bytes start with. With lo 100, the first supplied byte
    // belongs to vertex 100, and length counts bytes from there.
    uint32_t lo = 0;
    uint64_t length = 0;
};

// One client context with its host context and the mirrored state that draws and image transfers
// are checked against. The objects live in ZglRenderer::contexts under the id the client chose.
struct Context {
    uint32_t id;
    EGLContext host;
    int version;
    std::shared_ptr<Group> group;
    ZglPixelStore store{4, 4};
    uint32_t arrayBuffer = 0, elementBuffer = 0;  // host names
    // The unit's index in 0..kTexUnits - 1, not the GL_TEXTUREi value. Since it stays in that
    // range, kSlotTexCoord0 plus this value is a valid index into arrays.
    uint32_t clientActiveTexture = 0;
    Array arrays[kSlots];
    // Set once the host context has been destroyed. The entry stays in the map while it is
    // current, because ZglRenderer::current points straight at it; releaseDestroyed removes it
    // afterwards.
    bool destroyed = false;
    int bgra = -1;  // the GL reads BGRA (GL_EXT_read_format_bgra): -1 not known yet
    int32_t maxImageSize = -1;  // the largest side a texture or renderbuffer may have: -1 not asked yet
};

// A drawing surface, backed by a host pbuffer even when the client created it for a window. The
// window flag decides whether a swap delivers a frame, and config is kept so that resizeSurface
// can create a replacement.
struct Surface {
    uint32_t id;
    EGLSurface host;
    bool window;
    int32_t width, height;
    EGLConfig config = nullptr;
    bool destroyed = false;
};

}  // namespace

#include "zavGLRendererGen.h"

struct ZglReader;

// All state of one client's stream. The maps own the contexts and surfaces, while current,
// currentDraw, currentRead and pendingFrame only point into them, so an entry must not be erased
// while one of the current pointers refers to it.
struct ZglRenderer {
    uint8_t* shared;
    EGLDisplay display = EGL_NO_DISPLAY;
    ZglHostGL gl{};
    std::map<uint32_t, EGLConfig> configs;  // by config id
    std::map<uint32_t, std::unique_ptr<Context>> contexts;
    std::map<uint32_t, std::unique_ptr<Surface>> surfaces;
    Context* current = nullptr;
    Surface* currentDraw = nullptr;
    Surface* currentRead = nullptr;
    // An error raised by the decoder itself, for a call it refused before the GL saw it.
    // glGetError reports it ahead of the GL's own error.
    uint32_t pendingError = 0;
    bool lost = false;
    const char* lostReason = nullptr;
    // The batch being run.
    uint32_t bulkBytes = 0;
    uint32_t replyUsed = 0;
    ZglAck* ack = nullptr;
    // Number of the draw being prepared. It starts at 1 because 0 in Array::suppliedAt means that
    // no data was supplied.
    uint64_t drawCounter = 1;
    // Frames of a batch's final swap are read back after the batch is answered.
    bool deferFrames = false;
    Surface* pendingFrame = nullptr;
    uint64_t frameSerial = 0;
    // Offset at which the batch's commands end. A swap whose command ends exactly here is the last
    // of the batch and may have its frame deferred.
    uint64_t batchEnd = 0;
    std::vector<uint8_t> indices;
};

// A decoded blob argument. A null pointer and an empty blob are different things: both have size
// 0, but only the first has null set.
struct ZglBlob {
    bool null;
    bool bulk;
    uint32_t size;
    uint64_t offset;  // from the start of the shared block
};

// Reads one command's words. Any read past the command's end marks it bad.
struct ZglReader {
    const uint8_t* base;  // the shared block
    uint64_t pos, end;    // offsets into it
    uint32_t bulkBytes;
    bool bad = false;
    // The sum is computed in 64 bits and cannot wrap. After a failed read the result is 0 and bad
    // stays set, so a handler can read all its arguments in a row and test ok() once before it
    // uses them.
    uint32_t u32() {
        if (pos + 4 > end) {
            bad = true;
            return 0;
        }
        uint32_t v;
        memcpy(&v, base + pos, 4);
        pos += 4;
        return v;
    }
    float f32() {
        uint32_t v = u32();
        float f;
        memcpy(&f, &v, 4);
        return f;
    }
    // Null is tested before the bulk bit because 0xFFFFFFFF has that bit set as well. A length
    // word of 0x80004E20 means 20000 bytes in the bulk area at the offset in the next word, and
    // the range must lie within the bulk bytes announced by the kick.
    ZglBlob blob() {
        ZglBlob b{true, false, 0, 0};
        uint32_t n = u32();
        if (bad || n == ZGL_BLOB_NULL) return b;
        b.null = false;
        if (n & ZGL_BLOB_BULK) {
            b.bulk = true;
            b.size = n & ~ZGL_BLOB_BULK;
            uint64_t off = u32();
            if (bad || off + b.size > bulkBytes) {
                bad = true;
                return b;
            }
            b.offset = ZGL_OFFSET_BULK + off;
            return b;
        }
        b.size = n;
        // Inline data takes whole words in the stream while size keeps the real length: 5 bytes
        // advance pos by 8. The padding must lie within the command too.
        uint64_t padded = ((uint64_t)n + 3) & ~3ull;
        if (pos + padded > end) {
            bad = true;
            return b;
        }
        b.offset = pos;
        pos += padded;
        return b;
    }
    bool ok() const { return !bad; }
};

namespace {

// Marks the whole stream as lost, which stops zglRendererRun and makes it refuse later batches
// until zglRendererForgetLost. Only the first reason is kept, since later ones may just follow
// from it. This is for broken commands; mistakes an application can make go through zglSetError.
void zglMalformed(ZglRenderer* R, const char* why) {
    if (!R->lost) R->lostReason = why;
    R->lost = true;
}

// Keeps the first error until glGetError collects it, as GL does with an error flag.
void zglSetError(ZglRenderer* R, uint32_t error) {
    if (!R->pendingError) R->pendingError = error;
}

// Whether a width and height are ones the GL could accept: a side larger
// than every image limit of the context is refused here, before the host's
// GL sees it.
bool zglSizeFits(ZglRenderer* R, int64_t width, int64_t height) {
    Context* c = R->current;
    if (!c) return true;  // the GL reports the missing context itself
    // The limits are asked of the GL once per context and then cached. The queries may raise
    // errors of their own, so the error already waiting is taken out first and put back through
    // zglSetError afterwards.
    if (c->maxImageSize < 0) {
        GLint texture = 0, renderbuffer = 0, viewport[2] = {0, 0};
        // The application's own error stays the one it reads next.
        GLenum earlier = R->gl.glGetError ? R->gl.glGetError() : GL_NO_ERROR;
        if (R->gl.glGetIntegerv) {
            R->gl.glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture);
            if (c->version >= 2) R->gl.glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer);
            R->gl.glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport);
        }
        // Clears what the queries raised. The bound of 8 keeps this from looping forever on a GL
        // that reports an error at each call.
        for (int i = 0; i < 8 && R->gl.glGetError && R->gl.glGetError() != GL_NO_ERROR; i++) {}
        if (earlier != GL_NO_ERROR) zglSetError(R, earlier);
        // The largest of the limits counts, because the caller does not say what kind of image it
        // has: a texture limit of 8192 with a renderbuffer limit of 16384 gives 16384. If the GL
        // answered none of them, 4096 is used.
        int32_t m = texture;
        for (GLint v : {renderbuffer, viewport[0], viewport[1]}) m = v > m ? v : m;
        c->maxImageSize = m > 0 ? m : 4096;
    }
    return width >= 0 && height >= 0 && width <= c->maxImageSize && height <= c->maxImageSize;
}

// Without a current context this gives alignment 4 for both directions, the initial value in GL,
// so the result is never null.
const ZglPixelStore* zglPixelStore(ZglRenderer* R) {
    static const ZglPixelStore kDefault{4, 4};
    return R->current ? &R->current->store : &kDefault;
}

// The range was checked when ZglReader::blob decoded it. A null blob has offset 0 and would yield
// the start of the shared block, so callers must test null first.
const void* zglBlobData(ZglRenderer* R, const ZglBlob& b) { return R->shared + b.offset; }

// Accepts 1 to 16777216 bytes. A null blob has size 0 and is refused as well.
bool zglIsText(const ZglBlob& b) { return b.size > 0 && b.size <= (1u << 24); }

// Reply segments: (length word, bytes padded). Each is followed by room the
// GL may overrun if a parameter table here is short of the GL's own.
void* zglReplyArea(ZglRenderer* R, uint32_t size) {
    // The slack has to fit behind the segment but is not counted in replyUsed, so the next segment
    // starts inside it. Reserve all segments of a reply before filling them, since each
    // reservation clears the bytes that follow.
    const uint32_t kSlack = 4096;
    // The length word plus the padded data: a size of 5 needs 4 + 8 = 12 bytes. The length word
    // itself still says 5.
    uint64_t need = 4 + (((uint64_t)size + 3) & ~3ull);
    if (R->replyUsed + need + kSlack > ZGL_REPLY_BYTES) return nullptr;
    uint8_t* at = R->shared + ZGL_OFFSET_REPLY + R->replyUsed;
    memcpy(at, &size, 4);
    memset(at + 4, 0, need - 4 + kSlack);
    R->replyUsed += (uint32_t)need;
    return at + 4;
}

void zglReplyValue(ZglRenderer* R, uint32_t v) { R->ack->value = v; }

// Translates a client name to the host's. Name 0 stays 0, the default object. With bind set, an
// unknown name gets a host object on this first use, since the client picks names without asking
// the renderer; without it the answer is kInvalidName. Programs and shaders are not created here,
// only by createObject.
uint32_t zglMapName(ZglRenderer* R, int ns, uint32_t name, int bind) {
    if (name == 0 || !R->current) return 0;
    Group& g = *R->current->group;
    auto it = g.names[ns].find(name);
    if (it != g.names[ns].end()) return it->second;
    if (!bind) return kInvalidName;
    GLuint host = 0;
    switch (ns) {
    case ZGL_NS_TEXTURE: if (R->gl.glGenTextures) R->gl.glGenTextures(1, &host); break;
    case ZGL_NS_BUFFER: if (R->gl.glGenBuffers) R->gl.glGenBuffers(1, &host); break;
    case ZGL_NS_FRAMEBUFFER: if (R->gl.glGenFramebuffers) R->gl.glGenFramebuffers(1, &host); break;
    case ZGL_NS_RENDERBUFFER: if (R->gl.glGenRenderbuffers) R->gl.glGenRenderbuffers(1, &host); break;
    default: break;
    }
    // Still 0 when the host lacks the function, when generation failed or when the namespace has
    // no generator. No mapping is stored then, so a later bind tries again.
    if (!host) return kInvalidName;
    g.names[ns][name] = host;
    g.reverse[ns][host] = name;
    return host;
}

// The opposite of zglMapName, for names that go back to the client. A host name that the client
// did not create gives 0.
uint32_t clientName(ZglRenderer* R, int ns, uint32_t host) {
    if (!host || !R->current) return 0;
    Group& g = *R->current->group;
    auto it = g.reverse[ns].find(host);
    return it == g.reverse[ns].end() ? 0 : it->second;
}

// The size of one component, or 0 for a type that vertex arrays cannot have here. validArray
// relies on the 0 to refuse such types.
uint32_t typeBytes(uint32_t type) {
    switch (type) {
    case GL_BYTE: case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT: case GL_UNSIGNED_SHORT: case 0x8D61: return 2;
    case GL_FLOAT: case GL_FIXED: case GL_UNSIGNED_INT: case GL_INT: return 4;
    default: return 0;
    }
}

// Bytes one vertex takes in the array without any stride. Normals have three components and point
// sizes one, whatever a.size says, because their GL calls take no size. A colour array of 4
// unsigned bytes gives 4, a position of 3 shorts gives 6.
uint32_t elemBytes(int slot, const Array& a) {
    if (slot == kSlotNormal) return 3 * typeBytes(a.type);
    if (slot == kSlotPointSize) return typeBytes(a.type);
    return (uint32_t)a.size * typeBytes(a.type);
}

// ---- hooks of generated calls ----

void zglHook_glBufferData(ZglRenderer* R, GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    Context* c = R->current;
    if (!c || size < 0) return;
    // The GL refuses a call with another usage value and keeps the old contents, so the copy must
    // stay as it was too.
    if (usage != GL_STATIC_DRAW && usage != GL_DYNAMIC_DRAW && usage != GL_STREAM_DRAW) return;
    uint32_t buffer = target == GL_ARRAY_BUFFER ? c->arrayBuffer : target == GL_ELEMENT_ARRAY_BUFFER ? c->elementBuffer : 0;
    if (!buffer) return;
    std::vector<uint8_t>& v = c->group->buffers[buffer];
    // The old contents and length are replaced even when no data comes, since null data only
    // reserves storage. Filling with zeros gives later index reads defined values.
    v.assign((size_t)size, 0);
    if (data && size) memcpy(v.data(), data, (size_t)size);
}

void zglHook_glBufferSubData(ZglRenderer* R, GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
    Context* c = R->current;
    if (!c || size <= 0 || offset < 0 || !data) return;
    uint32_t buffer = target == GL_ARRAY_BUFFER ? c->arrayBuffer : target == GL_ELEMENT_ARRAY_BUFFER ? c->elementBuffer : 0;
    auto it = c->group->buffers.find(buffer);
    if (!buffer || it == c->group->buffers.end()) return;
    // The GL refuses an update that runs past the end as a whole, so the copy is not changed in
    // part either. The sum is 64-bit and cannot wrap.
    if ((uint64_t)offset + (uint64_t)size > it->second.size()) return;
    memcpy(it->second.data() + offset, data, (size_t)size);
}

// Turns a queried binding from the host's name into the client's, in place. For a pname that is
// not a binding the value stays untouched, so the hooks can call this after any query.
void reverseBinding(ZglRenderer* R, GLenum pname, GLint* v) {
    int ns = -1;
    switch (pname) {
    case GL_TEXTURE_BINDING_2D: case GL_TEXTURE_BINDING_CUBE_MAP: ns = ZGL_NS_TEXTURE; break;
    case GL_ARRAY_BUFFER_BINDING: case GL_ELEMENT_ARRAY_BUFFER_BINDING:
    case GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING: case 0x8896: case 0x8897: case 0x8898: case 0x889A: case 0x889B:
    case 0x889C: case 0x889E:  // ES 1.1 array buffer bindings
        ns = ZGL_NS_BUFFER;
        break;
    case GL_FRAMEBUFFER_BINDING: ns = ZGL_NS_FRAMEBUFFER; break;
    case GL_RENDERBUFFER_BINDING: ns = ZGL_NS_RENDERBUFFER; break;
    case GL_CURRENT_PROGRAM: ns = ZGL_NS_PROGRAM; break;
    default: return;
    }
    *v = (GLint)clientName(R, ns, (uint32_t)*v);
}

void zglHook_glGetIntegerv(ZglRenderer* R, GLenum pname, GLint* data) { reverseBinding(R, pname, data); }
void zglHook_glGetFloatv(ZglRenderer* R, GLenum pname, GLfloat* data) {
    // The value goes through an integer for the lookup and is written back only if the lookup
    // changed it. Otherwise a plain parameter such as 0.5 would come back truncated to 0.
    GLint v = (GLint)*data;
    GLint before = v;
    reverseBinding(R, pname, &v);
    if (v != before) *data = (GLfloat)v;
}
void zglHook_glGetVertexAttribiv(ZglRenderer* R, GLuint, GLenum pname, GLint* params) {
    reverseBinding(R, pname, params);
}
void zglHook_glGetFramebufferAttachmentParameteriv(ZglRenderer* R, GLenum, GLenum, GLenum pname, GLint* params) {
    if (pname != GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME) return;
    GLint type = 0;
    // The object's type decides its namespace; ask for it without disturbing the error state.
    (void)type;
    uint32_t host = (uint32_t)*params;
    uint32_t t = clientName(R, ZGL_NS_TEXTURE, host), rb = clientName(R, ZGL_NS_RENDERBUFFER, host);
    *params = (GLint)(t ? t : rb);
}

// ---- hand-written calls ----

#define ZGL_NEED_CONTEXT()            \
    if (!R->current) return;          \
    Context* c = R->current;          \
    (void)c;

// The client library handles the calls listed below without sending them, so their opcodes do not
// belong in a well-formed stream and one of them ends it.
void zglManualNever(ZglRenderer* R, ZglReader&) { zglMalformed(R, "a call the client answers itself"); }
#define ZGL_NEVER(name) \
    void zglManual_##name(ZglRenderer* R, ZglReader& r) { zglManualNever(R, r); }
ZGL_NEVER(glGenBuffers)
ZGL_NEVER(glGenTextures)
ZGL_NEVER(glGenFramebuffers)
ZGL_NEVER(glGenRenderbuffers)
ZGL_NEVER(glGetPointerv)
ZGL_NEVER(glGetVertexAttribPointerv)
ZGL_NEVER(glShaderBinary)
ZGL_NEVER(glFlush)

void deleteNames(ZglRenderer* R, ZglReader& r, int ns) {
    uint32_t n = r.u32();
    ZglBlob b = r.blob();
    // The product is 64-bit on purpose: in 32 bits, n = 0x40000001 times 4 would wrap to 4 and
    // pass for a 4-byte blob.
    if (!r.ok() || b.null || (uint64_t)n * 4 > b.size) return zglMalformed(R, "delete: names");
    ZGL_NEED_CONTEXT();
    Group& g = *c->group;
    std::vector<GLuint> hosts;
    const uint8_t* p = (const uint8_t*)zglBlobData(R, b);
    for (uint32_t i = 0; i < n; i++) {
        uint32_t name;
        memcpy(&name, p + 4 * i, 4);
        auto it = g.names[ns].find(name);
        // Unknown names and 0 are skipped in silence, as GL does. A name listed twice is found
        // only the first time, because its mapping is erased below.
        if (it == g.names[ns].end()) continue;
        uint32_t host = it->second;
        hosts.push_back(host);
        g.reverse[ns].erase(host);
        g.names[ns].erase(it);
        // Deleting a buffer also unbinds it from the current context, so the mirrored bindings
        // must follow. Arrays that used it fall back to buffer 0, which has no entry in
        // Group::buffers, and arraysCover then refuses a draw that still has such an array
        // enabled.
        if (ns == ZGL_NS_BUFFER) {
            g.buffers.erase(host);
            if (c->arrayBuffer == host) c->arrayBuffer = 0;
            if (c->elementBuffer == host) c->elementBuffer = 0;
            for (Array& a : c->arrays)
                if (!a.client && a.buffer == host) a.buffer = 0;
        }
    }
    // The host objects go in a single call once the maps no longer mention them. When none of the
    // names was known there is nothing to pass on.
    if (hosts.empty()) return;
    GLsizei count = (GLsizei)hosts.size();
    switch (ns) {
    case ZGL_NS_TEXTURE: if (R->gl.glDeleteTextures) R->gl.glDeleteTextures(count, hosts.data()); break;
    case ZGL_NS_BUFFER: if (R->gl.glDeleteBuffers) R->gl.glDeleteBuffers(count, hosts.data()); break;
    case ZGL_NS_FRAMEBUFFER: if (R->gl.glDeleteFramebuffers) R->gl.glDeleteFramebuffers(count, hosts.data()); break;
    case ZGL_NS_RENDERBUFFER: if (R->gl.glDeleteRenderbuffers) R->gl.glDeleteRenderbuffers(count, hosts.data()); break;
    default: break;
    }
}
void zglManual_glDeleteBuffers(ZglRenderer* R, ZglReader& r) { deleteNames(R, r, ZGL_NS_BUFFER); }
void zglManual_glDeleteTextures(ZglRenderer* R, ZglReader& r) { deleteNames(R, r, ZGL_NS_TEXTURE); }
void zglManual_glDeleteFramebuffers(ZglRenderer* R, ZglReader& r) { deleteNames(R, r, ZGL_NS_FRAMEBUFFER); }
void zglManual_glDeleteRenderbuffers(ZglRenderer* R, ZglReader& r) { deleteNames(R, r, ZGL_NS_RENDERBUFFER); }

// Records a shader or program under the name the client chose. That name must be nonzero and
// unused, and because deleteObject keeps mappings, a deleted name counts as used. If the host
// created nothing there is no mapping, and later calls with the name reach the GL as kInvalidName.
void createObject(ZglRenderer* R, uint32_t name, GLuint host) {
    Group& g = *R->current->group;
    if (!name || g.names[ZGL_NS_PROGRAM].count(name)) return zglMalformed(R, "create: name in use");
    if (!host) return;
    g.names[ZGL_NS_PROGRAM][name] = host;
    g.reverse[ZGL_NS_PROGRAM][host] = name;
}

void zglManual_glCreateShader(ZglRenderer* R, ZglReader& r) {
    // Declarators are evaluated from left to right, so the order here is the order of the words in
    // the stream. Moving these reads into the arguments of a function call would leave their order
    // open.
    uint32_t name = r.u32(), type = r.u32();
    if (!r.ok()) return zglMalformed(R, "glCreateShader");
    ZGL_NEED_CONTEXT();
    createObject(R, name, R->gl.glCreateShader ? R->gl.glCreateShader(type) : 0);
}

void zglManual_glCreateProgram(ZglRenderer* R, ZglReader& r) {
    uint32_t name = r.u32();
    if (!r.ok()) return zglMalformed(R, "glCreateProgram");
    ZGL_NEED_CONTEXT();
    createObject(R, name, R->gl.glCreateProgram ? R->gl.glCreateProgram() : 0);
}

void deleteObject(ZglRenderer* R, ZglReader& r, bool program) {
    uint32_t name = r.u32();
    if (!r.ok()) return zglMalformed(R, "delete object");
    ZGL_NEED_CONTEXT();
    if (!name) return;
    // A name without a mapping becomes kInvalidName, so the GL itself reports the wrong name. Name
    // 0 has already returned above, as GL ignores it.
    uint32_t host = zglMapName(R, ZGL_NS_PROGRAM, name, 0);
    if (program && R->gl.glDeleteProgram) R->gl.glDeleteProgram(host);
    if (!program && R->gl.glDeleteShader) R->gl.glDeleteShader(host);
    // The GL keeps an attached shader or a current program alive under its
    // name, so the mapping stays.
}
void zglManual_glDeleteProgram(ZglRenderer* R, ZglReader& r) { deleteObject(R, r, true); }
void zglManual_glDeleteShader(ZglRenderer* R, ZglReader& r) { deleteObject(R, r, false); }

void zglManual_glBindBuffer(ZglRenderer* R, ZglReader& r) {
    uint32_t target = r.u32(), name = r.u32();
    if (!r.ok()) return zglMalformed(R, "glBindBuffer");
    ZGL_NEED_CONTEXT();
    if (target != GL_ARRAY_BUFFER && target != GL_ELEMENT_ARRAY_BUFFER) {
        if (R->gl.glBindBuffer) R->gl.glBindBuffer(target, 0);  // the GL's own error
        return;
    }
    // The first bind of a name creates the host buffer. Failure to do so is reported as lack of
    // memory, and both the GL's binding and the mirrored one stay as they were.
    uint32_t host = zglMapName(R, ZGL_NS_BUFFER, name, 1);
    if (host == kInvalidName) return zglSetError(R, GL_OUT_OF_MEMORY);
    R->gl.glBindBuffer(target, host);
    if (target == GL_ARRAY_BUFFER) c->arrayBuffer = host;
    else c->elementBuffer = host;
    // emplace leaves an existing entry alone, so binding a buffer again keeps its data. A new
    // buffer gets an empty entry, which makes reads from it fail the length checks until
    // glBufferData fills it.
    if (host) c->group->buffers.emplace(host, std::vector<uint8_t>());
}

void zglManual_glPixelStorei(ZglRenderer* R, ZglReader& r) {
    uint32_t pname = r.u32();
    int32_t param = (int32_t)r.u32();
    if (!r.ok()) return zglMalformed(R, "glPixelStorei");
    ZGL_NEED_CONTEXT();
    R->gl.glPixelStorei(pname, param);
    // The GL ignores other alignments, so they must not reach the mirror. readFrame restores the
    // pack alignment from it, and a wrong value would change the size computed for images.
    bool valid = param == 1 || param == 2 || param == 4 || param == 8;
    if (valid && pname == GL_UNPACK_ALIGNMENT) c->store.unpackAlignment = param;
    if (valid && pname == GL_PACK_ALIGNMENT) c->store.packAlignment = param;
}

void enableAttrib(ZglRenderer* R, ZglReader& r, bool on) {
    uint32_t index = r.u32();
    if (!r.ok()) return zglMalformed(R, "attribute array");
    ZGL_NEED_CONTEXT();
    if (on) R->gl.glEnableVertexAttribArray(index);
    else R->gl.glDisableVertexAttribArray(index);
    // The GL has seen the index in either case and reports one beyond its limit. The test keeps
    // the write within the generic slots, so that index 16 does not enable the fixed-function
    // vertex array.
    if (index < kAttribs) c->arrays[index].enabled = on;
}
void zglManual_glEnableVertexAttribArray(ZglRenderer* R, ZglReader& r) { enableAttrib(R, r, true); }
void zglManual_glDisableVertexAttribArray(ZglRenderer* R, ZglReader& r) { enableAttrib(R, r, false); }

// Maps a fixed-function array name to its slot. Texture coordinates depend on the client's active
// unit: with unit 2 active the slot is 20 + 2 = 22. An unknown name gives -1 and changes no
// mirrored state.
int slotForClientState(Context* c, uint32_t array) {
    switch (array) {
    case GL_VERTEX_ARRAY: return kSlotVertex;
    case GL_NORMAL_ARRAY: return kSlotNormal;
    case GL_COLOR_ARRAY: return kSlotColor;
    case 0x8B9C: return kSlotPointSize;
    case GL_TEXTURE_COORD_ARRAY: return kSlotTexCoord0 + (int)c->clientActiveTexture;
    default: return -1;
    }
}

void enableClientState(ZglRenderer* R, ZglReader& r, bool on) {
    uint32_t array = r.u32();
    if (!r.ok()) return zglMalformed(R, "client state");
    ZGL_NEED_CONTEXT();
    if (!R->gl.glEnableClientState || !R->gl.glDisableClientState) return;
    if (on) R->gl.glEnableClientState(array);
    else R->gl.glDisableClientState(array);
    int slot = slotForClientState(c, array);
    // These arrays exist only in ES 1 contexts. arraysCover looks at the fixed slots for version 1
    // and at the generic ones for version 2.
    if (slot >= 0 && c->version == 1) c->arrays[slot].enabled = on;
}
void zglManual_glEnableClientState(ZglRenderer* R, ZglReader& r) { enableClientState(R, r, true); }
void zglManual_glDisableClientState(ZglRenderer* R, ZglReader& r) { enableClientState(R, r, false); }

void zglManual_glClientActiveTexture(ZglRenderer* R, ZglReader& r) {
    uint32_t texture = r.u32();
    if (!r.ok()) return zglMalformed(R, "glClientActiveTexture");
    ZGL_NEED_CONTEXT();
    if (!R->gl.glClientActiveTexture) return;
    R->gl.glClientActiveTexture(texture);
    // Only a unit the slots can hold is remembered. An out-of-range value leaves the previous unit
    // in place.
    if (texture >= GL_TEXTURE0 && texture < GL_TEXTURE0 + kTexUnits) c->clientActiveTexture = texture - GL_TEXTURE0;
}

// Points the GL's array of a slot at data (an offset when a buffer is bound).
void hostPointer(ZglRenderer* R, Context* c, int slot, int32_t size, uint32_t type, bool normalized, int32_t stride,
                 const void* pointer) {
    if (slot < kAttribs) {
        R->gl.glVertexAttribPointer((GLuint)slot, size, type, normalized, stride, pointer);
        return;
    }
    switch (slot) {
    case kSlotVertex: if (R->gl.glVertexPointer) R->gl.glVertexPointer(size, type, stride, pointer); break;
    case kSlotNormal: if (R->gl.glNormalPointer) R->gl.glNormalPointer(type, stride, pointer); break;
    case kSlotColor: if (R->gl.glColorPointer) R->gl.glColorPointer(size, type, stride, pointer); break;
    case kSlotPointSize:
        if (R->gl.glPointSizePointerOES) R->gl.glPointSizePointerOES(type, stride, pointer);
        break;
    default:
        // glTexCoordPointer works on the active client unit, so the slot's unit is selected for
        // the call and the application's own is put back. Without that step, its next texture
        // coordinate call would go to the wrong unit.
        if (R->gl.glTexCoordPointer && R->gl.glClientActiveTexture) {
            R->gl.glClientActiveTexture(GL_TEXTURE0 + (uint32_t)(slot - kSlotTexCoord0));
            R->gl.glTexCoordPointer(size, type, stride, pointer);
            R->gl.glClientActiveTexture(GL_TEXTURE0 + c->clientActiveTexture);
        }
        break;
    }
}

// Checks the layout words before an array is stored, so that elemBytes never gives 0 for it and
// the stride is never negative. The size is not looked at for normals and point sizes, where it
// has no meaning.
bool validArray(int slot, int32_t size, uint32_t type, int32_t stride) {
    if (stride < 0 || typeBytes(type) == 0) return false;
    if (slot == kSlotNormal || slot == kSlotPointSize) return true;
    return size >= 1 && size <= 4;
}

// Common part of the array pointer calls. It stores the layout in the context and hands a buffer
// array to the GL at once; a client array is only noted, and its data comes later through
// clientArray. expectFirst and expectLast limit the slots the calling command may name.
void setPointer(ZglRenderer* R, ZglReader& r, int expectFirst, int expectLast) {
    uint32_t slot = r.u32();
    int32_t size = (int32_t)r.u32();
    uint32_t type = r.u32();
    bool normalized = (r.u32() & 0xFF) != 0;
    int32_t stride = (int32_t)r.u32();
    uint32_t offset = r.u32();
    bool client = r.u32() != 0;
    if (!r.ok()) return zglMalformed(R, "array pointer");
    ZGL_NEED_CONTEXT();
    // A slot with the top bit set turns negative in the cast and falls below expectFirst. For
    // generic attributes the index comes from the application, so a wrong one is a GL error; the
    // fixed slots are chosen by the client library, so a wrong one means a broken stream.
    if ((int)slot < expectFirst || (int)slot > expectLast) {
        if (expectFirst == 0) return zglSetError(R, GL_INVALID_VALUE);
        return zglMalformed(R, "array pointer: slot");
    }
    if (!validArray((int)slot, size, type, stride)) {
        // Let the GL give its own error; nothing changes.
        hostPointer(R, c, (int)slot, size, type, normalized, stride, nullptr);
        return;
    }
    Array& a = c->arrays[slot];
    a.size = size;
    a.type = type;
    a.stride = stride;
    // With no array buffer bound the pointer cannot be a buffer offset, so the array counts as
    // client memory whatever the flag said.
    a.client = client || c->arrayBuffer == 0;
    a.buffer = a.client ? 0 : c->arrayBuffer;
    a.offset = offset;
    // Data supplied for the former layout must not count for this one. A draw with this array in
    // client memory needs a new clientArray first.
    a.suppliedAt = 0;
    if (!a.client) hostPointer(R, c, (int)slot, size, type, normalized, stride, (const void*)(uintptr_t)offset);
}
void zglManual_glVertexAttribPointer(ZglRenderer* R, ZglReader& r) { setPointer(R, r, 0, kAttribs - 1); }
void zglManual_glVertexPointer(ZglRenderer* R, ZglReader& r) { setPointer(R, r, kSlotVertex, kSlotVertex); }
void zglManual_glNormalPointer(ZglRenderer* R, ZglReader& r) { setPointer(R, r, kSlotNormal, kSlotNormal); }
void zglManual_glColorPointer(ZglRenderer* R, ZglReader& r) { setPointer(R, r, kSlotColor, kSlotColor); }
void zglManual_glPointSizePointerOES(ZglRenderer* R, ZglReader& r) {
    setPointer(R, r, kSlotPointSize, kSlotPointSize);
}
void zglManual_glTexCoordPointer(ZglRenderer* R, ZglReader& r) { setPointer(R, r, kSlotTexCoord0, kSlots - 1); }

// Receives the part of a client-memory array that the next draw reads and points the GL at it
// inside the shared block. It must come after the pointer call and before the draw, because the
// draw compares suppliedAt with the current drawCounter.
void clientArray(ZglRenderer* R, ZglReader& r) {
    uint32_t slot = r.u32();
    int32_t size = (int32_t)r.u32();
    uint32_t type = r.u32();
    bool normalized = (r.u32() & 0xFF) != 0;
    int32_t stride = (int32_t)r.u32();
    uint32_t lo = r.u32();
    ZglBlob b = r.blob();
    if (!r.ok() || b.null || slot >= kSlots || !validArray((int)slot, size, type, stride))
        return zglMalformed(R, "client array");
    ZGL_NEED_CONTEXT();
    Array& a = c->arrays[slot];
    a.size = size;
    a.type = type;
    a.stride = stride;
    a.client = true;
    a.buffer = 0;
    a.suppliedAt = R->drawCounter;
    a.lo = lo;
    a.length = b.size;
    // A stride of 0 means tightly packed. Three floats without a stride give 12 bytes a vertex, so
    // with lo 100 the address passed to the GL lies 1200 bytes before the data.
    uint64_t eff = stride ? (uint64_t)stride : elemBytes((int)slot, a);
    // The GL reads vertex i at pointer + i * stride: the address given is
    // lo vertices before the first byte supplied, so that vertex lo is that
    // byte. It is only an address (the draw checks that the GL reads
    // vertices lo.. within the data), and one that must exist.
    uintptr_t data = (uintptr_t)zglBlobData(R, b);
    // The division tests whether lo * eff is greater than the data's address without computing a
    // product that could overflow. Clearing suppliedAt makes the next draw fail in arraysCover if
    // the array is enabled.
    if (eff && lo > data / eff) {
        a.suppliedAt = 0;
        return zglSetError(R, GL_INVALID_VALUE);
    }
    const void* base = (const void*)(data - (uintptr_t)lo * eff);
    // While an array buffer is bound, the GL takes a pointer as an offset into that buffer. It is
    // unbound for the call and then bound again, so c->arrayBuffer stays true.
    if (R->gl.glBindBuffer) R->gl.glBindBuffer(GL_ARRAY_BUFFER, 0);
    hostPointer(R, c, (int)slot, size, type, normalized, stride, base);
    if (R->gl.glBindBuffer) R->gl.glBindBuffer(GL_ARRAY_BUFFER, c->arrayBuffer);
}

// Every enabled array must hold vertices lo..hi.
bool arraysCover(ZglRenderer* R, Context* c, uint32_t lo, uint32_t hi) {
    // ES 2 contexts draw from slots 0..15, ES 1 contexts from 16..27. Disabled arrays are passed
    // over because the GL does not read them. Callers must pass lo <= hi.
    int first = c->version == 2 ? 0 : kSlotVertex, last = c->version == 2 ? kAttribs : kSlots;
    for (int s = first; s < last; s++) {
        Array& a = c->arrays[s];
        if (!a.enabled) continue;
        uint64_t elem = elemBytes(s, a);
        uint64_t stride = a.stride ? (uint64_t)a.stride : elem;
        if (a.client) {
            // Data left from an earlier draw has another stamp and is refused. As a.lo <= lo <= hi
            // holds after this test, the subtraction below cannot wrap.
            if (a.suppliedAt != R->drawCounter || a.lo > lo) return false;
            // The last vertex needs only its element, not a full stride. With a.lo 100, hi 199,
            // stride 32 and 12-byte elements, 99 * 32 + 12 = 3180 bytes are enough.
            if ((uint64_t)(hi - a.lo) * stride + elem > a.length) return false;
        } else {
            auto it = c->group->buffers.find(a.buffer);
            if (it == c->group->buffers.end()) return false;
            // The same rule counted from the buffer's start, with offset added. The arithmetic is
            // 64-bit, so large offsets and indices do not wrap into a small sum.
            if (a.offset + (uint64_t)hi * stride + elem > it->second.size()) return false;
        }
    }
    return true;
}

void zglManual_glDrawArrays(ZglRenderer* R, ZglReader& r) {
    uint32_t mode = r.u32();
    int32_t first = (int32_t)r.u32(), count = (int32_t)r.u32();
    if (!r.ok()) return zglMalformed(R, "glDrawArrays");
    ZGL_NEED_CONTEXT();
    // The destructor runs on each return below, so the supplied arrays expire even when the draw
    // is refused. A draw that left the counter alone would let the next one reuse old client data.
    struct NextDraw {
        ZglRenderer* R;
        ~NextDraw() { R->drawCounter++; }
    } next{R};
    if (first < 0 || count < 0) return zglSetError(R, GL_INVALID_VALUE);
    if (count > kMaxDrawVertices) return zglSetError(R, GL_OUT_OF_MEMORY);
    // The count must be tested first: with first 0 and count 0 the last vertex would wrap to
    // 0xFFFFFFFF. With a positive count the sum fits 32 bits, since first is below 2^31 and count
    // at most 2^24.
    if (count > 0 && !arraysCover(R, c, (uint32_t)first, (uint32_t)first + (uint32_t)count - 1))
        return zglSetError(R, GL_INVALID_OPERATION);
    R->gl.glDrawArrays(mode, first, count);
}

void zglManual_glDrawElements(ZglRenderer* R, ZglReader& r) {
    uint32_t mode = r.u32();
    int32_t count = (int32_t)r.u32();
    uint32_t type = r.u32(), offset = r.u32();
    ZglBlob b = r.blob();
    if (!r.ok()) return zglMalformed(R, "glDrawElements");
    ZGL_NEED_CONTEXT();
    // Bytes per index; 0 marks a type that is not an index type and becomes GL_INVALID_ENUM below.
    uint32_t size = type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : type == GL_UNSIGNED_INT ? 4 : 0;
    // Arrays supplied for this draw count for it only.
    struct NextDraw {
        ZglRenderer* R;
        ~NextDraw() { R->drawCounter++; }
    } next{R};
    if (count < 0) return zglSetError(R, GL_INVALID_VALUE);
    if (!size) return zglSetError(R, GL_INVALID_ENUM);
    if (count > kMaxDrawVertices) return zglSetError(R, GL_OUT_OF_MEMORY);
    uint64_t bytes = (uint64_t)count * size;
    // The indices are copied out of the shared block first: the client could
    // change them between the check and the draw.
    const uint8_t* src;
    // With an element buffer bound, offset is a position in that buffer and the indices are read
    // from the decoder's copy. Otherwise they come in the blob. A range past the buffer's end is
    // an application error, while a blob that is too short for count is a broken stream.
    if (c->elementBuffer) {
        auto it = c->group->buffers.find(c->elementBuffer);
        if (it == c->group->buffers.end() || offset + bytes > it->second.size())
            return zglSetError(R, GL_INVALID_OPERATION);
        src = it->second.data() + offset;
    } else {
        if (b.null || b.size < bytes) return count ? zglMalformed(R, "glDrawElements: indices") : void();
        src = (const uint8_t*)zglBlobData(R, b);
    }
    R->indices.assign(src, src + bytes);
    // Starting from the extremes lets the first index set both. Indices 7, 3, 9 give lo 3 and hi
    // 9, and the arrays are then checked for just those vertices. With a count of 0 these start
    // values remain, which is why the check is skipped then.
    uint32_t lo = 0xFFFFFFFFu, hi = 0;
    for (int32_t i = 0; i < count; i++) {
        uint32_t v;
        if (size == 1) v = R->indices[i];
        else if (size == 2) {
            uint16_t s;
            memcpy(&s, &R->indices[2 * (size_t)i], 2);
            v = s;
        } else memcpy(&v, &R->indices[4 * (size_t)i], 4);
        if (v < lo) lo = v;
        if (v > hi) hi = v;
    }
    bool covered = count == 0 || arraysCover(R, c, lo, hi);
    if (!covered) return zglSetError(R, GL_INVALID_OPERATION);
    // Either the offset into the bound buffer or the private copy goes to the GL. For client
    // indices it thus draws with the same values that were just checked.
    R->gl.glDrawElements(mode, count, type,
                         c->elementBuffer ? (const void*)(uintptr_t)offset : (const void*)R->indices.data());
}

void zglManual_glShaderSource(ZglRenderer* R, ZglReader& r) {
    uint32_t shader = r.u32(), count = r.u32();
    ZglBlob b = r.blob();
    if (!r.ok() || b.null || count > (1u << 20)) return zglMalformed(R, "glShaderSource");
    ZGL_NEED_CONTEXT();
    const uint8_t* p = (const uint8_t*)zglBlobData(R, b);
    std::vector<std::string> parts;
    uint64_t at = 0;
    // The blob packs each string as a length word and its bytes padded to a word. A 5-byte string
    // takes 4 + 8 = 12 bytes, so the next length word is at offset 12. Both the length word and
    // the text are tested against the blob's size before they are read.
    for (uint32_t i = 0; i < count; i++) {
        uint32_t n;
        if (at + 4 > b.size) return zglMalformed(R, "glShaderSource: strings");
        memcpy(&n, p + at, 4);
        if (at + 4 + n > b.size) return zglMalformed(R, "glShaderSource: strings");
        parts.emplace_back((const char*)p + at + 4, n);
        at += 4 + (((uint64_t)n + 3) & ~3ull);
    }
    std::vector<const GLchar*> ptrs;
    std::vector<GLint> lens;
    // The pointers are collected only after parts is complete, because growing the vector moves
    // the strings and can move their characters. Lengths are passed along, so the text may contain
    // zero bytes.
    for (auto& s : parts) {
        ptrs.push_back(s.c_str());
        lens.push_back((GLint)s.size());
    }
    R->gl.glShaderSource(zglMapName(R, ZGL_NS_PROGRAM, shader, 0), (GLsizei)count, ptrs.data(), lens.data());
}

void zglManual_glGetError(ZglRenderer* R, ZglReader&) {
    // One error is returned per call, as in GL. While the decoder has one of its own the GL is not
    // asked, so an error waiting there comes with the next call.
    uint32_t e = R->pendingError;
    R->pendingError = 0;
    if (!e && R->current) e = R->gl.glGetError();
    zglReplyValue(R, e);
}

void zglManual_glFinish(ZglRenderer* R, ZglReader&) {
    if (R->current) R->gl.glFinish();
}

void zglManual_glGetString(ZglRenderer* R, ZglReader& r) {
    uint32_t name = r.u32();
    if (!r.ok()) return zglMalformed(R, "glGetString");
    ZGL_NEED_CONTEXT();
    const char* s = (const char*)R->gl.glGetString(name);
    if (!s) return zglReplyValue(R, 0);
    // The length is capped at 1 MiB. The segment holds the characters without a terminating zero,
    // since its length word gives their number. The value 1 in the ack tells a string from the
    // null answer, 0.
    uint32_t n = (uint32_t)strnlen(s, 1 << 20);
    void* out = zglReplyArea(R, n);
    if (!out) return zglSetError(R, GL_OUT_OF_MEMORY);
    memcpy(out, s, n);
    zglReplyValue(R, 1);
}

void zglManual_glGetAttachedShaders(ZglRenderer* R, ZglReader& r) {
    uint32_t program = r.u32(), maxCount = r.u32();
    // The limit matches the array below, which the GL fills with up to maxCount names. A larger
    // number ends the stream.
    if (!r.ok() || maxCount > 64) return zglMalformed(R, "glGetAttachedShaders");
    ZGL_NEED_CONTEXT();
    GLuint shaders[64];
    GLsizei n = 0;
    R->gl.glGetAttachedShaders(zglMapName(R, ZGL_NS_PROGRAM, program, 0), (GLsizei)maxCount, &n, shaders);
    if (n < 0 || (uint32_t)n > maxCount) n = 0;
    // The client knows only its own names, so each host name is translated before it goes out. The
    // reply has two segments: the count, then the names.
    for (GLsizei i = 0; i < n; i++) shaders[i] = clientName(R, ZGL_NS_PROGRAM, shaders[i]);
    void* a = zglReplyArea(R, 4);
    void* b = zglReplyArea(R, (uint32_t)n * 4);
    if (!a || !b) return zglSetError(R, GL_OUT_OF_MEMORY);
    memcpy(a, &n, 4);
    memcpy(b, shaders, (size_t)n * 4);
}

// The number of values a uniform has is its type's; the GL writes that many
// into a buffer marked beforehand, and the marks left show how many it wrote.
void getUniform(ZglRenderer* R, ZglReader& r, bool floats) {
    uint32_t program = r.u32();
    int32_t location = (int32_t)r.u32();
    if (!r.ok()) return zglMalformed(R, "glGetUniform");
    ZGL_NEED_CONTEXT();
    uint32_t values[64];
    const uint32_t kMark = 0x7FA5A5A5u;
    for (uint32_t& v : values) v = kMark;
    GLuint host = zglMapName(R, ZGL_NS_PROGRAM, program, 0);
    if (floats) R->gl.glGetUniformfv(host, location, (GLfloat*)values);
    else R->gl.glGetUniformiv(host, location, (GLint*)values);
    // The largest uniform, a 4x4 matrix, has 16 values. For a vec3 words 0..2 are written and
    // 3..15 keep the mark, so n ends at 3 and 12 bytes are returned. If the GL refused the query,
    // n reaches 0 and the segment is empty.
    uint32_t n = 16;
    while (n > 0 && values[n - 1] == kMark) n--;
    void* out = zglReplyArea(R, n * 4);
    if (!out) return zglSetError(R, GL_OUT_OF_MEMORY);
    memcpy(out, values, n * 4);
}
void zglManual_glGetUniformfv(ZglRenderer* R, ZglReader& r) { getUniform(R, r, true); }
void zglManual_glGetUniformiv(ZglRenderer* R, ZglReader& r) { getUniform(R, r, false); }

}  // namespace

#include "zavGLRendererGen.inc"

// ---- EGL ----

namespace {

// Call this directly after the EGL call it reports. eglGetError describes the latest EGL call of
// the thread, so another one in between would replace the error.
void eglResult(ZglRenderer* R, bool ok) {
    R->ack->value = ok ? 1 : 0;
    R->ack->eglError = ok ? EGL_SUCCESS : (uint32_t)eglGetError();
}

// For errors the renderer finds itself; EGL was not called and has no error to report.
void eglFailWith(ZglRenderer* R, EGLint error) {
    R->ack->value = 0;
    R->ack->eglError = (uint32_t)error;
}

// Only configurations that chooseConfig has returned are known, so an id from elsewhere gives null
// and the caller answers EGL_BAD_CONFIG.
EGLConfig findConfig(ZglRenderer* R, uint32_t id) {
    auto it = R->configs.find(id);
    return it == R->configs.end() ? nullptr : it->second;
}

void chooseConfig(ZglRenderer* R, ZglReader& r) {
    uint32_t size = r.u32(), want = r.u32();
    ZglBlob b = r.blob();
    if (!r.ok() || size > 4096) return zglMalformed(R, "eglChooseConfig");
    std::vector<EGLint> attribs;
    if (!b.null) {
        uint32_t n = b.size / 4;
        const uint8_t* p = (const uint8_t*)zglBlobData(R, b);
        bool ended = false;
        // Walks the key and value pairs up to EGL_NONE. A list that stops before it, or after a
        // key without its value, leaves ended false and is refused below, so EGL is not handed a
        // list the client left open.
        for (uint32_t i = 0; i + 1 < n + 1 && i < n; i += 2) {
            EGLint key, value = 0;
            memcpy(&key, p + 4 * i, 4);
            if (key == EGL_NONE) {
                ended = true;
                break;
            }
            if (i + 1 >= n) break;
            memcpy(&value, p + 4 * (i + 1), 4);
            // Window surfaces are pbuffers here.
            if (key == EGL_SURFACE_TYPE && value != EGL_DONT_CARE) {
                // The window and pixmap bits are replaced by the pbuffer bit, so a request for
                // EGL_WINDOW_BIT alone asks the host for EGL_PBUFFER_BIT. getConfigAttrib makes
                // the reverse change when the client reads the type back.
                if (value & EGL_WINDOW_BIT) value = (value & ~(EGL_WINDOW_BIT | EGL_PIXMAP_BIT)) | EGL_PBUFFER_BIT;
            }
            if (key == EGL_NATIVE_RENDERABLE || key == EGL_NATIVE_VISUAL_TYPE) continue;
            attribs.push_back(key);
            attribs.push_back(value);
        }
        if (!ended) return zglMalformed(R, "eglChooseConfig: attributes");
    }
    // EGL's default surface type is the window: here that is a pbuffer too.
    bool typed = false;
    for (size_t i = 0; i + 1 < attribs.size(); i += 2) typed = typed || attribs[i] == EGL_SURFACE_TYPE;
    if (!typed) {
        attribs.push_back(EGL_SURFACE_TYPE);
        attribs.push_back(EGL_PBUFFER_BIT);
    }
    attribs.push_back(EGL_NONE);
    std::vector<EGLConfig> found(4096);
    EGLint count = 0;
    bool ok = eglChooseConfig(R->display, attribs.data(), found.data(), 4096, &count) == EGL_TRUE;
    eglResult(R, ok);
    if (!ok) count = 0;
    uint32_t n = 0;
    std::vector<uint32_t> ids;
    for (EGLint i = 0; i < count; i++) {
        EGLint id = 0, type = 0;
        eglGetConfigAttrib(R->display, found[(size_t)i], EGL_CONFIG_ID, &id);
        eglGetConfigAttrib(R->display, found[(size_t)i], EGL_SURFACE_TYPE, &type);
        // createSurface makes pbuffers only, so a configuration without them would be of no use
        // later. The others are remembered by id, which is how the client names them from then on.
        if (!(type & EGL_PBUFFER_BIT)) continue;
        R->configs[(uint32_t)id] = found[(size_t)i];
        ids.push_back((uint32_t)id);
    }
    n = (uint32_t)ids.size();
    if (want && n > size) n = size;
    uint32_t total = (uint32_t)ids.size();
    void* a = zglReplyArea(R, 4);
    void* c = zglReplyArea(R, want ? n * 4 : 0);
    if (!a || !c) return eglFailWith(R, EGL_BAD_ALLOC);
    // With want set the client gets as many ids as it has room for, otherwise just the total. With
    // 30 matches and a size of 10, it is told 10 and gets 10 ids, or is told 30 and gets an empty
    // second segment.
    uint32_t reported = want ? n : total;
    memcpy(a, &reported, 4);
    if (want && n) memcpy(c, ids.data(), (size_t)n * 4);
}

void getConfigAttrib(ZglRenderer* R, ZglReader& r) {
    uint32_t id = r.u32();
    EGLint attribute = (EGLint)r.u32();
    if (!r.ok()) return zglMalformed(R, "eglGetConfigAttrib");
    EGLConfig config = findConfig(R, id);
    if (!config) return eglFailWith(R, EGL_BAD_CONFIG);
    EGLint value = 0;
    bool ok = eglGetConfigAttrib(R->display, config, attribute, &value) == EGL_TRUE;
    eglResult(R, ok);
    // Window surfaces are pbuffers on this side, so a configuration that has pbuffers is reported
    // as fit for windows as well.
    if (ok && attribute == EGL_SURFACE_TYPE && (value & EGL_PBUFFER_BIT)) value |= EGL_WINDOW_BIT;
    void* out = zglReplyArea(R, 4);
    if (out) memcpy(out, &value, 4);
}

// Hides a destroyed context that remains in the map only because it is current. makeCurrent looks
// that one up itself.
Context* findContext(ZglRenderer* R, uint32_t id) {
    auto it = R->contexts.find(id);
    return it == R->contexts.end() || it->second->destroyed ? nullptr : it->second.get();
}

Surface* findSurface(ZglRenderer* R, uint32_t id) {
    auto it = R->surfaces.find(id);
    return it == R->surfaces.end() || it->second->destroyed ? nullptr : it->second.get();
}

void createContext(ZglRenderer* R, ZglReader& r) {
    uint32_t id = r.u32(), configId = r.u32(), shareId = r.u32(), version = r.u32();
    // The client assigns ids, so 0 or an id still in the map means a broken stream. Limits and bad
    // configurations are ordinary EGL failures and leave the stream running.
    if (!r.ok() || !id || R->contexts.count(id)) return zglMalformed(R, "eglCreateContext");
    if (R->contexts.size() >= kMaxObjects) return eglFailWith(R, EGL_BAD_ALLOC);
    EGLConfig config = findConfig(R, configId);
    if (!config) return eglFailWith(R, EGL_BAD_CONFIG);
    Context* share = shareId ? findContext(R, shareId) : nullptr;
    if (shareId && !share) return eglFailWith(R, EGL_BAD_CONTEXT);
    if (version != 1 && version != 2) return eglFailWith(R, EGL_BAD_MATCH);
    const EGLint attribs[] = {EGL_CONTEXT_CLIENT_VERSION, (EGLint)version, EGL_NONE};
    // eglCreateContext creates a context for the API bound to the thread, so this must come first.
    eglBindAPI(EGL_OPENGL_ES_API);
    EGLContext host = eglCreateContext(R->display, config, share ? share->host : EGL_NO_CONTEXT, attribs);
    if (host == EGL_NO_CONTEXT) return eglResult(R, false);
    auto c = std::make_unique<Context>();
    c->id = id;
    c->host = host;
    c->version = (int)version;
    // A context that shares objects uses the same Group, so a texture or buffer name means the
    // same host object in both. The Group goes with the last context that holds it.
    c->group = share ? share->group : std::make_shared<Group>();
    R->contexts[id] = std::move(c);
    eglResult(R, true);
}

// Objects destroyed while current go when they stop being current.
void releaseDestroyed(ZglRenderer* R) {
    for (auto it = R->contexts.begin(); it != R->contexts.end();)
        if (it->second->destroyed && it->second.get() != R->current) it = R->contexts.erase(it);
        else ++it;
    for (auto it = R->surfaces.begin(); it != R->surfaces.end();)
        if (it->second->destroyed && it->second.get() != R->currentDraw && it->second.get() != R->currentRead)
            it = R->surfaces.erase(it);
        else ++it;
}

void destroyContext(ZglRenderer* R, ZglReader& r) {
    uint32_t id = r.u32();
    if (!r.ok()) return zglMalformed(R, "eglDestroyContext");
    Context* c = findContext(R, id);
    if (!c) return eglFailWith(R, EGL_BAD_CONTEXT);
    // EGL keeps a context that is still current alive until it is released, and the entry here
    // follows the same rule: it is marked and stays in the map until releaseDestroyed may erase
    // it.
    eglDestroyContext(R->display, c->host);
    c->destroyed = true;
    releaseDestroyed(R);
    eglResult(R, true);
}

void createSurface(ZglRenderer* R, ZglReader& r, bool window) {
    uint32_t id = r.u32(), configId = r.u32();
    int32_t width = (int32_t)r.u32(), height = (int32_t)r.u32();
    if (!r.ok() || !id || R->surfaces.count(id)) return zglMalformed(R, "surface");
    if (R->surfaces.size() >= kMaxObjects) return eglFailWith(R, EGL_BAD_ALLOC);
    EGLConfig config = findConfig(R, configId);
    if (!config) return eglFailWith(R, EGL_BAD_CONFIG);
    // The pixels at 4 bytes each must fit the 32 MiB frame area, since a swap reads them back into
    // it. 4096 x 2048 fills it exactly, and 8192 x 8192 is refused although each side is allowed.
    // The product is 64-bit.
    if (width < 0 || height < 0 || width > 8192 || height > 8192 || (int64_t)width * height * 4 > ZGL_FRAME_BYTES)
        return eglFailWith(R, EGL_BAD_PARAMETER);
    const EGLint attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface host = eglCreatePbufferSurface(R->display, config, attribs);
    if (host == EGL_NO_SURFACE) return eglResult(R, false);
    auto s = std::make_unique<Surface>();
    s->id = id;
    s->host = host;
    s->window = window;
    s->width = width;
    s->height = height;
    s->config = config;
    R->surfaces[id] = std::move(s);
    eglResult(R, true);
}

void destroySurface(ZglRenderer* R, ZglReader& r) {
    uint32_t id = r.u32();
    if (!r.ok()) return zglMalformed(R, "eglDestroySurface");
    Surface* s = findSurface(R, id);
    if (!s) return eglFailWith(R, EGL_BAD_SURFACE);
    eglDestroySurface(R->display, s->host);
    s->destroyed = true;
    releaseDestroyed(R);
    eglResult(R, true);
}

bool makeCurrent(ZglRenderer* R, uint32_t ctxId, uint32_t drawId, uint32_t readId, EGLint* error) {
    Context* c = ctxId ? findContext(R, ctxId) : nullptr;
    if (ctxId && !c) c = nullptr;
    if (ctxId && !c) {
        // A context destroyed while current stays usable until released.
        auto it = R->contexts.find(ctxId);
        if (it != R->contexts.end() && it->second.get() == R->current) c = it->second.get();
    }
    if (ctxId && !c) return *error = EGL_BAD_CONTEXT, false;
    Surface *d = nullptr, *rd = nullptr;
    // Unlike findSurface, this lookup also finds destroyed surfaces. The ones still in the map are
    // those that are current, and they remain usable until released.
    auto surface = [&](uint32_t id) -> Surface* {
        auto it = R->surfaces.find(id);
        return it == R->surfaces.end() ? nullptr : it->second.get();
    };
    if (drawId && !(d = surface(drawId))) return *error = EGL_BAD_SURFACE, false;
    if (readId && !(rd = surface(readId))) return *error = EGL_BAD_SURFACE, false;
    // When nothing changes the EGL call is left out.
    if (c == R->current && d == R->currentDraw && rd == R->currentRead) return true;
    if (!eglMakeCurrent(R->display, d ? d->host : EGL_NO_SURFACE, rd ? rd->host : EGL_NO_SURFACE,
                        c ? c->host : EGL_NO_CONTEXT)) {
        *error = eglGetError();
        return false;
    }
    // The pointers are moved to the new objects before releaseDestroyed runs, as it keeps only
    // what they refer to. In the other order, a destroyed context that was just released would
    // stay in the map.
    R->current = c;
    R->currentDraw = d;
    R->currentRead = rd;
    releaseDestroyed(R);
    return true;
}

// Serves two commands. With report set it answers like eglMakeCurrent, and a failure leaves the
// former context current. Without it the command only selects the context for the commands that
// follow, and a failure releases everything, so that they do not run in another context.
void eglMakeCurrentCmd(ZglRenderer* R, ZglReader& r, bool report) {
    uint32_t ctx = r.u32(), draw = r.u32(), read = r.u32();
    if (!r.ok()) return zglMalformed(R, "eglMakeCurrent");
    EGLint error = EGL_SUCCESS;
    bool ok = makeCurrent(R, ctx, draw, read, &error);
    if (!ok && !report) {
        // A thread's commands whose context is gone run nowhere.
        eglMakeCurrent(R->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        R->current = nullptr;
        R->currentDraw = R->currentRead = nullptr;
    }
    if (report) {
        R->ack->value = ok;
        R->ack->eglError = ok ? EGL_SUCCESS : (uint32_t)error;
    }
}

void queryContext(ZglRenderer* R, ZglReader& r) {
    uint32_t id = r.u32();
    EGLint attribute = (EGLint)r.u32();
    if (!r.ok()) return zglMalformed(R, "eglQueryContext");
    Context* c = findContext(R, id);
    if (!c) return eglFailWith(R, EGL_BAD_CONTEXT);
    EGLint value = 0;
    eglResult(R, eglQueryContext(R->display, c->host, attribute, &value) == EGL_TRUE);
    void* out = zglReplyArea(R, 4);
    if (out) memcpy(out, &value, 4);
}

void querySurface(ZglRenderer* R, ZglReader& r) {
    uint32_t id = r.u32();
    EGLint attribute = (EGLint)r.u32();
    if (!r.ok()) return zglMalformed(R, "eglQuerySurface");
    Surface* s = findSurface(R, id);
    if (!s) return eglFailWith(R, EGL_BAD_SURFACE);
    EGLint value = 0;
    eglResult(R, eglQuerySurface(R->display, s->host, attribute, &value) == EGL_TRUE);
    void* out = zglReplyArea(R, 4);
    if (out) memcpy(out, &value, 4);
}

// The frame is read back into the frame area as XRGB8888 rows from the top.
void readFrame(ZglRenderer* R, Surface* s, ZglAck* ack, uint32_t offset) {
    // Needs a current context whose draw surface is s, which both callers check. State changed
    // here is put back, because the application's next commands run in the same context.
    Context* c = R->current;
    GLint framebuffer = 0;
    if (c->version == 2) {
        // glReadPixels reads the bound framebuffer. The application may have its own bound at the
        // swap, so the surface's is selected for the read and the other is bound again afterwards.
        R->gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
        if (framebuffer) R->gl.glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // Rows must be exactly width * 4 bytes apart. With an alignment of 8, a row of 3 pixels would
    // take 16 bytes instead of 12 and the frame would be skewed.
    if (c->store.packAlignment != 4) R->gl.glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // GL hands the rows bottom first, straight into the frame area; they are
    // turned over there in one pass that also makes every pixel opaque.
    size_t pitch = (size_t)s->width * 4;
    uint8_t* frame = R->shared + ZGL_OFFSET_FRAME + offset;
    // BGRA bytes are the window's XRGB words on this little-endian machine;
    // they are read so where the GL has them so (GL_EXT_read_format_bgra),
    // else RGBA (a 16-bit buffer read as BGRA goes through the GL's slow path).
    if (c->bgra < 0) {
        const char* ext = (const char*)R->gl.glGetString(GL_EXTENSIONS);
        c->bgra = ext && strstr(ext, "GL_EXT_read_format_bgra") ? 1 : 0;
    }
    GLint readFormat = 0, readType = 0;
    // These answers depend on the bound framebuffer, so they are asked after the switch above and
    // again for each frame. If either does not match, the frame is read as RGBA and converted
    // below.
    if (c->bgra == 1) {
        R->gl.glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_FORMAT, &readFormat);
        R->gl.glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &readType);
    }
    const bool bgra = readFormat == GL_BGRA_EXT && readType == GL_UNSIGNED_BYTE;
    R->gl.glReadPixels(0, 0, s->width, s->height, bgra ? GL_BGRA_EXT : GL_RGBA, GL_UNSIGNED_BYTE, frame);
    if (c->store.packAlignment != 4) R->gl.glPixelStorei(GL_PACK_ALIGNMENT, c->store.packAlignment);
    if (framebuffer) R->gl.glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)framebuffer);
    const size_t w = (size_t)s->width;
    const uint32_t opaque = 0xFF000000u;
    // Swaps rows from both ends towards the middle, so no second buffer is needed. With 5 rows the
    // pairs are 0 and 4, then 1 and 3; row 2 is left over and only has its pixels converted. An
    // even height has no such row.
    for (int32_t y = 0, z = s->height - 1; y <= z; y++, z--) {
        uint32_t* top = (uint32_t*)(frame + pitch * (size_t)y);
        uint32_t* bottom = (uint32_t*)(frame + pitch * (size_t)z);
        if (bgra) {
            // Two plain loops the compiler turns into vector code.
            if (y == z) {
                for (size_t x = 0; x < w; x++) top[x] |= opaque;
                break;
            }
            for (size_t x = 0; x < w; x++) {
                uint32_t t = top[x];
                top[x] = bottom[x] | opaque;
                bottom[x] = t | opaque;
            }
            continue;
        }
        // RGBA bytes read as a little-endian word are 0xAABBGGRR.
        auto word = [](uint32_t v) { return (v & 0x0000FF00u) | (v & 0xFFu) << 16 | ((v >> 16) & 0xFFu) | 0xFF000000u; };
        // word swaps red and blue and sets alpha: the bytes 11 22 33 44 read as 0x44332211 and
        // become 0xFF112233.
        if (y == z) {
            for (size_t x = 0; x < w; x++) top[x] = word(top[x]);
            break;
        }
        for (size_t x = 0; x < w; x++) {
            uint32_t t = top[x];
            top[x] = word(bottom[x]);
            bottom[x] = word(t);
        }
    }
    ack->frameWidth = (uint32_t)s->width;
    ack->frameHeight = (uint32_t)s->height;
    ack->framePitch = (uint32_t)pitch;
    ack->frameOffset = offset;
}

// last: the swap ends its batch, so its frame may be read back after the
// batch is answered (when the renderer defers frames).
void swapBuffers(ZglRenderer* R, ZglReader& r, bool last) {
    uint32_t id = r.u32();
    if (!r.ok()) return zglMalformed(R, "eglSwapBuffers");
    Surface* s = findSurface(R, id);
    if (!s) return eglFailWith(R, EGL_BAD_SURFACE);
    // Only the current draw surface can be swapped, because readFrame reads through the current
    // context.
    if (!R->current || R->currentDraw != s) return eglFailWith(R, EGL_BAD_SURFACE);
    R->ack->value = 1;
    R->ack->eglError = EGL_SUCCESS;
    // A pbuffer or an empty window has no frame to show. The swap succeeds and the frame size in
    // the ack stays 0.
    if (!s->window || s->width == 0 || s->height == 0) return;
    // The pixels are not read yet. zglRendererFinishFrame does that after the batch is answered,
    // and framePending tells the client that a second ack will come.
    if (last && R->deferFrames) {
        R->pendingFrame = s;
        R->ack->framePending = 1;
        return;
    }
    readFrame(R, s, R->ack, 0);
}

// A window surface follows its window's new size: a new pbuffer of that size
// with the same configuration takes the old one's place (current stays current).
void resizeSurface(ZglRenderer* R, ZglReader& r) {
    uint32_t id = r.u32();
    int32_t width = (int32_t)r.u32(), height = (int32_t)r.u32();
    if (!r.ok()) return zglMalformed(R, "zglResizeSurface");
    Surface* s = findSurface(R, id);
    if (!s || !s->window) return eglFailWith(R, EGL_BAD_SURFACE);
    if (width <= 0 || height <= 0 || width > 8192 || height > 8192 || (int64_t)width * height * 4 > ZGL_FRAME_BYTES)
        return eglFailWith(R, EGL_BAD_PARAMETER);
    const EGLint attribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    // The new pbuffer is created before the old one is touched, so a failure here or in
    // eglMakeCurrent leaves the surface as it was.
    EGLSurface host = eglCreatePbufferSurface(R->display, s->config, attribs);
    if (host == EGL_NO_SURFACE) return eglResult(R, false);
    // The surface may be current for drawing, for reading or for both. Only the role it has is
    // moved to the new pbuffer, and the other keeps its surface.
    if (R->currentDraw == s || R->currentRead == s) {
        EGLSurface draw = R->currentDraw == s ? host : R->currentDraw ? R->currentDraw->host : EGL_NO_SURFACE;
        EGLSurface read = R->currentRead == s ? host : R->currentRead ? R->currentRead->host : EGL_NO_SURFACE;
        if (!eglMakeCurrent(R->display, draw, read, R->current ? R->current->host : EGL_NO_CONTEXT)) {
            // The error is fetched before the cleanup, since eglDestroySurface would replace it.
            EGLint error = eglGetError();
            eglDestroySurface(R->display, host);
            return eglFailWith(R, error);
        }
    }
    eglDestroySurface(R->display, s->host);
    s->host = host;
    s->width = width;
    s->height = height;
    eglResult(R, true);
}

void runCommand(ZglRenderer* R, uint32_t op, ZglReader& r) {
    switch (op) {
    // The display is opened in zglRendererCreate and closed in zglRendererDestroy, so these two
    // commands only report success. A terminate from the client leaves its contexts and surfaces
    // in place.
    case ZGL_OP_eglInitialize: R->ack->value = 1; R->ack->eglError = EGL_SUCCESS; return;
    case ZGL_OP_eglTerminate: R->ack->value = 1; R->ack->eglError = EGL_SUCCESS; return;
    case ZGL_OP_eglChooseConfig: return chooseConfig(R, r);
    case ZGL_OP_eglGetConfigAttrib: return getConfigAttrib(R, r);
    case ZGL_OP_eglCreateContext: return createContext(R, r);
    case ZGL_OP_eglDestroyContext: return destroyContext(R, r);
    case ZGL_OP_eglCreateWindowSurface: return createSurface(R, r, true);
    case ZGL_OP_eglCreatePbufferSurface: return createSurface(R, r, false);
    case ZGL_OP_eglDestroySurface: return destroySurface(R, r);
    case ZGL_OP_eglMakeCurrent: return eglMakeCurrentCmd(R, r, true);
    case ZGL_OP_zglUseContext: return eglMakeCurrentCmd(R, r, false);
    case ZGL_OP_eglQueryContext: return queryContext(R, r);
    case ZGL_OP_eglQuerySurface: return querySurface(R, r);
    // r.end is the end of this command, so it equals batchEnd only for the last one in the batch.
    case ZGL_OP_eglSwapBuffers: return swapBuffers(R, r, r.end == R->batchEnd);
    case ZGL_OP_zglResizeSurface: return resizeSurface(R, r);
    case ZGL_OP_zglFinish: if (R->current) R->gl.glFinish(); R->ack->value = 1; return;
    case ZGL_OP_zglClientArray: return clientArray(R, r);
    default: break;
    }
    // Opcodes come from the stream, so the range is tested before the generated decoder sees one.
    if (op >= ZGL_OP_COUNT) return zglMalformed(R, "unknown command");
    // GL calls without a current context do nothing, as in any EGL.
    if (op < 400 && !R->current) return;
    zglDecodeGenerated(R, op, r);
}

void* hostProc(const char* name) { return (void*)eglGetProcAddress(name); }

}  // namespace

// Expects the client to have written the header already. A magic or total size that differs means
// the two sides do not agree on the layout, and the result is null, as it is when the surfaceless
// display cannot be opened. The caller owns the result and frees it with zglRendererDestroy.
ZglRenderer* zglRendererCreate(uint8_t* shared) {
    const ZglSharedHeader* h = (const ZglSharedHeader*)shared;
    if (h->magic != ZGL_MAGIC || h->totalBytes != ZGL_SHARED_BYTES) return nullptr;
    auto getPlatformDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    EGLDisplay display = getPlatformDisplay
                             ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
                             : EGL_NO_DISPLAY;
    EGLint major, minor;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) return nullptr;
    ZglRenderer* R = new ZglRenderer();
    R->shared = shared;
    R->display = display;
    zglLoadHost(&R->gl, hostProc);
    return R;
}

void zglRendererDestroy(ZglRenderer* R) {
    if (!R) return;
    // Nothing is current after this, so the contexts and surfaces destroyed below can really go.
    // Entries marked destroyed are skipped because their host objects were already given up.
    eglMakeCurrent(R->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    for (auto& c : R->contexts)
        if (!c.second->destroyed) eglDestroyContext(R->display, c.second->host);
    for (auto& s : R->surfaces)
        if (!s.second->destroyed) eglDestroySurface(R->display, s.second->host);
    eglTerminate(R->display);
    delete R;
}

const char* zglRendererLostReason(ZglRenderer* R) { return R ? R->lostReason : nullptr; }

// Lets the next batch run again after a loss. Contexts, surfaces, names and mirrored state are
// kept as the lost batch left them.
void zglRendererForgetLost(ZglRenderer* R) {
    R->lost = false;
    R->lostReason = nullptr;
}

// Runs one batch and fills ack. Commands run in order until the end or the first malformed one;
// those before it have taken effect. The ack describes the last command run, so a command whose
// answer the client needs must end its batch.
void zglRendererRun(ZglRenderer* R, const ZglKick* kick, ZglAck* ack) {
    memset(ack, 0, sizeof *ack);
    ack->eglError = EGL_SUCCESS;
    R->ack = ack;
    R->replyUsed = 0;
    // A stream that was already lost ends here too, and zglMalformed then keeps the original
    // reason. Lengths beyond an area are refused before any offset is built from them.
    if (R->lost || kick->commandBytes > ZGL_COMMAND_BYTES || kick->bulkBytes > ZGL_BULK_BYTES ||
        (kick->commandBytes & 3)) {
        zglMalformed(R, "batch size");
        ack->status = ZGL_ACK_LOST;
        return;
    }
    R->bulkBytes = kick->bulkBytes;
    R->pendingFrame = nullptr;
    uint64_t pos = ZGL_OFFSET_COMMAND, end = ZGL_OFFSET_COMMAND + (uint64_t)kick->commandBytes;
    R->batchEnd = end;
    while (pos < end && !R->lost) {
        uint32_t header[2];
        if (pos + 8 > end) {
            zglMalformed(R, "command header");
            break;
        }
        memcpy(header, R->shared + pos, 8);
        uint32_t op = header[0], length = header[1];
        // The minimum of 8 covers the header and makes each round advance; a length of 0 would
        // loop forever. Comparing with end - pos avoids a sum.
        if (length < 8 || (length & 3) || length > end - pos) {
            zglMalformed(R, "command length");
            break;
        }
        // Each command's answer is its own: only the last one's reaches the client.
        R->replyUsed = 0;
        ack->value = 0;
        ack->eglError = EGL_SUCCESS;
        ack->frameWidth = ack->frameHeight = ack->framePitch = 0;
        ack->framePending = 0;
        R->pendingFrame = nullptr;
        // The reader starts behind the header and ends with this command, so a handler cannot read
        // into the next one.
        ZglReader r{R->shared, pos + 8, pos + length, R->bulkBytes};
        runCommand(R, op, r);
        if (r.bad) zglMalformed(R, "command arguments");
        ack->commands++;
        // The length in the header decides where the next command starts, not how much the handler
        // read.
        pos += length;
    }
    ack->replyBytes = R->replyUsed;
    // A lost stream gets no second ack, so framePending is cleared; otherwise the client would be
    // told to expect a frame that does not come.
    if (R->lost) {
        ack->status = ZGL_ACK_LOST;
        ack->framePending = 0;
        R->pendingFrame = nullptr;
    }
}

void zglRendererDeferFrames(ZglRenderer* R, bool defer) { R->deferFrames = defer; }

// Second half of a deferred swap. Call it after the zglRendererRun that set framePending and
// before the next one, which clears pendingFrame. If there is no frame to read, the ack still
// reports success, with a size of 0.
void zglRendererFinishFrame(ZglRenderer* R, ZglAck* ack) {
    memset(ack, 0, sizeof *ack);
    ack->status = ZGL_ACK_OK;
    ack->value = 1;
    ack->eglError = EGL_SUCCESS;
    Surface* s = R->pendingFrame;
    R->pendingFrame = nullptr;
    // The batch's last command was the swap: its context and surface are still current.
    if (!s || !R->current || R->currentDraw != s) return;
    // Frames of up to half the area take its halves in turn (the client
    // posts one while the next is written).
    uint64_t bytes = (uint64_t)s->width * (uint64_t)s->height * 4;
    // The serial advances only for frames that fit half the area, because of the short circuit.
    // Frames of 1920 x 1080 take 8294400 bytes and go to 0, 16777216, 0 and so on; one of 3840 x
    // 2160 takes 33177600, goes to 0 and leaves the turn unchanged. The client counts on this
    // order when it decides whether it may send a swap.
    uint32_t offset = bytes <= ZGL_FRAME_BYTES / 2 && (R->frameSerial++ & 1) ? ZGL_FRAME_BYTES / 2 : 0;
    readFrame(R, s, ack, offset);
}
