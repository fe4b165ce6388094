/* Files on the system drives as an application sees them: rom:// (the
 * packaged files), ram:// (data), rst:// (shared), copy-on-write of packaged
 * files, buffered and text-mode I/O, listings, directories, renames,
 * properties and the error codes read back with zavFileGetError.
 *
 * The runner lays out app/native with hello.txt ("rom hello\n"), save.dat
 * ("0123456789"), both.txt ("rom"), B.txt and levels/1.dat ("L1"), and data with
 * both.txt ("ram"), and an app.icf with extra drives: "extra://" on the folder
 * extra, "gone://" on a missing folder, then an incomplete pair that ends
 * the list before "late://". Each check prints "files: ok" or "files: FAIL" and a
 * name; the last line is "files: done N failed". */
#include <stdio.h>
#include <string.h>

#include "zav.h"

/* Grows by one for each failed check and is what main returns, so a process status of 0 means that
   no check failed. */
static int g_failed;

/* A failure is counted and the run goes on, so the code after a check has to cope with a call that
   did not work, which is why handles are tested again before use. */
static void check(int ok, const char *what)
{
	printf("files: %s %s", ok ? "ok  " : "FAIL", what);
	if (!ok)
		++g_failed;
}

/* A failed call must leave exactly this code, and reading it clears it. */
static int error_is(int32_t code)
{
	/* Kept in a local because reading the code also clears it: the value is needed for the
	   comparison, for the message and for the result. */
	int32_t got = zavFileGetError();
	if (got != code)
		printf("files:   error %d, expected %d", (int)got, (int)code);
	/* The second read happens only after a match and must give 0, which shows that the first read
	   cleared the code. */
	return got == code && zavFileGetError() == 0;
}

/* Returns the byte count, or -1 when the open fails, in which case out is left as it was. Callers
   therefore compare the count first and look at the text only behind the &&. */
static int read_all(const char *path, const char *mode, char *out, int size)
{
	zavFile *f = zavFileOpen(path, mode);
	int n;
	if (!f)
		return -1;
	/* One byte is held back for the terminator, so a 64-byte buffer takes at most 63 bytes of the
	   file. */
	n = zavFileRead(out, 1, (uint32_t)(size - 1), f);
	/* A negative count must not become an index, so it ends the text at the first byte instead. */
	out[n < 0 ? 0 : n] = 0;
	zavFileClose(f);
	return n;
}

/* Closes the file before returning, so the caller can open the same path again at once; while a
   writer is open, other opens of that file are refused, as check_sharing_and_slots shows. */
static int write_all(const char *path, const char *mode, const void *data, int size)
{
	zavFile *f = zavFileOpen(path, mode);
	int n;
	if (!f)
		return -1;
	n = zavFileWrite(data, 1, (uint32_t)size, f);
	zavFileClose(f);
	return n;
}

/* Expected counts come from the files laid out by the runner: "rom hello\n" is 10 bytes, the line
   feed included. */
static void check_reading(void)
{
	char buf[64];
	check(read_all("rom://hello.txt", "rb", buf, sizeof buf) == 10 && strcmp(buf, "rom hello\n") == 0,
	      "rom:// file reads back");
	check(read_all("ROM://Hello.TXT", "rb", buf, sizeof buf) == 10, "drive and names match without case");
	check(read_all("hello.txt", "r", buf, sizeof buf) == 10, "a path without a drive finds rom://");
	/* Both copies of both.txt are 3 bytes long, so the count cannot tell them apart; the
	   comparison with "ram" shows which drive answered. */
	check(read_all("both.txt", "rb", buf, sizeof buf) == 3 && strcmp(buf, "ram") == 0,
	      "a path without a drive prefers ram:// over rom://");
	/* The open stands first in the condition because error_is has to read the code that this very
	   call left. */
	check(zavFileOpen("nothere.txt", "r") == 0 && error_is(ZAV_FILE_ERROR_MISSING), "missing file: error 4");
	check(zavFileOpen("hello.txt", "rw") == 0 && error_is(ZAV_FILE_ERROR_BAD_MODE), "mode rw: error 1000");
	/* Any non-zero code passes here; the check asks for a refusal with an error, not for a
	   particular one. */
	check(zavFileOpen("../hello.txt", "r") == 0 && zavFileGetError() != 0, "a path above the drive is not found");
}

