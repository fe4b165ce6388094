// Device benchmarks, each against a named peer in the same run:
//  - event latency: an event raised on an OS-side thread until its callback runs
//    on a thread waiting in zavDeviceYieldUntilEvent, against a raw
//    condition-variable hand-over between two threads, the two sides
//    interleaved in rounds of 30 events, p50 and p99 of all samples;
//  - wait-slice overshoot: zavDeviceYield(10) (two 5 ms slices) against two
//    nanosleep(5 ms) calls, as overshoot per 5 ms wait.
#include <stdio.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "core/zavError.h"
#include "device/zavCallbacks.h"
#include "device/zavDevice.h"
#include "device/zavThread.h"
#include "device/zavTimer.h"
#include "support/zavBenchRounds.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 10;
constexpr int kPerRound = 30;

using zavbench::Stats;

double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

void startRuntime() {
    zavDeviceInit(ZAV_MODULE_CALLBACKS | ZAV_MODULE_THREAD | ZAV_MODULE_TIMER | ZAV_MODULE_DEVICE);
    zavDeviceSetAppRunning_internal(1);
}

void stopRuntime() {
    zavDeviceSetAppRunning_internal(0);
    zavDeviceTerminate(0xFFFFFFFFu);
}

std::atomic<int64_t> g_delivered{0};
int onEvent(void*, void*) {
    g_delivered = Clock::now().time_since_epoch().count();
    return 0;
}

// One round of events through the runtime; the device is started and the
// callback registered by the caller.
void runtimeLatencies(std::vector<double>& out) {
    const int kSamples = kPerRound;
    std::atomic<int> waiting{0}, done{0};
    std::atomic<int64_t> raisedAt{0};
    std::thread os([&] {
        for (int i = 0; i < kSamples; i++) {
            while (waiting.load() != i + 1) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));  // let it block
            raisedAt = Clock::now().time_since_epoch().count();
            zavCallbacksEnqueue(ZAV_ID_DEVICE, 8, nullptr, 0, 0, 0, nullptr, nullptr);
            while (done.load() != i + 1) std::this_thread::yield();
        }
    });
    for (int i = 0; i < kSamples; i++) {
        g_delivered = 0;
        waiting = i + 1;
        while (g_delivered.load() == 0) zavDeviceYieldUntilEvent(0);
        out.push_back(us(Clock::duration(g_delivered.load() - raisedAt.load())));
        done = i + 1;
    }
    os.join();
}

void conditionVariableLatencies(std::vector<double>& out) {
    const int kSamples = kPerRound;
    std::mutex m;
    std::condition_variable cv;
    bool flag = false;
    std::atomic<int> waiting{0}, done{0};
    Clock::time_point raised;
    std::thread notifier([&] {
        for (int i = 0; i < kSamples; i++) {
            while (waiting.load() != i + 1) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            {
                std::lock_guard<std::mutex> l(m);
                raised = Clock::now();
                flag = true;
            }
            cv.notify_one();
            while (done.load() != i + 1) std::this_thread::yield();
        }
    });
    for (int i = 0; i < kSamples; i++) {
        std::unique_lock<std::mutex> l(m);
        flag = false;
        waiting = i + 1;
        cv.wait(l, [&] { return flag; });
        out.push_back(us(Clock::now() - raised));
        l.unlock();
        done = i + 1;
    }
    notifier.join();
}

void EventLatency() {
    std::vector<double> zav, peer;
    startRuntime();
    zavDeviceRegister(8, onEvent, nullptr);
    for (int r = 0; r < kRounds; r++) {
        if (r % 2 == 0) {
            runtimeLatencies(zav);
            conditionVariableLatencies(peer);
        } else {
            conditionVariableLatencies(peer);
            runtimeLatencies(zav);
        }
    }
    stopRuntime();
    Stats z = zavbench::Distribution(zav), p = zavbench::Distribution(peer);
    printf("== event raised on another thread -> callback in zavDeviceYieldUntilEvent (us; %zu events each)\n",
           zav.size());
    printf("  runtime                 min %8.1f  p50 %8.1f  p99 %8.1f  mean %8.1f\n", z.min, z.p50, z.p99, z.mean);
    printf("  condition variable      min %8.1f  p50 %8.1f  p99 %8.1f  mean %8.1f\n", p.min, p.p50, p.p99, p.mean);
    printf("  ratio runtime/condvar:  p50 %.2f  p99 %.2f (goal p50 <= 1.5, p99 <= 6000 us)\n", z.p50 / p.p50,
           z.p99 / p.p99);
}

// Interleaved: one zavDeviceYield(10) (two 5 ms slices), then two
// nanosleep(5 ms) calls, 100 times; overshoot per 5 ms wait.
void WaitSliceOvershoot() {
    constexpr int kWaits = 100;
    std::vector<double> zav, peer;
    startRuntime();
    zavDeviceYield(0);
    for (int i = 0; i < kWaits; i++) {
        Clock::time_point t0 = Clock::now();
        zavDeviceYield(10);
        zav.push_back((us(Clock::now() - t0) - 10000.0) / 2);
        t0 = Clock::now();
        for (int k = 0; k < 2; k++) {
            struct timespec ts = {0, 5000000};
            nanosleep(&ts, nullptr);
        }
        peer.push_back((us(Clock::now() - t0) - 10000.0) / 2);
    }
    stopRuntime();
    Stats z = zavbench::Distribution(zav), p = zavbench::Distribution(peer);
    printf("== overshoot per 5 ms wait slice (us; %d waits each)\n", kWaits);
    printf("  zavDeviceYield(10)      p50 %8.1f  mean %8.1f\n", z.p50, z.mean);
    printf("  nanosleep(5 ms) x 2     p50 %8.1f  mean %8.1f\n", p.p50, p.mean);
    printf("  difference of means %.1f us (goal <= +50 us)\n", z.mean - p.mean);
}

}  // namespace

int main() {
    EventLatency();
    WaitSliceOvershoot();
    return 0;
}
