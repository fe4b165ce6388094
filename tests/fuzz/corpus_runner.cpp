// Replays every file (or every file in every folder) named on the command line
// through the fuzz target, for compilers without libFuzzer.
#include <dirent.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

// Feeds each readable file to the fuzz target as one input, so a saved corpus can be replayed as a
// plain program. main takes the arguments in order and passes files, or the entries of a folder,
// to runFile, which loads the whole file before the call. Arguments that cannot be examined or
// opened are skipped and not counted.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static int runFile(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return 0;
    std::vector<uint8_t> buf;
    uint8_t chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0) buf.insert(buf.end(), chunk, chunk + n);
    fclose(f);
    LLVMFuzzerTestOneInput(buf.data(), buf.size());
    return 1;
}

int main(int argc, char** argv) {
    int count = 0;
    for (int i = 1; i < argc; i++) {
        struct stat st;
        if (stat(argv[i], &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            DIR* d = opendir(argv[i]);
            if (!d) continue;
            while (struct dirent* e = readdir(d)) {
                // Leaves out "." and "..", which readdir also returns, along with hidden files.
                if (e->d_name[0] == '.') continue;
                count += runFile(std::string(argv[i]) + "/" + e->d_name);
            }
            closedir(d);
        } else {
            count += runFile(argv[i]);
        }
    }
    // The empty input is tried even with no arguments, and is not in the printed count.
    LLVMFuzzerTestOneInput(nullptr, 0);
    printf("replayed %d inputs\n", count);
    return 0;
}
