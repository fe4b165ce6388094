// Sound recording, offered as the extension "zavSoundRecord".
#ifndef ZAV_SOUND_RECORD_H
#define ZAV_SOUND_RECORD_H

#include "core/zavTypes.h"
#include "sound/zavSoundMixer.h"

ZAV_EXTERN_C_BEGIN

enum {
    ZAV_SOUNDRECORD_PROP_RECORDING = 0,
    ZAV_SOUNDRECORD_PROP_VOLUME = 1,
    ZAV_SOUNDRECORD_PROP_FLAG = 2,
    ZAV_SOUNDRECORD_PROP_SAMPLE_RATE = 3,
    ZAV_SOUNDRECORD_PROP_AVAILABLE = 4,
};
enum { ZAV_SOUNDRECORD_ERROR_ARGUMENT = 1, ZAV_SOUNDRECORD_ERROR_WRONG_STATE = 14 };

// djb2 of "zavsoundrecord": the extension's module id for errors.
#define ZAV_SOUNDRECORD_HASH 0x799C3B7Eu

typedef int32_t (*zavSoundRecordCallback)(void* record, void* userData);

typedef struct zavSoundRecordInfo {
    int16_t* samples;
    int32_t numSamples;
    int32_t reserved;
} zavSoundRecordInfo;

// The extension's data block.
typedef struct zavSoundRecordGlobals {
    uint8_t recording;
    uint8_t flag2;
    int32_t sampleRate;
    int32_t volume;
    zavSoundRecordCallback callback;
    void* userData;
    SampleCursor cursor;
    int32_t overshoot;  // input samples the resampler stepped past the last block's end
} zavSoundRecordGlobals;

int32_t zavSoundRecordStart(zavSoundRecordCallback callback, void* userData);
int32_t zavSoundRecordStop(void);
int32_t zavSoundRecordGetInt(int32_t property);
int32_t zavSoundRecordSetInt(int32_t property, int32_t value);
int32_t zavSoundRecordGetError(void);
const char* zavSoundRecordGetErrorString(void);
void zavSoundRecordInit(void);
void zavSoundRecordTerminate(void);
// Delivery of one captured block (called on the capture thread).
void zavSoundRecordGotData(int16_t* samples, int32_t count, int32_t inputRate);
// Where the recorder keeps its state (the extension's data block); null: a
// static record of its own.
void zavSoundRecordSetGlobals_internal(zavSoundRecordGlobals* globals);

ZAV_EXTERN_C_END

#endif
