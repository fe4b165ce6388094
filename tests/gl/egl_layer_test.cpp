// The runtime's EGL layer over a platform EGL of our own making: what it
// remembers (context, window-surface ring, current flag, per-thread record)
// and what it releases at shutdown.
#include <gtest/gtest.h>

#include <EGL/egl.h>

#include <vector>

#include "device/zavThread.h"
#include "gl/zavGL.h"
#include "memory/zavMemory.h"
#include "platform/zavFault.h"

// Runs the EGL layer without a real driver. The layer reaches the platform through these function
// pointers, and the fixture points them at small fakes that take handles from a queue and log what
// they are asked to do. A test queues handles, calls the zavEgl functions, then compares the log
// in P with the layer's own state in g_zavGLGlobals. Both are reset before each test, and the
// pointers must be in place before the first zavEgl call.
extern PFNEGLCREATECONTEXTPROC g_eglCreateContext;
extern PFNEGLDESTROYCONTEXTPROC g_eglDestroyContext;
extern PFNEGLCREATEWINDOWSURFACEPROC g_eglCreateWindowSurface;
extern PFNEGLDESTROYSURFACEPROC g_eglDestroySurface;
extern PFNEGLMAKECURRENTPROC g_eglMakeCurrent;
extern PFNEGLGETCURRENTCONTEXTPROC g_eglGetCurrentContext;
extern PFNEGLINITIALIZEPROC g_eglInitialize;
extern PFNEGLTERMINATEPROC g_eglTerminate;
extern PFNEGLRELEASETHREADPROC g_eglReleaseThread;
extern PFNEGLGETERRORPROC g_eglGetError;

