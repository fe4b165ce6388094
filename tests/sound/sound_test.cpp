// The sound API over a running device: properties and their refusals, the
// output thread's life, time passing while it is stopped, the output thread
// under failing devices, the routes, the WAV sink and source, and recording.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "device/zavDeviceTestSupport.h"
#include "platform/qnx/zavSoundOutput.h"
#include "platform/zavFault.h"
#include "services/pcm/zavPcm.h"
#include "services/pcm/zavPcm_backend.h"
#include "services/pps/zavPps.h"
#include "sound/zavSound.h"
#include "sound/zavSoundMixer.h"
#include "sound/zavSoundRecord.h"
#include "support/zavTestFolder.h"

namespace {

// The Sound fixture resets the PCM and PPS services, picks the null backend and clears the
// recorder, and a test then calls Start when it needs a running device. Tests drive the public API
// and compare its answers with the mixer state behind g_zavSoundGlobals. Faults and environment
// variables steer the device, and they must be set before the step that opens it. Recorder tests
// share g_recorder and gather delivered samples through collect. Parsing, conversion, ALSA and
// callback tests use plain TESTs that call the functions directly.
zavErrorSlot g_recordSlot;
// Stands in static storage because the recorder keeps working through the pointer handed to
// zavSoundRecordSetGlobals_internal. Tests clear it with memset to get a fresh recorder.
zavSoundRecordGlobals g_recorder;

}  // namespace

extern "C" {
// The recorder's extension error slot, whether or not a registry is linked
// (the test links with --wrap).
zavErrorSlot* __real_zavExtLookupErrorSlot(zavDeviceID hash);
// The linker's --wrap option sends calls to zavExtLookupErrorSlot here and makes the __real_ name
// reach the wrapped function. Only the recorder's hash is answered locally; other hashes keep
// their usual lookup.
zavErrorSlot* __wrap_zavExtLookupErrorSlot(zavDeviceID hash) {
    return hash == ZAV_SOUNDRECORD_HASH ? &g_recordSlot : __real_zavExtLookupErrorSlot(hash);
}
}

namespace {

using zavtest::WaitFor;

class Sound : public ::testing::Test {
protected:
    // Does not start the device, so that a test can still change the backend or arm a fault before
    // it calls Start.
    void SetUp() override {
        zavPcmReset();
        zavPpsReset();
        setenv("ZAV_AUDIO_BACKEND", "null", 1);
        unsetenv("ZAV_AUDIO_INPUT");
        memset(&g_recorder, 0, sizeof g_recorder);
        zavSoundRecordSetGlobals_internal(&g_recorder);
    }
    // Brings up the runtime with the sound module and marks the app as running. A failed ASSERT
    // leaves only this method, so started stays false and TearDown does not terminate a device
    // that never came up.
    void Start() {
        zavThreadForgetOSThread_internal();
        ASSERT_EQ(zavDeviceInit(zavtest::kRuntimeBits | ZAV_MODULE_SOUND), ZAV_OK);
        zavGlobalLockSetFast(1);
        zavDeviceSetAppRunning_internal(1);
        zavErrorEnable();
        started = true;
    }
    // Undoes Start in reverse and then clears the process-wide state. An armed fault or a leftover
    // environment variable would otherwise reach the next test.
    void TearDown() override {
        if (started) {
            zavThreadMainAppThreadDone();
            zavDeviceSetAppRunning_internal(0);
            zavDeviceTerminate(0xFFFFFFFFu);
        }
        zavPcmReset();
        for (zavFaultPoint f : {ZAV_FAULT_PCM_DEVICE, ZAV_FAULT_PCM_WRITE, ZAV_FAULT_PCM_STEREO, ZAV_FAULT_PCM_RATE})
            zavFaultArm(f, ZAV_FAULT_NONE, 0);
        unsetenv("ZAV_AUDIO_BACKEND");
        unsetenv("ZAV_AUDIO_WAV");
        unsetenv("ZAV_AUDIO_INPUT");
    }
    // Usable only after Start, since it follows the global pointer without a check.
    static CAudioMixer* mixer() { return g_zavSoundGlobals->mixer; }
    static bool waitUntil(const std::function<bool()>& cond) { return WaitFor(cond); }
    // Tells TearDown that there is a device to terminate. A test that calls zavDeviceInit itself
    // has to set it too.
    bool started = false;
};

// With the default start the values run from 1 to 20000, so no sample can be mistaken for silence.
// Sample 207 is 1 + 20079 % 20000 = 80.
std::vector<int16_t> ramp(int n, int start = 1) {
    std::vector<int16_t> v((size_t)n);
    for (int i = 0; i < n; i++) v[(size_t)i] = (int16_t)(start + (i * 97) % 20000);
    return v;
}

// ---- API ----------------------------------------------------------------

TEST_F(Sound, RefusalsCarryTheirCodeAndChangeNothing) {
    Start();
    std::vector<int16_t> data = ramp(100);
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t result;
        int32_t error;
    } cases[] = {
        {"play on channel 24", [&] { return zavSoundChannelPlay(24, data.data(), 100, 1, 0); }, 1, 1},
        {"play on channel -1", [&] { return zavSoundChannelPlay(-1, data.data(), 100, 1, 0); }, 1, 1},
        {"play of null data", [&] { return zavSoundChannelPlay(0, nullptr, 100, 1, 0); }, 1, 1},
        {"play of no samples", [&] { return zavSoundChannelPlay(0, data.data(), 0, 1, 0); }, 1, 1},
        {"play of a negative count", [&] { return zavSoundChannelPlay(0, data.data(), -5, 1, 0); }, 1, 1},
        {"loop point past the data", [&] { return zavSoundChannelPlay(0, data.data(), 100, 0, 100); }, 1, 1},
        {"loop point before the data", [&] { return zavSoundChannelPlay(0, data.data(), 100, 0, -1); }, 1, 1},
        {"stop channel 30", [] { return zavSoundChannelStop(30); }, 1, 1},
        {"channel property 6", [] { return zavSoundChannelGetInt(0, 6); }, -1, 1},
        {"channel status is read only", [] { return zavSoundChannelSetInt(0, ZAV_CHANNEL_PROP_STATUS, 1); }, 1, 1},
        {"register without a callback", [] { return zavSoundChannelRegister(0, 0, nullptr, nullptr); }, 1, 1},
        {"register type 4", [] { return zavSoundChannelRegister(0, 4, (zavCallback)1, nullptr); }, 1, 1},
        {"unregister type 7", [] { return zavSoundChannelUnRegister(0, 7); }, 1, 1},
        {"output rate is read only", [] { return zavSoundSetInt(ZAV_SOUND_PROP_OUTPUT_FREQ, 1); }, 1, 1},
        {"default rate above 262144", [] { return zavSoundSetInt(ZAV_SOUND_PROP_DEFAULT_FREQ, 262145); }, 1, 1},
        {"default rate 0", [] { return zavSoundSetInt(ZAV_SOUND_PROP_DEFAULT_FREQ, 0); }, 1, 1},
        {"default rate -8000", [] { return zavSoundSetInt(ZAV_SOUND_PROP_DEFAULT_FREQ, -8000); }, 1, 1},
        {"global property 8", [] { return zavSoundGetInt(8); }, -1, 1},
    };
    for (const Case& c : cases) {
        // Reads away whatever an earlier call left, so that the next read shows only the error of
        // the call under test.
        zavSoundGetError();
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(zavSoundGetError(), c.error) << c.what;
    }
    // The table tried 262145, 0 and -8000 as default rates; none of them may replace 11000.
    EXPECT_EQ(zavSoundGetInt(ZAV_SOUND_PROP_DEFAULT_FREQ), 11000) << "the refused rates kept the previous one";
    EXPECT_EQ(zavSoundChannelGetInt(0, ZAV_CHANNEL_PROP_PITCH), 65536) << "the pitch read-back still divides";
    // The low 24 bits are one per channel and are all clear here, so no refused play has taken a
    // channel. The top byte reads as ones even when nothing plays.
    EXPECT_EQ(zavSoundGetInt(ZAV_SOUND_PROP_USED_CHANNELS), (int32_t)0xFF000000) << "nothing was queued";
}

