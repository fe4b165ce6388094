// Dialogs in the sdl window: prompts ("zavOSReadString") as a text-entry
// box, error messages as a message box.
//
// While the backend runs it answers the dialog service's "show" requests in
// place of the headless responder: the dialog is queued and drawn over the
// application's picture (its title and text, for a prompt the typed text
// with a caret, its buttons), and the answer is delivered to the writer once
// the user gives it. A message dialog goes to the headless responder instead
// when the dialog policy was chosen (profile or ZAV_DIALOG_POLICY), so runs
// that set it stay unattended; so does every other request.
//   typing         (prompt) the text (UTF-8), within what one answer can carry
//   Backspace      (prompt) removes the last character (a whole UTF-8 sequence)
//   Enter          answers the first button (a prompt's Ok, with the typed text)
//   Escape         answers the last button (a prompt's Cancel: the application gets null)
//   a click        answers the button clicked
//   closing        answers the last button; the window stays (a second close quits)
// The dialog is modal: keys, text and presses go to it, not the application
// (releases still do, so no key or touch is left held).
#include <stdio.h>
#include <string.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "debug/zavDebugDraw.h"
#include "services/pps/zavPps.h"
#include "services/profile/zavProfile.h"
#include "services/window/backends/zavWindowSdl.h"

namespace {

// A close that answered the dialog is followed by SDL's quit for the last
// window; that quit belongs to the close and is dropped.
const uint32_t kQuitAfterCloseMs = 1000;
const int kScale = 2;  // font scale: 12 x 14 pixels a character
const size_t kMaxButtons = 4;  // the window shows a request's first four buttons

struct Dialog {
    zavPpsReplyTicket ticket;
    bool prompt = false;  // has an input field
    std::string id, title, text, input;
    std::vector<std::string> buttons;  // at least one
};

struct DialogState {
    std::mutex mutex;
    bool open = false;  // the backend runs and answers dialogs
    std::deque<Dialog> queue;
    // Where the buttons and the field were drawn (SDL thread only).
    std::vector<SDL_Rect> buttons;
    SDL_Rect field = {0, 0, 0, 0};
    uint32_t cancelledByClose = 0;  // SDL ticks of the close that cancelled, 0 none
};

DialogState& P() {
    static DialogState* p = new DialogState;
    return *p;
}

void say(const std::string& text) { fputs(text.c_str(), stderr); }

std::string field(zavPpsDecoder* d, const char* name) {
    const char* v = nullptr;
    return zavPpsDecoderGetString(d, name, &v) == ZAV_OK && v ? v : "";
}

// The request's dialog when it is one (msg "show" with dat.desc_obj); a
// prompt has an input field. Buttons are labels or objects with a label; a
// prompt always has two (Ok, Cancel unless labelled), a message at least one
// (Ok when it has none). The decoder is left at its top either way.
bool readDialog(zavPpsDecoder* m, Dialog* out) {
    const char* msg = nullptr;
    if (zavPpsDecoderGetString(m, "msg", &msg) != ZAV_OK || strcmp(msg, "show") != 0) return false;
    out->id = field(m, "id");
    if (zavPpsDecoderPush(m, "dat") != ZAV_OK) return false;
    bool dialog = false;
    if (zavPpsDecoderPush(m, "desc_obj") == ZAV_OK) {
        dialog = true;
        out->prompt = zavPpsDecoderType(m, "inputField") == ZAV_PPS_STRING;
        out->text = field(m, "messageText");
        out->title = field(m, "titleText");
        out->input = field(m, "inputField");
        if (zavPpsDecoderPush(m, "buttons") == ZAV_OK) {
            for (int i = 0; i < zavPpsDecoderLength(m) && out->buttons.size() < kMaxButtons; i++) {
                char index[12];
                snprintf(index, sizeof index, "%d", i);
                std::string label = field(m, index);
                if (label.empty() && zavPpsDecoderPush(m, index) == ZAV_OK) {
                    label = field(m, "label");
                    zavPpsDecoderPop(m);
                }
                out->buttons.push_back(label);
            }
            zavPpsDecoderPop(m);
        }
        zavPpsDecoderPop(m);
    }
    zavPpsDecoderPop(m);
    if (out->prompt) out->buttons.resize(2);
    const char* fallback[2] = {"Ok", "Cancel"};
    if (out->buttons.empty()) out->buttons.push_back("");
    for (size_t i = 0; i < out->buttons.size(); i++)
        if (out->buttons[i].empty()) out->buttons[i] = out->prompt ? fallback[i] : i ? "?" : "Ok";
    return dialog;
}

int32_t lastButton(const Dialog& p) { return (int32_t)p.buttons.size() - 1; }

// Whether an answer with this input fits what the reader takes whole.
bool fits(const Dialog& p) {
    zavPpsEncoder e;
    zavPpsEncoderInit(&e);
    bool whole = zavPpsDialogAnswer(&e, p.id.c_str(), 0, p.input.c_str()) == p.input.size() && zavPpsEncoderBuffer(&e);
    zavPpsEncoderCleanup(&e);
    return whole;
}

void deliver(const Dialog& p, int32_t selected) {
    zavPpsEncoder e;
    zavPpsEncoderInit(&e);
    zavPpsDialogAnswer(&e, p.id.c_str(), selected, p.prompt ? p.input.c_str() : nullptr);
    if (zavPpsEncoderBuffer(&e)) zavPpsReplyDeliver(p.ticket, zavPpsEncoderBuffer(&e), zavPpsEncoderLength(&e));
    zavPpsEncoderCleanup(&e);
    say("==== dialog answered in the window: " + p.buttons[(size_t)selected] + " ====\n");
}

// Answers the dialog on top with a button, -1 the last; the SDL thread. The
// lock is held.
void answerFront(DialogState& s, int32_t selected) {
    if (s.queue.empty()) return;
    Dialog p = s.queue.front();
    s.queue.pop_front();
    deliver(p, selected < 0 || selected > lastButton(p) ? lastButton(p) : selected);
}

int windowResponder(const char* path, zavPpsDecoder* message, zavPpsEncoder* reply, void* user) {
    Dialog p;
    if (!readDialog(message, &p) || (!p.prompt && zavProfileGet()->dialogPolicySet))
        return zavPpsDialogPolicyResponder(path, message, reply, user);
    DialogState& s = P();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.open) return zavPpsDialogPolicyResponder(path, message, reply, user);
        p.ticket = zavPpsReplyLater();
        if (!p.ticket) return zavPpsDialogPolicyResponder(path, message, reply, user);
        s.queue.push_back(p);
    }
    std::string block = "==== dialog: " + (p.title.empty() ? std::string("(no title)") : p.title) + " ====\n";
    block += p.text;
    if (p.text.empty() || block.back() != '\n') block += '\n';
    if (p.prompt) block += "input: " + p.input + "\n";
    block += "==== buttons:";
    for (const std::string& b : p.buttons) block += " [" + b + "]";
    block += " -> asked in the window ====\n";
    say(block);
    zavWinSdlRedraw();
    return 0;
}

