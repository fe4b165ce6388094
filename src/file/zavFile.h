// The file module: drives and paths, open files with the shared buffer, the
// file systems behind the drives, listings and file properties.
//
// Handles: open files are the numbers 1000..1031 carried in zavFile*, or the
// address of the internal record for the runtime's own opens. Listings are
// the address of their list slot.
#ifndef ZAV_FILE_ZAVFILE_H
#define ZAV_FILE_ZAVFILE_H

#include "core/zavTypes.h"

// Declares the file interface of a runtime in which a path leads to one of sixteen drive records,
// and the work is done through that record's table of function pointers. An open file ties a zavFS
// to the opaque zavUsrFile its open returned, so later reads, writes and seeks can go back to the
// same table. System drives rest on the platform functions, which deal in operating-system paths
// and descriptors, while application drives carry their callbacks in the record itself. Modes,
// flags and error codes are plain integers passed between these layers.
ZAV_EXTERN_C_BEGIN

// ---- Limits ------------------------------------------------------------------
enum {
    // Lengths here leave out the terminating zero: a path of 127 characters needs a buffer of 128
    // bytes.
    ZAV_FILE_PATH_MAX = 127,      // longest path handed to a file function
    ZAV_FILE_RAW_PATH_MAX = 255,  // longest path beginning with "raw://"
    // Tied to zavFS.name, whose 16 bytes hold 15 characters and the terminator.
    // ZAV_FILE_PREFIX_MAX is tied to the 256-byte prefix in the same way, so change each limit
    // together with its array.
    ZAV_FILE_DRIVE_NAME_MAX = 15,
    ZAV_FILE_PREFIX_MAX = 255,
    // Covers positions 0 to 15, so ZAV_FILE_DRIVE_MEMORY is the last valid index.
    ZAV_FILE_DRIVE_COUNT = 16,
    // Together with ZAV_FILE_HANDLE_BASE this fixes the handle range: 1000 + 32 - 1 gives 1031 as
    // the highest handle.
    ZAV_FILE_SLOT_COUNT = 32,
    // One more than ZAV_FILE_SLOT_COUNT; change the two together to keep that spare record.
    ZAV_FILE_POOL_COUNT = 33,
    ZAV_FILE_LIST_COUNT = 4,
    ZAV_FILE_BUFFER_SIZE = 512,
    ZAV_FILE_HANDLE_BASE = 1000
};

// Drive positions with fixed roles.
enum {
    ZAV_FILE_DRIVE_ROM = 0,
    ZAV_FILE_DRIVE_RAM = 1,
    ZAV_FILE_DRIVE_RST = 2,
    ZAV_FILE_DRIVE_RAW = 3,
    ZAV_FILE_DRIVE_TMP = 4,
    ZAV_FILE_DRIVE_CACHE = 5,
    // Both ends of a range are included: 6 to 10 gives five extra drives, and 11 to 14 gives four
    // application drives.
    ZAV_FILE_DRIVE_EXTRA_FIRST = 6,
    ZAV_FILE_DRIVE_EXTRA_LAST = 10,
    ZAV_FILE_DRIVE_USER_FIRST = 11,
    ZAV_FILE_DRIVE_USER_LAST = 14,
    ZAV_FILE_DRIVE_MEMORY = 15
};

// ---- Error codes -------------------------------------------------------------
enum {
    ZAV_FILE_ERROR_ARGUMENT = 1,
    ZAV_FILE_ERROR_NO_SLOT = 2,
    ZAV_FILE_ERROR_MISSING = 4,
    ZAV_FILE_ERROR_NOT_READY = 5,
    ZAV_FILE_ERROR_IO = 6,
    ZAV_FILE_ERROR_READ_ONLY = 7,
    ZAV_FILE_ERROR_NO_MEMORY = 8,
    ZAV_FILE_ERROR_OTHER = 9,
    ZAV_FILE_ERROR_BAD_DRIVE = 10,
    ZAV_FILE_ERROR_BAD_PATH = 11,
    ZAV_FILE_ERROR_SHORT_WRITE = 12,
    ZAV_FILE_ERROR_BAD_MODE = 1000,
    ZAV_FILE_ERROR_EXISTS = 1001,
    ZAV_FILE_ERROR_NOT_EMPTY = 1002,
    ZAV_FILE_ERROR_DENIED = 1003,
    // The end of a listing and the end of a file have codes of their own, so a caller can tell a
    // normal finish from a failure such as ZAV_FILE_ERROR_IO.
    ZAV_FILE_ERROR_END_OF_LIST = 1004,
    ZAV_FILE_ERROR_END_OF_FILE = 1005
};

