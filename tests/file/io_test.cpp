// Open files: slots and handles, sharing, text mode, end of file, the shared
// buffer, seeking, line input and memory files.
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "core/zavError.h"
#include "fileTestSupport.h"

namespace {

// SetUp initialises the file module for each test, so the slot counter starts at 0. Expected
// handle numbers such as 1000 depend on that.
class IoTest : public FileTest {};

// A slot's handle is a number, 1000 plus the slot index, and not an address to follow. The
// internal record is the exception, as RuntimeOpensUseTheInternalRecord shows.
uintptr_t handleNumber(zavFile* f) {
    return (uintptr_t)f;
}

TEST_F(IoTest, SlotsAreHandedOutRoundRobinUpToThirtyTwo) {
    put("data/f", "x");
    std::vector<zavFile*> open;
    for (int i = 0; i < 32; ++i) {
        zavFile* f = zavFileOpen("f", "rb");
        ASSERT_NE(f, nullptr) << i;
        EXPECT_EQ(handleNumber(f), 1000u + i);
        open.push_back(f);
    }
    // Slots 0 to 31 are taken, handles 1000 to 1031, so the 33rd open fails. It must leave the
    // counter alone, because the steps below rely on it being 0 after the full turn.
    EXPECT_EQ(zavFileOpen("f", "rb"), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_NO_SLOT);
    EXPECT_EQ(level(), 2);

    // Slots 3 and 7 free, counter back at 5 after a full turn: 7 is taken
    // and the counter moves on by one only.
    zavFileClose(open[3]);
    zavFileClose(open[7]);
    // Move the counter from 0 to 5: at 0 to 3 the first free slot is 3, at 4 it is 7.
    for (int i = 0; i < 5; ++i) {
        // The search starts at the counter and each successful open moves it on by one. Passes 0
        // to 3 start at or before slot 3 and get 1003; pass 4 starts at 4, finds 4 to 6 taken and
        // gets 1007. Closing does not move the counter back.
        zavFile* f = zavFileOpen("f", "rb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(handleNumber(f), i < 4 ? 1003u : 1007u) << i;
        zavFileClose(f);
    }
    // The counter is 5 here; slots 5 and 6 are taken, so slot 7 is used. The counter becomes 6,
    // not 8.
    zavFile* f = zavFileOpen("f", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(handleNumber(f), 1007u);
    zavFile* g = zavFileOpen("f", "rb");
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(handleNumber(g), 1003u) << "counter advanced to 6 only, so the search wrapped to 3";
    // Handles are reused: open[3] and open[7] now hold the same numbers as g and f, so this loop
    // closes those two files as well.
    for (zavFile* h : open) zavFileClose(h);
}

TEST_F(IoTest, BadHandlesAreRefusedEverywhere) {
    put("data/f", "abc");
    zavFile* f = zavFileOpen("f", "rb");
    ASSERT_NE(f, nullptr);
    zavFileClose(f);
    char buf[8];
    // The bad handles cover a slot that has been freed, null, the numbers just below and just
    // above the range 1000 to 1031, and the address of something that is no file record.
    for (zavFile* bad :
         {f, (zavFile*)nullptr, (zavFile*)(uintptr_t)999, (zavFile*)(uintptr_t)1032, (zavFile*)(void*)buf}) {
        EXPECT_EQ(zavFileClose(bad), 1);
        EXPECT_EQ(error(), ZAV_FILE_ERROR_ARGUMENT);
        EXPECT_EQ(level(), 2);
        EXPECT_EQ(zavFileRead(buf, 1, 1, bad), 0u);
        EXPECT_EQ(zavFileWrite("x", 1, 1, bad), 0u);
        EXPECT_EQ(zavFileGetChar(bad), -1);
        EXPECT_EQ(zavFilePutChar('x', bad), -1);
        EXPECT_EQ(zavFileTell(bad), -1);
        // The failure value differs by function: 0 elements for block calls, -1 for characters and
        // positions, all bits set for a size, 1 for status calls and null for a string.
        EXPECT_EQ(zavFileGetSize(bad), 0xFFFFFFFFu);
        // A bad handle counts as being at the end, so a loop that runs until end of file stops
        // instead of spinning.
        EXPECT_EQ(zavFileEOF(bad), 1);
        EXPECT_EQ(zavFileSeek(bad, 0, 0), 1);
        EXPECT_EQ(zavFileFlush(bad), 1);
        EXPECT_EQ(zavFileReadString(buf, 8, bad), nullptr);
        EXPECT_EQ(error(), ZAV_FILE_ERROR_ARGUMENT);
    }
}

TEST_F(IoTest, OpenNeedsTheModuleAndAMode) {
    put("data/f", "abc");
    // Clearing the module bit alone is enough to make opens fail. The tables stay as they are, so
    // setting the bit again restores service without another zavFileInit.
    zavDeviceSetModuleBits_internal(ZAV_MODULE_FILE, 0);
    EXPECT_EQ(zavFileOpen("f", "rb"), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_NOT_READY);
    zavDeviceSetModuleBits_internal(ZAV_MODULE_FILE, 1);
    EXPECT_EQ(zavFileOpen("f", nullptr), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_ARGUMENT);
    EXPECT_EQ(zavFileOpen("f", "q"), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_BAD_MODE);
    EXPECT_EQ(zavFileOpen("missing", "r"), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_MISSING);
    // Failed opens give their slots back.
    for (int i = 0; i < 40; ++i) zavFileOpen("missing", "r");
    // The 40 failures above exceed the 32 slots, so if a failed open kept its slot, none would be
    // left for this one.
    zavFile* f = zavFileOpen("f", "rb");
    EXPECT_NE(f, nullptr);
    zavFileClose(f);
}

TEST_F(IoTest, OneWriterOrManyReadersPerPath) {
    // The name on disk has its own mix of cases and the opens below spell it differently, so both
    // the lookup and the sharing check have to ignore case.
    put("data/Save.dat", "s");
    zavFile* r1 = zavFileOpen("Save.dat", "rb");
    zavFile* r2 = zavFileOpen("save.DAT", "rb");
    ASSERT_NE(r1, nullptr);
    ASSERT_NE(r2, nullptr) << "two readers";
    EXPECT_EQ(zavFileOpen("SAVE.dat", "r+b"), nullptr) << "paths differing in case are the same file";
    EXPECT_EQ(error(), ZAV_FILE_ERROR_DENIED);
    zavFileClose(r1);
    zavFileClose(r2);
    // A writer shuts out readers and other writers alike, and closing it releases the path, as the
    // last open shows.
    zavFile* w = zavFileOpen("save.dat", "ab");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(zavFileOpen("save.dat", "rb"), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_DENIED);
    EXPECT_EQ(zavFileOpen("save.dat", "w"), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_DENIED);
    zavFileClose(w);
    zavFile* again = zavFileOpen("save.dat", "rb");
    EXPECT_NE(again, nullptr);
    zavFileClose(again);
}

TEST_F(IoTest, EachModeStartsTheFileAsItShould) {
    // An existing ram:// file of ten bytes, two bytes written, one small and
    // one large write (which bypasses the buffer).
    const std::string large(600, 'L');
    // With r+b the old tail survives a short write, giving "ab23456789", but 600 bytes cover all
    // ten old ones. The append modes keep the ten bytes in both cases.
    const struct {
        const char* mode;
        const char* small;  // contents after "ab"
        std::string afterLarge;
    } cases[] = {
        {"w", "ab", large},
        {"wb", "ab", large},
        {"w+b", "ab", large},
        {"r+b", "ab23456789", large},
        {"ab", "0123456789ab", "0123456789" + large},
        {"a+b", "0123456789ab", "0123456789" + large},
    };
    for (const auto& c : cases) {
        for (const std::string& written : {std::string("ab"), large}) {
            SCOPED_TRACE(std::string(c.mode) + " writing " + std::to_string(written.size()) + " bytes");
            // Restores the ten bytes on each pass, since the previous mode has changed the file.
            put("data/old.txt", "0123456789");
            zavFile* f = zavFileOpen("ram://old.txt", c.mode);
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(zavFileWrite(written.data(), 1, (uint32_t)written.size(), f), written.size());
            EXPECT_EQ(zavFileClose(f), 0);
            // The contents are compared after the close, because a two-byte write may sit in the
            // buffer until then.
            EXPECT_EQ(get("data/old.txt"), written.size() == 2 ? std::string(c.small) : c.afterLarge);
        }
    }
}

TEST_F(IoTest, WritesNeedAWritableDriveAndWriteAccess) {
    put("app/native/rom.txt", "rom");
    put("data/ram.txt", "ram");
    const struct {
        const char* path;
        const char* mode;
        bool takes;
    } cases[] = {
        {"rom://rom.txt", "rb", false},
        {"ram://ram.txt", "rb", false},
        {"ram://ram.txt", "r", false},
        {"ram://ram.txt", "r+b", true},
    };
    for (const auto& c : cases) {
        put("data/ram.txt", "ram");
        zavFile* f = zavFileOpen(c.path, c.mode);
        // A file that cannot be written still opens for reading. The refusal comes from the write
        // call, with READ_ONLY at level 1.
        ASSERT_NE(f, nullptr) << c.path << " " << c.mode;
        EXPECT_EQ(zavFileWrite("X", 1, 1, f), c.takes ? 1u : 0u) << c.path << " " << c.mode;
        EXPECT_EQ(error(), c.takes ? 0 : ZAV_FILE_ERROR_READ_ONLY);
        EXPECT_EQ(zavFilePutChar('Y', f), c.takes ? 'Y' : -1) << c.path << " " << c.mode;
        EXPECT_EQ(error(), c.takes ? 0 : ZAV_FILE_ERROR_READ_ONLY);
        if (!c.takes) {
            EXPECT_EQ(level(), 1);
        }
        zavFileClose(f);
    }
    // The last case took both writes: X went to offset 0 and Y to offset 1, leaving the final m of
    // "ram".
    EXPECT_EQ(get("data/ram.txt"), "XYm");
    EXPECT_EQ(get("app/native/rom.txt"), "rom");
}

TEST_F(IoTest, TextModeFoldsCrLfAndDropsAFinalCr) {
    const std::string bytes = std::string("a\r\nb\rc\r");
    put("data/t.txt", bytes);
    zavFile* f = zavFileOpen("t.txt", "r");
    ASSERT_NE(f, nullptr);
    char buf[16];
    // Seven bytes become five: the CR of the CR LF pair is removed, the CR before c stays because
    // no LF follows it, and the CR at the very end is dropped.
    EXPECT_EQ(zavFileRead(buf, 1, sizeof buf, f), 5u);
    EXPECT_EQ(std::string(buf, 5), "a\nb\rc");
    zavFileClose(f);

    f = zavFileOpen("t.txt", "rb");
    EXPECT_EQ(zavFileRead(buf, 1, sizeof buf, f), 7u);
    EXPECT_EQ(std::string(buf, 7), bytes);
    zavFileClose(f);

    // Character input follows the same rules, and CR CR LF keeps the first CR.
    put("data/t2.txt", "x\r\r\ny");
    f = zavFileOpen("t2.txt", "r");
    std::string got;
    // The first CR is followed by another CR and is kept; the second is followed by LF and folds
    // into it. The loop ends on -1, which records END_OF_FILE at level 0, so code that loops like
    // this finds an error set after a normal finish.
    for (int c; (c = zavFileGetChar(f)) >= 0;) got += (char)c;
    EXPECT_EQ(got, "x\r\ny");
    EXPECT_EQ(error(), ZAV_FILE_ERROR_END_OF_FILE);
    EXPECT_EQ(level(), 0);
    zavFileClose(f);

    // The byte held back after a CR survives a character write, not a block
    // write: the next read delivers it, or the byte after it.
    for (const bool block : {false, true}) {
        put("data/t3.txt", "\rbcd");
        f = zavFileOpen("t3.txt", "r+");
        ASSERT_NE(f, nullptr);
        // To decide whether this CR belongs to a CR LF pair, the call has to read b as well. It
        // holds b back, which leaves the file at offset 2.
        EXPECT_EQ(zavFileGetChar(f), '\r');
        if (block)
            EXPECT_EQ(zavFileWrite("X", 1, 1, f), 1u);
        else
            EXPECT_EQ(zavFilePutChar('X', f), 'X');
        // X replaces c at offset 2 in both cases. After a character write the held b is still
        // delivered; after a block write it is gone, and the next byte is d at offset 3.
        EXPECT_EQ(zavFileGetChar(f), block ? 'd' : 'b') << block;
        zavFileClose(f);
        EXPECT_EQ(get("data/t3.txt"), "\rbXd") << block;
    }
}

TEST_F(IoTest, ShortReadSetsEndOfFileUntilASeek) {
    put("data/ten", "0123456789");
    zavFile* f = zavFileOpen("ten", "rb");
    uint32_t words[3];
    EXPECT_EQ(zavFileEOF(f), 0);
    // Ten bytes hold two whole 4-byte elements. The result counts whole elements, so the two bytes
    // left over are not reported, though the end of file is set.
    EXPECT_EQ(zavFileRead(words, 4, 3, f), 2u);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_END_OF_FILE);
    EXPECT_EQ(level(), 0);
    EXPECT_EQ(zavFileEOF(f), 1);
    EXPECT_EQ(zavFileSeek(f, 0, ZAV_FILE_SEEK_SET), 0);
    EXPECT_EQ(zavFileEOF(f), 0);
    // A read that stops short without reaching the end is not an error.
    uint16_t half[2];
    // Two elements of two bytes fit in the ten, so the request is met in full and no end of file
    // is recorded.
    EXPECT_EQ(zavFileRead(half, 2, 2, f), 2u);
    EXPECT_EQ(error(), 0);
    char buf[4];
    EXPECT_EQ(zavFileRead(nullptr, 1, 1, f), 0u);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_ARGUMENT);
    EXPECT_EQ(zavFileRead(buf, 0, 1, f), 0u);
    // 0x10000 times 0x10001 is 0x100010000, which wraps to 0x10000 in 32 bits. Without the check,
    // a read of 65536 bytes would run into a four-byte buffer.
    EXPECT_EQ(zavFileRead(buf, 0x10000, 0x10001, f), 0u) << "a byte count that overflows is refused";
    EXPECT_EQ(error(), ZAV_FILE_ERROR_ARGUMENT);
    zavFileClose(f);
}

TEST_F(IoTest, SeekTellAndSize) {
    put("data/s", "abcdefghij");
    zavFile* f = zavFileOpen("s", "rb");
    EXPECT_EQ(zavFileGetChar(f), 'a');
    EXPECT_EQ(zavFileTell(f), 1) << "position is logical, not where read-ahead left the file";
    EXPECT_EQ(zavFileGetSize(f), 10u);
    EXPECT_EQ(zavFileTell(f), 1) << "size leaves the position";
    EXPECT_EQ(zavFileGetChar(f), 'b');

    // Targets before the start are refused and leave the position at 2. The END and CUR cases
    // below both work out to -1: 10 - 11 and 2 - 3.
    EXPECT_EQ(zavFileSeek(f, -1, ZAV_FILE_SEEK_SET), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_ARGUMENT);
    EXPECT_EQ(level(), 1);
    EXPECT_EQ(zavFileTell(f), 2);
    EXPECT_EQ(zavFileSeek(f, -11, ZAV_FILE_SEEK_END), 1);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_ARGUMENT);
    EXPECT_EQ(zavFileSeek(f, -3, ZAV_FILE_SEEK_CUR), 1);
    // 3 is not a valid origin, so the call fails even with an offset of 0.
    EXPECT_EQ(zavFileSeek(f, 0, 3), 1);
    EXPECT_EQ(zavFileTell(f), 2);

