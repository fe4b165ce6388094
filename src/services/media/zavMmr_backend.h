// What a media-renderer backend offers the service (private to src/services/media).
#ifndef ZAV_SERVICES_MMR_BACKEND_H
#define ZAV_SERVICES_MMR_BACKEND_H

#include <string>

#include "core/zavTypes.h"

enum zavMmrState { ZAV_MMR_IDLE, ZAV_MMR_PLAYING, ZAV_MMR_STOPPED, ZAV_MMR_ERROR };

// One input being played. Every call comes from the service under its lock.
class zavMmrPlayer {
public:
    virtual ~zavMmrPlayer() {}
    // Prepares the URI (file:// or http(s)://); false with a reason.
    virtual bool open(const std::string& uri, bool video, std::string& error) = 0;
    virtual bool play(std::string& error) = 0;
    virtual bool pause(std::string& error) = 0;
    virtual bool resume(std::string& error) = 0;
    virtual zavMmrState state() = 0;
    virtual int64_t positionMs() = 0;
    // 0..100.
    virtual void setVolume(int32_t percent) = 0;
    virtual void setVideoRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // The failure that ended playing, for the error information.
    virtual std::string failure() = 0;
};

struct zavMmrBackend {
    const char* name;
    // False with a one-line reason when the backend cannot run here.
    bool (*available)(std::string& reason);
    zavMmrPlayer* (*create)(void);
};

extern const zavMmrBackend g_zavMmrNullBackend;
extern const zavMmrBackend g_zavMmrGstBackend;

#endif
