/* Extensions as an application sees them: each built-in by name and by
 * hash, table sizes, refusals, and calls through the handed-out tables.
 * [Ext] Mode: all (default), prompt (prints the answer to a prompt),
 * cancel (the same prompt, expecting Cancel), exec (opens a url and exits),
 * thread (reports whether "zavThread" can be had, twice). */
#include <stdio.h>
#include <string.h>

#include "zav.h"

/* Fetches function tables from the runtime by name or hash, copies them into local structs and
   calls through the members, so a struct's field order and size must match the table it receives.
   The sizes assume 4-byte pointers. The default run goes through six suites in turn, which report
   through check and share the failure count that main turns into the exit code. The prompt, exec
   and thread modes run alone, print their own lines and leave that count untouched. */
static int failures;

/* A failed check is counted and the suite carries on, so a later step that needs the earlier
   result has to guard itself, as debugHeap does with its pointer. */
static void check(int ok, const char *what)
{
	printf("ext: %s %s", ok ? "ok  " : "FAIL", what);
	if (!ok)
		failures++;
}

/* Multiplies by 33 and adds the lower-cased character, starting at 5381 and wrapping at 32 bits.
   "A" and "a" both give 5381 * 33 + 97 = 177670, which is why tables can hash the upper-case name
   and still find the entry. */
static uint32_t hashOf(const char *name)
{
	uint32_t h = 5381;
	for (; *name; name++) {
		/* The explicit signed char gives bytes above 127 the same negative value on platforms
		   where plain char is unsigned; 0xFF is added as -1. */
		int c = (signed char)*name;
		if (c >= 'A' && c <= 'Z')
			c += 32;
		h = h * 33 + (uint32_t)c;
	}
	return h;
}

/* Sizes are in bytes, one 4-byte word per function: 76 is the 19 members of ThreadTable, 96 the 24
   of TestTable. A new entry must stay below the 128 bytes of words in tables, with one word to
   spare for the oversize request. */
static const struct {
	const char *name;
	int32_t size;
} kTables[] = {
	{"zavLibrary", 32}, {"zavExtLoadLibaray", 32}, {"zavVFS", 16}, {"zavDebugHeap", 8},
	{"zavExtDebugHeap", 8}, {"zavOSExec", 4}, {"zavExtOSExec", 4}, {"zavOSReadString", 16},
	{"zavThread", 76}, {"zavSoundRecord", 24}, {"zavSocketOpt", 8}, {"zavExtSocketOpt", 8}, {"zavTest", 96},
};

/* Changes ASCII a to z and copies the rest as it is. The caller provides room for the name and its
   terminator. */
static void upper(char *out, const char *in)
{
	for (; *in; in++)
		*out++ = (*in >= 'a' && *in <= 'z') ? (char)(*in - 32) : *in;
	*out = 0;
}

static void tables(void)
{
	uint32_t words[32];
	char text[96], name[40];
	unsigned i;
	for (i = 0; i < sizeof kTables / sizeof kTables[0]; i++) {
		const char *n = kTables[i].name;
		int32_t size = kTables[i].size;
		upper(name, n);
		/* Zeroed for each entry, so a non-zero last word shows that this call filled the table to
		   its end; for size 76 that is words[18]. */
		memset(words, 0, sizeof words);
		snprintf(text, sizeof text, "%s: whole table by name", n);
		check(zavExtGet(n, words, size) == 0 && words[size / 4 - 1] != 0, text);
		snprintf(text, sizeof text, "%s: by hash of %s", n, name);
		check(zavExtGetHash(hashOf(name), words, size) == 0, text);
		snprintf(text, sizeof text, "%s: by upper-case name", n);
		/* Asks for 4 bytes whatever the table's size, so this also covers fetching just the first
		   part of a longer table. */
		check(zavExtGet(name, words, 4) == 0, text);
		snprintf(text, sizeof text, "%s: exists with no buffer", n);
		/* A null buffer turns the call into a question whether the extension exists. The opposite
		   mix, a buffer with size 0, is refused further down. */
		check(zavExtGet(n, NULL, size) == 0, text);
		snprintf(text, sizeof text, "%s: one word too many refused with 1", n);
		/* The error is read right after the refused call, because && evaluates left to right. The
		   largest request is 96 + 4 = 100 bytes, which still fits in words. */
		check(zavExtGet(n, words, size + 4) == 1 && zavExtGetError() == 1, text);
	}
	check(zavExtGet("zavNoSuchThing", words, 4) == 1 && zavExtGetError() == 4, "unknown name: error 4");
	check(zavExtGetHash(12345, words, 4) == 1 && zavExtGetError() == 4, "unknown hash: error 4");
	check(zavExtGet(NULL, words, 4) == 1 && zavExtGetError() == 1, "null name: error 1");
	check(zavExtGet("zavVFS", words, 0) == 1 && zavExtGetError() == 1, "buffer with size 0: error 1");
	check(zavExtGet("zavVFS", words, -4) == 1 && zavExtGetError() == 1, "negative size: error 1");
}

