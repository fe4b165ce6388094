/* Application file systems: the application plugs its own storage into the
 * drive search with zavFileAddUserFileSys and the runtime calls back into it.
 * The storage here is a small table of files in memory; "pack://" paths and
 * plain paths are its own, other drive prefixes are not. A second,
 * read-only file system answers "ro://" paths.
 *
 * The runner lays out app/native with hello.txt ("rom hello\n"). Each check
 * prints "userfs: ok" or "userfs: FAIL" and a name; the last line is
 * "userfs: done N failed". */
#include <stdio.h>
#include <string.h>

#include "zav.h"

/* Counts failed checks and becomes the process status at the end of main. */
static int g_failed;

static void check(int ok, const char *what)
{
	printf("userfs: %s %s", ok ? "ok  " : "FAIL", what);
	if (!ok)
		++g_failed;
}

/* The runtime's error is cleared by reading it, so the second call must give 0. It is made only
   when the first value matched. */
static int error_is(int32_t code)
{
	int32_t got = zavFileGetError();
	if (got != code)
		printf("userfs:   error %d, expected %d", (int)got, (int)code);
	return got == code && zavFileGetError() == 0;
}

/* ---- the storage ---- */
typedef struct {
	/* The whole path below the storage root, such as "pack/a.txt". Folders have no entries of
	   their own; list_files derives them from these names. */
	char name[32];
	char data[64];
	/* Bytes of data in use, at most 64, since fs_write cuts a write at the end of the array. */
	uint32_t size;
	/* Zero makes the entry free for fs_open to take; a delete clears this flag and leaves the name
	   and bytes in place. */
	int used;
} MemFile;

/* An open file: a pointer into one of the file tables and the position in it. The callbacks get it
   back as a void pointer. */
typedef struct {
	MemFile *file;
	uint32_t pos;
	int used;
} Handle;

/* An open listing. Names are copied when it opens, so later changes to the table do not affect it.
   Eight places match the largest table, so the copy cannot overflow. */
typedef struct {
	char names[8][32];
	int count;
	int next;
	int used;
} List;

/* Entries 0 to 3 are taken, so the first file created lands in entry 4, where check_writing looks
   for it. hello.txt has the same name as a packaged file, which lets the search order be tested. */
static MemFile g_files[8] = {
	{ "pack/a.txt", "user a", 6, 1 },
	{ "pack/b.txt", "bee", 3, 1 },
	{ "hello.txt", "user hello", 10, 1 },
	{ "liar.bin", "0123456789", 10, 1 },
};
/* Shared by both file systems; this works because each handle points at its own file and not at a
   table. */
static Handle g_handles[8];
static List g_lists[4];

static MemFile g_roFiles[1] = { { "c.txt", "read only", 9, 1 } };

/* The two flags start at 1 and are only ever cleared, so one bad callback is remembered. They mean
   something only after a callback has run. */
static int g_reads, g_closes, g_nestedOk = 1, g_stackOk = 1;
static char *g_mainStack;

/* A callback runs as application code: on the application's own stack, and
 * free to call the runtime again. */
static void note_call(void)
{
	/* Its address stands for the current stack position. With a stack that grows downwards it lies
	   below the local in main, so the distance is positive, and up to 64 KB is accepted. */
	char here;
	long d = (long)(g_mainStack - &here);
	if (d < 0 || d > 65536)
		g_stackOk = 0;
	if (zavFileGetInt(ZAV_FILE_PROP_HAS_ROM_DRIVE) != 1)
		g_nestedOk = 0;
}

/* The part of a path this storage knows, or null. */
static const char *own_path(const char *path, const char *prefix)
{
	size_t n = strlen(prefix);
	if (prefix[0] && strncmp(path, prefix, n) == 0)
		return path + n;
	if (strstr(path, "://"))
		return 0;
	return prefix[0] ? 0 : path;
}

static MemFile *find(MemFile *files, int count, const char *name)
{
	int i;
	for (i = 0; i < count; ++i)
		if (files[i].used && strcmp(files[i].name, name) == 0)
			return &files[i];
	return 0;
}

/* Takes the first free of the eight handles and starts at position 0. Returns null when they are
   all in use, which the callers pass on as a failed open. */