namespace {

// The platform: hands out the handles queued in `next` (null: the call fails)
// and records what it was asked.
struct Platform {
    std::vector<void*> next;
    // Answer of the destroy and make-current fakes. On EGL_FALSE they log nothing, so the logs
    // hold successful calls only.
    EGLBoolean result = EGL_TRUE;
    std::vector<void*> destroyed;
    std::vector<void*> madeCurrent;
    int terminated = 0, released = 0;
    // The version pointer the platform was last given, kept to show that the layer did not pass on
    // a null one.
    EGLint* major = nullptr;
} P;

// Behaves like EGL's own error: reading it sets it back to EGL_SUCCESS.
EGLint platformError = EGL_SUCCESS;
EGLint getError() {
    EGLint e = platformError;
    platformError = EGL_SUCCESS;
    return e;
}

// An empty queue and a queued null both give null, which the creation fakes return as a failure.
void* take() {
    if (P.next.empty()) return nullptr;
    void* h = P.next.front();
    P.next.erase(P.next.begin());
    return h;
}
EGLContext createContext(EGLDisplay, EGLConfig, EGLContext, const EGLint*) {
    void* c = take();
    if (!c) platformError = EGL_BAD_CONFIG;
    return (EGLContext)c;
}
EGLSurface createSurface(EGLDisplay, EGLConfig, EGLNativeWindowType, const EGLint*) { return (EGLSurface)take(); }
// Contexts and surfaces go into one list so that a test can check the order in which they were
// destroyed.
EGLBoolean destroy(EGLDisplay, void* h) {
    if (P.result) P.destroyed.push_back(h);
    return P.result;
}
EGLBoolean destroyContext(EGLDisplay d, EGLContext c) { return destroy(d, c); }
EGLBoolean destroySurface(EGLDisplay d, EGLSurface s) { return destroy(d, s); }
EGLBoolean makeCurrent(EGLDisplay, EGLSurface, EGLSurface, EGLContext c) {
    if (P.result) P.madeCurrent.push_back(c);
    return P.result;
}
// A fixed value that is never queued as a context, so a test can tell the platform's answer from
// the layer's remembered handle.
EGLContext currentContext() { return (EGLContext)0x77; }
// Fails when either version pointer is null, so the layer has to supply its own when the
// application passes none.
EGLBoolean initialize(EGLDisplay, EGLint* major, EGLint* minor) {
    P.major = major;
    return major && minor ? EGL_TRUE : EGL_FALSE;
}
EGLBoolean terminate(EGLDisplay) {
    P.terminated++;
    return EGL_TRUE;
}
EGLBoolean releaseThread() {
    P.released++;
    return EGL_TRUE;
}

void* const kDisplay = (void*)0x10;
void* h(uintptr_t n) { return (void*)n; }

class EglLayer : public ::testing::Test {
protected:
    // Memory comes up first, then old state is wiped, then the fakes go in; zavEglInitialize is
    // last because it already calls through them.
    void SetUp() override {
        ASSERT_EQ(zavMemoryBootstrap(), 0);
        P = Platform();
        g_zavGLGlobals = zavGLGlobals();
        g_eglCreateContext = createContext;
        g_eglDestroyContext = destroyContext;
        g_eglCreateWindowSurface = createSurface;
        g_eglDestroySurface = destroySurface;
        g_eglMakeCurrent = makeCurrent;
        g_eglGetCurrentContext = currentContext;
        g_eglInitialize = initialize;
        g_eglTerminate = terminate;
        g_eglReleaseThread = releaseThread;
        g_eglGetError = getError;
        // A key, but no record for this thread: as for a thread started before GL.
        uint32_t key = 0;
        ASSERT_EQ(zavThreadTLSCreate(&key), 0);
        // Stored one higher than the real key so that 0 can mean no key: key 0 is kept as 1, and
        // TearDown subtracts it again.
        g_zavGLGlobals.threadKey = key + 1;
        zavEglInitialize((EGLDisplay)kDisplay, nullptr, nullptr);
    }
    void TearDown() override {
        // The thread's record is found through the key, so it has to go before the key is
        // destroyed.
        zavGLTermTLS();
        if (g_zavGLGlobals.threadKey) zavThreadTLSDestroy(g_zavGLGlobals.threadKey - 1);
    }
    zavGLGlobals& G() { return g_zavGLGlobals; }
    EGLSurface window() { return zavEglCreateWindowSurface((EGLDisplay)kDisplay, nullptr, 0, nullptr); }
    EGLContext context() { return zavEglCreateContext((EGLDisplay)kDisplay, nullptr, EGL_NO_CONTEXT, nullptr); }
};

TEST_F(EglLayer, InitializeGivesThePlatformSomewhereToWriteTheVersion) {
    EXPECT_NE(P.major, nullptr);
    EXPECT_EQ(G().display, kDisplay);
}

TEST_F(EglLayer, FailedContextCreationKeepsTheLiveContext) {
    // The first creation succeeds and the second fails, which must leave 0xC1 as the remembered
    // context.
    P.next = {h(0xC1), nullptr};
    EXPECT_EQ(context(), h(0xC1));
    EXPECT_EQ(context(), EGL_NO_CONTEXT);
    EXPECT_EQ(G().context, h(0xC1));
    // ... which can still be made current and released.
    EXPECT_TRUE(zavEglMakeCurrent((EGLDisplay)kDisplay, nullptr, nullptr, (EGLContext)h(0xC1)));
    EXPECT_TRUE(zavEglDestroyContext((EGLDisplay)kDisplay, (EGLContext)h(0xC1)));
    EXPECT_EQ(G().context, nullptr);
}

TEST_F(EglLayer, ContextCreationErrorIsTheCallingThreadsAndLastsUntilItsNextEglCall) {
    P.next = {nullptr, nullptr};
    EXPECT_EQ(context(), EGL_NO_CONTEXT);
    EXPECT_EQ(zavEglGetError(), EGL_BAD_CONFIG);
    EXPECT_EQ(zavEglGetError(), EGL_SUCCESS);
    EXPECT_EQ(context(), EGL_NO_CONTEXT);
    // The second creation error is left unread. The fake make-current does not touch errors, so
    // the EGL_SUCCESS read next shows that the layer dropped the old one.
    zavEglMakeCurrent((EGLDisplay)kDisplay, nullptr, nullptr, EGL_NO_CONTEXT);
    EXPECT_EQ(zavEglGetError(), EGL_SUCCESS);
}

TEST_F(EglLayer, DestroyingChangesTheBookkeepingOnlyForTheRememberedHandleAfterSuccess) {
    P.next = {h(0xC1)};
    context();
    ASSERT_TRUE(zavEglMakeCurrent((EGLDisplay)kDisplay, nullptr, nullptr, (EGLContext)h(0xC1)));
    struct Case {
        EGLContext ctx;
        EGLBoolean platform;
    };
    // Two ways to leave the record alone: the platform destroys a handle that is not the
    // remembered one, or it refuses to destroy the one that is.
    for (Case c : {Case{(EGLContext)h(0xC2), EGL_TRUE}, Case{(EGLContext)h(0xC1), EGL_FALSE}}) {
        P.result = c.platform;
        zavEglDestroyContext((EGLDisplay)kDisplay, c.ctx);
        EXPECT_EQ(G().context, h(0xC1));
        EXPECT_EQ(G().contextCurrent, 1);
    }
}

TEST_F(EglLayer, FailedWindowSurfaceCreationLeavesTheRingAlone) {
    // The failure in the middle uses up no slot, so 0x51 and 0x52 land in slots 0 and 1 and the
    // next slot is 2.
    P.next = {h(0x51), nullptr, h(0x52)};
    window();
    EXPECT_EQ(window(), EGL_NO_SURFACE);
    window();
    EXPECT_EQ(G().windowSurfaces[0], h(0x51));
    EXPECT_EQ(G().windowSurfaces[1], h(0x52));
    EXPECT_EQ(G().nextSurfaceSlot, 2);
}

TEST_F(EglLayer, FifthSurfaceTakesSlotZeroAndADestroyedLatestSurfaceFreesItsSlot) {
    P.next = {h(1), h(2), h(3), h(4), h(5)};
    // The ring has four slots, so the fifth surface replaces handle 1 in slot 0 and the next slot
    // becomes 1. Destroying that latest surface moves the next slot back to 0.
    for (int i = 0; i < 5; i++) window();
    EXPECT_EQ(G().windowSurfaces[0], h(5));
    EXPECT_EQ(G().nextSurfaceSlot, 1);
    EXPECT_TRUE(zavEglDestroySurface((EGLDisplay)kDisplay, (EGLSurface)h(5)));
    EXPECT_EQ(G().windowSurfaces[0], nullptr);
    EXPECT_EQ(G().nextSurfaceSlot, 0);
    // A failed destruction keeps the slot.
    P.result = EGL_FALSE;
    EXPECT_FALSE(zavEglDestroySurface((EGLDisplay)kDisplay, (EGLSurface)h(3)));
    EXPECT_EQ(G().windowSurfaces[2], h(3));
}

TEST_F(EglLayer, MakeCurrentRefusesAForeignContextAndRecordsTheThreadsSuccess) {
    P.next = {h(0xC1)};
    context();
    // 0xC9 is not the context the layer made last, so the call is refused before it reaches the
    // platform and the log stays empty.
    EXPECT_FALSE(zavEglMakeCurrent((EGLDisplay)kDisplay, h(0x51), h(0x51), (EGLContext)h(0xC9)));
    EXPECT_TRUE(P.madeCurrent.empty());
    EXPECT_EQ(G().contextCurrent, 0);
    // The calling thread had no record yet: it is made on first use.
    ASSERT_TRUE(zavEglMakeCurrent((EGLDisplay)kDisplay, h(0x51), h(0x52), (EGLContext)h(0xC1)));
    zavGLThreadRecord* r = zavGLGetTLS();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->display, kDisplay);
    // Draw and read were given different handles, so a mix-up between the two would show here.
    EXPECT_EQ(r->draw, h(0x51));
    EXPECT_EQ(r->read, h(0x52));
    EXPECT_EQ(r->context, h(0xC1));
    EXPECT_EQ(zavEglGetCurrentContext(), (EGLContext)0x77);
    // Without a context nothing is current, whatever the platform says.
    ASSERT_TRUE(zavEglMakeCurrent((EGLDisplay)kDisplay, nullptr, nullptr, EGL_NO_CONTEXT));
    // The fake would still answer 0x77, so this result has to come from the layer's own current
    // flag.
    EXPECT_EQ(zavEglGetCurrentContext(), EGL_NO_CONTEXT);
}

