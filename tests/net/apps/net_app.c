/* Sockets as an application sees them, against peers the test starts on
 * 127.0.0.1. [Net] Mode chooses the exchange; Port, Total, Host name the
 * peer. Every line starts "net:"; a run ends "net: done" (exit 0) or with
 * the failing step (exit 1). */
#include <stdio.h>
#include <string.h>

#include "zav.h"



/* Runs one socket scenario per process, chosen in main, whose return value becomes the exit code.
   Socket calls do not block: a scenario starts an operation, then yields so that the runtime can
   deliver callbacks, which mostly just bump the g_ counters, and afterwards checks those counters.
   The counters are not reset between steps, so later waits ask for higher totals. Errors are read
   straight after the call they belong to, before another socket call can replace them. */
static int failures;
/* Outgoing bytes go here and received ones into incoming; being static, the two 64 KB blocks stay
   off the stack. */
static char buffer[1 << 16];
static char incoming[1 << 16];

/* Does not stop the scenario; most scenarios turn the count into exit code 1 at their end. */
static void check(int ok, const char *what)
{
	printf("net: %s %s", ok ? "ok  " : "FAIL", what);
	if (!ok)
		failures++;
}

/* The result of the read is ignored: v already holds the fallback, which stands when the key is
   missing. */
static int32_t configInt(const char *key, int32_t fallback)
{
	int32_t v = fallback;
	zavConfigGetInt("Net", key, &v);
	return v;
}

/* Clearing the record also clears its local and abstract flags, so it is taken as an internet
   address. Address and port are stored in network byte order. */
static void loopback(zavInetAddress *a, int32_t port)
{
	memset(a, 0, sizeof *a);
	a->address = zavInetHtonl(0x7F000001);
	a->port = zavInetHtons((uint16_t)port);
}

/* The byte expected at stream offset i. The shifted term moves the sequence on by one every 256
   bytes, so a lost or repeated 256-byte block is noticed: offset 0 gives 0, offset 256 gives 1792
   + 1, which is 1 in the low byte. */
static uint8_t pattern(int32_t i)
{
	return (uint8_t)(i * 7 + (i >> 8));
}

/* ---- callbacks ---- */
static volatile int g_connects, g_connectResult = -1, g_readable, g_accepts, g_writable[2], g_lookups;
/* Null before the first result and also after a failed lookup, so it means something only once
   g_lookups has moved. */
static zavInetAddress *g_lookupResult;

/* systemData points to the result, 0 for connected and 1 for refused. The -1 used for a missing
   pointer is also the starting value, so neither can pass for success. */
static int32_t onConnect(zavSocket *s, void *systemData, void *userData)
{
	(void)s;
	(void)userData;
	g_connects++;
	g_connectResult = systemData ? *(int32_t *)systemData : -1;
	return 0;
}

/* Leaves the data in the socket; the scenario reads it itself. */
static int32_t onReadable(zavSocket *s, void *systemData, void *userData)
{
	(void)s, (void)systemData, (void)userData;
	g_readable++;
	return 0;
}

/* Only announces the connection; listening still has to call zavSocketAccept to take it. */
static int32_t onAccept(zavSocket *s, void *systemData, void *userData)
{
	(void)s, (void)systemData, (void)userData;
	g_accepts++;
	return 0;
}

/* systemData is the record passed to zavInetLookup, now filled, or null when the name was not
   found. */
static int32_t onLookup(void *systemData, void *userData)
{
	(void)userData;
	g_lookups++;
	g_lookupResult = (zavInetAddress *)systemData;
	return 0;
}

/* A full yield runs the device tick (at most every 10 ms): wait in those. */
static void frames(int n)
{
	int i;
	for (i = 0; i < n; i++)
		zavDeviceYield(10);
}

/* Yields until *flag reaches want or 10 s have passed. */
static void waitFor(volatile int *flag, int want)
{
	/* Running out of time is not reported, so callers check the flag again after waiting. */
	int64_t end = zavTimerGetMs() + 10000;
	while (*flag < want && zavTimerGetMs() < end)
		zavDeviceYield(10);
}

/* The end time for loops that poll a call directly rather than wait for a callback. */
static int64_t deadline(void)
{
	return zavTimerGetMs() + 20000;
}

