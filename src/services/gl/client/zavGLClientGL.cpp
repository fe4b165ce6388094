// The GL calls the generator leaves to hand: object names (allocated here),
// vertex arrays in the application's memory (copied at each draw, as many
// vertices as the draw uses), strings, pointers and errors.
#include <GLES/gl.h>
#include <stdlib.h>
#include <string.h>

#include "zavGLClient.h"

namespace {

// Size in bytes of one component, or 0 for a type not listed. setPointer uses the 0 as its test
// for a bad type, and sendClientArrays multiplies by the result: four GL_SHORT components make 8
// bytes.
uint32_t typeBytes(uint32_t type) {
    switch (type) {
    case GL_BYTE: case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT: case GL_UNSIGNED_SHORT: case 0x8D61 /* half float */: return 2;
    case GL_FLOAT: case GL_FIXED: case GL_UNSIGNED_INT: case GL_INT: return 4;
    default: return 0;
    }
}

// Linear search in a table without order. The result points into the array itself, so it holds
// only until addBuffer grows the table or deleteNames moves an entry.
ZglShareGroup::Buffer* findBuffer(ZglShareGroup* g, uint32_t name) {
    for (int i = 0; i < g->bufferCount; i++)
        if (g->buffers[i].name == name) return &g->buffers[i];
    return nullptr;
}

// Returns the entry for the name, making an empty one if there is none. Null means the table could
// not grow; the entries already there stay usable.
ZglShareGroup::Buffer* addBuffer(ZglShareGroup* g, uint32_t name) {
    ZglShareGroup::Buffer* b = findBuffer(g, name);
    if (b) return b;
    if (g->bufferCount == g->bufferCap) {
        int cap = g->bufferCap ? g->bufferCap * 2 : 16;
        void* p = realloc(g->buffers, sizeof(ZglShareGroup::Buffer) * (size_t)cap);
        // A failed realloc leaves the old block valid, so the table pointer and capacity change
        // only after this check. Capacity goes 16, 32, 64 and so on.
        if (!p) return nullptr;
        g->buffers = (ZglShareGroup::Buffer*)p;
        g->bufferCap = cap;
    }
    b = &g->buffers[g->bufferCount++];
    b->name = name;
    b->data = nullptr;
    b->size = 0;
    return b;
}

// A command of scalar words only, with no answer.
void send(ZglEncoder* w, uint32_t op, const uint32_t* words, uint32_t n) {
    const int64_t none[] = {-1};
    // After a refusal nothing may be written, so the words and zglEnd are skipped. The loop below
    // must put exactly the n words announced here.
    if (!zglBegin(w, op, n, none)) return;
    for (uint32_t i = 0; i < n; i++) zglPut(w, words[i]);
    zglEnd(w);
}

// Names come from a counter in the share group, so no command is sent and contexts of one group do
// not get the same name twice in a row. With the counter at 5, a request for three gives 6, 7 and
// 8. A null output array is ignored without an error.
void genNames(int ns, GLsizei n, GLuint* out) {
    ZglEncoder* w = zglLock();
    ZglContext* c = zglCurrent(w);
    if (c && n < 0) zglSetClientError(w, GL_INVALID_VALUE);
    else if (c && out)
        for (GLsizei i = 0; i < n; i++) out[i] = ++c->group->nextName[ns];
    zglUnlock(w);
}

// Forgets deleted buffers on this side first, then sends the count and the whole name list as one
// blob. Only buffers have such state here; the other kinds are just forwarded.
void deleteNames(uint32_t op, int ns, GLsizei n, const GLuint* names) {
    ZglEncoder* w = zglLock();
    ZglContext* c = zglCurrent(w);
    if (!c) return zglUnlock(w);
    if (n < 0) {
        zglSetClientError(w, GL_INVALID_VALUE);
        return zglUnlock(w);
    }
    if (!names || n == 0) return zglUnlock(w);
    if (ns == ZGL_NS_BUFFER)
        for (GLsizei i = 0; i < n; i++) {
            if (names[i] == 0) continue;
            // A deleted buffer also loses its binding in this context. Otherwise later pointer
            // calls would still record it, and glDrawElements would take an address for an offset.
            if (c->arrayBuffer == names[i]) c->arrayBuffer = 0;
            if (c->elementBuffer == names[i]) c->elementBuffer = 0;
            if (ZglShareGroup::Buffer* b = findBuffer(c->group, names[i])) {
                // The data is released before the last entry is copied over this one, which closes
                // the gap at the cost of the order. If this is the last entry, it is copied onto
                // itself and the lower count drops it.
                free(b->data);
                *b = c->group->buffers[--c->group->bufferCount];
            }
        }
    int64_t bytes = (int64_t)n * 4;
    const int64_t blobs[] = {bytes, -1};
    if (zglBegin(w, op, 1, blobs)) {
        zglPut(w, (uint32_t)n);
        zglPutBlob(w, names, bytes, false);
        zglEnd(w);
    }
    zglUnlock(w);
}

// Maps an ES 1.1 array enum to its slot, or -1 if unknown. Texture coordinates depend on the
// active client unit: unit 2 gives slot 20 + 2 = 22. The mask keeps the result within the eight
// texture slots.
int slotForClientState(ZglContext* c, GLenum array) {
    switch (array) {
    case GL_VERTEX_ARRAY: return ZGL_SLOT_VERTEX;
    case GL_NORMAL_ARRAY: return ZGL_SLOT_NORMAL;
    case GL_COLOR_ARRAY: return ZGL_SLOT_COLOR;
    case 0x8B9C /* GL_POINT_SIZE_ARRAY_OES */: return ZGL_SLOT_POINTSIZE;
    case GL_TEXTURE_COORD_ARRAY: return ZGL_SLOT_TEXCOORD0 + (int)(c->clientActiveTexture & 7);
    default: return -1;
    }
}

// Common path of the pointer calls: records the array for later draws and forwards the call. It
// takes the lock itself.
void setPointer(uint32_t op, int slot, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                const void* pointer) {
    ZglEncoder* w = zglLock();
    ZglContext* c = zglCurrent(w);
    if (!c) return zglUnlock(w);
    // glVertexAttribPointer passes -1 for an index of 16 or more, which ends here with an error
    // and no command.
    if (slot < 0 || slot >= ZGL_SLOTS) {
        zglSetClientError(w, GL_INVALID_VALUE);
        return zglUnlock(w);
    }
    if (stride < 0 || size < 1 || size > 4 || typeBytes(type) == 0) {
        // The renderer's GL gives the error and keeps the array as it was.
    } else {
        ZglArray& a = c->arrays[slot];
        a.size = size;
        a.type = type;
        a.normalized = normalized != 0;
        a.stride = stride;
        // The binding is captured at this moment, as GL does, so a later glBindBuffer does not
        // change where the array reads from. It also decides whether the pointer is an address or
        // an offset into a buffer.
        a.buffer = c->arrayBuffer;
        a.pointer = pointer;
    }
    // The last word tells whether the array lies in application memory. The pointer is cut to 32
    // bits, which is enough for a buffer offset below 4 GiB; for application memory the contents
    // follow at draw time instead.
    const uint32_t words[] = {(uint32_t)slot, (uint32_t)size, type, normalized, (uint32_t)stride,
                              (uint32_t)(uintptr_t)pointer, c->arrayBuffer == 0};
    send(w, op, words, 7);
    zglUnlock(w);
}

// The slot is for the local record and the word is what the application passed, an index or an
// enum. A slot of -1 changes no record, but the command still goes out so that the renderer's GL
// sees the bad value.
void enableArray(ZglEncoder* w, ZglContext* c, uint32_t op, int slot, bool on, uint32_t word) {
    if (slot >= 0 && slot < ZGL_SLOTS) c->arrays[slot].enabled = on;
    send(w, op, &word, 1);
}

// Copies every enabled array in application memory for vertices lo..hi.
bool sendClientArrays(ZglEncoder* w, ZglContext* c, uint32_t lo, uint32_t hi) {
    // A version 2 context uses slots 0 to 15, a version 1 context slots 16 to 27. usesClientArrays
    // must scan the same ranges.
    int first = c->version == 2 ? 0 : ZGL_SLOT_VERTEX, last = c->version == 2 ? ZGL_MAX_ATTRIBS : ZGL_SLOTS;
    for (int s = first; s < last; s++) {
        ZglArray& a = c->arrays[s];
        if (!a.enabled || a.buffer != 0) continue;
        // Bytes read for one vertex. Normals are fixed at three components and point sizes at one,
        // whatever size the record holds.
        uint32_t elem = (uint32_t)a.size * typeBytes(a.type);
        if (s == ZGL_SLOT_NORMAL) elem = 3 * typeBytes(a.type);
        if (s == ZGL_SLOT_POINTSIZE) elem = typeBytes(a.type);
        // A stride of 0 means tightly packed, so the step becomes the element size.
        uint64_t stride = a.stride ? (uint64_t)a.stride : elem;
        // The last vertex counts with its element only, not a full stride, so the copy does not
        // read past the end of the application's array. For vertices 2 to 5 with three floats and
        // stride 16 that is 3 * 16 + 12 = 60 bytes, starting at byte 32.
        uint64_t bytes = (uint64_t)(hi - lo) * stride + elem;
        // An enabled array without a pointer and one too big for a single transfer both stop the
        // draw, with different errors. Callers must not send the draw command after a false
        // result.
        if (!a.pointer || bytes > ZGL_BULK_BYTES) {
            zglSetClientError(w, a.pointer ? GL_OUT_OF_MEMORY : GL_INVALID_OPERATION);
            return false;
        }
        const int64_t blobs[] = {(int64_t)bytes, -1};
        if (!zglBegin(w, ZGL_OP_zglClientArray, 6, blobs)) return false;
        zglPut(w, (uint32_t)s);
        zglPut(w, (uint32_t)a.size);
        zglPut(w, a.type);
        zglPut(w, a.normalized);
        zglPut(w, (uint32_t)a.stride);
        // The blob starts at vertex lo, not at vertex 0, so the renderer needs lo to place the
        // data.
        zglPut(w, lo);
        zglPutBlob(w, (const uint8_t*)a.pointer + (uint64_t)lo * stride, (int64_t)bytes, false);
        zglEnd(w);
    }
    return true;
}

// Lets glDrawElements skip the index scan when each enabled array reads from a buffer object.
bool usesClientArrays(ZglContext* c) {
    int first = c->version == 2 ? 0 : ZGL_SLOT_VERTEX, last = c->version == 2 ? ZGL_MAX_ATTRIBS : ZGL_SLOTS;
    for (int s = first; s < last; s++)
        if (c->arrays[s].enabled && c->arrays[s].buffer == 0) return true;
    return false;
}

// Finds the lowest and highest index, both inclusive: 7, 3, 9 gives 3 and 9. A count of 0 gives 0
// and 0. Any type other than byte or short is read as 32 bits, so the caller must have checked it.
void indexRange(const void* indices, GLsizei count, GLenum type, uint32_t* lo, uint32_t* hi) {
    uint32_t mn = 0xFFFFFFFFu, mx = 0;
    for (GLsizei i = 0; i < count; i++) {
        uint32_t v = type == GL_UNSIGNED_BYTE    ? ((const uint8_t*)indices)[i]
                     : type == GL_UNSIGNED_SHORT ? ((const uint16_t*)indices)[i]
                                                 : ((const uint32_t*)indices)[i];
        if (v < mn) mn = v;
        if (v > mx) mx = v;
    }
    *lo = count ? mn : 0;
    *hi = count ? mx : 0;
}

// The bytes in a reply carry no terminator, so one is added. The caller owns the result, which is
// null when memory runs out.
char* copyString(const uint8_t* data, uint32_t n) {
    char* s = (char*)malloc(n + 1);
    if (!s) return nullptr;
    memcpy(s, data, n);
    s[n] = 0;
    return s;
}

}  // namespace

