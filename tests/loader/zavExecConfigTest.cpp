// Configuration embedded in an image file, read before the image is loaded:
// stored and compressed files, and files that carry none or are damaged.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/zavConfig.h"
#include "data/zavCompression.h"
#include "device/zavDevice.h"
#include "device/zavDeviceThreadState.h"
#include "file/zavFile.h"
#include "loader/zavExec.h"
#include "memory/zavMemory.h"
#include "support/zavTestFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes v with its least significant byte first, whatever the host's byte order: 0x5851565A lands
// as 5A 56 51 58, the letters "ZVQX". The caller keeps at + 4 within b.size().
void put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}

// A header declaring `config` at offset 64, the text, then filler that does
// not compress, so that even the compressed file is well past 512 bytes.
Bytes imageWithConfig(const std::string& config, uint32_t declaredSize) {
    Bytes b(4000, 0x5A);
    put32(b, 0, 0x5851565A);
    put32(b, 4, 0x00042200);
    put32(b, 44, 64);
    // The declared size is stored apart from the text's real length, so a caller can leave the
    // text in place and still declare 0.
    put32(b, 48, declaredSize);
    memcpy(b.data() + 64, config.data(), config.size());
    // The seed is fixed, so equal arguments give equal images. The filler takes bits 16 to 23 of x
    // because the lowest bits of such a generator repeat after short cycles.
    uint32_t x = 12345;
    for (size_t i = 64 + config.size(); i < b.size(); i++) {
        x = x * 1103515245u + 12345u;
        b[i] = (uint8_t)(x >> 16);
    }
    return b;
}

Bytes zlibOf(const Bytes& in) {
    // n goes in as the buffer's capacity, the worst case for this input, and comes back as the
    // size really written; resize then cuts off the unused tail. A failed compression gives an
    // empty vector.
    uLongf n = compressBound(in.size());
    Bytes out(n);
    if (compress2(out.data(), &n, in.data(), in.size(), 9) != Z_OK) return {};
    out.resize(n);
    return out;
}

class EmbeddedConfig : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(zavMemoryBootstrap(), 0);
        ASSERT_TRUE(folder_.enter("zavexeccfg"));
        // zavDeviceSetTLS gets the address of this member, so TearDown passes null before the
        // fixture is destroyed.
        state_ = zavDeviceThreadState{};
        zavDeviceSetTLS(&state_);
        // Only the modules this needs are started, not the device's whole start-up.
        ASSERT_EQ(zavFileInit(), 0);
        ASSERT_EQ(zavConfigInit(), 0);
        ASSERT_EQ(zavCompressionInit(), 0);
        zavDeviceSetModuleBits_internal(kModules, 1);
        zavExecSetupPaths();
    }
    void TearDown() override {
        zavCompressionTerminate();
        zavConfigTerminate();
        zavFileTerminate();
        zavDeviceSetModuleBits_internal(kModules, 0);
        zavDeviceSetTLS(nullptr);
        if (!folder_.leave()) ADD_FAILURE() << "chdir back";
    }
    static void write(const char* name, const Bytes& b) {
        // The stream is a temporary, so the file is flushed and closed when the statement ends and
        // a read that follows sees all of it.
        std::ofstream(name, std::ios::binary).write((const char*)b.data(), (std::streamsize)b.size());
    }
    static std::string setting(const char* group, const char* key) {
        char out[256];
        if (zavConfigGetString(group, key, out) != ZAV_OK) return "<none>";
        return out;
    }
    static constexpr uint32_t kModules = ZAV_MODULE_FILE | ZAV_MODULE_CONFIG | ZAV_MODULE_COMPRESSION;
    zavDeviceThreadState state_;
    zavtest::WorkingFolder folder_;
};

TEST_F(EmbeddedConfig, StoredAndCompressedImagesYieldTheirConfiguration) {
    const std::string text = "[T]\nK=embedded\n";
    const struct {
        const char* name;
        bool compressed;
    } kCases[] = {{"stored.zav", false}, {"zlib.zav", true}};
    for (const auto& c : kCases) {
        Bytes image = imageWithConfig(text, (uint32_t)text.size());
        write(c.name, c.compressed ? zlibOf(image) : image);
        EXPECT_EQ(zavExecReadConfigFromZAV(c.name), 0) << c.name;
        EXPECT_EQ(setting("T", "K"), "embedded") << c.name;
    }
}

TEST_F(EmbeddedConfig, FilesWithoutAUsableConfigurationYieldNone) {
    const std::string text = "[T]\nK=embedded\n";
    Bytes noConfig = imageWithConfig(text, 0);
    Bytes wrongMagic = imageWithConfig(text, (uint32_t)text.size());
    // Byte 3 is the last byte of the little-endian magic. Size and text stay as in a usable image,
    // so the magic alone is at fault.
    wrongMagic[3] = 'Y';
    Bytes shortFile(300, 0x41);
    // Looks like zlib data but does not decompress.
    Bytes badZlib(600, 0xFF);
    // 78 9C is a regular zlib header. The 0xFF after it selects deflate's reserved block type, so
    // decompression has to fail at the first block.
    badZlib[0] = 0x78;
    badZlib[1] = 0x9C;
    const struct {
        const char* name;
        Bytes content;
    } kCases[] = {
        {"none.zav", noConfig},       {"zlibnone.zav", zlibOf(noConfig)}, {"magic.zav", wrongMagic},
        {"short.zav", shortFile},     {"badzlib.zav", badZlib},
    };
    for (const auto& c : kCases) {
        write(c.name, c.content);
        EXPECT_EQ(zavExecReadConfigFromZAV(c.name), 1) << c.name;
    }
    EXPECT_EQ(zavExecReadConfigFromZAV("absent.zav"), 1);
    // none.zav and magic.zav both hold the text at offset 64, so this also shows that nothing was
    // taken from a refused file.
    EXPECT_EQ(setting("T", "K"), "<none>");
}

}  // namespace