    // The steps trace as 10 - 10 = 0, reads a; 1 + 3 = 4, reads e; 5 - 2 = 3, reads d. Relative
    // seeks count from the logical position, not from the end of the read-ahead.
    EXPECT_EQ(zavFileSeek(f, -10, ZAV_FILE_SEEK_END), 0);
    EXPECT_EQ(zavFileGetChar(f), 'a');
    EXPECT_EQ(zavFileSeek(f, 3, ZAV_FILE_SEEK_CUR), 0);
    EXPECT_EQ(zavFileGetChar(f), 'e');
    EXPECT_EQ(zavFileSeek(f, -2, ZAV_FILE_SEEK_CUR), 0);
    EXPECT_EQ(zavFileGetChar(f), 'd');
    zavFileClose(f);

    // Size keeps a text file's pushed-back byte.
    put("data/cr", "a\rb");
    f = zavFileOpen("cr", "r");
    EXPECT_EQ(zavFileGetChar(f), 'a');
    EXPECT_EQ(zavFileGetChar(f), '\r');
    // Reading the CR has already pulled in b to look for an LF. The size query must not lose that
    // byte, or the next read would miss it.
    EXPECT_EQ(zavFileGetSize(f), 3u);
    EXPECT_EQ(zavFileGetChar(f), 'b');
    zavFileClose(f);
}

