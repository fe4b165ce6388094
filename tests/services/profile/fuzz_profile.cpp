// Fuzzes the device profile's key=value text.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "services/profile/zavProfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zavProfile p;
    zavProfileSetDefaults_internal(&p);
    zavProfileApplyText_internal(&p, (const char*)data, size, "fuzz");
    // Every text field stays terminated inside its array.
    if (!memchr(p.osVersion, 0, sizeof p.osVersion) || !memchr(p.deviceRoot, 0, sizeof p.deviceRoot) ||
        !memchr(p.deviceIdentity, 0, sizeof p.deviceIdentity) || !memchr(p.eventScript, 0, sizeof p.eventScript))
        __builtin_trap();
    if (p.dialogPolicy < 0 || p.dialogPolicy > 2 || p.screenWidth < 1) __builtin_trap();
    return 0;
}
