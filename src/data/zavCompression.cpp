// Decompression streams: format detection, the stored, deflate (zlib and gzip)
// and LZMA readers, and the one-shot call.
#include "data/zavCompression.h"

#include <string.h>
#include <zlib.h>

#include "core/zavError.h"
#include "core/zavGlobals.h"
#include "data/zavCompression_lzma.h"
#include "device/zavCallbacks.h"
#include "device/zavDevice.h"
#include "memory/zavMemory.h"

namespace {

// A refill asks for this many bytes in all, replayed header bytes included: the first refill of a
// zlib stream takes 2 bytes from the header and asks the reader for 2046.
const int kDeflateInputSize = 2048;
const int kLzmaInputSize = 1024;
// Length of an LZMA header: one property byte, four bytes of dictionary size and eight bytes of
// data size, both little-endian. Detection reads no further ahead than this.
const int kHeaderSize = 13;
// This is 9 MiB. Data whose header names a larger dictionary are taken as stored by DetectAlg.
const uint32_t kLzmaMaxDictionary = 0x900000;

}  // namespace

// One open stream. OpenStream fills it and runs detection, the Read functions advance it, and
// ReleaseSlot frees what it owns and zeroes it. Input passes from the reader through header and
// then inputBuffer or lzmaInput to the decoder; stored data go straight into the caller's buffer.
struct _zavDecompressionStruct {
    z_stream zstream;  // next_in and avail_in point into inputBuffer
    int32_t errorCode;  // the error that ended the stream, 0 while healthy
    uint8_t* inputBuffer;
    zavCompressionReadCallback readCallback;
    void* userData;
    // Set when the inflater was opened for raw deflate: the first read must then decide between
    // gzip and zlib before any data are inflated.
    int32_t gzipCheckPending;
    // Bytes handed out by successful reads, kept modulo 2^32.
    int32_t total;
    int32_t algorithm;
    // Set by the first short result of the reader, which is not called again afterwards. Bytes
    // already buffered may still be waiting, so the end of the data also needs headerCount and the
    // back end's own count to be zero.
    uint8_t inputEnded;
    uint8_t callDirect;
    uint8_t header[kHeaderSize];
    // headerOffset and headerCount delimit the part of header that has been read but not yet
    // passed on.
    int32_t headerOffset;
    int32_t headerCount;
    uint8_t isLzma;
    void* lzmaDecoder;
    uint8_t* lzmaInput;
    uint8_t* lzmaInputPos;
    int32_t lzmaInputCount;
    uint8_t lzmaFinished;
    // Records which heap lzmaInput and the decoder came from. The application may start or stop
    // between opening and release, so the release goes by this flag and does not ask again.
    uint8_t lzmaHeapWasApp;
    uint8_t inflateReady;  // zstream holds an initialised inflater
    uint8_t deflateEnded;  // the deflate stream's end has been decoded
    uint8_t gzipMember;    // a gzip header was skipped: its trailer is checked
    uint32_t gzipCrc;      // CRC-32 of the member's output so far
};

struct zavCompressionGlobals {
    // The source of the running one-shot call, consumed by OneShotReader. There is one such pair
    // for the whole module, set before the stream is opened and cleared when the call ends.
    int32_t oneShotRemaining;
    const uint8_t* oneShotInput;
    uint8_t inUse[ZAV_COMPRESSION_MAX_STREAMS];
    _zavDecompressionStruct streams[ZAV_COMPRESSION_MAX_STREAMS];
    int32_t nextStream;
};

zavCompressionGlobals g_zavCompressionGlobals;