extern "C" {

// Each kind of object has its own counter, so a buffer and a texture may carry the same number.
ZGL_EXPORT void glGenBuffers(GLsizei n, GLuint* out) { genNames(ZGL_NS_BUFFER, n, out); }
ZGL_EXPORT void glGenTextures(GLsizei n, GLuint* out) { genNames(ZGL_NS_TEXTURE, n, out); }
ZGL_EXPORT void glGenFramebuffers(GLsizei n, GLuint* out) { genNames(ZGL_NS_FRAMEBUFFER, n, out); }
ZGL_EXPORT void glGenRenderbuffers(GLsizei n, GLuint* out) { genNames(ZGL_NS_RENDERBUFFER, n, out); }

ZGL_EXPORT void glDeleteBuffers(GLsizei n, const GLuint* names) {
    deleteNames(ZGL_OP_glDeleteBuffers, ZGL_NS_BUFFER, n, names);
}
ZGL_EXPORT void glDeleteTextures(GLsizei n, const GLuint* names) {
    deleteNames(ZGL_OP_glDeleteTextures, ZGL_NS_TEXTURE, n, names);
}
ZGL_EXPORT void glDeleteFramebuffers(GLsizei n, const GLuint* names) {
    deleteNames(ZGL_OP_glDeleteFramebuffers, ZGL_NS_FRAMEBUFFER, n, names);
}
ZGL_EXPORT void glDeleteRenderbuffers(GLsizei n, const GLuint* names) {
    deleteNames(ZGL_OP_glDeleteRenderbuffers, ZGL_NS_RENDERBUFFER, n, names);
}

// Shaders and programs draw from one counter because GL keeps them in one name space: if this
// returns 5, the next glCreateProgram in the group returns 6. The name is returned without waiting
// for the renderer. A bad type uses up no name.
ZGL_EXPORT GLuint glCreateShader(GLenum type) {
    ZglEncoder* w = zglLock();
    ZglContext* c = zglCurrent(w);
    GLuint name = 0;
    if (c && type != GL_VERTEX_SHADER && type != GL_FRAGMENT_SHADER) zglSetClientError(w, GL_INVALID_ENUM);
    else if (c) {
        name = ++c->group->nextName[ZGL_NS_PROGRAM];
        const uint32_t words[] = {name, type};
        send(w, ZGL_OP_glCreateShader, words, 2);
    }
    zglUnlock(w);
    return name;
}

ZGL_EXPORT GLuint glCreateProgram(void) {
    ZglEncoder* w = zglLock();
    ZglContext* c = zglCurrent(w);
    GLuint name = 0;
    if (c) {
        name = ++c->group->nextName[ZGL_NS_PROGRAM];
        send(w, ZGL_OP_glCreateProgram, &name, 1);
    }
    zglUnlock(w);
    return name;
}

// No state is kept here for shaders, so the name is forwarded unchecked and any error comes from
// the renderer's GL.
ZGL_EXPORT void glDeleteShader(GLuint name) {
    ZglEncoder* w = zglLock();
    if (w) send(w, ZGL_OP_glDeleteShader, &name, 1);
    zglUnlock(w);
}

ZGL_EXPORT void glDeleteProgram(GLuint name) {
    ZglEncoder* w = zglLock();
    if (w) send(w, ZGL_OP_glDeleteProgram, &name, 1);
    zglUnlock(w);
}

ZGL_EXPORT void glBindBuffer(GLenum target, GLuint buffer) {
    ZglEncoder* w = zglLock();
    ZglContext* c = zglCurrent(w);
    if (!c) return zglUnlock(w);
    // The binding is kept because pointer calls, draws and zglShadowBufferData all depend on it.
    // Other targets are forwarded without a record.
    if (target == GL_ARRAY_BUFFER) c->arrayBuffer = buffer;
    else if (target == GL_ELEMENT_ARRAY_BUFFER) c->elementBuffer = buffer;
    // The result can be ignored: zglShadowBufferData calls addBuffer again and copes with null.
    if (buffer && (target == GL_ARRAY_BUFFER || target == GL_ELEMENT_ARRAY_BUFFER)) addBuffer(c->group, buffer);
    const uint32_t words[] = {target, buffer};
    send(w, ZGL_OP_glBindBuffer, words, 2);
    zglUnlock(w);
}

// Buffer data is kept here too, so that a draw from an element buffer knows
// which vertices of the application's arrays it reads.
void zglShadowBufferData(ZglEncoder* w, GLenum target, GLintptr offset, GLsizeiptr size, const void* data,
                         bool whole) {
    // Takes no lock and sends nothing; it works on the encoder the caller already holds. Negative
    // sizes or offsets leave the copy untouched.
    ZglContext* c = zglCurrent(w);
    if (!c || size < 0 || offset < 0) return;
    uint32_t name = target == GL_ARRAY_BUFFER ? c->arrayBuffer : target == GL_ELEMENT_ARRAY_BUFFER ? c->elementBuffer : 0;
    if (!name) return;
    ZglShareGroup::Buffer* b = addBuffer(c->group, name);
    if (!b) return;
    if (whole) {
        // A size of 0 still asks for one byte, since realloc with 0 may free the block and return
        // null. The data pointer thus stays non-null, which glDrawElements takes as the sign that
        // a copy exists.
        void* p = realloc(b->data, (size_t)size ? (size_t)size : 1);
        if (!p) return;
        b->data = (uint8_t*)p;
        b->size = (uint32_t)size;
        // Null data means storage without defined contents in GL. Zeros here give a later index
        // scan defined values to read.
        if (data) memcpy(b->data, data, (size_t)size);
        else memset(b->data, 0, (size_t)size);
    } else if ((uint64_t)offset + (uint64_t)size <= b->size && data) {
        // Reached only when the range fits the copy: 8 bytes at offset 96 of a 100-byte buffer
        // would end at 104 and are left out.
        memcpy(b->data + offset, data, (size_t)size);
    }
}

ZGL_EXPORT void glPixelStorei(GLenum pname, GLint param) {
    ZglEncoder* w = zglLock();
    ZglContext* c = zglCurrent(w);
    if (!c) return zglUnlock(w);
    // These four are the alignments GL accepts. Another value, such as 3, leaves the local store
    // alone but is still sent, so the renderer's GL can report it.
    bool valid = param == 1 || param == 2 || param == 4 || param == 8;
    if (pname == GL_UNPACK_ALIGNMENT && valid) c->store.unpackAlignment = param;
    if (pname == GL_PACK_ALIGNMENT && valid) c->store.packAlignment = param;
    const uint32_t words[] = {pname, (uint32_t)param};
    send(w, ZGL_OP_glPixelStorei, words, 2);
    zglUnlock(w);
}

ZGL_EXPORT void glEnableVertexAttribArray(GLuint index) {
    ZglEncoder* w = zglLock();
    if (ZglContext* c = zglCurrent(w))
        enableArray(w, c, ZGL_OP_glEnableVertexAttribArray, index < ZGL_MAX_ATTRIBS ? (int)index : -1, true, index);
    zglUnlock(w);
}

ZGL_EXPORT void glDisableVertexAttribArray(GLuint index) {
    ZglEncoder* w = zglLock();
    if (ZglContext* c = zglCurrent(w))
        enableArray(w, c, ZGL_OP_glDisableVertexAttribArray, index < ZGL_MAX_ATTRIBS ? (int)index : -1, false,
                    index);
    zglUnlock(w);
}

// The texture coordinate slot is fixed by the client unit active at this call; a later change of
// unit does not move the enable.
ZGL_EXPORT void glEnableClientState(GLenum array) {
    ZglEncoder* w = zglLock();
    if (ZglContext* c = zglCurrent(w)) enableArray(w, c, ZGL_OP_glEnableClientState, slotForClientState(c, array), true, array);
    zglUnlock(w);
}

ZGL_EXPORT void glDisableClientState(GLenum array) {
    ZglEncoder* w = zglLock();
    if (ZglContext* c = zglCurrent(w))
        enableArray(w, c, ZGL_OP_glDisableClientState, slotForClientState(c, array), false, array);
    zglUnlock(w);
}

ZGL_EXPORT void glClientActiveTexture(GLenum texture) {
    ZglEncoder* w = zglLock();
    if (ZglContext* c = zglCurrent(w)) {
        // Stored as a plain unit number, so GL_TEXTURE3 becomes 3, while the command carries the
        // enum. An enum out of range leaves the stored unit as it was, which keeps it within 0 to
        // 7.
        if (texture >= GL_TEXTURE0 && texture < GL_TEXTURE0 + ZGL_MAX_TEXUNITS) c->clientActiveTexture = texture - GL_TEXTURE0;
        send(w, ZGL_OP_glClientActiveTexture, &texture, 1);
    }
    zglUnlock(w);
}

ZGL_EXPORT void glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                      const void* pointer) {
    setPointer(ZGL_OP_glVertexAttribPointer, index < ZGL_MAX_ATTRIBS ? (int)index : -1, size, type, normalized,
               stride, pointer);
}

