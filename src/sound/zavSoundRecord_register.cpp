// Registers sound recording with the extension registry as "zavSoundRecord".
#include "core/zavExtRegistry.h"
#include "sound/zavSoundRecord.h"

namespace {

// The registry made the data block before this runs: the recorder keeps its state there.
int start() {
    zavSoundRecordSetGlobals_internal((zavSoundRecordGlobals*)zavEdkGlobalsGet(ZAV_SOUNDRECORD_HASH));
    zavSoundRecordInit();
    return 0;
}

void stop() {
    zavSoundRecordTerminate();
    zavSoundRecordSetGlobals_internal(nullptr);
}

}  // namespace

extern "C" void zavSoundRecord_register(void) {
    static const void* const table[] = {
        (void*)&zavSoundRecordGetErrorString, (void*)&zavSoundRecordGetError, (void*)&zavSoundRecordGetInt,
        (void*)&zavSoundRecordSetInt,         (void*)&zavSoundRecordStart,    (void*)&zavSoundRecordStop,
    };
    zavExtRegister("zavSoundRecord", table, sizeof table, nullptr, start, stop, sizeof(zavSoundRecordGlobals));
}