// ---- drawing ---------------------------------------------------------------

// Decodes one UTF-8 character (malformed bytes count as one each).
uint32_t nextChar(const std::string& t, size_t& i) {
    unsigned c = (unsigned char)t[i++];
    if (c < 0x80) return c;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t v = c & (0x3Fu >> extra);
    for (int k = 0; k < extra && i < t.size() && ((unsigned char)t[i] & 0xC0) == 0x80; k++)
        v = (v << 6) | ((unsigned char)t[i++] & 0x3Fu);
    return extra ? v : 0xFFFD;
}

// The characters of a text as the font can draw them: ASCII as it is, a tab
// as a space, anything else as '?'.
std::vector<uint8_t> glyphs(const std::string& t) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < t.size();) {
        uint32_t c = nextChar(t, i);
        if (c == '\t') c = ' ';
        if (c == '\n') out.push_back('\n');
        else out.push_back(c >= 0x20 && c < 0x7F ? (uint8_t)c : '?');
    }
    return out;
}

void drawGlyphs(SDL_Surface* target, int x, int y, const std::vector<uint8_t>& text, size_t from, size_t count,
                Uint32 colour) {
    for (size_t k = 0; k < count && from + k < text.size(); k++) {
        const uint8_t* glyph = g_FontBasicData[text[from + k] & 0x7F];
        for (int row = 0; row < 7; row++)
            for (int col = 0; col < 6; col++) {
                if (!((glyph[row] >> col) & 1)) continue;
                int run = 1;
                while (col + run < 6 && ((glyph[row] >> (col + run)) & 1)) run++;
                SDL_Rect r = {x + (int)k * 6 * kScale + col * kScale, y + row * kScale, run * kScale, kScale};
                SDL_FillRect(target, &r, colour);
                col += run - 1;
            }
    }
}

