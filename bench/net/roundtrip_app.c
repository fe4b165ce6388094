/* Round trips of a 64-byte message to an echo peer through the socket API.
 * [Bench] Port, Count, Mode: "spin" polls zavSocketRecv without yielding,
 * "callback" waits in zavDeviceYield for the readable callback (the way
 * an application is meant to wait).
 * Prints "roundtrip: N in US us" (the runtime clock counts milliseconds). */
#include <stdio.h>
#include <string.h>

#include "zav.h"

static volatile int g_readable;

static int32_t onReadable(zavSocket *s, void *systemData, void *userData)
{
	(void)s, (void)systemData, (void)userData;
	g_readable = 1;
	return 0;
}

int main(void)
{
	int32_t port = 0, count = 200, i, r = 0, got;
	char mode[256], message[64], echo[64];
	zavInetAddress peer;
	zavSocket *s;
	int64_t start;
	int callback;
	zavConfigGetInt("Bench", "Port", &port);
	zavConfigGetInt("Bench", "Count", &count);
	if (zavConfigGetString("Bench", "Mode", mode) != ZAV_RESULT_SUCCESS)
		strcpy(mode, "spin");
	callback = strcmp(mode, "callback") == 0;
	memset(&peer, 0, sizeof peer);
	peer.address = zavInetHtonl(0x7F000001);
	peer.port = zavInetHtons((uint16_t)port);
	s = zavSocketCreate(ZAV_SOCKET_TCP, 0);
	zavSocketConnect(s, &peer, NULL, NULL);
	for (i = 0; i < 10000 && zavSocketSend(s, "", 0) < 0; i++)
		zavDeviceYield(10);
	memset(message, 'm', sizeof message);
	if (callback)
		zavSocketReadable(s, (zavCallback)(void *)onReadable, NULL);
	start = zavTimerGetMs();
	for (i = 0; i < count; i++) {
		if (zavSocketSend(s, message, sizeof message) != (int32_t)sizeof message)
			break;
		for (got = 0; got < (int32_t)sizeof echo;) {
			if (callback) {
				g_readable = 0;
				while (!g_readable)
					zavDeviceYield(10);
			}
			r = zavSocketRecv(s, echo + got, sizeof echo - got);
			if (r > 0)
				got += r;
			else if (r == 0)
				break;
		}
		if (got != (int32_t)sizeof echo)
			break;
	}
	printf("roundtrip: %d in %d us", (int)i, (int)((zavTimerGetMs() - start) * 1000));
	zavSocketClose(s);
	return i == count ? 0 : 1;
}