TEST_F(Sound, WithoutTheModuleEveryCallFailsAndOnlyGetIntSaysNotReady) {
    zavThreadForgetOSThread_internal();
    // Leaves ZAV_MODULE_SOUND out of the bits, which is why the test cannot use Start. It sets
    // started by hand below so that TearDown still terminates the device.
    ASSERT_EQ(zavDeviceInit(zavtest::kRuntimeBits), ZAV_OK);  // sound left out
    zavErrorEnable();
    started = true;
    int16_t data[4] = {1, 2, 3, 4};
    const struct {
        const char* what;
        std::function<int32_t()> call;
        // The failure value differs by call: 1 or -1 for some, and 0 for the channel count and
        // availability, where 0 is also a plausible answer. The error code is what tells those two
        // apart from a real result.
        int32_t result, error;
    } cases[] = {
        {"play", [&] { return zavSoundChannelPlay(0, data, 4, 1, 0); }, 1, 0},
        {"stop", [] { return zavSoundChannelStop(0); }, 1, 0},
        {"channel property", [] { return zavSoundChannelGetInt(0, ZAV_CHANNEL_PROP_RATE); }, -1, 0},
        {"free channel", [] { return zavSoundGetFreeChannel(); }, -1, 0},
        {"stop all", [] { return zavSoundStopAllChannels(); }, 0, 0},
        {"set volume", [] { return zavSoundSetInt(ZAV_SOUND_PROP_VOLUME, 5); }, 1, 0},
        {"volume", [] { return zavSoundGetInt(ZAV_SOUND_PROP_VOLUME); }, -1, ZAV_SOUND_ERROR_NOT_READY},
        {"channel count", [] { return zavSoundGetInt(ZAV_SOUND_PROP_NUM_CHANNELS); }, 0, ZAV_SOUND_ERROR_NOT_READY},
        {"available", [] { return zavSoundGetInt(ZAV_SOUND_PROP_AVAILABLE); }, 0, ZAV_SOUND_ERROR_NOT_READY},
    };
    for (const auto& c : cases) {
        zavSoundGetError();
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(zavSoundGetError(), c.error) << c.what;
    }
}

TEST_F(Sound, PropertiesReadBackAsTheMixerHasThem) {
    Start();
    EXPECT_EQ(zavSoundGetInt(ZAV_SOUND_PROP_OUTPUT_FREQ), 48000);
    EXPECT_EQ(zavSoundGetInt(ZAV_SOUND_PROP_NUM_CHANNELS), 24);
    EXPECT_EQ(zavSoundGetInt(ZAV_SOUND_PROP_AVAILABLE), 1);
    EXPECT_EQ(zavSoundGetInt(ZAV_SOUND_PROP_VOLUME), 256);
    EXPECT_EQ(zavSoundGetInt(ZAV_SOUND_PROP_VOLUME_DEFAULT), 256);
    EXPECT_EQ(zavSoundGetInt(ZAV_SOUND_PROP_STEREO_ENABLED), 0);
    const struct {
        // Each row writes one property and may read another, since pitch and rate describe the
        // same thing. Pitch 65536 means the default rate: 131072 gives 11000 * 131072 / 65536 =
        // 22000, and setting the rate to 22000 reads back as pitch 131072. Rates stop at 262144
        // and volumes stay within 0 to 256. For pitch 0x7FFFFFFF the product does not fit in 32
        // bits, and the row still expects the upper limit.
        int32_t property, value, readProperty, expected;
    } channel[] = {
        {ZAV_CHANNEL_PROP_PITCH, 131072, ZAV_CHANNEL_PROP_RATE, 22000},
        {ZAV_CHANNEL_PROP_PITCH, 65536, ZAV_CHANNEL_PROP_RATE, 11000},
        {ZAV_CHANNEL_PROP_RATE, 300000, ZAV_CHANNEL_PROP_RATE, 262144},
        {ZAV_CHANNEL_PROP_RATE, 22000, ZAV_CHANNEL_PROP_PITCH, 131072},
        {ZAV_CHANNEL_PROP_PITCH, 0x7FFFFFFF, ZAV_CHANNEL_PROP_RATE, 262144},
        {ZAV_CHANNEL_PROP_VOLUME, 400, ZAV_CHANNEL_PROP_VOLUME, 256},
        {ZAV_CHANNEL_PROP_VOLUME, -3, ZAV_CHANNEL_PROP_VOLUME, 0},
        {ZAV_CHANNEL_PROP_USER_VALUE, -77, ZAV_CHANNEL_PROP_USER_VALUE, -77},
    };
    for (const auto& c : channel) {
        EXPECT_EQ(zavSoundChannelSetInt(5, c.property, c.value), ZAV_OK);
        EXPECT_EQ(zavSoundChannelGetInt(5, c.readProperty), c.expected) << c.property << " " << c.value;
    }
}

TEST_F(Sound, UsedChannelsAndTheFreeChannelFollowPlays) {
    Start();
    std::vector<int16_t> data = ramp(48000);
    zavSoundSetInt(ZAV_SOUND_PROP_VOLUME, 0);  // output stopped: nothing advances between the calls
    EXPECT_EQ(zavSoundGetFreeChannel(), 0);
    ASSERT_EQ(zavSoundChannelPlay(0, data.data(), 48000, 0, 0), ZAV_OK);
    ASSERT_EQ(zavSoundChannelPlay(3, data.data(), 48000, 0, 0), ZAV_OK);
    // Bits 0 and 3 stand for the two playing channels: 1 + 8 = 9.
    EXPECT_EQ(zavSoundGetInt(ZAV_SOUND_PROP_USED_CHANNELS), (int32_t)0xFF000009);
    // Channel 0 is taken, so the lowest free one is 1, even though 3 is also in use.
    EXPECT_EQ(zavSoundGetFreeChannel(), 1);
    EXPECT_EQ(zavSoundChannelGetInt(3, ZAV_CHANNEL_PROP_STATUS), 1);
    EXPECT_EQ(zavSoundChannelGetInt(2, ZAV_CHANNEL_PROP_STATUS), 0);
}

