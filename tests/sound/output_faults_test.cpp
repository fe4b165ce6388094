// The sound output on a failing device: opening the wav backend's device and
// each write to it fail in turn (pcm.open, pcm.write) until none fails. A
// failed open gives the one documented line and the null backend runs (the
// blocks are taken and dropped, no file is written); a failed write is
// written again after the channel is prepared, so the file holds every block
// once, in order.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/qnx/zavSoundOutput.h"
#include "platform/zavFault.h"
#include "services/pcm/zavPcm.h"
#include "support/zavTestFolder.h"

namespace {

const int kBlocks = 3;
const int kFrames = 64;  // stereo frames per block

// Block b's samples: values that name the block and the sample.
std::vector<int16_t> block(int b) {
    std::vector<int16_t> v(2 * kFrames);
    for (size_t i = 0; i < v.size(); i++) v[i] = (int16_t)(1000 * (b + 1) + (int)i);
    return v;
}

// The samples of a 16-bit WAV file: little-endian, after its 44-byte header.
std::vector<int16_t> wavData(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> out;
    for (size_t i = 44; i + 1 < raw.size(); i += 2) out.push_back((int16_t)(raw[i] | raw[i + 1] << 8));
    return out;
}

TEST(SoundOutputFaults, AFailedOpenFallsBackToNullAndAFailedWriteIsWrittenAgain) {
    zavtest::WorkingFolder folder;
    ASSERT_TRUE(folder.enter("zav-pcm-faults-"));
    setenv("ZAV_AUDIO_BACKEND", "wav", 1);
    setenv("ZAV_AUDIO_WAV", "out.wav", 1);
    std::vector<int16_t> all;
    for (int b = 0; b < kBlocks; b++) {
        const std::vector<int16_t> v = block(b);
        all.insert(all.end(), v.begin(), v.end());
    }
    int failures = 0;
    for (int n = 1;; ++n) {
        ASSERT_LE(n, 1 + kBlocks + 1) << "more failing calls than one open and a write per block";
        zavPcmReset();
        unlink("out.wav");
        testing::internal::CaptureStderr();
        zavFaultFailNth(ZAV_FAULT_BIT(PCM_OPEN) | ZAV_FAULT_BIT(PCM_WRITE), n);
        int opened, written = 0;
        {
            CSoundOutput out;
            opened = out.OpenPreferred(2, 48000);
            for (int b = 0; b < kBlocks; b++) {
                const std::vector<int16_t> v = block(b);
                if (out.Write(v.data(), (int)(v.size() * 2), nullptr) == 0) written++;
            }
        }
        const bool failed = zavFaultPending() == 0;
        zavFaultFailNth(0, 0);
        zavPcmReset();  // closes the file
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(opened, 0) << n << ": the output opens whatever the device does";
        EXPECT_EQ(written, kBlocks) << n << ": every block is taken";
        if (failed && n == 1) {
            EXPECT_EQ(err, "pcm: backend wav did not start (Device or resource busy); null runs instead\n");
            EXPECT_NE(access("out.wav", F_OK), 0) << "the null backend writes no file";
        } else {
            EXPECT_EQ(err, "") << n;
            EXPECT_EQ(wavData("out.wav"), all) << n << ": every block once, in order";
        }
        if (!failed) break;
        failures++;
    }
    EXPECT_EQ(failures, 1 + kBlocks) << "the open and each block's write failed once";
    unsetenv("ZAV_AUDIO_BACKEND");
    unsetenv("ZAV_AUDIO_WAV");
}

}  // namespace
