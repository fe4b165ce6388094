// Open files: the slot table, the internal record and the one 512-byte
// buffer that all open files share.
#include <string.h>

#include "core/zavError.h"
#include "device/zavDevice.h"
#include "file/zavFile.h"
#include "file/zavFile_internal.h"

namespace {

// Serves reads, writes and seeks on open files, passing small transfers through one buffer that
// belongs to one file at a time. Calls on an open file turn its handle into a record with
// zavFileFromHandle_internal, then use the buffer or go straight to the drive. In the shared
// record, bufferIndex is the next byte, bufferEnd the end of the valid bytes, and bufferAhead how
// far the drive's position stands past the start of the buffer. Before another file takes the
// buffer, or the drive's own position matters, zavFileInvalidate_internal must settle it.
zavFileGlobals& G = g_zavFileGlobals;

// A handle is a number in the shape of a pointer, the base plus the slot, and must not be
// dereferenced. The internal record is the exception: handleFor gives out its real address.
inline zavFile* handleOf(int slot) {
    return (zavFile*)(uintptr_t)(ZAV_FILE_HANDLE_BASE + slot);
}

inline bool ownsBuffer(const zavFile* f) {
    return G.bufferOwner == f;
}

zavFile* takeRecord() {
    // An open may open other files before it completes (the copy into ram://),
    // so the internal record counts as taken from here on, not only once open.
    if (zavInternalCallDepth() > 0 && !G.internalTaken && !G.internalFile.fsFile) {
        G.internalTaken = 1;
        memset(&G.internalFile, 0, sizeof(G.internalFile));
        G.internalFile.flags = ZAV_FILE_FLAG_INTERNAL;
        G.internalFile.pushedBack = -1;
        return &G.internalFile;
    }
    // Searches from nextSlot round the table. The record is zeroed, so fsFile stays null until the
    // open completes, and pushedBack is -1 because 0 is a valid byte.
    for (int k = 0; k < ZAV_FILE_SLOT_COUNT; ++k) {
        const int i = (G.nextSlot + k) % ZAV_FILE_SLOT_COUNT;
        if (G.slotInUse[i]) continue;
        G.slotInUse[i] = 1;
        memset(&G.slots[i], 0, sizeof(G.slots[i]));
        G.slots[i].pushedBack = -1;
        // Moves one step per record taken, whichever slot was found, which spreads the use of
        // slots and so of handle values.
        G.nextSlot = (G.nextSlot + 1) % ZAV_FILE_SLOT_COUNT;
        return &G.slots[i];
    }
    return nullptr;
}

// Gives a record back without writing anything: buffered bytes are dropped, so zavFileClose
// settles the buffer before it calls this. openWith also uses it to undo a failed open.
void releaseRecord(zavFile* f) {
    if (ownsBuffer(f)) {
        zavFileSetBufferOwner_internal(nullptr);
        G.bufferIndex = G.bufferEnd = G.bufferAhead = 0;
        G.bufferDirty = 0;
    }
    if (f == &G.internalFile) {
        memset(f, 0, sizeof(*f));
        G.internalTaken = 0;
        return;
    }
    // The index is what ties the record to its in-use mark, which is cleared last.
    const ptrdiff_t i = f - G.slots;
    memset(f, 0, sizeof(*f));
    G.slotInUse[i] = 0;
}

zavFile* handleFor(zavFile* f) {
    return f == &G.internalFile ? f : handleOf((int)(f - G.slots));
}

// Folds ASCII capitals, so "A" and "a" hash alike: 5381 * 33 + 97 = 177670 for both. openWith
// compares these values to find files that are already open.
uint32_t pathHash(const char* p) {
    uint32_t h = 5381;
    for (; *p; ++p) {
        uint8_t c = (uint8_t)*p;
        if (c >= 'A' && c <= 'Z') c = (uint8_t)(c + 32);
        h = h * 33 + c;
    }
    return h;
}

// The drive gets a binary mode even for text files, since textByte does the line-end translation
// in this layer.
const char* normalisedMode(zavFileAccess access) {
    switch (access) {
        case ZAV_FILE_ACCESS_R:
            return "rb";
        case ZAV_FILE_ACCESS_W:
            return "wb";
        case ZAV_FILE_ACCESS_RPLUS:
            return "r+b";
        case ZAV_FILE_ACCESS_WPLUS:
            return "w+b";
        case ZAV_FILE_ACCESS_A:
            return "ab";
        case ZAV_FILE_ACCESS_APLUS:
            return "a+b";
        default:
            return "";
    }
}

inline bool unbuffered(const zavFile* f) {
    return (f->flags & ZAV_FILE_FLAG_UNBUFFERED) != 0;
}

// Makes f the owner. The previous owner is settled first, which also resets the counters, so a new
// owner starts with an empty buffer.
void takeBuffer(zavFile* f) {
    if (!ownsBuffer(f)) {
        if (G.bufferOwner) zavFileInvalidate_internal();
        zavFileSetBufferOwner_internal(f);
    }
}

// Reads n bytes through the shared buffer; returns the bytes delivered.
uint32_t bufferedRead(zavFile* f, uint8_t* out, uint32_t n) {
    // Uses up what the buffer holds, then reads the rest. With 100 bytes left and 300 wanted, 100
    // are copied, the buffer is settled and refilled with up to 512, and 200 more are taken,
    // leaving bufferIndex at 200.
    uint32_t delivered = 0;
    if (ownsBuffer(f)) {
        const uint32_t avail = (uint32_t)(G.bufferEnd - G.bufferIndex);
        if (avail >= n) {
            if (n == 1)
                *out = G.buffer[G.bufferIndex];
            else
                memcpy(out, G.buffer + G.bufferIndex, n);
            G.bufferIndex += (int32_t)n;
            return n;
        }
        memcpy(out, G.buffer + G.bufferIndex, avail);
        delivered = avail;
        G.bufferIndex = G.bufferEnd;
        // Bytes written into the buffer must reach the file before it is
        // refilled; unread read-ahead is none at this point.
        zavFileInvalidate_internal();
    }
    takeBuffer(f);
    const uint32_t wanted = n - delivered;
    // A request for 512 bytes or more skips the buffer and lands directly in the caller's memory.
    // The buffer stays empty, so position arithmetic still holds.
    if (wanted >= ZAV_FILE_BUFFER_SIZE || unbuffered(f)) {
        const int32_t r = zavFSRead(f->drive, out + delivered, wanted, f->fsFile);
        if (r > 0) delivered += (uint32_t)r;
    } else {
        const int32_t r = zavFSRead(f->drive, G.buffer, ZAV_FILE_BUFFER_SIZE, f->fsFile);
        if (r > 0) {
            // The drive now stands r bytes past the start of the buffer. zavFileTell and the
            // write-back rely on this count.
            G.bufferAhead = G.bufferEnd = r;
            G.bufferIndex = 0;
            const uint32_t take = wanted < (uint32_t)r ? wanted : (uint32_t)r;
            memcpy(out + delivered, G.buffer, take);
            G.bufferIndex = (int32_t)take;
            delivered += take;
        }
    }
    // The mark is set by a read that comes up short, not by reaching the end: in a file of 10
    // bytes, reading 10 leaves it clear and asking for one more sets it.
    if (delivered < n) f->flags |= ZAV_FILE_FLAG_EOF;
    return delivered;
}

// Reads for an unbuffered file go straight to the drive.
uint32_t readBytes(zavFile* f, uint8_t* out, uint32_t n) {
    if (!unbuffered(f)) return bufferedRead(f, out, n);
    const int32_t r = zavFSRead(f->drive, out, n, f->fsFile);
    const uint32_t got = r > 0 ? (uint32_t)r : 0;
    if (got < n) f->flags |= ZAV_FILE_FLAG_EOF;
    return got;
}

uint32_t bufferedWrite(zavFile* f, const uint8_t* in, uint32_t n) {
    // Marked before the bytes go anywhere, so that a later flush knows the drive has work to do.
    f->written = 1;
    // Exactly 512 bytes still go through the buffer, while a read of that size bypasses it.
    if (n > ZAV_FILE_BUFFER_SIZE || unbuffered(f)) {
        // Earlier buffered bytes must reach the file before these, and unread read-ahead must be
        // given back, or the bytes would land at the wrong position.
        if (ownsBuffer(f)) zavFileInvalidate_internal();
        if (f->drive->readOnly) return 0;
        const int32_t r = zavFSWrite(f->drive, in, n, f->fsFile);
        return r > 0 ? (uint32_t)r : 0;
    }
    if (!ownsBuffer(f)) {
        takeBuffer(f);
    } else if ((f->access & ZAV_FILE_ACCESS_APPEND) && G.bufferAhead > 0) {
        // Appended bytes go to the end of the file: the buffer must hold only
        // them, not read-ahead that the write-back would append again.
        zavFileInvalidate_internal();
        zavFileSetBufferOwner_internal(f);
    }
    // A write is not split over two fills. At index 500, 20 more bytes would end at 520, so the
    // buffer is written out and they start at 0. Ownership has to be set again because the
    // write-back clears it.
    if (G.bufferIndex + (int32_t)n > ZAV_FILE_BUFFER_SIZE) {
        zavFileInvalidate_internal();
        zavFileSetBufferOwner_internal(f);
    }
    // After a read this overwrites read-ahead in place. The bytes around it stay valid and go back
    // to the file with it.
    memcpy(G.buffer + G.bufferIndex, in, n);
    G.bufferDirty = 1;
    G.bufferIndex += (int32_t)n;
    // The end grows but does not shrink: 5 bytes written at index 10 of a full buffer leave it at
    // 512.
    if (G.bufferEnd < G.bufferIndex) G.bufferEnd = G.bufferIndex;
    return n;
}

// One byte of text-mode input: CR LF becomes LF, a final CR is dropped.
int32_t textByte(zavFile* f) {
    int32_t c;
    uint8_t b;
    // The byte kept after a lone CR is served first and may be a CR itself: CR CR LF yields a CR,
    // then one LF.
    if (f->pushedBack >= 0) {
        c = f->pushedBack;
        f->pushedBack = -1;
    } else {
        if (readBytes(f, &b, 1) != 1) return -1;
        c = b;
    }
    if (c != '\r') return c;
    if (readBytes(f, &b, 1) != 1) return -1;
    if (b == '\n') return '\n';
    // A CR without LF is delivered as it is, and the byte read to find that out waits here for the
    // next call.
    f->pushedBack = b;
    return '\r';
}

// A file on a read-only drive, or opened without write access, takes no
// bytes: buffered bytes of a file opened for reading would only be lost at
// the write-back. Memory files are read-write views whatever their access,
// and an application file system with a write callback gets the bytes of any
// of its files at once (unbuffered): plain paths opened for writing go to
// ram://, so a handle opened for reading is how its write callback is reached.
bool refusesWrites(const zavFile* f) {
    if (f->drive->readOnly) return true;
    // A drive without an operations table counts as a system drive, so the access bits decide.
    const int kind = f->drive->operations ? f->drive->operations->kind : ZAV_FS_KIND_SYSTEM;
    if (kind == ZAV_FS_KIND_MEMORY || kind == ZAV_FS_KIND_USER) return false;
    return !(f->access & ZAV_FILE_ACCESS_WRITE);
}

inline bool bufferHasUnread(const zavFile* f) {
    return ownsBuffer(f) && G.bufferIndex < G.bufferEnd;
}

// Opens in a fixed order: path, record, mode, drive, sharing check, drive open. Once the record is
// taken, each failing exit must release it, or the slot would stay in use for good. fsFile is set
// last, which keeps a half-open record from passing as a valid handle.
zavFile* openWith(const char* path, const char* mode, int32_t raw) {
    if (!zavDeviceIsInitialised(ZAV_MODULE_FILE)) {
        zavFileError_internal(ZAV_FILE_ERROR_NOT_READY, 1);
        return nullptr;
    }
    if (!mode) {
        zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 2);
        return nullptr;
    }
    char p[256];
    if (raw) {
        if (!path) {
            zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 2);
            return nullptr;
        }
        if (strnlen(path, ZAV_FILE_RAW_PATH_MAX + 1) > ZAV_FILE_RAW_PATH_MAX) {
            zavFileError_internal(ZAV_FILE_ERROR_BAD_PATH, 1);
            return nullptr;
        }
        strcpy(p, path);
    } else if (zavFileLookupNormal_internal(path, p, ZAV_ID_FILE)) {
        return nullptr;
    }
    zavFile* f = takeRecord();
    if (!f) {
        zavFileError_internal(ZAV_FILE_ERROR_NO_SLOT, 2);
        return nullptr;
    }
    zavFileAccess access;
    zavFileTranslation translation;
    zavBool systemOnly;
    if (zavFilePathInterpretMode(mode, &access, &translation, &systemOnly)) {
        releaseRecord(f);
        return nullptr;
    }
    if (translation == ZAV_FILE_TEXT) f->flags |= ZAV_FILE_FLAG_TEXT;

    zavFS* fs;
    if (raw) {
        fs = &G.drives[ZAV_FILE_DRIVE_RAW];
    } else {
        uint32_t lookup = 0;
        // Modes other than plain reading need a drive that can be written. A mode that may create
        // the file asks for the parent directory instead of the file itself.
        if (access != ZAV_FILE_ACCESS_R) lookup |= ZAV_FS_LOOKUP_WRITE;
        if (!(access & ZAV_FILE_ACCESS_MUST_EXIST)) lookup |= ZAV_FS_LOOKUP_PARENT_DIR;
        if (systemOnly) lookup |= ZAV_FS_LOOKUP_NO_USER_FS;
        fs = zavFileGetFS(path, lookup, ZAV_ID_FILE);
    }
    if (!fs) {
        releaseRecord(f);
        return nullptr;
    }
    // Bytes for a user file system go to its callbacks at once and do not wait in the shared
    // buffer.
    if (fs->operations && fs->operations->kind == ZAV_FS_KIND_USER) f->flags |= ZAV_FILE_FLAG_UNBUFFERED;

    // Any number of readers, or exactly one writer.
    const uint32_t hash = pathHash(p);
    // Two opens for reading pass together, but an open for writing is denied while another slot
    // has the same path open, and the other way round. The slots alone are compared, not the
    // internal record.
    for (int i = 0; i < ZAV_FILE_SLOT_COUNT; ++i) {
        const zavFile& o = G.slots[i];
        if (!G.slotInUse[i] || &o == f || o.pathHash != hash) continue;
        if ((access & ZAV_FILE_ACCESS_WRITE) || (o.access & ZAV_FILE_ACCESS_WRITE)) {
            zavFileError_internal(ZAV_FILE_ERROR_DENIED, 1);
            releaseRecord(f);
            return nullptr;
        }
    }
    f->pathHash = hash;
    f->access = access;
    f->drive = fs;
    zavUsrFile* u = zavFSOpen(fs, p, normalisedMode(access), access);
    if (!u) {
        releaseRecord(f);
        return nullptr;
    }
    f->fsFile = u;
    return handleFor(f);
}

}  // namespace

