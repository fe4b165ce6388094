/* The runtime's application interface: every runtime function an
 * application image may import, with its constants and records.
 * C99 and C++; include "zavGL.h" for EGL and OpenGL ES. */
#ifndef ZAV_SDK_H
#define ZAV_SDK_H

#include "zavConstants.h"
#include "zavTypes.h"

ZAV_BEGIN_DECLS

/* Every module reports errors the same way: GetError returns the code left
 * by the last failed call of this thread and clears it; GetErrorString
 * returns an empty text. */
#define ZAV_DECLARE_ERRORS(m) \
	int32_t zav##m##GetError(void); \
	const char *zav##m##GetErrorString(void);

/* Callback registration by id, for modules with a callback device. */
#define ZAV_DECLARE_CALLBACKS(m) \
	zavResult zav##m##Register(int32_t id, zavCallback fn, void *userData); \
	zavResult zav##m##UnRegister(int32_t id, zavCallback fn);

/* ---- Accelerometer (readings in milli-g) ---- */
#define ZAV_ACCELEROMETER_PROP_AVAILABLE 0
ZAV_DECLARE_ERRORS(Accelerometer)
int32_t zavAccelerometerGetInt(int32_t property);
int32_t zavAccelerometerGetX(void);
int32_t zavAccelerometerGetY(void);
int32_t zavAccelerometerGetZ(void);
zavResult zavAccelerometerStart(void);
void zavAccelerometerStop(void);

/* ---- Audio: compressed audio tracks ---- */
ZAV_DECLARE_ERRORS(Audio)
int32_t zavAudioGetInt(int32_t property);
zavResult zavAudioSetInt(int32_t property, int32_t value);
zavBool zavAudioIsCodecSupported(int32_t codec);
zavBool zavAudioIsPlaying(void);
zavResult zavAudioPause(void);
zavResult zavAudioResume(void);
/* repeatCount 0 plays endlessly */
zavResult zavAudioPlay(const char *file, int32_t repeatCount);
zavResult zavAudioPlayFromBuffer(const void *data, uint32_t length, int32_t repeatCount);
void zavAudioStop(void);
ZAV_DECLARE_CALLBACKS(Audio)

/* ---- Compression: decompression streams ---- */
typedef enum {
	ZAV_COMPRESSION_ALG_AUTO = 0,
	ZAV_COMPRESSION_ALG_NONE = 1,
	ZAV_COMPRESSION_ALG_ZLIB = 2,
	ZAV_COMPRESSION_ALG_GZIP = 3,
	ZAV_COMPRESSION_ALG_LZMA = 4
} zavCompressionAlgorithms;
#define ZAV_COMPRESSION_ERROR_ARGUMENT 1
#define ZAV_COMPRESSION_ERROR_TOO_MANY 2
#define ZAV_COMPRESSION_ERROR_INTERNAL 6
#define ZAV_COMPRESSION_ERROR_NO_MEMORY 8
#define ZAV_COMPRESSION_ERROR_BAD_DATA 1000
#define ZAV_COMPRESSION_ERROR_END_OF_INPUT 1002
/* What a read callback is asked for: store up to size bytes at buffer and
 * return how many were stored (fewer marks the end of the input). */
typedef struct {
	void *buffer;
	int32_t size;
} zavDecompressionReadRequest;
ZAV_ABI32_ASSERT(offsetof(zavDecompressionReadRequest, buffer) == 0, "buffer");
ZAV_ABI32_ASSERT(offsetof(zavDecompressionReadRequest, size) == 4, "size");
ZAV_ABI32_ASSERT(sizeof(zavDecompressionReadRequest) == 8, "request size");
typedef int32_t (*zavCompressionReadCallback)(void *request, void *userData);
/* handle 1..4, 0 on failure */
int32_t zavCompressionDecompInit(int32_t algorithm, zavCompressionReadCallback read, void *userData);
/* length: in, bytes wanted; out, bytes delivered */
zavResult zavCompressionDecompRead(int32_t handle, void *buffer, uint32_t *length);
zavResult zavCompressionDecompFinal(int32_t handle);
/* One shot: with *dest null the runtime allocates the output (zavFree it). */
zavResult zavCompressionDecomp(const void *source, int32_t sourceLength, void **dest, uint32_t *destLength,
                               int32_t algorithm);
ZAV_DECLARE_ERRORS(Compression)

