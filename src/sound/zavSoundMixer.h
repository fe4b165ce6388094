// The software mixer: 24 PCM channels mixed into one 16-bit stream with
// 12-bit fractional positions, 8-bit volumes and saturation. Application
// threads queue commands into a lock-free ring; the mixing side (the output
// thread, or the application thread inside the sound tick while the output
// is stopped) drains the ring and mixes one block at a time.
#ifndef ZAV_SOUND_MIXER_H
#define ZAV_SOUND_MIXER_H

#include <atomic>

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

// The block of channel fields the resampler reads and writes.
typedef struct SampleCursor {
    int16_t* pos;        // next sample; null: the channel is idle
    int16_t* loopStart;  // where a repeat restarts
    int16_t* end;        // one past the last sample
    int32_t repeatsLeft;
    int32_t frac;  // 0..4095 between pos[0] and pos[1]
    int32_t step;  // advance per output sample in 1/4096 of an input sample
    int16_t volume;  // 0..256
    int16_t carrySample;
    int16_t carryPending;  // the next output interpolates from carrySample into pos[0]
} SampleCursor;

// Produces up to count values of one channel into out (written, or added with
// saturation when mix is nonzero); sets *endReached to 1 when the data ran out.
int32_t GenerateAudioFast(int16_t* out, int32_t count, int32_t mix, int32_t* endReached, SampleCursor* cursor);

// Records handed to application callbacks; applications read them by offset.
typedef struct zavSoundGenAudioInfo {
    int32_t channel;
    int16_t* target;
    int32_t numSamples;
    int32_t mix;
    int16_t* origStart;
    int32_t origNumSamples;
    int32_t reserved;
    uint8_t endSample;
    uint8_t stereo;
} zavSoundGenAudioInfo;

typedef struct zavSoundEndOfSampleInfo {
    int32_t channel;
    int32_t repeatsLeft;
    int16_t* newData;
    int32_t newNumSamples;
} zavSoundEndOfSampleInfo;

#if defined(ZAV_ARM)
static_assert(offsetof(zavSoundGenAudioInfo, target) == 4, "target");
static_assert(offsetof(zavSoundGenAudioInfo, numSamples) == 8, "numSamples");
static_assert(offsetof(zavSoundGenAudioInfo, mix) == 12, "mix");
static_assert(offsetof(zavSoundGenAudioInfo, origStart) == 16, "origStart");
static_assert(offsetof(zavSoundGenAudioInfo, origNumSamples) == 20, "origNumSamples");
static_assert(offsetof(zavSoundGenAudioInfo, endSample) == 28, "endSample");
static_assert(offsetof(zavSoundGenAudioInfo, stereo) == 29, "stereo");
static_assert(sizeof(zavSoundEndOfSampleInfo) == 16, "end-of-sample record");
static_assert(offsetof(zavSoundEndOfSampleInfo, newData) == 8, "newData");
static_assert(offsetof(zavSoundEndOfSampleInfo, newNumSamples) == 12, "newNumSamples");
#endif

typedef int32_t (*zavSoundCallback)(void* record, void* userData);

class CAudioMixer;

// Module record (slot 12).
typedef struct zavSoundGlobals {
    void (*generate)(void* context, int16_t* out, int32_t count);
    void* generateContext;
    uint8_t suspended;
    uint8_t stereo;
    int32_t samplesPerSecond;
    int64_t lastTickTime;
    uint8_t queueStalled;
    uint8_t outputStarted;
    std::atomic<uint8_t> threadRunning;
    int32_t voices;
    CAudioMixer* mixer;
} zavSoundGlobals;

extern zavSoundGlobals* g_zavSoundGlobals;

// Drains the ring, then mixes count samples (frames in stereo) when out is given.
void zavSoundGenerateAudio(void* mixer, int16_t* out, int32_t count);

// The output layer under the mixer (platform).
int32_t SND1_Init(zavSoundGlobals* globals, int32_t stereo);
void SND1_Start(void);
void SND1_Stop(void);
void SND1_Tick(void);
void SND1_Shutdown(void);
int32_t SND1_GetSamplesPerSecond(void);

// Sound API entry points the mixer uses.
void zavSoundStart(void);
void zavSoundStop(void);
void zavSoundTick(int64_t now);

ZAV_EXTERN_C_END

enum {
    MIXCMD_PLAY = 0,
    MIXCMD_STOP = 1,
    MIXCMD_STOP_ALL = 2,
    MIXCMD_SET_VOLUME = 3,
    MIXCMD_APPLY_VOLUMES = 4,
    MIXCMD_IGNORED = 5,
    MIXCMD_PAUSE = 6,
    MIXCMD_RESUME = 7,
    MIXCMD_PAUSE_ALL = 8,
    MIXCMD_RESUME_ALL = 9,
    MIXCMD_SET_RATE = 10,
    MIXCMD_SET_END_CALLBACK = 11,
    MIXCMD_SET_GEN_CALLBACK = 12,
    MIXCMD_SET_GEN_STEREO_CALLBACK = 13,
    MIXCMD_SET_STOP_CALLBACK = 14,
    MIXCMD_CLEAR_CALLBACKS = 18,
};
constexpr uint32_t MIXCMD_END = 0x12345678u;

