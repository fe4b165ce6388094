// The extension registry's rules and the socket module's tables, natively.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/zavError.h"
#include "core/zavExt.h"
#include "memory/zavMemory.h"
#include "net/zavSocket.h"

namespace {

// The fixture gives each registry test a zeroed thread state and an empty extension registry, so
// registrations, recorded errors and start counts cannot carry over from one test to the next. A
// test registers tables with zavExtRegister, fetches them through zavExtGet and then checks the
// result, the recorded error and what the start callbacks counted. The socket tests at the end
// need none of this and run tables of inputs straight through two internal functions.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        memset(&state, 0, sizeof state);
        state.errorEnable = 1;
        zavDeviceSetTLS(&state);
        zavMemoryBootstrap();
        // The registry is a global that outlives a test; the 64-entry limit test counts on
        // starting from zero.
        memset(&g_zavExtGlobals, 0, sizeof g_zavExtGlobals);
        starts = 0;
    }
    void TearDown() override {
        zavExtTerminate();
        // The thread state is a member of the fixture, so the pointer to it has to be dropped
        // before the fixture object is destroyed.
        zavDeviceSetTLS(nullptr);
    }
    zavDeviceThreadState state;
    // Static because the start callbacks are plain functions with no object to count in.
    static int starts;
    static int startOk() { return ++starts, 0; }
    static int startFails() { return ++starts, 1; }
};
int Registry::starts = 0;

// Distinct non-null values that are only compared, never dereferenced, so a missing or misplaced
// entry shows up.
void* const kTable[4] = {(void*)1, (void*)2, (void*)3, (void*)4};

TEST_F(Registry, NamesMatchWithoutRegardToCase) {
    EXPECT_EQ(zavExtHash("ZAVVFS"), zavExtHash("zavvfs"));
    // The expected hash is worked out here over the lower-case name, modulo 2^32: the first step
    // gives 5381 * 33 + 122 ('z') = 177695.
    uint32_t h = 5381;
    for (const char* p = "zavtest"; *p; p++) h = h * 33 + (uint8_t)*p;
    EXPECT_EQ(zavExtHash("ZavTest"), h);
}

TEST_F(Registry, SizesAndRefusals) {
    zavExtRegister("one", kTable, sizeof kTable, nullptr, nullptr, nullptr, 0);
    // One slot more than the table, so the request for sizeof kTable + 4 bytes still names a size
    // the buffer can hold.
    void* out[5] = {};
    struct {
        const char* name;
        void* buffer;
        int32_t size;
        zavResult result;
        int32_t error;
    } cases[] = {
        {"ONE", out, 2 * sizeof(void*), 0, 0},    // a prefix of the table
        {"one", out, sizeof kTable, 0, 0},        // all of it
        {"one", nullptr, sizeof kTable, 0, 0},    // the extension exists
        {"one", out, sizeof kTable + 4, 1, 1},    // more than the table
        {"one", out, 0, 1, 1},                    // a buffer of size 0
        {"one", out, -4, 1, 1},                   // a negative size
        {"two", out, 4, 1, 4},                    // not registered
        {nullptr, out, 4, 1, 1},                  // no name
    };
    for (auto& c : cases) {
        memset(out, 0, sizeof out);
        EXPECT_EQ(zavExtGet(c.name, c.buffer, c.size), c.result) << (c.name ? c.name : "null") << " " << c.size;
        EXPECT_EQ(zavExtGetError(), c.error) << (c.name ? c.name : "null") << " " << c.size;
    }
    // The loop cleared out before its last, refused call, so a null out[2] shows that copying
    // stopped after the two pointers asked for.
    ASSERT_EQ(zavExtGet("one", out, 2 * sizeof(void*)), 0);
    EXPECT_EQ(out[0], kTable[0]);
    EXPECT_EQ(out[1], kTable[1]);
    EXPECT_EQ(out[2], nullptr);
}

TEST_F(Registry, StartRunsOnceAndAFailedStartIsFinal) {
    zavExtRegister("good", kTable, sizeof kTable, nullptr, startOk, nullptr, 16);
    zavExtRegister("bad", kTable, sizeof kTable, nullptr, startFails, nullptr, 16);
    void* out[4];
    EXPECT_EQ(zavExtGet("good", out, sizeof out), 0);
    EXPECT_EQ(zavExtGet("good", out, sizeof out), 0);
    // Both callbacks share this counter: 1 after two gets of "good", then 2 after two gets of
    // "bad".
    EXPECT_EQ(starts, 1);
    uint8_t* data = (uint8_t*)zavExtGlobalsGet(zavExtHash("good"));
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < 16; i++) EXPECT_EQ(data[i], 0);
    EXPECT_TRUE(zavExtIsInitialised(zavExtHash("good")));
    EXPECT_EQ(zavExtGet("bad", out, sizeof out), 1);
    EXPECT_EQ(zavExtGet("bad", out, sizeof out), 1);
    EXPECT_EQ(zavExtGetError(), 0);  // no error recorded for a failed start
    EXPECT_EQ(starts, 2);            // not started again
    EXPECT_FALSE(zavExtIsInitialised(zavExtHash("bad")));
    EXPECT_EQ(zavExtGlobalsGet(zavExtHash("bad")), nullptr);
}