TEST_F(IoTest, ReadStringStopsAfterLineFeedOrLength) {
    put("data/lines", "ab\ncdefgh");
    zavFile* f = zavFileOpen("lines", "rb");
    char buf[8];
    // Filling the buffer with X shows that the terminator is really written, even when no
    // character is read.
    memset(buf, 'X', sizeof buf);
    ASSERT_EQ(zavFileReadString(buf, 1, f), buf);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(zavFileTell(f), 0) << "length 1 reads nothing";
    // The length includes the terminator, so 5 allows four characters. This call stops earlier,
    // after the line feed, which stays in the result; the next one fills up with "cdef".
    ASSERT_EQ(zavFileReadString(buf, 5, f), buf);
    EXPECT_STREQ(buf, "ab\n");
    ASSERT_EQ(zavFileReadString(buf, 5, f), buf);
    EXPECT_STREQ(buf, "cdef");
    ASSERT_EQ(zavFileReadString(buf, 8, f), buf);
    EXPECT_STREQ(buf, "gh") << "the end of the file ends the line";
    // Null means that nothing was left to read. A last line without a line feed, such as "gh", is
    // still returned first.
    EXPECT_EQ(zavFileReadString(buf, 8, f), nullptr);
    // Length 0 has no room even for the terminator, so it is an argument error at level 1. A null
    // buffer gives level 2.
    EXPECT_EQ(zavFileReadString(buf, 0, f), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_ARGUMENT);
    EXPECT_EQ(level(), 1);
    EXPECT_EQ(zavFileReadString(nullptr, 4, f), nullptr);
    EXPECT_EQ(level(), 2);
    zavFileClose(f);
}