// ---- Open modes ----------------------------------------------------------------
typedef int32_t zavFileAccess;
// The first three bits say how the file comes into being, the next three what may be done with it.
// The combined values are sums of these: A is 0x02 + 0x10 + 0x20 = 0x32, and RPLUS is 0x01 + 0x08
// + 0x10 = 0x19. Each combined value holds exactly one of the first three bits, so test single
// bits with a mask instead of comparing whole values.
enum {
    ZAV_FILE_ACCESS_MUST_EXIST = 0x01,
    ZAV_FILE_ACCESS_OPEN_OR_CREATE = 0x02,
    ZAV_FILE_ACCESS_CREATE_TRUNCATE = 0x04,
    ZAV_FILE_ACCESS_READ = 0x08,
    ZAV_FILE_ACCESS_WRITE = 0x10,
    ZAV_FILE_ACCESS_APPEND = 0x20,
    ZAV_FILE_ACCESS_R = 0x09,
    ZAV_FILE_ACCESS_W = 0x14,
    ZAV_FILE_ACCESS_A = 0x32,
    ZAV_FILE_ACCESS_RPLUS = 0x19,
    ZAV_FILE_ACCESS_WPLUS = 0x1C,
    ZAV_FILE_ACCESS_APLUS = 0x3A,
    // Lies outside the six mode bits, so it can be added to a mode without changing its meaning.
    ZAV_FILE_ACCESS_REFUSE = 0x10000  // the platform open fails at once
};

typedef int32_t zavFileTranslation;
enum { ZAV_FILE_TEXT = 0, ZAV_FILE_BINARY = 1 };

typedef int32_t zavFileSeekOrigin;
enum { ZAV_FILE_SEEK_SET = 0, ZAV_FILE_SEEK_CUR = 1, ZAV_FILE_SEEK_END = 2 };

// Creation permissions of the platform open: owner read/write always.
typedef int32_t zavFilePermissions;
// Bits to be combined; 0 leaves the file to its owner alone.
enum { ZAV_FILE_PERM_OTHERS_READ = 0x2, ZAV_FILE_PERM_OTHERS_WRITE = 0x4 };

// ---- Lookup flags ------------------------------------------------------------
enum {
    // Each flag is a single bit, so one lookup can combine several, for example WRITE with
    // PARENT_DIR as 0x005.
    ZAV_FS_LOOKUP_WRITE = 0x001,
    ZAV_FS_LOOKUP_NO_USER_FS = 0x002,
    ZAV_FS_LOOKUP_PARENT_DIR = 0x004,
    ZAV_FS_LOOKUP_DIRECTORY = 0x010,
    ZAV_FS_LOOKUP_ANY_ENTRY = 0x020,
    ZAV_FS_LOOKUP_SILENT = 0x100,
    ZAV_FS_LOOKUP_NO_COPY = 0x200
};

// ---- Properties ----------------------------------------------------------------
enum { ZAV_FILE_PROP_HAS_ROM_DRIVE = 1, ZAV_FILE_PROP_RAM_DRIVE_SIZE = 2, ZAV_FILE_PROP_RAM_DRIVE_FREE = 3 };

// These numbers overlap the ZAV_FILE_PROP_ values above: 1 is HAS_ROM_DRIVE there and IS_DIRECTORY
// here. Both sets travel as int32_t, so the compiler does not catch a value from the wrong one.
enum {
    ZAV_FILE_INFO_EXISTS = 0,
    ZAV_FILE_INFO_IS_DIRECTORY = 1,
    ZAV_FILE_INFO_USER_FS_ONLY = 2,
    ZAV_FILE_INFO_WRITABLE = 3,
    ZAV_FILE_INFO_SIZE = 4,
    ZAV_FILE_INFO_MODIFIED_TIME = 5,
    ZAV_FILE_INFO_FREE_SPACE = 6,
    ZAV_FILE_INFO_DRIVE = 7,
    ZAV_FILE_INFO_DRIVE_SIZE = 8,
    ZAV_FILE_INFO_SYSTEM_PATH = 9
};