static void check_path_limits(void)
{
	char path[300];
	memset(path, 'p', sizeof path);
	/* A terminator at index 127 leaves indexes 0 to 126, which is a path of 127 characters. */
	path[127] = 0;
	check(zavFileOpen(path, "r") == 0 && error_is(ZAV_FILE_ERROR_MISSING), "a 127-character path is looked up");
	/* The old terminator has to be overwritten before the new one counts, or the path would still
	   end after 127 characters. */
	path[127] = 'p';
	path[128] = 0;
	check(zavFileOpen(path, "r") == 0 && error_is(ZAV_FILE_ERROR_BAD_PATH), "a 128-character path: error 11");
	memcpy(path, "raw://", 6);
	path[128] = 'p';
	path[255] = 0;
	check(zavFileOpen(path, "r") == 0 && error_is(ZAV_FILE_ERROR_MISSING), "a 255-character raw:// path is tried");
	path[255] = 'p';
	path[256] = 0;
	check(zavFileOpen(path, "r") == 0 && error_is(ZAV_FILE_ERROR_BAD_PATH), "a 256-character raw:// path: error 11");
}

static void check_rom_copy_on_write(void)
{
	char buf[64];
	zavFile *f;
	check(zavFileOpen("rom://save.dat", "r+") == 0 && error_is(ZAV_FILE_ERROR_DENIED),
	      "rom:// opened for writing: error 1003");

	f = zavFileOpen("save.dat", "r+");
	check(f != 0, "rom-only save.dat opens for update");
	if (f) {
		/* Writing two bytes at offset 4 replaces '4' and '5', so "0123456789" becomes "0123ab6789"
		   and the length stays 10. */
		check(zavFileSeek(f, 4, ZAV_FILE_SEEK_START) == 0 && zavFileWrite("ab", 1, 2, f) == 2, "update written");
		zavFileClose(f);
	}
	check(read_all("ram://save.dat", "rb", buf, sizeof buf) == 10 && strcmp(buf, "0123ab6789") == 0,
	      "the update landed in the ram:// copy");
	check(read_all("rom://save.dat", "rb", buf, sizeof buf) == 10 && strcmp(buf, "0123456789") == 0,
	      "the rom:// original is unchanged");

	/* The result counts the one byte written now, not the two copied before it; the read that
	   follows sees "L1" and "+" as 3 bytes. */
	check(write_all("levels/1.dat", "ab", "+", 1) == 1, "append to a rom-only file in a folder");
	check(read_all("ram://levels/1.dat", "rb", buf, sizeof buf) == 3 && strcmp(buf, "L1+") == 0,
	      "the folder was made on ram:// and the file copied before the append");
	check(zavFileGetFileInt("levels", ZAV_FILE_INFO_IS_DIRECTORY) == 1, "the copied folder is a directory");
}

