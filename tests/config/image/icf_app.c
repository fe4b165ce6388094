/* Reads configuration values and heap properties back through the exported
 * calls and prints one line for each; the test compares the lines. */
#include <stdio.h>
#include <string.h>

#include "zav.h"

/* Has to give the same number as the library for the lookups by hash in main to work. It runs over
   the group and then the key, folding capitals, so "Icf" with "Quoted" hashes like "icf" with
   "quoted". */
static uint32_t hash(const char *group, const char *key)
{
	uint32_t h = 5381;
	const char *parts[2] = {group, key};
	int i;
	for (i = 0; i < 2; i++) {
		const char *p;
		for (p = parts[i]; *p; p++) {
			/* Plain char is unsigned on some targets. The cast makes bytes above 127 negative
			   everywhere. */
			int32_t c = (int8_t)*p;
			if (c >= 'A' && c <= 'Z')
				c += 32;
			h = h * 33u + (uint32_t)c;
		}
	}
	return h;
}

static void show_string(const char *group, const char *key)
{
	char out[256];
	if (zavConfigGetString(group, key, out) == ZAV_RESULT_SUCCESS)
		printf("icf: %s/%s = [%s]", group, key, out);
	else
		printf("icf: %s/%s absent (error %d)", group, key, (int)zavConfigGetError());
}

static void show_int(const char *group, const char *key)
{
	/* A call that reports success without storing anything would print this number. */
	int32_t v = -12345;
	if (zavConfigGetInt(group, key, &v) == ZAV_RESULT_SUCCESS)
		printf("icf: int %s/%s = %d", group, key, (int)v);
	else
		printf("icf: int %s/%s fails (error %d)", group, key, (int)zavConfigGetError());
}

/* An application's own memory manager, counting its calls. */
static char pool[256];
static int calls;
/* Every request gets the same static array, so only one block can be in use at a time. More than
   256 bytes gives null. */
static void *my_malloc(uint32_t size)
{
	calls++;
	return size <= sizeof pool ? pool : 0;
}
/* The block already spans the whole pool, so growing it needs no move or copy. */
static void *my_realloc(void *p, uint32_t size)
{
	calls++;
	return size <= sizeof pool ? p : 0;
}
static void my_free(void *p)
{
	(void)p;
	calls++;
}

static void managers(void)
{
	zavMemoryManager def, mine;
	char *p;
	int ok;

	/* The default manager handed out is callable from application code. */
	zavMemoryGetUserMemMgr(&def);
	p = (char *)def.malloc(24);
	ok = p != 0;
	if (p) {
		memset(p, 'z', 24);
		p = (char *)def.realloc(p, 48);
		/* Byte 23 is the last one filled before the block grew to 48, so it shows that the
		   contents were carried over. */
		ok = ok && p && p[23] == 'z';
		def.free(p);
	}
	printf("mem: default manager called directly: %s", ok ? "ok" : "failed");

	mine.malloc = my_malloc;
	mine.realloc = my_realloc;
	mine.free = my_free;
	zavMemorySetUserMemMgr(&mine);
	p = (char *)zavMalloc(100);
	p = (char *)zavRealloc(p, 200);
	zavFree(p);
	/* Makes the printed count show whether freeing null reaches the manager. */
	zavFree(0);
	printf("mem: own manager served %s with %d calls", p == pool ? "the pool" : "something else", calls);
	/* Null brings the default manager back. The block from the pool has been freed by then, so
	   none crosses from one manager to the other. */
	zavMemorySetUserMemMgr(0);
	p = (char *)zavMalloc(8);
	printf("mem: default again: %s", p && p != pool ? "yes" : "no");
	zavFree(p);
}

int main(void)
{
	static const char *const strings[] = {"quoted", "plain", "path", "qpath", "empty", "kept", "esc",
					      "x", "y", "missing", "os", "osblank", "svga", "identity",
					      "phone", "after"};
	static const char *const ints[] = {"online", "offset", "hex", "oct", "mixed", "big", "plain"};
	char out[256];
	int32_t v;
	size_t i;
	char *a, *b, *c;
	int32_t empty;

	for (i = 0; i < sizeof strings / sizeof strings[0]; i++)
		show_string("icf", strings[i]);
	for (i = 0; i < sizeof ints / sizeof ints[0]; i++)
		show_int("ICF", ints[i]);
	show_string("SA", "BC");
	show_string("ZAV", "SCREENSIZE");
	show_string("zav", "DispArea");
	if (zavConfigGetStringHash(hash("Icf", "Quoted"), out) == ZAV_RESULT_SUCCESS)
		printf("icf: hash quoted = [%s]", out);
	v = 0;
	if (zavConfigGetIntHash(hash("ICF", "x"), &v) == ZAV_RESULT_SUCCESS)
		printf("icf: hash int x = %d", (int)v);
	printf("icf: null out gives %d (error %d)", (int)zavConfigGetString("icf", "x", 0),
	       (int)zavConfigGetError());

	/* Heaps sized and flagged by [ZAV]. */
	printf("mem: heap 0 size %d", (int)zavMemoryGetInt(1));
	/* Property 0 selects the heap that the following property reads and allocations refer to. */
	zavMemorySetInt(0, 7);
	printf("mem: heap 7 size %d", (int)zavMemoryGetInt(1));
	zavMemorySetInt(0, 3);
	printf("mem: heap 3 flags %d", (int)zavMemoryGetInt(5));
	zavMemorySetInt(0, 2);
	printf("mem: heap 2 size %d flags %d", (int)zavMemoryGetInt(1), (int)zavMemoryGetInt(5));
	empty = zavMemoryGetInt(2);
	a = (char *)zavMalloc(10);
	b = (char *)zavMalloc(20);
	c = (char *)zavMalloc(30);
	zavFree(b);
	/* Each block takes 8 bytes more than its size rounded up to a multiple of 4: 24 + 12 + 20 + 32
	   = 88. Freeing b changes nothing while c lies beyond it. */
	printf("mem: freeing a middle block keeps top: %s", zavMemoryGetInt(2) == empty - 3 * 8 - 12 - 20 - 32 ? "yes" : "no");
	zavFree(c);
	/* Only the first block remains, 8 + 12 = 20 bytes. */
	printf("mem: freeing the last block reclaims both: %s", zavMemoryGetInt(2) == empty - 8 - 12 ? "yes" : "no");
	printf("mem: destroy in use gives %d (error %d)", (int)zavMemoryHeapDestroy(2, 1), (int)zavMemoryGetError());
	printf("mem: too big gives %s (error %d)", zavMalloc(5000) ? "a block" : "null", (int)zavMemoryGetError());
	zavFree(a);
	printf("mem: destroy empty gives %d", (int)zavMemoryHeapDestroy(2, 1));
	/* Heap 2 has just been destroyed, so heap 0 is selected before managers allocates again. */
	zavMemorySetInt(0, 0);
	managers();
	printf("icf: done");
	return 0;
}