/* ---- Config: values of the application's ICF configuration ---- */
ZAV_DECLARE_ERRORS(Config)
zavResult zavConfigGetInt(const char *group, const char *key, int32_t *out);
zavResult zavConfigGetIntHash(uint32_t hash, int32_t *out);
/* out holds 256 bytes; the value is cut at 255 characters */
zavResult zavConfigGetString(const char *group, const char *key, char *out);
zavResult zavConfigGetStringHash(uint32_t hash, char *out);

/* ---- Crypto and secure storage ---- */
typedef struct zavCryptoSha1ContextTag *zavCryptoSha1Context;
ZAV_DECLARE_ERRORS(Crypto)
int32_t zavCryptoRand(void);
zavResult zavCryptoSha1(const void *data, int32_t length, uint8_t digest[20]);
zavCryptoSha1Context zavCryptoSha1Init(void);
zavResult zavCryptoSha1Update(zavCryptoSha1Context context, const void *data, int32_t length);
zavResult zavCryptoSha1Final(zavCryptoSha1Context context, uint8_t digest[20]);
/* modulus and exponent big-endian; 0 when the signature verifies */
zavResult zavCryptoVerifyRsa(const void *signature, int32_t signatureLength, const void *hash, int32_t hashLength,
                             const void *modulus, int32_t modulusLength, const void *exponent, int32_t exponentLength);
zavResult zavSecureStorageGet(void *buffer, uint32_t size);
/* a null data pointer deletes the stored block */
zavResult zavSecureStoragePut(const void *data, uint32_t size);
ZAV_DECLARE_ERRORS(SecureStorage)

/* ---- Debug: diagnostics and dialogs ---- */
ZAV_DECLARE_ERRORS(Debug)
int32_t zavDebugAssertShow(int32_t type, const char *text);
/* type 0 to 2; the result is the index of the button pressed */
int32_t zavDebugErrorShow(int32_t type, const char *text);
int32_t zavDebugGetInt(int32_t property);
zavResult zavDebugSetInt(int32_t property, int32_t value);
zavBool zavDebugIsDebuggerPresent(void);
/* one line on the diagnostic output */
void zavDebugOutputString(const char *text);
/* draws text into the surface at pixel position x, y */
void zavDebugPrint(int32_t x, int32_t y, const char *text, int32_t wrap);
zavBool zavDebugTraceChannelSwitch(void);
void zavDebugTraceClearFile(void);
void zavDebugTraceFlush(void);
void zavDebugTraceLine(const char *text);
ZAV_DECLARE_CALLBACKS(Debug)

/* ---- Device: main loop, quit, properties ---- */
#define ZAV_DEVICE_ARCHITECTURE 8
#define ZAV_DEVICE_API_VERSION 9
#define ZAV_DEVICE_EXIT_CODE 15 /* set: exit code to leave; get: the previous application's */
#define ZAV_DEVICE_FPU 16
ZAV_DECLARE_ERRORS(Device)
void zavDeviceBacklightOn(void);
zavBool zavDeviceCheckPauseRequest(void);
zavBool zavDeviceCheckQuitRequest(void);
/* queues another image to run after this one, with ICF texts read after and
 * before its own configuration (either may be null) */
zavResult zavDeviceExecPushNext(const char *imagePath, const char *appendText, const char *prependText);
void zavDeviceExit(int32_t exitCode);
int32_t zavDeviceGetInt(int32_t property);
const char *zavDeviceGetString(int32_t property);
zavBool zavDeviceNetworkCheckStart(void);
zavBool zavDeviceNetworkCheckStop(void);
void zavDeviceRequestQuit(void);
zavResult zavDeviceSetInt(int32_t property, int32_t value);
void zavDeviceUnYield(void);
/* runs the device for ms milliseconds; returns the current time in ms */
int64_t zavDeviceYield(int32_t ms);
/* waits until an event arrives or ms pass (0: no limit); its result does
 * not cross the call boundary (export attribute: no result) */
void zavDeviceYieldUntilEvent(int32_t ms);
ZAV_DECLARE_CALLBACKS(Device)

/* ---- Extensions ---- */
zavResult zavExtGet(const char *name, void *table, int32_t size);
zavResult zavExtGetHash(uint32_t hash, void *table, int32_t size);
ZAV_DECLARE_ERRORS(Ext)

