// "zavVFS": mounting a host folder as an extra drive.
#include "core/zavExt.h"
#include "file/zavFile.h"

namespace {
int startVFS() { return 0; }
void stopVFS() {}
// Must hash the same name that is registered below, since zavVFSGetError looks the error up by
// this value.
uint32_t vfsHash() { return zavExtHash("zavVFS"); }
}  // namespace

ZAV_EXTERN_C_BEGIN

const char* zavVFSGetErrorString(void) { return nullptr; }
int32_t zavVFSGetError(void) { return zavEdkErrorGet(vfsHash()); }
zavResult zavVFSMount(const char* path, const char* target) { return zavFileMountDrive(path, target); }
zavResult zavVFSUnmount(const char* path) { return zavFileUnmountDrive(path); }

void zavExtVFS_register(void) {
    // Static storage keeps the addresses valid after this function returns.
    static const void* const table[] = {(void*)&zavVFSGetErrorString, (void*)&zavVFSGetError, (void*)&zavVFSMount,
                                        (void*)&zavVFSUnmount};
    // The size is in bytes, not entries: four pointers make 16 on 32-bit ARM. No attribute words
    // are supplied here.
    zavExtRegister("zavVFS", table, sizeof table, nullptr, startVFS, stopVFS, 0);
}

ZAV_EXTERN_C_END