// The message split into lines of at most `width` characters.
std::vector<std::vector<uint8_t>> wrapped(const std::string& text, size_t width) {
    std::vector<std::vector<uint8_t>> lines(1);
    for (uint8_t c : glyphs(text)) {
        if (c == '\n') {
            lines.emplace_back();
            continue;
        }
        if (lines.back().size() >= width) lines.emplace_back();
        lines.back().push_back(c);
    }
    return lines;
}

void frame(SDL_Surface* target, const SDL_Rect& r, Uint32 fill, Uint32 edge) {
    SDL_FillRect(target, &r, edge);
    SDL_Rect in = {r.x + 2, r.y + 2, r.w - 4, r.h - 4};
    SDL_FillRect(target, &in, fill);
}

}  // namespace

void zavWinSdlPromptStart(void) {
    DialogState& s = P();
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.open = true;
        s.cancelledByClose = 0;
    }
    zavPpsSetResponder(ZAV_PPS_DIALOG_PATH, windowResponder, nullptr);
}

void zavWinSdlPromptStop(void) {
    zavPpsSetResponder(ZAV_PPS_DIALOG_PATH, zavPpsDialogPolicyResponder, nullptr);
    DialogState& s = P();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.open = false;
    // Nobody is left to type: what is still asked is cancelled.
    while (!s.queue.empty()) answerFront(s, -1);
}

int zavWinSdlPromptShowing(void) {
    DialogState& s = P();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.queue.empty() ? 0 : 1;
}

int zavWinSdlPromptTick(void) {
    DialogState& s = P();
    std::lock_guard<std::mutex> lock(s.mutex);
    int dropped = 0;
    // A writer that stopped waiting (its application quit) has its dialog taken away.
    while (!s.queue.empty() && !zavPpsReplyWaiting(s.queue.front().ticket)) {
        s.queue.pop_front();
        dropped = 1;
    }
    return dropped;
}

void zavWinSdlPromptDraw(SDL_Surface* target) {
    DialogState& s = P();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.queue.empty()) return;
    const Dialog& p = s.queue.front();
    const int cw = 6 * kScale, lh = 8 * kScale + 4, pad = 12;
    int w = target->w - 40 < 560 ? target->w - 40 : 560;
    if (w < 8 * cw) w = 8 * cw;
    const size_t columns = (size_t)((w - 2 * pad) / cw);
    std::vector<std::vector<uint8_t>> lines;
    if (!p.title.empty()) lines.push_back(glyphs(p.title.substr(0, columns)));
    for (auto& l : wrapped(p.text, columns)) lines.push_back(l);
    while (lines.size() > 8) lines.pop_back();  // a long message is cut to what the box holds
    const int fieldRows = p.prompt ? 4 + lh + 8 : 0;
    const int h = pad + (int)lines.size() * lh + fieldRows + 12 + lh + 8 + pad;
    SDL_Rect box = {(target->w - w) / 2, (target->h - h) / 2, w, h};
    const Uint32 white = SDL_MapRGB(target->format, 255, 255, 255), black = SDL_MapRGB(target->format, 0, 0, 0);
    const Uint32 panel = SDL_MapRGB(target->format, 44, 48, 60), edge = SDL_MapRGB(target->format, 190, 200, 220);
    frame(target, box, panel, edge);
    int y = box.y + pad;
    for (const auto& l : lines) {
        drawGlyphs(target, box.x + pad, y, l, 0, l.size(), white);
        y += lh;
    }
    if (p.prompt) {
        // The field shows the end of the typed text, the caret after it.
        s.field = {box.x + pad, y + 4, w - 2 * pad, lh + 8};
        frame(target, s.field, white, edge);
        std::vector<uint8_t> typed = glyphs(p.input);
        const size_t fits = (size_t)((s.field.w - 16) / cw) - 1;
        const size_t from = typed.size() > fits ? typed.size() - fits : 0;
        drawGlyphs(target, s.field.x + 6, s.field.y + 6, typed, from, fits, black);
        SDL_Rect caret = {s.field.x + 6 + (int)(typed.size() - from) * cw + 1, s.field.y + 4, kScale, lh};
        SDL_FillRect(target, &caret, black);
        y = s.field.y + s.field.h;
    }
    y += 12;
    // Buttons right-aligned, the first (Enter) marked; labels are cut so
    // that all of them fit the box.
    const size_t n = p.buttons.size();
    const int share = (w - 2 * pad - 10 * (int)(n - 1)) / (int)n;
    const size_t most = share > 24 + cw ? (size_t)((share - 24) / cw) : 1;
    s.buttons.assign(n, SDL_Rect{0, 0, 0, 0});
    int right = box.x + w - pad;
    for (size_t i = n; i-- > 0;) {
        std::vector<uint8_t> label = glyphs(p.buttons[i]);
        if (label.size() > 12) label.resize(12);
        if (label.size() > most) label.resize(most);
        int bw = (int)label.size() * cw + 24;
        s.buttons[i] = {right - bw, y, bw, lh + 8};
        frame(target, s.buttons[i], i == 0 ? SDL_MapRGB(target->format, 70, 110, 200) : panel, edge);
        drawGlyphs(target, s.buttons[i].x + 12, y + 6, label, 0, label.size(), white);
        right -= bw + 10;
    }
    std::vector<uint8_t> hint = glyphs("Enter / Esc");
    if (box.x + pad + (int)hint.size() * cw < right) drawGlyphs(target, box.x + pad, y + 6, hint, 0, hint.size(), edge);
    if (p.prompt) SDL_SetTextInputRect(&s.field);
}