extern "C" zavFile* zavFileFromHandle_internal(zavFile* handle) {
    // Handles are compared by value before a record is read, so a foreign pointer ends in the
    // error below. Testing fsFile also rejects a record whose open has not finished.
    if (handle == &G.internalFile && G.internalFile.fsFile) return &G.internalFile;
    const uintptr_t v = (uintptr_t)handle;
    if (v >= ZAV_FILE_HANDLE_BASE && v < ZAV_FILE_HANDLE_BASE + ZAV_FILE_SLOT_COUNT) {
        const int i = (int)(v - ZAV_FILE_HANDLE_BASE);
        if (G.slotInUse[i] && G.slots[i].fsFile) return &G.slots[i];
    }
    zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 2);
    return nullptr;
}

// Write-back: the buffer's bytes go to the file, unread read-ahead is given
// back, and the file-system position becomes the owner's logical position.
extern "C" void zavFileSetBufferOwner_internal(zavFile* f) {
    // Changes the owner alone: nothing is written and the counters stay. Code that hands the
    // buffer to another file must settle it first, as takeBuffer does.
    G.bufferOwner = f;
    G.bufferFastHandle = nullptr;
    // The fast handle lets zavFileGetChar skip all checks. Text files need textByte and unbuffered
    // files keep no bytes here, so for them it stays null.
    if (f && !(f->flags & (ZAV_FILE_FLAG_TEXT | ZAV_FILE_FLAG_UNBUFFERED)))
        G.bufferFastHandle = f == &G.internalFile ? f : handleOf((int)(f - G.slots));
}