TEST_F(Sound, AStereoCallbackBeforeAnyMonoOneInstallsNothing) {
    Start();
    zavCallback fn = [](void*, void*) { return 0; };
    EXPECT_EQ(zavSoundChannelRegister(2, ZAV_CHANNEL_CB_GEN_AUDIO_STEREO, fn, nullptr), ZAV_OK);
    // The registration above returned ZAV_OK although it installed nothing, so the result alone
    // cannot show this; the mixer field has to be read.
    EXPECT_EQ(mixer()->stereoGenCallback, nullptr);
    EXPECT_EQ(zavSoundChannelRegister(2, ZAV_CHANNEL_CB_GEN_AUDIO, fn, nullptr), ZAV_OK);
    EXPECT_EQ(zavSoundChannelRegister(2, ZAV_CHANNEL_CB_GEN_AUDIO_STEREO, fn, nullptr), ZAV_OK);
    EXPECT_NE(mixer()->stereoGenCallback, nullptr);
    // Channel -1 addresses all channels, and the call is accepted with type 99, although type 7 is
    // refused for a single channel.
    EXPECT_EQ(zavSoundChannelUnRegister(-1, 99), ZAV_OK);
    // Mixing zero frames makes the mixer take in the queued commands without writing any sample,
    // so the channel fields below are up to date. No play has started the output thread, so the
    // test can run the mixer itself.
    zavSoundGenerateAudio(mixer(), nullptr, 0);
    EXPECT_NE(mixer()->channels[2]->genAudioStereoCallback, nullptr) << "clearing all leaves the stereo one";
    EXPECT_EQ(mixer()->channels[2]->genAudioCallback, nullptr);
}

// ---- the output thread and ticks ------------------------------------------

TEST_F(Sound, TheFirstPlayStartsTheOutputAndVolumeZeroStopsIt) {
    Start();
    std::vector<int16_t> data = ramp(4800);
    EXPECT_EQ(g_zavSoundGlobals->threadRunning.load(), 0) << "no thread before any sound";
    ASSERT_EQ(zavSoundChannelPlay(0, data.data(), 4800, 1, 0), ZAV_OK);
    EXPECT_EQ(g_zavSoundGlobals->threadRunning.load(), 1);
    // The 4800 samples last about 436 ms at the default 11000 Hz, so the status has to be polled.
    EXPECT_TRUE(waitUntil([] { return zavSoundChannelGetInt(0, ZAV_CHANNEL_PROP_STATUS) == 0; }))
        << "the thread mixes the sound to its end";
    // The flag is checked straight after the call, so setting volume 0 must stop the thread before
    // it returns.
    zavSoundSetInt(ZAV_SOUND_PROP_VOLUME, 0);
    EXPECT_EQ(g_zavSoundGlobals->threadRunning.load(), 0);
    // Raising the volume restarts the thread even though the only sound has already ended.
    zavSoundSetInt(ZAV_SOUND_PROP_VOLUME, 256);
    EXPECT_EQ(g_zavSoundGlobals->threadRunning.load(), 1);
}

TEST_F(Sound, TicksAdvanceAStoppedOutputByAtMost100Ms) {
    Start();
    // Equal to the output rate, so one source sample is used per output frame and the cursor
    // distance can be read as time: 100 ms is 4800 samples.
    zavSoundSetInt(ZAV_SOUND_PROP_DEFAULT_FREQ, 48000);
    zavSoundSetInt(ZAV_SOUND_PROP_VOLUME, 0);
    std::vector<int16_t> data = ramp(48000 * 3 / 20);  // 150 ms
    const int64_t t0 = g_zavSoundGlobals->lastTickTime;
    ASSERT_EQ(zavSoundChannelPlay(1, data.data(), (int32_t)data.size(), 1, 0), ZAV_OK);
    zavSoundTick(t0 + 10);
    // The cursor is still null because the play is only queued; the mixer takes it in when it next
    // generates audio.
    EXPECT_EQ(mixer()->channels[1]->cursor.pos, nullptr) << "10 ms after the last tick nothing happens";
    zavSoundTick(t0 + 500);
    ASSERT_NE(mixer()->channels[1]->cursor.pos, nullptr);
    EXPECT_EQ(mixer()->channels[1]->cursor.pos - data.data(), 4800) << "500 ms later only 100 ms pass";
    // Of the 7200 samples, 2400 are left after the second tick. That is less than the 4800 one
    // tick may advance, so this tick ends the sound.
    zavSoundTick(t0 + 1000);
    EXPECT_EQ(zavSoundChannelGetInt(1, ZAV_CHANNEL_PROP_STATUS), 0);
}

TEST_F(Sound, SuspendStopsTheOutputAndResumeRestartsIt) {
    Start();
    std::vector<int16_t> data = ramp(48000);
    zavSoundResume();
    EXPECT_EQ(g_zavSoundGlobals->suspended, 0) << "resume without a suspend changes nothing";
    zavSoundSuspend();
    // Suspending counts only while the output runs. Nothing has been played yet, so there is
    // nothing for a later resume to restart.
    EXPECT_EQ(g_zavSoundGlobals->suspended, 0) << "suspending a stopped output changes nothing";
    ASSERT_EQ(zavSoundChannelPlay(0, data.data(), 48000, 0, 0), ZAV_OK);
    zavSoundSuspend();
    EXPECT_EQ(g_zavSoundGlobals->suspended, 1);
    EXPECT_EQ(g_zavSoundGlobals->threadRunning.load(), 0);
    // The play itself still succeeds while suspended; only the start of the thread waits for
    // zavSoundResume.
    ASSERT_EQ(zavSoundChannelPlay(1, data.data(), 48000, 0, 0), ZAV_OK);
    EXPECT_EQ(g_zavSoundGlobals->threadRunning.load(), 0) << "a play while suspended does not start the output";
    zavSoundResume();
    EXPECT_EQ(g_zavSoundGlobals->suspended, 0);
    EXPECT_EQ(g_zavSoundGlobals->threadRunning.load(), 1);
}

