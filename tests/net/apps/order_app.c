/* The byte-order calls, called directly and through function pointers (the
 * two ways an image reaches an export: a call and a data word). The values
 * are checked against swaps done here. */
#include <stdio.h>

#include "zav.h"

static uint32_t swap32(uint32_t v)
{
	return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

static uint16_t swap16(uint16_t v)
{
	return (uint16_t)((v >> 8) | (v << 8));
}

typedef uint32_t (*Fn32)(uint32_t);
typedef uint16_t (*Fn16)(uint16_t);
static Fn32 volatile g_htonl = zavInetHtonl;
static Fn32 volatile g_ntohl = zavInetNtohl;
static Fn16 volatile g_htons = zavInetHtons;
static Fn16 volatile g_ntohs = zavInetNtohs;

int main(void)
{
	static const uint32_t values[] = {0x11223344u, 0, 0xFFFFFFFFu, 0x80000001u, 0x0000FF00u};
	int failures = 0;
	unsigned i;
	for (i = 0; i < sizeof values / sizeof values[0]; i++) {
		uint32_t v = values[i];
		uint16_t h = (uint16_t)(v ^ (v >> 16));
		if (zavInetHtonl(v) != swap32(v) || zavInetNtohl(v) != swap32(v) || g_htonl(v) != swap32(v) ||
		    g_ntohl(v) != swap32(v) || zavInetHtons(h) != swap16(h) || zavInetNtohs(h) != swap16(h) ||
		    g_htons(h) != swap16(h) || g_ntohs(h) != swap16(h)) {
			printf("order: FAIL %08x gives %08x", (unsigned)v, (unsigned)zavInetHtonl(v));
			failures++;
		}
	}
	printf("order: architecture %d, %s", (int)zavDeviceGetInt(8), failures ? "wrong values" : "all values right");
	return failures;
}