/* ---- TCP echo through a peer: partial reads and writes, the peer closing ---- */
static int echo(void)
{
	zavInetAddress peer;
	zavSocket *s = zavSocketCreate(ZAV_SOCKET_TCP, 0);
	/* mismatch starts at -1 because 0 is a valid offset for the first wrong byte. */
	int32_t total = configInt("Total", 200000), sent = 0, got = 0, r, mismatch = -1, err;
	int64_t end;
	int ended = 0, lost = 0;
	char line[96];
	if (!s)
		return 1;
	loopback(&peer, configInt("Port", 0));
	r = zavSocketConnect(s, &peer, (zavCallback)(void *)onConnect, NULL);
	/* Asked for only when connect did not return 0, so the printed error is not one left from
	   elsewhere. */
	err = r ? zavSocketGetError() : 0;
	printf("net: connect returned %d error %d", (int)r, (int)err);
	zavSocketReadable(s, (zavCallback)(void *)onReadable, NULL);
	waitFor(&g_connects, 1);
	check(g_connectResult == 0, "connect callback says connected");
	/* Sends and receives take turns within one pass. Sending everything first could stall, with an
	   echoing peer unable to write back while nobody reads. The loop ends at end of stream, on a
	   real error or at the deadline. */
	for (end = deadline(); zavTimerGetMs() < end && !ended && !lost;) {
		if (sent < total) {
			int32_t n = total - sent, i;
			/* With the default Total of 200000 at least four sends are needed: three full buffers
			   make 196608 and leave 3392. */
			if (n > (int32_t)sizeof buffer)
				n = sizeof buffer;
			/* The buffer is rebuilt from the first unsent byte. If a send took 10000 of 65536
			   bytes, the next pass starts with pattern(10000), so partial writes need no other
			   bookkeeping. */
			for (i = 0; i < n; i++)
				buffer[i] = (char)pattern(sent + i);
			r = zavSocketSend(s, buffer, n);
			if (r > 0)
				sent += r;
			else if ((err = zavSocketGetError()) != ZAV_SOCKET_ERROR_WOULD_BLOCK) {
				printf("net: send failed with %d", (int)err);
				lost = 1;
			}
		}
		/* A positive result is a byte count and 0 the end of the stream; on a negative one,
		   would-block means nothing has arrived yet and other errors end the loop. */
		r = zavSocketRecv(s, incoming, sizeof incoming);
		if (r > 0) {
			int32_t i;
			/* Received chunks need not match the sent ones, so bytes are compared by their offset
			   in the whole stream, and the first difference is kept. */
			for (i = 0; i < r; i++)
				if ((uint8_t)incoming[i] != pattern(got + i) && mismatch < 0)
					mismatch = got + i;
			got += r;
		} else if (r == 0) {
			ended = 1;
		} else if ((err = zavSocketGetError()) != ZAV_SOCKET_ERROR_WOULD_BLOCK) {
			printf("net: recv failed with %d", (int)err);
			if (err == ZAV_SOCKET_ERROR_CONNECTION_LOST)
				printf("net: connection lost");
			lost = 1;
		} else {
			/* Yields only when there was nothing to read, so waiting data is drained without
			   pauses. */
			zavDeviceYield(1);
		}
	}
	snprintf(line, sizeof line, "echo: sent %d, received %d, first difference %d", (int)sent, (int)got,
		 (int)mismatch);
	/* Exit code 2 tells a broken connection from a failed check, which takes precedence with 1.
	   The totals are printed without being judged, as they are bound to be short. */
	if (lost) {
		printf("net: %s", line);
		zavSocketClose(s);
		return failures ? 1 : 2;
	}
	check(sent == total && got == total && mismatch < 0, line);
	check(ended, "end of stream after the peer closed");
	/* Gives a wrongly repeated connect callback the chance to show before the count is checked. */
	frames(5);
	snprintf(line, sizeof line, "connect callback raised once (%d)", g_connects);
	check(g_connects == 1, line);
	check(g_readable > 0, "readable callback raised");
	check(zavSocketClose(s) == 0, "closed");
	return failures ? 1 : 0;
}

