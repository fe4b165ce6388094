// The key table (codes 0 to 128 carry names; the rest show "###").
#ifndef ZAV_INPUT_KEYTABLE_H
#define ZAV_INPUT_KEYTABLE_H

#include "core/zavTypes.h"

enum { ZAV_KEY_TABLE_SIZE = 129 };

namespace zavkeys {
const char* mappingName(int32_t code);  // null when the code has none
const char* displayName(int32_t code);  // "###" for codes without a name
int32_t symbol(int32_t code);           // -1 when no platform symbol produces the code
int32_t codeFromSymbol(int32_t symbol); // 0 for a symbol of no key
int32_t codeFromMappingName(const char* name);  // 0 for null or an unknown name
}  // namespace zavkeys

#endif