static void *open_handle(MemFile *f)
{
	int i;
	for (i = 0; i < 8; ++i) {
		if (!g_handles[i].used) {
			g_handles[i].used = 1;
			g_handles[i].file = f;
			g_handles[i].pos = 0;
			return &g_handles[i];
		}
	}
	return 0;
}

static void *fs_open(const char *path, const char *mode)
{
	const char *name;
	MemFile *f;
	int i;
	note_call();
	/* Plain paths and pack:// paths are this storage's. */
	name = strncmp(path, "pack://", 7) == 0 ? path + 7 : own_path(path, "");
	if (!name)
		return 0;
	f = find(g_files, 8, name);
	/* Modes starting with 'r', "r+" included, need an existing file; the others create one in the
	   first free entry. */
	if (!f && mode[0] != 'r') {
		for (i = 0; i < 8 && !f; ++i) {
			if (!g_files[i].used) {
				f = &g_files[i];
				/* The array holds 31 characters and a terminator, so names opened for creation
				   must stay within that. */
				strcpy(f->name, name);
				f->used = 1;
			}
		}
	}
	if (!f)
		return 0;
	/* Truncating resets the size alone; the old bytes stay in data but are no longer counted as
	   part of the file. */
	if (mode[0] == 'w')
		f->size = 0;
	return open_handle(f);
}

static uint32_t fs_read(void *buffer, uint32_t size, uint32_t length, void *file)
{
	Handle *h = (Handle *)file;
	uint32_t n = h->file->size - h->pos;
	/* Counted before any return, so the number equals the calls made by the runtime, successful or
	   not. */
	++g_reads;
	/* This storage works in bytes; another element size is answered with nothing read. */
	if (size != 1)
		return 0;
	if (strcmp(h->file->name, "liar.bin") == 0)
		return length + 5; /* claims more than it was asked for */
	if (n > length)
		n = length;
	memcpy(buffer, h->file->data + h->pos, n);
	h->pos += n;
	return n;
}

static uint32_t fs_write(const void *buffer, uint32_t size, uint32_t length, void *file)
{
	Handle *h = (Handle *)file;
	/* Space from the position to the end of the 64-byte array. At position 60 a write of 10 bytes
	   is cut to 4, and the result tells the runtime so. */
	uint32_t room = sizeof h->file->data - h->pos;
	if (size != 1)
		return 0;
	if (length > room)
		length = room;
	memcpy(h->file->data + h->pos, buffer, length);
	h->pos += length;
	/* The size grows only when the write passes the old end: two bytes over the start of "bee"
	   leave it at 3. */
	if (h->pos > h->file->size)
		h->file->size = h->pos;
	return length;
}

static int32_t fs_seek(void *file, int32_t offset, int32_t origin)
{
	Handle *h = (Handle *)file;
	/* 0 is the start, 1 the current position and other values the end; those above 2 are refused
	   on the next line, before the position changes. */
	int32_t base = origin == 0 ? 0 : origin == 1 ? (int32_t)h->pos : (int32_t)h->file->size;
	if (origin > 2 || base + offset < 0)
		return 1;
	h->pos = (uint32_t)(base + offset);
	return 0;
}

static int32_t fs_tell(void *file)
{
	return (int32_t)((Handle *)file)->pos;
}

static int32_t fs_close(void *file)
{
	((Handle *)file)->used = 0;
	/* Lets check_registration see that removing a file system closed a file the application had
	   left open. */
	++g_closes;
	return 0;
}

/* A directory lists the names below it; the storage root lists them all. */
static void *list_files(MemFile *files, int count, const char *dir)
{
	/* The entry is marked as used only at the end, so leaving early for an unknown folder does not
	   use up a place. */
	List *l = 0;
	size_t n = strlen(dir);
	int i;
	for (i = 0; i < 4 && !l; ++i)
		if (!g_lists[i].used)
			l = &g_lists[i];
	if (!l)
		return 0;
	l->count = l->next = 0;
	for (i = 0; i < count; ++i) {
		const char *name = files[i].name;
		if (!files[i].used)
			continue;
		/* The test for the slash keeps "pack" from matching a name like "packet.txt"; n + 1 then
		   skips it, so "pack/a.txt" is listed as "a.txt". */
		if (n == 0 || (strncmp(name, dir, n) == 0 && name[n] == '/'))
			strcpy(l->names[l->count++], n ? name + n + 1 : name);
	}
	/* A folder without names below it does not exist, apart from "empty", which opens with no
	   entries so that the directory property can be tested on it. */
	if (n && l->count == 0 && strcmp(dir, "empty") != 0)
		return 0;
	l->used = 1;
	return l;
}

