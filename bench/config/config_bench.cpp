// Configuration reading against reading the same bytes.
//
// Each run builds an ICF text of N keys in one group (distinct values, as an
// image's generated configuration has them) and reads it as start-up does:
// zavConfigReadFile over a memory file. The peer reads the same bytes through
// the same file calls the reader makes per character (zavFileGetChar until
// zavFileEOF), with nothing stored. Reported per size: both times, their
// ratio, and keys per second set against the rate of the first size, 5000
// keys (a store that stays near-constant per key keeps that near 1).
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "config/zavConfig.h"
#include "config/zavConfig_internal.h"
#include "device/zavDevice.h"
#include "device/zavDeviceThreadState.h"
#include "file/zavFile.h"
#include "memory/zavMemory.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string makeText(int keys) {
    std::string text = "[Bench]\n";
    char line[96];
    for (int i = 0; i < keys; i++) {
        snprintf(line, sizeof line, "key%07d = value of key %d\n", i, i * 7919);
        text += line;
    }
    return text;
}

double secondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double readConfig(std::string& text, int keys) {
    zavConfigInit();
    zavFile* f = zavFileOpenFromMemory(&text[0], (uint32_t)text.size());
    Clock::time_point t0 = Clock::now();
    zavConfigReadFile(f, "QNX", "QNX", 1, "bench");
    double s = secondsOf(Clock::now() - t0);
    zavFileClose(f);
    char out[256];
    char key[16];
    snprintf(key, sizeof key, "key%07d", keys - 1);
    if (zavConfigGetString("Bench", key, out) != 0) {
        fprintf(stderr, "config_bench: the last key was not read\n");
        exit(1);
    }
    zavConfigTerminate();
    return s;
}

double readBytes(std::string& text) {
    zavFile* f = zavFileOpenFromMemory(&text[0], (uint32_t)text.size());
    Clock::time_point t0 = Clock::now();
    uint32_t lines = 0;
    while (!zavFileEOF(f)) {
        int32_t c = zavFileGetChar(f);
        if (c < 0) break;
        lines += c == '\n';
    }
    double s = secondsOf(Clock::now() - t0);
    zavFileClose(f);
    if (lines == 0) exit(1);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    // Key counts to run: the arguments, else 5000, 20000 and 200000.
    std::vector<int> sizes;
    for (int i = 1; i < argc; i++) sizes.push_back(atoi(argv[i]));
    if (sizes.empty()) sizes = {5000, 20000, 200000};
    zavDeviceThreadState record{};
    record.errorEnable = 1;
    zavDeviceSetTLS(&record);
    if (zavMemoryBootstrap() != 0) return 1;
    zavDeviceSetModuleBits_internal(ZAV_MODULE_CONFIG | ZAV_MODULE_FILE, 1);
    zavFileInit();

    printf("config reading (zavConfigReadFile on a memory file) against reading the same bytes "
           "(zavFileGetChar until zavFileEOF)\n");
    printf("%8s %12s %12s %8s %14s %10s\n", "keys", "config ms", "bytes ms", "ratio", "keys/s", "vs first");
    double rate5000 = 0;
    for (int keys : sizes) {
        std::string text = makeText(keys);
        int runs = keys >= 200000 ? 3 : 7;
        double config = 1e30, bytes = 1e30;
        for (int i = 0; i < runs; i++) {
            config = std::min(config, readConfig(text, keys));
            bytes = std::min(bytes, readBytes(text));
        }
        double rate = keys / config;
        if (rate5000 == 0) rate5000 = rate;
        printf("%8d %12.2f %12.2f %8.2f %14.0f %10.2f\n", keys, config * 1e3, bytes * 1e3, config / bytes, rate,
               rate / rate5000);
    }
    zavFileTerminate();
    zavMemoryFinalise();
    zavDeviceSetTLS(nullptr);
    return 0;
}