ZGL_EXPORT void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    setPointer(ZGL_OP_glVertexPointer, ZGL_SLOT_VERTEX, size, type, 0, stride, pointer);
}

ZGL_EXPORT void glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    setPointer(ZGL_OP_glColorPointer, ZGL_SLOT_COLOR, size, type, 0, stride, pointer);
}

ZGL_EXPORT void glNormalPointer(GLenum type, GLsizei stride, const void* pointer) {
    // The call has no size argument, so the three components of a normal are supplied here.
    setPointer(ZGL_OP_glNormalPointer, ZGL_SLOT_NORMAL, 3, type, 0, stride, pointer);
}

ZGL_EXPORT void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    ZglEncoder* w = zglLock();
    // The unit is read under the lock, which is then released because setPointer locks for itself.
    // Without a context the 0 does no harm, as setPointer then returns early.
    int unit = w && zglCurrent(w) ? (int)zglCurrent(w)->clientActiveTexture : 0;
    zglUnlock(w);
    setPointer(ZGL_OP_glTexCoordPointer, ZGL_SLOT_TEXCOORD0 + unit, size, type, 0, stride, pointer);
}

ZGL_EXPORT void glPointSizePointerOES(GLenum type, GLsizei stride, const void* pointer) {
    setPointer(ZGL_OP_glPointSizePointerOES, ZGL_SLOT_POINTSIZE, 1, type, 0, stride, pointer);
}