/* The table is copied over this struct as raw words, so the order of the members is the interface:
   moving one would call a different function through the wrong signature. */
typedef struct {
	const char *(*getErrorString)(void);
	int32_t (*getError)(void);
	int32_t (*count)(void);
	int32_t (*create)(void *(*start)(void *), void *userData, void (*exitFn)(void *), uint32_t stackSize,
			  void *stack);
	int32_t (*getCurrent)(void);
	void (*exit)(void *value);
	zavResult (*detach)(int32_t t);
	zavResult (*join)(int32_t t, void **value);
	zavResult (*cancel)(int32_t t);
	int32_t (*lockCreate)(void);
	zavResult (*lockDestroy)(int32_t l);
	zavResult (*lockAcquire)(int32_t l, int32_t ms);
	zavResult (*lockRelease)(int32_t l);
	int32_t (*semCreate)(int32_t n);
	zavResult (*semDestroy)(int32_t s);
	zavResult (*semWait)(int32_t s, int32_t ms);
	zavResult (*semPost)(int32_t s);
	zavResult (*semGetValue)(int32_t s, int32_t *n);
	zavResult (*enqueueCallback)(int32_t t, zavCallback fn, void *userData);
} ThreadTable;

/* Returning the argument plus one lets a single join prove both directions: 41 goes in through
   userData and 42 comes out as the thread's value. */
static void *threadBody(void *p)
{
	return (void *)((intptr_t)p + 1);
}

static void threads(void)
{
	ThreadTable t;
	int32_t lock, th;
	void *value = NULL;
	check(zavExtGet("zavThread", &t, sizeof t) == 0, "zavThread: fetched");
	/* Has to run before create below, while the main thread is the one thread to count. */
	check(t.count() == 1, "zavThread: one thread counted through the table");
	lock = t.lockCreate();
	check(lock >= 5000 && t.lockAcquire(lock, -1) == 0 && t.lockRelease(lock) == 0 && t.lockDestroy(lock) == 0,
	      "zavThread: lock through the table (entered without the global lock)");
	th = t.create(threadBody, (void *)41, NULL, 0, NULL);
	/* The handle is tested first, so join is not called with the result of a failed create. */
	check(th >= 4000 && t.join(th, &value) == 0 && (intptr_t)value == 42, "zavThread: a thread runs and joins");
	check(t.getErrorString() == NULL, "zavThread: error string is null");
}

typedef struct {
	void *(*open)(const char *name);
	zavResult (*close)(void *h);
	const char *(*errorString)(void);
	void *(*symbol)(void *h, const char *name);
} LibraryTable;

static void library(void)
{
	LibraryTable l[2];
	void *h;
	size_t (*len)(const char *);
	/* The table is 32 bytes but holds four functions, so it is read as two LibraryTable copies
	   whose entries must agree. */
	check(zavExtGet("zavLibrary", l, sizeof l) == 0 && l[0].open == l[1].open && l[0].symbol == l[1].symbol,
	      "zavLibrary: the four functions twice");
	h = l[0].open("libc.so.6");
	check(h != NULL, "zavLibrary: opens libc.so.6");
	len = (size_t(*)(const char *))l[0].symbol(h, "strlen");
	check(len && len("seven!!") == 7, "zavLibrary: strlen found and callable");
	check(l[0].symbol(h, "zav_no_such_symbol") == NULL && l[0].errorString()[0] != 0,
	      "zavLibrary: a missing symbol is null with the loader's text");
	{
		char kept[256];
		/* strncpy leaves the copy unterminated when the source fills the count, hence the explicit
		   zero after it. Comparing against a copy checks the text itself, not just that the same
		   pointer comes back. */
		strncpy(kept, l[0].errorString(), sizeof kept - 1);
		kept[sizeof kept - 1] = 0;
		check(strcmp(kept, l[0].errorString()) == 0, "zavLibrary: the text is kept for later calls");
	}
	/* Here 1 means success, unlike the 0 that the other zavResult calls in these suites give. */
	check(l[0].close(h) == 1, "zavLibrary: close gives 1 on success");
	check(l[0].open("libzav-no-such-library.so") == NULL && strstr(l[0].errorString(), "libzav-no-such") != NULL,
	      "zavLibrary: a missing library is null, the text names it");
}