TEST_F(IoTest, WritesUpTo512BytesAreBufferedLargerOnesGoStraight) {
    zavFile* f = zavFileOpen("w.bin", "wb");
    ASSERT_NE(f, nullptr);
    std::string a(512, 'a'), b(513, 'b');
    EXPECT_EQ(zavFileWrite(a.data(), 1, 512, f), 512u);
    // get() reads from disk and does not see buffered bytes, while zavFileTell on the next line
    // counts them.
    EXPECT_EQ(get("data/w.bin").size(), 0u) << "512 bytes stay in the buffer";
    EXPECT_EQ(zavFileTell(f), 512);
    EXPECT_EQ(zavFileWrite("c", 1, 1, f), 1u);
    EXPECT_EQ(get("data/w.bin"), a) << "a full buffer is written before more goes in";
    // The buffered c has to be written before this block, or the bytes would reach the file out of
    // order. One byte more than the buffer's 512 is enough to take the direct path.
    EXPECT_EQ(zavFileWrite(b.data(), 1, 513, f), 513u);
    EXPECT_EQ(get("data/w.bin"), a + "c" + b) << "513 bytes go straight, after the buffered byte";
    // Only the low eight bits are stored, and they come back unsigned: 0x1FF gives 255, which
    // cannot be mistaken for the -1 of a failure.
    EXPECT_EQ(zavFilePutChar(0x1FF, f), 0xFF);
    EXPECT_EQ(zavFileFlush(f), 0);
    EXPECT_EQ(get("data/w.bin"), a + "c" + b + "\xff");
    zavFileClose(f);
}

