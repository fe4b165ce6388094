// The SDL2 calls of the sdl window backend, looked up in the library when the
// backend is first asked for instead of linked: a headless run never loads
// SDL2 and the dozens of libraries it needs, and a machine without SDL2 still
// runs the other backends.
//
// Include this instead of <SDL.h>. Every SDL function the backend calls is a
// row of ZAV_SDL_CALLS; the name then stands for the looked-up entry, so the
// code reads as plain SDL. A new call needs its row (the link fails with an
// undefined SDL_... reference otherwise).
#ifndef ZAV_SERVICES_WINDOW_SDL_CALLS_H
#define ZAV_SERVICES_WINDOW_SDL_CALLS_H

#include <SDL.h>

#define ZAV_SDL_CALLS(X)                                                                                           \
    X(InitSubSystem) X(QuitSubSystem) X(GetError) X(SetHint) X(RegisterEvents) X(PushEvent) X(WaitEventTimeout)   \
    X(CreateWindow) X(DestroyWindow) X(GetWindowSurface) X(UpdateWindowSurface) X(GetWindowSize)                  \
    X(GetWindowFromID) X(CreateRGBSurfaceWithFormatFrom) X(FreeSurface) X(FillRect) X(MapRGB) X(UpperBlit)         \
    X(UpperBlitScaled) X(StartTextInput) X(SetTextInputRect) X(GetTicks) X(GameControllerOpen) X(GameControllerClose)                              \
    X(GameControllerFromInstanceID) X(GameControllerGetAxis) X(IsGameController) X(NumJoysticks) X(memset)

struct zavSdlCalls {
#define ZAV_SDL_SLOT(name) decltype(&::SDL_##name) name;
    ZAV_SDL_CALLS(ZAV_SDL_SLOT)
#undef ZAV_SDL_SLOT
};

// The table, filled by zavSdlLoad.
extern zavSdlCalls g_zavSdl;

// Loads SDL2 once; 1 when every call was found, else 0 with the reason in
// *why (a static text).
int zavSdlLoad(const char** why);

#define SDL_InitSubSystem g_zavSdl.InitSubSystem
#define SDL_QuitSubSystem g_zavSdl.QuitSubSystem
#define SDL_GetError g_zavSdl.GetError
#define SDL_SetHint g_zavSdl.SetHint
#define SDL_RegisterEvents g_zavSdl.RegisterEvents
#define SDL_PushEvent g_zavSdl.PushEvent
#define SDL_WaitEventTimeout g_zavSdl.WaitEventTimeout
#define SDL_CreateWindow g_zavSdl.CreateWindow
#define SDL_DestroyWindow g_zavSdl.DestroyWindow
#define SDL_GetWindowSurface g_zavSdl.GetWindowSurface
#define SDL_UpdateWindowSurface g_zavSdl.UpdateWindowSurface
#define SDL_GetWindowSize g_zavSdl.GetWindowSize
#define SDL_GetWindowFromID g_zavSdl.GetWindowFromID
#define SDL_CreateRGBSurfaceWithFormatFrom g_zavSdl.CreateRGBSurfaceWithFormatFrom
#define SDL_FreeSurface g_zavSdl.FreeSurface
#define SDL_FillRect g_zavSdl.FillRect
#define SDL_MapRGB g_zavSdl.MapRGB
#define SDL_UpperBlit g_zavSdl.UpperBlit
#define SDL_UpperBlitScaled g_zavSdl.UpperBlitScaled
#define SDL_StartTextInput g_zavSdl.StartTextInput
#define SDL_SetTextInputRect g_zavSdl.SetTextInputRect
#define SDL_GetTicks g_zavSdl.GetTicks
#define SDL_GameControllerOpen g_zavSdl.GameControllerOpen
#define SDL_GameControllerClose g_zavSdl.GameControllerClose
#define SDL_GameControllerFromInstanceID g_zavSdl.GameControllerFromInstanceID
#define SDL_GameControllerGetAxis g_zavSdl.GameControllerGetAxis
#define SDL_IsGameController g_zavSdl.IsGameController
#define SDL_NumJoysticks g_zavSdl.NumJoysticks
#define SDL_memset g_zavSdl.memset

#endif