/* ---- a refused connect ---- */
static int refused(void)
{
	zavInetAddress peer;
	zavSocket *s = zavSocketCreate(ZAV_SOCKET_TCP, 0);
	int32_t r, err;
	char line[96];
	loopback(&peer, configInt("Port", 0));
	r = zavSocketConnect(s, &peer, (zavCallback)(void *)onConnect, NULL);
	err = zavSocketGetError();
	snprintf(line, sizeof line, "connect returns 1 with in progress or refused (%d, %d)", (int)r, (int)err);
	/* The refusal may be known at once or only later, so both errors are accepted; the callback
	   must report it in either case. */
	check(r == 1 && (err == ZAV_SOCKET_ERROR_IN_PROGRESS || err == ZAV_SOCKET_ERROR_REFUSED), line);
	waitFor(&g_connects, 1);
	frames(5);
	snprintf(line, sizeof line, "connect callback once with 1 (%d times, %d)", g_connects, g_connectResult);
	/* Tests the count as well as the result, so a refusal reported twice fails too. */
	check(g_connects == 1 && g_connectResult == 1, line);
	zavSocketClose(s);
	return failures ? 1 : 0;
}

/* ---- a listening socket accepting the test's connection ---- */
static int listening(void)
{
	zavInetAddress local, from;
	zavSocket *l = zavSocketCreate(ZAV_SOCKET_TCP, 0), *c = NULL;
	int32_t r;
	char line[160];
	loopback(&local, configInt("Port", 0));
	check(zavSocketBind(l, &local, 1) == 0 && zavSocketListen(l, 4) == 0, "bound and listening");
	check(zavSocketBind(l, &local, 1) == 1 && zavSocketGetError() == ZAV_SOCKET_ERROR_ARGUMENT,
	      "a second bind is refused with 1");
	printf("net: listening");
	/* Finds nothing yet, but also leaves onAccept registered for the connection that comes later. */
	c = zavSocketAccept(l, &from, (zavCallback)(void *)onAccept, NULL);
	check(c == NULL && zavSocketGetError() == ZAV_SOCKET_ERROR_WOULD_BLOCK, "nothing to accept yet: would block");
	waitFor(&g_accepts, 1);
	check(g_accepts == 1, "accept callback raised");
	c = zavSocketAccept(l, &from, NULL, NULL);
	snprintf(line, sizeof line, "accepted from %s", c ? zavInetToString(&from) : "nowhere");
	/* Compares the ten characters up to the colon, since the peer's own port is not known in
	   advance. */
	check(c != NULL && strncmp(from.text, "127.0.0.1:", 10) == 0, line);
	zavSocketReadable(c, (zavCallback)(void *)onReadable, NULL);
	waitFor(&g_readable, 1);
	/* One byte is held back for the terminator below, which goes to index 0 when nothing was
	   received or the call failed. */
	r = zavSocketRecv(c, incoming, sizeof incoming - 1);
	incoming[r > 0 ? r : 0] = 0;
	snprintf(line, sizeof line, "received [%s]", incoming);
	check(r == 5 && strcmp(incoming, "hello") == 0, line);
	check(zavSocketSend(c, "HELLO", 5) == 5, "answered");
	frames(3);
	zavSocketClose(c);
	zavSocketClose(l);
	return failures ? 1 : 0;
}

/* ---- UDP through an echoing peer ---- */
static int udp(void)
{
	zavInetAddress peer, from, local;
	zavSocket *u = zavSocketCreate(ZAV_SOCKET_UDP, 0);
	int32_t r = -1, err = 0;
	int64_t end;
	char line[128];
	loopback(&peer, configInt("Port", 0));
	/* Must come before the first SendTo, because that send binds the socket and makes receiving
	   legal. */
	check(zavSocketRecvFrom(u, incoming, 10, 0, &from) == -1 && zavSocketGetError() == ZAV_SOCKET_ERROR_ARGUMENT,
	      "receiving before a bind or a send is refused");
	check(zavSocketSend(zavSocketCreate(ZAV_SOCKET_TCP, 0), "x", 1) == -1, "a TCP send without a connection fails");
	check(zavSocketSendTo(u, "datagram-1", 10, 0, &peer) == 10, "sent a datagram");
	check(zavSocketGetLocalName(u, &local) == 0 && local.port != 0, "the send bound a local port");
	for (end = deadline(); zavTimerGetMs() < end;) {
		/* The buffer is deliberately smaller than the ten-byte datagram: four bytes, "data", are
		   expected back. */
		r = zavSocketRecvFrom(u, incoming, 4, 0, &from);
		/* Would-block is the one error that keeps the loop polling; other errors leave at once and
		   are caught by the check on r. */
		if (r >= 0 || (err = zavSocketGetError()) != ZAV_SOCKET_ERROR_WOULD_BLOCK)
			break;
		zavDeviceYield(10);
	}
	/* The precision in %.4s is needed because the received bytes have no terminator. */
	snprintf(line, sizeof line, "the echo, cut to the 4-byte buffer, from the peer (%d, %.4s, port %d)", (int)r,
		 incoming, zavInetNtohs(from.port));
	check(r == 4 && memcmp(incoming, "data", 4) == 0 && zavInetNtohs(from.port) == configInt("Port", 0), line);
	check(zavSocketSendTo(zavSocketCreate(ZAV_SOCKET_TCP, 0), "x", 1, 0, &peer) == -1 &&
		      zavSocketGetError() == ZAV_SOCKET_ERROR_UNSUPPORTED,
	      "SendTo on TCP is unsupported");
	return failures ? 1 : 0;
}

