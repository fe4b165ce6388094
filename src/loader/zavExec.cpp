// The loader driver: module start-up in three phases, the configuration
// sources, finding and loading the executable, running queued executables
// one after another with a fresh runtime for each, and the teardown.
#include "loader/zavExec.h"
#include "loader/zavSplash.h"

#include "config/zavConfig.h"
#include "debug/zavDebug.h"
#include "core/zavError.h"
#include "core/zavFibre.h"
#include "core/zavGlobalLock.h"
#include "core/zavGlobals.h"
#include "core/zavStackSwitch.h"
#include "data/zavCompression.h"
#include "device/zavCallbacks.h"
#include "device/zavDevice.h"
#include "device/zavThread.h"
#include "device/zavTimer.h"
#include "file/YtPath.h"
#include "file/zavFile.h"
#include "loader/zavExports.h"
#include "core/zavExt.h"
#include "surface/zavSurface.h"
#include "memory/zavMemory.h"
#include "sound/zavSound.h"
#include "sound/zavSoundRecord.h"
#include "stdlib/YtStdlib.h"

// State shared by the driver and the reader's services: the exec stack, the running image, the
// export table, the progress callback and the flags that decide the final status.
zavExecGlobals g_zavExecGlobals;

namespace {

zavExecGlobals& G() { return g_zavExecGlobals; }

// Set once an entry point has been called in this process: a run in which
// every queued image was refused must not end with status 0.
bool g_anEntryPointRan;

const char kZavExt[] = ".zav";

void setDeviceState(int32_t state) {
    zavDeviceSetState_internal(state);
}

void buildExportTable() {
    // Initialisation runs again for each queued image, so a table still present is released first;
    // otherwise the old one would be leaked.
    if (G().exports.functions) zavFreeSymbolsInfo_internal(&G().exports);
    zavGetSymbolsInfo_internal(&G().exports);
}

void afterInit() {
    buildExportTable();
    setDeviceState(ZAV_DEVICE_STATE_RUNNING);
    zavDeviceCheckVersion();
}

// The flag is cleared once reported. Left set, it would make zavExecReadConfigFiles return 2 and
// so fail the initialisation of the next queued image.
void showMemoryMessageIfExhausted() {
    if (zavMemoryIsSystemExhausted_internal()) {
        zavExecInsufficientMemory();
        zavMemoryClearSystemExhausted_internal();
    }
}

// Copies at most size - 1 characters and always terminates: with size 4, "hello" becomes "hel". A
// null input gives an empty string. The size must be at least 1, as size - 1 would wrap at 0.
void copyCut(char* out, const char* in, size_t size) {
    size_t n = in ? YtStrlen(in) : 0;
    if (n > size - 1) n = size - 1;
    if (n) YtMemcpy(out, in, n);
    out[n] = 0;
}

// Gives the exec stack its own copy, so the caller's text may go away after the push. popEntry
// frees it. Null stays null, meaning that no text was given.
char* duplicateOS(const char* text) {
    if (!text) return nullptr;
    size_t n = YtStrlen(text);
    char* copy = (char*)zavMallocOS(n + 1, 0);
    if (copy) YtMemcpy(copy, text, n + 1);
    return copy;
}

// Drops the top entry and moves the others up one place. Does nothing on an empty stack.
void popEntry() {
    zavExecGlobals& g = G();
    if (g.stackCount <= 0) return;
    if (g.stack[0].append) zavFreeOS(g.stack[0].append);
    if (g.stack[0].prepend) zavFreeOS(g.stack[0].prepend);
    for (int i = 0; i + 1 < ZAV_EXEC_STACK_DEPTH; i++) g.stack[i] = g.stack[i + 1];
    // After the shift the last slot still holds the same text pointers as the slot before it.
    // Clearing it keeps one owner for each text, so none is freed twice.
    YtMemset(&g.stack[ZAV_EXEC_STACK_DEPTH - 1], 0, sizeof(zavExecStackEntry));
    g.stackCount--;
}

bool endsWith(const char* s, const char* suffix) {
    size_t n = YtStrlen(s), m = YtStrlen(suffix);
    return n >= m && YtStrcmp(s + n - m, suffix) == 0;
}

void lowerAscii(char* s) {
    for (; *s; s++)
        if (*s >= 'A' && *s <= 'Z') *s = (char)(*s - 'A' + 'a');
}

// Takes over the file: it is closed here whether or not reading succeeds, so callers must not use
// or close it afterwards. The OS and device class names are cut to 31 characters.
zavResult readConfigFile(zavFile* file, const char* sourceName) {
    char os[32], deviceClass[32];
    copyCut(os, zavDeviceGetString(0), sizeof os);
    copyCut(deviceClass, zavDeviceGetString(1), sizeof deviceClass);
    zavResult r = zavConfigReadFile(file, os, deviceClass, zavDeviceGetInt(2), sourceName);
    zavFileClose(file);
    return r;
}

void readTextSource(const char* text, const char* sourceName) {
    zavFile* f = zavFileOpenFromMemory((void*)text, (uint32_t)YtStrlen(text));
    if (f) readConfigFile(f, sourceName);
}

// Decompresses `length` bytes of a compressed image with automatic detection.
zavResult unpack(const uint8_t* in, uint32_t length, void** out, uint32_t* outLength) {
    return zavCompressionDecomp(in, (int32_t)length, out, outLength, ZAV_COMPRESSION_ALG_AUTO);
}

// Where the reader's bytes come from. It lives on zavExecLoad's stack and is passed both to the
// decompressor's callback and to the reader, so it must outlast the stream.
struct LoadSource {
    zavFile* file;
    int32_t stream;  // 0: read the file directly
};

int32_t readFromFile(void* request, void* userData) {
    zavCompressionReadRequest* r = (zavCompressionReadRequest*)request;
    LoadSource* s = (LoadSource*)userData;
    if (r->size <= 0) return 0;
    return (int32_t)zavFileRead(r->buffer, 1, (uint32_t)r->size, s->file);
}

// The reader's byte source: through the decompressor if there is a stream, otherwise straight from
// the file. Returns the number of bytes delivered. A decompression error gives 0, the same as the
// end of the data.
int readFromZAV(void* buffer, int length, void* context) {
    LoadSource* s = (LoadSource*)context;
    if (length <= 0) return 0;
    if (s->stream) {
        // The count goes in as the bytes wanted and comes back as the bytes produced, which may be
        // fewer.
        uint32_t n = (uint32_t)length;
        if (zavCompressionDecompRead(s->stream, buffer, &n) != ZAV_OK) return 0;
        return (int)n;
    }
    uint32_t n = zavFileRead(buffer, 1, (uint32_t)length, s->file);
    return (int)n;
}

// The application's entry point: it receives nothing and returns nothing.
// Whether an entry point ran is noted here, where it is really called: a run
// whose stack could not be made ran nothing.
void* runEntry(void* entry) {
    g_anEntryPointRan = true;
    ((void (*)(void))entry)();
    return nullptr;
}

struct ImageVersion {
    int major, minor, architecture, fpu;
};
ImageVersion g_imageVersion;

// Which device architectures an image of each architecture runs on (bit per device architecture).
bool architectureRunsOn(int image, int device) {
    static const uint16_t kRunsOn[14] = {
        0x11FD,  // ARM4T: 0, 2-8, 12
        0x11FF,  // ARM4: 0-8, 12
        0x11FC,  // ARM5T: 2-8, 12
        0x11F8,  // ARM5TE: 3-8, 12
        0x11F8,  // ARM5TEJ: 3-8, 12
        0x11E0,  // ARM6: 5-8, 12
        0x1040,  // ARM6K: 6, 12
        0x1080,  // ARM6T2: 7, 12
        0x1100,  // ARM6Z: 8, 12
        0x0200,  // X86
        0x0400,  // PPC
        0x0800,  // AMD64
        0x1000,  // ARM7
        0x2000,  // MIPS
    };
    // Range checks come first because image indexes the table and device is a shift count. As an
    // example, image 5 has 0x11E0: shifted by 6 it is 0x47, whose low bit is set, so device 6 is
    // accepted; shifted by 4 it is 0x11E, so device 4 is refused. Devices 14 and 15 pass the range
    // check but have no bit in the table.
    if (image < 0 || image > 13 || device < 0 || device > 15) return false;
    return (kRunsOn[image] >> device) & 1;
}

// The platform call in zavExecStart is given a function without arguments, so the entry point
// travels through this variable.
void (*g_entryForJump)(void);
void callEntryForJump() {
    g_anEntryPointRan = true;
    g_entryForJump();
}

}  // namespace

