// Frames written as 8-bit RGB PNG files with libpng. The library is opened
// at the first capture rather than linked: a process's start then does not
// load and relocate it (under the emulator that is 1% of a start), and runs
// that capture nothing never pay for it.
#include <dlfcn.h>
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>
#include <vector>

#include "services/window/zavWindow.h"
#include "services/window/zavWindowBackend.h"

namespace {

#define ZAV_STR_(x) #x
#define ZAV_STR(x) ZAV_STR_(x)
const char kPngLibrary[] = "libpng" ZAV_STR(PNG_LIBPNG_VER_DLLNUM) ".so." ZAV_STR(PNG_LIBPNG_VER_SONUM);

#define ZAV_PNG_CALLS(X)                                                                                 \
    X(create_write_struct) X(create_info_struct) X(destroy_write_struct) X(set_longjmp_fn) X(init_io)    \
        X(set_compression_level) X(set_filter) X(set_IHDR) X(write_info) X(write_row) X(write_end)

struct PngCalls {
#define ZAV_PNG_MEMBER(name) decltype(&png_##name) name;
    ZAV_PNG_CALLS(ZAV_PNG_MEMBER)
#undef ZAV_PNG_MEMBER
};

// The library's calls, or null when it (or one of them) cannot be had.
const PngCalls* pngCalls() {
    static std::once_flag once;
    static PngCalls calls;
    static bool found;
    std::call_once(once, [] {
        void* lib = dlopen(kPngLibrary, RTLD_NOW | RTLD_LOCAL);
        if (lib) {
            found = true;
#define ZAV_PNG_FIND(name)                                                                       \
    calls.name = reinterpret_cast<decltype(calls.name)>(dlsym(lib, "png_" #name));               \
    if (!calls.name) found = false;
            ZAV_PNG_CALLS(ZAV_PNG_FIND)
#undef ZAV_PNG_FIND
        }
        if (!found) fprintf(stderr, "window: frames cannot be captured: %s cannot be loaded\n", kPngLibrary);
    });
    return found ? &calls : nullptr;
}

// libpng reports errors by longjmp; everything it must not skip is set up
// before the jump point, so only plain data lives across it.
bool writeRows(FILE* f, const zavWinFrame& frame) {
    const PngCalls* l = pngCalls();
    if (!l) return false;
    png_structp png = l->create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = l->create_info_struct(png);
    std::vector<png_byte> row((size_t)frame.width * 3);
    if (!info || setjmp(*l->set_longjmp_fn(png, longjmp, sizeof(jmp_buf)))) {
        l->destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    l->init_io(png, f);
    // Captures are written on the posting side: favour speed over size.
    l->set_compression_level(png, 1);
    l->set_filter(png, 0, PNG_FILTER_SUB);
    l->set_IHDR(png, info, (png_uint_32)frame.width, (png_uint_32)frame.height, 8, PNG_COLOR_TYPE_RGB,
                PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    l->write_info(png, info);
    for (int32_t y = 0; y < frame.height; y++) {
        png_byte* out = row.data();
        if (frame.format == ZAV_WIN_FORMAT_RGB565) {
            for (int32_t x = 0; x < frame.width; x++) {
                uint32_t c = zavWinFramePixel(&frame, x, y);
                *out++ = (png_byte)(c >> 16);
                *out++ = (png_byte)(c >> 8);
                *out++ = (png_byte)c;
            }
        } else {
            // Words 0xXXRRGGBB, stored little-endian: bytes B, G, R, X.
            const png_byte* in = frame.pixels + (size_t)y * (size_t)frame.stride;
            for (int32_t x = 0; x < frame.width; x++, in += 4) {
                uint32_t c;
                memcpy(&c, in, 4);
                *out++ = (png_byte)(c >> 16);
                *out++ = (png_byte)(c >> 8);
                *out++ = (png_byte)c;
            }
        }
        l->write_row(png, row.data());
    }
    l->write_end(png, info);
    l->destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

extern "C" int zavWinWritePng(const char* path, const void* pixels, int width, int height, int stride, int format) {
    if (!path || !pixels || width <= 0 || height <= 0) return -1;
    int bpp = format == ZAV_WIN_FORMAT_RGB565 ? 2 : 4;
    if (stride < width * bpp) return -1;
    FILE* f = fopen(path, "wb");
    if (!f) return -1;
    zavWinFrame frame = {(const uint8_t*)pixels, width, height, stride, format, 0};
    bool ok = writeRows(f, frame);
    if (fclose(f) != 0) ok = false;
    if (!ok) remove(path);
    return ok ? 0 : -1;
}
