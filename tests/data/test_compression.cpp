// Decompression streams and the one-shot call over output of the real tools.
#include <algorithm>
#include <cstring>
#include <string>

#include <zlib.h>

#include "data/zavCompression.h"
#include "dataTestAlloc.h"
#include "dataTestSupport.h"
#include "device/zavDevice.h"
#include "core/zavError.h"
#include "memory/zavMemory.h"

namespace {

using zavtest::Allocs;
using Bytes = std::vector<uint8_t>;

// A read callback over bytes in memory.
struct Source {
    Bytes data;
    size_t pos = 0;
    // Lets a test show that a finished or failed stream does not go back to its source.
    int calls = 0;
    int32_t result = 0;  // when non-zero, what every call returns instead of the count
};

int32_t ReadSource(void* request, void* userData) {
    auto* r = static_cast<zavCompressionReadRequest*>(request);
    auto* s = static_cast<Source*>(userData);
    s->calls++;
    // At the end of the data this is 0, which is how the reader reports that nothing is left.
    size_t n = std::min<size_t>((size_t)r->size, s->data.size() - s->pos);
    if (n) memcpy(r->buffer, s->data.data() + s->pos, n);
    s->pos += n;
    // The override replaces just the returned count: the bytes have been copied and pos has moved
    // on all the same.
    return s->result != 0 ? s->result : (int32_t)n;
}

struct ReadOutcome {
    Bytes out;
    int32_t error = 0;  // error of the read that ended it, 0 for a short or empty success
};

// Reads in pieces until a read fails or delivers less than asked.
ReadOutcome ReadAll(int32_t handle, uint32_t piece) {
    ReadOutcome r;
    Bytes buffer(piece);
    for (;;) {
        // The length goes in as the count wanted and comes back as the count delivered, so it is
        // set anew for every read.
        uint32_t got = piece;
        if (zavCompressionDecompRead(handle, buffer.data(), &got) != 0) {
            // A failed read must deliver nothing, so the pieces collected before it are the whole
            // output.
            EXPECT_EQ(0u, got);
            r.error = zavCompressionGetError();
            return r;
        }
        r.out.insert(r.out.end(), buffer.begin(), buffer.begin() + got);
        // A short success ends the loop with error still 0. Ten stored bytes in pieces of 4 arrive
        // as 4, 4, 2 and stop here; in pieces of 5 they arrive as 5, 5 and a third read is needed,
        // which fails.
        if (got < piece) return r;
    }
}

// Gives each test an initialised module, an empty allocation log and the expected output. TearDown
// then turns any block still allocated into a failure, so tests need no leak check of their own.
class CompressionTest : public ::testing::Test {
   protected:
    void SetUp() override {
        zavCompressionInit();
        zavCompressionGetError();
        // Also disarms an allocation fault that an earlier test may have left pending.
        Allocs().Reset();
        plain_ = zavtest::ReadFixture("plain.bin");
    }
    void TearDown() override {
        // Must come before the counters are checked: it finalises streams that a test left open,
        // and their memory would otherwise count as leaked.
        zavCompressionTerminate();
        // The flag outlives the fixture, so a test that set it would change which heap serves the
        // next one.
        zavDeviceSetAppRunning_internal(0);
        EXPECT_EQ(0, Allocs().liveOs) << "system allocations left behind";
        EXPECT_EQ(0, Allocs().liveApp) << "application-heap allocations left behind";
    }
    // The source's address becomes the callback's user data, so the source has to stay in place
    // for as long as the stream is read.
    int32_t Open(int32_t algorithm, Source& source) {
        return zavCompressionDecompInit(algorithm, ReadSource, &source);
    }
    // As a member it exists before SetUp and until after TearDown, so errors can be recorded in
    // both.
    zavtest::ThreadRecord record_;
    Bytes plain_;
};

// The LZMA "alone" file with its size field filled in, as older encoders write it.
Bytes WithKnownSize(Bytes lzma, uint64_t size) {
    // The header is one properties byte, four bytes of dictionary size and eight bytes of output
    // size, low byte first. A size of 100 puts 0x64 in byte 5 and zeros in bytes 6 to 12. The
    // input must hold at least these 13 bytes.
    for (int i = 0; i < 8; ++i) lzma[5 + i] = (uint8_t)(size >> (8 * i));
    return lzma;
}

TEST_F(CompressionTest, RealToolOutputDecodesInAnyPieceSize) {
    struct Case {
        const char* name;
        Bytes data;
        int32_t format;
    } cases[] = {
        {"gzip -9 -N", zavtest::ReadFixture("named.gz"), ZAV_COMPRESSION_ALG_GZIP},
        {"gzip with extra, name, comment, header CRC", zavtest::ReadFixture("fields.gz"), ZAV_COMPRESSION_ALG_GZIP},
        {"zlib 78 9C", zavtest::ReadFixture("default.zz"), ZAV_COMPRESSION_ALG_ZLIB},
        {"zlib 78 DA", zavtest::ReadFixture("best.zz"), ZAV_COMPRESSION_ALG_ZLIB},
        {"xz --format=lzma, true size", zavtest::ReadFixture("plain.lzma"), ZAV_COMPRESSION_ALG_LZMA},
        {"lzma with a smaller size", WithKnownSize(zavtest::ReadFixture("plain.lzma"), 100), ZAV_COMPRESSION_ALG_LZMA},
        {"stored", plain_, ZAV_COMPRESSION_ALG_NONE},
    };
    const uint32_t pieces[] = {1, 13, 1000, 4096, 100000};
    for (const Case& c : cases) {
        // Naming the right format must give the same result as leaving the choice to detection.
        for (int32_t requested : {(int32_t)ZAV_COMPRESSION_ALG_AUTO, c.format}) {
            for (uint32_t piece : pieces) {
                if (piece == 1 && c.data.size() > 20000 && requested == 0) continue;  // once is enough
                SCOPED_TRACE(std::string(c.name) + " requested " + std::to_string(requested) + " piece " +
                             std::to_string(piece));
                Source src;
                src.data = c.data;
                int32_t h = Open(requested, src);
                // Handles run from 1 to 4, one for each stream that can be open; 0 stands for
                // failure.
                ASSERT_GE(h, 1);
                ASSERT_LE(h, 4);
                ReadOutcome r = ReadAll(h, piece);
                // This holds for the LZMA case with its size field set to 100 as well: the field
                // must not cut the output short.
                EXPECT_TRUE(r.out == plain_) << "got " << r.out.size() << " of " << plain_.size() << " bytes";
                if (c.format == ZAV_COMPRESSION_ALG_NONE) {
                    // Stored data ends when the reader has nothing more.
                    if (plain_.size() % piece == 0) {
                        // Reached when the pieces divide the data exactly: the last full read
                        // gives no sign of the end, so ReadAll asks once more and that read fails.
                        // Otherwise a short read ends ReadAll first.
                        EXPECT_EQ(ZAV_COMPRESSION_ERROR_END_OF_INPUT, r.error);
                    }
                } else {
                    // Compressed formats mark their own end, so even when the pieces divide the
                    // output exactly the extra read succeeds with 0 bytes instead of failing.
                    EXPECT_EQ(0, r.error);
                    // After the end every read succeeds with nothing, and the
                    // source is not read further.
                    int calls = src.calls;
                    uint8_t b[8];
                    uint32_t got = sizeof(b);
                    EXPECT_EQ(0, zavCompressionDecompRead(h, b, &got));
                    EXPECT_EQ(0u, got);
                    EXPECT_EQ(calls, src.calls);
                }
                // The loops open far more than four streams, so each has to give its slot back.
                EXPECT_EQ(0, zavCompressionDecompFinal(h));
            }
        }
    }
}

// One byte is too short for any of the known headers. The byte itself arrives as a short success,
// and the error comes with the next read.
TEST_F(CompressionTest, OneByteInputIsStoredDataThenEndOfInput) {
    Source src;
    src.data = {0x42};
    int32_t h = Open(ZAV_COMPRESSION_ALG_AUTO, src);
    ASSERT_NE(0, h);
    uint8_t b[16];
    uint32_t got = sizeof(b);
    ASSERT_EQ(0, zavCompressionDecompRead(h, b, &got));
    ASSERT_EQ(1u, got);
    EXPECT_EQ(0x42, b[0]);
    for (int i = 0; i < 2; ++i) {  // a failed stream stays failed
        // The failed read has set this to 0, and a length of 0 would be refused as an argument
        // error instead.
        got = sizeof(b);
        EXPECT_EQ(1, zavCompressionDecompRead(h, b, &got));
        EXPECT_EQ(0u, got);
        EXPECT_EQ(ZAV_COMPRESSION_ERROR_END_OF_INPUT, zavCompressionGetError());
    }
    zavCompressionDecompFinal(h);
}

// Opens every input with each of the four explicit formats and expects just the detected one to be
// accepted. The variants change one header field at a time, so a wrong result points at one rule.
TEST_F(CompressionTest, DetectionRulesDecideTheFormat) {
    Bytes lzma = zavtest::ReadFixture("plain.lzma");
    Bytes zlib = zavtest::ReadFixture("default.zz");
    Bytes gzip = zavtest::ReadFixture("named.gz");
    // Writes the dictionary size into bytes 1 to 4, low byte first: 0x900000 becomes 00 00 90 00.
    // The output size is set to a plain 100, so that the dictionary alone decides.
    auto dict = [&](uint32_t size) {
        Bytes b = WithKnownSize(lzma, 100);
        for (int i = 0; i < 4; ++i) b[1 + i] = (uint8_t)(size >> (8 * i));
        return b;
    };
    Bytes props226 = WithKnownSize(lzma, 100);
    // A properties byte is (pb * 5 + lp) * 9 + lc, at most (4 * 5 + 4) * 9 + 8 = 224, so 226 is
    // out of range.
    props226[0] = 226;
    // Puts a 1 in byte 9, the first of the upper four size bytes. With 0xFFFFFFFF those four stay
    // zero, and that case below is still taken as LZMA.
    Bytes sizeHigh = WithKnownSize(lzma, 1ull << 32);
    Bytes presetDict = {0x78, 0xBB, 1, 2, 3};  // 0x78BB is a multiple of 31, with the dictionary bit
    // 0x881C is 34844 = 31 * 1124, so the header check passes and the window field, above the 7
    // that zlib allows, is what rules it out.
    Bytes window8 = {0x88, 0x1C, 1, 2, 3};    // window field 8
    struct Case {
        const char* what;
        Bytes data;
        int32_t detected;
    } cases[] = {
        {"zlib", zlib, ZAV_COMPRESSION_ALG_ZLIB},
        {"gzip", gzip, ZAV_COMPRESSION_ALG_GZIP},
        {"lzma, dictionary 9 MiB", dict(0x900000), ZAV_COMPRESSION_ALG_LZMA},
        {"lzma, dictionary over 9 MiB", dict(0x900001), ZAV_COMPRESSION_ALG_NONE},
        {"lzma, properties 226", props226, ZAV_COMPRESSION_ALG_NONE},
        {"lzma, size over 32 bits", sizeHigh, ZAV_COMPRESSION_ALG_NONE},
        {"lzma, size 2^32 - 1", WithKnownSize(lzma, 0xFFFFFFFFull), ZAV_COMPRESSION_ALG_LZMA},
        {"lzma, size unknown (all ones, as xz writes it)", zavtest::ReadFixture("unknown-size.lzma"),
         ZAV_COMPRESSION_ALG_NONE},
        {"lzma, 12 bytes only", Bytes(lzma.begin(), lzma.begin() + 12), ZAV_COMPRESSION_ALG_NONE},
        {"zlib header with preset dictionary", presetDict, ZAV_COMPRESSION_ALG_NONE},
        {"zlib header with window 8", window8, ZAV_COMPRESSION_ALG_NONE},
        {"empty", Bytes(), ZAV_COMPRESSION_ALG_NONE},
    };
    for (const Case& c : cases) {
        // Counts through the format constants, which must therefore stay consecutive from NONE to
        // LZMA.
        for (int32_t requested = ZAV_COMPRESSION_ALG_NONE; requested <= ZAV_COMPRESSION_ALG_LZMA; ++requested) {
            SCOPED_TRACE(std::string(c.what) + " requested " + std::to_string(requested));
            Source src;
            src.data = c.data;
            int32_t h = Open(requested, src);
            // Asking for stored data is no way round detection: a valid zlib file requested as
            // NONE is refused too.
            if (requested == c.detected) {
                EXPECT_NE(0, h);
            } else {
                EXPECT_EQ(0, h);
                EXPECT_EQ(ZAV_COMPRESSION_ERROR_BAD_DATA, zavCompressionGetError());
            }
            // Refused requests have no stream to close; accepted ones must be closed, or the four
            // slots run out within a few cases.
            if (h) zavCompressionDecompFinal(h);
        }
        // Stored data comes back byte for byte, the bytes read for detection included.
        if (c.detected == ZAV_COMPRESSION_ALG_NONE && !c.data.empty()) {
            Source src;
            src.data = c.data;
            int32_t h = Open(ZAV_COMPRESSION_ALG_AUTO, src);
            // Pieces of 7 are smaller than the 13-byte LZMA header, so bytes already looked at
            // have to be handed out over several reads.
            EXPECT_TRUE(ReadAll(h, 7).out == c.data) << c.what;
            zavCompressionDecompFinal(h);
        }
    }
}

TEST_F(CompressionTest, GzipWithReservedFlagGoesToTheZlibDecoderAndFails) {
    for (int32_t requested : {(int32_t)ZAV_COMPRESSION_ALG_AUTO, (int32_t)ZAV_COMPRESSION_ALG_GZIP}) {
        Source src;
        src.data = zavtest::ReadFixture("reserved.gz");
        int32_t h = Open(requested, src);
        // Opening succeeds for both requests; the damage shows up when the first data is read.
        ASSERT_NE(0, h);
        EXPECT_EQ(ZAV_COMPRESSION_ERROR_BAD_DATA, ReadAll(h, 512).error);
        zavCompressionDecompFinal(h);
    }
}

// Each cut keeps enough of the header for detection, for example the 2 bytes of a zlib header or
// the 13 of an LZMA one, so opening succeeds and the error belongs to the reads.
TEST_F(CompressionTest, TruncatedInputEndsWithEndOfInputAndStaysFailed) {
    struct Case {
        const char* name;
        std::vector<size_t> cuts;  // bytes kept
    } cases[] = {
        {"named.gz", {12, 100, 6000}},
        // Inside the extra field, the comment, the data and the trailer.
        {"fields.gz", {14, 2500, 5600, 5620, zavtest::ReadFixture("fields.gz").size() - 4}},
        {"default.zz", {2, 50, 6000}},
        {"plain.lzma", {13, 40, 6000}},
    };
    for (const Case& c : cases) {
        Bytes full = zavtest::ReadFixture(c.name);
        for (size_t cut : c.cuts) {
            SCOPED_TRACE(std::string(c.name) + " cut at " + std::to_string(cut));
            Source src;
            src.data.assign(full.begin(), full.begin() + cut);
            int32_t h = Open(ZAV_COMPRESSION_ALG_AUTO, src);
            ASSERT_NE(0, h);
            ReadOutcome r = ReadAll(h, 4096);
            EXPECT_EQ(ZAV_COMPRESSION_ERROR_END_OF_INPUT, r.error);
            // True even for the cut inside the gzip trailer, where all compressed data is present:
            // the read that fails delivers nothing, so its piece is missing from the output.
            EXPECT_LT(r.out.size(), plain_.size());
            // What was delivered before the error must be a correct beginning of the data.
            EXPECT_TRUE(std::equal(r.out.begin(), r.out.end(), plain_.begin()));
            int calls = src.calls;
            uint8_t b[4];
            uint32_t got = sizeof(b);
            EXPECT_EQ(1, zavCompressionDecompRead(h, b, &got));
            EXPECT_EQ(ZAV_COMPRESSION_ERROR_END_OF_INPUT, zavCompressionGetError());
            EXPECT_EQ(calls, src.calls) << "a failed stream must not read on";
            zavCompressionDecompFinal(h);
        }
    }
}

// All six changes lie behind the part that detection looks at, so every stream opens and the error
// has to come from a read, at the start of the data or at the trailer.
TEST_F(CompressionTest, CorruptDataFailsWithBadData) {
    Bytes zlib = zavtest::ReadFixture("default.zz");
    Bytes badCheck = zlib;
    badCheck.back() ^= 0x01;  // Adler-32 of the zlib trailer
    Bytes badBlock = zlib;
    badBlock[2] = 0xFF;  // block type 3 does not exist
    Bytes gzip = zavtest::ReadFixture("named.gz");
    Bytes badGzip = gzip;
    // The first deflate byte follows the 10-byte fixed header, the 9 characters of the name and
    // its terminating zero: 10 + 9 + 1 = 20. The low bits of 0xFF again select block type 3.
    badGzip[10 + std::strlen("named.bin") + 1] = 0xFF;
    Bytes lzma = zavtest::ReadFixture("plain.lzma");
    Bytes badLzma = lzma;
    badLzma[13] = 0xFF;  // the range coder's first byte is always 0
    Bytes fields = zavtest::ReadFixture("fields.gz");
    Bytes badCrc = fields;
    // The trailer is eight bytes, the CRC in the first four and the length in the last four, so
    // size - 8 is the CRC's low byte.
    badCrc[badCrc.size() - 8] ^= 0x01;  // the trailer's CRC-32
    Bytes badLength = fields;
    // The length is stored low byte first, so this bit changes it by 2^24.
    badLength[badLength.size() - 1] ^= 0x01;  // the trailer's length
    for (const Bytes* data : {&badCheck, &badBlock, &badGzip, &badLzma, &badCrc, &badLength}) {
        Source src;
        src.data = *data;
        int32_t h = Open(ZAV_COMPRESSION_ALG_AUTO, src);
        ASSERT_NE(0, h);
        EXPECT_EQ(ZAV_COMPRESSION_ERROR_BAD_DATA, ReadAll(h, 4096).error);
        uint8_t b[4];
        uint32_t got = sizeof(b);
        EXPECT_EQ(1, zavCompressionDecompRead(h, b, &got));
        EXPECT_EQ(ZAV_COMPRESSION_ERROR_BAD_DATA, zavCompressionGetError());
        zavCompressionDecompFinal(h);
    }
}

TEST_F(CompressionTest, ArgumentsAndHandlesAreChecked) {
    Source src;
    src.data = plain_;
    EXPECT_EQ(0, zavCompressionDecompInit(5, ReadSource, &src));
    EXPECT_EQ(ZAV_COMPRESSION_ERROR_ARGUMENT, zavCompressionGetError());
    EXPECT_EQ(0, zavCompressionDecompInit(-1, ReadSource, &src));
    EXPECT_EQ(ZAV_COMPRESSION_ERROR_ARGUMENT, zavCompressionGetError());
    EXPECT_EQ(0, zavCompressionDecompInit(0, nullptr, &src));
    EXPECT_EQ(ZAV_COMPRESSION_ERROR_ARGUMENT, zavCompressionGetError());
    // The arguments are refused before the source is touched.
    EXPECT_EQ(0, src.calls);

    int32_t h = Open(ZAV_COMPRESSION_ALG_AUTO, src);
    ASSERT_NE(0, h);
    uint8_t b[4];
    uint32_t len = sizeof(b), zero = 0;
    // 0, 5 and -1 lie outside the handle range. The last value lies inside it but is not open: the
    // next slot, or slot 1 when h is 4.
    for (int32_t bad : {0, 5, -1, h == 4 ? 1 : h + 1}) {
        EXPECT_EQ(1, zavCompressionDecompRead(bad, b, &len));
        EXPECT_EQ(ZAV_COMPRESSION_ERROR_ARGUMENT, zavCompressionGetError());
        EXPECT_EQ(1, zavCompressionDecompFinal(bad));
        EXPECT_EQ(ZAV_COMPRESSION_ERROR_ARGUMENT, zavCompressionGetError());
    }
    EXPECT_EQ(1, zavCompressionDecompRead(h, nullptr, &len));
    EXPECT_EQ(ZAV_COMPRESSION_ERROR_ARGUMENT, zavCompressionGetError());
    EXPECT_EQ(1, zavCompressionDecompRead(h, b, nullptr));
    EXPECT_EQ(ZAV_COMPRESSION_ERROR_ARGUMENT, zavCompressionGetError());
    EXPECT_EQ(1, zavCompressionDecompRead(h, b, &zero));
    EXPECT_EQ(ZAV_COMPRESSION_ERROR_ARGUMENT, zavCompressionGetError());
    // Argument errors do not end the stream.
    EXPECT_EQ(0, zavCompressionDecompRead(h, b, &len));
    EXPECT_EQ(0, zavCompressionDecompFinal(h));
    // A handle is dead once finalised; a second close is an argument error.
    EXPECT_EQ(1, zavCompressionDecompFinal(h));
}

TEST_F(CompressionTest, FiveStreamsAreTooMany) {
    Source src[5];
    int32_t h[4];
    for (int i = 0; i < 4; ++i) {
        src[i].data = plain_;
        h[i] = Open(ZAV_COMPRESSION_ALG_AUTO, src[i]);
        ASSERT_NE(0, h[i]);
    }
    src[4].data = plain_;
    EXPECT_EQ(0, Open(ZAV_COMPRESSION_ALG_AUTO, src[4]));
    EXPECT_EQ(ZAV_COMPRESSION_ERROR_TOO_MANY, zavCompressionGetError());
    // A full table is noticed before the reader is called, so src[4] can still be opened from its
    // start below.
    EXPECT_EQ(0, src[4].calls);
    zavCompressionDecompFinal(h[1]);
    int32_t again = Open(ZAV_COMPRESSION_ALG_AUTO, src[4]);
    // The freed slot is the only one available, so its number comes back. An old copy of a handle
    // can therefore name a new stream.
    EXPECT_EQ(h[1], again);
    // The others are untouched and still read their own data.
    EXPECT_TRUE(ReadAll(h[3], 64 * 1024).out == plain_);
    // Terminate finalises whatever is open.
    zavCompressionTerminate();
    // Leaves the module initialised for TearDown's own Terminate, and shows that handles from
    // before are not revived.
    zavCompressionInit();
    EXPECT_EQ(1, zavCompressionDecompFinal(h[0]));
}

TEST_F(CompressionTest, ReaderResultsOutsideTheRequestAreBounded) {
    // A negative result counts as nothing; a result above the request as the request.
    Source negative;
    negative.data = plain_;
    // The bytes are still copied to the buffer, but a negative count must make the stream ignore
    // them. Detection then sees empty input, which opens as stored data and ends at the first
    // read.
    negative.result = -5;
    int32_t h = Open(ZAV_COMPRESSION_ALG_AUTO, negative);
    ASSERT_NE(0, h);
    EXPECT_EQ(ZAV_COMPRESSION_ERROR_END_OF_INPUT, ReadAll(h, 100).error);
    zavCompressionDecompFinal(h);

    Source over;
    over.data = zavtest::ReadFixture("default.zz");
    // This reader claims a full buffer even when its data has run out, so it never reports an end.
    // The input has to be a format that marks its own end; stored data would go on without limit.
    over.result = 1 << 30;
    h = Open(ZAV_COMPRESSION_ALG_AUTO, over);
    ASSERT_NE(0, h);
    ReadOutcome r = ReadAll(h, 4096);
    EXPECT_TRUE(r.out == plain_);
    zavCompressionDecompFinal(h);
}

TEST_F(CompressionTest, LzmaMemoryComesFromTheApplicationHeapOnceItRuns) {
    Bytes lzma = zavtest::ReadFixture("plain.lzma");
    for (int running : {0, 1}) {
        zavDeviceSetAppRunning_internal((zavBool)running);
        // Each round counts from zero, so the sizes below belong to one stream.
        Allocs().Reset();
        Source src;
        src.data = lzma;
        int32_t h = Open(ZAV_COMPRESSION_ALG_LZMA, src);
        ASSERT_NE(0, h);
        // Whatever happens to the flag meanwhile, memory goes back where it came from.
        zavDeviceSetAppRunning_internal((zavBool)!running);
        // The flag was flipped between opening and reading, so what is allocated or freed from
        // here on runs under the opposite setting.
        EXPECT_TRUE(ReadAll(h, 50000).out == plain_);
        zavCompressionDecompFinal(h);
        size_t app = Allocs().Sizes(zavtest::kAppMalloc).size();
        size_t os = Allocs().Sizes(zavtest::kOsMalloc).size();
        // The decoder, its probabilities and dictionary, and the input buffer.
        EXPECT_EQ(running ? 0u : 4u, os);
        EXPECT_EQ(running ? 4u : 0u, app);
        // Both counters matter: a block freed to the wrong heap would leave one at 1 and the other
        // at -1.
        EXPECT_EQ(0, Allocs().liveOs);
        EXPECT_EQ(0, Allocs().liveApp);
    }
}

// Fails the first allocation, then the second and so on, until opening needs fewer than that. A
// zlib stream makes one, so the first round fails, and in the second the count of 1 is not above
// failAt = 1 and the loop ends.
TEST_F(CompressionTest, SetUpFailuresReleaseTheSlotAndReportNoMemory) {
    const char* names[] = {"default.zz", "plain.lzma"};
    for (const char* name : names) {
        for (int failAt = 0; failAt < 4; ++failAt) {
            Allocs().Reset();
            // Has to follow Reset, which disarms the fault table.
            zavFaultFailNth(ZAV_FAULT_BIT(ALLOC), failAt + 1);
            Source src;
            src.data = zavtest::ReadFixture(name);
            int32_t h = Open(ZAV_COMPRESSION_ALG_AUTO, src);
            if (Allocs().allocations <= failAt) {  // fewer allocations than that: it worked
                // The armed failure was not reached and would otherwise hit a later allocation.
                zavFaultFailNth(0, 0);
                EXPECT_NE(0, h);
                zavCompressionDecompFinal(h);
                break;
            }
            SCOPED_TRACE(std::string(name) + " failing allocation " + std::to_string(failAt));
            EXPECT_EQ(0, h);
            EXPECT_EQ(ZAV_COMPRESSION_ERROR_NO_MEMORY, zavCompressionGetError());
            // Whatever was allocated before the failing request must have been given back.
            EXPECT_EQ(0, Allocs().liveOs);
        }
    }
    // All four slots are still free.
    Source src[4];
    // A failed opening that kept its slot would make one of these four fail. The streams stay open
    // and are closed by Terminate in TearDown.
    for (auto& s : src) {
        s.data = plain_;
        EXPECT_NE(0, Open(ZAV_COMPRESSION_ALG_AUTO, s));
    }
}

// Application code is run through the callback module; here it only counts.
int g_invokes = 0;
extern "C" uint64_t __wrap_zavCallbacksInvoke(void* function, uintptr_t a1, uintptr_t a2, uintptr_t, uintptr_t,
                                              uintptr_t) {
    g_invokes++;
    // The cast to 32 bits keeps a negative count from being sign-extended: -5 is returned as
    // 0xFFFFFFFB, not as a 64-bit value with all upper bits set.
    return (uint32_t)((zavCompressionReadCallback)function)((void*)a1, (void*)a2);
}

TEST_F(CompressionTest, ApplicationReadersRunAsApplicationCode) {
    Bytes zlib = zavtest::ReadFixture("default.zz");
    struct Case {
        // The reader goes through the callback module in one combination: the application is
        // running and the stream was not opened inside an internal call.
        const char* what;
        bool running, internal;
        bool invoked;
    } cases[] = {
        {"before the application runs", false, false, false},
        {"the application's stream", true, false, true},
        {"a stream the runtime opens for itself", true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        zavDeviceSetAppRunning_internal(c.running);
        g_invokes = 0;
        Source src;
        src.data = zlib;
        // The bracket covers the opening alone, while the reads come after it. Whose code the
        // reader is must therefore be settled when the stream is opened.
        if (c.internal) zavInternalCallBegin();
        int32_t h = Open(ZAV_COMPRESSION_ALG_AUTO, src);
        if (c.internal) zavInternalCallEnd();
        ASSERT_NE(0, h);
        EXPECT_TRUE(ReadAll(h, 4096).out == plain_);
        zavCompressionDecompFinal(h);
        // Compared with the reader's own count, so that every call, those made for detection
        // included, took the expected way.
        EXPECT_EQ(c.invoked ? src.calls : 0, g_invokes);
    }
    // The one-shot call's own reader is runtime code.
    g_invokes = 0;
    void* out = nullptr;
    uint32_t outLen = 0;
    ASSERT_EQ(0, zavCompressionDecomp(zlib.data(), (int32_t)zlib.size(), &out, &outLen, 0));
    EXPECT_EQ(0, g_invokes);
    // The last case left the application marked as running, so the result came from the
    // application heap.
    zavFree(out);
}

// ---- One-shot -------------------------------------------------------------

Bytes ZlibCompress(const Bytes& data) {
    // compressBound gives the worst case for this input; compress2 then replaces length with the
    // real size, to which the buffer is cut.
    uLongf length = compressBound(data.size());
    Bytes out(length);
    compress2(out.data(), &length, data.data(), data.size(), 9);
    out.resize(length);
    return out;
}

TEST_F(CompressionTest, OneShotGrowsItsBufferByHalves) {
    // 100 bytes in (a zlib stream and padding after its end), 1000 bytes out.
    Bytes expected(1000);
    // A repeated four-byte pattern compresses to well under 100 bytes, which leaves room for the
    // padding.
    for (size_t i = 0; i < expected.size(); ++i) expected[i] = (uint8_t)"zav!"[i % 4];
    Bytes input = ZlibCompress(expected);
    ASSERT_LT(input.size(), 100u);
    // The first buffer size follows from the input length, so the input is padded to exactly 100
    // bytes to make the sizes below independent of how well zlib compresses.
    input.resize(100, 0);

    void* out = nullptr;
    uint32_t outLen = 0;
    ASSERT_EQ(0, zavCompressionDecomp(input.data(), 100, &out, &outLen, ZAV_COMPRESSION_ALG_AUTO));
    ASSERT_EQ(1000u, outLen);
    EXPECT_EQ(0, memcmp(out, expected.data(), 1000));
    // The stream's input buffer, then the output buffer.
    EXPECT_EQ((std::vector<uint32_t>{2048, 150}), Allocs().Sizes(zavtest::kOsMalloc));
    // The buffer starts at 100 + 50 = 150 and grows by half, rounded down: 150 + 75 = 225, 225 +
    // 112 = 337, and on through 505 and 757 to 1135, which holds the 1000 bytes. The last call
    // shrinks it to the exact length.
    EXPECT_EQ((std::vector<uint32_t>{225, 337, 505, 757, 1135, 1000}), Allocs().Sizes(zavtest::kOsRealloc));
    zavFreeOS(out);

    // Once the application runs the buffer comes from its heap.
    zavDeviceSetAppRunning_internal(1);
    Allocs().Reset();
    // outLen still holds 1000 from the first call; a null pointer asks for a new buffer whatever
    // the length says.
    out = nullptr;
    ASSERT_EQ(0, zavCompressionDecomp(input.data(), 100, &out, &outLen, ZAV_COMPRESSION_ALG_ZLIB));
    // Just the output buffer is listed: the input buffer of a zlib stream does not come from this
    // heap.
    EXPECT_EQ((std::vector<uint32_t>{150}), Allocs().Sizes(zavtest::kAppMalloc));
    zavFree(out);
}

TEST_F(CompressionTest, OneShotDecodesEveryFormat) {
    const char* names[] = {"named.gz", "fields.gz", "best.zz", "plain.lzma", "plain.bin"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        Bytes in = zavtest::ReadFixture(name);
        void* out = nullptr;
        uint32_t outLen = 0;
        ASSERT_EQ(0, zavCompressionDecomp(in.data(), (int32_t)in.size(), &out, &outLen, ZAV_COMPRESSION_ALG_AUTO));
        ASSERT_EQ(plain_.size(), outLen);
        EXPECT_EQ(0, memcmp(out, plain_.data(), outLen));
        zavFreeOS(out);
        // Into the caller's buffer: one read of its length.
        Bytes mine(100);
        out = mine.data();
        outLen = 100;
        // Filling the caller's buffer counts as success although the stream holds more.
        ASSERT_EQ(0, zavCompressionDecomp(in.data(), (int32_t)in.size(), &out, &outLen, ZAV_COMPRESSION_ALG_AUTO));
        EXPECT_EQ(mine.data(), out);
        EXPECT_EQ(100u, outLen);
        EXPECT_TRUE(std::equal(mine.begin(), mine.end(), plain_.begin()));
    }
    // One stored byte: the buffer still grows (by at least a byte at a time).
    uint8_t one = 0x5A;
    // In whole numbers 1 + 1 / 2 is still 1, so growing by half alone would be stuck at this size.
    void* out = nullptr;
    uint32_t outLen = 0;
    ASSERT_EQ(0, zavCompressionDecomp(&one, 1, &out, &outLen, ZAV_COMPRESSION_ALG_NONE));
    ASSERT_EQ(1u, outLen);
    EXPECT_EQ(0x5A, *(uint8_t*)out);
    zavFreeOS(out);
}

TEST_F(CompressionTest, OneShotOfALeadingPartDecodesWhatItHolds) {
    // The loader reads an image's header and configuration this way, from the
    // first bytes of a compressed file.
    Bytes zlib = zavtest::ReadFixture("default.zz");
    Bytes head(zlib.begin(), zlib.begin() + 5000);
    Bytes mine(100000, 0);
    void* out = mine.data();
    // Less than the 5000 compressed bytes decode to, so the buffer is full before the missing rest
    // is noticed.
    uint32_t outLen = 4096;
    ASSERT_EQ(0, zavCompressionDecomp(head.data(), (int32_t)head.size(), &out, &outLen, ZAV_COMPRESSION_ALG_AUTO));
    EXPECT_EQ(4096u, outLen);
    EXPECT_TRUE(std::equal(mine.begin(), mine.begin() + 4096, plain_.begin()));

    // Now more is asked for than the part can yield. A stream read reports the end of input in
    // that case; the one-shot call succeeds with what it decoded.
    out = mine.data();
    outLen = (uint32_t)mine.size();
    EXPECT_EQ(0, zavCompressionDecomp(head.data(), (int32_t)head.size(), &out, &outLen, ZAV_COMPRESSION_ALG_AUTO));
    // The buffer was filled with zeros, so the number of non-zero bytes is a lower bound for what
    // was written: more than the 4096 of the first call.
    EXPECT_GT(mine.size() - std::count(mine.begin(), mine.end(), 0), 4096);
    EXPECT_TRUE(std::equal(mine.begin(), mine.begin() + 4096, plain_.begin()));

    out = nullptr;
    outLen = 0;
    EXPECT_EQ(0, zavCompressionDecomp(head.data(), (int32_t)head.size(), &out, &outLen, ZAV_COMPRESSION_ALG_AUTO));
    // How much arrives is left open, down to nothing at all; what does arrive must be a correct
    // beginning of the data.
    EXPECT_LE(outLen, plain_.size());
    if (out) {
        EXPECT_TRUE(std::equal((uint8_t*)out, (uint8_t*)out + outLen, plain_.begin()));
        zavFreeOS(out);
    }
}

TEST_F(CompressionTest, OneShotFailuresLeaveNothingBehind) {
    Bytes zlib = zavtest::ReadFixture("default.zz");
    Bytes corrupt = zlib;
    // Damages the checksum at the very end, so the call fails after the output has been produced
    // and has to discard it.
    corrupt.back() ^= 1;
    struct Case {
        const char* what;
        Bytes input;
        int32_t algorithm;
        int32_t error;
    } cases[] = {
        {"corrupt", corrupt, ZAV_COMPRESSION_ALG_AUTO, ZAV_COMPRESSION_ERROR_BAD_DATA},
        {"wrong format", zlib, ZAV_COMPRESSION_ALG_GZIP, ZAV_COMPRESSION_ERROR_BAD_DATA},
    };
    for (const Case& c : cases) {
        for (bool own : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (own ? " into its own buffer" : " into the caller's"));
            // Large enough for the read to run on to the trailer; a small buffer would be full
            // before the damage is met.
            Bytes mine(100000);
            void* out = own ? nullptr : mine.data();
            uint32_t outLen = own ? 0 : (uint32_t)mine.size();
            EXPECT_EQ(1, zavCompressionDecomp(c.input.data(), (int32_t)c.input.size(), &out, &outLen, c.algorithm));
            EXPECT_EQ(c.error, zavCompressionGetError());
            // The caller's pointer is cleared as well, so callers must keep their own copy of the
            // address of a buffer they passed in.
            EXPECT_EQ(nullptr, out);
            EXPECT_EQ(0u, outLen);
            EXPECT_EQ(0, Allocs().liveOs);
        }
    }
    // Allocation failures at each step (the input buffer, the output buffer and
    // its two growths): no memory, nothing leaked. Only the final shrink may fail
    // without harm.
    for (int failAt = 0; failAt < 4; ++failAt) {
        Allocs().Reset();
        // Armed after Reset, which would clear it. Round 0 hits the stream's input buffer, round 3
        // the second growth of the output.
        zavFaultFailNth(ZAV_FAULT_BIT(ALLOC), failAt + 1);
        void* out = nullptr;
        uint32_t outLen = 0;
        EXPECT_EQ(1, zavCompressionDecomp(zlib.data(), (int32_t)zlib.size(), &out, &outLen, 0));
        EXPECT_EQ(ZAV_COMPRESSION_ERROR_NO_MEMORY, zavCompressionGetError());
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(0, Allocs().liveOs);
        // The fault was used up, so this run did reach the allocation meant to fail.
        EXPECT_EQ(0, zavFaultPending()) << "allocation " << failAt << " was made and failed";
    }
}

TEST_F(CompressionTest, OneShotChecksItsArguments) {
    Bytes in = zavtest::ReadFixture("default.zz");
    const int32_t n = (int32_t)in.size();
    void* none = nullptr;
    uint8_t mine[8];
    void* given = mine;
    // len stays 0 for the last case, a caller's buffer without room; len8 gives the real size of
    // mine.
    uint32_t len = 0, len8 = 8;
    struct Case {
        const void* src;
        int32_t srcLen;
        void** dst;
        uint32_t* dstLen;
        int32_t alg;
    } cases[] = {
        {nullptr, n, &none, &len, 0}, {in.data(), 0, &none, &len, 0}, {in.data(), -4, &none, &len, 0},
        {in.data(), n, nullptr, &len, 0}, {in.data(), n, &none, &len, 5}, {in.data(), n, &given, nullptr, 0},
        {in.data(), n, &given, &len, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(1, zavCompressionDecomp(c.src, c.srcLen, c.dst, c.dstLen, c.alg));
        EXPECT_EQ(ZAV_COMPRESSION_ERROR_ARGUMENT, zavCompressionGetError());
    }
    // The same buffer with its true length is accepted, so the last refusal above was due to the
    // length alone.
    EXPECT_EQ(0, zavCompressionDecomp(in.data(), n, &given, &len8, 0));

    // Without a free stream.
    Source src[4];
    for (auto& s : src) {
        s.data = plain_;
        // The handles are dropped on purpose; Terminate in TearDown closes the streams.
        Open(0, s);
    }
    // The one-shot call needs a stream slot of its own, so it fails while four streams are open.
    EXPECT_EQ(1, zavCompressionDecomp(in.data(), n, &none, &len, 0));
    EXPECT_EQ(ZAV_COMPRESSION_ERROR_TOO_MANY, zavCompressionGetError());
}

}  // namespace