// Atomic because the mixing thread counts here while the test thread polls.
std::atomic<int> g_blockedCalls{0};
std::atomic<bool> g_release{false};
// Keeps the mixing thread inside the callback until g_release is set, so that nothing empties the
// command ring in the meantime.
int32_t blockingGen(void* record, void*) {
    g_blockedCalls++;
    while (!g_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ((zavSoundGenAudioInfo*)record)->numSamples;
}

TEST_F(Sound, AFullRingStallsOnceAndLaterCommandsAreDropped) {
    Start();
    std::vector<int16_t> data = ramp(100);
    ASSERT_EQ(zavSoundChannelRegister(0, ZAV_CHANNEL_CB_GEN_AUDIO, blockingGen, nullptr), ZAV_OK);
    ASSERT_EQ(zavSoundChannelPlay(0, data.data(), 100, 0, 0), ZAV_OK);
    // The ring must not be filled before the thread is held. A thread that still mixes would keep
    // draining the stops, and the stall might never come.
    ASSERT_TRUE(waitUntil([] { return g_blockedCalls.load() > 0; })) << "the mixing thread is held in the callback";
    // Each stop is two words: the ring holds fewer than 128 of them.
    for (int i = 0; i < 200 && !g_zavSoundGlobals->queueStalled; i++) EXPECT_EQ(zavSoundChannelStop(5), ZAV_OK);
    EXPECT_EQ(g_zavSoundGlobals->queueStalled, 1) << "a command that found no room for a second";
    // Taken after the stall. The 20 stops below return ZAV_OK either way, so only an unchanged
    // index shows that they were dropped.
    const int32_t written = mixer()->writeIndex.load();
    for (int i = 0; i < 20; i++) EXPECT_EQ(zavSoundChannelStop(5), ZAV_OK) << "dropped, still reported as done";
    EXPECT_EQ(mixer()->writeIndex.load(), written) << "nothing more was queued";
    // Has to come before the volume call, which waits for the mixing thread to end; in the other
    // order it would wait for a thread that cannot leave the callback.
    g_release = true;
    zavSoundSetInt(ZAV_SOUND_PROP_VOLUME, 0);
}

// ---- the output thread on failing devices ---------------------------------

TEST_F(Sound, WithoutAnOutputNoThreadStartsAndTicksKeepTime) {
    // Armed before Start because the output is opened while the sound module starts.
    zavFaultArm(ZAV_FAULT_PCM_DEVICE, ZAV_FAULT_FAIL, 1);
    Start();
    EXPECT_EQ(zavSoundGetInt(ZAV_SOUND_PROP_OUTPUT_FREQ), 0);
    std::vector<int16_t> data = ramp(100);
    // The play is accepted even with no output to hear it on, so an application sees no failure
    // here.
    EXPECT_EQ(zavSoundChannelPlay(0, data.data(), 100, 1, 0), ZAV_OK);
    EXPECT_EQ(g_zavSoundGlobals->threadRunning.load(), 0);
    EXPECT_EQ(g_zavSoundGlobals->outputStarted, 0);
}

TEST_F(Sound, WritesWithoutProgressAreBoundedAndStoppingReturns) {
    Start();
    std::vector<int16_t> data = ramp(48000);
    ASSERT_EQ(zavSoundChannelPlay(0, data.data(), 48000, 0, 0), ZAV_OK);
    // Armed only after the play, so the output opens normally and the running thread then meets
    // the failing writes. The sleep below gives it time to try several.
    zavFaultArm(ZAV_FAULT_PCM_WRITE, ZAV_FAULT_FAIL, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    zavSoundSetInt(ZAV_SOUND_PROP_VOLUME, 0);  // joins the thread
    EXPECT_EQ(g_zavSoundGlobals->threadRunning.load(), 0);
}

TEST_F(Sound, AFailedReopenFallsBackToAPacedSinkAndSoundsStillEnd) {
    const struct {
        const char* what;
        zavFaultPoint fault;
    } cases[] = {{"device gone", ZAV_FAULT_PCM_DEVICE}, {"device at another rate", ZAV_FAULT_PCM_RATE}};
    for (const auto& c : cases) {
        // Each round has its own device, so the loop calls SetUp, Start and TearDown itself. SetUp
        // repeats what the fixture has already done before the first round, which does no harm
        // because it only resets state.
        SetUp();
        Start();
        std::vector<int16_t> data = ramp(9600);
        zavSoundSetInt(ZAV_SOUND_PROP_DEFAULT_FREQ, 48000);
        ASSERT_EQ(zavSoundChannelPlay(0, data.data(), 9600, 2, 0), ZAV_OK);
        // The device is already open at this point, so the fault hits only the reopening that the
        // route change below brings about.
        zavFaultArm(c.fault, ZAV_FAULT_FAIL, 1);
        int32_t h = zavPpsOpen("/pps/services/audio/devices/default", ZAV_PPS_WRITE);
        ASSERT_GE(h, 0);
        const char text[] = "path::headset\n";
        // One byte less than the array, so the terminating zero is not written into the object.
        ASSERT_EQ(zavPpsWrite(h, text, sizeof text - 1), (int32_t)sizeof text - 1);
        zavPpsClose(h);
        EXPECT_TRUE(waitUntil([] { return zavSoundChannelGetInt(0, ZAV_CHANNEL_PROP_STATUS) == 0; })) << c.what;
        EXPECT_EQ(g_zavSoundGlobals->threadRunning.load(), 1) << c.what;
        zavFaultArm(c.fault, ZAV_FAULT_NONE, 0);
        TearDown();
        // TearDown leaves this flag alone. Without the reset, the fixture's own TearDown after the
        // last round would terminate a device that is already gone.
        started = false;
    }
}

TEST_F(Sound, TheMonoRetryClosesTheStereoAttempt) {
    // The output is initialised directly on a local block, with no device or thread running, so
    // the stream count changes only through the calls made here.
    zavSoundGlobals globals;
    memset((void*)&globals, 0, sizeof globals);
    // The later checks compare with this count, so streams that were open beforehand do not
    // matter.
    const int before = zavPcmOpenStreams();
    zavFaultArm(ZAV_FAULT_PCM_STEREO, ZAV_FAULT_FAIL, 1);
    // The second argument asks for stereo. The result is 0 for failure and 1 for success, the
    // reverse of the ZAV_OK convention used by the API calls.
    EXPECT_EQ(SND1_Init(&globals, 1), 0);
    zavFaultArm(ZAV_FAULT_PCM_STEREO, ZAV_FAULT_NONE, 0);
    EXPECT_EQ(zavPcmOpenStreams(), before) << "the refused stereo channel is closed";
    EXPECT_EQ(SND1_Init(&globals, 0), 1);
    EXPECT_EQ(globals.voices, 1);
    EXPECT_EQ(globals.samplesPerSecond, 48000);
    EXPECT_EQ(zavPcmOpenStreams(), before + 1);
    SND1_Shutdown();
    EXPECT_EQ(zavPcmOpenStreams(), before);
}

// ---- routes -----------------------------------------------------------------

TEST(SoundRoutes, TheRouteFollowsTheDefaultDeviceUnlessHdmiHasNoVoices) {
    // Each text lists objects, introduced by '@', with lines of name, encoding and value. An HDMI
    // default gives way to the path of "main" only when its channel count is 0: the first row
    // yields "speaker", the second keeps hdmi0. A path under another object does not count, a
    // carriage return is dropped, and a json value keeps its quotes.
    const struct {
        const char* text;
        const char* route;
    } cases[] = {
        {"@default\npath::/dev/snd/hdmi0\n@main\npath::speaker\n@hdmi\nnumchans:n:0\n", "speaker"},
        {"@default\npath::/dev/snd/hdmi0\n@main\npath::speaker\n@hdmi\nnumchans:n:2\n", "/dev/snd/hdmi0"},
        {"@default\npath::headset\n@main\npath::speaker\n", "headset"},
        {"@default\npath::\n", ""},
        {"@other\npath::nowhere\n@default\n-path\nnumchans::3\n", ""},
        {"@main\npath::x\r\n@default\npath:json:\"y\"\r\n", "\"y\""},
    };
    for (const auto& c : cases) {
        // A new parser for every text, so that a route found in one case cannot carry over into
        // the next.
        CPpsSoundRoutes r;
        r.Parse(c.text, strlen(c.text));
        EXPECT_STREQ(r.GetSoundOutputRoute(), c.route) << c.text;
    }
    CPpsSoundRoutes r;
    // A path of 400 characters has to be cut to 255 and still end in a zero for strlen.
    std::string longPath = "@default\npath::" + std::string(400, 'a') + "\n";
    r.Parse(longPath.data(), longPath.size());
    EXPECT_EQ(strlen(r.GetSoundOutputRoute()), 255u);
}

TEST_F(Sound, TheDeviceStartsOnTheSpeaker) {
    CPpsSoundRoutes r;
    ASSERT_EQ(r.Initialize(), 0);
    EXPECT_STREQ(r.GetSoundOutputRoute(), "speaker");
    // Starts as true so that the check below proves the call writes false, not merely that it left
    // the variable alone.
    bool updated = true;
    r.CheckForUpdate(&updated);
    EXPECT_FALSE(updated);
}

// ---- WAV sink and source ----------------------------------------------------

std::vector<uint8_t> readFile(const std::string& path) {
    // A file that cannot be opened gives an empty vector, which the callers catch through their
    // size checks.
    std::vector<uint8_t> b;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return b;
    int c;
    while ((c = fgetc(f)) != EOF) b.push_back((uint8_t)c);
    fclose(f);
    return b;
}

// The top byte is widened to unsigned before the shift, because shifting a value of 128 or more by
// 24 would not fit a signed int. The bytes 0x44, 0xAC, 0, 0 give 44100.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24; }

TEST_F(Sound, TheWavSinkHoldsTheMixedStreamWithCorrectSizes) {
    zavtest::WorkingFolder dir;
    ASSERT_TRUE(dir.enter("sound-wav"));
    const std::string path = dir.path() + "/out.wav";
    // Set before Start, which opens the output; SetUp had chosen the null backend.
    setenv("ZAV_AUDIO_BACKEND", "wav", 1);
    setenv("ZAV_AUDIO_WAV", path.c_str(), 1);
    Start();
    zavSoundSetInt(ZAV_SOUND_PROP_DEFAULT_FREQ, 48000);
    // Starts at -9000, so the first sample is not zero and the search below can find where the
    // sound begins after leading silence.
    std::vector<int16_t> data = ramp(3000, -9000);
    ASSERT_EQ(zavSoundChannelPlay(4, data.data(), 3000, 1, 0), ZAV_OK);
    ASSERT_TRUE(waitUntil([] { return zavSoundChannelGetInt(4, ZAV_CHANNEL_PROP_STATUS) == 0; }));
    // Stops the thread before the file is read, so that no block is being written meanwhile.
    zavSoundSetInt(ZAV_SOUND_PROP_VOLUME, 0);
    std::vector<uint8_t> wav = readFile(path);
    ASSERT_GE(wav.size(), 44u);
    // The RIFF size leaves out its own 8 bytes and the data size leaves out the whole 44-byte
    // header. With a single block of 4096 bytes the file has 4140 bytes and the fields hold 4132
    // and 4096.
    EXPECT_EQ(le32(&wav[4]), wav.size() - 8);
    EXPECT_EQ(le32(&wav[40]), wav.size() - 44);
    EXPECT_EQ(le32(&wav[24]), 48000u);
    EXPECT_EQ(wav[22], 1);
    EXPECT_EQ((wav.size() - 44) % 4096, 0u) << "whole blocks";
    std::vector<int16_t> pcm((wav.size() - 44) / 2);
    memcpy(pcm.data(), &wav[44], pcm.size() * 2);
    size_t first = 0;
    while (first < pcm.size() && pcm[first] == 0) first++;
    ASSERT_LE(first + data.size(), pcm.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), pcm.begin() + (long)first)) << "same rate, full volume";
    // The rest of the last blocks has to be silence; a repeated or leftover piece of the sound
    // would show up here.
    for (size_t i = first + data.size(); i < pcm.size(); i++) ASSERT_EQ(pcm[i], 0) << i;
}

