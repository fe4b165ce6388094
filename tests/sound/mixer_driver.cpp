// Runs a mixer scenario script (see mixer_model.py for the lines) through the
// runtime's CAudioMixer and prints the mixed values, then the callback log,
// one per line, for comparison with the separate model.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "sound/zavSoundMixer.h"

namespace {

// Each scenario line is cut at '#', split into words, and its first word picks one mixer call.
// Samples are collected only on "mix" lines, which append to one stream. The callbacks add to
// g_log and take their per-channel counters from g_state, whose addresses the mixer receives as
// user pointers. Nothing reaches standard output until the whole script has run, so a bad line or
// a damaged guard value ends the run with an exit code and a message on stderr alone.
struct ChannelState {
    int ch = 0;
    // end-of-sample callback
    bool endData = false;
    bool endEmpty = false;
    // Points at a vector inside g_bufs. std::map does not move its elements, so adding other
    // buffers leaves the pointer valid.
    std::vector<int16_t>* data = nullptr;
    // The number of times endCb will still answer 1. With 3, three sample ends are answered with 1
    // and the fourth gets 0.
    int endLeft = 0;
    // generate-audio callbacks
    int genTotal = 0, genMade = 0;
    int stereoTotal = 0, stereoMade = 0;
};

std::vector<std::string> g_log;
ChannelState g_state[24];
std::map<int, std::vector<int16_t>> g_bufs;

int32_t sat(int32_t v) { return v > 32767 ? 32767 : (v < -32768 ? -32768 : v); }

// Logs the end before deciding, so refused ends show up in the log too. After "endrep" neither
// branch runs, and it returns 1 with the record's data fields untouched.
int32_t endCb(void* record, void* user) {
    zavSoundEndOfSampleInfo* info = (zavSoundEndOfSampleInfo*)record;
    ChannelState* s = (ChannelState*)user;
    g_log.push_back("end " + std::to_string(info->channel) + " " + std::to_string(info->repeatsLeft));
    if (s->endLeft <= 0) return 0;
    s->endLeft--;
    // Static, so the address outlives the call; its content does not matter because the count
    // given with it is 0.
    static int16_t nothing[1];
    if (s->endEmpty) {
        info->newData = nothing;
        info->newNumSamples = 0;
    } else if (s->endData) {
        info->newData = s->data->data();
        info->newNumSamples = (int32_t)s->data->size();
    }
    return 1;
}

int32_t stopCb(void* record, void*) {
    g_log.push_back("stop " + std::to_string(((zavSoundEndOfSampleInfo*)record)->channel));
    return 0;
}

// *made carries the position from one block to the next. With total 100 and blocks of 64, the
// first call returns 64, the second returns 36, sets endSample and resets *made to 0 for a new
// start.
int32_t gen(zavSoundGenAudioInfo* info, int total, int* made, bool stereo) {
    const int width = stereo ? 2 : 1;
    int n = total - *made;
    if (n > info->numSamples) n = info->numSamples;
    if (n < 0) n = 0;
    for (int k = 0; k < n; k++)
        for (int w = 0; w < width; w++) {
            // Built from the position in the whole sound, not in the block, so the block size does
            // not change the wave. On channel 0, position 30 gives 1110 - 1000 = 110, and 210 in
            // the second stereo voice.
            int32_t v = ((*made + k) * 37 + info->channel * 1000) % 2000 - 1000 + (stereo ? w * 100 : 0);
            int16_t* t = info->target + k * width + w;
            *t = (int16_t)(info->mix ? sat(*t + v) : v);
        }
    *made += n;
    if (*made >= total) {
        info->endSample = 1;
        *made = 0;
    }
    return n;
}

int32_t genCb(void* record, void* user) {
    ChannelState* s = (ChannelState*)user;
    return gen((zavSoundGenAudioInfo*)record, s->genTotal, &s->genMade, false);
}

int32_t stereoCb(void* record, void* user) {
    ChannelState* s = (ChannelState*)user;
    return gen((zavSoundGenAudioInfo*)record, s->stereoTotal, &s->stereoMade, true);
}

// Makes a sawtooth scaled by amp/256. With step 1000, seed 1 and amp 128, sample 3 is 3000 + 977 -
// 32768 = -28791, which becomes -14396 after the shift.
std::vector<int16_t> makeBuffer(int len, int step, int seed, int amp) {
    std::vector<int16_t> b((size_t)len);
    for (int i = 0; i < len; i++) {
        int64_t x = ((int64_t)i * step + (int64_t)seed * 977) % 65536 - 32768;
        b[(size_t)i] = (int16_t)(x * amp >> 8);
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: mixer_driver SCENARIO\n");
        return 2;
    }
    FILE* f = fopen(argv[1], "r");
    if (!f) return 2;
    CAudioMixer* m = new CAudioMixer();
    std::vector<int16_t> stream;
    bool stereo = false;
    char text[512];
    for (int i = 0; i < 24; i++) g_state[i].ch = i;
    while (fgets(text, sizeof text, f)) {
        char* hash = strchr(text, '#');
        if (hash) *hash = 0;
        std::istringstream in(text);
        std::string op;
        if (!(in >> op)) continue;
        // Cleared for each line, so a field the script leaves out counts as 0.
        int a = 0, b = 0, c = 0, d = 0, e = 0;
        if (op == "out") {
            std::string voices;
            in >> a >> voices;
            // Kept because the "mix" branch sizes its block by it; it has to agree with what
            // InitForTest was told.
            stereo = voices == "stereo";
            m->InitForTest(a, stereo);
        } else if (op == "fade") {
            in >> a;
            CChannelPCM::SetFadingValue(a);
        } else if (op == "default") {
            in >> a;
            m->SetDefaultRecordedRate(a);
        } else if (op == "buf") {
            in >> a >> b >> c >> d >> e;
            g_bufs[a] = makeBuffer(b, c, d, e);
        } else if (op == "play") {
            in >> a >> b >> c >> d;
            std::vector<int16_t>& buf = g_bufs[b];
            // The end pointer is one past the last sample. The script names the channel first,
            // while the call takes it fourth.
            m->PlaySample(buf.data(), buf.data() + buf.size(), c, a, d);
        } else if (op == "rate") {
            in >> a >> b;
            m->SetRate(b, a);
        } else if (op == "vol") {
            in >> a >> b;
            m->SetVolume(b, a);
        } else if (op == "master") {
            in >> a;
            m->SetMasterVolume(a);
        } else if (op == "pause" || op == "resume" || op == "stop") {
            in >> a;
            m->PushCommand(a, op == "pause" ? MIXCMD_PAUSE : op == "resume" ? MIXCMD_RESUME : MIXCMD_STOP);
        } else if (op == "pauseall") {
            m->PauseAllChannels();
        } else if (op == "resumeall") {
            m->ResumeAllChannels();
        } else if (op == "stopall") {
            m->StopAllChannels();
        } else if (op == "endcb" || op == "endrep" || op == "endempty") {
            in >> a;
            ChannelState& s = g_state[a];
            if (op == "endcb") {
                in >> b >> c;
                s.endData = true;
                s.data = &g_bufs[b];
                s.endLeft = c;
            } else {
                in >> b;
                s.endData = false;
                s.endEmpty = op == "endempty";
                s.endLeft = b;
            }
            m->PushCommand(a, MIXCMD_SET_END_CALLBACK, (zavMixWord)endCb, (zavMixWord)&s);
        } else if (op == "gencb") {
            in >> a >> b;
            g_state[a].genTotal = b;
            // The last argument has to match the callback: genCb writes one value per frame and
            // stereoCb writes two.
            m->SetGenAudioCallback(a, genCb, &g_state[a], false);
        } else if (op == "stereocb") {
            in >> a >> b;
            g_state[a].stereoTotal = b;
            m->SetGenAudioCallback(a, stereoCb, &g_state[a], true);
        } else if (op == "stopcb") {
            in >> a;
            m->PushCommand(a, MIXCMD_SET_STOP_CALLBACK, (zavMixWord)stopCb, 0);
        } else if (op == "mix") {
            in >> a;
            // The size is in frames, so 64 stereo frames need 128 values plus the 8 guards. A
            // value the mixer leaves unwritten prints as 23130, the fill pattern.
            std::vector<int16_t> block((size_t)a * (stereo ? 2 : 1) + 8, (int16_t)0x5A5A);
            zavSoundGenerateAudio(m, block.data(), a);
            // The guard values after the block must be untouched.
            for (size_t i = block.size() - 8; i < block.size(); i++)
                if (block[i] != (int16_t)0x5A5A) {
                    fprintf(stderr, "mixer wrote past the block\n");
                    return 3;
                }
            stream.insert(stream.end(), block.begin(), block.end() - 8);
        } else {
            fprintf(stderr, "unknown scenario line: %s\n", text);
            return 2;
        }
    }
    fclose(f);
    for (int16_t v : stream) printf("%d\n", v);
    for (const std::string& l : g_log) printf("%s\n", l.c_str());
    m->Shutdown();
    delete m;
    return 0;
}
