// The export table: hash and attribute columns against the rules, the
// function column's bindings and the GL entries without a GL.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/zavError.h"
#include "debug/zavDebug.h"
#include "device/zavDevice.h"
#include "device/zavDeviceThreadState.h"
#include "file/zavFile.h"
#include "gl/zavGL.h"

#include <GLES2/gl2.h>
#include "loader/YtZAV.h"
#include "loader/zavExportTable.h"
#include "loader/zavExports.h"
#include "memory/zavMemory.h"

namespace {

// GL is available when its module is initialised with a GLES and an EGL
// version loaded; the table is built from that state.
void setGLAvailable(bool on) {
    // Sets all three values together. They are globals, so a test that switches GL on switches it
    // off again, or later tables would be built with GL entries.
    zavDeviceSetModuleBits_internal(ZAV_MODULE_GL, on ? 1 : 0);
    g_zavGLGlobals.glesVersion = on ? 0x200 : 0;
    g_zavGLGlobals.eglVersion = on ? 0x104 : 0;
}

class ExportTable : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zavMemoryBootstrap(), 0);
        ASSERT_EQ(zavGetSymbolsInfo_internal(&record), ZAV_OK);
    }
    void TearDown() override { zavFreeSymbolsInfo_internal(&record); }
    // The name must be in the table, because the index from zavExportFind is used as it is and -1
    // would read in front of the array.
    uintptr_t functionOf(const char* name) { return record.functions[zavExportFind(name)]; }
    zavExportRecord record = {};
};

TEST_F(ExportTable, HashColumnFollowsTheNameHashRule) {
    int k = zavExportFind("zavFileOpen");
    ASSERT_GE(k, 0);
    // Starts at 5381 and wraps at 32 bits. After the first letter, 'z' = 122, h is 5381 * 33 + 122
    // = 177695. The int8_t cast sign-extends each character, so the result doesn't depend on
    // whether plain char is signed.
    uint32_t h = 5381;
    for (const char* p = "zavFileOpen"; *p; p++) h = h * 33 + (uint32_t)(int8_t)*p;
    EXPECT_EQ(record.hashes[k], h);
    EXPECT_EQ(YtZAVHashName("zavFileOpen"), h);
    for (int i = 0; i < record.count; i++) ASSERT_EQ(record.hashes[i], YtZAVHashName(zavExportName(i))) << i;
}

TEST_F(ExportTable, OrderAndGroupBoundaries) {
    // The groups lie end to end: 34 egl entries (0 to 33), 232 gl entries (34 to 265) and 244
    // runtime entries (266 to 509), together 510. Adding or removing an export moves the
    // boundaries below.
    EXPECT_EQ(record.count, 510);
    // The record carries no name column; names come from zavExportName by index.
    EXPECT_EQ(record.names, nullptr);
    EXPECT_EQ(record.boundFunctions, record.functions);
    struct Case {
        int index;
        const char* name;
    };
    for (Case c : {Case{0, "eglBindAPI"}, Case{33, "eglWaitNative"}, Case{34, "glActiveTexture"},
                   Case{265, "glWeightPointerOES"}, Case{266, "zavAccelerometerGetError"},
                   Case{509, "zavVideoUnRegister"}})
        EXPECT_STREQ(zavExportName(c.index), c.name);
}

TEST_F(ExportTable, AttributeBytesOfEachKind) {
    struct Case {
        const char* name;
        uint8_t attribute;
    };
    const Case cases[] = {
        {"eglBindAPI", 0x74},        {"eglChooseConfig", 0x64},    {"eglSwapBuffers", 0x24},
        {"glClear", 0x70},           {"glGetString", 0x74},        {"glIsTexture", 0x71},
        {"glReadPixels", 0x60},      {"glVertexAttribPointer", 0x60}, {"zavFileOpen", 0x04},
        {"zavFree", 0x00},           {"zavFileEOF", 0x01},         {"zavKeyboardGetChar", 0x02},
        {"zavDeviceYield", 0x08},    {"zavDebugOutputString", 0x10}, {"zavAudioIsPlaying", 0x11},
        {"zavInetHtons", 0x12},      {"zavMallocBase", 0x14},      {"zavTimerGetUTC", 0x18},
        {"zavTimerGetInt", 0x54},    {"zavTimerGetMs", 0x58},
    };
    for (const Case& c : cases) {
        int k = zavExportFind(c.name);
        // A missing name must stop the test here, before its index reads the attribute column.
        ASSERT_GE(k, 0) << c.name;
        EXPECT_EQ(record.attributes[k], c.attribute) << c.name;
    }
}

