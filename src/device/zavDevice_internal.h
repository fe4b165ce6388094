// The device module's record, shared by the device module's own sources.
#ifndef ZAV_DEVICE_DEVICE_INTERNAL_H
#define ZAV_DEVICE_DEVICE_INTERNAL_H

#include "core/zavTypes.h"
#include "device/zavThread_platform.h"

struct zavDeviceGlobals {
    uint32_t moduleBits;
    int64_t lastQuickTick;
    int64_t lastFullYield;
    int32_t exitCode;
    int32_t previousExitCode;
    uint8_t previousExtra;
    void* entryPoint;
    // Suspend control. The OS thread writes these without the global lock.
    volatile uint8_t rotationInProgress;
    volatile uint8_t suspendSignalled;
    volatile uint8_t suspendPending;
    zavPlatformSem* suspendedSem;
    zavPlatformSem* resumedSem;
    volatile int32_t suspendDepth;
    volatile uint8_t pauseRequest;
    volatile uint8_t quitRequested;
    // A quit asked for before the application ran or registered an exit
    // callback: the callback is queued when the application registers one.
    volatile uint8_t exitUnheard;
    uint8_t handleCpuExceptions;
    volatile int32_t state;
    uint8_t callTrace;
    int32_t archOverride;
    int32_t vfpOverride;
    int32_t imageMajor, imageMinor, imageArch;
    uint32_t imageFlags;
    char stringBuffer[82];
    int64_t backlightTime;
    int32_t keyboardLayout[2];
    volatile uint8_t appRunning;
    int64_t autoStopDeadline;
    int32_t networkCheckCount;
    uint8_t deviceSetUp;
};

extern zavDeviceGlobals g_zavDeviceGlobals;

#endif
