// Frames written as 8-bit RGB PNG files with libpng.
#include <png.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "services/window/zavWindow.h"
#include "services/window/zavWindowBackend.h"

namespace {

// libpng reports errors by longjmp; everything it must not skip is set up
// before the jump point, so only plain data lives across it.
bool writeRows(FILE* f, const zavWinFrame& frame) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> row((size_t)frame.width * 3);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_init_io(png, f);
    // Captures are written on the posting side: favour speed over size.
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_SUB);
    png_set_IHDR(png, info, (png_uint_32)frame.width, (png_uint_32)frame.height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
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
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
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