TEST_F(IoTest, AlternatingWritersShareTheBuffer) {
    zavFile* x = zavFileOpen("x", "wb");
    zavFile* y = zavFileOpen("y", "w+b");
    // Changing files at every character forces the one buffer to change owner each time. The
    // pending byte of one file must be written before the other takes over, or it would be lost or
    // end up in the wrong file.
    for (int i = 0; i < 300; ++i) {
        zavFilePutChar('a' + i % 26, x);
        zavFilePutChar('A' + i % 26, y);
    }
    // y is opened with w+b so that it can be read back through the same handle, which must show
    // the bytes written just before.
    EXPECT_EQ(zavFileSeek(y, 0, ZAV_FILE_SEEK_SET), 0);
    EXPECT_EQ(zavFileGetChar(y), 'A');
    zavFileClose(x);
    zavFileClose(y);
    std::string ex, ey;
    for (int i = 0; i < 300; ++i) {
        ex += (char)('a' + i % 26);
        ey += (char)('A' + i % 26);
    }
    EXPECT_EQ(get("data/x"), ex);
    EXPECT_EQ(get("data/y"), ey);
}

TEST_F(IoTest, WritesIntoReadAheadLandAtTheLogicalPosition) {
    put("data/m", std::string(100, '.'));
    zavFile* f = zavFileOpen("m", "r+b");
    char buf[10];
    zavFileRead(buf, 1, 10, f);  // buffer holds all 100 bytes
    // The read consumed ten bytes but fetched all 100. The write must land at offset 10, where the
    // caller is, and not at 100, where the read-ahead ended.
    zavFileWrite("XYZ", 1, 3, f);
    EXPECT_EQ(zavFileTell(f), 13);
    char rest[200];
    // From position 13, 87 of the 100 bytes remain, fewer than the 200 asked for.
    EXPECT_EQ(zavFileRead(rest, 1, 200, f), 87u) << "reading on past the buffer keeps the written bytes";
    zavFileSeek(f, 95, ZAV_FILE_SEEK_SET);
    // Five of these bytes replace offsets 95 to 99 and five extend the file to 105.
    zavFileWrite("0123456789", 1, 10, f);  // grows the file past its end
    EXPECT_EQ(zavFileTell(f), 105);
    zavFileClose(f);
    std::string want(100, '.');
    want.replace(10, 3, "XYZ");
    // The first 95 characters already include XYZ at offset 10, so adding the ten digits gives the
    // expected 105 bytes.
    want = want.substr(0, 95) + "0123456789";
    EXPECT_EQ(get("data/m"), want);
}

