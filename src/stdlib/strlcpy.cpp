// Length, search and copy routines used everywhere, and the BSD bounded copies.
#include "stdlib/YtStdlib.h"

ZAV_EXTERN_C_BEGIN

size_t YtStrlen(const char* s) {
    const char* p = s;
    while (*p) p++;
    return (size_t)(p - s);
}

char* YtStrchr(const char* s, int c) {
    // Characters are signed bytes: a byte 0xE9 must be searched for as -23.
    if (c == 0) return nullptr;
    for (; *s; s++) {
        if ((int)(signed char)*s == c) return (char*)s;
    }
    return nullptr;
}

void* YtMemcpy(void* dst, const void* src, size_t n) {
    unsigned char* d = (unsigned char*)dst;
    const unsigned char* s = (const unsigned char*)src;
    while (n--) *d++ = *s++;
    return dst;
}

size_t strlcpy(char* dst, const char* src, size_t size) {
    size_t len = YtStrlen(src);
    if (size != 0) {
        size_t n = len < size - 1 ? len : size - 1;
        YtMemcpy(dst, src, n);
        dst[n] = 0;
    }
    return len;
}

size_t strlcat(char* dst, const char* src, size_t size) {
    size_t srcLen = YtStrlen(src);
    size_t dstLen = 0;
    while (dstLen < size && dst[dstLen]) dstLen++;
    if (dstLen == size) return size + srcLen;  // no terminator inside the buffer
    if (dstLen + 1 >= size) return dstLen + srcLen;
    size_t room = size - 1 - dstLen;
    size_t n = srcLen < room ? srcLen : room;
    YtMemcpy(dst + dstLen, src, n);
    dst[dstLen + n] = 0;
    return dstLen + srcLen;
}

ZAV_EXTERN_C_END
