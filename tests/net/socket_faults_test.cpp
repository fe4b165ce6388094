// The socket API over a failing platform: each of its platform calls in an
// exchange with a local peer fails in turn (net.* rows of the fault table),
// until none fails; the call that met the failure gives the API's result and
// the socket error the platform error maps to. And the kinds the fault
// setting arms for the socket layer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <errno.h>
#include <string.h>

#include <string>

#include "device/zavDeviceTestSupport.h"
#include "net/zavSocket.h"
#include "platform/zavFault.h"

namespace {

class SocketFaults : public zavtest::Runtime {
protected:
    void SetUp() override {
        zavThreadForgetOSThread_internal();
        ASSERT_EQ(zavDeviceInit(zavtest::kRuntimeBits | ZAV_MODULE_SOCKET), ZAV_OK);
        zavGlobalLockSetFast(1);
        zavDeviceSetAppRunning_internal(1);
        zavErrorEnable();
    }
};

// A listening TCP socket on 127.0.0.1 of the test's own (not the runtime's).
int listener(uint16_t* port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd < 0 || bind(fd, (sockaddr*)&a, sizeof a) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, (sockaddr*)&a, &n) != 0)
        return -1;
    *port = a.sin_port;
    return fd;
}

TEST_F(SocketFaults, EachFailingCallGivesTheApisResultAndTheMappedError) {
    const uint64_t kNet = ZAV_FAULT_BIT(SOCKET_OPEN) | ZAV_FAULT_BIT(SOCKET_CONNECT) | ZAV_FAULT_BIT(SOCKET_SEND) |
                          ZAV_FAULT_BIT(SOCKET_RECV) | ZAV_FAULT_BIT(HOST_LOOKUP);
    // The exchange, step by step: what the step gives when its call fails.
    enum Step { kCreate, kConnect, kSend, kRecv, kLookup, kSteps };
    const struct {
        const char* what;
        int32_t error;  // the socket error the row's platform error maps to
    } failing[kSteps] = {
        {"create (EMFILE: any other error)", ZAV_SOCKET_ERROR_NONE},
        {"connect (ECONNREFUSED)", ZAV_SOCKET_ERROR_REFUSED},
        {"send (EPIPE)", ZAV_SOCKET_ERROR_BROKEN_PIPE},
        {"recv (ECONNRESET)", ZAV_SOCKET_ERROR_CONNECTION_LOST},
        {"lookup", ZAV_SOCKET_ERROR_HOST_NOT_FOUND},
    };
    bool seen[kSteps] = {};
    for (int n = 1;; ++n) {
        // A fresh peer: a connect that failed late may still have arrived at the last one.
        uint16_t port = 0;
        const int peer = listener(&port);
        ASSERT_GE(peer, 0);
        zavFaultFailNth(kNet, n);
        int failedAt = -1;
        auto met = [&](int step) {
            if (failedAt < 0 && zavFaultPending() == 0) failedAt = step;
            return failedAt == step;
        };
        zavSocket* s = zavSocketCreate(0, 0);
        const int32_t createError = zavSocketGetError();
        int accepted = -1;
        char got[8] = {};
        if (met(kCreate)) {
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(createError, failing[kCreate].error);
        } else {
            ASSERT_NE(s, nullptr) << n;
            zavInetAddress to;
            memset(&to, 0, sizeof to);
            to.address = htonl(INADDR_LOOPBACK);
            to.port = port;
            // A connect still under way is tried again, as the tick would.
            zavResult r = ZAV_FAIL;
            int32_t connectError = 0;
            for (int i = 0; i < 200; ++i) {
                r = zavSocketConnect(s, &to, nullptr, nullptr);
                connectError = zavSocketGetError();
                if (r == ZAV_OK || connectError != ZAV_SOCKET_ERROR_IN_PROGRESS) break;
                usleep(1000);
            }
            if (met(kConnect)) {
                EXPECT_EQ(r, ZAV_FAIL);
                EXPECT_EQ(connectError, failing[kConnect].error);
            } else {
                ASSERT_EQ(r, ZAV_OK) << n << " error " << connectError;
                accepted = accept(peer, nullptr, nullptr);
                ASSERT_GE(accepted, 0);
                const int32_t sent = zavSocketSend(s, "ping", 4);
                const int32_t sendError = zavSocketGetError();
                if (met(kSend)) {
                    EXPECT_EQ(sent, -1);
                    EXPECT_EQ(sendError, failing[kSend].error);
                } else {
                    EXPECT_EQ(sent, 4);
                    char in[4];
                    EXPECT_EQ(read(accepted, in, 4), 4);
                    EXPECT_EQ(write(accepted, "pong", 4), 4);
                    int32_t r2 = -1, recvError = 0;
                    for (int i = 0; i < 200; ++i) {
                        r2 = zavSocketRecv(s, got, 4);
                        recvError = zavSocketGetError();
                        if (r2 >= 0 || recvError != ZAV_SOCKET_ERROR_WOULD_BLOCK) break;
                        usleep(1000);
                    }
                    if (met(kRecv)) {
                        EXPECT_EQ(r2, -1);
                        EXPECT_EQ(recvError, failing[kRecv].error);
                    } else {
                        EXPECT_EQ(r2, 4);
                        EXPECT_STREQ(got, "pong");
                    }
                }
            }
        }
        if (failedAt < 0) {
            zavInetAddress out;
            const zavResult r = zavInetLookup("127.0.0.1", &out, nullptr, nullptr);
            const int32_t lookupError = zavSocketGetError();
            if (met(kLookup)) {
                EXPECT_EQ(r, ZAV_FAIL);
                EXPECT_EQ(lookupError, failing[kLookup].error);
                EXPECT_EQ(out.address, 0u);
            } else {
                EXPECT_EQ(r, ZAV_OK);
                EXPECT_EQ(out.address, htonl(INADDR_LOOPBACK));
            }
        }
        const bool failed = failedAt >= 0;
        zavFaultFailNth(0, 0);
        if (s) {
            EXPECT_EQ(zavSocketClose(s), ZAV_OK);
        }
        if (accepted >= 0) close(accepted);
        close(peer);
        zavDeviceYield(0);  // the queued callbacks go
        if (!failed) break;
        seen[failedAt] = true;
        ASSERT_LT(n, 50) << "the exchange keeps failing";
    }
    for (int step = 0; step < kSteps; ++step) EXPECT_TRUE(seen[step]) << failing[step].what << " never failed";
}