TEST_F(IoTest, AppendedBytesGoToTheEnd) {
    put("data/log", "0123456789");
    zavFile* f = zavFileOpen("log", "a+b");
    ASSERT_NE(f, nullptr);
    char buf[4];
    // Reading starts at offset 0 even in append mode. The write that follows ignores position 4
    // and goes after the tenth byte.
    EXPECT_EQ(zavFileRead(buf, 1, 4, f), 4u);
    EXPECT_EQ(std::string(buf, 4), "0123");
    zavFileWrite("ab", 1, 2, f);
    zavFileClose(f);
    EXPECT_EQ(get("data/log"), "0123456789ab");
}

TEST_F(IoTest, MemoryFilesAreFixedSizeViews) {
    char block[16];
    memset(block, '-', sizeof block);
    // The file works directly on the caller's block, so the block has to stay alive until the file
    // is closed.
    zavFile* f = zavFileOpenFromMemory(block, sizeof block);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(zavFileWrite("0123456789abcdef", 1, 16, f), 16u);
    EXPECT_EQ(memcmp(block, "0123456789abcdef", 16), 0) << "unbuffered: the block changes at once";
    EXPECT_EQ(zavFileSeek(f, 0, ZAV_FILE_SEEK_SET), 0);
    // 17 bytes do not fit in 16, and the write is all or nothing: it returns 0 with SHORT_WRITE
    // instead of storing the first 16.
    EXPECT_EQ(zavFileWrite("0123456789abcdefg", 1, 17, f), 0u);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_SHORT_WRITE);
    EXPECT_EQ(block[0], '0') << "a write that does not fit stores nothing";
    EXPECT_EQ(zavFileSeek(f, 26, ZAV_FILE_SEEK_SET), 0);
    EXPECT_EQ(zavFileTell(f), 16) << "seeks are clamped to the size";
    EXPECT_EQ(zavFileSeek(f, 12, ZAV_FILE_SEEK_SET), 0);
    char buf[8];
    // From offset 12 four bytes remain out of the eight requested, and stopping there sets end of
    // file.
    EXPECT_EQ(zavFileRead(buf, 1, 8, f), 4u);
    EXPECT_EQ(std::string(buf, 4), "cdef");
    EXPECT_EQ(zavFileEOF(f), 1);
    EXPECT_EQ(zavFileGetSize(f), 16u);
    EXPECT_EQ(zavFileOpenFromMemory(nullptr, 4), nullptr);
    EXPECT_EQ(error(), ZAV_FILE_ERROR_ARGUMENT);
    zavFileClose(f);

    // Text is never translated in memory files.
    char text[] = "a\r\nb";
    // The size 4 leaves out the string's terminator. Text mode would fold CR LF and return three
    // bytes; here all four come back.
    f = zavFileOpenFromMemory(text, 4);
    EXPECT_EQ(zavFileRead(buf, 1, 8, f), 4u);
    zavFileClose(f);
}