extern "C" void zavFileInvalidate_internal(void) {
    zavFile* f = G.bufferOwner;
    zavFileSetBufferOwner_internal(nullptr);
    if (f && f->fsFile) {
        zavFS* fs = f->drive;
        // After reading 10 bytes of a long file and writing 5, index is 15, with end and ahead at
        // 512. The drive seeks back 512, writes 512, then moves by 15 - 512 = -497 and stands at
        // 15, where the caller expects it.
        if (G.bufferDirty) {
            // The buffer starts `ahead` bytes before the file-system position.
            if (G.bufferAhead) zavFSSeek(fs, f->fsFile, -G.bufferAhead, ZAV_FILE_SEEK_CUR);
            int32_t w = 0;
            if (!fs->readOnly && G.bufferEnd > 0) {
                w = zavFSWrite(fs, G.buffer, (uint32_t)G.bufferEnd, f->fsFile);
                if (w < 0) w = 0;
            }
            // Based on the bytes really written, so the position comes out right even when the
            // drive took none.
            if (G.bufferIndex != w) zavFSSeek(fs, f->fsFile, G.bufferIndex - w, ZAV_FILE_SEEK_CUR);
        } else if (G.bufferAhead - G.bufferIndex > 0) {
            // Nothing to write, just read-ahead to give back: with 512 read and 100 used, the
            // drive moves by -412 and stands at 100.
            zavFSSeek(fs, f->fsFile, G.bufferIndex - G.bufferAhead, ZAV_FILE_SEEK_CUR);
        }
    }
    // takeBuffer and zavFileTell depend on these being zero once the buffer is settled.
    G.bufferDirty = 0;
    G.bufferIndex = G.bufferEnd = G.bufferAhead = 0;
}

