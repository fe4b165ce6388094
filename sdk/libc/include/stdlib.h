/* The application C library: allocation goes to the runtime's heaps. */
#ifndef ZAV_APP_STDLIB_H
#define ZAV_APP_STDLIB_H
#include <stddef.h>
#ifdef __cplusplus
extern "C" {
#endif
void *malloc(size_t size);
void *calloc(size_t count, size_t size);
void *realloc(void *p, size_t size);
void free(void *p);
int atoi(const char *s);
long strtol(const char *s, char **end, int base);
int abs(int v);
void abort(void) __attribute__((noreturn));
void exit(int code) __attribute__((noreturn));
#ifdef __cplusplus
}
#endif
#endif
