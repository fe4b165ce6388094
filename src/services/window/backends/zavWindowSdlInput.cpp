// Input from the desktop window, turned into the window-system events a
// tablet's screen would deliver:
//   - the left mouse button and motion while it is held: touch id 0 (which
//     also drives the application's pointer); motion without it: pointer
//     events; right and middle buttons: pointer events with those buttons
//     held; the wheel: pointer events with wheel steps;
//   - real touches: touch events, each SDL finger given a small id from 1;
//     the mouse events SDL makes from touches are dropped (they would
//     double every touch);
//   - keys: keyboard events with the platform's key symbols, one down and
//     one up per press (SDL's repeats are dropped). A key that types text
//     carries the typed character as its symbol, so shift+a is 'A' as on
//     the device; a key with no symbol of the device (modifiers, function
//     keys) is sent with the low 16 bits 0xFFFF, which types nothing;
//   - text typed without a key (input methods): a key down and up per
//     character;
//   - game controller buttons: keyboard events with symbols of their own
//     (ZAV_WIN_PAD_SYMBOL + button), for the input map;
//   - tilt: a game controller's left stick, or Ctrl with the arrow keys
//     (0.5 g towards the arrow while held), as the accelerometer's forces.
#include <string.h>

#include "services/events/zavEvents.h"
#include "services/window/backends/zavWindowSdl.h"
#include "services/window/zavWindow.h"

