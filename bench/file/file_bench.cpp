// File throughput against the platform's own calls on the same file:
//   zavFileRead in 64 KiB blocks vs read(2)         (goal: ratio >= 0.9)
//   zavFileGetChar byte by byte vs glibc fgetc       (goal: ratio >= 1.0)
// The sides run interleaved in rounds (min and median of each; a ratio above
// 1 means the runtime is faster). zavFileGetChar reads through the file
// layer's 512-byte buffer; the system file system below it reads ahead in
// 8 KiB blocks, so the read(2) calls are 16 times fewer than 512-byte reads
// (count them with: strace -c -e trace=read).
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "device/zavDevice.h"
#include "device/zavDeviceThreadState.h"
#include "file/zavFile.h"
#include "support/zavBenchRounds.h"

namespace {

void Fail(const char* what) {
    fprintf(stderr, "%s\n", what);
    exit(1);
}

const size_t kFileSize = 16u << 20;
const size_t kBlock = 64u << 10;
std::string g_dir;
std::string g_osPath;  // the file as the operating system sees it
zavDeviceThreadState g_state;

void setUp() {
    char tmpl[] = "/tmp/zavbenchXXXXXX";
    if (!mkdtemp(tmpl)) abort();
    g_dir = tmpl;
    if (chdir(g_dir.c_str()) != 0 || mkdir("data", 0770) != 0) abort();
    g_osPath = "data/big.bin";
    std::vector<char> bytes(kFileSize);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = (char)(i * 131 + (i >> 9));
    FILE* f = fopen(g_osPath.c_str(), "wb");
    if (!f || fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) abort();
    fclose(f);
    g_state.errorEnable = 1;
    zavDeviceSetTLS(&g_state);
    zavFileInit();
    zavDeviceSetModuleBits_internal(ZAV_MODULE_FILE, 1);
    zavFileSetDrivePrefix("ram://", "data");
}

void tearDown() {
    zavFileTerminate();
    if (chdir("/") != 0) return;
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

// Each pair opens its file once and rewinds it for every pass, so that what
// is compared is the transfer, not the opening.
void BM_ZavFileRead64K() {
    std::vector<char> buf(kBlock);
    zavFile* f = zavFileOpen("big.bin", "rb");
    {
        zavFileSeek(f, 0, ZAV_FILE_SEEK_SET);
        size_t total = 0;
        uint32_t n;
        while ((n = zavFileRead(buf.data(), 1, (uint32_t)kBlock, f)) > 0) total += n;
        if (total != kFileSize) Fail("short read");
        asm volatile("" : : "r"(buf.data()) : "memory");
    }
    zavFileClose(f);
}

void BM_PosixRead64K() {
    std::vector<char> buf(kBlock);
    int fd = open(g_osPath.c_str(), O_RDONLY);
    {
        lseek(fd, 0, SEEK_SET);
        size_t total = 0;
        ssize_t n;
        while ((n = read(fd, buf.data(), kBlock)) > 0) total += (size_t)n;
        if (total != kFileSize) Fail("short read");
        asm volatile("" : : "r"(buf.data()) : "memory");
    }
    close(fd);
}

void BM_ZavFileGetChar() {
    zavFile* f = zavFileOpen("big.bin", "rb");
    {
        zavFileSeek(f, 0, ZAV_FILE_SEEK_SET);
        uint32_t sum = 0;
        size_t count = 0;
        for (int c; (c = zavFileGetChar(f)) >= 0; ++count) sum += (uint32_t)c;
        if (count != kFileSize) Fail("short read");
        asm volatile("" : : "r"(sum));
    }
    zavFileClose(f);
}

void BM_Fgetc() {
    FILE* f = fopen(g_osPath.c_str(), "rb");
    {
        rewind(f);
        uint32_t sum = 0;
        size_t count = 0;
        for (int c; (c = fgetc(f)) != EOF; ++count) sum += (uint32_t)c;
        if (count != kFileSize) Fail("short read");
        asm volatile("" : : "r"(sum));
    }
    fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? atoi(argv[1]) : 9;
    setUp();
    const double mib = (double)kFileSize / (1 << 20);
    zavbench::Report("16 MiB in 64 KiB blocks (ms; goal: ratio >= 0.9)",
                     zavbench::Rounds({{"zavFileRead", BM_ZavFileRead64K}, {"read(2)", BM_PosixRead64K}}, rounds),
                     1000, "ms");
    zavbench::Report("16 MiB byte by byte (ms; goal: ratio >= 1.0)",
                     zavbench::Rounds({{"zavFileGetChar", BM_ZavFileGetChar}, {"glibc fgetc", BM_Fgetc}}, rounds),
                     1000, "ms");
    printf("(%.0f MiB per sample)\n", mib);
    tearDown();
    return 0;
}
