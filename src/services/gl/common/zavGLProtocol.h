// The GL command stream between the client libraries (in the runtime's
// process, 32-bit) and zav-gl-renderer (native, 64-bit): one shared memory
// block (a memfd mapped by both) and a socket pair that carries the doorbell.
//
// The client writes commands into the command area and large data into the
// bulk area, then sends one ZglKick; the renderer runs every command, writes
// the reply of the last one (if it asked for one) into the reply area and
// answers with one ZglAck. A batch that ends with the swap of a window
// surface is answered twice: on the socket once the commands have run
// (framePending set: the command and bulk areas are free again and the
// client goes on), and on the frame socket once the frame is in the frame
// area (a second ZglAck with the frame's place and size). Frames of up to
// half the frame area take its two halves in turn, larger ones all of it; the
// client sends a swap only when the half it takes has been posted. Every command is
//     word 0  opcode           word 1  length in bytes (header included, multiple of 4)
//     argument words (32-bit; floats as their bits)      then blobs
// and a blob is one length word, then the bytes padded to a word:
//     0xFFFFFFFF          a null pointer
//     0x80000000 | n      n bytes in the bulk area, at the offset in the next word
//     n                   n bytes inline
// The renderer trusts none of it: see renderer/zavGLDecoder.cpp.
#ifndef ZAV_GL_PROTOCOL_H
#define ZAV_GL_PROTOCOL_H

#include <stdint.h>

#define ZGL_MAGIC 0x5A474C31u /* "ZGL1" */

enum {
    ZGL_HEADER_BYTES = 4096,
    ZGL_COMMAND_BYTES = 8 << 20,
    ZGL_BULK_BYTES = 56 << 20,
    ZGL_REPLY_BYTES = 32 << 20,
    ZGL_FRAME_BYTES = 32 << 20,
    ZGL_OFFSET_COMMAND = ZGL_HEADER_BYTES,
    ZGL_OFFSET_BULK = ZGL_OFFSET_COMMAND + ZGL_COMMAND_BYTES,
    ZGL_OFFSET_REPLY = ZGL_OFFSET_BULK + ZGL_BULK_BYTES,
    ZGL_OFFSET_FRAME = ZGL_OFFSET_REPLY + ZGL_REPLY_BYTES,
    ZGL_SHARED_BYTES = ZGL_OFFSET_FRAME + ZGL_FRAME_BYTES,
    // Blobs at least this long go to the bulk area.
    ZGL_BULK_THRESHOLD = 16384,
};

#define ZGL_BLOB_NULL 0xFFFFFFFFu
#define ZGL_BLOB_BULK 0x80000000u

// The first bytes of the shared block, written by the client at start.
struct ZglSharedHeader {
    uint32_t magic;
    uint32_t totalBytes;
};

// Client to renderer: run the commands written since the last kick.
struct ZglKick {
    uint32_t commandBytes;
    uint32_t bulkBytes;
};

// Renderer to client.
enum { ZGL_ACK_OK = 0, ZGL_ACK_LOST = 1 };
struct ZglAck {
    uint32_t status;      // ZGL_ACK_OK, or ZGL_ACK_LOST once the stream was refused
    uint32_t value;       // result of the last command
    uint32_t replyBytes;  // bytes written to the reply area
    uint32_t eglError;    // EGL error of the last EGL command (0x3000 when none)
    // A frame read back at a swap: its place in the frame area, size and pitch.
    uint32_t frameWidth, frameHeight, framePitch;
    uint32_t commands;  // commands run in this batch
    // Set when a second ZglAck follows with the frame of the batch's final swap.
    uint32_t framePending;
    uint32_t frameOffset;  // of the frame, from the start of the frame area

};

// Pixel-store state both sides mirror (it decides how many bytes an image has).
struct ZglPixelStore {
    int32_t unpackAlignment;
    int32_t packAlignment;
};

#endif
