// The application's splash screen while its image loads: a background
// colour and a JPEG picture chosen by screen size, held for a minimum time.
#ifndef ZAV_LOADER_SPLASH_H
#define ZAV_LOADER_SPLASH_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

// 1 when nothing was started (quit requested, started already, no surface).
zavResult zavInitiateSplashScreens(void);
// Draws the splash once, then reports whether its minimum time is over.
zavBool zavShowAppSplashScreen(void);
// The loader's progress callback: a percentage while reading, -2 after it.
void zavProgressCallback(int progress);
void ClearSurface(uint8_t red, uint8_t green, uint8_t blue);

typedef struct zavSplashEntry {
    char name[256];
    int32_t width, height;
} zavSplashEntry;
// Splits the ";"-separated lists into at most max entries; their number.
int32_t PopulateSplashScreenData(const char* files, const char* widths, const char* heights, zavSplashEntry* entries,
                                 int32_t max);
// The entry for a W x H screen: the first that fits becomes the choice, and
// any other entry nearer in size (|w - W| + |h - H|) than the choice replaces it.
int32_t zavSplashChoose(const zavSplashEntry* entries, int32_t count, int32_t width, int32_t height);
// The minimum time a setting asks for, within 0..65535 ms.
int32_t zavSplashMinTime(int32_t setting);

ZAV_EXTERN_C_END

#endif
