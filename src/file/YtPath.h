// Path text utilities. Plain functions on caller-owned buffers; none allocates.
// Both '/' and '\\' separate components; a drive prefix is everything up to
// and including the first "://".
#ifndef ZAV_FILE_YTPATH_H
#define ZAV_FILE_YTPATH_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

// True when the path contains "://".
zavBool YtPathHasDrive(const char* path);
// Normalises the path in place ('/' only, no "." or resolvable ".." segments,
// no repeated or trailing separators) and returns it.
char* YtPathNorm(char* path);
// Removes everything up to and including the first "://", in place.
char* YtPathStripDrive(char* path);
// Appends source to destination with exactly one '/' between them, never
// writing more than size bytes (terminator included).
char* YtPathJoin(char* destination, const char* source, uint32_t size);
// Directory part of path (out may be path itself).
char* YtPathGetDirname(const char* path, char* out);
// Text after the last '.', without the dot (out holds at least strlen + 1).
char* YtPathGetExtension(const char* path, char* out);
// Last component, at most 255 characters (out holds 256 bytes); with
// keepExtension 0 the name is cut at its first '.'.
char* YtPathGetFilename(const char* path, char* out, int keepExtension);

ZAV_EXTERN_C_END

#endif