// Two playback streams at once (the mixer's and the media renderer's) are
// mixed into the one file, as a device mixes them: not laid one block after
// the other.
TEST_F(Sound, TheWavSinkMixesStreamsOpenAtOnce) {
    zavtest::WorkingFolder dir;
    ASSERT_TRUE(dir.enter("sound-wav-two"));
    const std::string path = dir.path() + "/out.wav";
    setenv("ZAV_AUDIO_BACKEND", "wav", 1);
    setenv("ZAV_AUDIO_WAV", path.c_str(), 1);
    // SetUp reset the service while the null backend was selected, so it is reset again now that
    // the environment names the wav one. This test opens streams itself and never calls Start.
    zavPcmReset();
    auto open = [](zavPcm** h) {
        zavPcmChannelParams p;
        memset(&p, 0, sizeof p);
        p.channel = ZAV_PCM_CHANNEL_PLAYBACK;
        p.mode = 1;
        p.interleave = 1;
        p.format = ZAV_PCM_FORMAT_S16_LE;
        p.rate = 48000;
        p.voices = 2;
        // In bytes: 480 frames of two 16-bit voices, the same 10 ms as one write below.
        p.fragmentSize = 1920;
        ASSERT_EQ(zavPcmOpenPreferred(h, ZAV_PCM_CHANNEL_PLAYBACK), 0);
        ASSERT_EQ(zavPcmChannelParamsSet(*h, &p), 0);
        ASSERT_EQ(zavPcmPrepare(*h, ZAV_PCM_CHANNEL_PLAYBACK), 0);
    };
    zavPcm *a = nullptr, *b = nullptr;
    open(&a);
    open(&b);
    ASSERT_STREQ(zavPcmBackendName(), "wav");
    const int kFrames = 480;  // 10 ms
    std::vector<int16_t> one(kFrames * 2, 1000), two(kFrames * 2, 30000), three(kFrames * 2, -7);
    // a: two blocks; b starts after a's first block and writes two more.
    ASSERT_EQ(zavPcmWrite(a, one.data(), kFrames * 4), kFrames * 4);
    // This stream starts at the end of what the file holds, block 1, and not at the beginning. The
    // next write of a falls on the same block, giving 30000 + 1000 = 31000, and the last write of
    // b lands alone in block 2.
    ASSERT_EQ(zavPcmWrite(b, two.data(), kFrames * 4), kFrames * 4);
    ASSERT_EQ(zavPcmWrite(a, one.data(), kFrames * 4), kFrames * 4);
    ASSERT_EQ(zavPcmWrite(b, three.data(), kFrames * 4), kFrames * 4);
    zavPcmClose(a);
    zavPcmClose(b);
    std::vector<uint8_t> wav = readFile(path);
    ASSERT_EQ(wav.size(), 44u + 3u * kFrames * 4) << "three blocks of time, not four";
    EXPECT_EQ(le32(&wav[40]), wav.size() - 44);
    std::vector<int16_t> pcm((wav.size() - 44) / 2);
    memcpy(pcm.data(), &wav[44], pcm.size() * 2);
    const int16_t expected[3] = {1000, 31000, -7};  // a alone, a + b, b alone
    for (size_t i = 0; i < pcm.size(); i++) ASSERT_EQ(pcm[i], expected[i / (kFrames * 2)]) << i;
    // Sums beyond 16 bits saturate, both ways.
    zavPcmReset();
    open(&a);
    open(&b);
    // Same layout as above: block 0 holds 30000 alone, block 1 gets 30000 twice and would be
    // 60000, and block 2 gets -32000 twice and would be -64000. The last two must stop at 32767
    // and -32768 instead of wrapping.
    std::vector<int16_t> low(kFrames * 2, -32000);
    ASSERT_EQ(zavPcmWrite(a, two.data(), kFrames * 4), kFrames * 4);
    ASSERT_EQ(zavPcmWrite(b, two.data(), kFrames * 4), kFrames * 4);  // b begins at the end
    ASSERT_EQ(zavPcmWrite(a, two.data(), kFrames * 4), kFrames * 4);
    ASSERT_EQ(zavPcmWrite(b, low.data(), kFrames * 4), kFrames * 4);
    ASSERT_EQ(zavPcmWrite(a, low.data(), kFrames * 4), kFrames * 4);
    zavPcmClose(a);
    zavPcmClose(b);
    wav = readFile(path);
    ASSERT_EQ(wav.size(), 44u + 3u * kFrames * 4);
    // Reads the first value of a block: a block is 1920 bytes, so block 1 starts at byte 44 + 1920
    // = 1964.
    auto at = [&](int block) { return (int16_t)(wav[44 + 4 * kFrames * block] | wav[45 + 4 * kFrames * block] << 8); };
    EXPECT_EQ(at(0), 30000);
    EXPECT_EQ(at(1), 32767);
    EXPECT_EQ(at(2), -32768);
}