// ---- File systems ------------------------------------------------------------
typedef struct zavUsrFile zavUsrFile;          // what a drive's open returns
typedef struct zavUsrFileList zavUsrFileList;  // what a drive's list open returns
typedef struct zavFS zavFS;

enum { ZAV_FS_KIND_SYSTEM = 0, ZAV_FS_KIND_USER = 1, ZAV_FS_KIND_MEMORY = 3 };

// One table per file system. Any operation may be null.
typedef struct zavFSOperations {
    int32_t kind;
    uint8_t applicationCode;  // operations run as application callbacks
    // The mode comes in both forms: the application's open callback takes the string, while
    // zavFileOpen_platform takes the access bits.
    zavUsrFile* (*open)(zavFS* fs, const char* path, const char* mode, zavFileAccess access);
    // Takes one length in bytes, unlike the application's read callback, which takes an element
    // size and a count.
    int32_t (*read)(zavFS* fs, void* buffer, uint32_t length, zavUsrFile* file);
    int32_t (*seek)(zavFS* fs, zavUsrFile* file, int32_t offset, int32_t origin);
    int32_t (*close)(zavFS* fs, zavUsrFile* file);
    zavUsrFileList* (*listDirectory)(zavFS* fs, const char* path);
    int32_t (*listNext)(zavFS* fs, zavUsrFileList* list, char* buffer, uint32_t length);
    int32_t (*listClose)(zavFS* fs, zavUsrFileList* list);
    int32_t (*write)(zavFS* fs, const void* buffer, uint32_t length, zavUsrFile* file);
    int32_t (*deleteFile)(zavFS* fs, const char* path);
    int32_t (*makeDirectory)(zavFS* fs, const char* path);
    int32_t (*deleteDirectory)(zavFS* fs, const char* path);
    zavBool (*isDirectory)(zavFS* fs, const char* path);
    int32_t (*truncate)(zavFS* fs, const char* path, uint32_t length);
    int64_t (*getWriteTime)(zavFS* fs, const char* path);
    zavBool (*checkExists)(zavFS* fs, const char* path);
    int32_t (*flush)(zavFS* fs, zavUsrFile* file);
    // One zavFS stands for both names, so a single call cannot move a file between drives.
    int32_t (*rename)(zavFS* fs, const char* from, const char* to);
    int64_t (*getSize)(zavFS* fs, const char* path);
    int64_t (*getFree)(zavFS* fs, const char* path);
    int64_t (*getDriveSize)(zavFS* fs, const char* path);
} zavFSOperations;

// The application's file-system callbacks: 16 words, the first nine required.
typedef struct zavUserFSCallbacks {
    void* (*open)(const char* path, const char* mode);
    uint32_t (*read)(void* buffer, uint32_t size, uint32_t length, void* file);
    void* reserved2;
    int32_t (*seek)(void* file, int32_t offset, int32_t origin);
    int32_t (*tell)(void* file);
    int32_t (*close)(void* file);
    void* (*listOpen)(const char* path);
    int32_t (*listNext)(void* list, char* buffer, uint32_t length);
    int32_t (*listClose)(void* list);
    uint32_t (*write)(const void* buffer, uint32_t size, uint32_t length, void* file);
    int32_t (*deleteFile)(const char* path);
    void* reserved[5];
} zavUserFSCallbacks;

// One drive of the drive table.
struct zavFS {
    uint8_t inUse;
    uint8_t readOnly;
    int32_t index;
    const zavFSOperations* operations;
    char name[16];
    // The members share storage, so writing one destroys the other. Check the kind in the
    // operations table before reading either.
    union {
        char prefix[256];              // system drives
        zavUserFSCallbacks callbacks;  // application file systems
    } u;
};

// Operating-system file of the system file system.
typedef struct zavSysFile {
    int32_t descriptor;
} zavSysFile;

