// The PCM playback channel of the sound thread, over the PCM service.
#include "platform/qnx/zavSoundOutput.h"

#include <string.h>

#include "stdlib/YtStdlib.h"

namespace {
// Writes that make no progress are tried this many times before the block is given up.
const int kMaxStalledWrites = 4;
}  // namespace

// Forgets the handle without closing it, so an open channel must go through Close. A null handle
// is what marks the output as closed.
void CSoundOutput::ClearSate() {
    handle = nullptr;
    memset(&info, 0, sizeof info);
    memset(&setup, 0, sizeof setup);
    memset(&status, 0, sizeof status);
    voices = 0;
}

void CSoundOutput::Close() {
    if (handle) zavPcmClose(handle);
    ClearSate();
}

int CSoundOutput::OpenPreferred(int v, int rate) {
    Close();
    if (zavPcmOpenPreferred(&handle, ZAV_PCM_CHANNEL_PLAYBACK) != 0) {
        // Whatever the failed open left here must not be taken for an open channel by IsOpen or
        // Close.
        handle = nullptr;
        return 1;
    }
    return Initialize(v, rate);
}

int CSoundOutput::OpenFromDeviceName(const char* name, int v, int rate) {
    Close();
    if (zavPcmOpenName(&handle, name, ZAV_PCM_CHANNEL_PLAYBACK) != 0) {
        handle = nullptr;
        return 1;
    }
    return Initialize(v, rate);
}

// Needs the handle that either open call has just stored. The limits are read first because the
// fragment size comes from them, then the parameters are set and the channel prepared.
int CSoundOutput::Initialize(int v, int rate) {
    memset(&info, 0, sizeof info);
    info.channel = ZAV_PCM_CHANNEL_PLAYBACK;
    bool ok = zavPcmChannelInfoGet(handle, &info) == 0;
    if (ok) {
        zavPcmChannelParams p;
        memset(&p, 0, sizeof p);
        p.channel = ZAV_PCM_CHANNEL_PLAYBACK;
        p.mode = 1;
        p.interleave = 1;
        p.format = ZAV_PCM_FORMAT_S16_LE;
        p.rate = rate;
        p.voices = v;
        p.startMode = 2;
        p.stopMode = 1;
        p.fragmentSize = info.maxFragmentSize;
        p.fragmentsMin = 2;
        p.fragmentsMax = 3;
        strlcpy(p.subchannelName, "Quorvanta PCM output", sizeof p.subchannelName);
        ok = zavPcmChannelParamsSet(handle, &p) == 0 && zavPcmPrepare(handle, ZAV_PCM_CHANNEL_PLAYBACK) == 0;
    }
    if (ok) {
        // Read back after the parameters are set, so GetFrequency gives the rate the channel
        // reports, which may differ from the one requested.
        memset(&setup, 0, sizeof setup);
        setup.channel = ZAV_PCM_CHANNEL_PLAYBACK;
        ok = zavPcmChannelSetupGet(handle, &setup) == 0;
    }
    if (!ok) {
        Close();  // a half-set-up channel is not kept
        return 1;
    }
    voices = v;
    return 0;
}

// Counts bytes, not samples. If 4096 bytes are given and 1024 accepted, offset moves to 1024, the
// channel is checked and prepared, and the next write offers 3072.
int CSoundOutput::Write(const int16_t* data, int bytes, const std::atomic<uint8_t>* running) {
    if (!handle) return 1;
    int offset = 0;
    int stalled = 0;
    while (offset < bytes) {
        const int n = zavPcmWrite(handle, (const uint8_t*)data + offset, bytes - offset);
        if (n == bytes - offset) return 0;
        if (n > 0) {
            // Any progress resets the count, so only the fourth fruitless write in a row gives up.
            // The running flag is looked at only when a write makes no progress, and may be null.
            offset += n;
            stalled = 0;
        } else if (++stalled >= kMaxStalledWrites || (running && !running->load())) {
            return 1;
        }
        memset(&status, 0, sizeof status);
        status.channel = ZAV_PCM_CHANNEL_PLAYBACK;
        if (zavPcmChannelStatusGet(handle, &status) != 0) return 1;
        // Any state other than ready or underrun ends the write with a failure instead of another
        // prepare.
        if (status.state != ZAV_PCM_STATE_READY && status.state != ZAV_PCM_STATE_UNDERRUN) return 1;
        if (zavPcmPrepare(handle, ZAV_PCM_CHANNEL_PLAYBACK) != 0) return 1;
    }
    return 0;
}