namespace {

typedef _zavDecompressionStruct Stream;

zavBool ApplicationRunning(void) { return zavDeviceIsAppRunning_internal(); }

void RecordError(int32_t code, int32_t level) { zavErrorSet_internal(ZAV_ID_COMPRESSION, code, level); }

// Ends the stream with an error: every later read fails with it again.
zavResult FailStream(Stream* s, int32_t code) {
    s->errorCode = code;
    RecordError(code, 1);
    return ZAV_FAIL;
}

// One call of the read callback; a short result marks the input as ended.
int32_t CallReader(Stream* s, uint8_t* buffer, int32_t size) {
    // The size test also keeps a request for nothing from being mistaken for a short result that
    // ends the input.
    if (s->inputEnded || size <= 0) return 0;
    zavCompressionReadRequest request = {buffer, size};
    int32_t got;
    if (s->callDirect)
        got = s->readCallback(&request, s->userData);
    else
        got = (int32_t)zavCallbacksInvoke((void*)s->readCallback, (uintptr_t)&request, (uintptr_t)s->userData, 0, 0, 0);
    if (got < 0) got = 0;
    // A reader claiming more than it was asked for cannot have stored it.
    if (got > size) got = size;
    // Anything less than the full size means the end: 100 bytes for a request of 2048 are used,
    // and later calls return 0 without asking. A reader must therefore fill the request whenever
    // it has more to give.
    if (got < size) s->inputEnded = 1;
    return got;
}

// Input for the back ends: header bytes read during detection first, then the reader.
int32_t GetInputFromUser(Stream* s, uint8_t* buffer, int32_t size) {
    int32_t done = 0;
    // Detection has already taken these bytes from the reader, which cannot give them again. A
    // small buffer may need several calls to drain them, so the offset moves on with each one.
    if (s->headerCount > 0) {
        done = s->headerCount < size ? s->headerCount : size;
        memcpy(buffer, s->header + s->headerOffset, (size_t)done);
        s->headerOffset += done;
        s->headerCount -= done;
    }
    // The reader is asked only for the room left over, and not at all when header bytes filled the
    // buffer.
    if (done < size) done += CallReader(s, buffer + done, size - done);
    return done;
}

// Tells the format from the first bytes and leaves them in header for replay. Two bytes settle
// gzip and zlib; only otherwise are 11 more read for the LZMA test. Input too short for a test,
// empty input included, counts as stored data.
int32_t DetectAlg(Stream* s) {
    uint8_t* h = s->header;
    s->headerOffset = 0;
    s->headerCount = CallReader(s, h, 2);
    if (s->headerCount < 2) return ZAV_COMPRESSION_ALG_NONE;
    if (h[0] == 0x1F && h[1] == 0x8B) return ZAV_COMPRESSION_ALG_GZIP;
    // A zlib header has method 8, a window code of at most 7, no preset dictionary and a value
    // divisible by 31. For example 0x78 0x9C passes: 0x789C is 30876, which is 31 times 996.
    if ((h[0] & 0x0F) == 8 && (h[0] >> 4) <= 7 && (h[1] & 0x20) == 0 && ((h[0] << 8) | h[1]) % 31 == 0)
        return ZAV_COMPRESSION_ALG_ZLIB;
    s->headerCount += CallReader(s, h + 2, kHeaderSize - 2);
    if (s->headerCount < kHeaderSize) return ZAV_COMPRESSION_ALG_NONE;
    // The bytes 00 00 80 00 give 0x800000, or 8 MiB, which is within the limit.
    uint32_t dictionary = (uint32_t)h[1] | (uint32_t)h[2] << 8 | (uint32_t)h[3] << 16 | (uint32_t)h[4] << 24;
    // The size's high four bytes must be zero: the all-ones "size unknown"
    // marker of current encoders is stored data here.
    bool sizeHighZero = (h[9] | h[10] | h[11] | h[12]) == 0;
    if (h[0] <= 225 && dictionary <= kLzmaMaxDictionary && sizeHighZero) return ZAV_COMPRESSION_ALG_LZMA;
    return ZAV_COMPRESSION_ALG_NONE;
}

// Works on a stream in any state of set-up, because each resource has its own flag or pointer to
// test. These are cleared on release, so a second call does nothing.
void ReleaseBackEnd(Stream* s) {
    if (s->inflateReady) inflateEnd(&s->zstream);
    s->inflateReady = 0;
    if (s->inputBuffer) zavFreeOS(s->inputBuffer);
    s->inputBuffer = nullptr;
    if (s->lzmaDecoder) zavCompressionLzmaDestroy_internal(s->lzmaDecoder, s->lzmaHeapWasApp);
    s->lzmaDecoder = nullptr;
    if (s->lzmaInput) {
        if (s->lzmaHeapWasApp)
            zavFree(s->lzmaInput);
        else
            zavFreeOS(s->lzmaInput);
    }
    s->lzmaInput = nullptr;
}

// The back end goes first: the memset wipes the pointers and the heap flag that the release
// depends on.
void ReleaseSlot(int index) {
    ReleaseBackEnd(&g_zavCompressionGlobals.streams[index]);
    memset(&g_zavCompressionGlobals.streams[index], 0, sizeof(Stream));
    g_zavCompressionGlobals.inUse[index] = 0;
}

// Handles are the slot index plus one, which leaves 0 free to mean failure. A handle out of range
// or for a slot not in use gives null.
Stream* StreamFromHandle(int32_t handle) {
    if (handle < 1 || handle > ZAV_COMPRESSION_MAX_STREAMS || !g_zavCompressionGlobals.inUse[handle - 1])
        return nullptr;
    return &g_zavCompressionGlobals.streams[handle - 1];
}

// MAX_WBITS makes zlib expect a zlib header and check its checksum; the negative value selects raw
// deflate, with no wrapper at all. The null allocators select zlib's own. The inflateReady flag
// records whether there is an inflater to end.
int InitInflate(Stream* s, int windowBits) {
    s->zstream.zalloc = Z_NULL;
    s->zstream.zfree = Z_NULL;
    s->zstream.opaque = Z_NULL;
    int ret = windowBits == MAX_WBITS ? inflateInit(&s->zstream) : inflateInit2(&s->zstream, windowBits);
    s->inflateReady = ret == Z_OK;
    return ret;
}

// Back-end set-up; 0, or the error code (with its level in *level).
int32_t SetUpBackEnd(Stream* s, int32_t requested, int32_t* level) {
    *level = 1;
    switch (s->algorithm) {
        case ZAV_COMPRESSION_ALG_LZMA: {
            // All 13 header bytes are needed below, where the decoder is created from them.
            if (s->headerCount < kHeaderSize) return ZAV_COMPRESSION_ERROR_BAD_DATA;
            // The header is not data: nothing of it is handed on.
            s->headerCount = 0;
            s->isLzma = 1;
            s->lzmaHeapWasApp = ApplicationRunning();
            s->lzmaInput = (uint8_t*)(s->lzmaHeapWasApp ? zavMalloc(kLzmaInputSize) : zavMallocOS(kLzmaInputSize, 0));
            if (!s->lzmaInput) return ZAV_COMPRESSION_ERROR_NO_MEMORY;
            s->lzmaInputPos = s->lzmaInput;
            s->lzmaInputCount = 0;
            // A failure from here on leaves lzmaInput allocated; OpenStream frees it through
            // ReleaseSlot.
            int ret = zavCompressionLzmaCreate_internal(&s->lzmaDecoder, s->header, s->lzmaHeapWasApp);
            if (ret == ZAV_LZMA_NO_MEMORY) return ZAV_COMPRESSION_ERROR_NO_MEMORY;
            if (ret != ZAV_LZMA_OK) return ZAV_COMPRESSION_ERROR_BAD_DATA;
            return 0;
        }
        case ZAV_COMPRESSION_ALG_ZLIB:
        case ZAV_COMPRESSION_ALG_GZIP: {
            s->inputBuffer = (uint8_t*)zavMallocOS(kDeflateInputSize, 0);
            if (!s->inputBuffer) {
                *level = 2;
                return ZAV_COMPRESSION_ERROR_NO_MEMORY;
            }
            // zlib wants next_in and avail_in set before the inflater is initialised. The zero
            // count makes the first read refill the buffer.
            s->zstream.next_in = s->inputBuffer;
            s->zstream.avail_in = 0;
            int ret;
            // This tests the requested format, not the detected one. With automatic detection,
            // zlib data also start as raw deflate, and CheckGzipHeader turns them into a zlib
            // stream at the first read.
            if (requested == ZAV_COMPRESSION_ALG_ZLIB) {
                ret = InitInflate(s, MAX_WBITS);
            } else {
                ret = InitInflate(s, -MAX_WBITS);
                s->gzipCheckPending = 1;
            }
            return ret == Z_OK ? 0 : ZAV_COMPRESSION_ERROR_INTERNAL;
        }
        default:
            return 0;
    }
}

// Claims a slot, detects the format and sets up its back end; returns the handle, or 0 with the
// error recorded. The reader is already called in here, before the caller has a handle.
int32_t OpenStream(int32_t algorithm, zavCompressionReadCallback readCallback, void* userData, zavBool callDirect) {
    zavCompressionGlobals& g = g_zavCompressionGlobals;
    int index = -1;
    for (int tries = 0; tries < ZAV_COMPRESSION_MAX_STREAMS && index < 0; ++tries) {
        // The search starts one slot further on after each successful claim, so a handle just
        // released is not usually the next one given out.
        int i = (int)((uint32_t)(g.nextStream + tries) % ZAV_COMPRESSION_MAX_STREAMS);
        if (!g.inUse[i]) index = i;
    }
    if (index < 0) {
        RecordError(ZAV_COMPRESSION_ERROR_TOO_MANY, 2);
        return 0;
    }
    g.nextStream++;
    // The slot is claimed before detection, since the reader may be application code that opens a
    // stream of its own and must not be given this one.
    g.inUse[index] = 1;
    Stream* s = &g.streams[index];
    memset(s, 0, sizeof(*s));
    s->readCallback = readCallback;
    s->userData = userData;
    s->callDirect = callDirect;

    s->algorithm = DetectAlg(s);
    int32_t error = 0, level = 1;
    // A named format has to match what detection found; asking for zlib on data that look stored
    // is an error, not a fallback.
    if (algorithm != ZAV_COMPRESSION_ALG_AUTO && algorithm != s->algorithm)
        error = ZAV_COMPRESSION_ERROR_BAD_DATA;
    else
        error = SetUpBackEnd(s, algorithm, &level);
    if (error != 0) {
        // The slot is released before the error is recorded, whatever part of the set-up had been
        // done.
        ReleaseSlot(index);
        RecordError(error, level);
        return 0;
    }
    return index + 1;
}

// ---- Stored data ----------------------------------------------------------

zavResult ReadStored(Stream* s, uint8_t* buffer, uint32_t* length) {
    // The reader's sizes are signed, so a larger request is cut to the greatest int32_t and simply
    // returns less.
    int32_t want = *length > 0x7FFFFFFFu ? 0x7FFFFFFF : (int32_t)*length;
    int32_t got = GetInputFromUser(s, buffer, want);
    *length = (uint32_t)got;
    // A shorter result still succeeds; only a read that gets nothing fails. Five stored bytes read
    // into a buffer of ten give length 5, and the next read reports the end of input.
    if (got == 0) return FailStream(s, ZAV_COMPRESSION_ERROR_END_OF_INPUT);
    return ZAV_OK;
}

// ---- Deflate --------------------------------------------------------------

bool RefillDeflate(Stream* s) {
    // Call this only with avail_in at 0: a refill writes from the start of inputBuffer, over
    // whatever was there. On false, no input is available.
    if (s->inputEnded && s->headerCount == 0) return false;
    s->zstream.next_in = s->inputBuffer;
    s->zstream.avail_in = (uInt)GetInputFromUser(s, s->inputBuffer, kDeflateInputSize);
    return s->zstream.avail_in != 0;
}

// The next header byte, refilling as needed; -1 when the input runs out.
int NextByte(Stream* s) {
    if (s->zstream.avail_in == 0 && !RefillDeflate(s)) return -1;
    s->zstream.avail_in--;
    return *s->zstream.next_in++;
}

// Steps over count bytes, which may span several refills; false when the input ends first.
bool SkipBytes(Stream* s, uint32_t count) {
    while (count > 0) {
        if (s->zstream.avail_in == 0 && !RefillDeflate(s)) return false;
        uint32_t take = count < s->zstream.avail_in ? count : s->zstream.avail_in;
        s->zstream.next_in += take;
        s->zstream.avail_in -= take;
        count -= take;
    }
    return true;
}

// Skips up to and including the terminating zero byte.
bool SkipString(Stream* s) {
    for (;;) {
        int c = NextByte(s);
        if (c < 0) return false;
        if (c == 0) return true;
    }
}

// Skips a gzip member header if the data begin with one; otherwise turns the
// stream into a zlib stream over the same bytes. 0, or the error code.
int32_t CheckGzipHeader(Stream* s) {
    s->gzipCheckPending = 0;
    RefillDeflate(s);
    const uint8_t* p = s->zstream.next_in;
    // Only the first four bytes are examined: the two magic bytes, method 8 and flags with the
    // three reserved bits clear. Nothing has been consumed yet, so the zlib path below can start
    // from the same place.
    if (s->zstream.avail_in >= 4 && p[0] == 0x1F && p[1] == 0x8B && p[2] == 8 && (p[3] & 0xE0) == 0) {
        // The flags are copied out because a refill during the skipping overwrites the buffer that
        // p points into.
        int flags = p[3];
        if (!SkipBytes(s, 10)) return ZAV_COMPRESSION_ERROR_END_OF_INPUT;
        if (flags & 4) {
            // The optional fields follow the ten fixed bytes in the order tested here. This one
            // starts with its length, low byte first: lo 5 and hi 1 mean 261 bytes to skip. The
            // two declarators are evaluated left to right, so the bytes cannot be swapped.
            int lo = NextByte(s), hi = NextByte(s);
            if (lo < 0 || hi < 0 || !SkipBytes(s, (uint32_t)(lo | hi << 8))) return ZAV_COMPRESSION_ERROR_END_OF_INPUT;
        }
        if ((flags & 8) && !SkipString(s)) return ZAV_COMPRESSION_ERROR_END_OF_INPUT;
        if ((flags & 0x10) && !SkipString(s)) return ZAV_COMPRESSION_ERROR_END_OF_INPUT;
        if ((flags & 2) && !SkipBytes(s, 2)) return ZAV_COMPRESSION_ERROR_END_OF_INPUT;
        s->gzipMember = 1;
        // With a null buffer crc32 returns its starting value, to which ReadDeflate adds each
        // block of output.
        s->gzipCrc = (uint32_t)crc32(0, Z_NULL, 0);
        return 0;
    }
    // The raw inflater has to be replaced, as it would take the zlib header for deflate data. The
    // input position is carried over so that the new inflater sees that header.
    Bytef* nextIn = s->zstream.next_in;
    uInt availIn = s->zstream.avail_in;
    inflateEnd(&s->zstream);
    s->inflateReady = 0;
    if (InitInflate(s, MAX_WBITS) != Z_OK) return ZAV_COMPRESSION_ERROR_INTERNAL;
    s->zstream.next_in = nextIn;
    s->zstream.avail_in = availIn;
    return 0;
}

// The member trailer: CRC-32 and length (modulo 2^32) of the data, little-endian.
// Raw inflate does not check them, and without them damaged gzip data that
// still inflates would pass unnoticed.
int32_t CheckGzipTrailer(Stream* s) {
    uint32_t words[2] = {0, 0};
    for (int i = 0; i < 8; ++i) {
        int c = NextByte(s);
        if (c < 0) return ZAV_COMPRESSION_ERROR_END_OF_INPUT;
        // Bytes 0 to 3 build the checksum and 4 to 7 the length, low byte first: byte 5 goes into
        // words[1], shifted by 8. NextByte refills, so the trailer may straddle two blocks of
        // input.
        words[i / 4] |= (uint32_t)c << (8 * (i % 4));
    }
    if (words[0] != s->gzipCrc || words[1] != (uint32_t)s->zstream.total_out) return ZAV_COMPRESSION_ERROR_BAD_DATA;
    return 0;
}

// Fills the buffer or stops at the end of the stream. On success the length may be short or 0, and
// a read after the end succeeds with 0; on failure it is 0 and the error stays with the stream.
zavResult ReadDeflate(Stream* s, uint8_t* buffer, uint32_t* length) {
    if (s->gzipCheckPending) {
        int32_t error = CheckGzipHeader(s);
        if (error != 0) {
            *length = 0;
            return FailStream(s, error);
        }
    }
    z_stream& z = s->zstream;
    // Past the end nothing more is read from the source.
    if (s->deflateEnded) {
        *length = 0;
        return ZAV_OK;
    }
    z.next_out = buffer;
    z.avail_out = *length;
    int32_t error = 0;
    for (;;) {
        // The result is not tested here: inflate may still hold output that needs no further
        // input, and it reports Z_BUF_ERROR when it truly cannot go on.
        if (z.avail_in == 0) RefillDeflate(s);
        int ret = inflate(&z, Z_NO_FLUSH);
        if (ret == Z_STREAM_END) {
            s->deflateEnded = 1;
            break;
        }
        // A full buffer is tested before the other results, because it ends this read normally. If
        // the data end exactly there, the next read may find the end and succeed with length 0.
        if (z.avail_out == 0) break;
        if (ret == Z_OK) continue;
        if (ret == Z_BUF_ERROR) {
            // No progress: more input is needed and there is none.
            if (z.avail_in == 0 && s->inputEnded && s->headerCount == 0) {
                error = ZAV_COMPRESSION_ERROR_END_OF_INPUT;
                break;
            }
            continue;
        }
        error = (ret == Z_NEED_DICT || ret == Z_DATA_ERROR) ? ZAV_COMPRESSION_ERROR_BAD_DATA
                                                             : ZAV_COMPRESSION_ERROR_INTERNAL;
        break;
    }
    uint32_t produced = *length - z.avail_out;
    if (error == 0 && s->gzipMember) {
        // The last block must enter the checksum before the trailer is compared. A mismatch
        // therefore fails the read that reaches the end, while earlier reads have already returned
        // their data.
        s->gzipCrc = (uint32_t)crc32(s->gzipCrc, buffer, produced);
        if (s->deflateEnded) error = CheckGzipTrailer(s);
    }
    if (error != 0) {
        *length = 0;
        return FailStream(s, error);
    }
    *length = produced;
    return ZAV_OK;
}

// ---- LZMA -----------------------------------------------------------------

zavResult ReadLzma(Stream* s, uint8_t* buffer, uint32_t* length) {
    if (s->lzmaFinished) {
        *length = 0;
        return ZAV_OK;
    }
    size_t room = *length, written = 0;
    for (;;) {
        if (s->lzmaInputCount == 0) {
            s->lzmaInputPos = s->lzmaInput;
            if (!(s->inputEnded && s->headerCount == 0))
                s->lzmaInputCount = GetInputFromUser(s, s->lzmaInput, kLzmaInputSize);
            if (s->lzmaInputCount == 0) {
                *length = 0;
                return FailStream(s, ZAV_COMPRESSION_ERROR_END_OF_INPUT);
            }
        }
        // Both lengths go in as the room and input available and come back as the amounts used, by
        // which the positions below advance.
        size_t outLen = room - written, inLen = (size_t)s->lzmaInputCount;
        int status;
        int ret = zavCompressionLzmaDecode_internal(s->lzmaDecoder, buffer + written, &outLen, s->lzmaInputPos, &inLen,
                                                    &status);
        s->lzmaInputPos += inLen;
        s->lzmaInputCount -= (int32_t)inLen;
        written += outLen;
        // A decoder that neither takes input nor gives output would never end.
        if (ret != ZAV_LZMA_OK || (outLen == 0 && inLen == 0 && status == ZAV_LZMA_MORE)) {
            *length = 0;
            return FailStream(s, ZAV_COMPRESSION_ERROR_BAD_DATA);
        }
        // A decoder that may be finished is believed only when no input is left at any stage;
        // otherwise decoding continues.
        bool inputGone = s->inputEnded && s->headerCount == 0 && s->lzmaInputCount == 0;
        if (status == ZAV_LZMA_FINISHED || (status == ZAV_LZMA_MAYBE_FINISHED && inputGone)) {
            s->lzmaFinished = 1;
            break;
        }
        if (written == room) break;
    }
    *length = (uint32_t)written;
    return ZAV_OK;
}

// ---- One-shot -------------------------------------------------------------

int32_t OneShotReader(void* request, void*) {
    zavCompressionReadRequest* r = (zavCompressionReadRequest*)request;
    zavCompressionGlobals& g = g_zavCompressionGlobals;
    int32_t n = r->size < g.oneShotRemaining ? r->size : g.oneShotRemaining;
    if (n <= 0) return 0;
    memcpy(r->buffer, g.oneShotInput, (size_t)n);
    g.oneShotInput += n;
    g.oneShotRemaining -= n;
    return n;
}

// These three must get the same app value for a given block, or it would be resized or freed on
// the wrong heap.
void* OutputAlloc(zavBool app, uint32_t size) { return app ? zavMalloc(size) : zavMallocOS(size, 0); }
void* OutputRealloc(zavBool app, void* p, uint32_t size) { return app ? zavRealloc(p, size) : zavReallocOS(p, size, 0); }
void OutputFree(zavBool app, void* p) {
    if (app)
        zavFree(p);
    else
        zavFreeOS(p);
}

}  // namespace

