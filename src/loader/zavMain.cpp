// Process entry: this thread becomes the OS thread and runs the platform's
// event loop; the application thread runs the loader driver.
#include "device/zavDevice.h"
#include "device/zavThread.h"
#include "loader/zavExec.h"

// Read from the binary by `zav --version`: the runtime takes no arguments.
extern "C" __attribute__((used)) const char zavRuntimeVersionTag[] =
    "ZAV-RUNTIME-VERSION " ZAV_PRODUCT_VERSION " build " ZAV_BUILD_NUMBER;

int main(int argc, char** argv, char** envp) {
    (void)argc;
    (void)argv;
    (void)envp;
    zavExecMarkStage_platform("main");
    zavExecInstallCrashReport_platform();
    if (!zavLoaderBootstrap()) return 1;
    zavDeviceInitOSThread();
    zavThreadSetOSThread();
    zavPlatformThread* application = zavThreadCreate_platform(threadMain, nullptr, 0, nullptr);
    if (!application) {
        zavLoaderTerminate();
        return 1;
    }
    zavDeviceRunOSThread();
    void* result = nullptr;
    zavThreadJoin_platform(application, &result);
    zavLoaderTerminate();
    // The exit code of the last executable, as a signed byte.
    return (int)(int8_t)(intptr_t)result;
}