/* ---- local-domain sockets inside the sandbox ---- */
static int localPair(void)
{
	zavInetAddress a, from;
	/* The second argument 1 asks for a local-domain socket, named by a path in the record instead
	   of an address and port. */
	zavSocket *l = zavSocketCreate(ZAV_SOCKET_TCP, 1), *c = zavSocketCreate(ZAV_SOCKET_TCP, 1), *s = NULL;
	int32_t r = -1;
	int64_t end;
	/* An absolute path, a direct climb, a climb hidden behind a valid folder (one level down, two
	   up) and a bare parent folder. */
	static const char *const refusedPaths[] = {"/tmp/zav-escape.sock", "../escape.sock", "data/../../x.sock",
						   ".."};
	unsigned i;
	char line[160];
	memset(&a, 0, sizeof a);
	a.local = 1;
	for (i = 0; i < sizeof refusedPaths / sizeof refusedPaths[0]; i++) {
		strcpy(a.path, refusedPaths[i]);
		snprintf(line, sizeof line, "bind to %s refused with 1", refusedPaths[i]);
		/* The same socket is tried with each path and bound for real afterwards, so a refused bind
		   must leave it unbound. */
		check(zavSocketBind(l, &a, 0) == 1 && zavSocketGetError() == ZAV_SOCKET_ERROR_ARGUMENT, line);
	}
	strcpy(a.path, "data/keep.txt");
	/* Needs data/keep.txt to exist before the run; otherwise the bind would succeed and the later
	   one would be a second bind. */
	check(zavSocketBind(l, &a, 0) == 1 && zavSocketGetError() == ZAV_SOCKET_ERROR_ADDRESS_IN_USE,
	      "bind to an existing data file fails with address in use and keeps the file");
	strcpy(a.path, "data/app.sock");
	check(zavSocketBind(l, &a, 0) == 0 && zavSocketListen(l, 2) == 0, "bound data/app.sock and listening");
	printf("net: local text %s", zavInetToString(&a));
	/* A local connect is expected to finish at once, so no callback is given, unlike the TCP
	   scenarios. */
	r = zavSocketConnect(c, &a, NULL, NULL);
	check(r == 0, "connected to data/app.sock");
	for (end = deadline(); zavTimerGetMs() < end && !s;) {
		s = zavSocketAccept(l, &from, NULL, NULL);
		if (!s)
			zavDeviceYield(10);
	}
	check(s != NULL && from.local != 0, "accepted a local peer");
	check(zavSocketSend(c, "ping", 4) == 4, "sent ping");
	/* Any failure, not just would-block, is retried until the deadline; the check after the loop
	   then reports it. */
	for (end = deadline(); zavTimerGetMs() < end;) {
		r = zavSocketRecv(s, incoming, sizeof incoming);
		if (r >= 0)
			break;
		zavDeviceYield(10);
	}
	check(r == 4 && memcmp(incoming, "ping", 4) == 0, "received ping");
	zavSocketClose(s);
	zavSocketClose(c);
	zavSocketClose(l);
	/* an abstract name has no file */
	l = zavSocketCreate(ZAV_SOCKET_TCP, 1);
	c = zavSocketCreate(ZAV_SOCKET_TCP, 1);
	/* Clears the old file path and flags before the record is used for an abstract name. */
	memset(&a, 0, sizeof a);
	a.local = 1;
	a.abstract = 1;
	strcpy(a.path, "zav-abstract-test");
	/* Connecting succeeds without an accept, because the pending connection waits in the listen
	   queue. */
	check(zavSocketBind(l, &a, 0) == 0 && zavSocketListen(l, 2) == 0 && zavSocketConnect(c, &a, NULL, NULL) == 0,
	      "abstract name bound and connected");
	check(strcmp(zavInetToString(&a), "@zav-abstract-test") == 0, "abstract text starts with @");
	zavSocketClose(c);
	zavSocketClose(l);
	return failures ? 1 : 0;
}