/* ---- File ---- */
typedef struct zavFileTag zavFile;          /* open file handle */
typedef struct zavFileListTag zavFileList;  /* directory listing */
typedef enum { ZAV_FILE_SEEK_START = 0, ZAV_FILE_SEEK_CURRENT = 1, ZAV_FILE_SEEK_END = 2 } zavFileSeekOrigin;
/* An application file system (zavFileAddUserFileSys): sixteen callback
 * words, run as application code with the arguments shown. Words 0 to 8 are
 * required (word 2 is never called but must be set); without write (word 9)
 * the drive is read-only; delete (word 10) is optional; words 11 to 15 are
 * never called. Files and listings are the file system's own pointers. The
 * runtime keeps a copy of the record: removal compares all sixteen words. */
typedef struct {
	void *(*open)(const char *path, const char *mode);              /* file or null */
	uint32_t (*read)(void *buffer, uint32_t size, uint32_t length, void *file); /* size is 1 */
	void *reserved2;                                                /* never called, must be set */
	int32_t (*seek)(void *file, int32_t offset, int32_t origin);    /* 0 on success */
	int32_t (*tell)(void *file);                                    /* position */
	int32_t (*close)(void *file);
	void *(*listOpen)(const char *path);                            /* list or null */
	int32_t (*listNext)(void *list, char *buffer, uint32_t length); /* 0 while delivering */
	int32_t (*listClose)(void *list);
	uint32_t (*write)(const void *buffer, uint32_t size, uint32_t length, void *file); /* optional */
	int32_t (*deleteFile)(const char *path);                        /* optional, 0 on success */
	void *reserved[5];
} zavUserFSCallbacks;
typedef zavUserFSCallbacks zavFileUserFS;
ZAV_ABI32_ASSERT(sizeof(zavUserFSCallbacks) == 64, "sixteen words");
ZAV_ABI32_ASSERT(offsetof(zavUserFSCallbacks, open) == 0, "open");
ZAV_ABI32_ASSERT(offsetof(zavUserFSCallbacks, read) == 4, "read");
ZAV_ABI32_ASSERT(offsetof(zavUserFSCallbacks, reserved2) == 8, "reserved2");
ZAV_ABI32_ASSERT(offsetof(zavUserFSCallbacks, seek) == 12, "seek");
ZAV_ABI32_ASSERT(offsetof(zavUserFSCallbacks, tell) == 16, "tell");
ZAV_ABI32_ASSERT(offsetof(zavUserFSCallbacks, close) == 20, "close");
ZAV_ABI32_ASSERT(offsetof(zavUserFSCallbacks, listOpen) == 24, "listOpen");
ZAV_ABI32_ASSERT(offsetof(zavUserFSCallbacks, listNext) == 28, "listNext");
ZAV_ABI32_ASSERT(offsetof(zavUserFSCallbacks, listClose) == 32, "listClose");
ZAV_ABI32_ASSERT(offsetof(zavUserFSCallbacks, write) == 36, "write");
ZAV_ABI32_ASSERT(offsetof(zavUserFSCallbacks, deleteFile) == 40, "deleteFile");
ZAV_ABI32_ASSERT(offsetof(zavUserFSCallbacks, reserved) == 44, "reserved");
zavResult zavFileAddUserFileSys(const zavUserFSCallbacks *callbacks);
zavResult zavFileRemoveUserFileSys(const zavUserFSCallbacks *callbacks);
zavBool zavFileCheckExists(const char *path);
zavResult zavFileClose(zavFile *file);
zavResult zavFileDelete(const char *path);
zavResult zavFileDeleteDirectory(const char *path);
zavBool zavFileEOF(zavFile *file);
zavResult zavFileFlush(zavFile *file);
int32_t zavFileGetChar(zavFile *file);
ZAV_DECLARE_ERRORS(File)
/* property: ZAV_FILE_INFO_*; -1 when unknown or not found */
int64_t zavFileGetFileInt(const char *path, int32_t property);
/* property ZAV_FILE_INFO_DRIVE or ZAV_FILE_INFO_SYSTEM_PATH into out; out or null */
char *zavFileGetFileString(const char *path, int32_t property, char *out, int32_t outLength);
uint64_t zavFileGetFree(int32_t drive);
int32_t zavFileGetInt(int32_t property);
int64_t zavFileGetLastWriteTime(const char *path);
uint32_t zavFileGetSize(zavFile *file);
zavResult zavFileListClose(zavFileList *list);
zavFileList *zavFileListDirectory(const char *path);
zavResult zavFileListNext(zavFileList *list, char *buffer, int32_t length);
zavResult zavFileMakeDirectory(const char *path);
/* mode as for fopen: "r", "w", "a", "r+", "w+", "a+", with "b" or "t" */
zavFile *zavFileOpen(const char *path, const char *mode);
zavFile *zavFileOpenFromMemory(void *buffer, int32_t size);
int32_t zavFilePutChar(int32_t c, zavFile *file);
int32_t zavFileRead(void *buffer, uint32_t elementSize, uint32_t count, zavFile *file);
char *zavFileReadString(char *buffer, int32_t maxLength, zavFile *file);
zavResult zavFileRename(const char *from, const char *to);
zavResult zavFileSeek(zavFile *file, int32_t offset, zavFileSeekOrigin origin);
zavResult zavFileSetInt(int32_t property, int32_t value);
int32_t zavFileTell(zavFile *file);
zavResult zavFileTruncate(const char *path, uint32_t length);
int32_t zavFileWrite(const void *buffer, uint32_t elementSize, uint32_t count, zavFile *file);

