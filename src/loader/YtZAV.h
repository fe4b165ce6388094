// The application image reader: reads a ".zav" image through a read function,
// checks its version and signature, places code and data, applies the
// relocations and binds the imports to the export table through veneers.
#ifndef ZAV_LOADER_YTZAV_H
#define ZAV_LOADER_YTZAV_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

enum {
    YTZAV_MAGIC = 0x5851565A,  // "ZVQX"
    YTZAV_HEADER_SIZE = 64,
    YTZAV_READ_CHUNK = 32768,
    YTZAV_DYNAMIC_SPACE = 8192,
    YTZAV_MISSING_LIST_SIZE = 1024,
    YTZAV_MISSING_LIST_LIMIT = 896
};

// Header field offsets.
enum {
    YTZAV_H_MAGIC = 0,
    YTZAV_H_VERSION = 4,
    YTZAV_H_ARCH = 10,
    YTZAV_H_FPU = 11,
    YTZAV_H_RELOC_SIZE = 16,
    YTZAV_H_FILE_SIZE = 24,
    YTZAV_H_MEM_SIZE = 28,
    YTZAV_H_SIG_SIZE = 36,
    YTZAV_H_ENTRY = 40,
    YTZAV_H_CONFIG_OFFSET = 44,
    YTZAV_H_CONFIG_SIZE = 48,
    YTZAV_H_LINK_BASE = 52,
    YTZAV_H_EXTRA_FLAG = 56,
    YTZAV_H_EXTRA_SIZE = 60
};

enum {
    YTZAV_SECTION_NAMES = 0,
    YTZAV_SECTION_INTERNAL = 1,
    YTZAV_SECTION_ARM = 2,
    YTZAV_SECTION_THUMB = 3,
    YTZAV_SECTION_DATA = 4
};

typedef int (*YtZAVReadFunc)(void* buffer, int length, void* context);

// The export record: four parallel columns indexed by export number.
typedef struct zavExportRecord {
    int32_t count;
    const char* const* names;   // never built by this runtime: always null
    const uint32_t* hashes;
    uintptr_t* functions;       // loader heap, rebuilt at every initialisation
    const uint8_t* attributes;
    uintptr_t* boundFunctions;  // the same block as functions
} zavExportRecord;

// One 6-byte import entry.
typedef struct YtZAVExternalRelocSection {
    uint16_t offsetHigh;
    uint16_t offsetLow;
    uint16_t index;
} YtZAVExternalRelocSection;

// Import resolver: 1024 buckets of export numbers chained by hash.
typedef struct YtZAVResolverNode {
    struct YtZAVResolverNode* next;
    uint16_t exportIndex;
} YtZAVResolverNode;

typedef struct YtZAVResolver {
    YtZAVResolverNode* heads[1024];
    YtZAVResolverNode* nodes;
} YtZAVResolver;

// Allocation kinds handed to the services.
// YTZAV_MEM_DATA is the image's data block (OS heap), which the application addresses.
enum { YTZAV_MEM_LOADER = 0, YTZAV_MEM_OS = 1, YTZAV_MEM_CODE = 2, YTZAV_MEM_DATA = 3 };

// Everything the reader needs from the rest of the runtime. The runtime's own
// set is YtZAVRuntimeServices(); tests and the fuzz target pass their own.
typedef struct YtZAVServices {
    void* (*alloc)(size_t size, int kind);  // zero-filled for YTZAV_MEM_LOADER
    void (*release)(void* block, int kind);
    int (*protect)(void* address, size_t length, int flags);
    int (*show)(const char* format, ...);  // the error dialog
    void* (*sha1Begin)(void);
    void (*sha1Update)(void* context, const void* data, uint32_t length);
    void (*sha1End)(void* context, uint8_t* digestOrNull);
    // 0 when the signature matches the digest under the loader key.
    int (*verify)(const uint8_t* signature, uint32_t length, const uint8_t digest[20]);
    // Stores the image's version in the device record and runs the compatibility warnings.
    void (*setVersion)(int major, int minor, int revision, int architecture, int fpu, int currentForm);
    void (*noteMemorySize)(uint32_t memorySize);  // for the out-of-memory message
    int (*deviceArchitecture)(void);  // device property 8; -1 when unknown
    int (*thunksEnabled)(void);
    uintptr_t (*thunkFor)(int exportIndex, uintptr_t function, uint8_t attribute);
    void (*setDynamicSpace)(void* address, uint32_t size);
    // After every block read: progress percent (or -1 when there is none to
    // report); returns 1 when loading must stop because the application quits.
    int (*afterBlock)(int percent);
    void (*flushCode)(void* address, size_t length);
    const zavExportRecord* exports;
} YtZAVServices;

// The image descriptor.
typedef struct YtZAV {
    char path[128];
    YtZAVReadFunc read;
    void* readContext;
    uint32_t consumed;
    uint8_t header[YTZAV_HEADER_SIZE];
    uint32_t extendedLength;
    uint32_t splitOffset;
    uint32_t linkBase;
    uint8_t* relocations;
    uint8_t* codeBlock;
    uint32_t codeBlockSize;
    uint8_t* dataBlock;
    uint32_t dataBlockSize;
    uint8_t* signature;
    uint8_t* extraSection;
    YtZAVResolver* resolver;
    uint8_t* veneerArea;
    uint32_t veneerSize;
    void* hashContext;
    uint8_t hashing;
    uint8_t quitRequested;  // the read stopped because the application is quitting
    const YtZAVServices* services;
} YtZAV;

YtZAV* YtZAVRead(const char* path, YtZAVReadFunc read, void* context, uint8_t bind);
YtZAV* YtZAVReadWith(const char* path, YtZAVReadFunc read, void* context, uint8_t bind,
                     const YtZAVServices* services);
int YtZAVReadData(void* buffer, uint32_t length, YtZAV* zav);
int YtZAVLoadCode(YtZAV* zav);
int YtZAVLoadSig(YtZAV* zav);
int YtZAVLoadExtraSection(YtZAV* zav);
uint32_t YtZAVGetRequiredVeneerSize(YtZAV* zav);
int YtZAVDoExternalRelocs(YtZAV* zav, const uint8_t* section, const uint32_t* hashes, uint32_t hashCount,
                          const char* names, uint32_t namesLength, int thumb, int data);
uintptr_t YtZAVGetEntryPoint(const YtZAV* zav);
void YtZAVDelete(YtZAV* zav);

// Header field access (little-endian).
uint32_t YtZAVHeaderWord(const YtZAV* zav, int offset);

// djb2 over bytes taken as signed values, modulo 2^32.
uint32_t YtZAVHashName(const char* name);

// The resolver (built per image while its relocations are applied).
YtZAVResolver* YtZAVResolverBuild(const zavExportRecord* exports, const YtZAVServices* services);
int YtZAVResolve(const YtZAVResolver* resolver, const zavExportRecord* exports, uint32_t hash);
void YtZAVResolverFree(YtZAVResolver* resolver, const YtZAVServices* services);

// The runtime's services (loader heap, code memory, crypto, device, thunks).
const YtZAVServices* YtZAVRuntimeServices(void);

ZAV_EXTERN_C_END

#endif