namespace {

// 0 the event is not the dialog's; 1 it is; 2 it is and changed what is shown.
int dialogEvent(const SDL_Event* e) {
    DialogState& s = P();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (e->type == SDL_QUIT && s.cancelledByClose) {
        bool belongs = SDL_GetTicks() - s.cancelledByClose < kQuitAfterCloseMs;
        s.cancelledByClose = 0;
        if (belongs) return 1;
    }
    if (s.queue.empty()) return 0;
    Dialog& p = s.queue.front();
    switch (e->type) {
        case SDL_WINDOWEVENT:
            if (e->window.event != SDL_WINDOWEVENT_CLOSE) return 0;
            answerFront(s, -1);
            s.cancelledByClose = SDL_GetTicks() ? SDL_GetTicks() : 1;
            break;
        case SDL_TEXTINPUT: {
            if (!p.prompt) return 1;
            Dialog longer = p;
            longer.input += e->text.text;
            // Only what one answer can carry whole is taken.
            if (fits(longer)) p.input = longer.input;
            break;
        }
        case SDL_TEXTEDITING: return 1;  // an input method's composition: its result comes as text
        case SDL_KEYDOWN:
            switch (e->key.keysym.sym) {
                case SDLK_RETURN:
                case SDLK_KP_ENTER: answerFront(s, 0); break;
                case SDLK_ESCAPE: answerFront(s, -1); break;
                case SDLK_BACKSPACE:
                    if (!p.prompt) return 1;
                    while (!p.input.empty() && ((unsigned char)p.input.back() & 0xC0) == 0x80) p.input.pop_back();
                    if (!p.input.empty()) p.input.pop_back();
                    break;
                default: return 1;
            }
            break;
        case SDL_MOUSEBUTTONDOWN: {
            if (e->button.button != SDL_BUTTON_LEFT) return 1;
            SDL_Point at = {e->button.x, e->button.y};
            size_t i = 0;
            while (i < s.buttons.size() && i < p.buttons.size() && !SDL_PointInRect(&at, &s.buttons[i])) i++;
            if (i == s.buttons.size() || i == p.buttons.size()) return 1;
            answerFront(s, (int32_t)i);
            break;
        }
        case SDL_MOUSEMOTION:
        case SDL_MOUSEWHEEL:
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_CONTROLLERBUTTONDOWN: return 1;
        default: return 0;  // releases and everything else go on as usual
    }
    return 2;
}

}  // namespace

int zavWinSdlPromptEvent(const SDL_Event* e) {
    int used = dialogEvent(e);
    if (used == 2) zavWinSdlRedraw();
    return used != 0;
}
