// Sockets and host lookup: up to 32 non-blocking TCP, UDP and local-domain
// sockets behind handles 3000..3031, readiness reported through callbacks
// the device tick raises (zavSocketTick polls once per frame without
// waiting), and host lookup on a thread of its own when a callback is given.
//
// Callbacks (device 12): the lookup callback is called as
// callback(zavInetAddress* or null, userData); the others are registered
// for one socket and are called with the socket first:
// callback(socket, systemData, userData), systemData pointing at an int32
// result (0 connected, 1 failed) for connect and null otherwise.
//
// Local-domain paths are the application's: a path is taken relative to its
// data folder (the runtime's working directory); an absolute path or one with
// a ".." component is refused with ZAV_SOCKET_ERROR_ARGUMENT. Abstract names
// have no file and are not confined.
#ifndef ZAV_NET_SOCKET_H
#define ZAV_NET_SOCKET_H

#include "core/zavTypes.h"

ZAV_EXTERN_C_BEGIN

enum { ZAV_SOCKET_MAX = 32, ZAV_SOCKET_HANDLE_BASE = 3000 };

enum {
    ZAV_SOCKET_ERROR_NONE = 0,
    ZAV_SOCKET_ERROR_ARGUMENT = 1,
    ZAV_SOCKET_ERROR_TOO_MANY = 2,
    ZAV_SOCKET_ERROR_NOT_READY = 5,
    ZAV_SOCKET_ERROR_UNSUPPORTED = 7,
    ZAV_SOCKET_ERROR_WOULD_BLOCK = 1000,
    ZAV_SOCKET_ERROR_IN_PROGRESS = 1001,
    ZAV_SOCKET_ERROR_BUSY = 1002,
    ZAV_SOCKET_ERROR_NOT_SOCKET = 1003,
    ZAV_SOCKET_ERROR_ADDRESS_IN_USE = 1005,
    ZAV_SOCKET_ERROR_UNREACHABLE = 1006,
    ZAV_SOCKET_ERROR_CONNECTION_LOST = 1007,
    ZAV_SOCKET_ERROR_ALREADY_CONNECTED = 1008,
    ZAV_SOCKET_ERROR_NOT_CONNECTED = 1009,
    ZAV_SOCKET_ERROR_BROKEN_PIPE = 1010,
    ZAV_SOCKET_ERROR_TIMED_OUT = 1011,
    ZAV_SOCKET_ERROR_REFUSED = 1012,
    ZAV_SOCKET_ERROR_HOST_NOT_FOUND = 1013,
};

enum {
    ZAV_SOCKET_CB_LOOKUP = 0,
    ZAV_SOCKET_CB_CONNECT = 1,
    ZAV_SOCKET_CB_ACCEPT = 2,
    ZAV_SOCKET_CB_READABLE = 3,
    ZAV_SOCKET_CB_WRITABLE = 4,
    ZAV_SOCKET_CB_COUNT = 5
};

enum {
    ZAV_SOCKET_PROP_MAX_SOCKETS = 0,
    ZAV_SOCKET_PROP_NETWORK_UP = 1,
    ZAV_SOCKET_PROP_NETWORK_TYPE = 2,
    ZAV_SOCKET_PROP_DOMAIN_NAME = 3,
    ZAV_SOCKET_PROP_HOST_NAME = 4,
};

enum {
    ZAV_SOCKET_OPT_NODELAY = 1,
    ZAV_SOCKET_OPT_KEEPALIVE = 2,
    ZAV_SOCKET_OPT_BROADCAST = 3,
    ZAV_SOCKET_OPT_ADD_MEMBERSHIP = 4,
    ZAV_SOCKET_OPT_DROP_MEMBERSHIP = 5,
};