extern "C" zavFile* zavFileOpen(const char* path, const char* mode) {
    return openWith(path, mode, 0);
}

extern "C" zavFile* zavFileOpen_internal(const char* path, const char* mode, int32_t raw) {
    return openWith(path, mode, raw);
}

extern "C" zavFile* zavFileOpenFromMemory(void* buffer, int32_t size) {
    if (!zavDeviceIsInitialised(ZAV_MODULE_FILE)) {
        zavFileError_internal(ZAV_FILE_ERROR_NOT_READY, 1);
        return nullptr;
    }
    // A negative size would let reads run past the caller's block.
    if (!buffer || size < 0) {
        zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 2);
        return nullptr;
    }
    zavFile* f = takeRecord();
    if (!f) {
        zavFileError_internal(ZAV_FILE_ERROR_NO_SLOT, 2);
        return nullptr;
    }
    zavFS* mem = &G.drives[ZAV_FILE_DRIVE_MEMORY];
    // The drive's open call has no parameters for a block and its size, so they travel in place of
    // the path and the mode string.
    zavUsrFile* u = zavFSOpen(mem, (const char*)buffer, (const char*)(uintptr_t)size, ZAV_FILE_ACCESS_R);
    if (!u) {
        // The file-record pool is used up.
        releaseRecord(f);
        zavFileError_internal(ZAV_FILE_ERROR_NO_SLOT, 2);
        return nullptr;
    }
    f->drive = mem;
    f->fsFile = u;
    // Marked as read access, yet writes are accepted, because refusesWrites lets memory files
    // through before it looks at this field.
    f->access = ZAV_FILE_ACCESS_R;
    f->flags |= ZAV_FILE_FLAG_UNBUFFERED;
    return handleFor(f);
}