/* ---- Memory: the application heaps ---- */
typedef struct {
	void *(*malloc)(uint32_t size);
	void *(*realloc)(void *p, uint32_t size);
	void (*free)(void *p);
} zavMemoryManager;
ZAV_ABI32_ASSERT(offsetof(zavMemoryManager, malloc) == 0, "malloc");
ZAV_ABI32_ASSERT(offsetof(zavMemoryManager, realloc) == 4, "realloc");
ZAV_ABI32_ASSERT(offsetof(zavMemoryManager, free) == 8, "free");
ZAV_ABI32_ASSERT(sizeof(zavMemoryManager) == 12, "size");
void *zavMalloc(uint32_t size);
void *zavRealloc(void *p, uint32_t size);
void zavFree(void *p);
void *zavMallocBase(uint32_t size);
void *zavReallocBase(void *p, uint32_t size);
void zavFreeBase(void *p);
ZAV_DECLARE_ERRORS(Memory)
int32_t zavMemoryGetInt(int32_t property);
zavResult zavMemorySetInt(int32_t property, int32_t value);
zavResult zavMemoryGetUserMemMgr(zavMemoryManager *out);
zavResult zavMemorySetUserMemMgr(const zavMemoryManager *manager);
void *zavMemoryHeapAddress(int32_t heap);
zavResult zavMemoryHeapCreate(int32_t heap);
zavResult zavMemoryHeapDestroy(int32_t heap, int32_t refuseIfUsed);

/* ---- GL module (the EGL and OpenGL ES names are in zavGL.h) ---- */
ZAV_DECLARE_ERRORS(GL)
int32_t zavGLGetInt(int32_t property);
void *zavGLGetNativeWindow(void);
int32_t zavGLUnavailable(void);
ZAV_DECLARE_CALLBACKS(GL)

/* ---- Sockets and host lookup ----
 * Readiness is reported by callbacks raised when the application yields
 * (the runtime looks at its sockets once per full yield, at most every
 * 10 ms). The lookup callback is a zavCallback given the filled
 * zavInetAddress (or NULL when the name was not found); connect, accept,
 * readable and writable callbacks belong to one socket and are called as
 * zavSocketCallback, cast to zavCallback when registered. For connect,
 * systemData points at an int32_t: 0 connected, 1 failed.
 * Local-domain paths are relative to the application's data folder;
 * absolute paths and ".." are refused with ZAV_SOCKET_ERROR_ARGUMENT. */