static void check_buffered_io(void)
{
	static char big[1500];
	static char back[1500];
	char small[16];
	zavFile *f;
	int i;
	/* Neighbouring bytes differ and the pattern repeats after 26, so lost or shifted bytes show up
	   in the comparison unless the shift is a multiple of 26. */
	for (i = 0; i < (int)sizeof big; ++i)
		big[i] = (char)('a' + i % 26);

	/* "w+b" allows reading as well as writing, which lets the data be checked through the same
	   handle before it is closed. */
	f = zavFileOpen("ram://big.bin", "w+b");
	check(f != 0, "ram:// file created");
	if (!f)
		return;
	/* The second write continues at offset 300, so the two together must give 1500 bytes with no
	   gap or overlap. */
	check(zavFileWrite(big, 1, 300, f) == 300 && zavFileWrite(big + 300, 1, 1200, f) == 1200,
	      "small and large writes");
	check(zavFileTell(f) == 1500 && zavFileGetSize(f) == 1500, "tell and size after writing");
	check(zavFileSeek(f, -1, ZAV_FILE_SEEK_START) == 1 && error_is(ZAV_FILE_ERROR_ARGUMENT) &&
	          zavFileTell(f) == 1500,
	      "seek before the start: error 1, position kept");
	/* From a size of 1500, an offset of -1501 would land at -1, one byte before the start. */
	check(zavFileSeek(f, -1501, ZAV_FILE_SEEK_END) == 1 && error_is(ZAV_FILE_ERROR_ARGUMENT),
	      "seek before the start from the end: error 1");
	check(zavFileSeek(f, 3, 9) == 1 && error_is(ZAV_FILE_ERROR_ARGUMENT), "seek origin 9: error 1");
	check(zavFileSeek(f, 0, ZAV_FILE_SEEK_START) == 0 && zavFileRead(back, 1, 1500, f) == 1500 &&
	          memcmp(back, big, 1500) == 0,
	      "everything reads back");
	check(zavFileSeek(f, -10, ZAV_FILE_SEEK_END) == 0 && zavFileTell(f) == 1490, "seek from the end");
	/* At offset 1490 there are 10 bytes left and 12 are asked for. The result counts elements, so
	   10 / 4 gives 2 whole ones, and the shortfall sets end of file. */
	check(zavFileRead(small, 4, 3, f) == 2 && error_is(ZAV_FILE_ERROR_END_OF_FILE) && zavFileEOF(f) == 1,
	      "short read: 2 whole elements, error 1005, end of file");
	/* Offset 1 holds 'b' by the pattern, and reading it moves the position to 2, where the next
	   check writes. */
	check(zavFileSeek(f, 1, ZAV_FILE_SEEK_START) == 0 && zavFileEOF(f) == 0 && zavFileGetChar(f) == 'b',
	      "a seek clears end of file");
	/* The '#' replaces the byte at offset 2, so the file does not grow and the size property below
	   is still 1500. */
	check(zavFilePutChar('#', f) == '#' && zavFileSeek(f, 2, ZAV_FILE_SEEK_START) == 0 && zavFileGetChar(f) == '#',
	      "putchar then getchar");
	zavFileClose(f);
	/* The handle is passed again on purpose: the runtime has to recognise that it is no longer
	   open and refuse it. */
	check(zavFileClose(f) == 1 && error_is(ZAV_FILE_ERROR_ARGUMENT), "closing twice: error 1");
	check(zavFileGetFileInt("ram://big.bin", ZAV_FILE_INFO_SIZE) == 1500, "file size property");
	f = zavFileOpen("ram://big.bin", "rb");
	check(f && zavFileWrite("x", 1, 1, f) == 0 && error_is(ZAV_FILE_ERROR_READ_ONLY),
	      "a file opened for reading takes no bytes: error 7");
	if (f)
		zavFileClose(f);
	f = zavFileOpen("rom://hello.txt", "rb");
	check(f && zavFilePutChar('x', f) == -1 && error_is(ZAV_FILE_ERROR_READ_ONLY),
	      "a rom:// file takes no character: error 7");
	if (f)
		zavFileClose(f);
}

static void check_text_mode(void)
{
	/* Seven bytes without a terminator, so its length is taken from sizeof and comparisons use
	   memcmp. */
	static const char raw[] = { 'a', '\r', '\n', 'b', '\r', 'c', '\r' };
	char buf[16];
	zavFile *f;
	check(write_all("ram://text.txt", "wb", raw, sizeof raw) == (int)sizeof raw, "text file written");
	/* The CR LF pair becomes LF, the CR between 'b' and 'c' stays because no LF follows it, and
	   the last CR goes: 7 bytes become 5. */
	check(read_all("ram://text.txt", "rt", buf, sizeof buf) == 5 && memcmp(buf, "a\nb\rc", 5) == 0,
	      "text mode joins CR LF and drops the final CR");
	check(read_all("ram://text.txt", "rb", buf, sizeof buf) == 7 && memcmp(buf, raw, 7) == 0,
	      "binary mode keeps every byte");
	f = zavFileOpen("ram://text.txt", "rb");
	/* A length of 5 leaves room for four characters, yet the string ends after three because the
	   LF ends the line and is kept. */
	check(f && zavFileReadString(buf, 5, f) == buf && strcmp(buf, "a\r\n") == 0, "read string stops after LF");
	/* With length 1 there is room for the terminator alone. */
	check(f && zavFileReadString(buf, 1, f) == buf && buf[0] == 0, "read string of length 1 is empty");
	if (f)
		zavFileClose(f);
}