TEST_F(ExportTable, LinkedFunctionsBindToThemselves) {
    EXPECT_EQ(functionOf("zavFileOpen"), (uintptr_t)&zavFileOpen);
    // Linked functions of a later module's exports are used too.
    EXPECT_EQ(functionOf("zavSurfaceGetError"), (uintptr_t)&zavSurfaceGetError);
    EXPECT_EQ(functionOf("zavMalloc"), (uintptr_t)&zavMalloc);
    EXPECT_EQ(functionOf("zavGLUnavailable"), (uintptr_t)&zavGLUnavailable);
}

TEST_F(ExportTable, GLEntriesWithoutGLAnswerZero) {
    for (const char* name : {"glClear", "eglBindAPI", "glMatrixIndexPointerOES", "glWeightPointerOES"}) {
        uintptr_t f = functionOf(name);
        EXPECT_EQ(f, (uintptr_t)&zavGLUnavailable) << name;
        // Called through a type without arguments and with a 32-bit result, which is enough to see
        // the 0 that GL callers get.
        EXPECT_EQ(((uint32_t(*)(void))f)(), 0u) << name;
    }
}

TEST_F(ExportTable, GLEntriesAreTheWrappersOnlyWhileGLIsAvailable) {
    zavExportRecord with = {};
    // GL is on just while the second table is built. The bindings are fixed at that moment, so
    // they can be checked after it is off again.
    setGLAvailable(true);
    ASSERT_EQ(zavGetSymbolsInfo_internal(&with), ZAV_OK);
    setGLAvailable(false);
    EXPECT_EQ(with.functions[zavExportFind("glClear")], (uintptr_t)&glClear);
    // This one is bound to the runtime's own function, not to the library's eglSwapBuffers.
    EXPECT_EQ(with.functions[zavExportFind("eglSwapBuffers")], (uintptr_t)&zavEglSwapBuffers);
    // The three matrix-palette entries are never forwarded.
    for (const char* name : {"glCurrentPaletteMatrixOES", "glMatrixIndexPointerOES", "glWeightPointerOES"})
        EXPECT_EQ(with.functions[zavExportFind(name)], (uintptr_t)&zavGLUnavailable) << name;
    // Compares the two tables row by row: with GL off each GL row holds zavGLUnavailable, and the
    // other rows are the same in both, so the GL state touches nothing else.
    for (int i = 0; i < with.count; i++) {
        bool gl = (with.attributes[i] & ZAV_EXPORT_ATTR_GL) != 0;
        if (gl) EXPECT_EQ(record.functions[i], (uintptr_t)&zavGLUnavailable) << zavExportName(i);
        else EXPECT_EQ(with.functions[i], record.functions[i]) << zavExportName(i);
    }
    // TearDown frees the fixture's record only; this second one is the test's own.
    zavFreeSymbolsInfo_internal(&with);
}

// Every runtime export is bound to its own linked function; none is served
// by the GL's "unavailable" answer but that export itself.
TEST_F(ExportTable, EveryRuntimeExportIsBoundToItsLinkedFunction) {
    for (int k = ZAV_EXPORT_FIRST_RUNTIME; k < record.count; k++) {
        uintptr_t f = record.functions[k];
        EXPECT_NE(f, 0u) << zavExportName(k);
        EXPECT_EQ(f, zavExportLinkedFunction(k)) << zavExportName(k);
        // zavGLUnavailable is itself an export, so its row rightly holds that address.
        if (strcmp(zavExportName(k), "zavGLUnavailable") != 0) {
            EXPECT_NE(f, (uintptr_t)&zavGLUnavailable) << zavExportName(k);
        }
    }
}

// The trace hands on every word the general thunk passes, whatever the
// export's own argument count, and shows the arguments its signature names.
uint32_t g_seen[12];
// Stands in for the real exports: it keeps the twelve words for the test and returns a value whose
// halves differ, so a lost or swapped half shows.
uint64_t recordWords(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f, uint32_t g, uint32_t h,
                     uint32_t i, uint32_t j, uint32_t k, uint32_t l) {
    const uint32_t w[12] = {a, b, c, d, e, f, g, h, i, j, k, l};
    memcpy(g_seen, w, sizeof w);
    return 0x1122334455667788ull;
}
typedef uint64_t (*Words12)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                            uint32_t, uint32_t, uint32_t);

