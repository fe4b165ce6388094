// Fuzzes the PPS text decoder, then walks whatever tree it built; the same
// text is also written to the dialog and navigator control objects, whose
// responders read the decoded requests.
#include <stddef.h>
#include <stdint.h>

#include "services/pps/zavPps.h"

namespace {
// Gives each input to the decoder and then, parsed or not, writes it to both control objects. A
// text that parses is read by name and walked from "dat": every level tries its first eight
// entries as int and as string, enters those that can be pushed, and undoes each push with a pop
// so that the next index is looked up at the same level.
void walk(zavPpsDecoder* d, int depth) {
    int32_t n = zavPpsDecoderLength(d);
    for (int32_t i = 0; i < n && i < 8; i++) {
        char name[16];
        int k = 0;
        // Digits come out lowest first, which is right only while the bound of eight keeps each
        // name to one digit.
        for (int32_t v = i;; v /= 10) {
            name[k++] = (char)('0' + v % 10);
            if (v < 10) break;
        }
        name[k] = 0;
        int32_t iv;
        const char* s;
        zavPpsDecoderGetInt(d, name, &iv);
        zavPpsDecoderGetString(d, name, &s);
        if (depth < 40 && zavPpsDecoderPush(d, name) == ZAV_OK) {
            walk(d, depth + 1);
            zavPpsDecoderPop(d);
        }
    }
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zavPpsDecoder* d = zavPpsDecoderCreate();
    if (zavPpsDecoderParse(d, (const char*)data, size) == ZAV_OK) {
        int32_t v;
        const char* s;
        zavPpsDecoderGetInt(d, "selectedIndex", &v);
        zavPpsDecoderGetString(d, "msg", &s);
        if (zavPpsDecoderPush(d, "dat") == ZAV_OK) walk(d, 0);
        char dump[512];
        zavPpsDecoderDump(d, dump, sizeof dump);
    }
    zavPpsDecoderDestroy(d);
    const char* const paths[] = {ZAV_PPS_DIALOG_PATH, ZAV_PPS_NAVIGATOR_PATH};
    for (const char* path : paths) {
        int32_t fd = zavPpsOpen(path, ZAV_PPS_READ | ZAV_PPS_WRITE);
        if (fd < 0) __builtin_trap();
        zavPpsWrite(fd, data, size);
        char answer[1024];
        while (zavPpsRead(fd, answer, sizeof answer) > 0) {
        }
        zavPpsClose(fd);
    }
    // Recorded invokes outlive an input, so the store is cleared once they pass 1000.
    if (zavPpsNavigatorInvokeCount() > 1000) zavPpsReset();
    return 0;
}
