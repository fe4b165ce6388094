// The configuration store: hashed keys, pooled values, getters.
#include "config/zavConfig.h"

#include "config/zavConfig_internal.h"
#include "core/zavError.h"
#include "device/zavDevice.h"
#include "memory/zavMemory.h"
#include "stdlib/YtStdlib.h"

// Maps a 32-bit hash of group and key to a text value. Entries hold the hash and an offset into
// one pool of terminated strings, where each distinct string is stored once. Two slot tables speed
// up finding entries and strings; if memory for one runs out, both are dropped and plain scans
// take over. Getters hash the names, look the value up, copy it out and convert it if a number is
// wanted. zavConfigInit must have created the store before a setter can keep anything, and the
// public getters also need the config module to be initialised.
zavConfigGlobals* g_zavConfigGlobals = nullptr;

namespace {

const int kLookupMax = 255;

void configError(int32_t code) { zavErrorSet_internal(ZAV_ID_CONFIG, code, 1); }

// When this is false the getters fail without setting an error code. The setters and
// zavConfigLookup_internal test only the store pointer, so values can be stored before the module
// counts as initialised.
bool storeReady() { return g_zavConfigGlobals && zavDeviceIsInitialised(ZAV_MODULE_CONFIG); }

// Capacity for n elements when c are held: n + (c > 15 ? c / 8 : 2).
int32_t grownCapacity(int32_t needed, int32_t capacity) { return needed + (capacity > 15 ? capacity / 8 : 2); }

// Cuts longer values to 255 characters and then terminates them, so out needs room for 256 bytes.
void copyValue(char* out, const char* value) {
    int i = 0;
    for (; i < kLookupMax && value[i]; i++) out[i] = value[i];
    out[i] = 0;
}

// ---- Indexes ----

const uint32_t kFirstSlotCount = 64;

// Spreads the whole hash into its low bits, since place and the finders keep just those bits to
// choose a slot.
uint32_t mix(uint32_t h) {
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    return h ^ (h >> 16);
}

// Respects letter case, unlike the key hash. It only narrows the search; findValue confirms a
// match by comparing the text.
uint32_t valueHash(const char* value) {
    uint32_t h = 2166136261u;
    for (const char* p = value; *p; p++) h = (h ^ (uint8_t)*p) * 16777619u;
    return h;
}

// Drops both tables because they share one flag. The store stays correct but searches become
// linear, and nothing turns indexing on again until the store is created anew.
void dropIndexes(zavConfigGlobals* g) {
    zavFreeOS(g->keySlots);
    zavFreeOS(g->valueSlots);
    g->keySlots = nullptr;
    g->valueSlots = nullptr;
    g->keySlotCount = g->valueSlotCount = 0;
    g->indexDropped = 1;
}

// Linear probing. The mask needs a power-of-two count, and the loop ends only because callers keep
// tables at most half full. A ref of 0 marks a free slot, so refs are stored as position plus one.
void place(zavConfigSlot* slots, uint32_t count, uint32_t hash, uint32_t ref) {
    uint32_t i = mix(hash) & (count - 1);
    while (slots[i].ref != 0) i = (i + 1) & (count - 1);
    slots[i].hash = hash;
    slots[i].ref = ref;
}

// A zeroed table of count slots, or null (and both indexes dropped).
zavConfigSlot* newSlots(zavConfigGlobals* g, uint32_t count) {
    zavConfigSlot* slots = (zavConfigSlot*)zavMallocOS((size_t)count * sizeof(zavConfigSlot), 0);
    if (!slots) {
        dropIndexes(g);
        return nullptr;
    }
    YtMemset(slots, 0, (size_t)count * sizeof(zavConfigSlot));
    return slots;
}

// Doubles until the items fill no more than half: 32 items still fit 64 slots, while 33 need 128.
uint32_t slotCountFor(uint32_t have, int32_t items) {
    uint32_t count = have ? have : kFirstSlotCount;
    while (count / 2 < (uint32_t)items) count *= 2;
    return count;
}

// Indexes entry `index`, just appended.
void indexKey(zavConfigGlobals* g, int32_t index) {
    if (g->indexDropped) return;
    // Also true for the very first entry, when the slot count is 0, so the table is made on
    // demand.
    if ((uint32_t)g->entryCount > g->keySlotCount / 2) {
        uint32_t count = slotCountFor(g->keySlotCount, g->entryCount);
        zavConfigSlot* slots = newSlots(g, count);
        // newSlots has already dropped the indexes; the appended entry is still found by scanning.
        if (!slots) return;
        // The rebuild covers the new entry too, as entryCount already includes it, so no separate
        // place call follows.
        for (int32_t i = 0; i < g->entryCount; i++) place(slots, count, g->entries[i].hash, (uint32_t)i + 1);
        zavFreeOS(g->keySlots);
        g->keySlots = slots;
        g->keySlotCount = count;
        return;
    }
    place(g->keySlots, g->keySlotCount, g->entries[index].hash, (uint32_t)index + 1);
}

// Indexes the string at `offset`, just appended to the pool.
void indexValue(zavConfigGlobals* g, int32_t offset, uint32_t hash) {
    if (g->indexDropped) return;
    // The pool keeps no hashes, so growing this table means walking the pool string by string and
    // hashing each again.
    if ((uint32_t)g->valueCount > g->valueSlotCount / 2) {
        uint32_t count = slotCountFor(g->valueSlotCount, g->valueCount);
        zavConfigSlot* slots = newSlots(g, count);
        if (!slots) return;
        for (int32_t off = 0; off < g->poolLength; off += (int32_t)YtStrlen(g->pool + off) + 1)
            place(slots, count, valueHash(g->pool + off), (uint32_t)off + 1);
        zavFreeOS(g->valueSlots);
        g->valueSlots = slots;
        g->valueSlotCount = count;
        return;
    }
    place(g->valueSlots, g->valueSlotCount, hash, (uint32_t)offset + 1);
}

// Offset of an identical string in the pool, or -1.
int32_t findValue(const zavConfigGlobals* g, const char* value, uint32_t hash) {
    if (!g->indexDropped) {
        if (!g->valueSlots) return -1;
        uint32_t mask = g->valueSlotCount - 1;
        // A free slot proves absence, because nothing is ever taken out of a table and so no probe
        // chain has holes.
        for (uint32_t i = mix(hash) & mask; g->valueSlots[i].ref != 0; i = (i + 1) & mask) {
            if (g->valueSlots[i].hash != hash) continue;
            int32_t off = (int32_t)(g->valueSlots[i].ref - 1);
            if (YtStrcmp(g->pool + off, value) == 0) return off;
        }
        return -1;
    }
    for (int32_t off = 0; off < g->poolLength; off += (int32_t)YtStrlen(g->pool + off) + 1)
        if (YtStrcmp(g->pool + off, value) == 0) return off;
    return -1;
}

// Offset of value in the pool, appending it if no identical string is there;
// -1 when the pool cannot grow.
int32_t poolValue(zavConfigGlobals* g, const char* value) {
    uint32_t hash = valueHash(value);
    int32_t off = findValue(g, value, hash);
    // A pointer obtained from zavConfigLookup_internal is found here, so it never reaches the
    // reallocation that could move the pool under it.
    if (off >= 0) return off;
    size_t len = YtStrlen(value);
    // Keeps the new length, terminator included, within int32_t.
    if (len > 0x7FFFFFF0u - (size_t)g->poolLength) return -1;
    int32_t needed = g->poolLength + (int32_t)len + 1;
    if (g->poolCapacity < needed) {
        int32_t cap = grownCapacity(needed, g->poolCapacity);
        char* pool = (char*)zavReallocOS(g->pool, (size_t)cap, 1);
        if (!pool) return -1;
        g->pool = pool;
        g->poolCapacity = cap;
    }
    off = g->poolLength;
    YtMemcpy(g->pool + off, value, len + 1);
    g->poolLength = needed;
    // Length and count must be updated before indexValue, which may rebuild its table by walking
    // up to poolLength.
    g->valueCount++;
    indexValue(g, off, hash);
    return off;
}

// Compares hashes alone, as the names are not stored; two names with equal hashes share one entry.
int32_t findEntry(const zavConfigGlobals* g, uint32_t hash) {
    if (!g->indexDropped) {
        if (!g->keySlots) return -1;
        uint32_t mask = g->keySlotCount - 1;
        for (uint32_t i = mix(hash) & mask; g->keySlots[i].ref != 0; i = (i + 1) & mask)
            if (g->keySlots[i].hash == hash) return (int32_t)g->keySlots[i].ref - 1;
        return -1;
    }
    for (int32_t i = 0; i < g->entryCount; i++) {
        if (g->entries[i].hash == hash) return i;
    }
    return -1;
}

// Looks a hash up for the getters: 0 with out filled, or 1 with error 4.
zavResult getByHash(uint32_t hash, char* out) {
    const char* value = zavConfigLookup_internal(hash);
    if (!value) {
        configError(ZAV_CONFIG_ERROR_MISSING);
        return ZAV_FAIL;
    }
    copyValue(out, value);
    return ZAV_OK;
}

zavResult convert(const char* text, int* out) {
    if (!zavConfigGetIntFromString(text, out)) {
        configError(ZAV_CONFIG_ERROR_NOT_A_NUMBER);
        return ZAV_FAIL;
    }
    return ZAV_OK;
}

}  // namespace

