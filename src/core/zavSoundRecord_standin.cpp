// Stand-in until the sound module provides "zavSoundRecord": nothing is
// registered, so an application asking for it gets error 4 (unknown
// extension) as on a runtime without recording. Delete this file when
// src/sound defines zavSoundRecord_register.
#include "core/zavExt.h"

ZAV_EXTERN_C_BEGIN
void zavSoundRecord_register(void) {}
ZAV_EXTERN_C_END
