// Path normalisation, the lookup form and translation on arbitrary input: no
// fixed buffer overflows and no translated path climbs out of its drive.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "file/YtPath.h"
#include "file/zavFile.h"
#include "file/zavFile_internal.h"

static void check(bool ok, const char* what) {
    if (!ok) {
        fprintf(stderr, "fuzz_path: %s\n", what);
        abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = false;
    if (!started) {
        zavFileInit();
        zavFileSetDrivePrefix("rom://", "fuzzrom");
        started = true;
    }
    if (size > 400) size = 400;
    std::string in((const char*)data, size);
    in = in.c_str();  // up to the first NUL

    // In place, in a buffer of exactly the text's size.
    std::vector<char> exact(in.begin(), in.end());
    exact.push_back(0);
    YtPathNorm(exact.data());
    const std::string once = exact.data();
    check(once.size() <= in.size() || (in.empty() && once.empty()), "normalisation grew the path");
    std::vector<char> again(once.begin(), once.end());
    again.push_back(0);
    check(once == YtPathNorm(again.data()), "normalisation is not idempotent");

    char normal[256];
    if (zavFileLookupNormal_internal(in.c_str(), normal, ZAV_ID_FILE) == 0)
        check(strlen(normal) < 256, "lookup form");

    if (in.size() <= ZAV_FILE_PATH_MAX && !in.empty()) {
        char out[256];
        memset(out, 0x55, sizeof out);
        if (zavFileGetSystemPathManual(out, in.c_str(), ZAV_FILE_DRIVE_ROM, sizeof out, ZAV_ID_FILE) == 0) {
            check(strnlen(out, sizeof out) < sizeof out, "unterminated translation");
            check(strncmp(out, "fuzzrom", 7) == 0, "translation left the prefix");
            // Walking the segments after the prefix never goes above it.
            std::string rest = out + 7;
            int depth = 0;
            size_t start = 0;
            while (start <= rest.size()) {
                size_t end = rest.find('/', start);
                if (end == std::string::npos) end = rest.size();
                const std::string seg = rest.substr(start, end - start);
                if (seg == "..")
                    --depth;
                else if (!seg.empty() && seg != ".")
                    ++depth;
                check(depth >= 0, "translation climbs out of its drive");
                start = end + 1;
            }
        }
    }

    // Resolution of the same text must never return a drive for a path that
    // does not exist (nothing exists under "fuzzrom").
    zavFS* fs = zavFileGetFS(in.c_str(), ZAV_FS_LOOKUP_ANY_ENTRY | ZAV_FS_LOOKUP_SILENT, ZAV_ID_FILE);
    check(!fs || fs->index == ZAV_FILE_DRIVE_RAW, "resolved a path that does not exist");

    char dir[512], ext[512], name[256], joined[64];
    YtPathGetDirname(in.c_str(), dir);
    YtPathGetExtension(in.c_str(), ext);
    YtPathGetFilename(in.c_str(), name, (int)(size & 1));
    strcpy(joined, "base/");
    YtPathJoin(joined, in.c_str(), sizeof joined);
    check(strlen(joined) < sizeof joined, "join overflow");
    zavFilePathInterpretMode(in.c_str(), nullptr, nullptr, nullptr);
    return 0;
}