extern "C" zavResult zavFileClose(zavFile* handle) {
    zavFile* f = zavFileFromHandle_internal(handle);
    if (!f) return 1;
    // The write-back needs the drive's file still open, so it comes before the close.
    if (ownsBuffer(f)) zavFileInvalidate_internal();
    zavFSClose(f->drive, f->fsFile);
    releaseRecord(f);
    return 0;
}

extern "C" uint32_t zavFileRead(void* buffer, uint32_t elementSize, uint32_t count, zavFile* handle) {
    zavFile* f = zavFileFromHandle_internal(handle);
    if (!f) return 0;
    if (!buffer) {
        zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 2);
        return 0;
    }
    if (elementSize == 0 || count == 0) return 0;
    // Stops the product from wrapping: 4 bytes times 0x40000000 would become 0, but the limit for
    // 4 is 0x3FFFFFFF and the call is refused.
    if (count > 0xFFFFFFFFu / elementSize) {
        zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 2);
        return 0;
    }
    const uint32_t total = elementSize * count;
    uint8_t* out = (uint8_t*)buffer;
    uint32_t got = 0;
    if (f->flags & ZAV_FILE_FLAG_TEXT) {
        // The total counts bytes after translation, so a CR LF pair fills one byte of the caller's
        // buffer.
        while (got < total) {
            const int32_t c = textByte(f);
            if (c < 0) break;
            out[got++] = (uint8_t)c;
        }
    } else {
        got = readBytes(f, out, total);
    }
    // Whole elements alone are counted: 10 bytes read as 4-byte elements give 2. The 2 bytes left
    // over are in the caller's buffer and the position has passed them.
    uint32_t elements;
    if (elementSize == 1)
        elements = got;
    else if (elementSize == 2)
        elements = got >> 1;
    else if (elementSize == 4)
        elements = got >> 2;
    else
        elements = got / elementSize;
    if (elements < count && (f->flags & ZAV_FILE_FLAG_EOF) && !bufferHasUnread(f))
        zavFileError_internal(ZAV_FILE_ERROR_END_OF_FILE, 0);
    return elements;
}

