/* Basic types of the application interface (32-bit ARM, base AAPCS). */
#ifndef ZAV_SDK_TYPES_H
#define ZAV_SDK_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define ZAV_BEGIN_DECLS extern "C" {
#define ZAV_END_DECLS }
#else
#define ZAV_BEGIN_DECLS
#define ZAV_END_DECLS
#endif

/* 0 for success, 1 for failure; the module's GetError then tells why. */
typedef int32_t zavResult;
typedef uint8_t zavBool;
typedef uint32_t zavDeviceID;

#define ZAV_RESULT_SUCCESS 0
#define ZAV_RESULT_ERROR 1
#define ZAV_TRUE 1
#define ZAV_FALSE 0

/* An application callback: system data from the runtime, the user data given
 * at registration. */
typedef int32_t (*zavCallback)(void *systemData, void *userData);

/* Static layout checks for records the runtime and applications share. */
#if defined(__cplusplus) && __cplusplus >= 201103L
#define ZAV_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define ZAV_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
#define ZAV_STATIC_ASSERT_CAT2(a, b) a##b
#define ZAV_STATIC_ASSERT_CAT(a, b) ZAV_STATIC_ASSERT_CAT2(a, b)
#define ZAV_STATIC_ASSERT(cond, msg) \
	typedef char ZAV_STATIC_ASSERT_CAT(zav_static_assert_, __LINE__)[(cond) ? 1 : -1]
#endif

/* The checks hold for the 32-bit application ABI only. */
#if defined(__arm__) && !defined(__aarch64__)
#define ZAV_ABI32_ASSERT(cond, msg) ZAV_STATIC_ASSERT(cond, msg)
#else
#define ZAV_ABI32_ASSERT(cond, msg) ZAV_STATIC_ASSERT(1, msg)
#endif

/* Errors every module uses. */
#define ZAV_ERROR_NONE 0
#define ZAV_ERROR_ARGUMENT 1
#define ZAV_ERROR_NOT_AVAILABLE 5

#endif