ZAV_EXTERN_C_BEGIN

uint32_t zavConfigHashContinue(uint32_t hash, const char* text) {
    if (!text) return hash;
    for (const char* p = text; *p; p++) {
        // The signed cast gives bytes above 127 the same negative value whether or not plain char
        // is signed, so hashes agree across builds.
        int32_t c = (int8_t)*p;
        // Folds ASCII capitals, so "SCREENSIZE" and "ScreenSize" are the same key.
        if (c >= 'A' && c <= 'Z') c += 32;
        hash = hash * 33u + (uint32_t)c;
    }
    return hash;
}

uint32_t zavConfigHash(const char* group, const char* key) {
    // Group and key run together without a separator: "ab" with "c" hashes like "a" with "bc". An
    // empty group with key "a" gives 5381 * 33 + 97 = 177670.
    return zavConfigHashContinue(zavConfigHashContinue(5381u, group), key);
}

zavBool zavConfigGetIntFromString(const char* text, int* out) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || (*p >= 9 && *p <= 13)) p++;
    // These words are matched as prefixes, so "online" also reads as 1. On failure out is left
    // untouched.
    if (YtStrncmpi(p, "true", 4) == 0 || YtStrncmpi(p, "on", 2) == 0) {
        *out = 1;
        return 1;
    }
    if (YtStrncmpi(p, "false", 5) == 0 || YtStrncmpi(p, "off", 3) == 0) {
        *out = 0;
        return 1;
    }
    int value = 0;
    if (YtSscanf(p, "%i", &value) != 1) return 0;
    *out = value;
    return 1;
}

