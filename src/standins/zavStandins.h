/* Stand-ins for the modules that are not built yet: one row per function,
 * grouped by module. This is the only place that represents a missing module.
 *
 *   ZAV_STANDIN_MODULE(MODULE)      the module is not built: the device leaves
 *                                   its start-up row out, its bit stays clear
 *   ZAV_STANDIN_CALL(MODULE, type, name, (parameters), failure)
 *                                   a function other modules call; the
 *                                   stand-in returns `failure` (what "not
 *                                   available" means to the caller) and does
 *                                   nothing else
 *   ZAV_STANDIN_ERRORS(MODULE, Name)
 *                                   zav<Name>GetError / zav<Name>GetErrorString
 *                                   of the module: the calling thread's error
 *                                   code (5 after a placeholder call) and ""
 *   ZAV_STANDIN_EXPORT(MODULE, name)
 *                                   an export served by zavExportPlaceholder:
 *                                   one diagnostic line naming it, the module's
 *                                   error 5, the failure value of its result
 *                                   type from the export list
 *   ZAV_STANDIN_GL_EXPORTS          every EGL and GL entry is served by
 *                                   zavGLUnavailable
 * MODULE is the token of ZAV_ID_<MODULE> and ZAV_MODULE_<MODULE>.
 *
 * When a module lands:
 *   1. move the declarations of its ZAV_STANDIN_CALL rows into the module's
 *      own header (same name, same type; the callers then include that
 *      header instead of this one where they need nothing else from here),
 *   2. delete all of its rows here (the module block below),
 *   3. run the tests: check_runtime_symbols fails while a row stays behind
 *      for a function the module now defines, and the runtime does not link
 *      while an export of the module is neither defined nor a row here.
 * A module that lands in parts deletes the rows of the functions it defines.
 *
 * The stand-ins are weak definitions, the one place in the runtime where
 * weak symbols are allowed: a unit test may replace one with its own strong
 * definition to observe the call.
 *
 * Usage: include normally for the declarations; or define all five row
 * macros (ZAV_STANDIN_GL_EXPORTS without arguments) and include it to expand
 * the rows, which this file then undefines.
 */
#if defined(ZAV_STANDIN_CALL) || !defined(ZAV_STANDINS_H)

#ifndef ZAV_STANDIN_CALL
#define ZAV_STANDINS_H
#define ZAV_STANDINS_DECLARING
#include "core/zavError.h"
#include "core/zavTypes.h"
ZAV_EXTERN_C_BEGIN
/* Module bits of the modules that are not built (their ZAV_STANDIN_MODULE rows). */
uint32_t zavStandinMissingModules_internal(void);
ZAV_EXTERN_C_END
#define ZAV_STANDIN_MODULE(module)
#define ZAV_STANDIN_CALL(module, type, name, parameters, failure) ZAV_EXTERN_C_BEGIN type name parameters; ZAV_EXTERN_C_END
#define ZAV_STANDIN_ERRORS(module, Name) \
    ZAV_EXTERN_C_BEGIN int32_t zav##Name##GetError(void); const char* zav##Name##GetErrorString(void); ZAV_EXTERN_C_END
#define ZAV_STANDIN_EXPORT(module, name)
#define ZAV_STANDIN_GL_EXPORTS
#endif
#ifndef ZAV_STANDIN_NOTHING
#define ZAV_STANDIN_NOTHING (void)0  /* the failure of a function without a result */
#endif




#undef ZAV_STANDIN_MODULE
#undef ZAV_STANDIN_CALL
#undef ZAV_STANDIN_ERRORS
#undef ZAV_STANDIN_EXPORT
#undef ZAV_STANDIN_GL_EXPORTS
#ifdef ZAV_STANDINS_DECLARING
#undef ZAV_STANDINS_DECLARING
#endif

#endif

