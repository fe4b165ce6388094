// Stand-in for the debug module's error dialog while that module is not
// linked into the file module's test binaries; the real definition takes
// precedence over this weak one.
#include <stdarg.h>
#include <stdio.h>

extern "C" __attribute__((weak)) int YtDebugErrorShow(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    vfprintf(stderr, format, ap);
    va_end(ap);
    fputc('\n', stderr);
    return 0;
}
