// Compressed audio on the media renderer: the "<pid>_audio" context with
// one audio output, status under the audio lock, the tick that ends and
// repeats tracks.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "device/zavThread_platform.h"
#include "media/zavAudio.h"
#include "media/zavMedia.h"
#include "services/media/zavMmr.h"
#include "stdlib/YtStdlib.h"

namespace {

// These three handles and the lock are shared by every call below. A successful
// zavAudioInit_platform fills them; an init that fails before the end sets the connection and
// context back to null.
zavMmrConnection* g_Connection = nullptr;
zavMmrContext* g_Context = nullptr;
int32_t g_OutputID = -1;
// Held while status, repeatsLeft and trackPath change. It is created once and kept by
// zavAudioTerminate_platform, so a later init reuses it; null means init has never succeeded.
zavPlatformLock* g_AudioLock = nullptr;

// Ties the lock to a scope, so the early returns in pause, resume and tick release it too.
struct Locked {
    Locked() { zavThreadLockAcquire_platform(g_AudioLock, -1); }
    ~Locked() { zavThreadLockRelease_platform(g_AudioLock); }
};

zavAudioGlobals* G() { return g_zavAudioGlobals; }

// Under the lock: stopped, renderer stopped and input detached.
void stopLocked() {
    G()->status = ZAV_AUDIO_STOPPED;
    zavMmrStop(g_Context);
    zavMmrInputDetach(g_Context);
}

// Under the lock: the track again. False when the renderer refused it.
bool playLocked(const char* path) {
    // A refusal only marks the track stopped. Telling the application is left to the caller: the
    // tick raises zavAudioDidStop, while zavAudioPlay_platform returns ZAV_FAIL instead.
    if (zavMediaPlay(g_Context, path) != ZAV_OK) {
        G()->status = ZAV_AUDIO_STOPPED;
        return false;
    }
    G()->status = ZAV_AUDIO_PLAYING;
    return true;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

zavResult zavAudioInit_platform(void) {
    g_Connection = zavMmrConnect("zav");
    if (!g_Connection) {
        fprintf(stderr, "media: mmr_connect failed: no renderer\n");
        return ZAV_FAIL;
    }
    char name[32];
    // The process id keeps the context names of two running processes apart; process 4711 gets
    // "4711_audio".
    YtSnprintf(name, sizeof name, "%d_audio", (int)getpid());
    g_Context = zavMmrContextCreate(g_Connection, name, 0, 0700);
    if (!g_Context) {
        fprintf(stderr, "media: mmr_context_create failed\n");
        zavMmrDisconnect(g_Connection);
        g_Connection = nullptr;
        return ZAV_FAIL;
    }
    g_OutputID = zavMmrOutputAttach(g_Context, "audio:default", "audio");
    if (g_OutputID < 0) {
        // The error is reported before the cleanup because the call still needs the context.
        zavMediaHandleErr(g_Context, "mmr_context_attach");
        zavMmrContextDestroy(g_Context);
        zavMmrDisconnect(g_Connection);
        g_Context = nullptr;
        g_Connection = nullptr;
        return ZAV_FAIL;
    }
    // Makes the next zavAudioSendVolume_platform send its level even if it equals the one sent
    // before this init.
    G()->lastVolume = -1;
    if (!g_AudioLock) g_AudioLock = zavThreadLockCreate_platform();
    return ZAV_OK;
}

void zavAudioTerminate_platform(void) {
    if (g_Context) zavMmrContextDestroy(g_Context);
    if (g_Connection) zavMmrDisconnect(g_Connection);
    g_Context = nullptr;
    g_Connection = nullptr;
    g_OutputID = -1;
}

zavResult zavAudioPlay_platform(const char* systemPath, int32_t repeatCount) {
    zavAudioGlobals* g = G();
    {
        Locked l;
        // repeatsLeft counts the plays after this one, with -1 for endless. A repeatCount of 3
        // stores 2: the tick replays at 2 and at 1, then stops at 0, giving three plays. A count
        // of 0 stores -1.
        g->repeatsLeft = repeatCount == 0 ? -1 : repeatCount - 1;
        // The tick replays from this copy, so the caller's string need not outlive the call.
        strlcpy(g->trackPath, systemPath, sizeof g->trackPath);
        if (!playLocked(g->trackPath)) return ZAV_FAIL;
    }
    return ZAV_OK;
}

void zavAudioStop_platform(void) {
    bool stopped = false;
    {
        Locked l;
        // A track already stopped is left alone, so a second stop raises no second
        // zavAudioDidStop.
        if (G()->status == ZAV_AUDIO_PLAYING || G()->status == ZAV_AUDIO_PAUSED) {
            stopLocked();
            stopped = true;
        }
    }
    // Raised after the lock is released, so that its handler can call functions here that take the
    // lock.
    if (stopped) zavAudioDidStop();
}

zavResult zavAudioPause_platform(void) {
    Locked l;
    // Speed 0 halts the track with its input still attached, which lets resume continue with speed
    // 1000, the normal rate. The status changes only once the renderer has accepted the speed.
    if (zavMmrSpeedSet(g_Context, 0) != 0) {
        zavMediaHandleErr(g_Context, "pause");
        return ZAV_FAIL;
    }
    G()->status = ZAV_AUDIO_PAUSED;
    return ZAV_OK;
}

zavResult zavAudioResume_platform(void) {
    Locked l;
    if (zavMmrSpeedSet(g_Context, 1000) != 0) {
        zavMediaHandleErr(g_Context, "resume");
        return ZAV_FAIL;
    }
    G()->status = ZAV_AUDIO_PLAYING;
    return ZAV_OK;
}

int32_t zavAudioGetStatus_platform(void) {
    // Checked before locking, since status may be asked for before init has created the lock.
    if (!g_AudioLock || !G()) return ZAV_AUDIO_STOPPED;
    Locked l;
    return G()->status;
}

int32_t zavAudioGetPosition_platform(void) {
    char text[32];
    if (zavMediaGetString("audio", "position", "position", text, sizeof text) != ZAV_OK) return 0;
    return (int32_t)atol(text);
}

void zavAudioSendVolume_platform(void) {
    zavAudioGlobals* g = G();
    const int32_t v = g->scaledVolume[0];
    if (v == g->lastVolume) return;
    Locked l;
    // Remembered only on success, so a refused level is sent again at the next call.
    if (zavMediaSetVolume(g_Context, g_OutputID, zavMediaVolumeLevel(v)) == ZAV_OK) g->lastVolume = v;
}

void zavAudioTick_platform(void) {
    if (!g_AudioLock) return;
    bool ended = false;
    {
        Locked l;
        zavAudioGlobals* g = G();
        // A paused track is also not "playing" to the renderer; returning here keeps it from being
        // taken for one that ended.
        if (g->status != ZAV_AUDIO_PLAYING) return;
        char state[32];
        const bool read = zavMediaGetString("audio", "state", "state", state, sizeof state) == ZAV_OK;
        // Past this point, any state other than "error", or one that could not be read, counts as
        // the end of a play and goes on to the repeat logic.
        if (read && !strcmp(state, "playing")) return;
        if (read && !strcmp(state, "error")) {
            // A renderer failure ends the track for good: playing it again
            // would fail again at every tick.
            char why[256] = "";
            zavMediaGetString("audio", "state", "error", why, sizeof why);
            fprintf(stderr, "media: track stopped by a renderer error: %s\n", why[0] ? why : "unknown");
            stopLocked();
            ended = true;
        } else if (g->repeatsLeft == -1) {
            ended = !playLocked(g->trackPath);
        } else if (g->repeatsLeft-- <= 0) {
            stopLocked();
            ended = true;
        } else {
            ended = !playLocked(g->trackPath);
        }
    }
    if (ended) zavAudioDidStop();
}

ZAV_EXTERN_C_END