typedef struct zavSocketTag zavSocket;
typedef int32_t (*zavSocketCallback)(zavSocket *socket, void *systemData, void *userData);
typedef struct {
	uint8_t local;        /* 0: IPv4; otherwise a local-domain address */
	char path[128];       /* path of a local-domain address */
	uint8_t abstract;     /* local name in the abstract namespace */
	uint8_t pad[2];
	uint32_t address;     /* IPv4, network byte order */
	uint16_t port;        /* network byte order */
	char text[130];       /* written by zavInetToString */
} zavInetAddress;
ZAV_ABI32_ASSERT(offsetof(zavInetAddress, local) == 0, "local");
ZAV_ABI32_ASSERT(offsetof(zavInetAddress, path) == 1, "path");
ZAV_ABI32_ASSERT(offsetof(zavInetAddress, abstract) == 129, "abstract");
ZAV_ABI32_ASSERT(offsetof(zavInetAddress, address) == 132, "address");
ZAV_ABI32_ASSERT(offsetof(zavInetAddress, port) == 136, "port");
ZAV_ABI32_ASSERT(offsetof(zavInetAddress, text) == 138, "text");
ZAV_ABI32_ASSERT(sizeof(zavInetAddress) == 268, "zavInetAddress is 268 bytes");
zavResult zavInetAton(uint32_t *out, const char *text);
uint32_t zavInetHtonl(uint32_t v);
uint16_t zavInetHtons(uint16_t v);
uint32_t zavInetNtohl(uint32_t v);
uint16_t zavInetNtohs(uint16_t v);
zavResult zavInetLookup(const char *host, zavInetAddress *out, zavCallback callback, void *userData);
void zavInetLookupCancel(void);
const char *zavInetNtoa(uint32_t address, char *out, int32_t size);
const char *zavInetToString(zavInetAddress *address);
typedef enum { ZAV_SOCKET_TCP = 0, ZAV_SOCKET_UDP = 1 } zavSocketType;
zavSocket *zavSocketAccept(zavSocket *socket, zavInetAddress *peer, zavCallback callback, void *userData);
zavResult zavSocketBind(zavSocket *socket, const zavInetAddress *address, int32_t reuseAddress);
zavResult zavSocketClose(zavSocket *socket);
zavResult zavSocketConnect(zavSocket *socket, const zavInetAddress *address, zavCallback callback, void *userData);
zavSocket *zavSocketCreate(int32_t type, int32_t local);
ZAV_DECLARE_ERRORS(Socket)
int32_t zavSocketGetInt(int32_t property);
zavResult zavSocketGetLocalName(zavSocket *socket, zavInetAddress *out);
zavResult zavSocketGetPeerName(zavSocket *socket, zavInetAddress *out);
const char *zavSocketGetString(int32_t property);
zavResult zavSocketListen(zavSocket *socket, int32_t backlog);
zavResult zavSocketReadable(zavSocket *socket, zavCallback callback, void *userData);
zavResult zavSocketWritable(zavSocket *socket, zavCallback callback, void *userData);
int32_t zavSocketRecv(zavSocket *socket, void *buffer, int32_t size);
int32_t zavSocketRecvFrom(zavSocket *socket, void *buffer, int32_t size, int32_t flags, zavInetAddress *from);
int32_t zavSocketSend(zavSocket *socket, const void *data, int32_t length);
int32_t zavSocketSendTo(zavSocket *socket, const void *data, int32_t length, int32_t flags, const zavInetAddress *to);

/* ---- Keyboard ---- */
#define ZAV_KEY_STATE_DOWN 1
#define ZAV_KEY_STATE_PRESSED 2
#define ZAV_KEY_STATE_RELEASED 4
#define ZAV_KEY_COUNT ZAV_KEY_MAX
uint8_t zavKeyboardAnyKey(void);
void zavKeyboardClearState(void);
/* the next typed character, 0xFFFF when none */
uint16_t zavKeyboardGetChar(void);
zavResult zavKeyboardGetDisplayName(char *buffer, int32_t key, int32_t terminate);
ZAV_DECLARE_ERRORS(Keyboard)
int32_t zavKeyboardGetInt(int32_t property);
int32_t zavKeyboardGetState(int32_t key);
zavResult zavKeyboardSetInt(int32_t property, int32_t value);
zavResult zavKeyboardUpdate(void);
ZAV_DECLARE_CALLBACKS(Keyboard)

/* ---- Pointer and touch ---- */
ZAV_DECLARE_ERRORS(Pointer)
int32_t zavPointerGetInt(int32_t property);
zavResult zavPointerSetInt(int32_t property, int32_t value);
int32_t zavPointerGetState(int32_t button);
int32_t zavPointerGetTouchState(int32_t slot);
int32_t zavPointerGetTouchX(int32_t slot);
int32_t zavPointerGetTouchY(int32_t slot);
int32_t zavPointerGetX(void);
int32_t zavPointerGetY(void);
zavResult zavPointerUpdate(void);
ZAV_DECLARE_CALLBACKS(Pointer)