static void debugHeap(void)
{
	struct {
		void *(*heap)(void);
		int32_t (*size)(void);
	} d;
	void *p;
	/* The expected 65536 comes from the configuration the test runs with, so that setting and the
	   literals below must change together. */
	check(zavExtGet("zavDebugHeap", &d, sizeof d) == 0 && d.size() == 65536, "zavDebugHeap: size from the ICF");
	p = d.heap();
	check(p != NULL && d.heap() == p, "zavDebugHeap: one block, the same each time");
	if (p) {
		memset(p, 0xA5, 65536);
		check(((unsigned char *)p)[65535] == 0xA5, "zavDebugHeap: the whole block is writable");
	}
}

static void vfs(void)
{
	struct {
		const char *(*errorString)(void);
		int32_t (*error)(void);
		zavResult (*mount)(const char *path, const char *target);
		zavResult (*unmount)(const char *path);
	} v;
	zavFile *f;
	/* Eight zeroed bytes for a seven-byte read: text[7] stays 0 and ends the string for strcmp. */
	char text[8] = {0};
	check(zavExtGet("zavVFS", &v, sizeof v) == 0 && v.errorString() == NULL && v.error() == 0, "zavVFS: fetched");
	check(v.mount("zav-no-such-folder", "nofolder://") == 1, "zavVFS: a folder that does not exist is refused");
	check(v.mount("data", "vfs://") == 0, "zavVFS: data mounted as vfs://");
	f = zavFileOpen("vfs://vfs.txt", "wb");
	check(f && zavFileWrite("mounted", 1, 7, f) == 7 && zavFileClose(f) == 0, "zavVFS: a file written through vfs://");
	f = zavFileOpen("vfs://vfs.txt", "rb");
	check(f && zavFileRead(text, 1, 7, f) == 7 && strcmp(text, "mounted") == 0 && zavFileClose(f) == 0,
	      "zavVFS: and read back");
	/* Opens the path that worked a moment ago, so a failure now can be put down to the unmount. */
	check(v.unmount("vfs://") == 0 && zavFileOpen("vfs://vfs.txt", "rb") == NULL, "zavVFS: unmounted");
}

static int g_argsSeen[5];
/* Keeps the arguments as well as their sum, since a sum alone would not show two of them swapped. */
static int32_t argsCallback(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e)
{
	g_argsSeen[0] = a, g_argsSeen[1] = b, g_argsSeen[2] = c, g_argsSeen[3] = d, g_argsSeen[4] = e;
	return a + b + c + d + e;
}

/* Weights the arguments differently so their order shows: 4 and 2 give 402, swapped they would
   give 204. */
static int32_t onOS(int32_t a, int32_t b)
{
	return a * 100 + b;
}

static volatile int g_testCallbacks;
/* Counts a call only when it carries the pointer given at registration, so a lost userData shows
   up as a callback that did not run. */
static int32_t testCallback(void *systemData, void *userData)
{
	(void)systemData;
	if (userData == (void *)0x77)
		g_testCallbacks++;
	return 0;
}

typedef struct {
	zavResult (*registerFn)(int32_t id, zavCallback fn, void *userData);
	zavResult (*unregisterFn)(int32_t id, zavCallback fn);
	const char *(*getErrorString)(void);
	int32_t (*getError)(void);
	/* These nine entries are not called here; they take up 36 bytes so that stackSwitch lands at
	   offset 52. */
	void *runtime[9];
	int32_t (*stackSwitch)(void *fn, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f,
			       int32_t g);
	int32_t (*doCallback)(void);
	int32_t (*suspend[3])(void);
	int32_t (*runOnOS)(void *fn, int32_t async, int32_t a, int32_t b);
	int32_t (*doOSWait)(void);
	int32_t (*postRotate)(int32_t v);
	int32_t (*osThreadCallback)(void);
	int32_t (*takeScreenShot)(void);
	int32_t (*releaseScreenShot)(void);
} TestTable;

