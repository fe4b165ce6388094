// Input from the desktop window: mouse, touch and keys become window-system
// events here. Until the input module fills this in, such events are not
// turned into anything (the window itself, minimise and close still work).
#include "services/window/backends/zavWindowSdl.h"

int zavWinSdlInputEvent(const SDL_Event* event) {
    (void)event;
    return 0;
}
