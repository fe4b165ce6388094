// The ICF configuration store.
#ifndef ZAV_CONFIG_CONFIG_H
#define ZAV_CONFIG_CONFIG_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

struct zavFile;

// Error codes of the config module (besides 1).
enum { ZAV_CONFIG_ERROR_MISSING = 4, ZAV_CONFIG_ERROR_NOT_A_NUMBER = 6 };

// ---- Exported to the application ----
zavResult zavConfigGetString(const char* group, const char* key, char* out);  // out holds 256 bytes
zavResult zavConfigGetInt(const char* group, const char* key, int* out);
zavResult zavConfigGetStringHash(int32_t hash, char* out);
zavResult zavConfigGetIntHash(int32_t hash, int* out);

// ---- Internal ----
int zavConfigInit(void);
void zavConfigTerminate(void);
// Reads one ICF source to its end. The OS version (device integer 13) and the
// device identity (device string 2) are taken from the device module.
zavResult zavConfigReadFile(struct zavFile* file, const char* osName, const char* deviceClass, int deviceId,
                            const char* sourceName);
void zavConfigSetupScreenSize(void);
zavResult zavConfigSetString(const char* group, const char* key, const char* value, int overwrite);
int zavConfigGet(const char* key, int defaultValue);          // [zav] integer or default
zavBool zavConfigGetBool(const char* key, int defaultValue);  // low 8 bits
zavResult zavConfigGetStringZAV(const char* key, char* out);  // out holds 256 bytes
zavResult zavConfigGetIntZAV(const char* key, int* out);
zavResult zavConfigGetString2(const char* group1, const char* group2, const char* key, char* out);
zavResult zavConfigGetInt2(const char* group1, const char* group2, const char* key, int* out);
// The device screen's width and height in pixels.
void zavConfigGetScreenSize_platform(int32_t* width, int32_t* height);

// Key hash over group then key, ASCII letters folded; continue from a hash with zavConfigHashContinue.
uint32_t zavConfigHash(const char* group, const char* key);
uint32_t zavConfigHashContinue(uint32_t hash, const char* text);
// "true"/"on" read as 1, "false"/"off" as 0, else a C integer; 1 when converted.
zavBool zavConfigGetIntFromString(const char* text, int* out);

ZAV_EXTERN_C_END

#endif
