// The capture channel of recording: 48000 Hz stereo fragments read on a
// thread of their own, the left voice handed to the recorder.
#include <errno.h>
#include <string.h>

#include <atomic>

#include "device/zavThread.h"
#include "memory/zavMemory.h"
#include "services/pcm/zavPcm.h"
#include "sound/zavSound_platform.h"
#include "stdlib/YtStdlib.h"

namespace {

// Opens the preferred capture channel and runs a thread that reads fragments from it and passes
// them to the sink as mono. Start fills in the handle, fragment size and sink before the thread
// exists, so the thread finds them ready. A handle that is not null means capture is on, and
// another start is refused until stop has cleared the flag, joined the thread and closed the
// channel.
zavPcm* g_captureHandle = nullptr;
zavPlatformThread* g_captureThread = nullptr;
int32_t g_fragmentSize = 0;
std::atomic<uint8_t> g_capturing{0};
zavSoundCaptureSink g_sink = nullptr;

void* captureThread(void*) {
    int16_t* buffer = (int16_t*)zavMallocOS((size_t)g_fragmentSize, 0);
    if (!buffer) return nullptr;
    while (g_capturing.load()) {
        const int32_t n = zavPcmRead(g_captureHandle, buffer, g_fragmentSize);
        if (n == -EAGAIN) continue;
        // An error ends the thread but leaves the channel open, so stop must still be called
        // before a new start.
        if (n < 0) break;
        // A frame is two 16-bit voices, 4 bytes, so 1024 bytes hold 256 frames.
        const int32_t frames = n / 4;
        // Works in place because the read index is never behind the write index: frames 0, 1 and 2
        // come from samples 0, 2 and 4.
        for (int32_t i = 0; i < frames; i++) buffer[i] = buffer[2 * i];
        // The second look at the flag drops a fragment that arrived while stop was being asked
        // for. The sink runs on this thread, and the next read reuses the buffer.
        if (frames > 0 && g_capturing.load()) g_sink(buffer, frames, 48000);
    }
    zavFreeOS(buffer);
    return nullptr;
}

void closeChannel() {
    if (g_captureHandle) zavPcmClose(g_captureHandle);
    g_captureHandle = nullptr;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

int32_t zavSoundRecordStartCapture_platform(zavSoundCaptureSink sink) {
    if (!sink || g_captureHandle) return 1;
    if (zavPcmOpenPreferred(&g_captureHandle, ZAV_PCM_CHANNEL_CAPTURE) != 0) {
        g_captureHandle = nullptr;
        return 1;
    }
    zavPcmChannelInfo info;
    memset(&info, 0, sizeof info);
    info.channel = ZAV_PCM_CHANNEL_CAPTURE;
    zavPcmChannelParams p;
    memset(&p, 0, sizeof p);
    p.channel = ZAV_PCM_CHANNEL_CAPTURE;
    p.mode = 1;
    p.interleave = 1;
    p.format = ZAV_PCM_FORMAT_S16_LE;
    p.rate = 48000;
    p.voices = 2;
    p.startMode = 2;
    p.stopMode = 1;
    p.fragmentsMin = p.fragmentsMax = 2;
    zavPcmChannelSetup setup;
    memset(&setup, 0, sizeof setup);
    setup.channel = ZAV_PCM_CHANNEL_CAPTURE;
    bool ok = zavPcmChannelInfoGet(g_captureHandle, &info) == 0;
    if (ok) {
        p.fragmentSize = info.maxFragmentSize;
        // The sink is told 48000 whatever happens, so any other rate is refused here, as is a
        // fragment too small for one frame.
        ok = zavPcmChannelParamsSet(g_captureHandle, &p) == 0 && zavPcmPrepare(g_captureHandle, ZAV_PCM_CHANNEL_CAPTURE) == 0 &&
             zavPcmChannelSetupGet(g_captureHandle, &setup) == 0 && setup.rate == 48000 && setup.fragmentSize >= 4;
    }
    if (!ok) {
        closeChannel();
        return 1;
    }
    g_fragmentSize = setup.fragmentSize;
    g_sink = sink;
    g_capturing.store(1);
    g_captureThread = zavThreadCreate_platform(captureThread, nullptr, 0, nullptr);
    if (!g_captureThread) {
        g_capturing.store(0);
        closeChannel();
        return 1;
    }
    return 0;
}

void zavSoundRecordStopCapture_platform(void) {
    g_capturing.store(0);
    // The thread reads from the handle, so it must have ended before the channel is closed.
    // Calling this from the sink would make the thread wait for itself.
    if (g_captureThread) zavThreadJoin_platform(g_captureThread, nullptr);
    g_captureThread = nullptr;
    closeChannel();
}

ZAV_EXTERN_C_END
