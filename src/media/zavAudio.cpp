// Compressed audio: codec detection, the play calls, properties, callbacks.
#include "media/zavAudio.h"

#include <string.h>

#include "config/zavConfig.h"
#include "core/zavError.h"
#include "core/zavGlobals.h"
#include "device/zavCallbacks.h"
#include "device/zavDevice.h"
#include "file/zavFile.h"
#include "media/zavMedia.h"
#include "media/zavVideo.h"

namespace {

// Storage for the module's state. The code reaches it through g_zavAudioGlobals, which is null
// while the module is down.
zavAudioGlobals g_record;

bool ready() { return zavDeviceIsInitialised(ZAV_MODULE_AUDIO) != 0 && g_zavAudioGlobals; }

// Records the error and returns ZAV_FAIL, so that a caller can refuse in one statement.
zavResult fail(int32_t code) {
    zavErrorSet_internal(ZAV_ID_AUDIO, code, 1);
    return ZAV_FAIL;
}

bool startsWith(const uint8_t* b, uint32_t n, const char* text) {
    const uint32_t len = (uint32_t)strlen(text);
    // The length is tested first, so a short buffer is not read past its end.
    return n >= len && memcmp(b, text, len) == 0;
}

// Busy flag and audio-stop mark for the length of a play call.
struct PlayScope {
    zavMediaStopMark mark;
    PlayScope() {
        g_zavMediaBusy = 1;
        zavMediaStopMarkSet(&mark);
    }
    ~PlayScope() {
        zavMediaStopMarkRestore(&mark);
        g_zavMediaBusy = 0;
    }
};

// The codec of an open file: its first 32 bytes, else its container.
int32_t detectFile(zavFile* f) {
    uint8_t head[32];
    const uint32_t n = zavFileRead(head, 1, sizeof head, f);
    int32_t codec = zavAudioDetectCodec(head, n);
    if (codec != 0) return codec;
    // The header read moved the position, and the container parser is to start at the beginning of
    // the file.
    zavFileSeek(f, 0, ZAV_FILE_SEEK_SET);
    int32_t container = 0, videoCodec = 0, audioCodec = 0;
    zavVideoGetFileFormat(f, &container, &videoCodec, &audioCodec);
    if (audioCodec == ZAV_VIDEO_CODEC_AMR) return ZAV_AUDIO_CODEC_AMR;
    // Both AAC variants map to the one audio codec. Any other track gives 0, which supported()
    // refuses.
    if (audioCodec == ZAV_VIDEO_CODEC_AAC_3GPP || audioCodec == ZAV_VIDEO_CODEC_AAC) return ZAV_AUDIO_CODEC_AAC;
    return 0;
}

// One track plays at a time, audio or video.
void stopVideo() {
    zavInternalCallBegin();
    zavVideoStop();
    zavInternalCallEnd();
}

zavBool supported(int32_t codec) {
    static const char* const keys[] = {nullptr,
                                       "WinMobAudioSupportMIDI",
                                       "WinMobAudioSupportMP3",
                                       "WinMobAudioSupportAAC",
                                       "WinMobAudioSupportAACPLUS",
                                       "WinMobAudioSupportQCP",
                                       "WinMobAudioSupportPCM",
                                       "WinMobAudioSupportSPF",
                                       "WinMobAudioSupportAMR"};
    static const int defaults[] = {0, 0, 1, 1, 1, 0, 1, 0, 0};
    // Both tables are indexed by the codec number, and entry 0 has no key, so the range is checked
    // before the lookup. A new codec needs an entry in each table and a higher bound here.
    if (codec <= 0 || codec > ZAV_AUDIO_CODEC_AMR) return 0;
    return zavConfigGetBool(keys[codec], defaults[codec]) ? 1 : 0;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

zavAudioGlobals* g_zavAudioGlobals = nullptr;

int32_t zavAudioDetectCodec(const uint8_t* b, uint32_t n) {
    if (!b) return 0;
    if (startsWith(b, n, "#!AMR\n")) return ZAV_AUDIO_CODEC_AMR;
    if (startsWith(b, n, "ADIF")) return ZAV_AUDIO_CODEC_AAC;
    if (startsWith(b, n, "ID3")) return ZAV_AUDIO_CODEC_MP3;
    if (startsWith(b, n, "MThd")) return ZAV_AUDIO_CODEC_MIDI;
    if (startsWith(b, n, "MMMD")) return ZAV_AUDIO_CODEC_SPF;
    // Bytes 4 to 7 hold the RIFF chunk size, which varies and is skipped; 16 bytes are needed
    // because the compared text ends at 8 + 8.
    if (n >= 16 && startsWith(b, n, "RIFF") && !memcmp(b + 8, "WAVEfmt ", 8)) return ZAV_AUDIO_CODEC_PCM;
    if (n >= 16 && startsWith(b, n, "RIFF") && !memcmp(b + 8, "QLCMfmt ", 8)) return ZAV_AUDIO_CODEC_QCP;
    // A bare MPEG frame header: these second bytes are Layer III of MPEG-1 (0xFA, 0xFB) and MPEG-2
    // (0xF2, 0xF3), each with and without a checksum.
    if (n >= 2 && b[0] == 0xFF && (b[1] == 0xF2 || b[1] == 0xF3 || b[1] == 0xFA || b[1] == 0xFB))
        return ZAV_AUDIO_CODEC_MP3;
    // An ADTS header: the mask requires the sync bits and layer 0 but ignores the version and
    // checksum bits. For FF F1 50, 0xF1 & 0xF6 is 0xF0, 0x50 is below 0xC0 and 0x50 & 0x3C is
    // 0x10, so it is AAC. An MP3 header cannot match, as 0xFB & 0xF6 is 0xF2.
    if (n >= 3 && b[0] == 0xFF && (b[1] & 0xF6) == 0xF0 && b[2] < 0xC0 && (b[2] & 0x3C) != 0)
        return ZAV_AUDIO_CODEC_AAC;
    return 0;
}

zavResult zavAudioInit(void) {
    zavInitGlobals(ZAV_GLOBALS_AUDIO, &g_record, sizeof g_record);
    zavAudioGlobals* g = &g_record;
    g->volumeDefault = zavConfigGet("AudioVolDefault", 256);
    g->volScale = zavConfigGet("AudioVolScale", 100);
    g->numChannels = 1;
    g->lastVolume = -1;
    g->repeatsLeft = -1;
    // Published before the platform part starts and withdrawn if that fails, so that ready() stays
    // false after a failed start.
    g_zavAudioGlobals = g;
    if (zavAudioInit_platform() != ZAV_OK) {
        g_zavAudioGlobals = nullptr;
        return ZAV_FAIL;
    }
    for (int i = 0; i < ZAV_AUDIO_MAX_CHANNELS; i++) {
        g->volume[i] = g->volumeDefault;
        g->scaledVolume[i] = g->volumeDefault;
    }
    g->initialised = 1;
    return ZAV_OK;
}

void zavAudioTerminate(void) {
    if (!g_zavAudioGlobals) return;
    // The platform part ends first, while the record and the pointer to it are still valid. A
    // second call finds the pointer null and does nothing.
    zavAudioTerminate_platform();
    zavFreeGlobals(ZAV_GLOBALS_AUDIO, &g_record, sizeof g_record);
    g_zavAudioGlobals = nullptr;
}

void zavAudioTick(int64_t now) {
    (void)now;
    if (g_zavAudioGlobals) zavAudioTick_platform();
}

void zavAudioSuspend(void) {
    zavAudioGlobals* g = g_zavAudioGlobals;
    // A track the application paused itself is not playing here, so it is not marked and
    // zavAudioDoResume leaves it paused.
    if (!g || zavAudioGetStatus_platform() != ZAV_AUDIO_PLAYING) return;
    g->suspendedWhilePlaying = 1;
    zavAudioPause_platform();
}

void zavAudioDoResume(void) {
    zavAudioGlobals* g = g_zavAudioGlobals;
    if (!g || !g->suspendedWhilePlaying) return;
    g->suspendedWhilePlaying = 0;
    zavAudioResume_platform();
}

// Queues the stop callback under ZAV_ID_AUDIO, the same identifier that zavAudioRegister uses,
// with a 4-byte zero as its data.
void zavAudioDidStop(void) {
    int32_t zero = 0;
    zavCallbacksEnqueue(ZAV_ID_AUDIO, ZAV_AUDIO_CB_STOP, &zero, sizeof zero, 0, 0, nullptr, nullptr);
}

void zavAudioStop(void) {
    if (!ready()) {
        fail(ZAV_AUDIO_ERROR_NOT_READY);
        return;
    }
    zavMediaStopMark mark;
    zavMediaStopMarkSet(&mark);
    zavAudioStop_platform();
    zavMediaStopMarkRestore(&mark);
}

zavResult zavAudioPlay(const char* file, int32_t repeatCount) {
    if (!ready()) return fail(ZAV_AUDIO_ERROR_NOT_READY);
    if (g_zavMediaBusy) return fail(ZAV_AUDIO_ERROR_WRONG_STATE);
    PlayScope scope;
    // The current track stops before the argument is looked at, so a call that then fails still
    // ends it. Video is stopped only after the checks below have passed.
    zavAudioStop_platform();
    if (!file) return fail(ZAV_AUDIO_ERROR_ARGUMENT);
    // An address goes to the platform as it stands: no path is resolved and no codec is detected.
    // The prefix test is case-sensitive.
    if (!strncmp(file, "http://", 7) || !strncmp(file, "https://", 8)) {
        if (strlen(file) >= sizeof g_zavAudioGlobals->trackPath) return fail(ZAV_AUDIO_ERROR_ARGUMENT);
        stopVideo();
        return zavAudioPlay_platform(file, repeatCount);
    }
    char system[1024];
    const char* path = system;
    zavErrorDisable();
    const zavResult resolved = zavFileGetSystemPath(system, file, ZAV_FILE_ACCESS_R, sizeof system, ZAV_ID_AUDIO);
    zavErrorEnable();
    // A name without a system path may still open through the file layer. If it does, the name
    // itself is handed to the platform in place of a path.
    if (resolved != ZAV_OK) {
        zavErrorDisable();
        zavFile* probe = zavFileOpen(file, "rb");
        zavErrorEnable();
        if (!probe) return ZAV_FAIL;
        zavFileClose(probe);
        path = file;
    }
    // A longer path would not fit the field a repeat plays again.
    if (strlen(path) >= sizeof g_zavAudioGlobals->trackPath) return fail(ZAV_AUDIO_ERROR_ARGUMENT);
    zavErrorDisable();
    zavFile* f = zavFileOpen(file, "rb");
    zavErrorEnable();
    if (!f) return fail(ZAV_AUDIO_ERROR_FILE);
    // Detection uses its own handle, closed before playing starts; the platform gets the path, not
    // the open file.
    const int32_t codec = detectFile(f);
    zavFileClose(f);
    if (!supported(codec)) return fail(ZAV_AUDIO_ERROR_UNSUPPORTED_FORMAT);
    stopVideo();
    return zavAudioPlay_platform(path, repeatCount);
}

zavResult zavAudioPlayFromBuffer(const void* data, uint32_t length, int32_t repeatCount) {
    if (!ready()) return fail(ZAV_AUDIO_ERROR_NOT_READY);
    if (g_zavMediaBusy) return fail(ZAV_AUDIO_ERROR_WRONG_STATE);
    PlayScope scope;
    // Must come before the write below: an earlier buffer's track plays from the same temporary
    // file.
    zavAudioStop_platform();
    // 32 bytes is what detectFile reads as the header; the upper limit keeps the cast to int32_t
    // from going negative.
    if (!data || length < 32 || length > 0x7FFFFFFFu) return fail(ZAV_AUDIO_ERROR_ARGUMENT);
    zavFile* mem = zavFileOpenFromMemory((void*)data, (int32_t)length);
    if (!mem) return fail(ZAV_AUDIO_ERROR_FILE);
    const int32_t codec = detectFile(mem);
    zavFileClose(mem);
    if (!supported(codec)) return fail(ZAV_AUDIO_ERROR_UNSUPPORTED_FORMAT);
    stopVideo();
    char system[1024];
    // The platform plays from a path, so the data is written to a file. The path length is checked
    // before anything is written.
    if (zavFileGetSystemPath(system, "zavaudio.tmp", ZAV_FILE_ACCESS_W, sizeof system, ZAV_ID_AUDIO) != ZAV_OK ||
        strlen(system) >= sizeof g_zavAudioGlobals->trackPath)
        return fail(ZAV_AUDIO_ERROR_FILE);
    zavSysFile out;
    memset(&out, 0, sizeof out);
    if (zavFileOpen_platform(&out, system, ZAV_FILE_ACCESS_W, (zavFilePermissions)0) != ZAV_OK)
        return fail(ZAV_AUDIO_ERROR_FILE);
    uint32_t written = 0;
    // A write may take only part of the data: for 1000 bytes it can take 600, then 400. An error
    // or a write of nothing ends the loop, and the comparison after the close turns that into a
    // failure.
    while (written < length) {
        const int32_t n = zavFileWrite_platform(&out, (const uint8_t*)data + written, length - written);
        if (n <= 0) break;
        written += (uint32_t)n;
    }
    zavFileClose_platform(&out);
    if (written != length) return fail(ZAV_AUDIO_ERROR_FILE);
    return zavAudioPlay_platform(system, repeatCount);
}

zavResult zavAudioPause(void) {
    if (!ready()) return fail(ZAV_AUDIO_ERROR_NOT_READY);
    if (zavAudioGetStatus_platform() != ZAV_AUDIO_PLAYING) return fail(ZAV_AUDIO_ERROR_WRONG_STATE);
    return zavAudioPause_platform();
}

zavResult zavAudioResume(void) {
    if (!ready()) return fail(ZAV_AUDIO_ERROR_NOT_READY);
    if (zavAudioGetStatus_platform() != ZAV_AUDIO_PAUSED) return fail(ZAV_AUDIO_ERROR_WRONG_STATE);
    // The application has taken over, so a later zavAudioDoResume must not resume a track that it
    // may have paused again.
    g_zavAudioGlobals->suspendedWhilePlaying = 0;
    return zavAudioResume_platform();
}

zavBool zavAudioIsPlaying(void) {
    if (!ready()) {
        fail(ZAV_AUDIO_ERROR_NOT_READY);
        return 0;
    }
    return zavAudioGetStatus_platform() == ZAV_AUDIO_PLAYING ? 1 : 0;
}

int32_t zavAudioGetInt(int32_t property) {
    // Answered before the ready test, so that asking whether audio is available sets no error when
    // it is not.
    if (property == ZAV_AUDIO_PROP_AVAILABLE) return ready() ? 1 : 0;
    if (!ready()) {
        fail(ZAV_AUDIO_ERROR_NOT_READY);
        return -1;
    }
    zavAudioGlobals* g = g_zavAudioGlobals;
    switch (property) {
        case ZAV_AUDIO_PROP_VOLUME: return g->volume[g->channel];
        case ZAV_AUDIO_PROP_STATUS: return zavAudioGetStatus_platform();
        case ZAV_AUDIO_PROP_POSITION: {
            // The platform's position is asked for only while a track is playing or paused;
            // otherwise the answer is 0.
            const int32_t s = zavAudioGetStatus_platform();
            return s == ZAV_AUDIO_PLAYING || s == ZAV_AUDIO_PAUSED ? zavAudioGetPosition_platform() : 0;
        }
        case ZAV_AUDIO_PROP_VOLUME_DEFAULT: return g->volumeDefault;
        case ZAV_AUDIO_PROP_CHANNEL: return g->channel;
        case ZAV_AUDIO_PROP_NUM_CHANNELS: return g->numChannels;
        case 7: return g->initialised ? 0 : 1;
        case 9: return 0;
        default: fail(ZAV_AUDIO_ERROR_ARGUMENT); return -1;
    }
}

zavResult zavAudioSetInt(int32_t property, int32_t value) {
    if (!ready()) return fail(ZAV_AUDIO_ERROR_NOT_READY);
    zavAudioGlobals* g = g_zavAudioGlobals;
    if (property == ZAV_AUDIO_PROP_VOLUME) {
        // Values outside 0..256 are clamped, not refused. The scaled volume applies AudioVolScale
        // as a percentage: a scale of 50 and a value of 200 give 100. The product is formed in 64
        // bits so that a large scale cannot overflow it.
        if (value < 0) value = 0;
        if (value > 256) value = 256;
        g->volume[g->channel] = value;
        g->scaledVolume[g->channel] = (int32_t)((int64_t)g->volScale * value / 100);
        zavAudioSendVolume_platform();
        return ZAV_OK;
    }
    // zavAudioInit sets numChannels to 1, so 0 is then the only channel accepted. A channel out of
    // range and an unknown property get the same argument error.
    if (property == ZAV_AUDIO_PROP_CHANNEL && value >= 0 && value < g->numChannels) {
        g->channel = value;
        return ZAV_OK;
    }
    return fail(ZAV_AUDIO_ERROR_ARGUMENT);
}

zavBool zavAudioIsCodecSupported(int32_t codec) {
    if (!ready()) return 0;
    // Codec 0 is a valid question with the answer 0; only numbers outside the range set an error.
    // A module that is not ready also answers 0, without an error.
    if (codec < 0 || codec > ZAV_AUDIO_CODEC_AMR) {
        fail(ZAV_AUDIO_ERROR_ARGUMENT);
        return 0;
    }
    return supported(codec);
}

int32_t zavAudioGetError(void) { return zavErrorGet(ZAV_ID_AUDIO); }
const char* zavAudioGetErrorString(void) { return ""; }

zavResult zavAudioRegister(uint32_t id, zavCallback function, void* userData) {
    if (!ready()) return fail(ZAV_AUDIO_ERROR_NOT_READY);
    return zavCallbacksRegister(ZAV_ID_AUDIO, ZAV_AUDIO_CALLBACK_COUNT, id, function, userData, 0);
}

zavResult zavAudioUnRegister(uint32_t id, zavCallback function) {
    if (!ready()) return fail(ZAV_AUDIO_ERROR_NOT_READY);
    return zavCallbacksUnRegister(ZAV_ID_AUDIO, ZAV_AUDIO_CALLBACK_COUNT, (int32_t)id, (void*)function, 0);
}

ZAV_EXTERN_C_END