static void *fs_list_open(const char *path)
{
	const char *dir = strncmp(path, "pack://", 7) == 0 ? path + 7 : own_path(path, "");
	if (!dir)
		return 0;
	/* The root can be asked for as "." or "/"; both become the empty folder name, which list_files
	   takes as everything. */
	if (strcmp(dir, ".") == 0 || strcmp(dir, "/") == 0)
		dir = "";
	return list_files(g_files, 8, dir);
}

static int32_t fs_list_next(void *list, char *buffer, uint32_t length)
{
	List *l = (List *)list;
	if (l->next >= l->count)
		return 1;
	/* strncpy adds no terminator when the name fills the space, so the last byte is set by hand.
	   The length has to be at least 1. */
	strncpy(buffer, l->names[l->next++], length - 1);
	buffer[length - 1] = 0;
	return 0;
}

static int32_t fs_list_close(void *list)
{
	((List *)list)->used = 0;
	return 0;
}

static int32_t fs_delete(const char *path)
{
	MemFile *f;
	if (strncmp(path, "pack://", 7) != 0)
		return 1;
	f = find(g_files, 8, path + 7);
	if (!f)
		return 1;
	f->used = 0;
	return 0;
}

/* Returns null for names outside its one-entry table whatever the mode, as it has no way to create
   a file. */
static void *ro_open(const char *path, const char *mode)
{
	const char *name = own_path(path, "ro://");
	MemFile *f = name ? find(g_roFiles, 1, name) : 0;
	(void)mode;
	return f ? open_handle(f) : 0;
}

static void *ro_list_open(const char *path)
{
	const char *dir = own_path(path, "ro://");
	return dir ? list_files(g_roFiles, 1, dir) : 0;
}

/* Nothing reads its value; its address fills the third word of the records, which must not be null
   for a record to register. */
static int g_reserved;

static zavUserFSCallbacks g_pack = { fs_open, fs_read, &g_reserved, fs_seek, fs_tell, fs_close,
				     fs_list_open, fs_list_next, fs_list_close, fs_write, fs_delete, { 0 } };
/* The null write and delete callbacks are what make this file system read-only. The read, seek and
   close callbacks are shared with g_pack, since they work on the handle alone. */
static zavUserFSCallbacks g_ro = { ro_open, fs_read, &g_reserved, fs_seek, fs_tell, fs_close,
				   ro_list_open, fs_list_next, fs_list_close, 0, 0, { 0 } };

/* Returns the byte count, or -1 when the open fails; the buffer needs one byte more than the text
   for the terminator. */
static int read_text(const char *path, char *out, int size)
{
	zavFile *f = zavFileOpen(path, "rb");
	uint32_t n;
	if (!f)
		return -1;
	n = zavFileRead(out, 1, (uint32_t)(size - 1), f);
	out[n] = 0;
	zavFileClose(f);
	return (int)n;
}