/* ---- Sound: the 24-channel mixer ---- */
#define ZAV_SOUND_CHANNELS 24
typedef struct {
	int32_t channel;
	int16_t *target;         /* where to write samples */
	int32_t numSamples;      /* samples (mono) or frames (stereo) wanted */
	int32_t mix;             /* nonzero: add into target with saturation */
	int16_t *origStart;
	int32_t origNumSamples;
	int32_t reserved;
	uint8_t endSample;       /* set nonzero when the sound has ended */
	uint8_t stereo;          /* target is interleaved stereo */
} zavSoundGenAudioInfo;
ZAV_ABI32_ASSERT(offsetof(zavSoundGenAudioInfo, channel) == 0, "channel");
ZAV_ABI32_ASSERT(offsetof(zavSoundGenAudioInfo, target) == 4, "target");
ZAV_ABI32_ASSERT(offsetof(zavSoundGenAudioInfo, numSamples) == 8, "numSamples");
ZAV_ABI32_ASSERT(offsetof(zavSoundGenAudioInfo, mix) == 12, "mix");
ZAV_ABI32_ASSERT(offsetof(zavSoundGenAudioInfo, origStart) == 16, "origStart");
ZAV_ABI32_ASSERT(offsetof(zavSoundGenAudioInfo, origNumSamples) == 20, "origNumSamples");
ZAV_ABI32_ASSERT(offsetof(zavSoundGenAudioInfo, endSample) == 28, "endSample");
ZAV_ABI32_ASSERT(offsetof(zavSoundGenAudioInfo, stereo) == 29, "stereo");
typedef struct {
	int32_t channel;
	int32_t repeatsLeft;   /* -1 for endless */
	int16_t *newData;      /* out */
	int32_t newNumSamples; /* out */
} zavSoundEndOfSampleInfo;
ZAV_ABI32_ASSERT(offsetof(zavSoundEndOfSampleInfo, channel) == 0, "channel");
ZAV_ABI32_ASSERT(offsetof(zavSoundEndOfSampleInfo, repeatsLeft) == 4, "repeatsLeft");
ZAV_ABI32_ASSERT(sizeof(zavSoundEndOfSampleInfo) == 16, "size");
ZAV_ABI32_ASSERT(offsetof(zavSoundEndOfSampleInfo, newData) == 8, "newData");
ZAV_ABI32_ASSERT(offsetof(zavSoundEndOfSampleInfo, newNumSamples) == 12, "newNumSamples");
int32_t zavSoundChannelGetInt(int32_t channel, int32_t property);
zavResult zavSoundChannelSetInt(int32_t channel, int32_t property, int32_t value);
zavResult zavSoundChannelPlay(int32_t channel, int16_t *start, int32_t numSamples, int32_t repeat, int32_t loopFrom);
zavResult zavSoundChannelPause(int32_t channel);
zavResult zavSoundChannelResume(int32_t channel);
zavResult zavSoundChannelStop(int32_t channel);
zavResult zavSoundChannelRegister(int32_t channel, int32_t type, zavCallback callback, void *userData);
zavResult zavSoundChannelUnRegister(int32_t channel, int32_t type);
ZAV_DECLARE_ERRORS(Sound)
int32_t zavSoundGetFreeChannel(void);
int32_t zavSoundGetInt(int32_t property);
zavResult zavSoundSetInt(int32_t property, int32_t value);
void zavSoundPauseAllChannels(void);
void zavSoundResumeAllChannels(void);
void zavSoundStopAllChannels(void);