// Builds a WAV file in memory with settings that can be made wrong on purpose. The byte rate and
// frame size assume two bytes per sample whatever bits says, so the 8-bit case differs from a good
// file only in its bits field.
std::vector<uint8_t> wavBytes(int rate, int voices, const std::vector<int16_t>& samples, int bits = 16,
                              bool dataFirst = false) {
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
    };
    auto u16 = [&](uint32_t v) { b.push_back((uint8_t)v), b.push_back((uint8_t)(v >> 8)); };
    auto fmt = [&] {
        b.insert(b.end(), {'f', 'm', 't', ' '});
        u32(16), u16(1), u16((uint32_t)voices), u32((uint32_t)rate), u32((uint32_t)(rate * voices * 2));
        u16((uint32_t)voices * 2), u16((uint32_t)bits);
    };
    auto data = [&] {
        b.insert(b.end(), {'d', 'a', 't', 'a'});
        u32((uint32_t)samples.size() * 2);
        for (int16_t s : samples) u16((uint16_t)s);
    };
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size stays 0, and the good cases are still expected to parse, so the parser must
    // not depend on it.
    u32(0);
    b.insert(b.end(), {'W', 'A', 'V', 'E'});
    // Its length is 3, but four bytes follow because chunks are padded to an even size. A parser
    // that skips only three bytes would miss the format chunk after it.
    b.insert(b.end(), {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0});  // an odd chunk, padded
    if (dataFirst) data(), fmt();
    else fmt(), data();
    return b;
}

TEST(SoundWavInput, OnlySixteenBitPcmIsRead) {
    const std::vector<int16_t> s = {1, -2, 3, -4};
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
        int32_t frames, voices;
    } cases[] = {
        {"mono", wavBytes(8000, 1, s), true, 4, 1},
        {"stereo", wavBytes(44100, 2, s), true, 2, 2},
        {"8-bit", wavBytes(8000, 1, s, 8), false, 0, 0},
        {"data before format", wavBytes(8000, 1, s, 16, true), false, 0, 0},
        {"not RIFF", std::vector<uint8_t>(40, 'x'), false, 0, 0},
        {"cut inside the format", [&] {
             std::vector<uint8_t> b = wavBytes(8000, 1, s);
             // The RIFF header and the LIST chunk take 12 bytes each, so the format chunk starts
             // at 24. Thirty bytes keep its name and only half of its length field.
             b.resize(30);
             return b;
         }(), false, 0, 0},
        {"data longer than the file", [&] {
             std::vector<uint8_t> b = wavBytes(8000, 1, s);
             // The chunk still declares 8 bytes but only 6 remain. The parser has to count what is
             // there, three mono frames, and accept the file.
             b.resize(b.size() - 2);
             return b;
         }(), true, 3, 1},
    };
    for (const Case& c : cases) {
        const uint8_t* data = nullptr;
        int32_t frames = 0, voices = 0, rate = 0;
        std::string error;
        EXPECT_EQ(zavPcmParseWav(c.bytes.data(), c.bytes.size(), &data, &frames, &voices, &rate, error) == 0, c.ok)
            << c.what << ": " << error;
        if (c.ok) {
            EXPECT_EQ(frames, c.frames) << c.what;
            EXPECT_EQ(voices, c.voices) << c.what;
        }
    }
}

TEST(SoundWavInput, AFileLongerThanTenMinutesAt48kIsRefused) {
    std::vector<int16_t> in(20000, 1);
    int16_t* out = nullptr;
    int32_t frames = 0;
    // At 1 Hz these frames last 20000 seconds, or 960 million output frames, while ten minutes are
    // 28.8 million. The refusal must also leave the output pointer null.
    EXPECT_EQ(zavPcmConvertTo48kStereo(in.data(), 20000, 1, 1, &out, &frames), 1) << "20000 frames at 1 Hz";
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(zavPcmConvertTo48kStereo(in.data(), 20000, 1, 8000, &out, &frames), 0);
    // 20000 frames at 8000 Hz last 2.5 seconds, which is 120000 frames at 48000 Hz.
    EXPECT_EQ(frames, 120000);
    delete[] out;
}

TEST(SoundWavInput, ConversionTo48kStereo) {
    // In the 24000 Hz case each input frame yields two: the sample and the midpoint to the next.
    // The last sample has no successor, so its midpoint is taken with the first one: (100 + 0) / 2
    // = 50. With three voices, each group of three keeps its first two.
    const struct {
        const char* what;
        std::vector<int16_t> in;
        int32_t voices, rate;
        std::vector<int16_t> out;
    } cases[] = {
        {"48000 stereo is kept", {1, 2, 3, 4}, 2, 48000, {1, 2, 3, 4}},
        {"mono goes to both voices", {5, -6}, 1, 48000, {5, 5, -6, -6}},
        {"24000 is interpolated, the end leaning on the start", {0, 100}, 1, 24000, {0, 0, 50, 50, 100, 100, 50, 50}},
        {"extra voices are dropped", {1, 2, 3, 4, 5, 6}, 3, 48000, {1, 2, 4, 5}},
    };
    for (const auto& c : cases) {
        int16_t* out = nullptr;
        int32_t frames = 0;
        ASSERT_EQ(zavPcmConvertTo48kStereo(c.in.data(), (int32_t)c.in.size() / c.voices, c.voices, c.rate, &out,
                                           &frames),
                  0);
        // The frame count is per pair of voices, so the buffer holds twice as many values. The
        // caller owns it and frees it with delete[].
        EXPECT_EQ(std::vector<int16_t>(out, out + frames * 2), c.out) << c.what;
        delete[] out;
    }
}

// ---- recording --------------------------------------------------------------

std::vector<int16_t> g_received;
std::vector<int32_t> g_pieces;
// Copies the samples during the call and keeps the size of each delivery, so tests can check both
// the content and how it was cut up.
int32_t collect(void* record, void*) {
    zavSoundRecordInfo* info = (zavSoundRecordInfo*)record;
    g_received.insert(g_received.end(), info->samples, info->samples + info->numSamples);
    g_pieces.push_back(info->numSamples);
    return 0;
}