extern "C" uint32_t zavFileWrite(const void* buffer, uint32_t elementSize, uint32_t count, zavFile* handle) {
    zavFile* f = zavFileFromHandle_internal(handle);
    if (!f) return 0;
    if (!buffer) {
        zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 1);
        return 0;
    }
    if (elementSize == 0 || count == 0) return 0;
    if (count > 0xFFFFFFFFu / elementSize) {
        zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 1);
        return 0;
    }
    // The new bytes end the reading sequence, so a byte kept after a CR is dropped.
    if (f->flags & ZAV_FILE_FLAG_TEXT) f->pushedBack = -1;
    if (refusesWrites(f)) {
        zavFileError_internal(ZAV_FILE_ERROR_READ_ONLY, 1);
        return 0;
    }
    const uint32_t total = elementSize * count;
    // The result is the full count or 0; a partial write is not reported as a number of elements.
    if (bufferedWrite(f, (const uint8_t*)buffer, total) == total) return count;
    zavFileError_internal(ZAV_FILE_ERROR_SHORT_WRITE, 2);
    return 0;
}

extern "C" int32_t zavFileGetChar(zavFile* handle) {
    // The common case first: a byte of a binary file that owns the buffer.
    // Only an open record can own the buffer, so this also checks the handle.
    if (handle == G.bufferFastHandle && handle && G.bufferIndex < G.bufferEnd)
        return G.buffer[G.bufferIndex++];
    zavFile* f = zavFileFromHandle_internal(handle);
    if (!f) return -1;
    int32_t c;
    if (f->flags & ZAV_FILE_FLAG_TEXT) {
        c = textByte(f);
    } else {
        uint8_t b;
        // The end is -1, which stays distinct from the byte 0xFF, returned as 255.
        c = readBytes(f, &b, 1) == 1 ? b : -1;
    }
    if (c < 0 && (f->flags & ZAV_FILE_FLAG_EOF) && !bufferHasUnread(f))
        zavFileError_internal(ZAV_FILE_ERROR_END_OF_FILE, 0);
    return c;
}

