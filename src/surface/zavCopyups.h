// Pixel conversion and rotated, scaled copies between surface descriptions.
#ifndef ZAV_SURFACE_COPYUPS_H
#define ZAV_SURFACE_COPYUPS_H

#include "surface/zavSurface.h"

ZAV_EXTERN_C_BEGIN

// Colour of a pixel as 8-bit channels (low bits zero); a type with neither
// channel order leaves the outputs unchanged.
void zavCopyupGetRGB(uint32_t type, uint32_t pixel, int32_t* r, int32_t* g, int32_t* b);
// The pixel value of a colour in a type (0 for an unknown type).
uint32_t zavCopyupConvertRGB(uint32_t type, int32_t r, int32_t g, int32_t b);

// Fast path first, else the generic path. Descriptions with an unknown pixel
// type, a size below 1, or a pitch too small for the width copy nothing.
void zavDoCopyup(const zavSurfaceInfo* src, const zavSurfaceInfo* dst, int32_t direction);
// Every type pair, every direction, nearest-neighbour scaling.
void zavDoCopyupGeneric(const zavSurfaceInfo* src, const zavSurfaceInfo* dst, int32_t direction);
// The fast paths: RGB565 to RGB8888 or BGR8888 and RGB8888 to RGB565, any
// direction, no scaling. 0 when it copied, 1 when no fast path applies.
int32_t zavDoCopyup_platform(const zavSurfaceInfo* src, const zavSurfaceInfo* dst, int32_t direction);
// The source rectangle to where it lands after rotation; x = -1 is the whole
// surface, width or height 0 nothing. The rectangle is clipped to the source;
// a destination too small for it copies nothing.
void zavDoCopyupSubRect(const zavSurfaceInfo* src, const zavSurfaceInfo* dst, int32_t direction, int32_t x, int32_t y,
                        int32_t width, int32_t height);
// Everything except the rectangle, as four sub-rectangles.
void zavDoCopyupSubRectInvert(const zavSurfaceInfo* src, const zavSurfaceInfo* dst, int32_t direction, int32_t x,
                              int32_t y, int32_t width, int32_t height);

ZAV_EXTERN_C_END

#endif
