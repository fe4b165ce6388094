/* The application C library's formatter. printf writes one diagnostic line
 * per call through zavDebugOutputString (at most 255 characters). Supported:
 * %d %i %u %x %X %o %c %s %p %%, flags '-' '0' '+' ' ', width and precision
 * (also '*'), length modifiers h hh l ll z. */
#ifndef ZAV_APP_STDIO_H
#define ZAV_APP_STDIO_H
#include <stdarg.h>
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
int vsnprintf(char *buf, size_t size, const char *fmt, va_list ap);
int snprintf(char *buf, size_t size, const char *fmt, ...) __attribute__((format(printf, 3, 4)));
int sprintf(char *buf, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
int puts(const char *s);
#ifdef __cplusplus
}
#endif
#endif
