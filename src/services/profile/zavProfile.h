// The device profile: what the device is (screen, window format, sensor,
// OS version, identity, accelerometer), how its dialogs are answered when no
// one is there to answer them, where its own file system lives, and which
// service backends run. Read once from the environment; defaults model the
// tablet. See docs/profile.md for the settings.
#ifndef ZAV_SERVICES_PROFILE_H
#define ZAV_SERVICES_PROFILE_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

// How the headless dialog responder answers: the button index it chooses.
enum { ZAV_DIALOG_POLICY_CONTINUE = 0, ZAV_DIALOG_POLICY_STOP = 1, ZAV_DIALOG_POLICY_IGNORE = 2 };

typedef struct zavProfile {
    int32_t screenWidth;   // 1024
    int32_t screenHeight;  // 600
    int32_t windowFormat;  // 8: the window system's RGBX8888
    int32_t sensorAngle;   // 0: the display's natural orientation relative to the sensor
    char osVersion[82];    // the text of "/etc/os.version" when the device root has none
    char deviceIdentity[64];
    uint8_t accelerometerPresent;
    int32_t dialogPolicy;  // ZAV_DIALOG_POLICY_*
    // 1 when the policy was chosen (dialog_policy in the profile file,
    // ZAV_DIALOG_POLICY, zavProfileSetDialogPolicy): the window then leaves
    // error dialogs to it instead of asking them.
    uint8_t dialogPolicySet;
    char deviceRoot[512];  // host folder standing for the device's "/"; empty: none
    char windowBackend[32];  // "headless" or "sdl"
    char audioBackend[32];   // "null", "wav" or "alsa"
    char eventScript[512];   // scripted events file, empty for none
    char promptText[1024];   // the text headless prompts answer with; empty: their default
} zavProfile;

// The profile, read from the environment on first use.
const zavProfile* zavProfileGet(void);
// Reads the environment again (tests, and the launcher's child set-up).
void zavProfileReload(void);
// Changes the dialog policy; returns 1 for a value outside ZAV_DIALOG_POLICY_*.
zavResult zavProfileSetDialogPolicy(int32_t policy);
// Parses "continue", "stop", "ignore" (any case) or a digit 0..2; -1 otherwise.
int32_t zavProfileParseDialogPolicy(const char* text);

// Applies profile text (key=value lines, as in the ZAV_PROFILE file) to p;
// source names it in messages. Returns the number of settings taken.
int32_t zavProfileApplyText_internal(zavProfile* p, const char* text, size_t length, const char* source);
// The defaults, as used before any setting.
void zavProfileSetDefaults_internal(zavProfile* p);

// Maps an absolute device path ("/etc/os.version", "/pps/...") to the host
// path under the device root. 1 when there is no root, the path is not
// absolute, would climb out of the root ("..") or does not fit.
zavResult zavProfileResolvePath(const char* devicePath, char* out, size_t outSize);
// Reads a device file through the root into out (terminated; at most
// outSize - 1 bytes). "/etc/os.version" falls back to the profile's text when
// the root has no such file. Returns the byte count, or -1.
int32_t zavProfileReadDeviceFile(const char* devicePath, char* out, size_t outSize);

ZAV_EXTERN_C_END

#endif
