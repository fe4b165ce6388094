// JPEG pictures drawn with libjpeg straight into a surface: decoding from
// memory, an error handler that returns failure instead of ending the
// process, truncated data ended with an end marker, skips clamped to what
// is there, and every picture (greyscale too) asked for as RGB. The library
// is opened at the first picture rather than linked: a process's start then
// does not load and relocate it, and runs that draw none never pay for it.
#include <dlfcn.h>
#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <jpeglib.h>

#include <algorithm>
#include <mutex>

#include "media/zavVideo.h"
#include "surface/zavCopyups.h"

namespace {

#define ZAV_STR_(x) #x
#define ZAV_STR(x) ZAV_STR_(x)
const char kJpegLibrary[] = "libjpeg.so." ZAV_STR(JPEG_LIB_VERSION);

#define ZAV_JPEG_CALLS(X)                                                                                  \
    X(std_error) X(CreateDecompress) X(destroy_decompress) X(resync_to_restart) X(read_header)            \
        X(start_decompress) X(abort_decompress) X(crop_scanline) X(skip_scanlines) X(read_scanlines)       \
            X(finish_decompress)

struct JpegCalls {
#define ZAV_JPEG_MEMBER(name) decltype(&jpeg_##name) name;
    ZAV_JPEG_CALLS(ZAV_JPEG_MEMBER)
#undef ZAV_JPEG_MEMBER
};

// The library's calls, or null when it (or one of them) cannot be had.
const JpegCalls* jpegCalls() {
    static std::once_flag once;
    static JpegCalls calls;
    static bool found;
    std::call_once(once, [] {
        void* lib = dlopen(kJpegLibrary, RTLD_NOW | RTLD_LOCAL);
        if (lib) {
            found = true;
#define ZAV_JPEG_FIND(name)                                                                      \
    calls.name = reinterpret_cast<decltype(calls.name)>(dlsym(lib, "jpeg_" #name));              \
    if (!calls.name) found = false;
            ZAV_JPEG_CALLS(ZAV_JPEG_FIND)
#undef ZAV_JPEG_FIND
        }
        if (!found) fprintf(stderr, "media: JPEG pictures cannot be shown: %s cannot be loaded\n", kJpegLibrary);
    });
    return found ? &calls : nullptr;
}

struct ErrorManager {
    jpeg_error_mgr base;
    jmp_buf jump;
};

void onError(j_common_ptr info) {
    ErrorManager* e = (ErrorManager*)info->err;
    longjmp(e->jump, 1);
}

void quiet(j_common_ptr, int) {}

const JOCTET kEnd[2] = {0xFF, JPEG_EOI};

void initSource(j_decompress_ptr) {}

// Called only when the data ran out: the picture is cut short, so an end
// marker finishes it (libjpeg then fills the rest).
boolean fillInput(j_decompress_ptr info) {
    info->src->next_input_byte = kEnd;
    info->src->bytes_in_buffer = 2;
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* s = info->src;
    if ((size_t)count > s->bytes_in_buffer) {
        // Nothing beyond the data: what is skipped past the end is the end.
        fillInput(info);
        return;
    }
    s->next_input_byte += count;
    s->bytes_in_buffer -= (size_t)count;
}

void termSource(j_decompress_ptr) {}

}  // namespace

ZAV_EXTERN_C_BEGIN

int32_t zavVideoDrawJpeg_internal(const uint8_t* data, uint32_t length, const zavSurfaceInfo* surface, int32_t x,
                                  int32_t y) {
    if (!data || length == 0 || !surface || !surface->ptr) return -1;
    const int32_t bytes = zavSurfacePixelBytes(surface->pixelType);
    if (bytes != 2 && bytes != 4) return -1;
    const JpegCalls* l = jpegCalls();
    if (!l) return -1;
    jpeg_decompress_struct info;
    ErrorManager err;
    memset(&info, 0, sizeof info);
    info.err = l->std_error(&err.base);
    err.base.error_exit = onError;
    err.base.emit_message = quiet;
    JSAMPLE* volatile row = nullptr;
    if (setjmp(err.jump)) {
        l->destroy_decompress(&info);
        delete[] row;
        return -1;
    }
    l->CreateDecompress(&info, JPEG_LIB_VERSION, sizeof(jpeg_decompress_struct));
    jpeg_source_mgr src;
    memset(&src, 0, sizeof src);
    src.init_source = initSource;
    src.fill_input_buffer = fillInput;
    src.skip_input_data = skipInput;
    src.resync_to_restart = l->resync_to_restart;
    src.term_source = termSource;
    src.next_input_byte = data;
    src.bytes_in_buffer = length;
    info.src = &src;
    l->read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    l->start_decompress(&info);
    const int64_t w = (int64_t)info.output_width, h = (int64_t)info.output_height;
    if (info.output_components != 3 || w <= 0) {
        l->destroy_decompress(&info);
        return -1;
    }
    // Only the part inside the surface is decoded: a picture may declare up
    // to 65500 x 65500 pixels in a few hundred bytes (the missing data is
    // filled in), which decoded whole takes minutes.
    const int64_t c0 = x < 0 ? -(int64_t)x : 0, c1 = std::min(w, (int64_t)surface->width - x);
    const int64_t r0 = y < 0 ? -(int64_t)y : 0, r1 = std::min(h, (int64_t)surface->height - y);
    if (c0 >= c1 || r0 >= r1) {
        l->abort_decompress(&info);
        l->destroy_decompress(&info);
        return 0;
    }
    JDIMENSION first = (JDIMENSION)c0, width = (JDIMENSION)(c1 - c0);
    l->crop_scanline(&info, &first, &width);  // widened to whole blocks: first <= c0, first + width >= c1
    row = new JSAMPLE[(size_t)width * 3];
    JSAMPLE* const buffer = row;
    if (r0 > 0) l->skip_scanlines(&info, (JDIMENSION)r0);
    int32_t drawn = 0;
    while ((int64_t)info.output_scanline < r1 && (int64_t)info.output_scanline >= r0) {
        const int64_t line = (int64_t)info.output_scanline;
        JSAMPROW rows[1] = {buffer};
        if (l->read_scanlines(&info, rows, 1) != 1) break;
        uint8_t* out = (uint8_t*)surface->ptr + (size_t)(y + line) * (size_t)surface->pitch;
        for (int64_t i = c0; i < c1; i++) {
            const JSAMPLE* px = buffer + 3 * (size_t)(i - first);
            const int64_t tx = (int64_t)x + i;
            const uint32_t v = zavCopyupConvertRGB(surface->pixelType, px[0], px[1], px[2]);
            if (bytes == 2) {
                const uint16_t p = (uint16_t)v;
                memcpy(out + (size_t)tx * 2, &p, 2);
            } else {
                memcpy(out + (size_t)tx * 4, &v, 4);
            }
            drawn++;
        }
    }
    if (info.output_scanline < info.output_height)
        l->abort_decompress(&info);
    else
        l->finish_decompress(&info);
    l->destroy_decompress(&info);
    delete[] row;
    return drawn;
}

ZAV_EXTERN_C_END
