// Reading an ICF source from an open file.
#include "config/zavConfig.h"
#include "config/zavConfig_internal.h"
#include "core/zavError.h"
#include "device/zavDevice.h"
#include "file/zavFile.h"
#include "stdlib/YtStdlib.h"

namespace {
int32_t fileGetChar(void* context) { return zavFileGetChar((zavFile*)context); }
zavBool fileAtEnd(void* context) { return zavFileEOF((zavFile*)context); }
}  // namespace

ZAV_EXTERN_C_BEGIN

zavResult zavConfigReadFile(zavFile* file, const char* osName, const char* deviceClass, int deviceId,
                            const char* sourceName) {
    // The version and identity start as 0 and null and are filled in only once the file is known
    // to exist.
    zavConfigDevice device = {osName, deviceClass, deviceId, 0, nullptr};
    // A null file becomes a null source, which the reader reports as the error, and the device is
    // not queried.
    if (!file) return zavConfigReadSource_internal(nullptr, &device, sourceName);
    // The device's own properties; reading them must not disturb the caller's error slots.
    zavInternalCallBegin();
    device.osVersion = zavDeviceGetInt(13);
    char identity[82] = {0};
    const char* text = zavDeviceGetString(2);
    // At most 81 bytes are copied into the zeroed buffer, so it stays terminated. The reader
    // borrows this stack buffer, which therefore has to outlive the read below.
    if (text) YtStrncpy(identity, text, sizeof(identity) - 1);
    device.deviceIdentity = identity;
    zavInternalCallEnd();
    zavConfigSource source = {fileGetChar, fileAtEnd, file};
    return zavConfigReadSource_internal(&source, &device, sourceName);
}

ZAV_EXTERN_C_END