static void check_reading(void)
{
	char buf[64];
	zavFile *f;
	int reads;
	check(read_text("pack/a.txt", buf, sizeof buf) == 6 && strcmp(buf, "user a") == 0,
	      "a plain path is found on the application file system");
	/* Both flags are looked at after the first read, since that is what made the runtime call
	   fs_open and with it note_call. */
	check(g_stackOk, "callbacks run on the application's stack");
	check(g_nestedOk, "callbacks may call the runtime");
	/* Both versions of hello.txt are 10 bytes long, so the text and not the count shows which one
	   was opened. */
	check(read_text("hello.txt", buf, sizeof buf) == 10 && strcmp(buf, "user hello") == 0,
	      "the application file system comes before rom://");
	check(read_text("rom://hello.txt", buf, sizeof buf) == 10 && strcmp(buf, "rom hello\n") == 0,
	      "an explicit rom:// path still reads rom://");
	check(read_text("pack://pack/b.txt", buf, sizeof buf) == 3, "a pack:// path reaches the file system");

	f = zavFileOpen("pack/a.txt", "rb");
	check(f != 0, "opened for character reads");
	if (f) {
		reads = g_reads;
		/* Two characters must cost exactly two fs_read calls; a buffering runtime would fetch both
		   with one. */
		check(zavFileGetChar(f) == 'u' && zavFileGetChar(f) == 's' && g_reads == reads + 2,
		      "every read reaches the callbacks (no buffering)");
		check(zavFileSeek(f, 5, ZAV_FILE_SEEK_START) == 0 && zavFileTell(f) == 5 && zavFileGetChar(f) == 'a',
		      "seek and tell through the callbacks");
		check(zavFileGetSize(f) == 6, "size through seek and tell");
		zavFileClose(f);
	}
	f = zavFileOpen("liar.bin", "rb");
	/* fs_read claims 4 + 5 = 9 bytes for this name, more than the 4 asked for, and the runtime has
	   to report 0 instead of passing that on. */
	check(f && zavFileRead(buf, 1, 4, f) == 0, "a read claiming more than asked counts as nothing");
	if (f)
		zavFileClose(f);
}

static void check_properties(void)
{
	char buf[64];
	zavFileList *l;
	int n = 0, sorted = 0;
	check(zavFileGetFileInt("pack/a.txt", ZAV_FILE_INFO_EXISTS) == 1, "exists property");
	check(zavFileGetFileInt("pack/a.txt", ZAV_FILE_INFO_USER_FS_ONLY) == 1, "user-fs-only property of its file");
	check(zavFileGetFileInt("hello.txt", ZAV_FILE_INFO_USER_FS_ONLY) == 0, "user-fs-only property of a rom:// file");
	check(zavFileGetFileInt("pack/a.txt", ZAV_FILE_INFO_SIZE) == 6, "size property");
	check(zavFileGetFileInt("pack", ZAV_FILE_INFO_IS_DIRECTORY) == 1, "a folder with entries is a directory");
	/* fs_list_open succeeds for this name but yields no entry, so the runtime's answer depends on
	   finding one. */
	check(zavFileGetFileInt("empty", ZAV_FILE_INFO_IS_DIRECTORY) == 0, "an empty folder is not a directory");
	check(zavFileGetFileString("pack/a.txt", ZAV_FILE_INFO_DRIVE, buf, sizeof buf) == buf &&
	          strcmp(buf, "user") == 0,
	      "drive string is \"user\"");
	check(zavFileCheckExists("pack/b.txt") == 1 && zavFileCheckExists("pack/zz.txt") == 0, "check exists");

	l = zavFileListDirectory("pack");
	check(l != 0, "the folder lists");
	if (l) {
		while (zavFileListNext(l, buf, sizeof buf) == 0) {
			/* Counts a name only when it comes in its expected place, so both the contents and the
			   order must be right to reach 2. */
			if ((n == 0 && strcmp(buf, "a.txt") == 0) || (n == 1 && strcmp(buf, "b.txt") == 0))
				++sorted;
			++n;
		}
		check(n == 2 && sorted == 2 && error_is(ZAV_FILE_ERROR_END_OF_LIST), "its two entries, then error 1004");
		zavFileListClose(l);
	}
}

static void check_writing(void)
{
	char buf[64];
	zavFile *f = zavFileOpen("pack://new.txt", "w");
	check(f != 0, "a writable application file system creates files");
	if (f) {
		check(zavFileWrite("xyz", 1, 3, f) == 3, "written");
		zavFileClose(f);
	}
	/* Looks straight into the table, past the runtime, so it proves that the bytes arrived through
	   fs_write. */
	check(g_files[4].used && strcmp(g_files[4].name, "new.txt") == 0 && g_files[4].size == 3 &&
	          memcmp(g_files[4].data, "xyz", 3) == 0,
	      "the bytes reached the application's storage");
	check(read_text("pack://new.txt", buf, sizeof buf) == 3 && strcmp(buf, "xyz") == 0, "and read back");
	/* Frees entry 4 again; the next check relies on that, because the entry would be taken once
	   more if the plain path reached fs_open for writing. */
	check(zavFileDelete("pack://new.txt") == 0 && !g_files[4].used, "delete through the callback");
	f = zavFileOpen("new.txt", "w");
	check(f != 0 && zavFileCheckExists("ram://new.txt") && !g_files[4].used,
	      "a plain path written goes to ram://, not to the file system");
	if (f)
		zavFileClose(f);
	f = zavFileOpen("pack/b.txt", "r");
	check(f != 0, "a plain path opened for reading is the file system's");
	if (f) {
		/* Discards a code left by an earlier call, so that error_is(0) speaks for the write alone. */
		zavFileGetError();
		check(zavFileWrite("BE", 1, 2, f) == 2 && error_is(0), "its write callback takes the bytes");
		zavFileClose(f);
	}
	check(g_files[1].size == 3 && memcmp(g_files[1].data, "BEe", 3) == 0,
	      "and they reached the application's storage");
}

