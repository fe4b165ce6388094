/* Runs application C library code as a plain ARM Linux program (under
 * qemu-arm), without the runtime: the few runtime calls the library makes are
 * served here with system calls and a bump allocator. */
#include <stdint.h>
#include <string.h>

#include "zav.h"

static int sys3(int nr, int a, int b, int c)
{
	register int r0 __asm__("r0") = a;
	register int r1 __asm__("r1") = b;
	register int r2 __asm__("r2") = c;
	register int r7 __asm__("r7") = nr;
	__asm__ volatile("svc #0" : "+r"(r0) : "r"(r1), "r"(r2), "r"(r7) : "memory");
	return r0;
}

static void sys_exit(int code)
{
	for (;;)
		sys3(1, code, 0, 0);
}

void zavDebugOutputString(const char *text)
{
	sys3(4, 1, (int)(intptr_t)text, (int)strlen(text));
	sys3(4, 1, (int)(intptr_t)"\n", 1);
}

static uint8_t g_heap[1 << 16] __attribute__((aligned(8)));
static uint32_t g_used;

void *zavMalloc(uint32_t size)
{
	uint8_t *p;
	size = (size + 15u) & ~7u;
	if (size > sizeof g_heap - g_used)
		return NULL;
	p = g_heap + g_used + 8;
	((uint32_t *)p)[-1] = size - 8;
	g_used += size;
	return p;
}

void zavFree(void *p) { (void)p; }

void *zavRealloc(void *p, uint32_t size)
{
	void *q = zavMalloc(size);
	if (q && p) {
		uint32_t old = ((uint32_t *)p)[-1];
		memcpy(q, p, old < size ? old : size);
	}
	return q;
}

void zavDeviceExit(int32_t code) { sys_exit(code); }
zavResult zavDeviceSetInt(int32_t property, int32_t value) { (void)property; (void)value; return 1; }

extern int main(void);

__attribute__((naked, target("arm"))) void _start(void)
{
	__asm__ volatile("bl harness_main\n");
}

__attribute__((used)) void harness_main(void) { sys_exit(main()); }