TEST_F(Registry, TheSixtyFifthRegistrationIsIgnored) {
    static char names[65][8];
    for (int i = 0; i < 65; i++) {
        snprintf(names[i], sizeof names[i], "e%d", i);
        zavExtRegister(names[i], kTable, sizeof kTable, nullptr, nullptr, nullptr, 0);
    }
    EXPECT_EQ(g_zavExtGlobals.count, 64);
    EXPECT_NE(zavExtLookup(zavExtHash("e63")), nullptr);
    // Numbering starts at 0, so "e63" is the 64th and last one kept and "e64" is the 65th.
    EXPECT_EQ(zavExtLookup(zavExtHash("e64")), nullptr);
}

TEST_F(Registry, EachExtensionHasItsOwnErrorSlot) {
    zavExtRegister("slot", kTable, sizeof kTable, nullptr, nullptr, nullptr, 0);
    uint32_t h = zavExtHash("slot");
    zavEdkErrorSet(h, 14, 1);
    EXPECT_EQ(zavEdkErrorGet(h), 14);
    // Reading the slot empties it, so the second read gives 0.
    EXPECT_EQ(zavEdkErrorGet(h), 0);
    zavEdkErrorSet(zavExtHash("unregistered"), 3, 1);  // nowhere to keep it
    EXPECT_EQ(zavEdkErrorGet(zavExtHash("unregistered")), 0);
}

TEST(SocketErrors, PlatformErrorsMapAsTheTableSays) {
    const struct {
        int32_t platform, socket;
    } cases[] = {
        {ZAV_SOCKET_PE_BADF, 1},          {ZAV_SOCKET_PE_INVAL, 1},        {ZAV_SOCKET_PE_ADDRNOTAVAIL, 1},
        {ZAV_SOCKET_PE_AGAIN, 1000},      {ZAV_SOCKET_PE_ACCES, 5},        {ZAV_SOCKET_PE_BUSY, 1002},
        {ZAV_SOCKET_PE_PIPE, 1010},       {ZAV_SOCKET_PE_INPROGRESS, 1001}, {ZAV_SOCKET_PE_NOTSOCK, 1003},
        {ZAV_SOCKET_PE_AFNOSUPPORT, 7},   {ZAV_SOCKET_PE_ADDRINUSE, 1005}, {ZAV_SOCKET_PE_UNREACH, 1006},
        {ZAV_SOCKET_PE_CONNABORTED, 1007}, {ZAV_SOCKET_PE_CONNRESET, 1007}, {ZAV_SOCKET_PE_ISCONN, 1008},
        {ZAV_SOCKET_PE_NOTCONN, 1009},    {ZAV_SOCKET_PE_TIMEDOUT, 1011},  {ZAV_SOCKET_PE_CONNREFUSED, 1012},
        {ZAV_SOCKET_PE_ALREADY, 0},       {ZAV_SOCKET_PE_OTHER, 0},        {ZAV_SOCKET_PE_NONE, 0},
    };
    // The mapping is not one to one: both CONNABORTED and CONNRESET give 1007, and 0 is the answer
    // for ALREADY and OTHER as well as NONE.
    for (auto& c : cases) EXPECT_EQ(zavSocketErrorFor_internal(c.platform), c.socket) << c.platform;
}

TEST(SocketPaths, LocalPathsStayInsideTheDataFolder) {
    // Only a whole ".." component is refused, so "a..b.sock" and "..a/x" pass, while "data/.."
    // fails although it would not climb above the start. Absolute and empty paths are refused too.
    const struct {
        const char* path;
        bool allowed;
    } cases[] = {
        {"app.sock", true},           {"data/app.sock", true},     {"./a/b.sock", true},
        {"a..b.sock", true},          {"..a/x", true},             {"/tmp/x.sock", false},
        {"../x.sock", false},         {"data/../../x", false},     {"data/..", false},
        {"..", false},                {"", false},                 {"/", false},
    };
    for (auto& c : cases) EXPECT_EQ(zavSocketLocalPathAllowed_internal(c.path) != 0, c.allowed) << c.path;
    // 107 characters and the terminator fill 108 bytes, the size of sun_path on Linux; one more
    // character leaves no room for the terminator.
    std::string longest(107, 'a'), tooLong(108, 'a');
    EXPECT_TRUE(zavSocketLocalPathAllowed_internal(longest.c_str()));
    EXPECT_FALSE(zavSocketLocalPathAllowed_internal(tooLong.c_str()));
}

}  // namespace