/* Starts with g_pack registered by main, so g_ro and two copies fill the four places. Runs last
   because it removes g_pack, which the other groups need. */
static void check_registration(void)
{
	zavUserFSCallbacks extra[3], other, broken;
	zavFile *f;
	char buf[32];
	int i, closes;

	check(zavFileAddUserFileSys(&g_ro) == 0, "a read-only file system registers");
	check(read_text("ro://c.txt", buf, sizeof buf) == 9, "its file reads");
	check(zavFileOpen("ro://c.txt", "r+") == 0 && error_is(ZAV_FILE_ERROR_DENIED),
	      "without a write callback the drive is read-only: error 1003");
	check(zavFileOpen("ro://d.txt", "w") == 0 && error_is(ZAV_FILE_ERROR_DENIED),
	      "and creates nothing: error 1003");

	for (i = 0; i < 3; ++i) {
		extra[i] = g_ro;
		/* The copies carry the same callbacks as g_ro, so this word is what makes the contents of
		   the records differ. */
		extra[i].reserved[0] = &extra[i];
	}
	check(zavFileAddUserFileSys(&extra[0]) == 0 && zavFileAddUserFileSys(&extra[1]) == 0,
	      "four file systems registered");
	check(zavFileAddUserFileSys(&extra[2]) == 1 && error_is(ZAV_FILE_ERROR_NO_SLOT), "a fifth: error 2");
	check(zavFileRemoveUserFileSys(&extra[0]) == 0 && zavFileAddUserFileSys(&extra[2]) == 0,
	      "removing one frees its place");

	other = g_ro;
	/* Set in another reserved word, so this record differs in content from g_ro and from the
	   registered copies. */
	other.reserved[4] = &other;
	check(zavFileRemoveUserFileSys(&other) == 1 && error_is(ZAV_FILE_ERROR_MISSING),
	      "removing an unknown record: error 4");
	other.open = 0;
	check(zavFileRemoveUserFileSys(&other) == 1 && error_is(ZAV_FILE_ERROR_ARGUMENT),
	      "removing with a null open: error 1");
	broken = g_pack;
	broken.reserved2 = 0;
	check(zavFileAddUserFileSys(&broken) == 1 && error_is(ZAV_FILE_ERROR_ARGUMENT),
	      "word 2 must be set: error 1");
	check(zavFileAddUserFileSys(0) == 1 && error_is(ZAV_FILE_ERROR_ARGUMENT), "a null record: error 1");

	f = zavFileOpen("pack/a.txt", "rb");
	/* Taken after the open and before the removal, so the one extra close can only come from the
	   runtime closing f. */
	closes = g_closes;
	check(f != 0 && zavFileRemoveUserFileSys(&g_pack) == 0 && g_closes == closes + 1,
	      "removal closes the files open on it");
	/* The removal has already closed f, so it is used here as a stale handle and not closed again. */
	check(zavFileRead(buf, 1, 1, f) == 0 && error_is(ZAV_FILE_ERROR_ARGUMENT), "their handles are gone");
	check(zavFileOpen("pack/a.txt", "rb") == 0 && error_is(ZAV_FILE_ERROR_MISSING), "its files are gone");
}

int main(void)
{
	char here;
	/* Has to be set before the file system registers, because note_call measures its distance from
	   this address in every fs_open. */
	g_mainStack = &here;
	check(zavFileAddUserFileSys(&g_pack) == 0, "the file system registers");
	check_reading();
	check_properties();
	check_writing();
	check_registration();
	printf("userfs: done %d failed", g_failed);
	return g_failed;
}