int zavConfigInit(void) {
    if (g_zavConfigGlobals) return 0;
    // The empty store is all zeros: null tables, zero counts and indexes not dropped. Nothing here
    // sets these fields, so the block has to arrive cleared.
    g_zavConfigGlobals = (zavConfigGlobals*)zavMallocLoader(sizeof(zavConfigGlobals));
    return 0;
}

void zavConfigTerminate(void) {
    zavConfigGlobals* g = g_zavConfigGlobals;
    if (!g) return;
    zavFreeOS(g->pool);
    zavFreeOS(g->entries);
    zavFreeOS(g->keySlots);
    zavFreeOS(g->valueSlots);
    zavFreeLoader(g);
    g_zavConfigGlobals = nullptr;
}

// Returns a pointer into the pool, valid only until a new string makes the pool grow or the store
// is terminated; copy the text to keep it.
const char* zavConfigLookup_internal(uint32_t hash) {
    zavConfigGlobals* g = g_zavConfigGlobals;
    if (!g) return nullptr;
    int32_t i = findEntry(g, hash);
    return i < 0 ? nullptr : g->pool + g->entries[i].offset;
}

zavResult zavConfigSetHash_internal(uint32_t hash, const char* value, int overwrite) {
    zavConfigGlobals* g = g_zavConfigGlobals;
    if (!g || !value) return ZAV_FAIL;
    int32_t i = findEntry(g, hash);
    // Keeping an existing value counts as success.
    if (i >= 0 && !overwrite) return ZAV_OK;
    // Make room for the entry first so that a failure leaves no orphan value.
    if (i < 0 && g->entryCapacity < g->entryCount + 1) {
        // The first entry gives 1 + 2 = 3 places; entry 17 at capacity 16 gives 17 + 2 = 19.
        int32_t cap = grownCapacity(g->entryCount + 1, g->entryCapacity);
        zavConfigEntry* entries = (zavConfigEntry*)zavReallocOS(g->entries, (size_t)cap * sizeof(zavConfigEntry), 1);
        if (!entries) return ZAV_FAIL;
        g->entries = entries;
        g->entryCapacity = cap;
    }
    int32_t off = poolValue(g, value);
    if (off < 0) return ZAV_FAIL;
    if (i >= 0) {
        // Only the offset changes, so the key index stays valid. The old string remains in the
        // pool, since other entries may share it.
        g->entries[i].offset = (uint32_t)off;
    } else {
        g->entries[g->entryCount].hash = hash;
        g->entries[g->entryCount].offset = (uint32_t)off;
        // Counted before indexing, because a rebuild runs over entryCount entries.
        g->entryCount++;
        indexKey(g, g->entryCount - 1);
    }
    return ZAV_OK;
}

