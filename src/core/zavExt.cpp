// Extension registry: registration, first-use start, the tables handed out
// (thunked for the running application) and shutdown.
#include "core/zavExt.h"

#include "core/zavError.h"
#include "core/zavGlobals.h"
#include "core/zavStackSwitch.h"
#include "device/zavDevice.h"
#include "memory/zavMemory.h"
#include "stdlib/YtStdlib.h"

// Keeps the extension records in one global array, found by a linear search on the name's hash.
// zavExtInit fills it with the built-ins, and zavExtGetHash_internal does the rest on demand: it
// starts the extension, swaps its table for thunks once the application runs, and copies out the
// bytes asked for. zavExtTerminate empties the array and lets zavExtInit begin afresh.
zavExtGlobals g_zavExtGlobals;

namespace {

zavExtGlobals& G() { return g_zavExtGlobals; }

// Set from zavExtInit until zavExtTerminate, so that a repeated zavExtInit does not initialise the
// globals again over live records.
bool g_cleared = false;

void setError(int32_t code) { zavErrorSet_internal(ZAV_ID_EXT, code, 1); }

// The built-in extensions in registration order.
void (*const kBuiltins[])(void) = {
    zavExtLibrary_register, zavExtVFS_register,    zavSoundRecord_register,  zavExtDebugHeap_register,
    zavExtOSExec_register,  zavExtThread_register, zavExtSocketOpt_register, zavExtTest_register,
};

void releaseTables(zavExtRecord& r) {
    if (r.functions) zavFreeLoader(r.functions);
    if (r.attributes) zavFreeLoader((void*)r.attributes);
    r.functions = nullptr;
    r.attributes = nullptr;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

uint32_t zavExtHash(const char* name) {
    uint32_t h = 5381;
    if (!name) return h;
    for (; *name; name++) {
        // Going through signed char gives the same hash whether or not the platform's plain char
        // is signed. "A" and "a" both add 97: 5381 * 33 + 97 = 177670.
        int32_t c = (int32_t)(signed char)*name;
        if (c >= 'A' && c <= 'Z') c += 32;
        h = h * 33 + (uint32_t)c;
    }
    return h;
}

int zavExtInit(void) {
    zavMemoryBootstrap();
    if (!g_cleared) {
        zavInitGlobals(ZAV_GLOBALS_EXT, &g_zavExtGlobals, sizeof g_zavExtGlobals);
        g_cleared = true;
    }
    if (G().count == 0)
        for (auto reg : kBuiltins) reg();
    return 0;
}

void zavExtTerminate(void) {
    // Every started extension gives back its data block and library, with or
    // without a stop function of its own.
    for (int i = 0; i < G().count; i++) {
        zavExtRecord& r = G().records[i];
        // Stop runs first because it may still use the library and the data block released below.
        // An extension that was never requested, or whose start failed, is not stopped.
        if (r.initialised && r.stop) r.stop();
        if (r.library) zavLibraryClose_platform(r.library);
        if (r.data) zavFreeOS(r.data);
        releaseTables(r);
        YtMemset(&r, 0, sizeof r);
    }
    G().count = 0;
    if (G().debugHeap) zavFreeOSGuarded(G().debugHeap);
    G().debugHeap = nullptr;
    zavFreeGlobals(ZAV_GLOBALS_EXT, &g_zavExtGlobals, sizeof g_zavExtGlobals);
    g_cleared = false;
}

void zavExtReadConfig(void) {}

// A null name, a full registry or a failed allocation leaves the registry as it was, and the
// caller is not told.
void zavExtRegister(const char* name, const void* functions, uint32_t size, const uintptr_t* attributes,
                    zavExtStartFunc start, zavExtStopFunc stop, uint32_t dataSize) {
    if (!name || G().count >= ZAV_EXT_MAX_RECORDS) return;
    uintptr_t* table = nullptr;
    uintptr_t* attr = nullptr;
    if (size) {
        table = (uintptr_t*)zavMallocLoader(size);
        if (!table) return;
        if (functions) YtMemcpy(table, functions, size);
        if (attributes) {
            attr = (uintptr_t*)zavMallocLoader(size);
            if (!attr) {
                zavFreeLoader(table);
                return;
            }
            // The attribute table is read for the same number of bytes as the function table, so
            // it needs one word per function.
            YtMemcpy(attr, attributes, size);
        }
    }
    // The record is claimed only after both copies exist, so a failed allocation leaves no
    // half-filled entry.
    zavExtRecord& r = G().records[G().count++];
    YtMemset(&r, 0, sizeof r);
    r.hash = zavExtHash(name);
    r.name = name;
    r.start = start;
    r.stop = stop;
    r.functions = table;
    r.attributes = attr;
    r.tableSize = size;
    r.dataSize = dataSize;
}

// The first match wins, so of two names with equal hashes only the earlier one is reachable. The
// pointer leads into the global array and its contents last until zavExtTerminate.
zavExtRecord* zavExtLookup(uint32_t hash) {
    for (int i = 0; i < G().count; i++)
        if (G().records[i].hash == hash) return &G().records[i];
    return nullptr;
}

zavBool zavExtIsInitialised(uint32_t hash) {
    zavExtRecord* r = zavExtLookup(hash);
    return r && r->initialised ? 1 : 0;
}

void* zavExtGlobalsGet(uint32_t hash) {
    zavExtRecord* r = zavExtLookup(hash);
    return r && r->dataSize ? r->data : nullptr;
}

zavErrorSlot* zavExtLookupErrorSlot(zavDeviceID hash) {
    zavExtRecord* r = zavExtLookup(hash);
    return r ? &r->error : nullptr;
}

void zavExtSetLibrary_internal(uint32_t hash, void* library) {
    if (zavExtRecord* r = zavExtLookup(hash)) r->library = library;
}

// A null out with size 0 starts the extension without copying anything; with a null out, a
// positive size is still checked against the table.
zavResult zavExtGetHash_internal(const char* name, uint32_t hash, void* out, int32_t size) {
    (void)name;
    if (out && size == 0) {
        setError(ZAV_EXT_ERROR_ARGUMENT);
        return ZAV_FAIL;
    }
    zavExtRecord* r = zavExtLookup(hash);
    if (!r) {
        setError(ZAV_EXT_ERROR_NOT_FOUND);
        return ZAV_FAIL;
    }
    // A failed start is remembered and not tried again before shutdown; this path records no error
    // code.
    if (r->startFailed) return ZAV_FAIL;
    if (!r->initialised) {
        if (r->dataSize) {
            // Stored in the record before start runs, because the start function fetches the block
            // through zavExtGlobalsGet.
            r->data = zavMallocOS(r->dataSize, 0);
            if (!r->data) {
                r->startFailed = 1;
                return ZAV_FAIL;
            }
            YtMemset(r->data, 0, r->dataSize);
        }
        // Only a return value of exactly 1 counts as failure.
        if (r->start && r->start() == 1) {
            if (r->data) zavFreeOS(r->data);
            r->data = nullptr;
            r->startFailed = 1;
            return ZAV_FAIL;
        }
        r->initialised = 1;
    }
    // The record's own table is rewritten, once. Until then callers receive plain addresses;
    // afterwards internal callers receive the thunks too.
    if (!r->thunked && zavDeviceIsAppRunning_internal() && zavInternalCallDepth() == 0) {
        uint32_t n = r->tableSize / sizeof(uintptr_t);
        for (uint32_t i = 0; i < n; i++) {
            uintptr_t a = r->attributes ? r->attributes[i] : 0;
            // An attribute word of 0x40 gives fast 0 and no-lock 1; without an attribute table
            // both are 0.
            r->functions[i] = (uintptr_t)zavStackSwitchGetDynamicCallbackAddr(
                (void*)r->functions[i], 8, (a & ZAV_EXT_ATTR_FAST) ? 1 : 0, (a & ZAV_EXT_ATTR_NOLOCK) ? 1 : 0);
        }
        r->thunked = 1;
    }
    // A negative size is no size a table can have.
    if (size < 0 || (uint32_t)size > r->tableSize) {
        setError(ZAV_EXT_ERROR_ARGUMENT);
        return ZAV_FAIL;
    }
    if (out) YtMemcpy(out, r->functions, (size_t)size);
    return ZAV_OK;
}

int32_t zavExtGetError(void) { return zavErrorGet(ZAV_ID_EXT); }
const char* zavExtGetErrorString(void) { return ""; }

zavResult zavExtGet(const char* name, void* out, int32_t size) {
    if (!name) {
        setError(ZAV_EXT_ERROR_ARGUMENT);
        return ZAV_FAIL;
    }
    return zavExtGetHash_internal(name, zavExtHash(name), out, size);
}

zavResult zavExtGetHash(uint32_t hash, void* out, int32_t size) { return zavExtGetHash_internal(nullptr, hash, out, size); }

ZAV_EXTERN_C_END