/* ---- host lookup ---- */
static int lookup(void)
{
	zavInetAddress a, b;
	int32_t r;
	char line[128];
	/* Without a callback the lookup is done before the call returns. */
	r = zavInetLookup("localhost", &a, NULL, NULL);
	snprintf(line, sizeof line, "localhost at once: %d, %s", (int)r, zavInetToString(&a));
	check(r == 0 && a.address == zavInetHtonl(0x7F000001), line);
	check(zavInetLookup("zav-no-such-host.invalid", &a, NULL, NULL) == 1 &&
		      zavSocketGetError() == ZAV_SOCKET_ERROR_HOST_NOT_FOUND && a.address == 0,
	      "an unknown name at once: 1 with host not found");
	/* With a callback, 0 means started, not found. The record is written later, so it has to
	   outlive the lookup; a and b last for the whole function. */
	check(zavInetLookup("localhost", &a, onLookup, NULL) == 0, "localhost on the lookup thread started");
	/* Follows without a yield in between, since delivering the first result would end the busy
	   state. */
	check(zavInetLookup("localhost", &b, onLookup, NULL) == 1 && zavSocketGetError() == ZAV_SOCKET_ERROR_BUSY,
	      "a second lookup while one runs is busy");
	waitFor(&g_lookups, 1);
	check(g_lookups == 1 && g_lookupResult == &a && a.address == zavInetHtonl(0x7F000001),
	      "the callback got the filled record");
	check(zavInetLookup("zav-no-such-host.invalid", &b, onLookup, NULL) == 0,
	      "a new lookup may start once the result was delivered");
	waitFor(&g_lookups, 2);
	check(g_lookups == 2 && g_lookupResult == NULL, "an unknown name gives the callback null");
	check(zavInetLookup("localhost", &b, onLookup, NULL) == 0, "a third lookup started");
	/* Drops the lookup into b, whose callback must not arrive, and frees the way for the next one. */
	zavInetLookupCancel();
	check(zavInetLookup("localhost", &a, onLookup, NULL) == 0, "after cancel a new one starts");
	waitFor(&g_lookups, 3);
	/* The wait ends at the third result; these extra frames would let a late one from the
	   cancelled lookup raise the count to 4. The pointer check tells a from b. */
	frames(20);
	check(g_lookups == 3 && g_lookupResult == &a, "only the last lookup's result arrives");
	return failures ? 1 : 0;
}

/* ---- handles, properties, text forms; closing while a callback is pending ---- */
static zavSocket *g_victim;
/* Closes the other socket from inside a callback. Setting g_victim to null limits this to the
   first call, as the writable callback is raised repeatedly. */
static int32_t onWritableFirst(zavSocket *s, void *systemData, void *userData)
{
	(void)s, (void)systemData, (void)userData;
	g_writable[0]++;
	if (g_victim) {
		zavSocketClose(g_victim);
		g_victim = NULL;
	}
	return 0;
}

/* Its counter must stay 0, because the socket is closed before its turn comes. */
static int32_t onWritableSecond(zavSocket *s, void *systemData, void *userData)
{
	(void)s, (void)systemData, (void)userData;
	g_writable[1]++;
	return 0;
}