// One ring word holds a pointer: 32 bits in the product, wider on the build machine.
typedef uintptr_t zavMixWord;

enum { ZAV_SOUND_NUM_CHANNELS = 24, ZAV_SOUND_MAX_CHANNELS = 32, ZAV_SOUND_RING_WORDS = 256 };

class CChannelPCM {
public:
    explicit CChannelPCM(int32_t slot);

    void New();
    void SetRate(int32_t rate, int32_t step);
    void Start(int16_t* start, int16_t* end, int32_t repeats, int16_t* loopStart);
    void Stop();
    void Pause();
    void Resume();
    static void SetFadingValue(int32_t v);
    static int32_t g_fadingValue;

    // 1 to keep playing, 0 when the channel stopped.
    int32_t HandleEndOfSample(int16_t* out, int32_t count, int32_t mix, int32_t stereo);
    // 0 when all count samples were filled and the channel plays on, 1 when it ended.
    int32_t GenerateAudioInternal(int16_t* out, int32_t count, int32_t mix, int32_t stereo);
    // 1 when it wrote into out, 0 when out was left untouched.
    int32_t GenerateAudio(int16_t* out, int32_t count, int32_t mix, int32_t stereo);

    zavSoundCallback endSampleCallback;
    void* endSampleUserData;
    zavSoundCallback genAudioCallback;
    void* genAudioUserData;
    zavSoundCallback genAudioStereoCallback;
    void* genAudioStereoUserData;
    void* stopUserData;
    zavSoundCallback stopCallback;
    int16_t apiVolume;
    int32_t index;
    int16_t pendingVolume;
    SampleCursor cursor;
    int16_t paused;
    int32_t userValue;
    int32_t rate;
    int32_t repeatForever;
    int16_t fadeCounter;
    uint8_t fadeIn;
    uint8_t stopPending;
    int32_t fadeSampleCount;

private:
    void callStop();
};

class CAudioMixer {
public:
    CAudioMixer();
    void Init();
    void Shutdown();

    void SetDefaultRecordedRate(int32_t rate);
    int32_t GetDefaultRecordedRate() const { return defaultRate; }
    int32_t GetOutputRate() const { return outputRate; }
    int32_t GetFreeChannel() const;
    int32_t PlaySample(int16_t* start, int16_t* end, int32_t repeats, int32_t channel, int32_t loopFrom);
    void SetVolume(int32_t volume, int32_t channel);
    void SetRate(int32_t rate, int32_t channel);
    void SetMasterVolume(int32_t volume);
    int32_t PauseAllChannels();
    int32_t ResumeAllChannels();
    int32_t StopAllChannels();
    int32_t SetGenAudioCallback(int32_t channel, zavSoundCallback fn, void* userData, bool stereo);

    int32_t PushCommand1(int32_t code, int32_t words, int32_t channel);
    int32_t PushCommand(int32_t channel, int32_t code);
    int32_t PushCommand(int32_t channel, int32_t code, zavMixWord a, zavMixWord b);
    // Writes word k (1-based after the header) of the command PushCommand1 reserved.
    void PutWord(int32_t k, zavMixWord w) { ring[(writeIndex.load(std::memory_order_relaxed) + k) & 255] = w; }
    void Commit(int32_t words);
    void ProcessCommands();
    void GenerateAudio(int16_t* out, int32_t count);

    // The stereo output flag, as the output was opened (tests set it directly).
    bool IsStereo() const;
    // Used by tests of the mixing side without an output layer.
    void InitForTest(int32_t rate, bool stereo);

    CChannelPCM* channels[ZAV_SOUND_MAX_CHANNELS];
    std::atomic<uint32_t> usedMask;
    std::atomic<uint32_t> pendingMask;
    int32_t masterVolume;
    int32_t volScale;
    int32_t rateRecip;
    int32_t outputRate;
    int32_t numChannels;
    zavSoundCallback stereoGenCallback;
    zavSoundCallback monoGenCallback;
    int32_t defaultRate;
    int16_t* monoScratch;
    int32_t monoScratchSize;
    zavMixWord ring[ZAV_SOUND_RING_WORDS];
    std::atomic<int32_t> readIndex;
    std::atomic<int32_t> writeIndex;

private:
    void createChannels();
    int32_t stepFor(int32_t rate) const;
    bool testStereo = false;
    bool testMode = false;
};

#endif
