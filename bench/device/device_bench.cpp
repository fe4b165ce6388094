// Device benchmarks, each against a named peer in the same run:
//  - event latency: an event raised on an OS-side thread until its callback runs
//    on a thread waiting in zavDeviceYieldUntilEvent, against a raw
//    condition-variable hand-over between two threads;
//  - wait-slice overshoot: zavDeviceYield(10) (two 5 ms slices) against two
//    nanosleep(5 ms) calls, as overshoot per 5 ms wait.
#include <benchmark/benchmark.h>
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

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kSamples = 300;

struct Stats {
    double mean, p50, p99;
};

Stats stats(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    return {sum / v.size(), v[v.size() / 2], v[(v.size() * 99) / 100]};
}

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

std::vector<double> runtimeLatencies() {
    startRuntime();
    zavDeviceRegister(8, onEvent, nullptr);
    std::atomic<int> waiting{0}, done{0};
    std::atomic<int64_t> raisedAt{0};
    std::vector<double> out;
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
    stopRuntime();
    return out;
}

std::vector<double> conditionVariableLatencies() {
    std::mutex m;
    std::condition_variable cv;
    bool flag = false;
    std::atomic<int> waiting{0}, done{0};
    Clock::time_point raised;
    std::vector<double> out;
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
    return out;
}

void BM_EventLatency_vs_ConditionVariable(benchmark::State& state) {
    Stats zav{}, peer{};
    for (auto _ : state) {
        zav = stats(runtimeLatencies());
        peer = stats(conditionVariableLatencies());
    }
    state.counters["zav_mean_us"] = zav.mean;
    state.counters["zav_p50_us"] = zav.p50;
    state.counters["zav_p99_us"] = zav.p99;
    state.counters["condvar_mean_us"] = peer.mean;
    state.counters["condvar_p99_us"] = peer.p99;
    state.counters["ratio_mean"] = zav.mean / peer.mean;
    state.counters["ratio_p50"] = zav.p50 / peer.p50;
}
BENCHMARK(BM_EventLatency_vs_ConditionVariable)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_WaitSliceOvershoot_vs_Nanosleep(benchmark::State& state) {
    constexpr int kRounds = 100;
    std::vector<double> zav, peer;
    for (auto _ : state) {
        startRuntime();
        zavDeviceYield(0);
        for (int i = 0; i < kRounds; i++) {
            Clock::time_point t0 = Clock::now();
            zavDeviceYield(10);
            zav.push_back((us(Clock::now() - t0) - 10000.0) / 2);
        }
        stopRuntime();
        for (int i = 0; i < kRounds; i++) {
            Clock::time_point t0 = Clock::now();
            for (int k = 0; k < 2; k++) {
                struct timespec ts = {0, 5000000};
                nanosleep(&ts, nullptr);
            }
            peer.push_back((us(Clock::now() - t0) - 10000.0) / 2);
        }
    }
    Stats z = stats(zav), p = stats(peer);
    state.counters["slice_overshoot_us"] = z.mean;
    state.counters["slice_overshoot_p50_us"] = z.p50;
    state.counters["nanosleep_overshoot_us"] = p.mean;
    state.counters["nanosleep_overshoot_p50_us"] = p.p50;
    state.counters["difference_us"] = z.mean - p.mean;
}
BENCHMARK(BM_WaitSliceOvershoot_vs_Nanosleep)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