static void testExtension(void)
{
	TestTable t;
	int i;
	check(sizeof t == 96 && zavExtGet("zavTest", &t, sizeof t) == 0, "zavTest: 24 functions");
	/* The callback receives 10, 11, 12, 13 and 0, so the result is 46. The recorded fourth and
	   fifth values tell 10 + 3 apart from the 13 passed as d only together with that sum. */
	check(t.stackSwitch((void *)argsCallback, 10, 11, 12, 13, 14, 15, 16) == 10 + 11 + 12 + 13 &&
		      g_argsSeen[3] == 13 && g_argsSeen[4] == 0,
	      "zavTest: eight arguments through the thunk, the callback gets a, b, c, a+3, 0");
	check(t.stackSwitch((void *)argsCallback, 10, 11, 12, 13, 14, 15, 99) == -3, "zavTest: a wrong argument gives -3");
	check(t.stackSwitch(NULL, 1, 2, 3, 4, 5, 6, 7) == -2, "zavTest: no function gives -2");
	check(t.runOnOS((void *)onOS, 0, 4, 2) == 402, "zavTest: run on the OS thread, synchronously");
	/* The asynchronous form answers 0 for having started the call, not the 402 that onOS computes. */
	check(t.runOnOS((void *)onOS, 1, 4, 2) == 0, "zavTest: run on the OS thread, asynchronously");
	check(t.osThreadCallback() == 1, "zavTest: a callback raised on the OS thread runs there");
	check(t.registerFn(0, testCallback, (void *)0x77) == 0 && t.doCallback() == 0, "zavTest: callback queued");
	/* doCallback merely queues, so the loop yields up to 50 times and stops at the first delivery. */
	for (i = 0; i < 50 && !g_testCallbacks; i++)
		zavDeviceYield(1);
	check(g_testCallbacks == 1, "zavTest: the queued callback ran once");
	check(t.unregisterFn(0, testCallback) == 0, "zavTest: unregistered");
	check(t.postRotate(42) == 42 && t.doOSWait() == 0 && t.takeScreenShot() == 0 && t.releaseScreenShot() == 1 &&
		      t.suspend[0]() == 0 && t.getErrorString() == NULL && t.getError() == 0,
	      "zavTest: the fixed answers");
}

typedef struct {
	const char *(*read)(const char *prompt);
	const char *(*readWithDefault)(const char *prompt, const char *defaultText);
} ReadTable;

/* Returns 0 when the outcome is the expected one: a null answer for cancel, a text otherwise. */
static int prompt(int expectCancel)
{
	ReadTable r[2];
	const char *answer;
	if (zavExtGet("zavOSReadString", r, sizeof r) != 0) {
		printf("ext: FAIL zavOSReadString not found");
		return 1;
	}
	/* Quotes, a newline, a tab and a backslash have to survive the trip to the dialog. The second
	   of the two table copies is used, so it is shown to work too. */
	answer = r[1].readWithDefault("Your \"name\"\nplease:\t", "Ann \\ Bo");
	if (expectCancel) {
		printf("ext: prompt %s", answer ? "answered" : "cancelled");
		return answer ? 1 : 0;
	}
	printf("ext: prompt answer [%s]", answer ? answer : "(null)");
	return answer ? 0 : 1;
}

static int execute(void)
{
	zavResult (*run)(const char *url, uint8_t exitAfter);
	if (zavExtGet("zavExtOSExec", &run, sizeof run) != 0)
		return 1;
	printf("ext: empty url gives %d", (int)run("", 0));
	printf("ext: invoke gives %d", (int)run("http://localhost/zav-app", 0));
	/* With exitAfter set the call should not come back; reaching the next lines is the failure,
	   and exit code 3 keeps it apart from the 1 for a missing extension. */
	run("appworld://zav", 1);
	printf("ext: FAIL still running after exec with exit");
	return 3;
}

/* Returns 0 whatever the two fetches give, so the verdict lies in the printed lines. */
static int thread(void)
{
	ThreadTable t;
	printf("ext: zavThread first %d", (int)zavExtGet("zavThread", &t, sizeof t));
	printf("ext: zavThread again %d error %d", (int)zavExtGet("zavThread", &t, sizeof t), (int)zavExtGetError());
	return 0;
}

int main(void)
{
	char mode[256];
	if (zavConfigGetString("Ext", "Mode", mode) != ZAV_RESULT_SUCCESS)
		strcpy(mode, "all");
	if (strcmp(mode, "prompt") == 0)
		return prompt(0);
	if (strcmp(mode, "cancel") == 0)
		return prompt(1);
	if (strcmp(mode, "exec") == 0)
		return execute();
	if (strcmp(mode, "thread") == 0)
		return thread();
	tables();
	threads();
	library();
	vfs();
	debugHeap();
	testExtension();
	if (failures)
		printf("ext: %d failed", failures);
	else
		printf("ext: all passed");
	return failures ? 1 : 0;
}