// ---- Open files ----------------------------------------------------------------
enum {
    ZAV_FILE_FLAG_TEXT = 0x10,
    ZAV_FILE_FLAG_EOF = 0x20,
    ZAV_FILE_FLAG_INTERNAL = 0x40,
    ZAV_FILE_FLAG_UNBUFFERED = 0x80
};

// fsFile has meaning only to the operations of the drive that opened it, so the two fields must be
// set and used as a pair.
typedef struct zavFile {
    uint32_t flags;
    zavUsrFile* fsFile;  // null: the record is not open
    zavFS* drive;
    // Wider than a byte so that -1 stays distinct from the byte values 0 to 255. Zero is a valid
    // byte, so clearing the record to zero does not mark this field as empty.
    int32_t pushedBack;  // text mode: byte read ahead after a CR, or -1
    uint8_t written;
    // Different paths can share a 32-bit hash, so equal values alone do not prove that two records
    // name the same file.
    uint32_t pathHash;
    zavFileAccess access;
} zavFile;

typedef struct zavFileListSlot zavFileList;  // listing handle
// Returns nothing, so the function cannot end the enumeration through a result; anything it finds
// has to go out through userData.
typedef void (*zavFileEnumFunction)(const char* name, void* userData);

// ---- Module --------------------------------------------------------------------
int32_t zavFileInit(void);
void zavFileTerminate(void);
void zavFileReadConfig(void);
int32_t zavFileGetError(void);
const char* zavFileGetErrorString(void);
int32_t zavFileGetInt(int32_t property);
zavResult zavFileSetInt(int32_t property, int32_t value);

// ---- Paths and drives (runtime-internal) ---------------------------------------
zavResult zavFileSetRoot(const char* path);
zavResult zavFileSetDrivePrefix(const char* driveName, const char* prefix);
const char* zavFileGetDrivePrefix(int32_t index);
zavResult zavFileMountDrive(const char* systemPath, const char* driveName);
zavResult zavFileUnmountDrive(const char* driveName);
int32_t zavFileReadDriveIndex(const char* path);
zavFS* zavFileGetFS(const char* path, uint32_t lookupFlags, zavDeviceID module);
zavResult zavFileGetSystemPath(char* out, const char* path, zavFileAccess access, uint32_t size,
                               zavDeviceID module);
zavResult zavFileGetSystemPathManual(char* out, const char* path, int32_t driveIndex, uint32_t size,
                                     zavDeviceID module);
// The path is writable and comes without a length, so pass a modifiable buffer, not a string
// literal.
zavBool zavFileGetNameIgnoreCase(char* path);
zavResult zavFilePathInterpretMode(const char* mode, zavFileAccess* access, zavFileTranslation* translation,
                                   zavBool* systemOnly);

// ---- Open files ----------------------------------------------------------------
zavFile* zavFileOpen(const char* path, const char* mode);
zavFile* zavFileOpen_internal(const char* path, const char* mode, int32_t raw);
zavFile* zavFileOpenFromMemory(void* buffer, int32_t size);
zavResult zavFileClose(zavFile* file);
uint32_t zavFileRead(void* buffer, uint32_t elementSize, uint32_t count, zavFile* file);
uint32_t zavFileWrite(const void* buffer, uint32_t elementSize, uint32_t count, zavFile* file);
zavResult zavFileSeek(zavFile* file, int32_t offset, zavFileSeekOrigin origin);
int32_t zavFileTell(zavFile* file);
// Limited to 32 bits, whereas zavFileGetFileSize takes a path and returns 64 bits.
uint32_t zavFileGetSize(zavFile* file);
zavBool zavFileEOF(zavFile* file);
zavResult zavFileFlush(zavFile* file);
// The int32_t result has room for values outside 0 to 255, so test it before narrowing it to a
// character.
int32_t zavFileGetChar(zavFile* file);
int32_t zavFilePutChar(int32_t character, zavFile* file);
char* zavFileReadString(char* buffer, int32_t maxLength, zavFile* file);