TEST(ExportTrace, HandsOnTwelveWordsAndShowsTheSignaturesArguments) {
    // Every row starts as recordWords and is replaced in place by the wrapper, so whichever export
    // is called, its words end up in g_seen and no real GL or file call is made.
    std::vector<uintptr_t> functions(510, (uintptr_t)&recordWords);
    zavExportTraceWrap_internal(functions.data(), (int)functions.size());
    static const char kPath[] = "rom://a \"b\"\n.txt";
    const uint32_t path = (uint32_t)(uintptr_t)kPath, one = 0x3F800000;  // 1.0f
    struct Case {
        const char* name;
        uint32_t first[4];  // R0-R3; the stack words are 5 to 12
        const char* line;
    };
    // The lines differ by signature. glTexImage2D shows nine of the twelve words and no result.
    // zavFileOpen shows escaped text, "null" for a zero pointer and the low result half,
    // 0x55667788. zavTimerGetUTC shows both halves. glClearColor prints 0x3F800000 as the float 1.
    const Case cases[] = {
        {"glTexImage2D", {1, 2, 3, 4}, "trace: glTexImage2D(0x1, 0x2, 0x3, 0x4, 0x5, 0x6, 0x7, 0x8, 0x9)\n"},
        {"zavFileOpen", {path, 0, 0, 0},
         "trace: zavFileOpen(\"rom://a \\\"b\\\"\\x0a.txt\", null) = 0x55667788\n"},
        {"zavTimerGetUTC", {0, 0, 0, 0}, "trace: zavTimerGetUTC() = 0x11223344:55667788\n"},
        {"glClearColor", {one, 0, one, 0}, "trace: glClearColor(1, 0, 1, 0)\n"},
    };
    for (const Case& c : cases) {
        int k = zavExportFind(c.name);
        ASSERT_GE(k, 0) << c.name;
        // A text pointer is one argument word only where pointers are 32-bit (the product).
        if (c.first[0] == path && sizeof(void*) > 4) continue;
        // Clears the words of the case before, which would otherwise satisfy the checks even if
        // this call never arrived.
        memset(g_seen, 0, sizeof g_seen);
        testing::internal::CaptureStderr();
        uint64_t r = ((Words12)functions[k])(c.first[0], c.first[1], c.first[2], c.first[3], 5, 6, 7, 8, 9, 10, 11, 12);
        zavDebugTraceFlush_platform();  // trace lines are buffered
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(r, 0x1122334455667788ull) << c.name << ": the result comes back untouched";
        for (int w = 0; w < 4; w++) EXPECT_EQ(g_seen[w], c.first[w]) << c.name << " word " << w + 1;
        // Each stack word's value is its own position, so a shifted or dropped word is reported by
        // number; word 5 sits at index 4.
        for (uint32_t w = 5; w <= 12; w++) EXPECT_EQ(g_seen[w - 1], w) << c.name << " word " << w;
        EXPECT_EQ(err, c.line);
    }
}

TEST_F(ExportTable, ResolverFindsEveryExportIncludingSharedBuckets) {
    // A local copy of the services, passed both to the build and to the free, so the memory goes
    // back through the functions that supplied it.
    YtZAVServices s = *YtZAVRuntimeServices();
    YtZAVResolver* r = YtZAVResolverBuild(&record, &s);
    ASSERT_NE(r, nullptr);
    int shared = 0;
    for (int i = 0; i < record.count; i++) {
        // Getting i back for each row also proves that no two exports have the same hash, since a
        // hash can lead to one row only.
        ASSERT_EQ(YtZAVResolve(r, &record, record.hashes[i]), i) << zavExportName(i);
        // The low ten bits of a hash pick one of 1024 buckets. This counts pairs, so three exports
        // in one bucket add 3. At least one pair is needed, or the lookup past a bucket's first
        // entry would go untested.
        for (int j = i + 1; j < record.count; j++)
            if ((record.hashes[i] & 0x3FF) == (record.hashes[j] & 0x3FF)) shared++;
    }
    EXPECT_GT(shared, 0) << "the table has exports that share a bucket";
    EXPECT_EQ(YtZAVResolve(r, &record, YtZAVHashName("zavNotAnExport")), -1);
    YtZAVResolverFree(r, &s);
}

TEST(ExportLookup, ReverseLookupHasNoNameTable) {
    EXPECT_EQ(zavExecLookupSymbol(0), nullptr);
    // Even the address of a linked export gives null, so callers must cope without a name.
    EXPECT_EQ(zavExecLookupSymbol((uintptr_t)&zavFileOpen), nullptr);
}

}  // namespace