extern "C" int32_t zavFilePutChar(int32_t character, zavFile* handle) {
    zavFile* f = zavFileFromHandle_internal(handle);
    if (!f) return -1;
    if (refusesWrites(f)) {
        zavFileError_internal(ZAV_FILE_ERROR_READ_ONLY, 1);
        return -1;
    }
    // Unlike zavFileWrite, a single character keeps the byte read ahead after
    // a carriage return: it is still delivered by the next read.
    const uint8_t b = (uint8_t)character;
    // Returns the byte as stored, 0 to 255: a character value of 300 is written and returned as
    // 44.
    if (bufferedWrite(f, &b, 1) == 1) return b;
    zavFileError_internal(ZAV_FILE_ERROR_SHORT_WRITE, 1);
    return -1;
}

extern "C" char* zavFileReadString(char* buffer, int32_t maxLength, zavFile* handle) {
    zavFile* f = zavFileFromHandle_internal(handle);
    if (!f) return nullptr;
    if (!buffer) {
        zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 2);
        return nullptr;
    }
    if (maxLength <= 0) {
        zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 1);
        return nullptr;
    }
    int32_t stored = 0;
    // One place is kept for the terminator. With maxLength 1 nothing is read and the result is an
    // empty string.
    while (stored < maxLength - 1) {
        uint8_t b;
        if (readBytes(f, &b, 1) != 1) {
            // Null means that nothing was left to read. A last line without a newline is still
            // returned.
            if (stored == 0) return nullptr;
            break;
        }
        buffer[stored++] = (char)b;
        if (b == '\n') break;
    }
    buffer[stored] = 0;
    return buffer;
}

extern "C" int32_t zavFileTell(zavFile* handle) {
    zavFile* f = zavFileFromHandle_internal(handle);
    if (!f) return -1;
    int32_t pos = zavFSSeek(f->drive, f->fsFile, 0, ZAV_FILE_SEEK_CUR);
    if (pos < 0) return -1;
    // Turns the drive's position into the caller's. After reading 10 bytes of a long file the
    // drive stands at 512, and 512 + 10 - 512 = 10. After 5 bytes written to an empty buffer it is
    // 0 + 5 - 0 = 5.
    if (ownsBuffer(f)) pos += G.bufferIndex - G.bufferAhead;
    return pos;
}