// ---- File systems --------------------------------------------------------------
zavResult zavFileAddFileSys(const zavFS* record, int32_t index);
zavResult zavFileRemoveFileSys(int32_t index);
void zavFile_SystemFSInit(void);
// The flag has the opposite sense of zavFS.readOnly.
zavResult zavFile_SystemFSAdd(int32_t index, zavBool writable);
void zavFile_MemoryFSInit(void);
void zavFile_UserFSInit(void);
zavResult zavFileAddUserFileSys(const zavUserFSCallbacks* callbacks);
// Identifies the file system by its callbacks, not by a drive index, so the application needs to
// keep them at hand after adding it.
zavResult zavFileRemoveUserFileSys(const zavUserFSCallbacks* callbacks);
void zavFileRemoveAllCallbacks(void);
// Drive path to operating-system path for a system drive; out holds 256 bytes.
zavResult zavFileTranslateSysPath(zavFS* fs, const char* path, char* out);
char* zavFileFixSeperators(char* path);

// ---- Directories, copies and properties ----------------------------------------
zavFileList* zavFileListDirectory(const char* path);
zavResult zavFileListNext(zavFileList* list, char* buffer, int32_t length);
zavResult zavFileListClose(zavFileList* list);
zavResult zavFileEnumAllInDirectory(const char* path, zavFileEnumFunction function, void* userData);
zavResult zavFileMakeDirectory(const char* path);
// Takes the drive record as well as the path, unlike zavFileMakeDirectory, which has only the path
// to go by.
zavResult zavFileMakeDirectoryRecursive(const char* path, zavFS* drive);
zavResult zavFileDeleteDirectory(const char* path);
zavResult zavFileDelete(const char* path);
zavResult zavFileRename(const char* from, const char* to);
zavResult zavFileTruncate(const char* path, uint32_t length);
zavBool zavFileCheckExists(const char* path);
int64_t zavFileGetLastWriteTime(const char* path);
int64_t zavFileGetFileSize(const char* path, int32_t raw);
int64_t zavFileGetFileInt(const char* path, int32_t property);
int64_t zavFileGetFileInt_internal(const char* path, int32_t property, int32_t raw);
char* zavFileGetFileString(const char* path, int32_t property, char* out, int32_t outLength);
int64_t zavFileGetFree(int32_t driveIndex);
zavResult zavFileCopyFromROMtoRAM(const char* path);

// ---- Platform layer (POSIX) ----------------------------------------------------
zavResult zavFileInit_platform(void);
void zavFileReadConfig_platform(zavBool useCase);
// The caller supplies the zavSysFile, and that same record is then passed to the read, write,
// seek, flush and close calls. Nothing here takes a zavFS, so a drive path has to be translated
// before it reaches this layer.
zavResult zavFileOpen_platform(zavSysFile* file, const char* path, zavFileAccess access,
                               zavFilePermissions permissions);
// The length is unsigned but the result is signed, so a count above 2147483647 cannot be reported.
int32_t zavFileRead_platform(zavSysFile* file, void* buffer, uint32_t length);
int32_t zavFileWrite_platform(zavSysFile* file, const void* buffer, uint32_t length);
int32_t zavFileSeek_platform(zavSysFile* file, int32_t offset, int32_t origin);
zavResult zavFileClose_platform(zavSysFile* file);
zavResult zavFileFlush_platform(zavSysFile* file);
void* zavFileListDirectory_platform(const char* path);
zavResult zavFileListNext_platform(void* list, char* buffer, uint32_t length);
zavResult zavFileListClose_platform(void* list);
zavResult zavFileMakeDirectory_platform(const char* path);
zavResult zavFileDeleteDirectory_platform(const char* path);
zavResult zavFileDelete_platform(const char* path);
zavResult zavFileRename_platform(const char* from, const char* to);
zavResult zavFileTruncate_platform(const char* path, uint32_t length);
zavBool zavFileIsDir_platform(const char* path);
zavBool zavFileCheckExists_platform(const char* path);
int64_t zavFileGetSize_platform(const char* path);
int64_t zavFileGetLastWriteTime_platform(const char* path);
int64_t zavFileGetFree_platform(const char* path);
int64_t zavFileGetDriveSize_platform(const char* path);

ZAV_EXTERN_C_END

#endif