ZAV_EXTERN_C_BEGIN

int zavCompressionInit(void) {
    zavInitGlobals(ZAV_GLOBALS_COMPRESSION, &g_zavCompressionGlobals, sizeof(g_zavCompressionGlobals));
    return 0;
}

void zavCompressionTerminate(void) {
    // Streams still open are released while the record holds their pointers.
    for (int i = 0; i < ZAV_COMPRESSION_MAX_STREAMS; ++i)
        if (g_zavCompressionGlobals.inUse[i]) ReleaseSlot(i);
    zavFreeGlobals(ZAV_GLOBALS_COMPRESSION, &g_zavCompressionGlobals, sizeof(g_zavCompressionGlobals));
}

int32_t zavCompressionDecompInit(int32_t algorithm, zavCompressionReadCallback readCallback, void* userData) {
    // The cast turns a negative algorithm into a large number, so one comparison rejects both ends
    // of the range.
    if ((uint32_t)algorithm > ZAV_COMPRESSION_ALG_LZMA || !readCallback) {
        RecordError(ZAV_COMPRESSION_ERROR_ARGUMENT, 1);
        return 0;
    }
    // The runtime's own streams (before the application runs, or a call the
    // runtime makes for itself) call their reader directly; the application's
    // readers are application code.
    zavBool callDirect = !ApplicationRunning() || zavInternalCallDepth() != 0;
    return OpenStream(algorithm, readCallback, userData, callDirect);
}

