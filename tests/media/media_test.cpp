// Codec detection from first bytes, the container recogniser over box
// layouts (well-formed and malformed), the renderer URI of a track, the
// volume level sent to the renderer, and the nesting of the audio-stop mark.
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "device/zavDeviceThreadState.h"
#include "media/zavAudio.h"
#include "media/zavMedia.h"
#include "media/zavVideo.h"

namespace {

using Bytes = std::vector<uint8_t>;

// strlen stops at the first NUL, so a literal cannot carry zero bytes; layouts that need them join
// zeros() in between. "ID3\x04" gives four bytes, without the terminator.
Bytes str(const char* s) { return Bytes(s, s + strlen(s)); }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Most significant byte first, the order box sizes are stored in: be32(16) gives 00 00 00 10.
Bytes be32(uint32_t v) { return {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v}; }
// The size field counts its own eight header bytes as well as the body, so box("free", {}) has
// size 8. That holds only for a type of four characters. Cases with a wrong or special size write
// the header by hand with be32 and str instead.
Bytes box(const char* type, const Bytes& body) { return cat({be32((uint32_t)(8 + body.size())), str(type), body}); }
Bytes zeros(size_t n) { return Bytes(n, 0); }
// An stsd body begins with eight bytes, version and flags and then the entry count, ahead of its
// first entry. The count stays zero here although a 16-byte entry follows. The whole box is 8 + 8
// + 16 = 32 bytes.
Bytes entry(const char* type) { return box("stsd", cat({zeros(8), box(type, zeros(8))})); }
// The four wrappers add eight bytes each to the 32 of the stsd box, so a track is 64 bytes; the
// 64-bit size cases rely on that.
Bytes track(const char* type) { return box("trak", box("mdia", box("minf", box("stbl", entry(type))))); }
// The major brand is fixed at isom and the argument is a run of four-character compatible brands.
// ftyp("isom") is 8 + 4 + 4 + 4 = 20 bytes. Another major brand needs its box written out, as the
// 3gpp and quicktime cases do.
Bytes ftyp(const char* brands) { return box("ftyp", cat({str("isom"), zeros(4), str(brands)})); }

struct DetectCase {
    const char* name;
    Bytes bytes;
    int32_t codec;
};

TEST(AudioDetect, FirstBytesGiveTheCodecAndOnlyTheBytesReadCount) {
    // An expected 0 means no codec. The RIFF rows are accepted with 16 bytes, form and fmt tag
    // included, and refused when they stop at 12. The full ADTS rows differ in their third byte:
    // bits 5 to 2 hold the rate index, 4 in 0x50 and 0 in 0x80.
    const DetectCase cases[] = {
        {"amr", str("#!AMR\nxxxx"), ZAV_AUDIO_CODEC_AMR},
        {"amr without line feed", str("#!AMRx"), 0},
        {"adif", str("ADIF"), ZAV_AUDIO_CODEC_AAC},
        {"id3", str("ID3\x04"), ZAV_AUDIO_CODEC_MP3},
        {"midi", str("MThd"), ZAV_AUDIO_CODEC_MIDI},
        {"spf", str("MMMD"), ZAV_AUDIO_CODEC_SPF},
        {"wave", cat({str("RIFF"), zeros(4), str("WAVEfmt ")}), ZAV_AUDIO_CODEC_PCM},
        {"qcp", cat({str("RIFF"), zeros(4), str("QLCMfmt ")}), ZAV_AUDIO_CODEC_QCP},
        {"riff cut before its form", cat({str("RIFF"), zeros(4), str("WAVE")}), 0},
        {"mpeg frame fb", {0xFF, 0xFB, 0x90}, ZAV_AUDIO_CODEC_MP3},
        {"mpeg frame f3", {0xFF, 0xF3}, ZAV_AUDIO_CODEC_MP3},
        {"adts", {0xFF, 0xF1, 0x50}, ZAV_AUDIO_CODEC_AAC},
        {"adts rate bits clear", {0xFF, 0xF1, 0x80}, 0},
        {"adts cut after two bytes", {0xFF, 0xF1}, 0},
        {"id cut short", str("ID"), 0},
        {"one byte", {0xFF}, 0},
        {"nothing", {}, 0},
        {"text", str("hello world, this is not audio"), 0},
    };
    for (const DetectCase& c : cases) {
        // The bytes sit in a larger buffer whose rest would match: only the
        // count given may be looked at.
        Bytes buffer = c.bytes;
        // A detector that ignored the count would be caught here: the empty case would read ID3
        // and report MP3, and FF F1 would be completed by 'I' (0x49), whose rate bits are not
        // clear.
        const Bytes tail = str("ID3ID3ID3ID3ID3ID3ID3ID3ID3ID3ID3ID3");
        buffer.insert(buffer.end(), tail.begin(), tail.end());
        EXPECT_EQ(c.codec, zavAudioDetectCodec(buffer.data(), (uint32_t)c.bytes.size())) << c.name;
    }
}

struct FormatCase {
    const char* name;
    Bytes bytes;
    zavBool result;
    int32_t container, video, audio;
};

// Wraps from the inside out: depth 2 gives moov{moov{inner}}, and depth 0 returns inner unchanged.
// The cases use it to stand exactly on the depth bound and one level past it.
Bytes nested(int depth, const Bytes& inner) {
    Bytes b = inner;
    for (int i = 0; i < depth; i++) b = box("moov", b);
    return b;
}

TEST(VideoFormat, BoxesAreFollowedWithinTheirParentsAndMalformedOnesRefused) {
    const Bytes mp4 = cat({ftyp("isomavc1"), box("moov", cat({track("avc1"), track("mp4a")}))});
    // The same avc1 track as in mp4, but under a 3gp4 brand: the expected video code is then the
    // 3GPP variant of H264, so the brand takes part in choosing the codec and not just the
    // container.
    const Bytes gpp = cat({box("ftyp", cat({str("3gp4"), zeros(4), str("3gp4")})),
                           box("moov", cat({track("avc1"), track("samr")}))});
    // A 32-bit size of 1 means that the real size follows the type as 64 bits. The one declared
    // here is 88, while the header and track hold 16 + 64 = 80 bytes, so the box ends eight bytes
    // past the file.
    const Bytes large = cat({ftyp("isom"), be32(1), str("moov"), be32(0), be32(16 + 8 + 48 + 8 + 8), track("mp4v"),
                             zeros(0)});
    Bytes large2 = cat({ftyp("isom"), be32(1), str("moov"), be32(0), be32(0), track("mp4v")});
    {
        // Put the right 64-bit size in: 16 bytes of header plus the track.
        const size_t at = ftyp("isom").size() + 8 + 4;
        const Bytes sz = be32((uint32_t)(16 + track("mp4v").size()));
        // The offset is 20 + 8 + 4 = 32: past ftyp, the 32-bit size and type, and the high half of
        // the 64-bit size. Only the low half is overwritten, with 80.
        memcpy(&large2[at], sz.data(), 4);
    }
    // Some rows isolate one check. The child beyond its parent claims 64 bytes that the file does
    // hold but its moov does not. The size with the top bit set would turn negative if it were
    // handled as a signed number. Eleven bytes are refused although they start like the flash row.
    const FormatCase cases[] = {
        {"mp4 with h264 and aac", mp4, 1, ZAV_VIDEO_CODEC_MP4, ZAV_VIDEO_CODEC_H264, ZAV_VIDEO_CODEC_AAC},
        {"3gpp", gpp, 1, ZAV_VIDEO_CODEC_3GPP, ZAV_VIDEO_CODEC_H264_3GPP, ZAV_VIDEO_CODEC_AMR},
        {"quicktime brand", cat({box("ftyp", cat({str("qt  "), zeros(4), str("qt  ")})), box("moov", track("mp4v"))}),
         1, ZAV_VIDEO_CODEC_MP4, ZAV_VIDEO_CODEC_MPEG4, 0},
        {"audio only", cat({ftyp("isom"), box("moov", track("mp4a"))}), 0, ZAV_VIDEO_CODEC_MP4, 0,
         ZAV_VIDEO_CODEC_AAC},
        {"64-bit size", large2, 1, ZAV_VIDEO_CODEC_MP4, ZAV_VIDEO_CODEC_MPEG4, 0},
        {"64-bit size beyond the file", large, 0, 0, 0, 0},
        {"size 0 runs to the end of the file", cat({ftyp("isom"), be32(0), str("moov"), track("avc1")}), 1,
         ZAV_VIDEO_CODEC_MP4, ZAV_VIDEO_CODEC_H264, 0},
        {"size 0 runs to the end of its parent",
         cat({ftyp("isom"), box("moov", cat({be32(0), str("trak"), box("mdia", box("minf", box("stbl", entry("avc1"))))})),
              box("free", {})}),
         1, ZAV_VIDEO_CODEC_MP4, ZAV_VIDEO_CODEC_H264, 0},
        {"size below the header", cat({ftyp("isom"), be32(7), str("moov"), zeros(8)}), 0, 0, 0, 0},
        {"size 1 without its 64-bit size", cat({ftyp("isom"), be32(1), str("moov")}), 0, 0, 0, 0},
        {"64-bit size below its header", cat({ftyp("isom"), be32(1), str("moov"), be32(0), be32(8)}), 0, 0, 0, 0},
        {"child beyond its parent", cat({ftyp("isom"), box("moov", cat({be32(64), str("trak")})), zeros(64)}), 0, 0, 0,
         0},
        {"size with the top bit set", cat({ftyp("isom"), be32(0x80000000u), str("moov"), zeros(8)}), 0, 0, 0, 0},
        {"truncated header", cat({ftyp("isom"), be32(16), str("mo")}), 0, 0, 0, 0},
        {"ftyp without a known brand", box("ftyp", cat({str("abcd"), zeros(4), str("abcd")})), 0, 0, 0, 0},
        {"ftyp too short for its brands", cat({box("ftyp", str("isom")), zeros(8)}), 0, 0, 0, 0},
        {"stsd too short for an entry", cat({ftyp("isom"), box("moov", box("stsd", zeros(8)))}), 0, 0, 0, 0},
        {"nesting within the bound", cat({ftyp("isom"), nested(ZAV_VIDEO_MAX_BOX_DEPTH, entry("avc1"))}), 1,
         ZAV_VIDEO_CODEC_MP4, ZAV_VIDEO_CODEC_H264, 0},
        {"nesting beyond the bound", cat({ftyp("isom"), nested(ZAV_VIDEO_MAX_BOX_DEPTH + 1, entry("avc1"))}), 0, 0, 0,
         0},
        {"flash", str("FWS\x09xxxxxxxxxx"), 1, ZAV_VIDEO_CODEC_SWF, ZAV_VIDEO_CODEC_SWF, ZAV_VIDEO_CODEC_SWF},
        {"jfif", cat({{0xFF, 0xD8, 0xFF, 0xE0, 0, 16}, str("JFIF"), {0, 1}}), 1, ZAV_VIDEO_CODEC_JPEG,
         ZAV_VIDEO_CODEC_JPEG, ZAV_VIDEO_CODEC_JPEG},
        {"exif", cat({{0xFF, 0xD8, 0xFF, 0xE1, 0, 16}, str("Exif"), {0, 1}}), 1, ZAV_VIDEO_CODEC_JPEG,
         ZAV_VIDEO_CODEC_JPEG, ZAV_VIDEO_CODEC_JPEG},
        {"eleven bytes", str("FWS12345678"), 0, 0, 0, 0},
    };
    for (const FormatCase& c : cases) {
        // Starting at -1 tells an output that was left untouched from one set to 0. For audio both
        // count as none, which is what the last comparison of the loop allows.
        int32_t container = -1, video = -1, audio = -1;
        // A copy of exactly the case's size: reading past it is caught by the sanitizer.
        uint8_t* exact = new uint8_t[c.bytes.size() ? c.bytes.size() : 1];
        memcpy(exact, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(c.result, zavVideoExamineBytes(exact, c.bytes.size(), &container, &video, &audio)) << c.name;
        delete[] exact;
        // Container and video are compared for accepted layouts only. Audio is compared in every
        // row: the audio-only file is refused, yet must still report AAC.
        if (c.result) {
            EXPECT_EQ(c.container, container) << c.name;
            EXPECT_EQ(c.video, video) << c.name;
        }
        EXPECT_EQ(c.audio, audio < 0 ? 0 : audio) << c.name;
    }
}

TEST(MediaUri, TracksBecomeFileUrisOfTheirAbsolutePathEscaped) {
    char cwd[1024];
    ASSERT_NE(nullptr, getcwd(cwd, sizeof cwd));
    // The working directory goes in unescaped, so the test has to run from a directory whose path
    // needs no escaping.
    std::string cwdUri = std::string("file://") + cwd + "/";
    // Escaping works byte by byte: the two UTF-8 bytes C3 A9 become %C3%A9, and a literal percent
    // sign becomes %25. Slashes stay. Paths that are already http or https URIs pass through
    // unchanged, even with a space in them.
    struct {
        const char* path;
        std::string uri;
    } cases[] = {
        {"/data/music/track.mp3", "file:///data/music/track.mp3"},
        {"/data/a b#c%d?.mp3", "file:///data/a%20b%23c%25d%3F.mp3"},
        {"/x/caf\xc3\xa9.mp3", "file:///x/caf%C3%A9.mp3"},
        {"music/track.mp3", cwdUri + "music/track.mp3"},
        {"http://127.0.0.1:8080/a b.mp3", "http://127.0.0.1:8080/a b.mp3"},
        {"https://example.org/t.mp3", "https://example.org/t.mp3"},
    };
    for (auto& c : cases) {
        char out[2048];
        ASSERT_EQ(ZAV_OK, zavMediaTrackUri(c.path, out, sizeof out)) << c.path;
        EXPECT_EQ(c.uri, out) << c.path;
    }
    // The URI would take 28 characters and a terminator. With 16 bytes of room the call has to
    // fail rather than hand back a shortened URI.
    char tiny[16];
    EXPECT_EQ(ZAV_FAIL, zavMediaTrackUri("/a/very/long/path.mp3", tiny, sizeof tiny));
}

TEST(MediaVolume, LevelsFollowTheMappingAndStayWithinThePercentRange) {
    // The rows from 5 to 256 agree with 40 + level * 60 / 256 in whole numbers: 5 gives 41, 128
    // gives 70 and 256 gives 100. Levels of 4 and below are silent, and those above 256 stay at
    // 100.
    const int32_t cases[][2] = {{256, 100}, {128, 70}, {5, 41}, {4, 0}, {0, 0}, {-50, 0}, {512, 100}, {100000, 100}};
    for (const auto& c : cases) EXPECT_EQ(c[1], zavMediaVolumeLevel(c[0])) << c[0];
}

TEST(MediaStopMark, ANestedCallPutsBackItsCallersMark) {
    zavDeviceThreadState state;
    memset(&state, 0, sizeof state);
    // The thread's earlier record is kept and put back at the end, because state lives on this
    // stack frame and must not stay registered after the test returns.
    zavDeviceThreadState* before = zavDeviceGetTLS();
    zavDeviceSetTLS(&state);
    zavMediaStopMark outer, inner;
    zavMediaStopMarkSet(&outer);
    EXPECT_EQ(1, state.audioStop);
    // The flag is already 1 when the inner mark is set, so restoring the inner mark has to bring
    // back that 1 and not a plain 0. Marks are restored in the reverse of the order they were set.
    zavMediaStopMarkSet(&inner);
    zavMediaStopMarkRestore(&inner);
    EXPECT_EQ(1, state.audioStop) << "the inner call cleared the outer call's mark";
    EXPECT_EQ(1, state.immediateDelivery);
    zavMediaStopMarkRestore(&outer);
    EXPECT_EQ(0, state.audioStop);
    EXPECT_EQ(0, state.immediateDelivery);
    zavDeviceSetTLS(before);
}

}  // namespace
