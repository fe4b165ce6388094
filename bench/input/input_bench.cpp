// Input latency against a named peer in the same run. A touch goes through
// the OS thread's event loop (zavDeviceRunOSThread: window-system event,
// pointer module, touch slot, queued callback) until the touch callback runs
// on a thread waiting in zavDeviceYieldUntilEvent. Its latency is taken from
// the moment the event enters the OS thread (the event service hands it to
// the loop; the bench wraps zavEvtGetEvent at link time to see that moment)
// for both sources:
//  - window: the event pushed by another thread, as the window backend's
//    thread does (also reported from the push, which adds the OS thread's
//    wake-up);
//  - script: an event-script entry, released by the OS thread itself;
// against the device's own event path (a device event queued from another
// thread, as life-cycle events are). The sides are interleaved in rounds of
// 30 events, after one warm-up round each; p50 and p99 of all samples. The first
// argument is the number of rounds (10).
//
// The raising thread sleeps while an event is on its way, as a window
// backend's thread or the OS thread does once it has handed an event over:
// were it to spin, it would be the waker itself on the device side but a
// third busy thread beside the two measured ones on the touch sides, and
// under the emulator the touch sides' wake-up took twice as long for it
// (60-80 us against 30 us from the wake to its return, whatever the
// runtime did).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "device/zavCallbacks.h"
#include "device/zavDevice.h"
#include "device/zavThread.h"
#include "input/zavPointer.h"
#include "services/events/zavEvents.h"
#include "services/window/zavWindow.h"
#include "support/zavBenchRounds.h"

namespace {

using Clock = std::chrono::steady_clock;
int g_rounds = 10;
constexpr int kPerRound = 30;

using zavbench::Stats;

int64_t nowTicks() { return Clock::now().time_since_epoch().count(); }
double us(int64_t ticks) { return std::chrono::duration<double, std::micro>(Clock::duration(ticks)).count(); }

std::atomic<int64_t> g_delivered{0};
std::atomic<int64_t> g_entered{0};  // the last window-system event handed to the OS loop
int onCallback(void*, void*) {
    g_delivered = nowTicks();
    return 0;
}

}  // namespace

// The OS loop's event wait, wrapped (-Wl,--wrap=zavEvtGetEvent): the moment a
// window-system event leaves the event service for the loop.
extern "C" int __real_zavEvtGetEvent(zavEvtEvent** out, int timeoutMs);
extern "C" int __wrap_zavEvtGetEvent(zavEvtEvent** out, int timeoutMs) {
    int r = __real_zavEvtGetEvent(out, timeoutMs);
    if (r == 0 && *out && (*out)->domain == ZAV_EVT_DOMAIN_SCREEN) g_entered = nowTicks();
    return r;
}