int32_t recordError() { return zavSoundRecordGetError(); }

TEST_F(Sound, RecordingRefusalsAndStates) {
    Start();
    zavSoundRecordInit();
    // One rate is refused for its size: 48000 * 4096 / (48000 * 4096 + 1) is below 1 and would
    // truncate to a step of 0, with which a conversion could not advance through its input.
    struct Case {
        const char* what;
        std::function<int32_t()> call;
        int32_t result, error;
    } idle[] = {
        {"stop while idle", [] { return zavSoundRecordStop(); }, 1, ZAV_SOUNDRECORD_ERROR_WRONG_STATE},
        {"start without a callback", [] { return zavSoundRecordStart(nullptr, nullptr); }, 1,
         ZAV_SOUNDRECORD_ERROR_ARGUMENT},
        {"rate 0", [] { return zavSoundRecordSetInt(ZAV_SOUNDRECORD_PROP_SAMPLE_RATE, 0); }, 1,
         ZAV_SOUNDRECORD_ERROR_ARGUMENT},
        {"rate -22050", [] { return zavSoundRecordSetInt(ZAV_SOUNDRECORD_PROP_SAMPLE_RATE, -22050); }, 1,
         ZAV_SOUNDRECORD_ERROR_ARGUMENT},
        {"a rate whose step would be 0", [] { return zavSoundRecordSetInt(3, 48000 * 4096 + 1); }, 1,
         ZAV_SOUNDRECORD_ERROR_ARGUMENT},
        {"property 5", [] { return zavSoundRecordGetInt(5); }, -1, ZAV_SOUNDRECORD_ERROR_ARGUMENT},
        {"flag stored as 0 or 1", [] { return zavSoundRecordSetInt(ZAV_SOUNDRECORD_PROP_FLAG, 7); }, 0, 0},
    };
    for (const Case& c : idle) {
        recordError();
        EXPECT_EQ(c.call(), c.result) << c.what;
        EXPECT_EQ(recordError(), c.error) << c.what;
    }
    EXPECT_EQ(zavSoundRecordGetInt(ZAV_SOUNDRECORD_PROP_SAMPLE_RATE), 44100);
    EXPECT_EQ(zavSoundRecordGetInt(ZAV_SOUNDRECORD_PROP_FLAG), 1);
    EXPECT_EQ(zavSoundRecordGetInt(ZAV_SOUNDRECORD_PROP_VOLUME), 256);
    EXPECT_EQ(zavSoundRecordGetInt(ZAV_SOUNDRECORD_PROP_AVAILABLE), 1);

    // The capture rate itself, so no conversion changes the fragment length and each delivery can
    // be compared with 1024.
    ASSERT_EQ(zavSoundRecordSetInt(ZAV_SOUNDRECORD_PROP_SAMPLE_RATE, 48000), 0);
    g_received.clear();
    g_pieces.clear();
    ASSERT_EQ(zavSoundRecordStart(collect, nullptr), 0);
    EXPECT_EQ(zavSoundRecordStart(collect, nullptr), 1);
    EXPECT_EQ(recordError(), ZAV_SOUNDRECORD_ERROR_WRONG_STATE);
    // The rate is fixed while a recording runs; a change is refused with the wrong-state error,
    // not the argument error.
    EXPECT_EQ(zavSoundRecordSetInt(ZAV_SOUNDRECORD_PROP_SAMPLE_RATE, 22050), 1);
    EXPECT_EQ(recordError(), ZAV_SOUNDRECORD_ERROR_WRONG_STATE);
    EXPECT_EQ(zavSoundRecordGetInt(ZAV_SOUNDRECORD_PROP_RECORDING), 1);
    EXPECT_TRUE(waitUntil([] { return g_pieces.size() >= 2; }));
    EXPECT_EQ(zavSoundRecordStop(), 0);
    for (int32_t n : g_pieces) EXPECT_EQ(n, 1024) << "at 48000 Hz each fragment arrives whole";
    zavSoundRecordTerminate();
}

// Feeds in to the recorder by hand, without a device, and returns what the callback received. The
// splits are ascending offsets at which the input is cut: {1, 2, 3} on 5000 samples gives blocks
// of 1, 1, 1 and 4997. An empty list delivers everything at once.
std::vector<int16_t> convert(int32_t rate, const std::vector<int16_t>& in, const std::vector<size_t>& splits) {
    memset(&g_recorder, 0, sizeof g_recorder);
    zavSoundRecordSetGlobals_internal(&g_recorder);
    zavSoundRecordInit();
    // Set after zavSoundRecordInit, which puts in its own default rate.
    g_recorder.sampleRate = rate;
    g_recorder.callback = collect;
    g_received.clear();
    size_t at = 0;
    std::vector<int16_t> copy = in;
    for (size_t s : splits) {
        zavSoundRecordGotData(copy.data() + at, (int32_t)(s - at), 48000);
        at = s;
    }
    zavSoundRecordGotData(copy.data() + at, (int32_t)(copy.size() - at), 48000);
    return g_received;
}

TEST(SoundRecordDelivery, CapturedBlocksJoinWithoutSeamsAtEveryRate) {
    std::vector<int16_t> in(5000);
    // Neighbouring samples differ widely, so a sample lost, repeated or shifted at a cut changes
    // the converted result.
    for (size_t i = 0; i < in.size(); i++) in[i] = (int16_t)((i * 7919) % 60000 - 30000);
    for (int32_t rate : {8000, 11025, 16000, 22050, 24000, 32000, 44100, 96000}) {
        // The uncut conversion is the reference. The splits include one-sample blocks and a last
        // block of one sample, where the converter has to carry its position across several calls.
        std::vector<int16_t> whole = convert(rate, in, {});
        for (const std::vector<size_t>& splits :
             {std::vector<size_t>{1024, 2048, 3072, 4096}, {1, 2, 3}, {13, 1500, 1501, 4999}, {7, 9, 4000}}) {
            EXPECT_EQ(convert(rate, in, splits), whole) << rate << " Hz split at " << splits[0];
        }
    }
}

TEST_F(Sound, ANewRecordingStartsWithoutTheLastOnesCarry) {
    zavSoundRecordInit();
    std::vector<int16_t> a(1000, 12000), b(1000, -5000);
    g_recorder.sampleRate = 22050;
    g_recorder.callback = collect;
    // What b alone gives from a fresh start.
    g_received.clear();
    // The reference is taken on a recorder that has seen no earlier data. Input a is 12000 and b
    // is -5000, so anything carried over from a would show in the first values.
    zavSoundRecordGotData(b.data(), (int32_t)b.size(), 48000);
    const std::vector<int16_t> fresh = g_received;
    // At 22050 Hz each output covers about 2.18 input samples, so these lengths end at different
    // points within a step.
    for (size_t cut : {999u, 998u, 997u, 500u}) {
        memset(&g_recorder, 0, sizeof g_recorder);
        zavSoundRecordInit();
        ASSERT_EQ(zavSoundRecordSetInt(ZAV_SOUNDRECORD_PROP_SAMPLE_RATE, 22050), 0);
        // Starting and stopping installs the callback; afterwards the test can deliver blocks by
        // hand with no capture running.
        ASSERT_EQ(zavSoundRecordStart(collect, nullptr), 0);
        ASSERT_EQ(zavSoundRecordStop(), 0);
        zavSoundRecordGotData(a.data(), (int32_t)cut, 48000);  // a block that ended mid-step
        // This second start is what has to discard the remainder left by the block of a.
        ASSERT_EQ(zavSoundRecordStart(collect, nullptr), 0);
        ASSERT_EQ(zavSoundRecordStop(), 0);
        // Cleared after the stop, so anything the device delivered between start and stop does not
        // count.
        g_received.clear();
        zavSoundRecordGotData(b.data(), (int32_t)b.size(), 48000);
        EXPECT_EQ(g_received, fresh) << "previous block of " << cut;
    }
}

}  // namespace