zavBool zavConfigCheckStore_internal(void) {
    const zavConfigGlobals* g = g_zavConfigGlobals;
    if (!g) return 1;
    if (g->entryCount < 0 || g->entryCount > g->entryCapacity) return 0;
    if (g->poolLength < 0 || g->poolLength > g->poolCapacity) return 0;
    // Checked before the walks below, which rely on a terminator to stay inside the pool.
    if (g->poolLength > 0 && g->pool[g->poolLength - 1] != 0) return 0;
    for (int32_t i = 0; i < g->entryCount; i++) {
        uint32_t off = g->entries[i].offset;
        if (off >= (uint32_t)g->poolLength) return 0;
        if (off > 0 && g->pool[off - 1] != 0) return 0;  // must start a pooled string
        // Found where it is: so no other entry has its hash either.
        if (findEntry(g, g->entries[i].hash) != i) return 0;
    }
    int32_t strings = 0;
    for (int32_t off = 0; off < g->poolLength; off += (int32_t)YtStrlen(g->pool + off) + 1, strings++)
        if (findValue(g, g->pool + off, valueHash(g->pool + off)) != off) return 0;  // every string once, found where it is
    return strings == g->valueCount ? 1 : 0;
}

// Returns ZAV_OK even for null arguments or when the store could not take the value;
// zavConfigSetHash_internal reports the outcome.
zavResult zavConfigSetString(const char* group, const char* key, const char* value, int overwrite) {
    if (group && key && value) zavConfigSetHash_internal(zavConfigHash(group, key), value, overwrite);
    return ZAV_OK;
}

// ---- Lookups ----

zavResult zavConfigGetString(const char* group, const char* key, char* out) {
    if (!storeReady()) return ZAV_FAIL;
    if (!group || !key || !out) {
        configError(1);
        return ZAV_FAIL;
    }
    return getByHash(zavConfigHash(group, key), out);
}

zavResult zavConfigGetStringHash(int32_t hash, char* out) {
    if (!storeReady()) return ZAV_FAIL;
    // The application's buffer: a null one is refused rather than written.
    if (!out) {
        configError(1);
        return ZAV_FAIL;
    }
    return getByHash((uint32_t)hash, out);
}

zavResult zavConfigGetInt(const char* group, const char* key, int* out) {
    if (!out) {
        configError(1);
        return ZAV_FAIL;
    }
    char text[kLookupMax + 1];
    if (zavConfigGetString(group, key, text) != ZAV_OK) return ZAV_FAIL;
    return convert(text, out);
}

zavResult zavConfigGetIntHash(int32_t hash, int* out) {
    if (!out) {
        configError(1);
        return ZAV_FAIL;
    }
    if (!storeReady()) return ZAV_FAIL;
    char text[kLookupMax + 1];
    if (getByHash((uint32_t)hash, text) != ZAV_OK) return ZAV_FAIL;
    return convert(text, out);
}