namespace {

struct Finger {
    SDL_TouchID device;
    SDL_FingerID finger;
    bool used;
};

struct State {
    bool leftDown = false;
    int32_t buttons = 0;  // right and middle held
    int32_t x = 0, y = 0;  // last position in window-buffer pixels
    Finger fingers[10] = {};
    // Keys waiting for the text they type, and the symbol each held key was sent with.
    SDL_Scancode pending = SDL_SCANCODE_UNKNOWN;
    int32_t sent[SDL_NUM_SCANCODES] = {};
    int8_t tilt[2] = {0, 0};  // -1, 0, 1 on x and y from Ctrl+arrows
    SDL_GameController* pad = nullptr;
};

State& St() {
    static State s;
    return s;
}

void push(int32_t type, int32_t value, int32_t x, int32_t y, int32_t sym = 0, int32_t wheel = 0) {
    zavWinEventData d;
    memset(&d, 0, sizeof d);
    d.type = type;
    d.x = x;
    d.y = y;
    switch (type) {
        case ZAV_WIN_EVENT_POINTER: d.buttons = value, d.wheel = wheel; break;
        case ZAV_WIN_EVENT_KEYBOARD: d.keyFlags = value, d.keySym = sym; break;
        default: d.touchId = value; break;
    }
    zavWinPushEvent(&d);
}

// The desktop window's position in window-buffer pixels; false outside the picture.
bool map(int wx, int wy) {
    int x = 0, y = 0;
    if (!zavWinSdlMapPoint(wx, wy, &x, &y)) return false;
    St().x = x;
    St().y = y;
    return true;
}

int32_t pointerButtons() { return (St().leftDown ? ZAV_WIN_LEFT_BUTTON : 0) | St().buttons; }

// The device's symbol for a key that types no text, or 0 for none.
int32_t specialSymbol(SDL_Keycode k) {
    switch (k) {
        case SDLK_ESCAPE: return 0xF01B;
        case SDLK_BACKSPACE: return 0xF008;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return 0xF00D;
        case SDLK_LEFT: return 0xF051;
        case SDLK_UP: return 0xF052;
        case SDLK_RIGHT: return 0xF053;
        case SDLK_DOWN: return 0xF054;
        default: return 0;
    }
}

bool typesText(SDL_Keycode k, Uint16 mod) {
    if (mod & (KMOD_CTRL | KMOD_ALT | KMOD_GUI)) return false;
    return k >= 0x20 && k < 0x7F;
}

void key(int32_t sym, bool down) {
    push(ZAV_WIN_EVENT_KEYBOARD, ZAV_WIN_KEY_SYM_VALID | (down ? ZAV_WIN_KEY_DOWN : 0), 0, 0, sym);
}

void sendTilt() {
    State& s = St();
    zavEvtAccelerometerSetForces(0.5 * s.tilt[0], 0.5 * s.tilt[1], 1.0);
}

bool arrowTilt(SDL_Keycode k, bool down) {
    int axis, dir;
    switch (k) {
        case SDLK_LEFT: axis = 0, dir = -1; break;
        case SDLK_RIGHT: axis = 0, dir = 1; break;
        case SDLK_UP: axis = 1, dir = 1; break;
        case SDLK_DOWN: axis = 1, dir = -1; break;
        default: return false;
    }
    State& s = St();
    if (down) s.tilt[axis] = (int8_t)dir;
    else if (s.tilt[axis] == dir) s.tilt[axis] = 0;
    sendTilt();
    return true;
}

void keyEvent(const SDL_KeyboardEvent& e) {
    State& s = St();
    const bool down = e.type == SDL_KEYDOWN;
    if (down && e.repeat) return;
    const SDL_Scancode sc = e.keysym.scancode;
    if ((e.keysym.mod & KMOD_CTRL) || (!down && s.sent[sc] == 0 && s.pending != sc)) {
        if (arrowTilt(e.keysym.sym, down)) return;
    }
    if (down) {
        if (typesText(e.keysym.sym, e.keysym.mod)) {
            // Sent when its text arrives (SDL_TEXTINPUT follows), with that text as the symbol.
            s.pending = sc;
            return;
        }
        int32_t sym = specialSymbol(e.keysym.sym);
        if (!sym) sym = (int32_t)(((uint32_t)e.keysym.sym & 0xFFFF0000u) | 0xFFFFu);
        s.sent[sc] = sym;
        key(sym, true);
        return;
    }
    if (s.pending == sc) {  // no text came: the key's own character
        s.pending = SDL_SCANCODE_UNKNOWN;
        key(e.keysym.sym, true);
        key(e.keysym.sym, false);
        return;
    }
    if (s.sent[sc] == 0) return;
    key(s.sent[sc], false);
    s.sent[sc] = 0;
}

// Decodes UTF-8; malformed bytes are skipped.
int nextCodePoint(const unsigned char*& p) {
    while (*p) {
        unsigned c = *p++;
        if (c < 0x80) return (int)c;
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        if (extra < 0) continue;
        unsigned v = c & (0x3Fu >> extra);
        bool ok = true;
        for (int i = 0; i < extra; i++) {
            if ((*p & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            v = (v << 6) | (*p++ & 0x3Fu);
        }
        if (ok && v <= 0x10FFFF) return (int)v;
    }
    return -1;
}

void textEvent(const SDL_TextInputEvent& e) {
    State& s = St();
    const unsigned char* p = (const unsigned char*)e.text;
    for (int cp = nextCodePoint(p); cp >= 0; cp = nextCodePoint(p)) {
        if (s.pending != SDL_SCANCODE_UNKNOWN) {
            s.sent[s.pending] = cp;
            s.pending = SDL_SCANCODE_UNKNOWN;
            key(cp, true);
        } else {
            key(cp, true);
            key(cp, false);
        }
    }
}

int fingerId(SDL_TouchID device, SDL_FingerID finger, bool take) {
    Finger* f = St().fingers;
    for (int i = 0; i < 10; i++)
        if (f[i].used && f[i].device == device && f[i].finger == finger) return i + 1;
    if (!take) return -1;
    for (int i = 0; i < 10; i++)
        if (!f[i].used) {
            f[i] = Finger{device, finger, true};
            return i + 1;
        }
    return -1;  // more fingers than a tablet reports: ignored
}

void fingerEvent(const SDL_TouchFingerEvent& e) {
    SDL_Window* w = SDL_GetWindowFromID(e.windowID);
    int ww = 0, wh = 0;
    if (w) SDL_GetWindowSize(w, &ww, &wh);
    int id = fingerId(e.touchId, e.fingerId, e.type == SDL_FINGERDOWN);
    if (id < 0) return;
    bool inside = map((int)(e.x * (float)ww), (int)(e.y * (float)wh));
    if (e.type == SDL_FINGERUP) {
        St().fingers[id - 1].used = false;
        push(ZAV_WIN_EVENT_RELEASE, id, St().x, St().y);
    } else if (inside) {
        push(e.type == SDL_FINGERDOWN ? ZAV_WIN_EVENT_TOUCH : ZAV_WIN_EVENT_MOVE, id, St().x, St().y);
    }
}

void padAxis(const SDL_ControllerAxisEvent& e) {
    if (e.axis != SDL_CONTROLLER_AXIS_LEFTX && e.axis != SDL_CONTROLLER_AXIS_LEFTY) return;
    SDL_GameController* pad = SDL_GameControllerFromInstanceID(e.which);
    if (!pad) return;
    double x = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTX) / 32767.0;
    double y = SDL_GameControllerGetAxis(pad, SDL_CONTROLLER_AXIS_LEFTY) / 32767.0;
    // Stick right tilts right (x > 0); stick forward (up) tilts the top away (y > 0).
    zavEvtAccelerometerSetForces(x, -y, 1.0);
}

}  // namespace

void zavWinSdlInputStart(void) {
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return;  // no controllers: keys still tilt
    SDL_StartTextInput();
}

int zavWinSdlInputEvent(const SDL_Event* event) {
    State& s = St();
    switch (event->type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const SDL_MouseButtonEvent& b = event->button;
            if (b.which == SDL_TOUCH_MOUSEID) return 1;
            bool down = b.type == SDL_MOUSEBUTTONDOWN;
            bool inside = map(b.x, b.y);
            if (down && !inside) return 1;
            if (b.button == SDL_BUTTON_LEFT) {
                if (down == s.leftDown) return 1;
                s.leftDown = down;
                push(down ? ZAV_WIN_EVENT_TOUCH : ZAV_WIN_EVENT_RELEASE, 0, s.x, s.y);
                return 1;
            }
            int32_t bit = b.button == SDL_BUTTON_RIGHT ? ZAV_WIN_RIGHT_BUTTON
                          : b.button == SDL_BUTTON_MIDDLE ? ZAV_WIN_MIDDLE_BUTTON : 0;
            if (!bit) return 1;
            s.buttons = down ? (s.buttons | bit) : (s.buttons & ~bit);
            push(ZAV_WIN_EVENT_POINTER, pointerButtons(), s.x, s.y);
            return 1;
        }
        case SDL_MOUSEMOTION: {
            const SDL_MouseMotionEvent& m = event->motion;
            if (m.which == SDL_TOUCH_MOUSEID) return 1;
            if (!map(m.x, m.y)) return 1;
            if (s.leftDown)
                push(ZAV_WIN_EVENT_MOVE, 0, s.x, s.y);
            else
                push(ZAV_WIN_EVENT_POINTER, pointerButtons(), s.x, s.y);
            return 1;
        }
        case SDL_MOUSEWHEEL: {
            const SDL_MouseWheelEvent& w = event->wheel;
            if (w.which == SDL_TOUCH_MOUSEID || w.y == 0) return 1;
            int32_t steps = w.direction == SDL_MOUSEWHEEL_FLIPPED ? w.y : -w.y;
            push(ZAV_WIN_EVENT_POINTER, pointerButtons(), s.x, s.y, 0, steps);
            return 1;
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: fingerEvent(event->tfinger); return 1;
        case SDL_KEYDOWN:
        case SDL_KEYUP: keyEvent(event->key); return 1;
        case SDL_TEXTINPUT: textEvent(event->text); return 1;
        case SDL_CONTROLLERDEVICEADDED:
            if (!s.pad) s.pad = SDL_GameControllerOpen(event->cdevice.which);
            return 1;
        case SDL_CONTROLLERDEVICEREMOVED:
            if (s.pad && SDL_GameControllerFromInstanceID(event->cdevice.which) == s.pad) {
                SDL_GameControllerClose(s.pad);
                s.pad = nullptr;
                zavEvtAccelerometerSetForces(0, 0, 1.0);
            }
            return 1;
        case SDL_CONTROLLERAXISMOTION: padAxis(event->caxis); return 1;
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            key(ZAV_WIN_PAD_SYMBOL + event->cbutton.button, event->type == SDL_CONTROLLERBUTTONDOWN);
            return 1;
        default: return 0;
    }
}