// Answered from the local record without a round trip. The value is what the last accepted pointer
// call gave: an address, or an offset if a buffer was bound.
ZGL_EXPORT void glGetVertexAttribPointerv(GLuint index, GLenum pname, void** pointer) {
    ZglEncoder* w = zglLock();
    if (ZglContext* c = zglCurrent(w)) {
        if (index >= ZGL_MAX_ATTRIBS) zglSetClientError(w, GL_INVALID_VALUE);
        else if (pname != GL_VERTEX_ATTRIB_ARRAY_POINTER) zglSetClientError(w, GL_INVALID_ENUM);
        else if (pointer) *pointer = (void*)c->arrays[index].pointer;
    }
    zglUnlock(w);
}

ZGL_EXPORT void glGetPointerv(GLenum pname, void** params) {
    ZglEncoder* w = zglLock();
    if (ZglContext* c = zglCurrent(w)) {
        int slot = pname == GL_VERTEX_ARRAY_POINTER          ? ZGL_SLOT_VERTEX
                   : pname == GL_NORMAL_ARRAY_POINTER        ? ZGL_SLOT_NORMAL
                   : pname == GL_COLOR_ARRAY_POINTER         ? ZGL_SLOT_COLOR
                   : pname == 0x898C /* point size array */  ? ZGL_SLOT_POINTSIZE
                   : pname == GL_TEXTURE_COORD_ARRAY_POINTER ? ZGL_SLOT_TEXCOORD0 + (int)c->clientActiveTexture
                                                             : -1;
        // These arrays exist only in ES 1.1, so a version 2 context gets an error even for a known
        // enum.
        if (slot < 0 || c->version != 1) zglSetClientError(w, GL_INVALID_ENUM);
        else if (params) *params = (void*)c->arrays[slot].pointer;
    }
    zglUnlock(w);
}

