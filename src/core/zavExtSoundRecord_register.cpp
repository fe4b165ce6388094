// "zavSoundRecord": the sound module's recorder, keeping its state in the
// extension's data block.
#include "core/zavExt.h"
#include "sound/zavSoundRecord.h"

namespace {

// Ties the recorder to the registry: startRecord gives it the extension's data block as its
// globals and then initialises it. stopRecord goes the other way round, since the registry frees
// the block once it returns.
int startRecord() {
    // The constant must equal zavExtHash("zavSoundRecord"), or the lookup finds no block.
    zavSoundRecordSetGlobals_internal((zavSoundRecordGlobals*)zavExtGlobalsGet(ZAV_SOUNDRECORD_HASH));
    zavSoundRecordInit();
    return 0;
}

void stopRecord() {
    zavSoundRecordTerminate();
    zavSoundRecordSetGlobals_internal(nullptr);
}

}  // namespace

ZAV_EXTERN_C_BEGIN

void zavSoundRecord_register(void) {
    static const void* const table[] = {
        (void*)&zavSoundRecordGetErrorString, (void*)&zavSoundRecordGetError, (void*)&zavSoundRecordGetInt,
        (void*)&zavSoundRecordSetInt,         (void*)&zavSoundRecordStart,    (void*)&zavSoundRecordStop,
    };
    zavExtRegister("zavSoundRecord", table, sizeof table, nullptr, startRecord, stopRecord,
                   sizeof(zavSoundRecordGlobals));
}

ZAV_EXTERN_C_END