namespace {

// Size without disturbing the file: flags, pushed-back byte and position stay.
int64_t measure(zavFile* f) {
    // Settling the buffer makes waiting bytes count towards the size and puts the drive at the
    // position to be restored.
    if (ownsBuffer(f)) zavFileInvalidate_internal();
    const int32_t pos = zavFSSeek(f->drive, f->fsFile, 0, ZAV_FILE_SEEK_CUR);
    if (pos < 0) return -1;
    const int32_t end = zavFSSeek(f->drive, f->fsFile, 0, ZAV_FILE_SEEK_END);
    // The seek back stands first in the condition, so the position is restored even when finding
    // the end failed.
    if (zavFSSeek(f->drive, f->fsFile, pos, ZAV_FILE_SEEK_SET) < 0 || end < 0) return -1;
    return end;
}

}  // namespace

extern "C" uint32_t zavFileGetSize(zavFile* handle) {
    zavFile* f = zavFileFromHandle_internal(handle);
    // Failure is the largest unsigned value, since 0 is the size of an empty file.
    if (!f) return 0xFFFFFFFFu;
    zavInternalCallBegin();
    const int64_t size = measure(f);
    zavInternalCallEnd();
    if (size < 0) {
        zavFileError_internal(ZAV_FILE_ERROR_IO, 1);
        return 0xFFFFFFFFu;
    }
    return (uint32_t)size;
}

extern "C" zavResult zavFileSeek(zavFile* handle, int32_t offset, zavFileSeekOrigin origin) {
    zavFile* f = zavFileFromHandle_internal(handle);
    if (!f) return 1;
    if (origin < 0 || origin > ZAV_FILE_SEEK_END) {
        zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 1);
        return 1;
    }
    if (offset < 0) {
        // A negative offset from the start is wrong at once. For the other origins the target is
        // worked out first: position 10 with offset -20 gives -10 and is refused before anything
        // moves. The sum is 64 bits wide so that it cannot wrap.
        bool bad = origin == ZAV_FILE_SEEK_SET;
        if (!bad) {
            zavInternalCallBegin();
            const int64_t base = origin == ZAV_FILE_SEEK_CUR ? (int64_t)zavFileTell(handle) : measure(f);
            zavInternalCallEnd();
            bad = base < 0 || base + offset < 0;
        }
        if (bad) {
            zavFileError_internal(ZAV_FILE_ERROR_ARGUMENT, 1);
            return 1;
        }
    }
    // A relative seek starts from the drive's position, which read-ahead has moved on. After 10
    // bytes read, settling puts it back to 10, and an offset of 5 then leads to 15 as expected.
    if (ownsBuffer(f)) zavFileInvalidate_internal();
    if (f->flags & ZAV_FILE_FLAG_TEXT) f->pushedBack = -1;
    if (zavFSSeek(f->drive, f->fsFile, offset, origin) == -1) {
        zavFileError_internal(ZAV_FILE_ERROR_IO, 1);
        return 1;
    }
    // Cleared once the seek has worked; a failed one leaves the end mark as it was.
    f->flags &= ~(uint32_t)ZAV_FILE_FLAG_EOF;
    return 0;
}

extern "C" zavBool zavFileEOF(zavFile* handle) {
    zavFile* f = zavFileFromHandle_internal(handle);
    // An invalid handle reports the end, so a loop that reads until then still stops.
    if (!f) return 1;
    if (bufferHasUnread(f)) return 0;
    return (f->flags & ZAV_FILE_FLAG_EOF) ? 1 : 0;
}

extern "C" zavResult zavFileFlush(zavFile* handle) {
    zavFile* f = zavFileFromHandle_internal(handle);
    if (!f) return 1;
    // Two stages: the buffer goes to the drive, then the drive flushes its own file. The second is
    // skipped if nothing was written since the last success, and a failure keeps the mark for the
    // next flush.
    if (ownsBuffer(f)) zavFileInvalidate_internal();
    if (f->written && zavFSFlush(f->drive, f->fsFile) == 0) f->written = 0;
    return 0;
}