/* ---- Surface ---- */
typedef enum {
	ZAV_PIXEL_RGB444 = 0x421, ZAV_PIXEL_RGB565 = 0x422, ZAV_PIXEL_RGB555 = 0x423, ZAV_PIXEL_RGB5551 = 0x426,
	ZAV_PIXEL_RGB888 = 0x435, ZAV_PIXEL_RGB666 = 0x444, ZAV_PIXEL_RGB8888 = 0x445, ZAV_PIXEL_RGBA8888 = 0x447,
	ZAV_PIXEL_BGR444 = 0x821, ZAV_PIXEL_BGR565 = 0x822, ZAV_PIXEL_BGR555 = 0x823, ZAV_PIXEL_BGR5551 = 0x826,
	ZAV_PIXEL_BGR888 = 0x835, ZAV_PIXEL_BGR666 = 0x844, ZAV_PIXEL_BGR8888 = 0x845, ZAV_PIXEL_BGRA8888 = 0x847
} zavSurfacePixelType;
typedef enum {
	ZAV_BLIT_NORMAL = 0, ZAV_BLIT_ROT90 = 1, ZAV_BLIT_ROT180 = 2, ZAV_BLIT_ROT270 = 3, ZAV_BLIT_NATIVE = 4
} zavSurfaceBlitDirection;
typedef struct {
	int32_t width, height;
	int32_t pitch;      /* bytes per row */
	int32_t pixelType;  /* zavSurfacePixelType */
	void *ptr;
} zavSurfaceInfo;
ZAV_ABI32_ASSERT(offsetof(zavSurfaceInfo, width) == 0, "width");
ZAV_ABI32_ASSERT(offsetof(zavSurfaceInfo, height) == 4, "height");
ZAV_ABI32_ASSERT(offsetof(zavSurfaceInfo, pitch) == 8, "pitch");
ZAV_ABI32_ASSERT(offsetof(zavSurfaceInfo, pixelType) == 12, "pixelType");
ZAV_ABI32_ASSERT(offsetof(zavSurfaceInfo, ptr) == 16, "ptr");
ZAV_ABI32_ASSERT(sizeof(zavSurfaceInfo) == 20, "zavSurfaceInfo size");
/* surface callback 1: the screen size or orientation changed */
typedef struct {
	int32_t orientationChanged;
	int32_t width, height;
	int32_t blitDirection;
	int32_t pitch;
} zavSurfaceSizeEvent;
ZAV_ABI32_ASSERT(offsetof(zavSurfaceSizeEvent, orientationChanged) == 0, "orientationChanged");
ZAV_ABI32_ASSERT(offsetof(zavSurfaceSizeEvent, width) == 4, "width");
ZAV_ABI32_ASSERT(sizeof(zavSurfaceSizeEvent) == 20, "size");
ZAV_ABI32_ASSERT(offsetof(zavSurfaceSizeEvent, height) == 8, "height");
ZAV_ABI32_ASSERT(offsetof(zavSurfaceSizeEvent, blitDirection) == 12, "blitDirection");
ZAV_ABI32_ASSERT(offsetof(zavSurfaceSizeEvent, pitch) == 16, "pitch");
uint32_t zavSurfaceConvertRGB(int32_t r, int32_t g, int32_t b);
ZAV_DECLARE_ERRORS(Surface)
int32_t zavSurfaceGetInt(int32_t property);
zavResult zavSurfaceSetInt(int32_t property, int32_t value);
void zavSurfaceInvalidate(int32_t x, int32_t y, int32_t width, int32_t height);
void *zavSurfacePtr(void);
zavResult zavSurfaceSetDisplayID(void *display);
zavResult zavSurfaceSetup(int32_t pixelType, int32_t pitch, void *ptr, int32_t blitDirection);
zavResult zavSurfaceShow(void);
ZAV_DECLARE_CALLBACKS(Surface)

/* ---- Timers and clocks (milliseconds) ---- */
zavResult zavTimerCancelTimer(zavCallback fn, void *userData);
ZAV_DECLARE_ERRORS(Timer)
int32_t zavTimerGetInt(int32_t property);
int64_t zavTimerGetLocaltimeOffset(const int64_t *utcMs);
int64_t zavTimerGetMs(void);
uint64_t zavTimerGetUST(void);
int64_t zavTimerGetUTC(void);
zavResult zavTimerSetTimer(uint32_t ms, zavCallback fn, void *userData);

/* ---- Vibration ---- */
ZAV_DECLARE_ERRORS(Vibra)
int32_t zavVibraGetInt(int32_t property);
zavResult zavVibraSetInt(int32_t property, int32_t value);
void zavVibraStop(void);
zavResult zavVibraVibrate(uint8_t amplitude, uint32_t durationMs);

/* ---- Video ---- */
ZAV_DECLARE_ERRORS(Video)
int32_t zavVideoGetInt(int32_t property);
zavResult zavVideoSetInt(int32_t property, int32_t value);
zavBool zavVideoIsCodecSupported(int32_t codec);
zavBool zavVideoIsPlaying(void);
zavResult zavVideoPause(void);
zavResult zavVideoResume(void);
zavResult zavVideoPlay(const char *file, int32_t repeatCount, int32_t x, int32_t y, int32_t width, int32_t height);
zavResult zavVideoPlayFromBuffer(const void *data, int32_t length, int32_t repeatCount, int32_t x, int32_t y,
                                 int32_t width, int32_t height);
void zavVideoStop(void);
ZAV_DECLARE_CALLBACKS(Video)

ZAV_END_DECLS

#endif
