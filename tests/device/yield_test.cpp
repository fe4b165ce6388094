// The yield loop: quick and full yields, timers inside waits, waking by
// events, quit, and suspend/resume driven by the OS thread.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "services/events/zavEvents.h"
#include "zavDeviceTestSupport.h"

using zavtest::Locked;
using zavtest::Runtime;

// The device tick's first step is the socket tick; the media hooks show who
// suspends and resumes the media.
std::vector<int64_t> g_deviceTicks;
// The media modules' calls, in order, from the device's suspend and resume.
std::mutex g_mediaMutex;
// Guarded by g_mediaMutex, since the tests signal suspend and resume from a second thread while
// the test thread reads the list.
std::vector<std::string> g_mediaCalls;
void mediaCall(const char* name) {
    std::lock_guard<std::mutex> hold(g_mediaMutex);
    g_mediaCalls.push_back(name);
}
int mediaCount(const char* name) {
    std::lock_guard<std::mutex> hold(g_mediaMutex);
    return (int)std::count(g_mediaCalls.begin(), g_mediaCalls.end(), std::string(name));
}
// The sound module's own suspend and resume are counted on their way in (the
// test links with --wrap). The
// applications' own pause and resume exports are here too, to show that the
// device never calls them: a device resume must not restart a track the
// application paused itself.
extern "C" {
// With --wrap, the linker sends undefined references to a function to its __wrap_ version and
// resolves the __real_ name to the original. The names must match exactly, hence extern "C". A
// call from inside the object file that defines the function is not redirected and so is not
// logged.
void __real_zavSoundSuspend(void);
void __real_zavSoundResume(void);
void __wrap_zavSoundSuspend(void) {
    mediaCall("zavSoundSuspend");
    __real_zavSoundSuspend();
}
void __wrap_zavSoundResume(void) {
    mediaCall("zavSoundResume");
    __real_zavSoundResume();
}
void __real_zavAudioSuspend(void);
void __real_zavAudioDoResume(void);
void __wrap_zavAudioSuspend(void) {
    mediaCall("zavAudioSuspend");
    __real_zavAudioSuspend();
}
void __wrap_zavAudioDoResume(void) {
    mediaCall("zavAudioDoResume");
    __real_zavAudioDoResume();
}
void __real_zavVideoSuspend(void);
void __real_zavVideoDoResume(void);
void __wrap_zavVideoSuspend(void) {
    mediaCall("zavVideoSuspend");
    __real_zavVideoSuspend();
}
void __wrap_zavVideoDoResume(void) {
    mediaCall("zavVideoDoResume");
    __real_zavVideoDoResume();
}
// These two do not forward to the real functions. They only log and report success, so a call by
// the device would appear as an extra entry in the list of media calls.
zavResult __wrap_zavAudioResume(void) { mediaCall("zavAudioResume"); return ZAV_OK; }
zavResult __wrap_zavVideoResume(void) { mediaCall("zavVideoResume"); return ZAV_OK; }
}

