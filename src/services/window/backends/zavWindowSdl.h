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
// Has the backend's thread draw the window again soon (any thread).
void zavWinSdlRedraw(void);

// Dialogs in the window, prompts and message boxes (zavWindowSdlPrompt.cpp).
// Start and Stop put the window's dialog responder in place and take it away
// (pending dialogs are then answered with their last button); the rest runs
// on the backend's thread.
void zavWinSdlPromptStart(void);
void zavWinSdlPromptStop(void);
// 1 while a dialog is shown.
int zavWinSdlPromptShowing(void);
// Takes away dialogs nobody waits for any more; 1 when one went.
int zavWinSdlPromptTick(void);
// Draws the dialog over the window's picture.
void zavWinSdlPromptDraw(SDL_Surface* target);
// Returns 1 when the dialog used the event (it then goes nowhere else).
int zavWinSdlPromptEvent(const SDL_Event* event);

#endif
