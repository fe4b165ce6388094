// The output layer under the mixer: opens the playback channel on the route
// the audio-device objects name, and runs the sound thread that asks the
// mixer for one block after another and writes it out.
#include <errno.h>
#include <time.h>

#include "device/zavThread.h"
#include "platform/qnx/zavSoundOutput.h"
#include "sound/zavSoundMixer.h"
#include "sound/zavSound_platform.h"

namespace {

zavPlatformThread* g_SoundThread = nullptr;
CSoundOutput* g_SoundOutput = nullptr;
CPpsSoundRoutes* g_PpsAudioRoutes = nullptr;
zavSoundGlobals* g_globals = nullptr;

const int kBlockBytes = 4096;
const int kOpenRate = 48000;

int64_t nowNs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

void sleepUntilNs(int64_t ns) {
    struct timespec t;
    t.tv_sec = (time_t)(ns / 1000000000);
    t.tv_nsec = (long)(ns % 1000000000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &t, nullptr) == EINTR) {
    }
}

int openOnRoute(CSoundOutput* out, CPpsSoundRoutes* routes, int voices, int rate) {
    const char* route = routes->GetSoundOutputRoute();
    if (route[0] && out->OpenFromDeviceName(route, voices, rate) == 0) return 0;
    return out->OpenPreferred(voices, rate);
}

void* SoundThreadFunc(void*) {
    int16_t block[kBlockBytes / 2] = {0};
    zavSoundGlobals* g = g_globals;
    if (!g || !g->threadRunning.load()) return nullptr;
    const int voices = g->voices;
    const int32_t rate = g->samplesPerSecond;
    const int count = voices == 2 ? kBlockBytes / 4 : kBlockBytes / 2;
    const int64_t blockNs = (int64_t)count * 1000000000 / (rate > 0 ? rate : kOpenRate);
    // When there is no device to write to, blocks are thrown away at the pace
    // the device would have taken them.
    int64_t due = 0;
    for (;;) {
        bool updated = false;
        g_PpsAudioRoutes->CheckForUpdate(&updated);
        if (updated) {
            // Reopened at the rate the mixer was set up for; another rate would
            // play every sound at the wrong pitch, so it counts as failure.
            if (openOnRoute(g_SoundOutput, g_PpsAudioRoutes, voices, rate) != 0 ||
                g_SoundOutput->GetFrequency() != rate)
                g_SoundOutput->Close();
        }
        g->generate(g->generateContext, block, count);
        bool written = false;
        if (g_SoundOutput->IsOpen())
            written = g_SoundOutput->Write(block, kBlockBytes, &g->threadRunning) == 0;
        if (!written) {
            const int64_t now = nowNs();
            if (due < now - blockNs) due = now;
            due += blockNs;
            sleepUntilNs(due);
        } else {
            due = 0;
        }
        if (!g->threadRunning.load()) break;
    }
    return nullptr;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

void zavSoundSleepMs_platform(int32_t ms) { sleepUntilNs(nowNs() + (int64_t)ms * 1000000); }

int32_t SND1_Init(zavSoundGlobals* globals, int32_t stereo) {
    g_globals = globals;
    // A second call (mono after stereo failed) starts from nothing again.
    delete g_SoundOutput;
    delete g_PpsAudioRoutes;
    g_SoundOutput = new CSoundOutput();
    g_PpsAudioRoutes = new CPpsSoundRoutes();
    // The audio routes are read when the output thread first starts, not
    // here: reading them is the costliest part of start-up's sound set-up,
    // and they only name the device (the one output opened here is the
    // same whatever its name); the thread follows their changes from then on.
    const int voices = stereo ? 2 : 1;
    if (openOnRoute(g_SoundOutput, g_PpsAudioRoutes, voices, kOpenRate) != 0) return 0;
    globals->samplesPerSecond = g_SoundOutput->GetFrequency();
    globals->voices = voices;
    return 1;
}

void SND1_Start(void) {
    zavSoundGlobals* g = g_globals;
    if (!g || g->threadRunning.load()) return;
    // Without an open output there is nothing for the thread to feed.
    if (!g_SoundOutput || !g_SoundOutput->IsOpen() || g->samplesPerSecond <= 0) return;
    if (g_PpsAudioRoutes->fd < 0) g_PpsAudioRoutes->Initialize();
    g->threadRunning.store(1);
    g_SoundThread = zavThreadCreate_platform(SoundThreadFunc, nullptr, 0, nullptr);
    if (!g_SoundThread) g->threadRunning.store(0);
}

void SND1_Stop(void) {
    zavSoundGlobals* g = g_globals;
    if (!g || !g->threadRunning.load()) return;
    g->threadRunning.store(0);
    if (g_SoundThread) zavThreadJoin_platform(g_SoundThread, nullptr);
    g_SoundThread = nullptr;
}

void SND1_Tick(void) {}

void SND1_Shutdown(void) {
    SND1_Stop();
    delete g_PpsAudioRoutes;
    g_PpsAudioRoutes = nullptr;
    delete g_SoundOutput;
    g_SoundOutput = nullptr;
    g_globals = nullptr;
}

int32_t SND1_GetSamplesPerSecond(void) {
    return g_globals ? g_globals->samplesPerSecond : 0;
}

ZAV_EXTERN_C_END