TEST_F(IoTest, RuntimeOpensUseTheInternalRecord) {
    put("data/f", "abc");
    // Opens between Begin and End count as the runtime's own. There is one internal record: the
    // first open takes it, and the second falls back to an ordinary slot.
    zavInternalCallBegin();
    zavFile* a = zavFileOpen("f", "rb");
    zavFile* b = zavFileOpen("f", "rb");
    zavInternalCallEnd();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_GT(handleNumber(a), 1031u) << "the internal record's handle is its address";
    EXPECT_EQ(handleNumber(b), 1000u) << "a second internal open takes a slot";
    EXPECT_EQ(zavFileGetChar(a), 'a');
    EXPECT_EQ(zavFileGetChar(b), 'a');
    EXPECT_EQ(zavFileClose(a), 0);
    EXPECT_EQ(zavFileClose(a), 1) << "a closed internal record is no handle";
    zavFileClose(b);
    // An internal open that first copies its file into ram:// keeps its record.
    put("app/native/t.txt", "a\r\nb");
    zavInternalCallBegin();
    zavFile* t = zavFileOpen("t.txt", "r+");
    zavInternalCallEnd();
    ASSERT_NE(t, nullptr);
    EXPECT_GT(handleNumber(t), 1031u);
    EXPECT_EQ(readAll(t), "a\nb") << "still in text mode";
    zavFileClose(t);
    // The copy is byte for byte: the CR is still on disk, although reading in text mode left it
    // out.
    EXPECT_EQ(get("data/t.txt"), "a\r\nb");

    // This call is given the path from the sandbox root, data/f, where zavFileOpen was given f and
    // found the drive itself.
    zavFile* raw = zavFileOpen_internal("data/f", "rb", 1);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(readAll(raw), "abc");
    zavFileClose(raw);
}

