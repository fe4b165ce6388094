// Stand-ins for runtime calls of modules these tests do not exercise. They are
// weak: wherever the real module is linked in, its definitions are used.
#include <cstdio>
#include <cstdlib>

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN
__attribute__((weak)) int YtDebugErrorShow(const char* format, ...) {
    std::fprintf(stderr, "error dialog: %s\n", format);
    return 0;
}
ZAV_EXTERN_C_END