TEST_F(EglLayer, ShutdownUnbindsReleasesEverythingAndKeepsTheLibrariesLoaded) {
    P.next = {h(0xC1), h(0x51), h(0x52)};
    context();
    window();
    window();
    ASSERT_TRUE(zavEglMakeCurrent((EGLDisplay)kDisplay, h(0x51), h(0x51), (EGLContext)h(0xC1)));
    // Not a library: closing it would crash, so shutdown must not close it.
    G().libraries[0] = h(0x1234);
    // Drops the entry made above, so the front of the list is the first make-current of the
    // shutdown itself.
    P.madeCurrent.clear();
    zavGLTerminate();
    ASSERT_FALSE(P.madeCurrent.empty());
    EXPECT_EQ(P.madeCurrent.front(), EGL_NO_CONTEXT);
    // Surfaces go in slot order and the context goes last.
    EXPECT_EQ(P.destroyed, (std::vector<void*>{h(0x51), h(0x52), h(0xC1)}));
    EXPECT_EQ(P.terminated, 1);
    EXPECT_EQ(P.released, 1);
    // The slot is forgotten although the handle is not closed.
    EXPECT_EQ(G().libraries[0], nullptr);
}

// Initialising a display and creating a context, each platform call failed in
// turn (egl.init, egl.context) until none fails: the call answers as EGL
// does, eglGetError gives the application the error, and the layer keeps what
// it had (the display initialised before, the live context).
TEST_F(EglLayer, AFailingInitialiseOrContextCreationGivesTheEglErrorAndKeepsTheLayersState) {
    // Differs from kDisplay, so the table can tell a display that was replaced from one that was
    // kept.
    void* const kOther = (void*)0x20;
    const struct {
        const char* what;
        EGLBoolean initialised;
        EGLint initError;
        void* display;  // what the layer remembers afterwards
        EGLContext context;
        EGLint contextError;
    } expected[] = {
        {"initialise fails", EGL_FALSE, EGL_NOT_INITIALIZED, kDisplay, h(0xC2), EGL_SUCCESS},
        {"context creation fails", EGL_TRUE, EGL_SUCCESS, kOther, EGL_NO_CONTEXT, EGL_BAD_ALLOC},
        {"nothing fails", EGL_TRUE, EGL_SUCCESS, kOther, h(0xC2), EGL_SUCCESS},
    };
    // Round 1 fails the initialise, round 2 the context creation, and round 3 arms a third call
    // that never comes, which ends the loop.
    for (int n = 1;; ++n) {
        ASSERT_LE(n, 3) << "more failing calls than the table lists";
        const auto& e = expected[n - 1];
        // Put back in each round, because an earlier round may have replaced the display or the
        // context.
        G().display = kDisplay;
        G().context = h(0xC1);
        P.next = {h(0xC2)};
        // Both kinds of call share one count, so n picks the failing call by its place in the
        // sequence.
        zavFaultFailNth(ZAV_FAULT_BIT(EGL_INIT) | ZAV_FAULT_BIT(EGL_CONTEXT), n);
        EGLint major = 0, minor = 0;
        EXPECT_EQ(zavEglInitialize((EGLDisplay)kOther, &major, &minor), e.initialised) << e.what;
        EXPECT_EQ(zavEglGetError(), e.initError) << e.what;
        EXPECT_EQ(G().display, e.display) << e.what;
        EXPECT_EQ(context(), e.context) << e.what;
        EXPECT_EQ(zavEglGetError(), e.contextError) << e.what;
        EXPECT_EQ(G().context, e.context == EGL_NO_CONTEXT ? h(0xC1) : e.context) << e.what;
        // Nothing pending means the armed failure was used up. In round 3 it is still waiting, so
        // the round ran without a failure.
        const bool failed = zavFaultPending() == 0;
        // Disarms a failure that did not fire, so it cannot hit a later call.
        zavFaultFailNth(0, 0);
        if (!failed) break;
    }
}

}  // namespace
