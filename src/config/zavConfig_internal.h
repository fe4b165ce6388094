// Internals of the config module shared by the store, the reader and tests.
#ifndef ZAV_CONFIG_CONFIG_INTERNAL_H
#define ZAV_CONFIG_CONFIG_INTERNAL_H

#include "config/zavConfig.h"

ZAV_EXTERN_C_BEGIN

typedef struct zavConfigEntry {
    uint32_t hash;
    uint32_t offset;  // of the value in the string pool
} zavConfigEntry;

// A slot of the hash indexes: the hash of what it refers to, kept beside the
// reference so that probing past other slots reads nothing else.
typedef struct zavConfigSlot {
    uint32_t hash;
    uint32_t ref;
} zavConfigSlot;

typedef struct zavConfigGlobals {
    zavConfigEntry* entries;
    int32_t entryCount;
    int32_t entryCapacity;
    char* pool;
    int32_t poolLength;
    int32_t poolCapacity;
    uint32_t groupHash;  // 0: no valid current group
    uint8_t condition;   // assignments apply only while set
    const char* osName;
    const char* deviceClass;
    int32_t deviceId;
    int32_t osVersion;         // (major << 16) | minor
    const char* deviceIdentity;
    const char* sourceName;
    int32_t lineCount;
    // Hash indexes over the keys and over the distinct strings of the pool,
    // open addressing with linear probing, at most half full. They only
    // speed lookups up: each answers exactly as a scan from the start would.
    // An index that cannot grow is dropped, and the store scans from then on.
    struct zavConfigSlot* keySlots;    // ref: entry index + 1, 0 for an empty slot
    struct zavConfigSlot* valueSlots;  // ref: pool offset + 1, 0 for an empty slot
    uint32_t keySlotCount;
    uint32_t valueSlotCount;
    int32_t valueCount;    // distinct strings in the pool
    uint8_t indexDropped;
} zavConfigGlobals;

extern zavConfigGlobals* g_zavConfigGlobals;

// What a condition line may test, given to one read.
typedef struct zavConfigDevice {
    const char* osName;
    const char* deviceClass;
    int32_t deviceId;
    int32_t osVersion;
    const char* deviceIdentity;
} zavConfigDevice;

// A source of characters: getChar returns a byte (0..255) or -1 at the end.
typedef struct zavConfigSource {
    int32_t (*getChar)(void* context);
    zavBool (*atEnd)(void* context);
    void* context;
} zavConfigSource;

// Reads one source into the store (the screen keys are recomputed first).
zavResult zavConfigReadSource_internal(const zavConfigSource* source, const zavConfigDevice* device,
                                       const char* sourceName);

// The stored value for a hash, or null; no error is recorded.
const char* zavConfigLookup_internal(uint32_t hash);
// Sets the value for a hash; returns 1 when the store could not grow.
zavResult zavConfigSetHash_internal(uint32_t hash, const char* value, int overwrite);
// True when counts, capacities and offsets are coherent, hashes unique and
// the indexes find every entry and every pooled string.
zavBool zavConfigCheckStore_internal(void);
// The surface's dimension quantisation.
int32_t zavConfigQuantise_internal(int32_t dimension);

ZAV_EXTERN_C_END

#endif