/* The slot count holds only if no other file is open, so it depends on the earlier checks having
   closed theirs and on the writer being closed before the loop. */
static void check_sharing_and_slots(void)
{
	zavFile *files[33];
	zavFile *w = zavFileOpen("ram://share.txt", "w");
	int i, opened = 0;
	check(w != 0, "writer opened");
	/* The path is spelled in another case than the writer's, so the refusal also shows that the
	   two names are taken as the same file. */
	check(zavFileOpen("RAM://Share.txt", "r") == 0 && error_is(ZAV_FILE_ERROR_DENIED),
	      "reading a file open for writing: error 1003");
	check(zavFileOpen("ram://share.txt", "a") == 0 && error_is(ZAV_FILE_ERROR_DENIED),
	      "a second writer: error 1003");
	if (w)
		zavFileClose(w);

	/* Tries one open more than there are slots; the 33rd is the last call of the loop, so its
	   error code is still there to be read afterwards. */
	for (i = 0; i < 33; ++i) {
		files[i] = zavFileOpen("rom://hello.txt", "rb");
		if (files[i])
			++opened;
	}
	check(opened == 32 && files[32] == 0 && error_is(ZAV_FILE_ERROR_NO_SLOT), "33rd open file: error 2");
	zavFileClose(files[5]);
	files[5] = zavFileOpen("rom://hello.txt", "rb");
	check(files[5] != 0, "a freed slot is taken again");
	for (i = 0; i < 33; ++i)
		if (files[i])
			zavFileClose(files[i]);
}

static void check_memory_file(void)
{
	char block[16];
	char buf[20];
	zavFile *f = zavFileOpenFromMemory(block, sizeof block);
	check(f != 0, "memory file opened");
	if (!f)
		return;
	check(zavFileWrite("0123456789abcdef", 1, 16, f) == 16, "16 bytes fit");
	/* The seek back to 0 matters: from there 16 of the 17 bytes would fit, and the result of 0
	   shows that a partial write is not made. */
	check(zavFileSeek(f, 0, ZAV_FILE_SEEK_START) == 0 && zavFileWrite("0123456789abcdefg", 1, 17, f) == 0 &&
	          error_is(ZAV_FILE_ERROR_SHORT_WRITE),
	      "17 bytes are refused whole: error 12");
	/* From offset 10 there are 16 - 10 = 6 bytes left, so a request for 20 returns 6. */
	check(zavFileSeek(f, 10, ZAV_FILE_SEEK_START) == 0 && zavFileRead(buf, 1, 20, f) == 6 &&
	          memcmp(buf, "abcdef", 6) == 0,
	      "reading past the end gives the bytes up to it");
	check(zavFileSeek(f, 26, ZAV_FILE_SEEK_START) == 0 && zavFileTell(f) == 16, "a seek past the end lands at the end");
	zavFileClose(f);
	check(zavFileOpenFromMemory(0, 4) == 0 && error_is(ZAV_FILE_ERROR_ARGUMENT), "null block: error 1");
}

/* A snapshot of a listing: up to 16 names, each of at most 31 characters and a terminator. */
typedef struct {
	char names[16][32];
	int count;
} Listing;

/* Returns 1 once the directory opens, even when it has no entries, and 0 when it does not. The
   count is reset before that test, so listed can be used on the result either way. */
static int list(const char *path, Listing *l)
{
	zavFileList *h = zavFileListDirectory(path);
	l->count = 0;
	if (!h)
		return 0;
	/* The count is tested first, so a seventeenth name is not fetched and nothing is written past
	   the array. */
	while (l->count < 16 && zavFileListNext(h, l->names[l->count], sizeof l->names[0]) == 0)
		++l->count;
	zavFileListClose(h);
	return 1;
}

