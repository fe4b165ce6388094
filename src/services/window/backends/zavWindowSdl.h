// Shared between the sdl window backend and the input handling of its events.
#ifndef ZAV_SERVICES_WINDOW_SDL_H
#define ZAV_SERVICES_WINDOW_SDL_H

#include "services/window/backends/zavWindowSdlCalls.h"

// Called on the backend's thread for every SDL event the window backend does
// not handle itself (everything but window and quit events). Returns 1 when
// the event was used. Positions are mapped with zavWinSdlMapPoint and events
// queued with zavWinPushEvent (services/window/zavWindow.h).
int zavWinSdlInputEvent(const SDL_Event* event);
// Called on the backend's thread once its window exists (text input, game
// controllers).
void zavWinSdlInputStart(void);

#endif