namespace {

// ---- the alsa backend -------------------------------------------------------

int32_t openAndWrite(zavPcm** h, int32_t voices) {
    // Returns -1 when opening fails, -2 when the setup fails, and otherwise the bytes taken, 12288
    // for three full blocks. After -2 the stream is still open and the caller has to close it.
    if (zavPcmOpenPreferred(h, ZAV_PCM_CHANNEL_PLAYBACK) != 0) return -1;
    zavPcmChannelParams p;
    memset(&p, 0, sizeof p);
    p.channel = ZAV_PCM_CHANNEL_PLAYBACK;
    p.format = ZAV_PCM_FORMAT_S16_LE;
    p.rate = 48000;
    p.voices = voices;
    p.fragmentSize = ZAV_PCM_MAX_FRAGMENT;
    if (zavPcmChannelParamsSet(*h, &p) != 0 || zavPcmPrepare(*h, ZAV_PCM_CHANNEL_PLAYBACK) != 0) return -2;
    std::vector<int16_t> block(2048, 1000);
    int32_t total = 0;
    for (int i = 0; i < 3; i++) total += zavPcmWrite(*h, block.data(), 4096);
    return total;
}

TEST(SoundAlsa, TheNullDeviceTakesBlocksAndAMissingOneFallsBackToNull) {
    // Both rows expect the name "alsa": a missing device changes where the blocks go but not the
    // name of the chosen backend.
    const struct {
        const char* device;
        const char* backend;  // what runs
    } cases[] = {{"null", "alsa"}, {"zav-no-such-device", "alsa"}};
    for (const auto& c : cases) {
        zavPcmReset();
        setenv("ZAV_AUDIO_BACKEND", "alsa", 1);
        setenv("ZAV_ALSA_DEVICE", c.device, 1);
        zavPcm* h = nullptr;
        const int32_t written = openAndWrite(&h, 1);
        // Only the "null" device may be skipped for a failed setup. For the missing device, -2
        // fails the check below, because the fallback has to take the blocks.
        if (written == -2 && strcmp(c.device, "null") == 0) {
            if (h) zavPcmClose(h);
            GTEST_SKIP() << "ALSA's \"null\" device cannot be set up for 48000 Hz 16-bit here";
        }
        EXPECT_EQ(written, 3 * 4096) << c.device << ": three blocks taken (by ALSA, or by the null sink instead)";
        EXPECT_STREQ(zavPcmBackendName(), c.backend) << c.device;
        if (h) zavPcmClose(h);
        // Capture from the same device: ALSA when it opens, silence otherwise; either way whole fragments.
        zavPcm* cap = nullptr;
        ASSERT_EQ(zavPcmOpenPreferred(&cap, ZAV_PCM_CHANNEL_CAPTURE), 0) << c.device;
        zavPcmChannelParams p;
        memset(&p, 0, sizeof p);
        p.channel = ZAV_PCM_CHANNEL_CAPTURE;
        p.format = ZAV_PCM_FORMAT_S16_LE;
        p.rate = 48000;
        p.voices = 2;
        p.fragmentSize = ZAV_PCM_MAX_FRAGMENT;
        ASSERT_EQ(zavPcmChannelParamsSet(cap, &p), 0) << c.device;
        ASSERT_EQ(zavPcmPrepare(cap, ZAV_PCM_CHANNEL_CAPTURE), 0);
        // 2048 values are 1024 stereo frames, or 4096 bytes, the amount the read has to return in
        // full.
        std::vector<int16_t> in(2048);
        EXPECT_EQ(zavPcmRead(cap, in.data(), 4096), 4096) << c.device;
        zavPcmClose(cap);
    }
    unsetenv("ZAV_ALSA_DEVICE");
    unsetenv("ZAV_AUDIO_BACKEND");
    zavPcmReset();
}

TEST(SoundPcm, AnUnknownBackendNameRunsNull) {
    zavPcmReset();
    setenv("ZAV_AUDIO_BACKEND", "speakers", 1);
    // No stream is open here; asking for the name is enough to make the choice. The reset at the
    // end drops it again for later tests.
    EXPECT_STREQ(zavPcmBackendName(), "null");
    unsetenv("ZAV_AUDIO_BACKEND");
    zavPcmReset();
}

}  // namespace

namespace {

// ---- application callbacks that misbehave ------------------------------------

int32_t g_genResult = 0;
int g_genCalls = 0;
// Fills exactly the block it was given and then returns whatever g_genResult says, without ever
// setting endSample. Only the returned count is wrong, so the test covers how the mixer handles
// that number.
int32_t misbehavingGen(void* record, void*) {
    g_genCalls++;
    zavSoundGenAudioInfo* info = (zavSoundGenAudioInfo*)record;
    for (int32_t i = 0; i < info->numSamples; i++) info->target[i] = 1000;
    return g_genResult;
}

TEST(SoundCallbacks, AGenerateResultOutsideTheBlockIsClampedAndNothingEndsTheBlock) {
    const struct {
        const char* what;
        int32_t result;
        int maxCalls;
    } cases[] = {
        {"more than asked for", 100000, 1},
        {"negative", -5, 1},
        {"nothing, without saying the sound ended", 0, 1},
    };
    for (const auto& c : cases) {
        // Runs the mixer on the test's own thread, without a device, so the plain globals need no
        // locking.
        CAudioMixer* m = new CAudioMixer();
        m->InitForTest(48000, false);
        int16_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        m->SetGenAudioCallback(0, misbehavingGen, nullptr, false);
        m->PlaySample(data, data + 8, 0, 0, 0);
        g_genResult = c.result;
        g_genCalls = 0;
        // The 16 values past the 256 frames show whether the mixer trusted a result of 100000 and
        // wrote beyond the block.
        std::vector<int16_t> block(256 + 16, 0x5A5A);
        zavSoundGenerateAudio(m, block.data(), 256);
        // For a result of 0 this guards against an endless loop: the callback made no progress and
        // did not report an end, so asking again would bring the same answer.
        EXPECT_LE(g_genCalls, c.maxCalls) << c.what << ": the block ends instead of asking again and again";
        for (size_t i = 256; i < block.size(); i++) EXPECT_EQ(block[i], 0x5A5A) << c.what << ": past the block";
        m->Shutdown();
        delete m;
    }
}

}  // namespace
