// The surface module over the headless window: set-up and its buffer cache,
// Show, invalidation, properties, pending size changes and rotation.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "device/zavDeviceTestSupport.h"
#include "services/events/zavEvents.h"
#include "services/window/zavWindow.h"
#include "surface/zavCopyups.h"
#include "surface/zavSurface.h"
#include "surface/zavSurface_platform.h"

// Runs the surface module on a 1024x600 RGB8888 window and checks its state through properties,
// return codes and the native pixels. The fixture brings up events, the runtime and the surface
// module before each test, and the tests then set up a surface, draw with zavSurfaceBlank and
// present with zavSurfaceShow. Size changes are only recorded until a Show or
// zavSurfaceApplyPendingChanges applies them. Callbacks report through globals, which a test
// resets before use. The parser declared here has C linkage, so the linker would not notice a
// signature that differs from its definition.
extern "C" int32_t zavSurfaceParseOrientationLock_internal(const char* text);

namespace {

class Surface : public zavtest::Runtime {
  protected:
    void SetUp() override {
        // Events come up before the runtime and go down after it in TearDown, so they are
        // available for the runtime's whole life.
        ASSERT_EQ(zavEvtInitialize(), 0);
        zavtest::Runtime::SetUp();
        ASSERT_EQ(zavDeviceInit(ZAV_MODULE_SURFACE), ZAV_OK);
        zavSurfaceReadConfig();
        native = *zavSurfaceNative_internal();
        ASSERT_NE(native.ptr, nullptr);
    }
    void TearDown() override {
        zavtest::Runtime::TearDown();
        zavEvtShutdown();
    }
    // A copy taken at set-up. It does not follow a later change of the native buffer, so tests
    // that resize read the properties instead.
    zavSurfaceInfo native;
};

TEST_F(Surface, StartsAsAnRgb565SurfaceTheSizeOfTheScreen) {
    EXPECT_EQ(native.width, 1024);
    EXPECT_EQ(native.height, 600);
    EXPECT_EQ(native.pixelType, (uint32_t)ZAV_PIXEL_RGB8888);
    EXPECT_EQ(zavSurfaceGetInt(ZAV_SURFACE_PROP_WIDTH), 1024);
    EXPECT_EQ(zavSurfaceGetInt(ZAV_SURFACE_PROP_PIXEL_TYPE), ZAV_PIXEL_RGB565);
    // 1024 pixels at 2 bytes each. The type differs from the native one, so drawing needs a buffer
    // of its own.
    EXPECT_EQ(zavSurfaceGetInt(ZAV_SURFACE_PROP_PITCH), 2048);
    EXPECT_NE(zavSurfacePtr(), native.ptr);
}

TEST_F(Surface, RefusedSetupsLeaveTheSurfaceAsItWas) {
    // A pitch must hold a full row and be a whole number of pixels: 2046 is below 1024 * 2, 2049
    // is odd, and 3071 is one short of 1024 * 3. In direction 1 the surface is 600 wide, so 1198
    // is just below the 1200 bytes needed.
    struct Case {
        uint32_t type;
        int32_t pitch, direction;
    } cases[] = {{0x424, 0, 0},   {ZAV_PIXEL_RGB565, 2046, 0}, {ZAV_PIXEL_RGB565, 2049, 0},
                 {ZAV_PIXEL_RGB565, -2048, 0}, {ZAV_PIXEL_RGB565, 0, -1}, {ZAV_PIXEL_RGB565, 0, 5},
                 {ZAV_PIXEL_RGB888, 3071, 0},  {ZAV_PIXEL_RGB565, 1198, 1}};
    void* before = zavSurfacePtr();
    for (const Case& c : cases) {
        EXPECT_EQ(zavSurfaceSetup(c.type, c.pitch, nullptr, c.direction), ZAV_FAIL) << std::hex << c.type << " " << c.pitch;
        EXPECT_EQ(zavSurfaceGetError(), 1);
    }
    EXPECT_EQ(zavSurfacePtr(), before);
    EXPECT_EQ(zavSurfaceGetInt(ZAV_SURFACE_PROP_PIXEL_TYPE), ZAV_PIXEL_RGB565);
    // The smallest pitch that fits the turned surface is accepted, which pins the limit from the
    // other side.
    EXPECT_EQ(zavSurfaceSetup(ZAV_PIXEL_RGB565, 1200, nullptr, 1), ZAV_OK);
}

TEST_F(Surface, MatchingTypeDrawsStraightIntoTheNativeBuffer) {
    ASSERT_EQ(zavSurfaceSetup(ZAV_PIXEL_RGB8888, 0, nullptr, 0), ZAV_OK);
    EXPECT_EQ(zavSurfacePtr(), native.ptr);
    // The type still matches, but a quarter turn has to be made by a copy, so the surface gets
    // separate memory with width and height exchanged.
    ASSERT_EQ(zavSurfaceSetup(ZAV_PIXEL_RGB8888, 0, nullptr, 1), ZAV_OK);
    EXPECT_NE(zavSurfacePtr(), native.ptr);
    EXPECT_EQ(zavSurfaceGetInt(ZAV_SURFACE_PROP_WIDTH), 600);
    EXPECT_EQ(zavSurfaceGetInt(ZAV_SURFACE_PROP_HEIGHT), 1024);
    EXPECT_EQ(zavSurfaceGetInt(ZAV_SURFACE_PROP_BLIT_DIRECTION), 1);
}

// A cached buffer serves only a surface it is large enough for; memory the
// application supplied never enters the cache (nor is it freed).
TEST_F(Surface, TheBufferCacheHoldsOnlyLargeEnoughModuleMemory) {
    ASSERT_EQ(zavSurfaceSetup(ZAV_PIXEL_RGB565, 2048, nullptr, 0), ZAV_OK);  // 600 rows
    void* landscape = zavSurfacePtr();
    ASSERT_EQ(zavSurfaceSetup(ZAV_PIXEL_RGB666, 0, nullptr, 1), ZAV_OK);  // the 600 rows go to the cache
    // The pitch equals that of the cached buffer, so only the row count tells them apart: 2048 *
    // 1024 = 2097152 bytes are needed and the cached one has 2048 * 600 = 1228800.
    ASSERT_EQ(zavSurfaceSetup(ZAV_PIXEL_RGB565, 2048, nullptr, 1), ZAV_OK);  // 1024 rows of the same pitch
    EXPECT_NE(zavSurfacePtr(), landscape);
    zavSurfaceBlank(0x7F);  // every row (the sanitizer build reports an overrun)
    ASSERT_EQ(zavSurfaceSetup(ZAV_PIXEL_RGB565, 2048, nullptr, 0), ZAV_OK);
    zavSurfaceBlank(0x7F);

    // The vector must stay alive while it is the surface; the set-ups below replace it before it
    // goes out of scope.
    std::vector<uint16_t> mine(1024 * 600, 0x1234);
    ASSERT_EQ(zavSurfaceSetup(ZAV_PIXEL_RGB565, 0, mine.data(), 0), ZAV_OK);
    EXPECT_EQ(zavSurfacePtr(), mine.data());
    EXPECT_EQ(zavSurfaceGetInt(ZAV_SURFACE_PROP_PITCH), 2048);
    ASSERT_EQ(zavSurfaceSetup(ZAV_PIXEL_RGB565, 0, nullptr, 1), ZAV_OK);
    EXPECT_NE(zavSurfacePtr(), mine.data());
    // Asks for the same type, pitch and size that the application's buffer served, the request
    // that would find it if it had been cached.
    ASSERT_EQ(zavSurfaceSetup(ZAV_PIXEL_RGB565, 0, nullptr, 0), ZAV_OK);
    EXPECT_NE(zavSurfacePtr(), mine.data());
    EXPECT_EQ(mine[0], 0x1234);
    // Termination (TearDown) frees only module memory: a free of `mine` would be reported.
}

TEST_F(Surface, ShowCopiesTheInvalidatedRectangleThenEverything) {
    ASSERT_EQ(zavSurfaceSetup(ZAV_PIXEL_RGB565, 0, nullptr, 0), ZAV_OK);
    memset(native.ptr, 0, (size_t)native.pitch * (size_t)native.height);
    zavSurfaceBlank(0xFF);
    // The two rectangles merge into one bounding box: columns and rows 0 to 14, including pixels
    // that neither rectangle covers.
    zavSurfaceInvalidate(10, 10, 5, 5);
    zavSurfaceInvalidate(0, 0, 2, 2);
    ASSERT_EQ(zavSurfaceShow(), ZAV_OK);
    // Indexing by 1024 pixels per row relies on a native pitch of 4096 bytes.
    const uint32_t* px = (const uint32_t*)native.ptr;
    int wrong = 0;
    for (int y = 0; y < 600; y++)
        for (int x = 0; x < 1024; x++) wrong += px[y * 1024 + x] != ((x < 15 && y < 15) ? 0xFFF8FCF8u : 0u);
    EXPECT_EQ(wrong, 0);
    // The first Show used up the rectangle. With nothing invalidated the whole surface is copied,
    // so the last pixel arrives too.
    ASSERT_EQ(zavSurfaceShow(), ZAV_OK);
    EXPECT_EQ(px[599 * 1024 + 1023], 0xFFF8FCF8u);
}

int g_showCalls;
// The data is a pair of descriptions, the application's surface first and the native one second.
// The counter rises only if both are as expected, so a count of 1 confirms the arguments as well
// as the call. Returning 1 tells Show that the copy is already done.
int skipCopy(void* data, void*) {
    const zavSurfaceInfo* pair = (const zavSurfaceInfo*)data;
    g_showCalls += pair[0].width == 1024 && pair[1].ptr == zavSurfaceNative_internal()->ptr;
    return 1;
}

TEST_F(Surface, AShowCallbackThatCopiesReplacesTheCopy) {
    ASSERT_EQ(zavSurfaceSetup(ZAV_PIXEL_RGB565, 0, nullptr, 0), ZAV_OK);
    memset(native.ptr, 0, (size_t)native.pitch * (size_t)native.height);
    zavSurfaceBlank(0xFF);
    g_showCalls = 0;
    ASSERT_EQ(zavSurfaceRegister(ZAV_SURFACE_CALLBACK_SHOW, skipCopy, nullptr), ZAV_OK);
    EXPECT_EQ(zavSurfaceShow(), ZAV_OK);
    EXPECT_EQ(g_showCalls, 1);
    // Still the zero written above; a copied white pixel would be 0xFFF8FCF8.
    EXPECT_EQ(((uint32_t*)native.ptr)[0], 0u);
    ASSERT_EQ(zavSurfaceUnRegister(ZAV_SURFACE_CALLBACK_SHOW, skipCopy), ZAV_OK);
}

zavSurfaceSizeEvent g_size;
int g_sizeCalls;
int onSize(void* data, void*) {
    // Copies the event, so the checks made after Show do not depend on the callback's data staying
    // valid.
    g_size = *(const zavSurfaceSizeEvent*)data;
    g_sizeCalls++;
    return 0;
}

TEST_F(Surface, ASizeChangeWaitsForTheNextShowWhichPresentsNothing) {
    g_sizeCalls = 0;
    ASSERT_EQ(zavSurfaceRegister(ZAV_SURFACE_CALLBACK_SIZE, onSize, nullptr), ZAV_OK);
    const int64_t posted = zavWinPostedFrameCount();
    zavSurfaceSetSize(nullptr, 600, 1024, 0);
    EXPECT_EQ(zavSurfaceGetInt(ZAV_SURFACE_PROP_WIDTH), 1024);
    // ZAV_FAIL here means that no frame was presented, which the unchanged frame count confirms;
    // the old picture would not fit the new size.
    EXPECT_EQ(zavSurfaceShow(), ZAV_FAIL);
    EXPECT_EQ(zavWinPostedFrameCount(), posted);
    EXPECT_EQ(g_sizeCalls, 1);
    EXPECT_EQ(g_size.orientationChanged, 0);
    EXPECT_EQ(g_size.width, 600);
    EXPECT_EQ(g_size.height, 1024);
    // The event gives the application surface's pitch, 600 * 2 = 1200, while the device property
    // gives the native one, 600 * 4 = 2400.
    EXPECT_EQ(g_size.pitch, 1200);
    EXPECT_EQ(zavSurfaceGetInt(ZAV_SURFACE_PROP_DEVICE_PITCH), 2400);
    // Show has already applied the change, so nothing is left. The second change is applied by
    // this call directly and returns 1.
    EXPECT_EQ(zavSurfaceApplyPendingChanges(), 0);
    zavSurfaceSetSize(nullptr, 1024, 600, 0);
    EXPECT_EQ(zavSurfaceApplyPendingChanges(), 1);
    EXPECT_EQ(zavSurfaceGetInt(ZAV_SURFACE_PROP_WIDTH), 1024);
    ASSERT_EQ(zavSurfaceUnRegister(ZAV_SURFACE_CALLBACK_SIZE, onSize), ZAV_OK);
}

// Without a running application no suspend is confirmed: the buffer is not
// replaced under a writer, the rotation waits.
TEST_F(Surface, AQuarterTurnWithoutAConfirmedSuspendIsDeferred) {
    // 0 means the rotation was carried out, 1 that it has to wait.
    EXPECT_EQ(zavSurfaceRotateToAngle(180), 0) << "a half turn needs no new buffer";
    EXPECT_EQ(zavSurfaceGetAngle_internal(), 180);
    zavDeviceSetAppRunning_internal(0);
    EXPECT_EQ(zavSurfaceRotateToAngle(90), 1);
    zavDeviceSetAppRunning_internal(1);
    EXPECT_EQ(zavSurfaceGetAngle_internal(), 180);
    // The waiting rotation is not queued as a size change, so there is nothing to apply and the
    // device keeps its width.
    EXPECT_EQ(zavSurfaceApplyPendingChanges(), 0);
    EXPECT_EQ(zavSurfaceGetInt(ZAV_SURFACE_PROP_DEVICE_WIDTH), 1024);
    EXPECT_EQ(zavSurfaceRotateToAngle(0), 0);
}

TEST_F(Surface, PropertiesAndTheirErrors) {
    EXPECT_EQ(zavSurfaceGetInt(ZAV_SURFACE_PROP_DISPLAY), 0);
    EXPECT_EQ(zavSurfaceGetInt(ZAV_SURFACE_PROP_DISPLAY_COUNT), 1);
    EXPECT_EQ(zavSurfaceGetInt(ZAV_SURFACE_PROP_DEVICE_PIXEL_TYPE), ZAV_PIXEL_RGB8888);
    EXPECT_EQ(zavSurfaceGetInt(ZAV_SURFACE_PROP_QUANTISED_HEIGHT), 600);
    // Ids outside the known properties give -1 together with error 1.
    EXPECT_EQ(zavSurfaceGetInt(15), -1);
    EXPECT_EQ(zavSurfaceGetError(), 1);
    EXPECT_EQ(zavSurfaceGetInt(-1), -1);
    EXPECT_EQ(zavSurfaceSetInt(ZAV_SURFACE_PROP_ORIENTATION_LOCK, 5), ZAV_FAIL);
    EXPECT_EQ(zavSurfaceSetInt(ZAV_SURFACE_PROP_WIDTH, 5), ZAV_FAIL);
    EXPECT_EQ(zavSurfaceGetError(), 1);
    EXPECT_EQ(zavSurfaceSetDisplayID(nullptr), ZAV_OK);
    int display;
    EXPECT_EQ(zavSurfaceSetDisplayID(&display), ZAV_FAIL);
    // 601 goes up to the next multiple of 128, and 0 and -3 to the smallest one. 600 and 5000 come
    // back unchanged although neither is a multiple.
    const int32_t quantise[][2] = {{600, 600}, {601, 640}, {5000, 5000}, {0, 128}, {4096, 4096}, {-3, 128}};
    for (const auto& q : quantise) EXPECT_EQ(zavSurfaceQuantise(q[0]), q[1]) << q[0];
    // Names are accepted in lower case or capitalised, and numbers in decimal or hexadecimal. The
    // number 3 and unknown words fall back to 0, no lock.
    struct Lock {
        const char* text;
        int32_t lock;
    } locks[] = {{"fixedlandscape", 4}, {"Portrait", 1}, {"1", 1}, {"3", 0}, {"0x2", 2}, {"", 0}, {"sideways", 0}};
    for (const Lock& l : locks) EXPECT_EQ(zavSurfaceParseOrientationLock_internal(l.text), l.lock) << l.text;
    // Each row is lock, angle, expected result, but the function takes the angle first, hence f[1]
    // before f[0]. Lock 1 accepts a quarter turn and refuses 0, since the unrotated screen is
    // landscape.
    const int32_t fits[][3] = {{1, 90, 1}, {1, 0, 0}, {2, 180, 1}, {2, 270, 0}, {3, 270, 0}, {4, 0, 0}, {0, 90, 1}};
    for (const auto& f : fits) EXPECT_EQ(zavSurfaceAngleFitsOrientationLock(f[1], f[0]), f[2]);
    EXPECT_EQ(zavSurfaceConvertRGB(255, 0, 0), 0xF800u);
}

}  // namespace