ZGL_EXPORT void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    ZglEncoder* w = zglLock();
    ZglContext* c = zglCurrent(w);
    if (!c) return zglUnlock(w);
    if (first < 0 || count < 0) {
        zglSetClientError(w, GL_INVALID_VALUE);
        return zglUnlock(w);
    }
    // The arrays go into the stream ahead of the draw that reads them. First 4 and count 3 cover
    // vertices 4 to 6. With a count of 0 there is no last vertex, so nothing is copied, but the
    // draw is still sent for its error checks.
    if (count > 0 && !sendClientArrays(w, c, (uint32_t)first, (uint32_t)first + (uint32_t)count - 1))
        return zglUnlock(w);
    const uint32_t words[] = {mode, (uint32_t)first, (uint32_t)count};
    send(w, ZGL_OP_glDrawArrays, words, 3);
    zglUnlock(w);
}

// Indices come from application memory or from the bound element buffer. In both cases this side
// needs to read them if vertex arrays must be copied, since only the indices tell which vertices
// are used.
ZGL_EXPORT void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    ZglEncoder* w = zglLock();
    ZglContext* c = zglCurrent(w);
    if (!c) return zglUnlock(w);
    // Also serves as the type check: 0 marks a type that cannot index.
    uint32_t size = type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : type == GL_UNSIGNED_INT ? 4 : 0;
    if (count < 0) {
        zglSetClientError(w, GL_INVALID_VALUE);
        return zglUnlock(w);
    }
    if (!size) {
        zglSetClientError(w, GL_INVALID_ENUM);
        return zglUnlock(w);
    }
    const uint8_t* data = (const uint8_t*)indices;
    uint64_t bytes = (uint64_t)count * size;
    if (c->elementBuffer) {
        ZglShareGroup::Buffer* b = findBuffer(c->group, c->elementBuffer);
        // With an element buffer bound, the pointer argument is a byte offset into it.
        uint64_t offset = (uintptr_t)indices;
        // Points into the local copy only if all the indices fit: six shorts at offset 12 need a
        // copy of at least 24 bytes.
        data = b && b->data && offset + bytes <= b->size ? b->data + offset : nullptr;
        // Without a usable copy the vertex range is unknown, which matters only if arrays must be
        // sent. Otherwise the draw goes ahead, because the renderer reads the indices from its own
        // buffer.
        if (!data && usesClientArrays(c) && count > 0) {
            zglSetClientError(w, GL_INVALID_OPERATION);
            return zglUnlock(w);
        }
    } else if (!data && count > 0) {
        zglSetClientError(w, GL_INVALID_OPERATION);
        return zglUnlock(w);
    }
    if (count > 0 && usesClientArrays(c)) {
        uint32_t lo, hi;
        indexRange(data, count, type, &lo, &hi);
        if (!sendClientArrays(w, c, lo, hi)) return zglUnlock(w);
    }
    // Indices travel with the command only when they lie in application memory. With an element
    // buffer the blob is empty and the offset word takes its place.
    int64_t blob = c->elementBuffer ? 0 : (int64_t)bytes;
    const int64_t blobs[] = {blob, -1};
    if (zglBegin(w, ZGL_OP_glDrawElements, 4, blobs)) {
        zglPut(w, mode);
        zglPut(w, (uint32_t)count);
        zglPut(w, type);
        zglPut(w, c->elementBuffer ? (uint32_t)(uintptr_t)indices : 0);
        zglPutBlob(w, c->elementBuffer ? nullptr : indices, blob, true);
        zglEnd(w);
    }
    zglUnlock(w);
}

