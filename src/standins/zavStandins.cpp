// The stand-ins of zavStandins.h: weak definitions that say "not available"
// and do nothing else, and the list of modules the device leaves out.
#include "standins/zavStandins.h"

#pragma GCC diagnostic ignored "-Wunused-parameter"

#define ZAV_STANDIN_MODULE(module)
#define ZAV_STANDIN_CALL(module, type, name, parameters, failure) \
    extern "C" __attribute__((weak)) type name parameters { return failure; }
#define ZAV_STANDIN_ERRORS(module, Name)                                                                \
    extern "C" __attribute__((weak)) int32_t zav##Name##GetError(void) { return zavErrorGet(ZAV_ID_##module); } \
    extern "C" __attribute__((weak)) const char* zav##Name##GetErrorString(void) { return ""; }
#define ZAV_STANDIN_EXPORT(module, name)
#define ZAV_STANDIN_GL_EXPORTS
#include "standins/zavStandins.h"

extern "C" uint32_t zavStandinMissingModules_internal(void) {
    return 0
#define ZAV_STANDIN_MODULE(module) | ZAV_MODULE_##module
#define ZAV_STANDIN_CALL(module, type, name, parameters, failure)
#define ZAV_STANDIN_ERRORS(module, Name)
#define ZAV_STANDIN_EXPORT(module, name)
#define ZAV_STANDIN_GL_EXPORTS
#include "standins/zavStandins.h"
        ;
}
