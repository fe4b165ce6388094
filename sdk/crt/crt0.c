/* Application entry: the runtime calls the image's entry point with no
 * meaningful argument and expects nothing back; the exit code is what the
 * application leaves in device property 15. */
#include "zav.h"

extern int main(void);

typedef void (*zavInitFn)(void);
extern zavInitFn __init_array_start[], __init_array_end[];

__attribute__((section(".text.zav_start"), target("arm"), used)) void _start(void)
{
	zavInitFn *f;
	for (f = __init_array_start; f < __init_array_end; ++f)
		(*f)();
	zavDeviceSetInt(ZAV_DEVICE_EXIT_CODE, main());
}