namespace {

class Yield : public Runtime {
protected:
    void SetUp() override {
        Runtime::SetUp();
        g_deviceTicks.clear();
        // The lambda captures nothing and appends to a global, so it can be passed as a plain
        // function. What it records is the time handed to the tick.
        zavDeviceSetTickObserver_internal([](int64_t now) { g_deviceTicks.push_back(now); });
        // Cleared after the base set-up, so media calls made during start-up are not counted
        // against the test.
        std::lock_guard<std::mutex> hold(g_mediaMutex);
        g_mediaCalls.clear();
    }
};

// Yields without pause for 60 ms. The gaps are measured between the times the ticks were given,
// and at least two ticks are required so that there is a gap to compare. If each yield ran the
// device tick, the number of calls would equal the number of ticks.
TEST_F(Yield, TightLoopRunsTheDeviceTickAtMostEvery10ms) {
    int64_t start = zavTimerGetMs_internal();
    int calls = 0;
    while (zavTimerGetMs_internal() - start < 60) {
        zavDeviceYield(0);
        calls++;
    }
    ASSERT_GE(g_deviceTicks.size(), 2u);
    for (size_t i = 1; i < g_deviceTicks.size(); i++) EXPECT_GE(g_deviceTicks[i] - g_deviceTicks[i - 1], 10);
    EXPECT_GT((size_t)calls, g_deviceTicks.size()) << "quick yields in between";
}

TEST_F(Yield, NegativeWaitNeverDelivers) {
    std::atomic<int> n{0};
    ASSERT_EQ(zavCallbacksRegister(ZAV_ID_DEVICE, ZAV_DEVICE_CALLBACK_COUNT, 5,
                                   [](void*, void* u) { return ++*(std::atomic<int>*)u; }, &n, 0),
              ZAV_OK);
    ASSERT_EQ(zavCallbacksEnqueue(ZAV_ID_DEVICE, 5, nullptr, 0, 0, 0, nullptr, nullptr), ZAV_OK);
    // Lets go of the global lock while sleeping. 15 ms is longer than the 10 ms between device
    // ticks, so that spacing cannot be what holds the event back in the yields below.
    zavGlobalUnlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
    zavGlobalLock();
    zavDeviceYield(-1);
    EXPECT_EQ(n.load(), 0);
    zavDeviceYieldUntilEvent(-1);
    EXPECT_EQ(n.load(), 0) << "a negative time is no limit only for 0";
    // The same event arrives now, which shows that it stayed queued through both negative yields
    // and was not dropped.
    zavDeviceYield(0);
    EXPECT_EQ(n.load(), 1);
}

// What the callbacks saw, in order, and when the timer fired, so that a test can compare that
// moment with the end of its yield.
struct Trace {
    std::vector<std::string> events;
    int64_t timerAt = 0;
};
// Points to a local of the running test. The user data already carries the un-yield choice, so the
// trace has to travel by this global.
Trace* g_trace;

// Runs inside a yield and queues event 6 from there, which tests whether the same yield goes on to
// deliver it. Non-null user data also asks for the wait to end.
int timerFired(void*, void* unYield) {
    g_trace->events.push_back("timer");
    g_trace->timerAt = zavTimerGetMs_internal();
    zavCallbacksEnqueue(ZAV_ID_DEVICE, 6, nullptr, 0, 0, 0, nullptr, nullptr);
    if (unYield) zavDeviceUnYield();
    return 0;
}
int eventSeen(void*, void*) {
    g_trace->events.push_back("event");
    return 0;
}

TEST_F(Yield, ATimerFiresInsideALongYieldWhichKeepsWaiting) {
    Trace trace;
    g_trace = &trace;
    ASSERT_EQ(zavDeviceRegister(6, eventSeen, nullptr), ZAV_OK);
    int64_t start = zavTimerGetMs_internal();
    ASSERT_EQ(zavTimerSetTimer(20, timerFired, nullptr), ZAV_OK);
    int64_t end = zavDeviceYield(100);
    // No yield follows the long one, so both entries were made within it, the event after the
    // timer that queued it.
    EXPECT_EQ(trace.events, (std::vector<std::string>{"timer", "event"}));
    EXPECT_GE(trace.timerAt - start, 20);
    EXPECT_GE(end - start, 100) << "the event did not end the wait";
}

TEST_F(Yield, UnYieldFromACallbackEndsTheWait) {
    Trace trace;
    g_trace = &trace;
    ASSERT_EQ(zavTimerSetTimer(20, timerFired, (void*)1), ZAV_OK);
    int64_t end = zavDeviceYield(1000);
    // Only the timer is logged: timerFired queues event 6 here too, but this test registers no
    // handler for it.
    ASSERT_EQ(trace.events.size(), 1u);
    // With the timer firing at 20 ms, the yield must end before 520 ms. A wait that ran its full
    // length would end near 1000, so the bound leaves room for a slow machine and still tells the
    // two apart.
    EXPECT_LT(end, trace.timerAt + 500) << "ended by the un-yield, long before 1000 ms";
}

std::atomic<int> g_woken{0};
int wokenBy(void*, void*) { return ++g_woken; }

TEST_F(Yield, YieldUntilEventWakesForAnEventFromAnotherThread) {
    g_woken = 0;
    ASSERT_EQ(zavDeviceRegister(7, wokenBy, nullptr), ZAV_OK);
    std::atomic<int> raised{0};
    std::thread raiser([&] {
        // The pause gives the test thread time to be waiting already when the event is queued.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        zavCallbacksEnqueue(ZAV_ID_DEVICE, 7, nullptr, 0, 0, 0, nullptr, nullptr);  // no runtime record: the OS side
        raised = 1;
    });
    int64_t start = zavTimerGetMs_internal();
    int64_t end = zavDeviceYieldUntilEvent(10000);
    raiser.join();
    EXPECT_EQ(raised.load(), 1);
    // The test thread yields no more after the wait returned, so the handler ran inside that
    // yield.
    EXPECT_EQ(g_woken.load(), 1);
    // Half the 10000 ms limit: a wait that was not woken and simply ran out would fail here.
    EXPECT_LT(end - start, 5000);
}

std::atomic<int> g_exits{0};
int onExitCallback(void*, void*) { return ++g_exits; }

TEST_F(Yield, QuitRequestEndsYieldUntilEventForGood) {
    g_exits = 0;
    ASSERT_EQ(zavDeviceRegister(ZAV_DEVICE_CALLBACK_EXIT, onExitCallback, nullptr), ZAV_OK);
    std::thread os([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        zavDeviceRequestQuit();
    });
    int64_t start = zavTimerGetMs_internal();
    // 0 means no time limit, so this returns only because of the quit requested on the other
    // thread.
    zavDeviceYieldUntilEvent(0);
    os.join();
    EXPECT_EQ(g_exits.load(), 1);
    EXPECT_TRUE(zavDeviceCheckQuitRequest());
    EXPECT_EQ(zavDeviceGetInt(5), ZAV_DEVICE_STATE_QUITTING);
    int64_t again = zavTimerGetMs_internal();
    // Waits with no limit again, with no new event coming. If the quit ended just one wait, this
    // call would hang.
    zavDeviceYieldUntilEvent(0);
    EXPECT_LT(zavTimerGetMs_internal() - again, 5000) << "no longer waits";
    EXPECT_LT(again - start, 5000);
}

// A quit stays: an exit callback registered after it (the image was still
// loading, or the application had not registered yet) is heard at the next
// yield, once; one registered before it is not called a second time by a
// later registration.
TEST_F(Yield, AnExitCallbackRegisteredAfterTheQuitIsHeardOnce) {
    struct Case {
        const char* name;
        bool running;         // the application ran when the quit came
        bool registeredFirst; // registered before the quit
    } cases[] = {
        {"quit while loading, registered later", false, false},
        {"quit while running, registered later", true, false},
        {"registered before the quit", true, true},
    };
    for (const Case& c : cases) {
        // A quit lasts for the whole run of the runtime, so each case needs a fresh one. The test
        // framework has already called SetUp and will call TearDown at the end; tearing down first
        // and setting up second keeps the pairs matched.
        TearDown();
        SetUp();
        g_exits = 0;
        // The running state when the quit arrives is what the first two cases differ in. It is set
        // to 1 after the request in every case, so the yields below run as a started application.
        zavDeviceSetAppRunning_internal(c.running ? 1 : 0);
        if (c.registeredFirst) {
            ASSERT_EQ(zavDeviceRegister(ZAV_DEVICE_CALLBACK_EXIT, onExitCallback, nullptr), ZAV_OK);
        }
        zavDeviceRequestQuit();
        zavDeviceSetAppRunning_internal(1);
        if (!c.registeredFirst) {
            ASSERT_EQ(zavDeviceRegister(ZAV_DEVICE_CALLBACK_EXIT, onExitCallback, nullptr), ZAV_OK);
        }
        zavDeviceYield(20);
        EXPECT_EQ(g_exits.load(), 1) << c.name;
        // Removing and registering the callback again imitates a late registration after the exit
        // was already heard. Were the quit still waiting to be delivered, the next yield would
        // raise the count to 2.
        ASSERT_EQ(zavDeviceUnRegister(ZAV_DEVICE_CALLBACK_EXIT, onExitCallback), ZAV_OK);
        ASSERT_EQ(zavDeviceRegister(ZAV_DEVICE_CALLBACK_EXIT, onExitCallback, nullptr), ZAV_OK);
        zavDeviceYield(20);
        EXPECT_EQ(g_exits.load(), 1) << c.name << ": registering again hears nothing more";
    }
}

TEST_F(Yield, TheAutoStopDeadlineRequestsQuit) {
    g_exits = 0;
    ASSERT_EQ(zavDeviceRegister(ZAV_DEVICE_CALLBACK_EXIT, onExitCallback, nullptr), ZAV_OK);
    int64_t start = zavTimerGetMs_internal();
    // The deadline is a point on the runtime clock, not a duration: 30 ms from start. The yield
    // below asks for 5000 ms and has to end before 2500.
    zavDeviceSetAutoStop_internal(start + 30);
    int64_t end = zavDeviceYield(5000);
    EXPECT_TRUE(zavDeviceCheckQuitRequest());
    EXPECT_LT(end - start, 2500) << "the wait was cut to the deadline";
    // Gives the exit callback another chance to run if the yield that met the deadline returned
    // before delivering it. The count must be 1 either way.
    zavDeviceYield(0);
    EXPECT_EQ(g_exits.load(), 1);
}

// Pause and unpause, per thread.
struct PauseLog {
    // With two pausing threads, callbacks add entries on both while the OS thread counts them, so
    // add and count take the lock. The tests that read entries directly register their callbacks
    // on the test thread alone.
    std::mutex mutex;
    std::vector<std::string> entries;
    void add(const std::string& e) {
        std::lock_guard<std::mutex> l(mutex);
        entries.push_back(e);
    }
    int count(const std::string& e) {
        std::lock_guard<std::mutex> l(mutex);
        int n = 0;
        for (auto& x : entries) n += x == e;
        return n;
    }
};
// Points to the running test's local log and has to be set before any pause callback can run.
PauseLog* g_log;
// The user data is the letter of the registering thread, so the entry "pause A" shows whose
// callback ran.
int paused(void*, void* who) {
    g_log->add(std::string("pause ") + (const char*)who);
    return 0;
}
int unpaused(void*, void* who) {
    g_log->add(std::string("unpause ") + (const char*)who);
    return 0;
}

std::atomic<int> g_stop{0}, g_secondReady{0};
// Registers from its own thread, as callbacks belong to the thread that registers them. The ready
// flag goes up after both registrations, so a suspend sent once it is seen finds thread B able to
// hear it. The yields are short so that g_stop is noticed soon.
void* secondThread(void*) {
    Locked([] {
        zavDeviceRegister(ZAV_DEVICE_CALLBACK_PAUSE, paused, (void*)"B");
        return zavDeviceRegister(ZAV_DEVICE_CALLBACK_UNPAUSE, unpaused, (void*)"B");
    });
    g_secondReady = 1;
    while (!g_stop.load()) Locked([] { return zavDeviceYield(10); });
    return nullptr;
}

TEST_F(Yield, SuspendWithTwoPausingThreadsSuspendsTheMediaOnce) {
    PauseLog log;
    g_log = &log;
    g_stop = 0;
    g_secondReady = 0;
    ASSERT_EQ(zavDeviceRegister(ZAV_DEVICE_CALLBACK_PAUSE, paused, (void*)"A"), ZAV_OK);
    ASSERT_EQ(zavDeviceRegister(ZAV_DEVICE_CALLBACK_UNPAUSE, unpaused, (void*)"A"), ZAV_OK);
    int32_t b = zavThreadCreate(secondThread, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(b, 0);
    // Waits by yielding, so the runtime keeps running while thread B registers.
    ASSERT_TRUE(zavtest::YieldUntil([] { return g_secondReady.load() == 1; }));
    std::atomic<int> phase{0};
    std::thread os([&] {
        zavThreadSetOSThread();
        zavDeviceSignalSuspend(1);
        phase = 1;
        // Holds the resume back until both threads have logged their pause, so that each has
        // something to be resumed from.
        zavtest::WaitFor([&] { return log.count("pause A") + log.count("pause B") == 2; });
        zavDeviceSignalResume(1);
        phase = 2;
    });
    ASSERT_TRUE(zavtest::YieldUntil([&] { return phase.load() == 2 && log.count("unpause A") == 1; }));
    os.join();
    // Thread B hears the unpause in a yield of its own, possibly after A has. Raising g_stop
    // before this could let B leave its loop without hearing it.
    ASSERT_TRUE(zavtest::YieldUntil([&] { return log.count("unpause B") == 1; }));
    g_stop = 1;
    EXPECT_EQ(zavThreadJoin(b, nullptr), ZAV_OK);
    EXPECT_EQ(log.count("pause A"), 1);
    EXPECT_EQ(log.count("pause B"), 1);
    EXPECT_EQ(log.count("unpause A"), 1);
    EXPECT_EQ(log.count("unpause B"), 1);
    {
        // Each module's own suspend and resume, once, in the device's order.
        std::lock_guard<std::mutex> hold(g_mediaMutex);
        // The whole list is compared, so a second suspend from the other pausing thread fails the
        // test, and so does a call to zavAudioResume or zavVideoResume.
        const std::vector<std::string> expected = {"zavSoundSuspend",  "zavAudioSuspend",  "zavVideoSuspend",
                                                   "zavSoundResume",   "zavAudioDoResume", "zavVideoDoResume"};
        EXPECT_EQ(g_mediaCalls, expected);
    }
    EXPECT_TRUE(zavDeviceCheckPauseRequest());
    EXPECT_FALSE(zavDeviceCheckPauseRequest()) << "cleared by reading";
    EXPECT_EQ(zavDeviceGetInt(5), ZAV_DEVICE_STATE_RUNNING);
}

// When the close ends a pause, the exit callback is already queued (and the
// state quitting) when the unpause callback runs, so the one yield that ends
// the pause delivers both: an application that leaves its loop on the quit
// flag still hears of the exit.
int unpausedByQuit(void*, void*) {
    // Looks at the queue from inside the callback. A count of 1 means the exit event is waiting
    // and nothing else is. The state is written as a number, so the text expected by the test
    // depends on the value of the quitting state.
    g_log->add(std::string("unpause, exit queued ") + (zavCallbacksQueuedCount_internal() == 1 ? "yes" : "no") +
               ", state " + std::to_string(zavDeviceGetInt(5)));
    return 0;
}

TEST_F(Yield, AQuitWhilePausedEndsThePauseTogetherWithTheExitCallback) {
    PauseLog log;
    g_log = &log;
    g_exits = 0;
    ASSERT_EQ(zavDeviceRegister(ZAV_DEVICE_CALLBACK_PAUSE, paused, (void*)"A"), ZAV_OK);
    ASSERT_EQ(zavDeviceRegister(ZAV_DEVICE_CALLBACK_UNPAUSE, unpausedByQuit, nullptr), ZAV_OK);
    ASSERT_EQ(zavDeviceRegister(ZAV_DEVICE_CALLBACK_EXIT, onExitCallback, nullptr), ZAV_OK);
    // No resume is signalled: the quit alone has to end the pause.
    std::thread os([] {
        zavThreadSetOSThread();
        zavDeviceSignalSuspend(1);
        zavDeviceRequestQuit();
    });
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // One yield may return with only the pause logged, so it yields until the second entry is
    // there. The steady clock limit turns a missing callback into a failure after 10 seconds,
    // checked between yields.
    while (log.count("pause A") == 0 || log.entries.size() < 2) {
        ASSERT_LT(std::chrono::steady_clock::now(), limit);
        zavDeviceYieldUntilEvent(0);
    }
    // Checked straight after the loop with no yield in between, so an exit callback left for a
    // later yield would show as 0.
    EXPECT_EQ(g_exits.load(), 1) << "delivered in the yield that ended the pause";
    os.join();
    EXPECT_EQ(log.entries, (std::vector<std::string>{"pause A", "unpause, exit queued yes, state 4"}));
    EXPECT_TRUE(zavDeviceCheckQuitRequest());
    EXPECT_EQ(mediaCount("zavSoundSuspend"), 1);
    EXPECT_EQ(mediaCount("zavSoundResume"), 0) << "nothing resumed for an application that is quitting";
}

TEST_F(Yield, RotationSkipsPauseAndMediaSuspension) {
    PauseLog log;
    g_log = &log;
    ASSERT_EQ(zavDeviceRegister(ZAV_DEVICE_CALLBACK_PAUSE, paused, (void*)"A"), ZAV_OK);
    std::atomic<int> phase{0};
    // The flag goes up before the suspend and comes down after the resume, all on one thread, so
    // the whole pair falls within the rotation.
    std::thread os([&] {
        zavThreadSetOSThread();
        zavDeviceSetRotationInProgress_internal(1);
        zavDeviceSignalSuspend(1);
        zavDeviceSignalResume(1);
        zavDeviceSetRotationInProgress_internal(0);
        phase = 1;
    });
    ASSERT_TRUE(zavtest::YieldUntil([&] { return phase.load() == 1; }));
    os.join();
    EXPECT_EQ(log.count("pause A"), 0);
    EXPECT_EQ(mediaCount("zavSoundSuspend"), 0);
}

TEST_F(Yield, ScriptedThumbnailAndFullScreenPauseAndResume) {
    // An array and not a pointer to a literal, because mkstemp writes the chosen name over the Xs.
    char path[] = "/tmp/zavscriptXXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Each line is a time followed by an event. The thumbnail at 20 should bring the pause, the
    // full screen at 120 the unpause, and the exit at 220 ends the loop.
    const std::string script = "10 orientation-check 90\n20 window thumbnail\n120 window fullscreen\n220 exit\n";
    ASSERT_EQ(write(fd, script.data(), script.size()), (ssize_t)script.size());
    close(fd);
    // Has to be set before zavDeviceInitOSThread, which brings in the script.
    setenv("ZAV_EVENT_SCRIPT", path, 1);
    PauseLog log;
    g_log = &log;
    g_exits = 0;
    ASSERT_EQ(zavDeviceRegister(ZAV_DEVICE_CALLBACK_PAUSE, paused, (void*)"A"), ZAV_OK);
    ASSERT_EQ(zavDeviceRegister(ZAV_DEVICE_CALLBACK_UNPAUSE, unpaused, (void*)"A"), ZAV_OK);
    ASSERT_EQ(zavDeviceRegister(ZAV_DEVICE_CALLBACK_EXIT, onExitCallback, nullptr), ZAV_OK);
    // As at start-up: the service (and its script) before the application
    // yields, whose first yield starts the script's clock.
    ASSERT_EQ(zavDeviceInitOSThread(), 0);
    std::thread os([] {
        zavThreadSetOSThread();
        zavDeviceRunOSThread();
    });
    ASSERT_TRUE(zavtest::YieldUntil([] {
        zavDeviceYieldUntilEvent(0);
        return g_exits.load() == 1;  // the quit flag may be seen a little before the exit callback
    }));
    EXPECT_TRUE(zavDeviceCheckQuitRequest());
    // Shut down first and join afterwards: a join placed earlier could wait on a loop that has not
    // been told to end.
    zavDeviceShutdown();
    os.join();
    // The environment is shared by the whole process, so a script left set could reach later
    // tests.
    unsetenv("ZAV_EVENT_SCRIPT");
    unlink(path);
    // Exactly one pair: the orientation check adds no pause, and the exit, coming after the
    // unpause, adds no second one.
    EXPECT_EQ(log.entries, (std::vector<std::string>{"pause A", "unpause A"}));
    EXPECT_EQ(zavEvtNavLastCheckAnswer(), 1) << "no orientation lock: rotation allowed";
    EXPECT_EQ(g_exits.load(), 1);
    EXPECT_EQ(mediaCount("zavSoundSuspend"), 1);
}

}  // namespace
