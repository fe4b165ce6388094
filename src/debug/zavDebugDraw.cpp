// Debug text drawn into a pixel buffer with the built-in font.
#include "debug/zavDebugDraw.h"

namespace {

// Draws text into a 16- or 32-bit pixel canvas, enlarging each font pixel to a square of s by s.
// zavDebugDrawText_internal walks the string, moves the position and turns backtick codes into
// changes of the Pen; drawGlyph picks each pixel's value from the Pen, and plot writes it. No code
// switches a mode off again, so a mode lasts until the end of the call.
struct Pen {
    uint32_t colour;
    bool colourMode = false;
    bool xorMode = false;
    bool inverse = false;
    bool opaque = false;
};

// Capitals do not count: "`xFF" sets colour 0 and then prints FF.
inline bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

void plot(const zavDebugCanvas* c, int32_t px, int32_t py, uint32_t value, bool xorMode) {
    // The pitch is in bytes, so the row is found before the cast to the pixel type.
    uint8_t* row = (uint8_t*)c->pixels + (intptr_t)py * c->pitch;
    if (c->is32Bit) {
        uint32_t* p = (uint32_t*)row + px;
        *p = xorMode ? *p ^ value : value;
    } else {
        uint16_t* p = (uint16_t*)row + px;
        *p = (uint16_t)(xorMode ? *p ^ value : value);
    }
}

void drawGlyph(const zavDebugCanvas* c, int32_t s, int32_t x, int32_t y, const uint8_t* glyph, const Pen& pen,
               uint32_t white, uint32_t black) {
    // Opaque text paints an eighth row, which has no glyph bits.
    int rows = pen.opaque ? 8 : 7;
    for (int r = 0; r < rows; r++) {
        uint32_t bits = r < 7 ? glyph[r] : 0;
        if (pen.inverse) bits = ~bits & 0x3F;
        for (int col = 0; col < 6; col++) {
            // Bit 0 is the leftmost column.
            bool set = (bits >> col) & 1;
            uint32_t value;
            bool xorPixel = false;
            // Inverse comes before the other modes and paints the whole cell: the background in
            // the pen colour, the strokes black.
            if (pen.inverse) {
                value = set ? pen.colour : black;
            } else if (set) {
                // Colour mode wins over xor when both are set.
                if (pen.colourMode) value = pen.colour;
                else if (pen.xorMode) value = pen.colour, xorPixel = true;
                else value = white;
            } else if (pen.opaque) {
                value = black;
            } else {
                continue;
            }
            for (int dy = 0; dy < s; dy++) {
                int32_t py = y + r * s + dy;
                // Clipping is done per pixel, because plot does no checks.
                if (py < 0 || py >= c->height) continue;
                for (int dx = 0; dx < s; dx++) {
                    int32_t px = x + col * s + dx;
                    if (px >= 0 && px < c->width) plot(c, px, py, value, xorPixel);
                }
            }
        }
    }
}

}  // namespace

ZAV_EXTERN_C_BEGIN

void zavDebugDrawText_internal(const zavDebugCanvas* c, int32_t s, int32_t x, int32_t y, const char* text,
                               int32_t wrap) {
    if (!text || !c || !c->pixels || !c->convertRGB || y < 0 || !*text) return;
    if (s < 1) s = 1;
    if (s > 40) s = 40;
    const int32_t w = c->width, h = c->height;
    if (y > h - 8 * s) return;
    Pen pen;
    pen.colour = c->is32Bit ? 0xFFFFFFFFu : 0xFFFFu;
    const uint32_t white = c->convertRGB(0xFFFFFF, c->context);
    const uint32_t black = c->convertRGB(0x000000, c->context);
    const int32_t x0 = x;
    for (const char* p = text; *p && y < h - 7 * s; p++) {
        char ch = *p;
        if (ch == '\n') {
            y += 9 * s;
            x = x0;
            continue;
        }
        if (ch == '\t') {
            int32_t step = 32 * s;
            // Tab stops count from the canvas edge, not from x0. At scale 1, x = 40 moves to 64; x
            // = -5 gives q = -1 and moves to 0.
            int32_t q = x / step;
            if (x < 0 && x % step != 0) q--;  // round toward minus infinity
            x = (q + 1) * step;
            continue;
        }
        if (ch == '\r') continue;
        if (ch == '`') {
            char k = p[1];
            if (k == 'x') {
                p += 2;
                uint32_t rgb = 0;
                int n = 0;
                // Takes up to six digits; fewer fill the low end, so "`xff" is 0x0000FF.
                for (; n < 6 && isHexDigit(*p); n++, p++) rgb = rgb * 16 + (uint32_t)(*p <= '9' ? *p - '0' : *p - 'a' + 10);
                p--;  // the loop's step moves past the last digit
                pen.colour = c->convertRGB(rgb, c->context);
                pen.colourMode = true;
                continue;
            }
            // With any other letter the backtick itself is drawn as a character.
            if (k == '1' || k == 'a' || k == 'i' || k == 's') {
                p++;
                if (k == '1') {
                    pen.colour = c->is32Bit ? 0xFFFFFFFFu : 0xFFFFu;
                    pen.colourMode = true;
                } else if (k == 'a') {
                    pen.opaque = true;
                    pen.colourMode = true;
                } else if (k == 'i') {
                    pen.inverse = true;
                } else {
                    pen.xorMode = true;
                }
                continue;
            }
        }
        // Wrapped lines start 2 pixels right of x0, while a newline returns to x0 itself.
        if (wrap && x > w - 8 * s) {
            y += 9 * s;
            x = x0 + 2;
        }
        if (y <= h - 9 * s) {
            unsigned code = (unsigned char)ch;
            // Codes from 128 up use glyph 0. A character that does not fit across the canvas is
            // skipped, but x still advances, so text starting left of the edge keeps its spacing.
            if (x >= 0 && x <= w - 6 * s) drawGlyph(c, s, x, y, g_FontBasicData[code < 128 ? code : 0], pen, white, black);
            x += 6 * s;
        }
    }
}

ZAV_EXTERN_C_END
