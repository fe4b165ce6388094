// The mixer's cost and the output thread's pace.
//
// 1. One second of 44100 Hz stereo output with 24 channels playing, every one
//    resampled (rates from 8000 to 40000 Hz), mixed in blocks of 1024 frames,
//    against one second of real time (the goal is at most 1%) and against the
//    floor: a plain loop that only adds 24 streams of 16-bit samples with
//    saturation, as many values as the mixer reads.
// 2. The output thread over the null sink: how late each block's wake-up is
//    against the block period (42.7 ms of mono at 48000 Hz), p50 and p99.
#include <stdio.h>
#include <string.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "sound/zavSoundMixer.h"
#include "support/zavBenchRounds.h"

namespace {

const int kRate = 44100;
const int kBlock = 1024;
const int kChannels = 24;

std::vector<std::vector<int16_t>> g_sounds;

void mixOneSecond(CAudioMixer* m, int16_t* out) {
    for (int done = 0; done < kRate; done += kBlock) zavSoundGenerateAudio(m, out, std::min(kBlock, kRate - done));
}

inline int16_t sat(int32_t v) { return (int16_t)(v > 32767 ? 32767 : (v < -32768 ? -32768 : v)); }

volatile int16_t g_sink;

void sumOneSecond(int16_t* out) {
    for (int done = 0; done < kRate; done += kBlock) {
        const int n = std::min(kBlock, kRate - done);
        for (int i = 0; i < n; i++) {
            int32_t s = 0;
            for (int c = 0; c < kChannels; c++) s = sat(s + g_sounds[(size_t)c][(size_t)((done + i) % 4096)]);
            out[2 * i] = out[2 * i + 1] = (int16_t)s;
        }
    }
    g_sink = out[0];
}

int64_t nowNs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

std::vector<int64_t> g_wakes;
std::atomic<int> g_blocks{0};

void recordWake(void*, int16_t* out, int32_t count) {
    g_wakes.push_back(nowNs());
    memset(out, 0, (size_t)count * 2);
    g_blocks++;
}

}  // namespace

int main() {
    for (int c = 0; c < kChannels; c++) {
        std::vector<int16_t> s(4096);
        for (int i = 0; i < 4096; i++) s[(size_t)i] = (int16_t)(((i * (97 + c * 13)) % 50000) - 25000);
        g_sounds.push_back(s);
    }
    CAudioMixer* m = new CAudioMixer();
    m->InitForTest(kRate, true);
    for (int c = 0; c < kChannels; c++) {
        m->SetRate(8000 + c * 1400, c);
        m->PlaySample(g_sounds[(size_t)c].data(), g_sounds[(size_t)c].data() + 4096, 0, c, 0);
    }
    std::vector<int16_t> out(kBlock * 2);
    std::vector<int16_t> floorOut(kBlock * 2);
    std::vector<zavbench::Figures> f = zavbench::Rounds(
        {{"mixer, 24 resampled channels, 1 s stereo", [&] { mixOneSecond(m, out.data()); }},
         {"plain saturating sum of 24 streams", [&] { sumOneSecond(floorOut.data()); }}},
        15);
    zavbench::Report("mixing one second of 44100 Hz stereo", f, 1e3, "ms");
    std::printf("  mixer vs one second of real time: min %.2f%%  median %.2f%%\n", f[0].min * 100, f[0].median * 100);
    std::printf("  ratio mixer / plain sum: min %.2f  median %.2f\n", f[0].min / f[1].min,
                f[0].median / f[1].median);
    m->Shutdown();
    delete m;

    // The output thread over the null sink.
    zavSoundGlobals globals;
    memset((void*)&globals, 0, sizeof globals);
    if (SND1_Init(&globals, 0) != 1) {
        std::printf("== output thread: no output could be opened\n");
        return 1;
    }
    globals.generate = recordWake;
    g_wakes.reserve(256);
    const int blocks = 60;
    SND1_Start();
    while (g_blocks.load() < blocks) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    SND1_Shutdown();
    const double period = 2048.0 / globals.samplesPerSecond * 1e9;
    // The sink lets a writer be two blocks ahead of the clock, which starts
    // at the first block written (right after the first wake-up): the wake-up
    // for block k is due (k - 2) periods after it. Lateness is measured
    // against that schedule from the third block on.
    std::vector<double> late;
    for (size_t k = 2; k < g_wakes.size(); k++) {
        const double due = (double)g_wakes[0] + (double)(k - 2) * period;
        late.push_back(((double)g_wakes[k] - due) / 1e6);
    }
    std::sort(late.begin(), late.end());
    auto pct = [&](double p) { return late[(size_t)(p * (double)(late.size() - 1))]; };
    std::printf("== output thread wake-ups over the null sink (%zu blocks, period %.2f ms)\n", late.size(),
                period / 1e6);
    std::printf("  lateness against the block schedule: p50 %.3f ms  p99 %.3f ms  max %.3f ms; p99 / period %.2f%%\n",
                pct(0.5), pct(0.99), late.back(), pct(0.99) / (period / 1e6) * 100);
    return 0;
}
