// Writes GL command streams for the decoder's tests and fuzz target, the way
// the client libraries lay them out (see zavGLProtocol.h).
#ifndef ZGL_TEST_STREAM_H
#define ZGL_TEST_STREAM_H

#include <string.h>
#include <sys/mman.h>

#include <initializer_list>
#include <vector>

#include "services/gl/common/zavGLProtocol.h"
#include "zavGLOps.h"

struct ZglSharedBlock {
    uint8_t* p;
    ZglSharedBlock() {
        p = (uint8_t*)mmap(nullptr, ZGL_SHARED_BYTES, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ZglSharedHeader h = {ZGL_MAGIC, ZGL_SHARED_BYTES};
        memcpy(p, &h, sizeof h);
    }
    ~ZglSharedBlock() { munmap(p, ZGL_SHARED_BYTES); }
};

// One batch: commands in the command area, large blobs in the bulk area.
struct ZglStream {
    std::vector<uint32_t> words;
    std::vector<uint8_t> bulk;
    size_t start = 0;
    ZglStream& begin(uint32_t op) {
        start = words.size();
        words.push_back(op);
        words.push_back(0);
        return *this;
    }
    ZglStream& w(uint32_t v) {
        words.push_back(v);
        return *this;
    }
    ZglStream& f(float v) {
        uint32_t b;
        memcpy(&b, &v, 4);
        return w(b);
    }
    ZglStream& blob(const void* data, uint32_t n) {
        if (!data) return w(ZGL_BLOB_NULL);
        w(n);
        size_t at = words.size();
        words.resize(at + (n + 3) / 4, 0);
        memcpy(&words[at], data, n);
        return *this;
    }
    ZglStream& bulkBlob(const void* data, uint32_t n) {
        w(ZGL_BLOB_BULK | n).w((uint32_t)bulk.size());
        bulk.insert(bulk.end(), (const uint8_t*)data, (const uint8_t*)data + n);
        bulk.resize((bulk.size() + 3) & ~size_t(3));
        return *this;
    }
    ZglStream& end() {
        words[start + 1] = (uint32_t)((words.size() - start) * 4);
        return *this;
    }
    ZglStream& cmd(uint32_t op, std::initializer_list<uint32_t> args) {
        begin(op);
        for (uint32_t a : args) w(a);
        return end();
    }
    // Copies the batch into the block; returns its kick.
    ZglKick place(uint8_t* shared) const {
        memcpy(shared + ZGL_OFFSET_COMMAND, words.data(), words.size() * 4);
        if (!bulk.empty()) memcpy(shared + ZGL_OFFSET_BULK, bulk.data(), bulk.size());
        return ZglKick{(uint32_t)(words.size() * 4), (uint32_t)bulk.size()};
    }
};

#endif