zavResult zavConfigGetStringZAV(const char* key, char* out) { return zavConfigGetString("zav", key, out); }

zavResult zavConfigGetIntZAV(const char* key, int* out) { return zavConfigGetInt("zav", key, out); }

// The default covers a store that is not ready, a missing key and text that is no number; value is
// read only after success.
int zavConfigGet(const char* key, int defaultValue) {
    int value;
    return zavConfigGetIntZAV(key, &value) == ZAV_OK ? value : defaultValue;
}

// Keeps the low byte without reducing it to 0 or 1: a stored 2 comes back as 2, so test for
// nonzero.
zavBool zavConfigGetBool(const char* key, int defaultValue) { return (zavBool)(zavConfigGet(key, defaultValue) & 0xFF); }

zavResult zavConfigGetString2(const char* group1, const char* group2, const char* key, char* out) {
    if (!storeReady()) return ZAV_FAIL;
    if (!group1 || !key || !out) {
        configError(1);
        return ZAV_FAIL;
    }
    const char* value = zavConfigLookup_internal(zavConfigHash(group1, key));
    // The second group is optional and is asked only when the first has no entry.
    if (!value && group2) value = zavConfigLookup_internal(zavConfigHash(group2, key));
    if (!value) {
        configError(ZAV_CONFIG_ERROR_MISSING);
        return ZAV_FAIL;
    }
    copyValue(out, value);
    return ZAV_OK;
}

zavResult zavConfigGetInt2(const char* group1, const char* group2, const char* key, int* out) {
    if (!out) {
        configError(1);
        return ZAV_FAIL;
    }
    if (!storeReady()) return ZAV_FAIL;
    if (!group1 || !key) {
        configError(1);
        return ZAV_FAIL;
    }
    const char* groups[2] = {group1, group2};
    bool found = false;
    // Unlike zavConfigGetString2, this moves on to the second group also when the first holds text
    // that is not a number.
    for (const char* group : groups) {
        if (!group) continue;
        const char* value = zavConfigLookup_internal(zavConfigHash(group, key));
        if (!value) continue;
        found = true;
        char text[kLookupMax + 1];
        copyValue(text, value);
        if (zavConfigGetIntFromString(text, out)) return ZAV_OK;
        configError(ZAV_CONFIG_ERROR_NOT_A_NUMBER);
    }
    // Sets the missing error only if neither group had the key, so an earlier not-a-number error
    // is not replaced.
    if (!found) configError(ZAV_CONFIG_ERROR_MISSING);
    return ZAV_FAIL;
}

// ---- Screen keys ----

int32_t zavConfigQuantise_internal(int32_t dimension) {
    static const int32_t kSizes[] = {128, 176, 208, 220, 240, 288, 320, 352, 416, 480, 512, 540,
                                     600, 640, 768, 800, 960, 1024, 1152, 1280, 1600, 2048, 4096};
    // Relies on ascending order to return the smallest listed size that is large enough: 481 gives
    // 512. Anything above 4096 is returned unchanged.
    for (int32_t s : kSizes) {
        if (s >= dimension) return s;
    }
    return dimension;
}

void zavConfigSetupScreenSize(void) {
    int32_t w = 0, h = 0;
    zavConfigGetScreenSize_platform(&w, &h);
    int32_t qw = zavConfigQuantise_internal(w);
    int32_t qh = zavConfigQuantise_internal(h);
    char text[16];
    // For 1080 by 1920 the sizes become 1152 and 2048, so the text is 2359296; the exact area
    // below is 2073600. Each text is stored under two keys that share one pooled string.
    YtSnprintf(text, sizeof(text), "%d", qw * qh);
    zavConfigSetString("zav", "SCREENSIZE", text, 1);
    zavConfigSetString("zav", "DispAreaQ", text, 1);
    YtSnprintf(text, sizeof(text), "%d", w * h);
    zavConfigSetString("zav", "SCREENSIZE_NQ", text, 1);
    zavConfigSetString("zav", "DispArea", text, 1);
}

ZAV_EXTERN_C_END
