/* The same round trips as roundtrip_app.c by a plain armhf program with
 * BSD sockets (blocking recv), run under the same emulator.
 *     roundtrip_peer PORT COUNT */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

/* Monotonic time in microseconds, so setting the wall clock cannot distort an interval: 2 s and
   5000999 ns give 2005000. */
static long long nowUs(void)
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

int main(int argc, char **argv)
{
	int port = argc > 1 ? atoi(argv[1]) : 0, count = argc > 2 ? atoi(argv[2]) : 200, i, one = 1;
	char message[64], echo[64];
	struct sockaddr_in a;
	int s = socket(AF_INET, SOCK_STREAM, 0);
	long long start;
	memset(&a, 0, sizeof a);
	a.sin_family = AF_INET;
	a.sin_port = htons((unsigned short)port);
	a.sin_addr.s_addr = htonl(0x7F000001);
	if (connect(s, (struct sockaddr *)&a, sizeof a) != 0)
		return 2;
	/* Nagle's algorithm may hold back a small segment while earlier data is unacknowledged, which
	   would add waiting to the figure. */
	setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
	memset(message, 'm', sizeof message);
	start = nowUs();
	for (i = 0; i < count; i++) {
		int got = 0;
		if (send(s, message, sizeof message, 0) != (ssize_t)sizeof message)
			break;
		/* TCP keeps no message boundaries: an echo may come as 40 bytes, then 24, so got is both
		   the count and the next offset. */
		while (got < (int)sizeof echo) {
			ssize_t r = recv(s, echo + got, sizeof echo - got, 0);
			if (r <= 0)
				break;
			got += (int)r;
		}
		/* A close or error leaves got short; breaking here skips i++, so i counts only whole round
		   trips. */
		if (got != (int)sizeof echo)
			break;
	}
	printf("roundtrip: %d in %lld us\n", i, nowUs() - start);
	close(s);
	return i == count ? 0 : 1;
}
