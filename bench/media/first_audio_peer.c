/* The peer of first_audio.c: what `gst-launch-1.0 playbin` does with the
 * same file, as a plain armhf program under the same emulator (Debian's
 * armhf gst-launch cannot be installed beside the amd64 one). It loads
 * GStreamer at run time as the runtime's renderer does, builds the same
 * playbin (audio only, converted to 16-bit stereo at 48000 Hz) and sends the
 * sound to a fakesink that keeps the clock's pace.
 *
 *     first_audio_peer latency URI   time from start to the first buffer
 *                                    at the sink, twice (the second with
 *                                    GStreamer loaded), in microseconds
 *     first_audio_peer play URI      plays the file to its end
 *     first_audio_peer none          starts and ends (the CPU baseline) */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef void *Obj;

/* The head of a GstMessage as GStreamer 1.x lays it out: its mini-object
 * header, then the message type. */
struct MessageHead {
	size_t gtype;
	int refcount, lockstate;
	unsigned flags;
	void *copy, *dispose, *free;
	unsigned privUint;
	void *privPointer;
	unsigned type;
};

static struct {
	int (*init_check)(int *, char ***, void **);
	Obj (*element_factory_make)(const char *, const char *);
	Obj (*parse_bin_from_description)(const char *, int, void **);
	Obj (*bin_get_by_name)(Obj, const char *);
	int (*element_set_state)(Obj, int);
	Obj (*element_get_bus)(Obj);
	Obj (*bus_timed_pop_filtered)(Obj, uint64_t, unsigned);
	void (*mini_object_unref)(Obj);
	void (*object_unref)(Obj);
	void (*g_object_set)(Obj, const char *, ...);
	unsigned long (*g_signal_connect_data)(Obj, const char *, void (*)(void), void *, void *, int);
} gst;

enum { STATE_NULL = 1, STATE_PLAYING = 4, STATE_CHANGE_FAILURE = 0 };
enum { MESSAGE_EOS = 1u << 0, MESSAGE_ERROR = 1u << 1 };
enum { PLAY_FLAG_AUDIO = 0x2 };
static const uint64_t kForever = ~(uint64_t)0;

/* The runtime's renderer asks its appsink for these caps. */
static const char kSink[] = "capsfilter caps=audio/x-raw,format=S16LE,layout=interleaved,rate=48000,channels=2 "
			    "! fakesink name=out sync=true signal-handoffs=true";

static long long nowUs(void)
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return (long long)t.tv_sec * 1000000 + t.tv_nsec / 1000;
}

static void *need(void *lib, const char *name)
{
	void *f = lib ? dlsym(lib, name) : NULL;
	if (!f) {
		fprintf(stderr, "peer: GStreamer lacks %s\n", name);
		exit(2);
	}
	return f;
}

static void load(void)
{
	void *g = dlopen("libgstreamer-1.0.so.0", RTLD_NOW | RTLD_GLOBAL);
	void *o = dlopen("libgobject-2.0.so.0", RTLD_NOW | RTLD_GLOBAL);
	if (!g || !o) {
		fprintf(stderr, "peer: cannot load GStreamer (%s)\n", dlerror());
		exit(2);
	}
	*(void **)&gst.init_check = need(g, "gst_init_check");
	*(void **)&gst.element_factory_make = need(g, "gst_element_factory_make");
	*(void **)&gst.parse_bin_from_description = need(g, "gst_parse_bin_from_description");
	*(void **)&gst.bin_get_by_name = need(g, "gst_bin_get_by_name");
	*(void **)&gst.element_set_state = need(g, "gst_element_set_state");
	*(void **)&gst.element_get_bus = need(g, "gst_element_get_bus");
	*(void **)&gst.bus_timed_pop_filtered = need(g, "gst_bus_timed_pop_filtered");
	*(void **)&gst.mini_object_unref = need(g, "gst_mini_object_unref");
	*(void **)&gst.object_unref = need(g, "gst_object_unref");
	*(void **)&gst.g_object_set = need(o, "g_object_set");
	*(void **)&gst.g_signal_connect_data = need(o, "g_signal_connect_data");
	/* Under qemu the plugin scanner, an ARM child process, cannot start. */
	setenv("GST_REGISTRY_FORK", "no", 0);
	if (!gst.init_check(NULL, NULL, NULL)) {
		fprintf(stderr, "peer: GStreamer does not start\n");
		exit(2);
	}
}

static long long g_first;

static void onHandoff(Obj sink, Obj buffer, Obj pad, void *user)
{
	(void)sink, (void)buffer, (void)pad, (void)user;
	if (!__atomic_load_n(&g_first, __ATOMIC_SEQ_CST))
		__atomic_store_n(&g_first, nowUs(), __ATOMIC_SEQ_CST);
}

/* Plays uri; with untilFirst, only until the first buffer reaches the sink. */
static int play(const char *uri, int untilFirst)
{
	Obj bin = gst.parse_bin_from_description(kSink, 1, NULL);
	Obj pipeline = gst.element_factory_make("playbin", NULL);
	Obj out, bus;
	int ok = 1;
	if (!bin || !pipeline) {
		fprintf(stderr, "peer: no playbin\n");
		exit(2);
	}
	out = gst.bin_get_by_name(bin, "out");
	gst.g_signal_connect_data(out, "handoff", (void (*)(void))onHandoff, NULL, NULL, 0);
	gst.object_unref(out);
	gst.g_object_set(pipeline, "audio-sink", bin, "flags", PLAY_FLAG_AUDIO, "uri", uri, (char *)NULL);
	__atomic_store_n(&g_first, 0, __ATOMIC_SEQ_CST);
	if (gst.element_set_state(pipeline, STATE_PLAYING) == STATE_CHANGE_FAILURE) {
		fprintf(stderr, "peer: the pipeline does not start\n");
		exit(2);
	}
	bus = gst.element_get_bus(pipeline);
	for (;;) {
		Obj m = gst.bus_timed_pop_filtered(bus, untilFirst ? 1000000ull : kForever, MESSAGE_EOS | MESSAGE_ERROR);
		if (m) {
			ok = (((struct MessageHead *)m)->type & MESSAGE_ERROR) == 0;
			gst.mini_object_unref(m);
			break;
		}
		if (untilFirst && __atomic_load_n(&g_first, __ATOMIC_SEQ_CST))
			break;
	}
	gst.object_unref(bus);
	gst.element_set_state(pipeline, STATE_NULL);
	gst.object_unref(pipeline);
	return ok;
}

int main(int argc, char **argv)
{
	long long start = nowUs(), first, second;
	const char *mode = argc > 1 ? argv[1] : "none";
	if (strcmp(mode, "none") == 0)
		return 0;
	if (argc < 3) {
		fprintf(stderr, "usage: first_audio_peer latency|play|none URI\n");
		return 2;
	}
	load();
	if (strcmp(mode, "play") == 0) {
		int ok = play(argv[2], 0);
		printf("peer: played %s\n", ok ? "to the end" : "with an error");
		return ok ? 0 : 1;
	}
	play(argv[2], 1);
	first = g_first ? g_first - start : -1;
	start = nowUs();
	play(argv[2], 1);
	second = g_first ? g_first - start : -1;
	printf("peer: first audio %lld us, again %lld us\n", first, second);
	return first < 0 || second < 0;
}