// On entry *length is the room in buffer, on success the bytes written. Bad arguments fail the
// call without harming the stream, whereas an error in the data is kept and repeated by every
// later read.
zavResult zavCompressionDecompRead(int32_t handle, void* buffer, uint32_t* length) {
    Stream* s = StreamFromHandle(handle);
    if (!s) {
        RecordError(ZAV_COMPRESSION_ERROR_ARGUMENT, 2);
        return ZAV_FAIL;
    }
    if (!buffer || !length || *length == 0) {
        RecordError(ZAV_COMPRESSION_ERROR_ARGUMENT, 1);
        return ZAV_FAIL;
    }
    if (s->errorCode != 0) {
        *length = 0;
        RecordError(s->errorCode, 1);
        return ZAV_FAIL;
    }
    zavResult result;
    switch (s->algorithm) {
        case ZAV_COMPRESSION_ALG_ZLIB:
        case ZAV_COMPRESSION_ALG_GZIP:
            result = ReadDeflate(s, (uint8_t*)buffer, length);
            break;
        case ZAV_COMPRESSION_ALG_LZMA:
            result = ReadLzma(s, (uint8_t*)buffer, length);
            break;
        default:
            result = ReadStored(s, (uint8_t*)buffer, length);
            break;
    }
    // The sum is made unsigned so that it wraps instead of overflowing a signed integer.
    if (result == ZAV_OK) s->total = (int32_t)((uint32_t)s->total + *length);
    return result;
}