static int basics(void)
{
	zavSocket *all[33];
	zavInetAddress a;
	char text[16];
	uint32_t address = 0;
	int i, n = 0;
	char line[128];
	/* One more than the limit of 32. The refused create is the last call of the loop, so its error
	   is still current for the check below. */
	for (i = 0; i < 33; i++) {
		all[i] = zavSocketCreate(ZAV_SOCKET_UDP, 0);
		if (all[i])
			n++;
	}
	snprintf(line, sizeof line, "32 sockets, the 33rd refused with too many (%d)", n);
	check(n == 32 && all[32] == NULL && zavSocketGetError() == ZAV_SOCKET_ERROR_TOO_MANY, line);
	/* A handle is a small number, not an address: 3000 plus the position, hence the casts of plain
	   integers to zavSocket pointers below. */
	check((uintptr_t)all[0] >= 3000 && (uintptr_t)all[31] <= 3031, "handles 3000..3031");
	zavSocketClose(all[5]);
	all[5] = zavSocketCreate(ZAV_SOCKET_UDP, 0);
	check(all[5] != NULL, "after a close the next create succeeds");
	/* Number 7 is not opened again, so the clean-up loop has to skip it. */
	zavSocketClose(all[7]);
	check(zavSocketClose(all[7]) == 1 && zavSocketGetError() == ZAV_SOCKET_ERROR_ARGUMENT,
	      "a closed socket's handle is refused");
	check(zavSocketClose((zavSocket *)2999) == 1 && zavSocketGetError() == 1 &&
		      zavSocketClose((zavSocket *)3032) == 1 && zavSocketGetError() == 1,
	      "handles 2999 and 3032 are refused");
	for (i = 0; i < 32; i++)
		if (i != 7)
			zavSocketClose(all[i]);
	check(zavSocketCreate(2, 0) == NULL && zavSocketGetError() == ZAV_SOCKET_ERROR_ARGUMENT, "type 2 refused");
	check(zavSocketCreate(0, 2) == NULL && zavSocketGetError() == ZAV_SOCKET_ERROR_UNSUPPORTED, "local 2 unsupported");
	check(zavSocketGetInt(ZAV_SOCKET_PROP_MAX_SOCKETS) == 32 && zavSocketGetInt(6) == 1, "properties 0 and 6");
	check(zavSocketGetInt(99) == -1 && zavSocketGetError() == ZAV_SOCKET_ERROR_ARGUMENT, "property 99 refused");
	i = zavSocketGetInt(ZAV_SOCKET_PROP_NETWORK_TYPE);
	check(i == 1 || i == 2, "network type 1 or 2");
	check(zavSocketGetString(5)[0] == 0 && zavSocketGetString(99)[0] == 0 && zavSocketGetError() == 1,
	      "string 5 empty, 99 refused");
	check(zavSocketGetString(ZAV_SOCKET_PROP_HOST_NAME)[0] != 0, "a host name");
	check(zavInetAton(&address, "10.0.0.1") == 0 && address == zavInetHtonl(0x0A000001), "aton 10.0.0.1");
	check(zavInetAton(&address, "10.0.0.x") == 1 && zavSocketGetError() == 1, "aton refuses 10.0.0.x");
	/* Set afresh so the text checks do not depend on what the refused zavInetAton left behind. */
	address = zavInetHtonl(0x0A000001);
	check(zavInetNtoa(address, text, 7) == NULL && zavInetNtoa(address, text, 8) == NULL, "ntoa needs room for 9");
	check(zavInetNtoa(address, text, 9) == text && strcmp(text, "10.0.0.1") == 0, "ntoa 10.0.0.1");
	memset(&a, 0, sizeof a);
	a.address = address;
	a.port = zavInetHtons(8080);
	check(strcmp(zavInetToString(&a), "10.0.0.1:8080") == 0, "text 10.0.0.1:8080");
	/* socket options, through the "zavSocketOpt" extension */
	{
		/* Must match the table's two words: set first, then get. */
		struct {
			zavResult (*set)(zavSocket *s, int32_t option, const void *value, int32_t length);
			zavResult (*get)(zavSocket *s, int32_t option, void *value, int32_t *length);
		} o;
		zavSocket *t = zavSocketCreate(ZAV_SOCKET_TCP, 0);
		int32_t one = 1, value = 0, length = sizeof value;
		check(zavExtGet("zavExtSocketOpt", &o, sizeof o) == 0, "zavExtSocketOpt fetched");
		check(o.get(t, ZAV_SOCKET_OPT_KEEPALIVE, &value, &length) == 0 && value == 1,
		      "keep-alive is on for a new socket (SockKeepAlive 1)");
		/* length is passed to get by address, so it is set to the full size again before the next
		   read. */
		value = 0, length = sizeof value;
		check(o.set(t, ZAV_SOCKET_OPT_NODELAY, &one, sizeof one) == 0 &&
			      o.get(t, ZAV_SOCKET_OPT_NODELAY, &value, &length) == 0 && value != 0,
		      "no-delay set and read back");
		check(o.set(t, 0, &one, sizeof one) == 1 && zavSocketGetError() == 1 && o.set(t, 6, &one, 4) == 1 &&
			      o.set(t, 1, NULL, 4) == 1 && o.set(t, 1, &one, 0) == 1 && zavSocketGetError() == 1,
		      "options 0 and 6, no value, no length refused with 1");
		/* 3040 lies beyond the last handle, 3031. */
		check(o.get((zavSocket *)3040, 1, &value, &length) == 1 && zavSocketGetError() == 1,
		      "an invalid handle refused");
		zavSocketClose(t);
	}
	/* closing a socket whose callback is queued behind another's */
	all[0] = zavSocketCreate(ZAV_SOCKET_UDP, 0);
	g_victim = zavSocketCreate(ZAV_SOCKET_UDP, 0);
	/* The order matters: the socket that does the closing is registered first, so its callback is
	   expected to run ahead of the victim's. */
	zavSocketWritable(all[0], (zavCallback)(void *)onWritableFirst, NULL);
	zavSocketWritable(g_victim, (zavCallback)(void *)onWritableSecond, NULL);
	frames(10);
	snprintf(line, sizeof line, "a socket closed by an earlier callback gets none (%d, %d)", g_writable[0],
		 g_writable[1]);
	/* At least two calls in ten frames show that the callback repeats while the socket stays
	   writable. */
	check(g_writable[0] >= 2 && g_writable[1] == 0, line);
	check(zavSocketWritable(all[0], NULL, NULL) == 0, "writable callback removed");
	/* A snapshot taken after the removal; five more frames must leave the count where it is. */
	i = g_writable[0];
	frames(5);
	check(g_writable[0] == i, "no writable callbacks after removal");
	zavSocketClose(all[0]);
	return failures ? 1 : 0;
}

