/* An application exercising each image feature: calls to imports, data
 * words naming imports (a table of function pointers), internal pointers in
 * code and data, zero-filled data and, when embedded, the configuration.
 * Built in several forms (ARM, Thumb, split, compressed, with an ICF); each
 * prints one line per check and exits with 0 when all passed, else the
 * number of the first failed check. */
#include <stdio.h>
#include <string.h>

#include "zav.h"

typedef void (*OutputFn)(const char *);
typedef int32_t (*GetIntFn)(int32_t);

/* Data words holding import addresses (relocated as imports); external so
 * that the compiler cannot fold them into direct calls. */
OutputFn g_output = zavDebugOutputString;
GetIntFn g_getInt[2] = { zavDeviceGetInt, zavTimerGetInt };

/* Internal pointers: data to rodata, data to data, data to code. */
static const char g_message[] = "features: pointer to read-only text";
static const char *g_messagePtr = g_message;
static int32_t g_counter = 40;
static int32_t *g_counterPtr = &g_counter;
static int (*g_self)(void);

/* Zero-filled data, large enough to be obvious. */
uint32_t g_zero[1024];

static int g_failed;
static int g_check;

static void check(int ok, const char *what)
{
	++g_check;
	printf("features: %s %s", ok ? "ok  " : "FAIL", what);
	if (!ok && !g_failed)
		g_failed = g_check;
}

static int answer(void) { return 42; }

/* ARM calls the compiler rarely writes: a conditional call and a tail
 * branch to imports (both keep their condition and opcode when bound). */
__attribute__((naked, noinline, target("arm"))) static int32_t api_version_if(int32_t flag)
{
	(void)flag;
	__asm__ volatile("push {r4, lr}\n"
	                 "mov r4, r0\n"
	                 "mov r0, #9\n" /* ZAV_DEVICE_API_VERSION */
	                 "cmp r4, #0\n"
	                 "blne zavDeviceGetInt\n"
	                 "moveq r0, #0\n"
	                 "pop {r4, pc}\n");
}

__attribute__((naked, noinline, target("arm"))) static int32_t device_get_int_tail(int32_t property)
{
	(void)property;
	__asm__ volatile("b zavDeviceGetInt\n");
}

int main(void)
{
	uint32_t i, sum = 0;
	char value[256];
	int32_t expected = -1;

	g_self = answer;
	g_output("features: call through an imported function pointer");
	check(g_getInt[0](ZAV_DEVICE_API_VERSION) == 0x42200, "data word names zavDeviceGetInt");
	check(g_getInt[1] != 0, "second import in a table");
	check(strcmp(g_messagePtr, "features: pointer to read-only text") == 0, "pointer to read-only data");
	check(++*g_counterPtr == 41, "pointer to writable data");
	check(g_self() == 42, "pointer to a function");
	for (i = 0; i < sizeof g_zero / sizeof g_zero[0]; ++i)
		sum |= g_zero[i];
	check(sum == 0, "zero-filled data");
	if (zavConfigGetInt("Features", "Expect", &expected) == ZAV_RESULT_SUCCESS)
		check(zavConfigGetString("Features", "Text", value) == ZAV_RESULT_SUCCESS &&
		      strcmp(value, "embedded") == 0 && expected == 3, "embedded configuration");
	/* Checks are numbered in order (the exit code names the first failure):
	 * new checks go at the end. */
	check(api_version_if(1) == 0x42200 && api_version_if(0) == 0, "conditional ARM call to an import");
	check(device_get_int_tail(ZAV_DEVICE_API_VERSION) == 0x42200, "ARM tail branch to an import");
	printf("features: %s", g_failed ? "failed" : "all passed");
	return g_failed;
}
