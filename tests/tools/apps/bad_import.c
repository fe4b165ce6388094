/* Imports a name the runtime does not export. */
#include "zav.h"

extern int32_t zavNoSuchFunction(int32_t);

int main(void)
{
	zavDebugOutputString("bad_import");
	return zavNoSuchFunction(1);
}