ZGL_EXPORT void glShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
    ZglEncoder* w = zglLock();
    if (!zglCurrent(w)) return zglUnlock(w);
    if (count < 0 || !strings) {
        zglSetClientError(w, GL_INVALID_VALUE);
        return zglUnlock(w);
    }
    // First pass: measures the packed form, in which each string is a 4-byte length followed by
    // its bytes, padded to a multiple of 4. Strings of 5 and 8 bytes take 12 + 12 = 24.
    uint64_t total = 0;
    for (GLsizei i = 0; i < count; i++) {
        // A missing length array or a negative length means the string ends at its terminator. A
        // null string counts as empty. The second pass must work out the same lengths, or it would
        // overrun the block.
        uint32_t n = strings[i] ? (lengths && lengths[i] >= 0 ? (uint32_t)lengths[i] : (uint32_t)strlen(strings[i])) : 0;
        total += 4 + ((n + 3u) & ~3u);
    }
    if (total > ZGL_BULK_BYTES) {
        zglSetClientError(w, GL_OUT_OF_MEMORY);
        return zglUnlock(w);
    }
    // Zeroed memory gives the padding bytes a defined value, and the extra 4 bytes keep the
    // request above zero when count is 0.
    uint8_t* packed = (uint8_t*)calloc(1, (size_t)total + 4);
    if (!packed) {
        zglSetClientError(w, GL_OUT_OF_MEMORY);
        return zglUnlock(w);
    }
    uint64_t at = 0;
    for (GLsizei i = 0; i < count; i++) {
        uint32_t n = strings[i] ? (lengths && lengths[i] >= 0 ? (uint32_t)lengths[i] : (uint32_t)strlen(strings[i])) : 0;
        memcpy(packed + at, &n, 4);
        if (n) memcpy(packed + at + 4, strings[i], n);
        at += 4 + ((n + 3u) & ~3u);
    }
    const int64_t blobs[] = {(int64_t)total, -1};
    if (zglBegin(w, ZGL_OP_glShaderSource, 2, blobs)) {
        zglPut(w, shader);
        zglPut(w, (uint32_t)count);
        zglPutBlob(w, packed, (int64_t)total, false);
        zglEnd(w);
    }
    free(packed);
    zglUnlock(w);
}