namespace {

// A touch going down or up, as the window system queues it.
void pushTouch(bool down, int32_t x) {
    zavEvtEvent* e = zavEvtEventCreate(ZAV_EVT_DOMAIN_SCREEN, down ? ZAV_WIN_EVENT_TOUCH : ZAV_WIN_EVENT_RELEASE, 1);
    if (!e) return;
    e->extra[0] = x;
    e->extra[1] = 100;
    if (zavEvtPushEvent(e) != 0) zavEvtEventDestroy(e);
}

// The same touch as an event-script entry due at once.
void scriptTouch(bool down, int32_t x) {
    char line[64];
    int n = snprintf(line, sizeof line, "0 touch 1 %s %d 100\n", down ? "down" : "up", (int)x);
    zavEvtScriptLoad(line, (size_t)n);
}

struct Samples {
    std::vector<double> fromEntry;  // event entering the OS thread (or raised) -> callback
    std::vector<double> fromRaise;  // raised on the other thread -> callback
};

// A counter one thread sets and another sleeps on until it has a value.
class Gate {
public:
    void set(int v) {
        {
            std::lock_guard<std::mutex> hold(m_);
            value_ = v;
        }
        cond_.notify_all();
    }
    void waitFor(int v) {
        std::unique_lock<std::mutex> hold(m_);
        cond_.wait(hold, [&] { return value_ == v; });
    }

private:
    std::mutex m_;
    std::condition_variable cond_;
    int value_ = 0;
};

// One round: the other thread raises an event once this one waits for it,
// and sleeps until its callback has run.
template <typename Raise>
void round(Samples* out, bool viaOSThread, Raise raise) {
    Gate waiting, done;
    std::atomic<int64_t> raisedAt{0};
    std::thread other([&] {
        for (int i = 0; i < kPerRound; i++) {
            waiting.waitFor(i + 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // let it block
            raisedAt = nowTicks();
            raise(i);
            done.waitFor(i + 1);
        }
    });
    for (int i = 0; i < kPerRound; i++) {
        g_delivered = 0;
        g_entered = 0;
        waiting.set(i + 1);
        while (g_delivered.load() == 0) zavDeviceYieldUntilEvent(0);
        int64_t delivered = g_delivered.load(), raised = raisedAt.load();
        int64_t entered = viaOSThread ? g_entered.load() : raised;
        if (out) {
            out->fromRaise.push_back(us(delivered - raised));
            out->fromEntry.push_back(us(delivered - (entered ? entered : raised)));
        }
        done.set(i + 1);
    }
    other.join();
}

void line(const char* name, const std::vector<double>& v) {
    Stats s = zavbench::Distribution(v);
    printf("  %-40s min %8.1f  p50 %8.1f  p99 %8.1f  mean %8.1f\n", name, s.min, s.p50, s.p99, s.mean);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && atoi(argv[1]) > 0) g_rounds = atoi(argv[1]);
    zavDeviceInit(ZAV_MODULE_CALLBACKS | ZAV_MODULE_THREAD | ZAV_MODULE_TIMER | ZAV_MODULE_DEVICE | ZAV_MODULE_POINTER);
    zavDeviceSetAppRunning_internal(1);
    if (zavDeviceInitOSThread() != 0) {
        fprintf(stderr, "input_bench: the OS thread's services did not start\n");
        return 1;
    }
    std::thread os([] { zavDeviceRunOSThread(); });
    zavPointerRegister(2, onCallback, nullptr);  // touch
    zavDeviceRegister(8, onCallback, nullptr);
    Samples window, script, device;
    auto windowTouch = [](int i) { pushTouch(i % 2 == 0, 10 + i); };
    auto scriptedTouch = [](int i) { scriptTouch(i % 2 == 0, 10 + i); };
    auto deviceEvent = [](int) { zavCallbacksEnqueue(ZAV_ID_DEVICE, 8, nullptr, 0, 0, 0, nullptr, nullptr); };
    // Warm-up: the first pass through each path (under the emulator, its
    // first translation) is not counted.
    round(nullptr, true, windowTouch);
    round(nullptr, true, scriptedTouch);
    round(nullptr, false, deviceEvent);
    for (int r = 0; r < g_rounds; r++) {
        switch (r % 3) {
            case 0:
                round(&window, true, windowTouch);
                round(&script, true, scriptedTouch);
                round(&device, false, deviceEvent);
                break;
            case 1:
                round(&script, true, scriptedTouch);
                round(&device, false, deviceEvent);
                round(&window, true, windowTouch);
                break;
            default:
                round(&device, false, deviceEvent);
                round(&window, true, windowTouch);
                round(&script, true, scriptedTouch);
                break;
        }
    }
    zavDeviceShutdown();
    os.join();
    zavDeviceSetAppRunning_internal(0);
    zavDeviceTerminate(0xFFFFFFFFu);
    Stats w = zavbench::Distribution(window.fromEntry), s = zavbench::Distribution(script.fromEntry),
          d = zavbench::Distribution(device.fromEntry), wp = zavbench::Distribution(window.fromRaise);
    printf("== event entering the OS thread -> callback in zavDeviceYieldUntilEvent (us; %zu events each)\n",
           device.fromEntry.size());
    line("window touch (from the OS thread's entry)", window.fromEntry);
    line("scripted touch (from the entry)", script.fromEntry);
    line("device event (life cycle), from raise", device.fromEntry);
    line("window touch from the window thread's push", window.fromRaise);
    printf("  ratio window touch/device event:  p50 %.2f  p99 %.2f (goal: no worse, 1.0)\n", w.p50 / d.p50,
           w.p99 / d.p99);
    printf("  ratio scripted touch/device event:  p50 %.2f  p99 %.2f (goal: no worse, 1.0)\n", s.p50 / d.p50,
           s.p99 / d.p99);
    printf("  ratio from the push/device event:  p50 %.2f  p99 %.2f (adds the OS thread's wake-up)\n",
           wp.p50 / d.p50, wp.p99 / d.p99);
    return 0;
}