// The application's address record (read by offset: 268 bytes).
typedef struct zavInetAddress {
    uint8_t local;
    char path[128];
    uint8_t abstract;
    uint8_t pad[2];
    uint32_t address;  // network byte order
    uint16_t port;     // network order; host order for images built for 2.0 to 2.4
    char text[130];
} zavInetAddress;
#if defined(ZAV_ARM) && defined(__cplusplus)
static_assert(sizeof(zavInetAddress) == 268, "applications read this record by offset");
static_assert(offsetof(zavInetAddress, address) == 132 && offsetof(zavInetAddress, port) == 136 &&
                  offsetof(zavInetAddress, text) == 138 && offsetof(zavInetAddress, abstract) == 129,
              "record layout");
#endif

typedef struct zavSocketTag zavSocket;

// ---- Exported to the application ----
zavSocket* zavSocketCreate(int32_t type, int32_t local);
zavResult zavSocketClose(zavSocket* socket);
zavResult zavSocketBind(zavSocket* socket, const zavInetAddress* address, int32_t reuseAddress);
zavResult zavSocketListen(zavSocket* socket, int32_t backlog);
zavResult zavSocketConnect(zavSocket* socket, const zavInetAddress* address, zavCallback callback, void* userData);
zavSocket* zavSocketAccept(zavSocket* socket, zavInetAddress* peer, zavCallback callback, void* userData);
int32_t zavSocketSend(zavSocket* socket, const void* data, int32_t length);
int32_t zavSocketRecv(zavSocket* socket, void* buffer, int32_t size);
int32_t zavSocketSendTo(zavSocket* socket, const void* data, int32_t length, int32_t flags, const zavInetAddress* to);
int32_t zavSocketRecvFrom(zavSocket* socket, void* buffer, int32_t size, int32_t flags, zavInetAddress* from);
zavResult zavSocketReadable(zavSocket* socket, zavCallback callback, void* userData);
zavResult zavSocketWritable(zavSocket* socket, zavCallback callback, void* userData);
zavResult zavSocketGetLocalName(zavSocket* socket, zavInetAddress* out);
zavResult zavSocketGetPeerName(zavSocket* socket, zavInetAddress* out);
int32_t zavSocketGetInt(int32_t property);
const char* zavSocketGetString(int32_t property);
int32_t zavSocketGetError(void);
const char* zavSocketGetErrorString(void);
zavResult zavInetLookup(const char* host, zavInetAddress* out, zavCallback callback, void* userData);
void zavInetLookupCancel(void);
zavResult zavInetAton(uint32_t* out, const char* text);
const char* zavInetNtoa(uint32_t address, char* out, int32_t size);
const char* zavInetToString(zavInetAddress* address);
uint32_t zavInetNtohl(uint32_t v);
uint32_t zavInetHtonl(uint32_t v);
uint16_t zavInetNtohs(uint16_t v);
uint16_t zavInetHtons(uint16_t v);

// ---- Offered through the "zavSocketOpt" extension ----
zavResult zavSocketGetOpt(zavSocket* socket, int32_t option, void* value, int32_t* length);
zavResult zavSocketSetOpt(zavSocket* socket, int32_t option, const void* value, int32_t length);

// ---- Internal ----
int zavSocketInit(void);
void zavSocketTerminate(void);
void zavSocketTick(int64_t now);
// The socket error for a platform error class (the table of the module).
int32_t zavSocketErrorFor_internal(int32_t platformError);
// Whether a local-domain path may be used: relative, without "..", fitting the platform.
zavBool zavSocketLocalPathAllowed_internal(const char* path);

// ---- Platform layer (src/platform/qnx/zavSocket_bsd.cpp) ----
// Platform errors, by class.
enum {
    ZAV_SOCKET_PE_NONE = 0,
    ZAV_SOCKET_PE_BADF,
    ZAV_SOCKET_PE_INVAL,
    ZAV_SOCKET_PE_ADDRNOTAVAIL,
    ZAV_SOCKET_PE_AGAIN,
    ZAV_SOCKET_PE_ACCES,
    ZAV_SOCKET_PE_BUSY,
    ZAV_SOCKET_PE_PIPE,
    ZAV_SOCKET_PE_INPROGRESS,
    ZAV_SOCKET_PE_ALREADY,
    ZAV_SOCKET_PE_NOTSOCK,
    ZAV_SOCKET_PE_AFNOSUPPORT,
    ZAV_SOCKET_PE_ADDRINUSE,
    ZAV_SOCKET_PE_UNREACH,
    ZAV_SOCKET_PE_CONNABORTED,
    ZAV_SOCKET_PE_CONNRESET,
    ZAV_SOCKET_PE_ISCONN,
    ZAV_SOCKET_PE_NOTCONN,
    ZAV_SOCKET_PE_TIMEDOUT,
    ZAV_SOCKET_PE_CONNREFUSED,
    ZAV_SOCKET_PE_OTHER,
};