// Frees the slot and all it holds. Finalising the same handle again fails, unless the slot has
// meanwhile been given to a new stream.
zavResult zavCompressionDecompFinal(int32_t handle) {
    if (!StreamFromHandle(handle)) {
        RecordError(ZAV_COMPRESSION_ERROR_ARGUMENT, 2);
        return ZAV_FAIL;
    }
    ReleaseSlot(handle - 1);
    return ZAV_OK;
}

// With *destination null the output is allocated here and grows as needed; otherwise it goes into
// the caller's buffer of *destinationLength bytes. After a failure past the argument check
// *destination is null even if it held the caller's buffer, so the caller must keep its own
// pointer to that.
zavResult zavCompressionDecomp(const void* source, int32_t sourceLength, void** destination,
                               uint32_t* destinationLength, int32_t algorithm) {
    if (!source || !destination || (uint32_t)algorithm > ZAV_COMPRESSION_ALG_LZMA || sourceLength <= 0 ||
        (*destination && (!destinationLength || *destinationLength == 0))) {
        RecordError(ZAV_COMPRESSION_ERROR_ARGUMENT, 1);
        return ZAV_FAIL;
    }
    zavCompressionGlobals& g = g_zavCompressionGlobals;
    g.oneShotInput = (const uint8_t*)source;
    g.oneShotRemaining = sourceLength;
    int32_t handle = OpenStream(algorithm, OneShotReader, nullptr, 1);
    if (handle == 0) {
        *destination = nullptr;
        if (destinationLength) *destinationLength = 0;
        return ZAV_FAIL;
    }
    Stream* s = StreamFromHandle(handle);

    // Asked once, so that allocation, growth and release use one heap: zavMalloc's while the
    // application runs, zavMallocOS's otherwise.
    const zavBool app = ApplicationRunning();
    uint8_t* out = (uint8_t*)*destination;
    const bool ownBuffer = out == nullptr;
    uint32_t total = 0;
    int32_t failCode = 0;
    // The reads are made on the runtime's own behalf: the stream's error is
    // recorded once, below, as this call's error.
    zavInternalCallBegin();
    if (!ownBuffer) {
        // A caller's buffer gets a single read; output beyond its size is not decoded and is no
        // error.
        uint32_t got = *destinationLength;
        if (zavCompressionDecompRead(handle, out, &got) != ZAV_OK)
            failCode = s->errorCode;
        else
            total = got;
    } else {
        // The first guess is one and a half times the source, then half as much again each time:
        // 1000 bytes give 1500, 2250, 3375. The sum fits in 32 bits even for the longest source.
        uint32_t capacity = (uint32_t)sourceLength + (uint32_t)sourceLength / 2;
        out = (uint8_t*)OutputAlloc(app, capacity);
        if (!out) failCode = ZAV_COMPRESSION_ERROR_NO_MEMORY;
        while (failCode == 0) {
            uint32_t want = capacity - total, got = want;
            if (zavCompressionDecompRead(handle, out + total, &got) != ZAV_OK) {
                failCode = s->errorCode;
                break;
            }
            total += got;
            // A short read means the end of the data. One stored byte fills its capacity of 1, so
            // the buffer grows to 2 and the next read ends with the end-of-input code, which is
            // cleared below.
            if (got < want) break;
            // Grow by half (at least a byte), within what a length can say.
            uint32_t step = capacity / 2 ? capacity / 2 : 1;
            uint8_t* grown = capacity > 0x7FFFFFFFu - step ? nullptr
                                                           : (uint8_t*)OutputRealloc(app, out, capacity + step);
            // The new pointer is kept apart from out, so that after a failure out still names the
            // block to be freed below.
            if (!grown) {
                failCode = ZAV_COMPRESSION_ERROR_NO_MEMORY;
                break;
            }
            out = grown;
            capacity += step;
        }
    }
    // Running out of input ends the call normally, for compressed data too:
    // callers decode a leading part of a file (an image's header and its
    // configuration) from a leading part of its bytes.
    if (failCode == ZAV_COMPRESSION_ERROR_END_OF_INPUT) failCode = 0;
    // failCode had to be copied before this point, because finalising zeroes the stream and its
    // errorCode.
    zavCompressionDecompFinal(handle);
    zavInternalCallEnd();
    g.oneShotInput = nullptr;
    g.oneShotRemaining = 0;

    if (failCode != 0) {
        RecordError(failCode, 1);
        if (ownBuffer && out) OutputFree(app, out);
        *destination = nullptr;
        if (destinationLength) *destinationLength = 0;
        return ZAV_FAIL;
    }
    // Gives back the unused tail. With no output the block keeps its size, avoiding a reallocation
    // to 0 bytes, and if shrinking fails the larger block is returned.
    if (ownBuffer && total != 0) {
        uint8_t* shrunk = (uint8_t*)OutputRealloc(app, out, total);
        if (shrunk) out = shrunk;
    }
    *destination = out;
    if (destinationLength) *destinationLength = total;
    return ZAV_OK;
}

ZAV_EXTERN_C_END
