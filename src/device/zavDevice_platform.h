// The device module's platform part: what the device learns from its OS.
#ifndef ZAV_DEVICE_DEVICE_PLATFORM_H
#define ZAV_DEVICE_DEVICE_PLATFORM_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
int zavDeviceInit_platform(void);
void zavDeviceTerminate_platform(void);
void zavDeviceSuspend_platform(void);
void zavDeviceResume_platform(void);
// System memory in kilobytes (total != 0: all of it, else what is free); -1 if unknown.
int64_t zavDeviceGetMemoryKB_platform(int total);
// The first line of the device's "/etc/os.version"; 0 ok, 1 when it cannot be read.
int zavDeviceReadOSVersion_platform(char* out, int size);
// Language and country of the platform locale ("en", "US").
void zavDeviceGetLocale_platform(char* language, int languageSize, char* country, int countrySize);
// Link-level address of the first interface that has a non-zero one; returns its length (0: none).
int zavDeviceGetHardwareAddress_platform(uint8_t* out, int size);
// Daylight-saving name when daylight saving is in use, else the standard name.
void zavDeviceGetTimezoneName_platform(char* out, int size);
// The running application has entered a yield (starts a scripted event source).
void zavDeviceApplicationYielded_platform(void);
// The window-system context made by zavDeviceInitOSThread (null before it).
struct zavWinContext* zavDeviceGetScreenContext_platform(void);
ZAV_EXTERN_C_END

#endif