static int listed(const Listing *l, const char *name)
{
	int i;
	for (i = 0; i < l->count; ++i)
		if (strcmp(l->names[i], name) == 0)
			return 1;
	return 0;
}

static void check_listings_and_directories(void)
{
	Listing l;
	zavFileList *h[5];
	char buf[8];
	int i, ok = 1;
	check(list("", &l) == 0 && error_is(ZAV_FILE_ERROR_BAD_PATH), "listing an empty path: error 11");
	check(list(".", &l) && listed(&l, "both.txt") && listed(&l, "hello.txt") && listed(&l, "big.bin"),
	      "the root lists rom:// and ram:// together");
	/* Each name must be strictly greater than the one before it, which proves the order and the
	   absence of duplicates in one pass; both.txt, present on both drives, would fail it if listed
	   twice. */
	for (i = 0; i < l.count; ++i) {
		if (i > 0 && strcmp(l.names[i - 1], l.names[i]) >= 0)
			ok = 0;
	}
	/* B.txt comes first because upper-case letters have lower byte values than lower-case ones. */
	check(ok && l.count > 0 && strcmp(l.names[0], "B.txt") == 0, "names come back in byte order, each once");
	check(list(0, &l) && listed(&l, "rom://") && listed(&l, "ram://") && listed(&l, "rst://") &&
	          !listed(&l, "raw://"),
	      "a null path lists the drives");

	check(zavFileMakeDirectory("ram://empty") == 0 && zavFileMakeDirectory("keep") == 0 &&
	          zavFileGetFileInt("ram://keep", ZAV_FILE_INFO_IS_DIRECTORY) == 1,
	      "directories made, a plain path on ram://");
	check(zavFileMakeDirectory("ram://empty") == 1 && error_is(ZAV_FILE_ERROR_EXISTS), "made twice: error 1001");
	check(zavFileMakeDirectory("ram://big.bin") == 1 && error_is(ZAV_FILE_ERROR_EXISTS),
	      "a directory over a file: error 1001");
	/* This listing stays open on purpose: it holds one of the four slots, so three more succeed
	   below and the last is refused. */
	h[0] = zavFileListDirectory("ram://empty");
	check(h[0] && zavFileListNext(h[0], buf, sizeof buf) == 1 && error_is(ZAV_FILE_ERROR_END_OF_LIST),
	      "an empty directory lists nothing: error 1004");
	for (i = 1; i < 5; ++i)
		h[i] = zavFileListDirectory("rom://");
	check(h[1] && h[2] && h[3] && h[4] == 0 && error_is(ZAV_FILE_ERROR_NO_SLOT), "a fifth listing: error 2");
	for (i = 0; i < 5; ++i)
		if (h[i])
			zavFileListClose(h[i]);
	/* h[1] was closed in the loop above, so this is a second close of the same handle. */
	check(zavFileListClose(h[1]) == 1 && error_is(ZAV_FILE_ERROR_ARGUMENT), "closing a listing twice: error 1");

	/* The order from here is the test: a file inside blocks the removal of the directory, and
	   deleting that file makes the removal possible. */
	check(write_all("ram://empty/x.txt", "w", "x", 1) == 1, "file made inside the directory");
	check(zavFileDeleteDirectory("ram://empty") == 1 && error_is(ZAV_FILE_ERROR_NOT_EMPTY),
	      "deleting a full directory: error 1002");
	check(zavFileDelete("ram://empty/x.txt") == 0 && zavFileCheckExists("ram://empty/x.txt") == 0,
	      "file deleted");
	check(zavFileDeleteDirectory("ram://empty") == 0 &&
	          zavFileGetFileInt("ram://empty", ZAV_FILE_INFO_IS_DIRECTORY) == 0,
	      "empty directory deleted");
	check(zavFileDelete("rom://hello.txt") == 1 && error_is(ZAV_FILE_ERROR_DENIED) &&
	          zavFileCheckExists("rom://hello.txt") == 1,
	      "rom:// files are not deleted: error 1003");
}

/* These drives come from the configuration file, not from code. The write to e.txt comes first
   because the later checks look for that file. */
