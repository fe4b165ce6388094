// The ICF configuration store.
#ifndef ZAV_CONFIG_CONFIG_H
#define ZAV_CONFIG_CONFIG_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
int zavConfigInit(void);
void zavConfigTerminate(void);
zavResult zavConfigReadFile(int32_t file, const char* osName, const char* deviceClass, int deviceId,
                            const char* sourceName);
zavResult zavConfigSetString(const char* group, const char* key, const char* value, int overwrite);
int zavConfigGet(const char* key, int defaultValue);          // [zav] integer or default
zavBool zavConfigGetBool(const char* key, int defaultValue);  // low 8 bits
zavResult zavConfigGetStringZAV(const char* key, char* out);  // out holds 256 bytes
zavResult zavConfigGetIntZAV(const char* key, int* out);
zavResult zavConfigGetString(const char* group, const char* key, char* out);
zavResult zavConfigGetInt(const char* group, const char* key, int* out);
zavResult zavConfigGetString2(const char* group1, const char* group2, const char* key, char* out);
zavResult zavConfigGetInt2(const char* group1, const char* group2, const char* key, int* out);
ZAV_EXTERN_C_END

#endif
