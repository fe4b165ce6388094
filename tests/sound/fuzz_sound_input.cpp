// Outside input of the sound module: a microphone WAV file (parsed and
// converted to the 48000 Hz stereo capture) and the audio-device objects'
// text (parsed into the output route). The first byte chooses which.
#include <stddef.h>
#include <stdint.h>

#include <string>

#include "platform/qnx/zavSoundOutput.h"
#include "services/pcm/zavPcm_backend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1) {
        CPpsSoundRoutes routes;
        routes.Parse((const char*)data + 1, size - 1);
        (void)routes.GetSoundOutputRoute();
        return 0;
    }
    const uint8_t* pcm = nullptr;
    int32_t frames = 0, voices = 0, rate = 0;
    std::string error;
    if (zavPcmParseWav(data + 1, size - 1, &pcm, &frames, &voices, &rate, error) != 0) return 0;
    // Keep the conversion small: the file's first frames only, at most a
    // million frames once converted (the runtime refuses beyond ten minutes).
    if (frames > 4096) frames = 4096;
    if ((int64_t)frames * 48000 / rate > (1 << 20)) return 0;
    int16_t* samples = new int16_t[(size_t)frames * (size_t)voices];
    for (size_t i = 0; i < (size_t)frames * (size_t)voices; i++)
        samples[i] = (int16_t)(pcm[2 * i] | pcm[2 * i + 1] << 8);
    int16_t* out = nullptr;
    int32_t outFrames = 0;
    zavPcmConvertTo48kStereo(samples, frames, voices, rate, &out, &outFrames);
    delete[] out;
    delete[] samples;
    return 0;
}