static void check_extra_drives(void)
{
	Listing l;
	char buf[32];
	check(write_all("extra://e.txt", "w", "e", 1) == 1, "an extra drive from the configuration is writable");
	check(zavFileGetFileString("extra://e.txt", ZAV_FILE_INFO_DRIVE, buf, sizeof buf) == buf &&
	          strcmp(buf, "extra://") == 0,
	      "its files are on it");
	check(zavFileCheckExists("e.txt") == 0, "extra drives answer only for their own prefix");
	check(list(0, &l) && listed(&l, "extra://") && !listed(&l, "gone://") && !listed(&l, "half://") &&
	          !listed(&l, "late://"),
	      "drives without a folder, or after an incomplete pair, are not registered");
	check(zavFileOpen("gone://x", "w") == 0, "a drive without a folder opens nothing");
}

/* Follows r1.txt through the steps: renamed to r2.txt, refused twice as a rename source with its
   contents kept, and then truncated from 3 bytes to 1. */
static void check_rename_and_properties(void)
{
	Listing l;
	char buf[300];
	check(write_all("ram://r1.txt", "w", "one", 3) == 3 && zavFileRename("ram://r1.txt", "ram://r2.txt") == 0 &&
	          zavFileCheckExists("ram://r2.txt") && !zavFileCheckExists("ram://r1.txt"),
	      "rename within ram://");
	check(zavFileRename("ram://r2.txt", "ram://both.txt") == 1 && error_is(ZAV_FILE_ERROR_EXISTS),
	      "rename onto a file: error 1001");
	/* The folder exists, made by the append in check_rom_copy_on_write, so the missing-file code
	   here is about it being a directory. */
	check(zavFileRename("ram://levels", "ram://levels2") == 1 && error_is(ZAV_FILE_ERROR_MISSING),
	      "rename of a directory: error 4");
	check(zavFileRename("ram://r2.txt", "rst://r2.txt") == 1 && error_is(ZAV_FILE_ERROR_DENIED),
	      "rename across drives: error 1003");
	check(write_all("rst://shared.txt", "w", "s", 1) == 1, "rst:// file written");
	/* The buffer first receives the file's one byte and is then reused for the drive name, so the
	   order of these calls matters. */
	check(read_all("shared.txt", "r", buf, sizeof buf) == 1 && zavFileGetFileString("shared.txt",
	          ZAV_FILE_INFO_DRIVE, buf, sizeof buf) == buf && strcmp(buf, "rst://") == 0,
	      "a path without a drive finds rst://");
	check(list("rst://", &l) && l.count == 1 && listed(&l, "shared.txt"), "rst:// lists its own files");
	check(zavFileTruncate("ram://r2.txt", 1) == 0 && zavFileGetFileInt("ram://r2.txt", ZAV_FILE_INFO_SIZE) == 1,
	      "truncate");

	check(zavFileGetFileInt("hello.txt", ZAV_FILE_INFO_EXISTS) == 1 &&
	          zavFileGetFileInt("nothere", ZAV_FILE_INFO_EXISTS) == 0,
	      "exists property");
	check(zavFileGetFileInt("hello.txt", ZAV_FILE_INFO_USER_FS_ONLY) == 0, "user-fs-only property");
	check(zavFileGetFileInt("hello.txt", ZAV_FILE_INFO_WRITABLE) == 1 && zavFileCheckExists("ram://hello.txt"),
	      "writable property of a rom-only file leaves a ram:// copy");
	/* The drive is a string property, so the numeric getter refuses it whether or not the file
	   exists. */
	check(zavFileGetFileInt("x", ZAV_FILE_INFO_DRIVE) == -1 && error_is(ZAV_FILE_ERROR_ARGUMENT),
	      "property 7 is not a number: error 1");
	/* The bound tells the units apart: a present-day time is above 10^12 in milliseconds but only
	   about 1.7 * 10^9 in seconds. */
	check(zavFileGetFileInt("ram://r2.txt", ZAV_FILE_INFO_MODIFIED_TIME) > 1000000000000LL,
	      "modified time in milliseconds");
	check(zavFileGetFileString("big.bin", ZAV_FILE_INFO_DRIVE, buf, sizeof buf) == buf &&
	          strcmp(buf, "ram://") == 0,
	      "drive string of a ram:// file");
	check(zavFileGetFileString("rom://save.dat", ZAV_FILE_INFO_DRIVE, buf, sizeof buf) == buf &&
	          strcmp(buf, "rom://") == 0,
	      "drive string of a rom:// file");
	check(zavFileGetFileString("rom://save.dat", ZAV_FILE_INFO_SYSTEM_PATH, buf, sizeof buf) == buf &&
	          strcmp(buf, "app/native/save.dat") == 0,
	      "system path of a rom:// file");
	check(zavFileGetFileString("nothere", ZAV_FILE_INFO_SYSTEM_PATH, buf, sizeof buf) == 0 &&
	          error_is(ZAV_FILE_ERROR_MISSING),
	      "system path of a missing file: error 4");
	check(zavFileGetFree(0) == 0 && zavFileGetFileInt("rom://", ZAV_FILE_INFO_FREE_SPACE) == 0,
	      "rom:// has no free space");
	check(zavFileGetFileInt("ram://", ZAV_FILE_INFO_DRIVE_SIZE) > 0, "ram:// volume size");
	check(zavFileGetInt(ZAV_FILE_PROP_HAS_ROM_DRIVE) == 1, "rom:// is registered");
	check(zavFileGetInt(ZAV_FILE_PROP_RAM_DRIVE_SIZE) > 0, "ram:// drive size property");
	check(zavFileGetInt(99) == -1 && error_is(ZAV_FILE_ERROR_ARGUMENT), "unknown property: error 1");
	check(zavFileSetInt(ZAV_FILE_PROP_HAS_ROM_DRIVE, 0) == 1 && error_is(ZAV_FILE_ERROR_ARGUMENT),
	      "no property is settable: error 1");
}