// The setting a runtime started by a test reads: each item arms its entry
// with its kind for every nth call; an item not understood gives one line
// and is ignored.
TEST(FaultSetting, ItemsArmTheirEntryForEveryNthCallWithTheirKind) {
    const struct {
        const char* setting;
        zavFaultPoint point;
        const char* calls;  // what calls 1..6 meet: . none, f fail, i eintr, a eagain, s short
        int error;          // errno of a failing call
        const char* line;   // standard error
    } cases[] = {
        {"net.recv=short/3", ZAV_FAULT_SOCKET_RECV, "..s..s", 0, ""},
        {"net.send", ZAV_FAULT_SOCKET_SEND, "ffffff", EPIPE, ""},
        {"net.recv/4", ZAV_FAULT_SOCKET_RECV, "...f..", ECONNRESET, ""},
        {"net.poll=eintr/2,net.connect=eagain", ZAV_FAULT_SOCKET_POLL, ".i.i.i", EINTR, ""},
        {"net.connect=eagain,net.poll=eintr/2", ZAV_FAULT_SOCKET_CONNECT, "aaaaaa", EAGAIN, ""},
        {"net.sned=short", ZAV_FAULT_SOCKET_SEND, "......", 0,
         "faults: cannot use \"net.sned=short\" in ZAV_FAULTS (entry[=fail|eintr|eagain|short][/n]); ignored\n"},
        {"net.send=late", ZAV_FAULT_SOCKET_SEND, "......", 0,
         "faults: cannot use \"net.send=late\" in ZAV_FAULTS (entry[=fail|eintr|eagain|short][/n]); ignored\n"},
        {"net.send/0", ZAV_FAULT_SOCKET_SEND, "......", 0,
         "faults: cannot use \"net.send/0\" in ZAV_FAULTS (entry[=fail|eintr|eagain|short][/n]); ignored\n"},
        {"", ZAV_FAULT_SOCKET_SEND, "......", 0, ""},
    };
    const char kinds[] = ".fias";
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        const int ignored = zavFaultArmSetting(c.setting, "ZAV_FAULTS");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.setting;
        EXPECT_EQ(ignored, c.line[0] ? 1 : 0) << c.setting;
        std::string met;
        for (int call = 0; call < 6; ++call) {
            errno = 0;
            const zavFaultKind k = zavFaultTake(c.point);
            met += kinds[k];
            if (k != ZAV_FAULT_NONE && k != ZAV_FAULT_SHORT) {
                EXPECT_EQ(errno, c.error) << c.setting;
            }
        }
        EXPECT_EQ(met, c.calls) << c.setting;
        for (int p = 0; p < ZAV_FAULT_COUNT; ++p) zavFaultArm((zavFaultPoint)p, ZAV_FAULT_NONE, 0);
    }
}

}  // namespace
