// Input latency against a named peer in the same run: a window-system touch
// event pushed into the event service, handled by the OS thread's event loop
// (zavDeviceRunOSThread: pointer module, touch slot, queued callback), until
// the touch callback runs on a thread waiting in zavDeviceYieldUntilEvent;
// against the device's own event path (a device event queued from another
// thread, as life-cycle events are). The two sides are interleaved in rounds
// of 30 events; p50 and p99 of all samples.
#include <stdio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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
constexpr int kRounds = 10;
constexpr int kPerRound = 30;

using zavbench::Stats;

double us(int64_t ticks) { return std::chrono::duration<double, std::micro>(Clock::duration(ticks)).count(); }

std::atomic<int64_t> g_delivered{0};
int onCallback(void*, void*) {
    g_delivered = Clock::now().time_since_epoch().count();
    return 0;
}

// A touch going down or up, as the window system queues it.
void pushTouch(bool down, int32_t x) {
    zavEvtEvent* e = zavEvtEventCreate(ZAV_EVT_DOMAIN_SCREEN, down ? ZAV_WIN_EVENT_TOUCH : ZAV_WIN_EVENT_RELEASE, 1);
    if (!e) return;
    e->extra[0] = x;
    e->extra[1] = 100;
    if (zavEvtPushEvent(e) != 0) zavEvtEventDestroy(e);
}

template <typename Raise>
void round(std::vector<double>& out, Raise raise) {
    std::atomic<int> waiting{0}, done{0};
    std::atomic<int64_t> raisedAt{0};
    std::thread other([&] {
        for (int i = 0; i < kPerRound; i++) {
            while (waiting.load() != i + 1) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // let it block
            raisedAt = Clock::now().time_since_epoch().count();
            raise(i);
            while (done.load() != i + 1) std::this_thread::yield();
        }
    });
    for (int i = 0; i < kPerRound; i++) {
        g_delivered = 0;
        waiting = i + 1;
        while (g_delivered.load() == 0) zavDeviceYieldUntilEvent(0);
        out.push_back(us(g_delivered.load() - raisedAt.load()));
        done = i + 1;
    }
    other.join();
}

}  // namespace

int main() {
    zavDeviceInit(ZAV_MODULE_CALLBACKS | ZAV_MODULE_THREAD | ZAV_MODULE_TIMER | ZAV_MODULE_DEVICE | ZAV_MODULE_POINTER);
    zavDeviceSetAppRunning_internal(1);
    if (zavDeviceInitOSThread() != 0) {
        fprintf(stderr, "input_bench: the OS thread's services did not start\n");
        return 1;
    }
    std::thread os([] { zavDeviceRunOSThread(); });
    zavPointerRegister(2, onCallback, nullptr);  // touch
    zavDeviceRegister(8, onCallback, nullptr);
    std::vector<double> touch, device;
    auto viaOSThread = [](int i) { pushTouch(i % 2 == 0, 10 + i); };
    auto deviceEvent = [](int) { zavCallbacksEnqueue(ZAV_ID_DEVICE, 8, nullptr, 0, 0, 0, nullptr, nullptr); };
    for (int r = 0; r < kRounds; r++) {
        if (r % 2 == 0) {
            round(touch, viaOSThread);
            round(device, deviceEvent);
        } else {
            round(device, deviceEvent);
            round(touch, viaOSThread);
        }
    }
    zavDeviceShutdown();
    os.join();
    zavDeviceSetAppRunning_internal(0);
    zavDeviceTerminate(0xFFFFFFFFu);
    Stats t = zavbench::Distribution(touch), d = zavbench::Distribution(device);
    printf("== event in -> callback in zavDeviceYieldUntilEvent (us; %zu events each)\n", touch.size());
    printf("  touch through the OS thread   min %8.1f  p50 %8.1f  p99 %8.1f  mean %8.1f\n", t.min, t.p50, t.p99, t.mean);
    printf("  device event (life cycle)     min %8.1f  p50 %8.1f  p99 %8.1f  mean %8.1f\n", d.min, d.p50, d.p99, d.mean);
    printf("  ratio touch/device event:  p50 %.2f  p99 %.2f (goal: no worse, 1.0)\n", t.p50 / d.p50, t.p99 / d.p99);
    return 0;
}
