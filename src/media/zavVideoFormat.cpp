// The container recogniser: the first bytes for Flash and JPEG, otherwise the
// ISO base media boxes (MP4, QuickTime, 3GPP) down to the first sample entry
// of each track. Every size is checked against the box holding it: a box is
// at least its header, size 1 means a 64-bit size follows, size 0 means "to
// the end of the enclosing box", nothing reaches beyond its parent, and the
// nesting is bounded.
#include <string.h>

#include "file/zavFile.h"
#include "media/zavVideo.h"

namespace {

// What the parser reads from: a file or bytes, by absolute offset.
struct Source {
    virtual ~Source() {}
    // True when exactly n bytes at offset were read.
    virtual bool read(uint64_t offset, void* out, uint32_t n) = 0;
};

// Borrows the bytes, which must outlive the source.
struct MemorySource : Source {
    const uint8_t* data;
    size_t size;
    MemorySource(const uint8_t* d, size_t s) : data(d), size(s) {}
    bool read(uint64_t offset, void* out, uint32_t n) override {
        // Testing offset first keeps size - offset from wrapping, and comparing n with the
        // remainder avoids an overflowing offset + n. With size 100 and offset 96, a read of 8
        // fails because only 4 bytes are left.
        if (offset > size || n > size - offset) return false;
        memcpy(out, data + offset, n);
        return true;
    }
};

// Borrows the open file and moves its position with each seek; closing it stays with the caller.
struct FileSource : Source {
    zavFile* file;
    explicit FileSource(zavFile* f) : file(f) {}
    bool read(uint64_t offset, void* out, uint32_t n) override {
        // zavFileSeek is given a signed 32-bit offset, so anything larger must fail before the
        // cast.
        if (offset > 0x7FFFFFFFull) return false;
        if (zavFileSeek(file, (int32_t)offset, ZAV_FILE_SEEK_SET) != ZAV_OK) return false;
        return zavFileRead(out, 1, n, file) == n;
    }
};

// Big-endian: 00 00 00 18 gives 24. The casts keep a top byte of 0x80 or more from being shifted
// into the sign bit of an int.
uint32_t be32(const uint8_t* p) { return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]; }

// 0 means not found. A later track of the same kind overwrites an earlier one.
struct Result {
    int32_t container = 0, video = 0, audio = 0;
};

// Box types have no terminating zero, so exactly four bytes are compared.
bool is(const uint8_t* type, const char* name) { return memcmp(type, name, 4) == 0; }

// Declared ahead because parseBox and parseBoxes call each other.
bool parseBoxes(Source& src, uint64_t start, uint64_t end, int depth, Result& r, bool& done);

// One box at offset within [offset, end): its end in next.
bool parseBox(Source& src, uint64_t offset, uint64_t end, int depth, Result& r, bool& done, uint64_t& next) {
    uint8_t h[16];
    // The caller guarantees offset < end, so the subtraction cannot wrap.
    if (end - offset < 8 || !src.read(offset, h, 8)) return false;
    uint64_t size = be32(h);
    uint64_t header = 8;
    if (size == 1) {
        if (end - offset < 16 || !src.read(offset + 8, h + 8, 8)) return false;
        size = (uint64_t)be32(h + 8) << 32 | be32(h + 12);
        header = 16;
    } else if (size == 0) {
        size = end - offset;
    }
    // Rejects sizes such as 2 to 7, which could not hold their own header. What passes is at least
    // 8, so next always lies beyond offset.
    if (size < header || size > end - offset) return false;
    const uint8_t* type = h + 4;
    const uint64_t body = offset + header, boxEnd = offset + size;
    next = boxEnd;
    if (is(type, "ftyp")) {
        if (boxEnd - body < 8) return false;
        int32_t container = 0;
        // Brands are read from byte 8 of the body on. A 24-byte box has 16 bytes of body and so
        // two brands here. The last one recognised wins: "isom" followed by "3gp4" gives 3GPP. One
        // to three bytes left over are ignored.
        for (uint64_t at = body + 8; boxEnd - at >= 4; at += 4) {
            uint8_t brand[4];
            if (!src.read(at, brand, 4)) return false;
            if (brand[0] == '3' && brand[1] == 'g')
                container = ZAV_VIDEO_CODEC_3GPP;
            else if (is(brand, "mp42") || is(brand, "mp41") || is(brand, "isom") || is(brand, "iso2") ||
                     (brand[0] == 'q' && brand[1] == 't'))
                container = ZAV_VIDEO_CODEC_MP4;
        }
        // Without a known brand the whole parse fails.
        if (!container) return false;
        r.container = container;
        return true;
    }
    // These boxes hold only other boxes, so their body is parsed as a list one level deeper. The
    // depth limit bounds the recursion on data nested without end.
    if (is(type, "moov") || is(type, "trak") || is(type, "mdia") || is(type, "minf") || is(type, "stbl")) {
        if (depth >= ZAV_VIDEO_MAX_BOX_DEPTH) return false;
        return parseBoxes(src, body, boxEnd, depth + 1, r, done);
    }
    if (is(type, "stsd")) {
        uint8_t entry[8];
        // Eight bytes of version, flags and entry count are skipped; the next eight are the size
        // and type of the first sample entry.
        if (boxEnd - body < 16 || !src.read(body + 8, entry, 8)) return false;
        const uint8_t* t = entry + 4;
        // Depends on ftyp having been seen already; while the container is still 0, the 3GPP ids
        // are chosen.
        const bool mp4 = r.container == ZAV_VIDEO_CODEC_MP4;
        if (is(t, "mp4v"))
            r.video = ZAV_VIDEO_CODEC_MPEG4;
        else if (is(t, "avc1"))
            r.video = mp4 ? ZAV_VIDEO_CODEC_H264 : ZAV_VIDEO_CODEC_H264_3GPP;
        else if (is(t, "encv") || is(t, "s263"))
            r.video = ZAV_VIDEO_CODEC_H263;
        else if (is(t, "mp4a") || is(t, "enca"))
            r.audio = mp4 ? ZAV_VIDEO_CODEC_AAC : ZAV_VIDEO_CODEC_AAC_3GPP;
        else if (is(t, "samr") || is(t, "sawb"))
            r.audio = ZAV_VIDEO_CODEC_AMR;
    }
    // Other boxes are stepped over by their size, without reading their contents.
    return true;
}

