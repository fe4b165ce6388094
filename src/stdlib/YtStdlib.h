// The runtime's own C library: formatted output and input, number parsing,
// string and memory routines. Runtime modules use these instead of the
// platform's C library.
#ifndef ZAV_STDLIB_YTSTDLIB_H
#define ZAV_STDLIB_YTSTDLIB_H

#include <stdarg.h>

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

// ---- Formatted output (YtStdarg) -----------------------------------------
// Differences from printf that callers rely on: "%f" is a truncating
// fixed-point form with at most four decimals; "%b" is binary; a null "%s"
// prints "<NULL>"; "%p/%e/%g" print "0x" and one argument word in hex (a
// whole pointer for "%p" on a 64-bit host); a byte 0xFF is
// never output; "ll"/"L"/"I64" arguments are read from the next 8-byte
// aligned position of the argument list; unknown conversions print "%" and
// the character. Results are the length of the stored text.
int YtSprintf(char* buffer, const char* format, ...);
int YtSnprintf(char* buffer, int size, const char* format, ...);
int YtVsnprintf(char* buffer, uint32_t size, const char* format, va_list args);
int YtVsprintf(char* buffer, const char* format, va_list args);

// ---- Formatted input and number parsing (YtScanf) ------------------------
// Not re-entrant: numbers are collected in one process-wide token buffer.
int YtSscanf(const char* text, const char* format, ...);
int YtVsscanf(const char* text, const char* format, va_list args);
// The runtime's strtod (its own tables, no hex/inf/nan, no correct rounding).
double YtStrtod(const char* text, char** end);

// ---- String and memory routines (YtStdlib, strlcpy) ----------------------
// Characters compare as signed bytes: 0x80..0xFF order before ASCII.
size_t YtStrlen(const char* s);
size_t YtStrnlen(const char* s, size_t n);
size_t YtWcslen(const uint16_t* s);
char* YtStrcpy(char* dst, const char* src);
char* YtStrncpy(char* dst, const char* src, size_t n);
char* YtStrcat(char* dst, const char* src);
char* YtStrncat(char* dst, const char* src, size_t n);
int YtStrcmp(const char* a, const char* b);
int YtStrncmp(const char* a, const char* b, size_t n);
int YtStrcmpi(const char* a, const char* b);
int YtStrncmpi(const char* a, const char* b, size_t n);
int YtMemcmp(const void* a, const void* b, size_t n);
char* YtStrstr(const char* text, const char* needle);
char* YtStrchr(const char* s, int c);   // c as a signed byte; 0 is never found
char* YtStrrchr(const char* s, int c);  // likewise
char* YtStrtok(char* text, const char* separators);  // every separator ends a token
int YtToupper(int c);
int YtTolower(int c);
int YtAtoi(const char* s);
long YtStrtol(const char* text, char** end, int base);
unsigned long YtStrtoul(const char* text, char** end, int base);
void* YtMemcpy(void* dst, const void* src, size_t n);
void* YtMemmove(void* dst, const void* src, size_t n);
void* YtMemset(void* dst, int c, size_t n);
void YtBzero(void* dst, size_t n);

// BSD semantics. Our own definitions, also where the C library has them.
size_t strlcpy(char* dst, const char* src, size_t size);
size_t strlcat(char* dst, const char* src, size_t size);

ZAV_EXTERN_C_END

#endif
