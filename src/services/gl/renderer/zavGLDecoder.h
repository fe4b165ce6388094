// The renderer's side of the GL stream: runs the commands of one batch on
// the machine's GL through EGL. The stream comes from another process and is
// not trusted: every command, count, size and offset is checked; a stream
// that breaks the protocol loses every context (the batch is answered with
// ZGL_ACK_LOST), a call the GL would refuse records a GL error.
#ifndef ZAV_GL_DECODER_H
#define ZAV_GL_DECODER_H

#include <stddef.h>
#include <stdint.h>

#include "services/gl/common/zavGLProtocol.h"

struct ZglRenderer;

// The shared block must be ZGL_SHARED_BYTES long. Null when EGL cannot start.
ZglRenderer* zglRendererCreate(uint8_t* shared);
void zglRendererDestroy(ZglRenderer* r);
// Runs one batch and fills the answer.
void zglRendererRun(ZglRenderer* r, const ZglKick* kick, ZglAck* ack);
// With frames deferred (the renderer program), a batch ending with a window
// surface's swap is answered before its frame is read back (framePending);
// zglRendererFinishFrame then reads it into the frame area and fills the
// second answer. Without, the frame is in the batch's own answer.
void zglRendererDeferFrames(ZglRenderer* r, bool defer);
void zglRendererFinishFrame(ZglRenderer* r, ZglAck* ack);
// For the fuzz target: forgets a refusal, so that one renderer serves many inputs.
void zglRendererForgetLost(ZglRenderer* r);
// The first refusal's reason (for the renderer's one diagnostic line), or null.
const char* zglRendererLostReason(ZglRenderer* r);

#endif