/* ---- the port's byte order in the record, with AP_CLIENT_PORT ---- */
static int port(void)
{
	zavInetAddress a, local;
	zavSocket *u = zavSocketCreate(ZAV_SOCKET_UDP, 0);
	/* The port stays 0 in the record, so the one printed below is whatever the bind settled on. */
	memset(&a, 0, sizeof a);
	a.address = zavInetHtonl(0x7F000001);
	if (zavSocketBind(u, &a, 0) != 0 || zavSocketGetLocalName(u, &local) != 0) {
		printf("net: FAIL bind %d", (int)zavSocketGetError());
		return 1;
	}
	/* The port is printed as stored, without zavInetNtohs, so its byte order can be compared with
	   the text form beside it. */
	printf("net: record port %d text %s", (int)local.port, zavInetToString(&local));
	zavSocketClose(u);
	return 0;
}

/* ---- the module switched off with DisableSocket ---- */
static int disabled(void)
{
	zavInetAddress a;
	check(zavSocketCreate(ZAV_SOCKET_TCP, 0) == NULL && zavSocketGetError() == ZAV_SOCKET_ERROR_NOT_READY,
	      "create fails with not ready");
	check(zavSocketGetInt(ZAV_SOCKET_PROP_MAX_SOCKETS) == -1, "properties give -1");
	check(zavInetLookup("localhost", &a, NULL, NULL) == 1 && zavSocketGetError() == ZAV_SOCKET_ERROR_NOT_READY,
	      "lookup fails with not ready");
	/* The expected swap holds on a little-endian machine. */
	check(zavInetHtons(0x1234) == 0x3412, "byte order still works");
	/* Lets the device tick run a few times with the module off. */
	frames(3);
	return failures ? 1 : 0;
}

/* A missing or unknown mode runs basics. The scenario's code is passed on unchanged, including the
   2 for a lost connection, and the closing line is printed only for 0. */
int main(void)
{
	char mode[256];
	int r;
	if (zavConfigGetString("Net", "Mode", mode) != ZAV_RESULT_SUCCESS)
		strcpy(mode, "basics");
	if (strcmp(mode, "echo") == 0)
		r = echo();
	else if (strcmp(mode, "refused") == 0)
		r = refused();
	else if (strcmp(mode, "listen") == 0)
		r = listening();
	else if (strcmp(mode, "udp") == 0)
		r = udp();
	else if (strcmp(mode, "local") == 0)
		r = localPair();
	else if (strcmp(mode, "lookup") == 0)
		r = lookup();
	else if (strcmp(mode, "port") == 0)
		r = port();
	else if (strcmp(mode, "disabled") == 0)
		r = disabled();
	else
		r = basics();
	if (r == 0)
		printf("net: done");
	return r;
}