bool parseBoxes(Source& src, uint64_t start, uint64_t end, int depth, Result& r, bool& done) {
    uint64_t at = start;
    while (at < end && !done) {
        uint64_t next = 0;
        if (!parseBox(src, at, end, depth, r, done, next)) return false;
        if (next <= at) return false;
        at = next;
        // done is shared by reference, so setting it ends the loops of all enclosing levels too.
        // Once both codecs are known, later boxes are not examined and cannot make the parse fail.
        if (depth > 0 && r.video && r.audio) done = true;
    }
    return true;
}

zavBool examine(Source& src, uint64_t size, int32_t* container, int32_t* videoCodec, int32_t* audioCodec) {
    int32_t dummy[3];
    // Callers may pass null for results they do not need.
    if (!container) container = &dummy[0];
    if (!videoCodec) videoCodec = &dummy[1];
    if (!audioCodec) audioCodec = &dummy[2];
    uint8_t h[12];
    if (size < 12 || !src.read(0, h, 12)) return 0;
    if (!memcmp(h, "CWS", 3) || !memcmp(h, "FWS", 3)) {
        *container = *videoCodec = *audioCodec = ZAV_VIDEO_CODEC_SWF;
        return 1;
    }
    // Five bytes are compared so that the zero after "JFIF" or "Exif" is checked as well. The
    // audio id is set to JPEG too, which the playback check accepts as supported.
    if (h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF &&
        ((h[3] == 0xE0 && !memcmp(h + 6, "JFIF", 5)) || (h[3] == 0xE1 && !memcmp(h + 6, "Exif", 5)))) {
        *container = *videoCodec = *audioCodec = ZAV_VIDEO_CODEC_JPEG;
        return 1;
    }
    *container = *videoCodec = *audioCodec = 0;
    Result r;
    bool done = false;
    const bool ok = parseBoxes(src, 0, size, 0, r, done);
    *audioCodec = r.audio;
    // After a malformed box the container and video codec stay 0, even if some were found before
    // it.
    if (!ok) return 0;
    *container = r.container;
    *videoCodec = r.video;
    return r.video && r.container ? 1 : 0;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

zavBool zavVideoExamineBytes(const uint8_t* data, size_t size, int32_t* container, int32_t* videoCodec,
                             int32_t* audioCodec) {
    if (!data) return 0;
    MemorySource src(data, size);
    return examine(src, size, container, videoCodec, audioCodec);
}

zavBool zavVideoGetFileFormat(zavFile* file, int32_t* container, int32_t* videoCodec, int32_t* audioCodec) {
    if (!file) return 0;
    FileSource src(file);
    const uint32_t size = zavFileGetSize(file);
    const zavBool r = examine(src, size, container, videoCodec, audioCodec);
    // Rewinds whatever the result, so that the caller can read the file from its start.
    zavFileSeek(file, 0, ZAV_FILE_SEEK_SET);
    return r;
}

ZAV_EXTERN_C_END