ZGL_EXPORT void glShaderBinary(GLsizei, const GLuint*, GLenum, const void*, GLsizei) {
    // No binary shader formats are offered (GL_NUM_SHADER_BINARY_FORMATS is 0).
    ZglEncoder* w = zglLock();
    if (zglCurrent(w)) zglSetClientError(w, GL_INVALID_ENUM);
    zglUnlock(w);
}

// Errors have two sources, the one kept here and those in the renderer's GL. The local one is
// handed out first and without a round trip; the renderer is asked only when there is none.
ZGL_EXPORT GLenum glGetError(void) {
    ZglEncoder* w = zglLock();
    ZglContext* c = zglCurrent(w);
    GLenum e = GL_NO_ERROR;
    if (!w) {
        // A lost context reports GL_OUT_OF_MEMORY once.
        extern ZglContext* zglThreadContext(void);
        ZglContext* lost = zglThreadContext();
        // The all-ones value marks the loss as already reported, so the next call returns
        // GL_NO_ERROR.
        if (lost && lost->lost && lost->pendingError != 0xFFFFFFFFu) {
            lost->pendingError = 0xFFFFFFFFu;
            e = GL_OUT_OF_MEMORY;
        }
        zglUnlock(w);
        return e;
    }
    if (c->pendingError) {
        e = c->pendingError;
        c->pendingError = 0;
        zglUnlock(w);
        return e;
    }
    const int64_t none[] = {-1};
    ZglReply rep;
    if (zglBegin(w, ZGL_OP_glGetError, 0, none)) {
        zglEnd(w);
        // A failed round trip leaves no answer to pass on, so it is reported as GL_OUT_OF_MEMORY.
        if (zglRoundTrip(w, &rep)) e = rep.value;
        else e = GL_OUT_OF_MEMORY;
    }
    zglUnlock(w);
    return e;
}

ZGL_EXPORT void glFlush(void) {
    // Commands go to the renderer at the next swap, read-back or answer.
}