// An address as the platform layer takes it: port and address in network order.
typedef struct zavSocketAddr_platform {
    uint8_t local;
    uint8_t abstract;
    char path[128];
    uint32_t address;
    uint16_t port;
} zavSocketAddr_platform;

typedef struct zavSocketWatch_platform {
    int32_t fd;
    uint8_t wantRead, wantWrite;
    uint8_t readable, writable;
} zavSocketWatch_platform;

// Every call returns -1 (or 1 for the zavResult ones) on failure with *error set.
int32_t zavSocketOpen_platform(int32_t local, int32_t datagram, int32_t* error);
// Keep-alive, close-on-exec, non-blocking, and no-delay unless noDelay is -1 (TCP only).
void zavSocketSetup_platform(int32_t fd, int32_t keepAlive, int32_t noDelay, int32_t tcp);
void zavSocketClose_platform(int32_t fd);
zavResult zavSocketBind_platform(int32_t fd, const zavSocketAddr_platform* address, int32_t reuse, int32_t* error);
zavResult zavSocketListen_platform(int32_t fd, int32_t backlog, int32_t* error);
zavResult zavSocketConnect_platform(int32_t fd, const zavSocketAddr_platform* address, int32_t* error);
int32_t zavSocketAccept_platform(int32_t fd, zavSocketAddr_platform* peer, int32_t* error);
int32_t zavSocketSend_platform(int32_t fd, const void* data, int32_t length, int32_t* error);
int32_t zavSocketRecv_platform(int32_t fd, void* buffer, int32_t size, int32_t* error);
int32_t zavSocketSendTo_platform(int32_t fd, const void* data, int32_t length, const zavSocketAddr_platform* to,
                                 int32_t* error);
int32_t zavSocketRecvFrom_platform(int32_t fd, void* buffer, int32_t size, zavSocketAddr_platform* from,
                                   int32_t* error);
// Zero-timeout readiness of count sockets; the number ready or -1.
int32_t zavSocketPoll_platform(zavSocketWatch_platform* entries, int32_t count, int32_t* error);
zavResult zavSocketGetName_platform(int32_t fd, int32_t peer, zavSocketAddr_platform* out, int32_t* error);
zavResult zavSocketGetOpt_platform(int32_t fd, int32_t option, void* value, int32_t* length);
zavResult zavSocketSetOpt_platform(int32_t fd, int32_t option, const void* value, int32_t length);
void zavSocketRemoveFile_platform(const char* path);
zavBool zavSocketInetAton_platform(const char* text, uint32_t* out);
// Blocking IPv4 lookup of host; 0 with *address (network order) or 1.
zavResult zavSocketResolve_platform(const char* host, uint32_t* address);
// Runs body(argument) on a detached thread; 0 when started.
zavResult zavSocketStartThread_platform(void (*body)(void*), void* argument);
// 1 when a network interface other than loopback is up with an IPv4 address.
zavBool zavSocketNetworkUp_platform(void);
// Host name (domain 0) or domain name (domain 1); 1 on failure.
zavResult zavSocketNames_platform(int32_t domain, char* out, size_t size);
void zavSocketIgnorePipeSignal_platform(void);
// The decimal value of "AP_CLIENT_PORT", or -1 when it is not set.
int32_t zavSocketClientPort_platform(void);

ZAV_EXTERN_C_END

#endif