extern "C" {

// The text is formatted first, cut at 1023 characters, and then passed on as an argument of "%s",
// so a percent sign in a file name or setting is not taken for a conversion a second time.
int zavExecShow(const char* format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    YtVsnprintf(text, sizeof text, format, args);
    va_end(args);
    return YtDebugErrorShow("%s", text);
}

// Tells images stored as they are from compressed ones by their first four bytes. Fewer than four
// bytes never count as stored.
zavBool zavExecIsStoredImage(const uint8_t* bytes, uint32_t length) {
    return length >= 4 && bytes[0] == 'Z' && bytes[1] == 'V' && bytes[2] == 'Q' && bytes[3] == 'X';
}

// ---- Process and application thread ----

zavBool zavLoaderBootstrap(void) {
    zavInitGlobals(ZAV_GLOBALS_EXEC, &g_zavExecGlobals, sizeof g_zavExecGlobals);
    // Reset so that a second start in the same process does not inherit the result of the first
    // one.
    g_anEntryPointRan = false;
    return zavMemoryBootstrap() == 0 ? 1 : 0;
}

// Returns 0 when the loader is ready and 1 after a failure. On failure it undoes the whole start
// itself, modules first and memory last, because the steps before still need the memory module.
int zavLoaderInit(void) {
    if (zavExecInit() == ZAV_OK) return 0;
    zavExecTerminate();
    zavDeviceShutdown();
    G().deviceStarted = 0;
    zavMemoryFinalise();
    return 1;
}

int zavLoaderRun(void) {
    char name[256];
    YtMemset(name, 0, sizeof name);
    if (zavExecGetExecutable(name) != ZAV_OK) {
        // Clearing deviceStarted along with the shutdown keeps zavLoaderTerminate from shutting
        // the device down a second time.
        zavDeviceShutdown();
        G().deviceStarted = 0;
        return 1;
    }
    if (zavExecPushNext(name, nullptr, nullptr, nullptr) != ZAV_OK) {
        zavDeviceShutdown();
        G().deviceStarted = 0;
        return 1;
    }
    return zavExecDoExecuteLoop();
}

void zavLoaderTerminate(void) {
    // The flag lives in the globals released by the next call, so it has to be tested first.
    if (G().deviceStarted) zavDeviceShutdown();
    zavFreeGlobals(ZAV_GLOBALS_EXEC, &g_zavExecGlobals, sizeof g_zavExecGlobals);
    zavMemoryFinalise();
    zavFreeAllGlobals();
}

void* threadMain(void* argument) {
    (void)argument;
    // The driver works holding the global lock (taken when the device
    // module starts this thread's records); it is released only while
    // application code runs.
    if (zavLoaderInit() != 0) return (void*)(intptr_t)1;
    return (void*)(intptr_t)zavLoaderRun();
}

// ---- Initialisation ----

zavResult zavExecInit(void) {
    zavInitGlobals(ZAV_GLOBALS_EXEC, &g_zavExecGlobals, sizeof g_zavExecGlobals);
    if (!G().deviceStarted) {
        // Set before the start is attempted, so a later call does not start the device module
        // again.
        G().deviceStarted = 1;
        if (zavDeviceStartup() != 0) return ZAV_FAIL;
    }
    zavResult r = zavExecDoInit(nullptr);
    // The shortage is reported before afterInit runs, and afterInit runs even when initialisation
    // failed; the failure itself reaches the caller through r.
    if (r != ZAV_OK) showMemoryMessageIfExhausted();
    afterInit();
    return r;
}

int zavExecSetupPaths(void) {
    if (zavFileIsDir_platform("app/native")) {
        zavFileSetDrivePrefix("ram://", "data");
        zavFileSetDrivePrefix("rom://", "app/native");
        zavFileSetDrivePrefix("rst://", "shared");
    } else {
        zavFileSetDrivePrefix("ram://", ".");
    }
    return 0;
}

zavResult zavExecDoInit(const char* root) {
    // Used for the first start and again before every further queued image. The order matters: the
    // first modules, then paths and root, then the configuration, then the modules that depend on
    // it. A failure returns at once without undoing earlier steps, which is left to the callers.
    zavMemoryBootstrap();
    if (zavDeviceInit(ZAV_EXEC_FIRST_MODULES) != ZAV_OK) return ZAV_FAIL;
    zavExecMarkStage_platform("first-modules");
    zavExecSetupPaths();
    if (root && *root) zavFileSetRoot(root);
    // Only 2 stops the start, for conflicting settings or exhausted memory. A result of 1, a
    // missing configuration file, has been tolerated and loading goes on with defaults.
    if (zavExecReadConfigFiles() == 2) return ZAV_FAIL;
    YtDebugClearConfigCache();

    int32_t freeKB = zavDeviceGetInt(30);
    // A value of -1 means the free memory is not known, and the check is left out.
    if (freeKB != -1) {
        // The setting is in bytes while the device reports kilobytes, hence the division. The
        // default of 65536 becomes 64, so a device reporting 63 is refused and one reporting 64
        // passes.
        int required = 65536;
        zavConfigGetInt("zav", "MemRequiredToRunApp", &required);
        required /= 1024;
        if (!zavConfigGetBool("MemTooSmallSkipCheck", 0) && freeKB < required) {
            zavExecInsufficientMemory();
            return ZAV_FAIL;
        }
    }

    // Each module picks up its settings here, before the remaining modules are started below.
    zavDeviceReadConfig();
    zavDebugReadConfig();
    zavFileReadConfig();
    zavSurfaceReadConfig();
    zavExtReadConfig();
    zavThreadReadConfig();
    zavStackSwitchReadConfig();

    zavExecMarkStage_platform("configuration");
    if (zavDeviceInit(ZAV_EXEC_REMAINING_MODULES) != ZAV_OK) return ZAV_FAIL;
    zavExecMarkStage_platform("remaining-modules");
    zavInitiateSplashScreens();
    return ZAV_OK;
}

// ---- Configuration sources ----

int zavExecReadConfigFiles(void) {
    // Reads the sources in a fixed order: the prepend text, then the embedded configuration or
    // else the ICF files, then the append text. Returns 0 when complete, 1 when an expected file
    // was missing and 2 when the start must stop.
    zavExecGlobals& g = G();
    if (zavMemoryIsSystemExhausted_internal()) return 2;
    // The first initialisation runs before anything is queued: its prepend and
    // append texts are the ones the launcher gives.
    const char* prepend = g.stackCount > 0 ? g.stack[0].prepend : zavExecGetLaunchText_platform(0);
    const char* append = g.stackCount > 0 ? g.stack[0].append : zavExecGetLaunchText_platform(1);
    if (prepend) readTextSource(prepend, "prepend");

    // 0 means an image carried its own configuration, so the ICF files are not opened; 1 means
    // none did; 2 is a conflict that has already been shown to the user.
    int embedded = zavExecReadConfigFromZAVFiles();
    if (embedded == 2) return 2;
    int result = 0;
    if (embedded != 0) {
        zavFile* f = zavFileOpen("zav.icf", "rb");
        if (!f) {
            zavExecShow("could not find zav.icf, either embedded or as an external file");
            result = 1;
        } else {
            readConfigFile(f, "zav.icf");
        }
        // app.icf wins over game.icf: with both present a message is shown and only app.icf is
        // read.
        zavFile* app = zavFileOpen("app.icf", "rb");
        if (app) {
            if (zavFileCheckExists("game.icf")) zavExecShow("app.icf and game.icf both found on device.");
            readConfigFile(app, "app.icf");
        } else {
            zavFile* game = zavFileOpen("game.icf", "rb");
            if (game) readConfigFile(game, "game.icf");
            else result = 1;
        }
    }
    if (append) readTextSource(append, "append");
    return result;
}

int zavExecReadConfigFromZAVFiles(void) {
    // Tries every image in the directory, not only the one to be run. Each configuration is read
    // as soon as it is found, so by the time a second one is noticed both have been read, and the
    // result 2 makes the caller give up.
    zavFileList* list = zavFileListDirectory(".");
    if (!list) return 1;
    int found = 0;
    char name[128];
    while (zavFileListNext(list, name, sizeof name) == ZAV_OK) {
        lowerAscii(name);
        if (!YtStrstr(name, kZavExt)) continue;
        if (zavExecReadConfigFromZAV(name) != 0) continue;
        if (found) {
            zavFileListClose(list);
            zavExecShow("Multiple config settings found - embedded in multiple zav files\n"
                        "Remove config settings from one or more zav files");
            return 2;
        }
        found = 1;
    }
    zavFileListClose(list);
    if (!found) return 1;
    if (zavFileCheckExists("app.icf") || zavFileCheckExists("game.icf") || zavFileCheckExists("zav.icf")) {
        zavExecShow("Multiple config settings found - embedded in zav file and in ICF file(s)\n"
                    "Delete ICF files or remove config settings from zav file");
        return 2;
    }
    return 0;
}

// Returns 0 if the image held a configuration and it was passed to the reader, 1 in every other
// case, including files that are no images. Each break leads to the common cleanup at the end,
// which is why all the pointers start as null.
int zavExecReadConfigFromZAV(const char* name) {
    int result = 1;
    uint8_t* buffer = (uint8_t*)zavMallocOS(512, 0);
    void* header = nullptr;
    void* whole = nullptr;
    zavFile* f = nullptr;
    do {
        if (!buffer) break;
        f = zavFileOpen(name, "rb");
        if (!f) break;
        if (zavFileRead(buffer, 1, 512, f) != 512) break;

        // The header: 64 bytes out of the first 512 (decompressed unless stored).
        bool stored = zavExecIsStoredImage(buffer, 512);
        const uint8_t* h = buffer;
        if (!stored) {
            header = zavMallocOS(64, 0);
            if (!header) break;
            // A failed decompression clears the pointer it was given; the
            // block stays ours to free.
            void* into = header;
            uint32_t headerLength = 64;
            if (unpack(buffer, 512, &into, &headerLength) != ZAV_OK || headerLength < 64) break;
            h = (const uint8_t*)header;
        }
        uint32_t magic = (uint32_t)h[0] | ((uint32_t)h[1] << 8) | ((uint32_t)h[2] << 16) | ((uint32_t)h[3] << 24);
        if (magic != (uint32_t)YTZAV_MAGIC) break;
        // Bytes 44 to 47 hold the configuration's offset in the decompressed image and bytes 48 to
        // 51 its size, both with the lowest byte first. The limits below also keep their sum
        // within 80 MB, so offset + size cannot wrap.
        uint32_t offset = (uint32_t)h[44] | ((uint32_t)h[45] << 8) | ((uint32_t)h[46] << 16) | ((uint32_t)h[47] << 24);
        uint32_t size = (uint32_t)h[48] | ((uint32_t)h[49] << 8) | ((uint32_t)h[50] << 16) | ((uint32_t)h[51] << 24);
        // A configuration of more than a few megabytes is not one: refuse
        // rather than allocate what the header claims.
        if (size == 0 || size > (16u << 20) || offset > (64u << 20)) break;

        // Kept in a variable of its own, so that buffer still names the block to free if the call
        // returns null.
        uint8_t* grown = (uint8_t*)zavReallocOS(buffer, size + 512, 0);
        if (!grown) break;
        buffer = grown;
        uint32_t more = zavFileRead(buffer + 512, 1, size, f);
        if (more == 0) break;

        uint32_t wholeLength = offset + size;
        whole = zavMallocOS(wholeLength, 0);
        if (!whole) break;
        YtMemset(whole, 0, wholeLength);
        if (stored) {
            // Stored data needs no decompression: take what was read.
            uint32_t have = 512 + more < wholeLength ? 512 + more : wholeLength;
            YtMemcpy(whole, buffer, have);
            wholeLength = have;
        } else {
            void* into = whole;
            if (zavCompressionDecomp(buffer, (int32_t)(512 + more), &into, &wholeLength, ZAV_COMPRESSION_ALG_AUTO) !=
                ZAV_OK)
                break;
        }
        if (wholeLength < offset + size) break;  // the configuration lies beyond what was read

        // The memory file refers into whole, so whole may be freed only after readConfigFile has
        // closed the file.
        zavFile* icf = zavFileOpenFromMemory((uint8_t*)whole + offset, size);
        if (!icf) break;
        readConfigFile(icf, "embedded icf file");
        result = 0;
    } while (0);
    if (f) zavFileClose(f);
    if (whole) zavFreeOS(whole);
    if (header) zavFreeOS(header);
    if (buffer) zavFreeOS(buffer);
    return result;
}

void zavExecInsufficientMemory(void) {
    char text[256];
    // No image size noted yet means that memory ran out before or while loading began, so there
    // are no figures to show.
    if (G().appMemorySize == 0) {
        if (zavConfigGetStringZAV("MemTooSmallToLoadApp", text) != ZAV_OK)
            YtStrcpy(text, "Insufficient memory to start application. Not enough memory to begin loading zav file.");
        zavExecShow("%s", text);
        return;
    }
    if (zavConfigGetStringZAV("MemTooSmallToRunApp", text) != ZAV_OK)
        YtStrcpy(text, "Insufficient memory to start application. Memory for heaps = %dk, Application size = %dk, "
                       "OS reports free ram = %dk");
    char message[512];
    // The format may come from configuration: only %d conversions are honoured.
    YtSnprintf(message, sizeof message, "%s", "");
    int values[3] = {(int)(zavMemoryGetTotalHeapBytes_internal() / 1024), G().appMemorySize / 1024,
                     zavDeviceGetInt(30)};
    int next = 0;
    size_t used = 0;
    // The 12 bytes kept free hold the longest number, "-2147483648" with 11 characters, and its
    // terminator. The first three %d take the heap, application and free memory sizes in that
    // order, and %% gives one percent sign. Anything else, a %s or a fourth %d included, is copied
    // as it stands.
    for (const char* p = text; *p && used + 12 < sizeof message; p++) {
        if (p[0] == '%' && p[1] == 'd' && next < 3) {
            used += (size_t)YtSnprintf(message + used, (int)(sizeof message - used), "%d", values[next++]);
            p++;
        } else if (p[0] == '%' && p[1] == '%') {
            message[used++] = '%';
            p++;
        } else {
            message[used++] = *p;
        }
        message[used] = 0;
    }
    zavExecShow("%s", message);
}

// ---- Finding the executable ----

zavResult zavExecGetExecutable(char* out) {
    // The out buffer must hold 256 bytes. A configured name goes first and gets the extension if
    // it has none, so "game" is looked up as "game.zav". If that file is missing, a message is
    // shown and the directory search below takes over.
    char name[256];
    if (zavConfigGetStringZAV("gameExecutable", name) == ZAV_OK && name[0]) {
        char extension[256];
        extension[0] = 0;
        YtPathGetExtension(name, extension);
        if (!extension[0] && YtStrlen(name) + 4 < sizeof name) YtStrcat(name, kZavExt);
        if (zavFileCheckExists(name)) {
            copyCut(out, name, 256);
            return ZAV_OK;
        }
        zavExecShow("The executable specified in the ICF (%s) could not be found.  Searching data folder for executable.",
                    name);
    }
    zavFileList* list = zavFileListDirectory(".");
    bool found = false;
    if (list) {
        char entry[127];
        while (zavFileListNext(list, entry, sizeof entry) == ZAV_OK) {
            // The length test skips a file called just ".zav". The first match is kept even if a
            // second one turns up; the second only brings the message.
            if (YtStrlen(entry) <= 4 || !endsWith(entry, kZavExt)) continue;
            if (!found) {
                copyCut(out, entry, 256);
                found = true;
                continue;
            }
            zavExecShow("Multiple executable files found.\nPlease use ICF file setting [ZAV] GameExecutable=x in "
                        "app.icf to specify which to load");
            break;
        }
        zavFileListClose(list);
    }
    if (found) return ZAV_OK;
    zavExecShow("No executable to load. Place an executable (%s) file in your data directory or use the ICF file "
                "setting [ZAV] GameExecutable=x",
                kZavExt);
    return ZAV_FAIL;
}

// ---- Compatibility ----

zavResult zavExecCheckCompat(int revision) {
    const ImageVersion& v = g_imageVersion;
    if (!zavFileCheckExists("ignore_version_mismatch")) {
        // Major version 1 is never reported. Otherwise 4.34 and lower minors of 4 pass silently,
        // while 4.35, 3.0 and 5.0 bring the message. The marker file tested above skips only this
        // version check, not the architecture and floating point checks below.
        if (v.major != 1 && !zavConfigGetBool("SysAppVersionPermitNewer", 0) && (v.major != 4 || v.minor > 34))
            zavExecShow("Game ZAV version %d.%d.%d is incompatible with loader ZAV version %d.%d.%d\n(%s)\nThere may be "
                        "unexpected behaviour\n",
                        v.major, v.minor, revision, 4, 34, 0,
                        v.major != 4 ? "Major versions are different" : "Game minor version number is greater");
    }
    // Checked before the architecture is turned into a name for the messages below.
    if (v.architecture > 13) {
        zavExecShow("Unknown processor architecture %d in game binary", v.architecture);
        return ZAV_FAIL;
    }
    int device = zavDeviceGetInt(8);
    if (device < 0) device = 0;
    if (!architectureRunsOn(v.architecture, device))
        zavExecShow("Architecture %s used by this application is not compatible with this device's architecture(%s). "
                    "This application is likely to crash.",
                    zavDeviceArchitectureToString(v.architecture), zavDeviceArchitectureToString(device));
    if (v.fpu && zavDeviceGetInt(16) == 0)
        zavExecShow("This application was build to run on devices with floating point units.  This application is "
                    "likely to crash");
    return ZAV_OK;
}

// Keeps the version for zavExecCheckCompat and so must be called before it for each image.
void zavExecNoteImageVersion_internal(int major, int minor, int architecture, int fpu) {
    g_imageVersion = {major, minor, architecture, fpu};
}

// ---- The exec stack ----

zavResult zavExecPushNext(const char* exe, const char* root, const char* append, const char* prepend) {
    zavExecGlobals& g = G();
    // Puts an entry on top of the stack, so the last one pushed runs first. Without a name, the
    // image now running is queued again; that needs g.current, which is set only while an image is
    // being executed.
    char path[256];
    if (exe) {
        copyCut(path, exe, sizeof path);
        const char* base = YtStrrchr(path, '/');
        if (!base) base = YtStrrchr(path, '\\');
        base = base ? base + 1 : path;
        // The dot is searched for in the file name only, so a dot in a directory name does not
        // count as an extension. It is not appended where the path would grow past 127 characters,
        // the limit tested further down.
        if (!YtStrchr(base, '.') && YtStrlen(path) + 4 <= 127) YtStrcat(path, kZavExt);
    } else {
        if (!g.current || !g.current->path[0]) return ZAV_FAIL;
        if (YtStrncmpi(g.current->path, "raw://", 6) == 0) {
            copyCut(path, g.current->path, sizeof path);
        } else {
            YtStrcpy(path, "raw://");
            copyCut(path + 6, g.current->path, sizeof path - 6);
        }
    }
    char system[257];
    if (zavFileGetSystemPath(system, path, ZAV_FILE_ACCESS_R, 256, ZAV_ID_DEVICE) != ZAV_OK) return ZAV_FAIL;

    char rootDir[256];
    rootDir[0] = 0;
    if (root) {
        copyCut(rootDir, root, sizeof rootDir);
    } else if (exe && YtStrncmpi(exe, "raw://", 6) != 0) {
        // From the bounded copy: the application's text may be of any length.
        YtPathGetDirname(path, rootDir);
    }

    // Nothing has been changed or allocated up to here, so a refused push leaves the stack as it
    // was. The depth test also guarantees that the last slot is empty when the shift below
    // overwrites it.
    if (YtStrlen(system) > 127 || g.stackCount >= ZAV_EXEC_STACK_DEPTH) {
        zavErrorSet_internal(ZAV_ID_DEVICE, 2, 1);
        return ZAV_FAIL;
    }
    for (int i = ZAV_EXEC_STACK_DEPTH - 1; i > 0; i--) g.stack[i] = g.stack[i - 1];
    zavExecStackEntry& top = g.stack[0];
    YtMemset(&top, 0, sizeof top);
    copyCut(top.path, system, sizeof top.path);
    copyCut(top.root, rootDir, sizeof top.root);
    top.append = duplicateOS(append);
    top.prepend = duplicateOS(prepend);
    g.stackCount++;
    return ZAV_OK;
}

void zavExecSetProgressCallback(zavExecProgressCallback callback) { G().progress = callback; }

// ---- Loading and running ----

YtZAV* zavExecLoad(const char* path) {
    zavFile* file = zavFileOpen_internal(path, "rb", 1);
    if (!file) {
        zavExecShow("Can't open zav file %s", path);
        return nullptr;
    }
    LoadSource source = {file, 0};
    // Images stored as they are go straight to the reader: a plain image can
    // look like LZMA data to the detection rule.
    uint8_t magic[4] = {0, 0, 0, 0};
    uint32_t got = zavFileRead(magic, 1, 4, file);
    // The four bytes read for the test must be given back, or the reader and the decompressor
    // would start at byte 4.
    zavFileSeek(file, 0, (zavFileSeekOrigin)ZAV_FILE_SEEK_SET);
    if (!zavExecIsStoredImage(magic, got)) {
        source.stream = zavCompressionDecompInit(ZAV_COMPRESSION_ALG_AUTO, readFromFile, &source);
        if (!source.stream) {
            zavExecShow("Error reading zav file %s", path);
            zavFileClose(file);
            return nullptr;
        }
    }
    G().reading = nullptr;
    // Reading pulls its data through readFromZAV. The result may be null, and the stream and file
    // are released below in either case.
    YtZAV* image = YtZAVRead(path, readFromZAV, &source, 1);
    G().reading = nullptr;
    showMemoryMessageIfExhausted();
    // The stream goes before the file, because its callback reads from that file.
    if (source.stream) zavCompressionDecompFinal(source.stream);
    zavFileClose(file);
    return image;
}

// Runs the entry point and comes back when the application returns or calls zavExecExit. The
// result is 0 either way; the exit code is fetched from the device module by the loop.
int zavExecStart(uintptr_t entry, uint32_t stackSize) {
    if (zavStackSwitchIsEnabled()) {
        // Recorded before the new stack is entered, since zavExecExit needs this fibre to find its
        // way back to the loader.
        G().loaderFibre = zavFibreGetCurrent();
        zavStackSwitchThreadNew(runEntry, (void*)entry, stackSize, nullptr);
    } else {
        g_entryForJump = (void (*)(void))entry;
        zavExecCallWithExit_platform(callEntryForJump);
    }
    return 0;
}

// The counterpart of zavExecStart: with stack switching on, control goes to the recorded loader
// fibre; otherwise the platform jump returns to zavExecCallWithExit_platform.
void zavExecExit(void) {
    if (zavStackSwitchIsEnabled() && G().loaderFibre) zavFibreExit((zavFibre*)G().loaderFibre, nullptr);
    zavExecExitJump_platform();
}

zavResult zavExecExecute(YtZAV* image) {
    uintptr_t entry = YtZAVGetEntryPoint(image);
    if (!entry) return ZAV_FAIL;
    G().executionCount++;
    zavDeviceSetEntryPoint_internal((void*)entry);
    zavSurfaceBlank(0);
    zavDeviceYield(1);

    // The application's stack: 0, or a size that wraps when rounded up to
    // whole pages or takes half the address space, cannot be allocated.
    uint32_t stackSize = (uint32_t)zavConfigGet("SysStackSize", 32768);
    if (zavStackSwitchIsEnabled() && (stackSize == 0 || stackSize > ZAV_STACK_SIZE_LARGEST)) {
        zavExecShow("Out of memory in zavMallocOSGuarded allocating %u bytes", stackSize);
        return ZAV_FAIL;
    }
    // Rounds up to whole pages of 4096 bytes: 32768 stays as it is and 33000 becomes 36864. The
    // limit was tested before, because a value near the top of the range would wrap to 0 here.
    stackSize = (stackSize + 4095u) & ~4095u;

    {
        // A configured time of 0 is a deadline too: the first yield ends the run.
        int64_t autoStop = zavDebugGetAutoStopMs_internal();
        if (autoStop >= 0) {
            int64_t deadline = autoStop + zavTimerGetMs_internal();
            // The deadline passed on is at least 1, even when the configured time and the timer
            // are both 0.
            zavDeviceSetAutoStop_internal(deadline > 0 ? deadline : 1);
        }
    }
    zavErrorEnable();
    zavDeviceSetAppRunning_internal(1);
    zavExecCrashReportNoteImage_platform(image->codeBlock, image->codeBlockSize, image->dataBlock,
                                         image->dataBlockSize, image->splitOffset, image->linkBase);
    if (!zavDeviceGetHandleCpuExceptions_internal()) zavExecRemoveCrashReport_platform();
    zavExecMarkStage_platform("entry");
    // The lock is free for just as long as the application runs. It has to be taken again before
    // the lines below, as the rest of the driver works holding it.
    zavGlobalUnlock();
    zavExecStart(entry, stackSize);
    zavGlobalLock();
    zavThreadMainAppThreadDone();
    zavDeviceSetAppRunning_internal(0);
    zavErrorDisable();
    return ZAV_OK;
}

// Ends one image's runtime, not the process: the loop calls it after each image and then
// initialises again. The export table freed here is rebuilt by afterInit.
void zavExecTerminate(void) {
    setDeviceState(ZAV_DEVICE_STATE_QUITTING);
    zavFileRemoveAllCallbacks();
    zavCallbacksUnRegisterAll();
    zavDeviceTerminate(0xFFFFFFFFu);
    zavFreeSymbolsInfo_internal(&G().exports);
}

int zavExecDoExecuteLoop(void) {
    zavExecGlobals& g = G();
    int32_t exitValue = 0;
    bool first = true;
    if (g.stackCount == 0) {
        zavExecTerminate();
    }
    while (g.stackCount != 0) {
        // Copies, because the stack entries move with every push and pop.
        char path[ZAV_EXEC_PATH_SIZE], root[ZAV_EXEC_PATH_SIZE];
        copyCut(path, g.stackCount > 0 ? g.stack[0].path : "", sizeof path);
        copyCut(root, g.stackCount > 0 ? g.stack[0].root : "", sizeof root);
        // The first image uses the runtime that zavLoaderInit has already set up. Later ones need
        // a new one, and their entry is still on top of the stack so that its prepend and append
        // texts are found.
        if (!first) {
            zavResult r = zavExecDoInit(root);
            if (r != ZAV_OK) showMemoryMessageIfExhausted();
            afterInit();
            if (r != ZAV_OK) {
                exitValue = 0;
                break;
            }
        }
        first = false;
        YtZAV* image = zavExecLoad(path);
        zavExecMarkStage_platform("image-read-verified-bound");
        if (!image) {
            zavExecTerminate();
            if (g.stackCount == 0) break;
            // A refused image is taken off the stack, or the loop would try the same one for ever.
            popEntry();
            continue;
        }
        if (g.progress) {
            // The reader passes on only values from 0 up, so -2 reaches the callback from here
            // alone, once loading has finished. The callback is then dropped and must be set again
            // for a later image.
            g.progress(-2);
            g.progress = nullptr;
        }
        // Removed before the application runs: anything it pushes then goes on top of the
        // remaining entries and is not what gets popped here.
        popEntry();
        if (zavDeviceInit(ZAV_EXEC_MEMORY_MODULE) != ZAV_OK) {
            showMemoryMessageIfExhausted();
            YtZAVDelete(image);
            zavExecTerminate();
            continue;
        }
        // Hands the exit code of the image before to the one about to start; for the first image
        // it is 0.
        zavDeviceSetPreviousExit_internal(exitValue, 0);
        g.current = image;
        zavExecExecute(image);
        // Keeps the low eight bits as a signed number: 256 becomes 0, 255 becomes -1 and 200
        // becomes -56.
        exitValue = (int8_t)(uint8_t)zavDeviceGetExitCode_internal();
        zavSoundStop();
        // Only asks whether recording was started: looking the extension up
        // the way applications do would start it.
        if (zavExtIsInitialised(YtZAVHashName("zavsoundrecord")))
            zavSoundRecordStop();
        // The crash report's note of the image is cleared before the image is deleted, so that it
        // does not refer to freed blocks.
        zavExecCrashReportNoteImage_platform(nullptr, 0, nullptr, 0, 0, 0);
        YtZAVDelete(image);
        g.current = nullptr;
        zavExecTerminate();
    }
    zavDeviceShutdown();
    g.deviceStarted = 0;
    // No entry point was called in this process: every queued image was
    // refused, which must not look like a clean run. A quit while the image
    // was read is no refusal: the user asked for the end.
    if (!g_anEntryPointRan && !g.quitDuringLoad) return 1;
    return (int8_t)(uint8_t)exitValue;
}

void zavExecICacheFlush(void* start, size_t length) { zavExecFlushCache_platform(start, length); }

}  // extern "C"