ZGL_EXPORT void glFinish(void) {
    ZglEncoder* w = zglLock();
    const int64_t none[] = {-1};
    ZglReply rep;
    if (w && zglBegin(w, ZGL_OP_glFinish, 0, none)) {
        zglEnd(w);
        // The content of the answer is not used; waiting for it is what makes the call block until
        // the renderer has replied.
        zglRoundTrip(w, &rep);
    }
    zglUnlock(w);
}

// Each string is fetched once per context and then kept, so repeated calls return the same
// pointer, which the application may hold on to.
ZGL_EXPORT const GLubyte* glGetString(GLenum name) {
    ZglEncoder* w = zglLock();
    ZglContext* c = zglCurrent(w);
    const GLubyte* result = nullptr;
    int slot = name == GL_VENDOR ? 0 : name == GL_RENDERER ? 1 : name == GL_VERSION ? 2 : name == GL_EXTENSIONS ? 3
             : name == GL_SHADING_LANGUAGE_VERSION ? 4 : -1;
    if (c && slot < 0) zglSetClientError(w, GL_INVALID_ENUM);
    else if (c && c->strings[slot]) result = (const GLubyte*)c->strings[slot];
    else if (c) {
        const int64_t none[] = {-1};
        ZglReply rep;
        if (zglBegin(w, ZGL_OP_glGetString, 1, none)) {
            zglPut(w, name);
            zglEnd(w);
            // The answer is a 4-byte length followed by the characters. The size test comes first
            // because the subtraction below would wrap for a shorter reply. A 20-byte reply may
            // claim at most 16 characters.
            if (zglRoundTrip(w, &rep) && rep.size >= 4) {
                uint32_t n;
                memcpy(&n, rep.data, 4);
                if (n <= rep.size - 4 && rep.value) {
                    // If the copy fails, the slot stays null and the next call asks the renderer
                    // again.
                    c->strings[slot] = copyString(rep.data + 4, n);
                    result = (const GLubyte*)c->strings[slot];
                }
            }
        }
    }
    zglUnlock(w);
    return result;
}

ZGL_EXPORT void glGetAttachedShaders(GLuint program, GLsizei maxCount, GLsizei* count, GLuint* shaders) {
    ZglEncoder* w = zglLock();
    if (!zglCurrent(w)) return zglUnlock(w);
    if (maxCount < 0) {
        zglSetClientError(w, GL_INVALID_VALUE);
        return zglUnlock(w);
    }
    const int64_t none[] = {-1};
    ZglReply rep;
    if (zglBegin(w, ZGL_OP_glGetAttachedShaders, 2, none)) {
        zglPut(w, program);
        // No more than 64 names are requested, however large the application's array is.
        zglPut(w, (uint32_t)(maxCount > 64 ? 64 : maxCount));
        zglEnd(w);
        if (zglRoundTrip(w, &rep)) {
            GLsizei n = 0;
            zglReplyCopy(&rep, &n, 4);
            if (n < 0) n = 0;
            // The count comes from the reply, so it is held to 0 up to maxCount before it sets how
            // much is written to the application's array.
            if (n > maxCount) n = maxCount;
            if (count) *count = n;
            zglReplyCopy(&rep, shaders, (int64_t)n * 4);
        }
    }
    zglUnlock(w);
}

static void getUniform(GLuint program, GLint location, void* params) {
    ZglEncoder* w = zglLock();
    if (!zglCurrent(w)) return zglUnlock(w);
    const int64_t none[] = {-1};
    ZglReply rep;
    if (zglBegin(w, ZGL_OP_glGetUniformfv, 2, none)) {
        zglPut(w, program);
        zglPut(w, (uint32_t)location);
        zglEnd(w);
        // 64 bytes are sixteen 4-byte values, as many as a 4x4 matrix holds.
        if (zglRoundTrip(w, &rep)) zglReplyCopy(&rep, params, 64);
    }
    zglUnlock(w);
}

ZGL_EXPORT void glGetUniformfv(GLuint program, GLint location, GLfloat* params) { getUniform(program, location, params); }

// The same exchange as getUniform under its own operation, since the values must come back as
// integers and not as float bits.
ZGL_EXPORT void glGetUniformiv(GLuint program, GLint location, GLint* params) {
    ZglEncoder* w = zglLock();
    if (!zglCurrent(w)) return zglUnlock(w);
    const int64_t none[] = {-1};
    ZglReply rep;
    if (zglBegin(w, ZGL_OP_glGetUniformiv, 2, none)) {
        zglPut(w, program);
        zglPut(w, (uint32_t)location);
        zglEnd(w);
        if (zglRoundTrip(w, &rep)) zglReplyCopy(&rep, params, 64);
    }
    zglUnlock(w);
}

}  // extern "C"
