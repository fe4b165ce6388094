// Video playback: the container and codec recogniser (MP4, 3GPP, JPEG, Flash).
#ifndef ZAV_VIDEO_H
#define ZAV_VIDEO_H

#include <stddef.h>

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

struct zavFile;

enum {
    ZAV_VIDEO_CODEC_MP4 = 1,
    ZAV_VIDEO_CODEC_3GPP = 2,
    ZAV_VIDEO_CODEC_JPEG = 3,
    ZAV_VIDEO_CODEC_H263 = 4,
    ZAV_VIDEO_CODEC_H264_3GPP = 5,
    ZAV_VIDEO_CODEC_AMR = 6,
    ZAV_VIDEO_CODEC_AAC_3GPP = 7,
    ZAV_VIDEO_CODEC_MPEG4 = 8,
    ZAV_VIDEO_CODEC_H264 = 9,
    ZAV_VIDEO_CODEC_AAC = 10,
    ZAV_VIDEO_CODEC_SWF = 11,
};

// Reads the file from its current position (rewound first where needed):
// 1 when a container and a video codec were found; the audio codec is
// filled even when the result is 0. A malformed file gives 0 and is never
// read past its end.
zavBool zavVideoGetFileFormat(struct zavFile* file, int32_t* container, int32_t* videoCodec, int32_t* audioCodec);

// The same over bytes in memory.
zavBool zavVideoExamineBytes(const uint8_t* data, size_t size, int32_t* container, int32_t* videoCodec,
                             int32_t* audioCodec);

// Deepest nesting of boxes followed.
enum { ZAV_VIDEO_MAX_BOX_DEPTH = 16 };

ZAV_EXTERN_C_END

#endif