/* Lengths and sizes are ints: a negative one is refused with the argument
 * error, and nothing is written past the buffer, read past the block or
 * grown. */
static void check_negative_lengths(void)
{
	/* The known text serves as a detector: a call that wrote into the buffer despite the bad
	   length would change it and fail the comparison. */
	char guard[16] = "untouched";
	char block[4] = "abc";
	zavFileList *l = zavFileListDirectory("rom://levels");
	zavFile *f;

	check(l && zavFileListNext(l, guard, -1) == 1 && error_is(1) && strcmp(guard, "untouched") == 0,
	      "a listing with a negative length is refused");
	if (l)
		zavFileListClose(l);
	check(zavFileGetFileString("hello.txt", ZAV_FILE_INFO_SYSTEM_PATH, guard, -1) == NULL && error_is(1) &&
	          strcmp(guard, "untouched") == 0,
	      "a file string with a negative length is refused");
	f = zavFileOpenFromMemory(block, -1);
	check(f == NULL && error_is(1), "a memory file of size -1 is refused");
	if (f)
		zavFileClose(f);
	/* (uint32_t)-1 is 4294967295, which is -1 again when taken as a signed 32-bit length. The size
	   must still be 3 afterwards. */
	check(write_all("ram://negative.txt", "wb", "xyz", 3) == 3 &&
	          zavFileTruncate("ram://negative.txt", (uint32_t)-1) == 1 && error_is(1) &&
	          zavFileGetFileInt("ram://negative.txt", ZAV_FILE_INFO_SIZE) == 3,
	      "a truncation to a negative length is refused");
	zavFileDelete("ram://negative.txt");
	/* Secure storage keeps its own error code, so error_is, which reads the file one, cannot be
	   used here. */
	check(zavSecureStorageGet(guard, (uint32_t)-1) == 1 && zavSecureStorageGetError() == 1 &&
	          strcmp(guard, "untouched") == 0,
	      "secure storage read with a negative size is refused");
}

int main(void)
{
	check_reading();
	check_path_limits();
	check_rom_copy_on_write();
	check_buffered_io();
	check_text_mode();
	check_sharing_and_slots();
	check_memory_file();
	check_listings_and_directories();
	check_rename_and_properties();
	check_extra_drives();
	check_negative_lengths();
	printf("files: done %d failed", g_failed);
	return g_failed;
}