// Interleaves reads, writes, seeks, flushes, reopenings and size queries on
// several files and checks every byte against a model of each file.
TEST_F(IoTest, RandomisedOperationsMatchAModel) {
    const int kFiles = 4;
    // The expected state of one file: its full contents and logical position, updated beside each
    // call and compared with what the module reports.
    struct Model {
        std::string name;
        std::string data;
        uint32_t pos = 0;
        zavFile* f = nullptr;
    };
    std::vector<Model> files(kFiles);
    // The fixed seed repeats the same sequence on every run, so the step number in a failure
    // message can be reproduced.
    std::mt19937 rng(12345);
    auto pick = [&](uint32_t n) { return (uint32_t)(rng() % n); };
    for (int i = 0; i < kFiles; ++i) {
        files[i].name = "r" + std::to_string(i);
        // The first file spans several of the system file system's read-ahead blocks.
        std::string init(pick(1500) + (i == 0 ? 20000 : 0), 0);
        for (char& c : init) c = (char)pick(256);
        put("data/" + files[i].name, init);
        files[i].data = init;
        // Binary mode is needed because the random contents include CR and LF, which text mode
        // would change. r+b allows reads and writes without truncating.
        files[i].f = zavFileOpen(files[i].name.c_str(), "r+b");
        ASSERT_NE(files[i].f, nullptr);
    }
    // The sizes lie around the 512-byte buffer limit: 511 and 512 can be buffered, while 513 and
    // 1000 go straight to the file.
    const uint32_t sizes[] = {1, 2, 3, 7, 100, 511, 512, 513, 1000};
    for (int step = 0; step < 4000; ++step) {
        // Picking a file at random at each step makes the files compete for the shared buffer,
        // often while another has unwritten bytes in it.
        Model& m = files[pick(kFiles)];
        switch (pick(8)) {
            case 0:
            case 1: {  // read
                const uint32_t n = sizes[pick(9)];
                std::vector<char> buf(n);
                const uint32_t got = zavFileRead(buf.data(), 1, n, m.f);
                // At the end of the file the model expects 0; otherwise it expects the request cut
                // to the bytes that remain.
                const uint32_t want =
                    m.pos < m.data.size() ? std::min<uint32_t>(n, m.data.size() - m.pos) : 0;
                ASSERT_EQ(got, want) << "step " << step;
                ASSERT_EQ(std::string(buf.data(), got), m.data.substr(m.pos, got)) << "step " << step;
                m.pos += got;
                break;
            }
            case 2:
            case 3: {  // write
                const uint32_t n = sizes[pick(9)];
                std::string bytes(n, 0);
                for (char& c : bytes) c = (char)pick(256);
                ASSERT_EQ(zavFileWrite(bytes.data(), 1, n, m.f), n) << "step " << step;
                if (m.data.size() < m.pos) m.data.resize(m.pos, '\0');
                if (m.data.size() < m.pos + n) m.data.resize(m.pos + n);
                m.data.replace(m.pos, n, bytes);
                m.pos += n;
                break;
            }
            case 4: {  // seek
                // The + 1 lets the target be the exact end of the file, where a read returns 0 and
                // a write appends. It also keeps pick() from dividing by zero when a file is
                // empty.
                const uint32_t to = pick((uint32_t)m.data.size() + 1);
                ASSERT_EQ(zavFileSeek(m.f, (int32_t)to, ZAV_FILE_SEEK_SET), 0);
                m.pos = to;
                break;
            }
            case 5: {  // getchar / putchar
                if (pick(2)) {
                    const int c = zavFileGetChar(m.f);
                    if (m.pos < m.data.size()) {
                        // The cast matters where char is signed: a stored 0xFF is read back as
                        // 255, not -1.
                        ASSERT_EQ(c, (uint8_t)m.data[m.pos]) << "step " << step;
                        ++m.pos;
                    } else {
                        ASSERT_EQ(c, -1);
                    }
                } else {
                    const int c = (int)pick(256);
                    ASSERT_EQ(zavFilePutChar(c, m.f), c);
                    // At the end of the file the model grows by one byte first, so that the store
                    // at pos is in range.
                    if (m.data.size() <= m.pos) m.data.resize(m.pos + 1);
                    m.data[m.pos++] = (char)c;
                }
                break;
            }
            case 6:  // position and size queries
                ASSERT_EQ(zavFileTell(m.f), (int32_t)m.pos) << "step " << step;
                ASSERT_EQ(zavFileGetSize(m.f), (uint32_t)m.data.size()) << "step " << step;
                // The position is asked for again because finding the size must not move it.
                ASSERT_EQ(zavFileTell(m.f), (int32_t)m.pos);
                break;
            case 7:  // flush, or close and reopen at the same position
                if (pick(2)) {
                    ASSERT_EQ(zavFileFlush(m.f), 0);
                    // After a flush the disk must already match the whole model, with the file
                    // still open.
                    ASSERT_EQ(get("data/" + m.name), m.data) << "step " << step;
                } else {
                    ASSERT_EQ(zavFileClose(m.f), 0);
                    ASSERT_EQ(get("data/" + m.name), m.data) << "step " << step;
                    m.f = zavFileOpen(m.name.c_str(), "r+b");
                    ASSERT_NE(m.f, nullptr);
                    // A reopened file starts at 0, so the seek brings it back to the model's
                    // position before the next step.
                    ASSERT_EQ(zavFileSeek(m.f, (int32_t)m.pos, ZAV_FILE_SEEK_SET), 0);
                }
                break;
        }
    }
    for (Model& m : files) {
        ASSERT_EQ(zavFileClose(m.f), 0);
        // Compares the contents once more, since writes from the last steps may have reached the
        // disk only at the close.
        EXPECT_EQ(get("data/" + m.name), m.data) << m.name;
    }
}

}  // namespace
