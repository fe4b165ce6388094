// The renderer's decoder on the machine's GL (EGL surfaceless): streams that
// break the protocol lose the contexts, calls the GL must not make are
// refused with a GL error, and nothing is read outside the shared block.
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <GLES2/gl2.h>

#include <functional>

#include "services/gl/renderer/zavGLDecoder.h"
#include "zglStream.h"

// Mesa keeps allocations until the process ends.
extern "C" const char* __asan_default_options() { return "detect_leaks=0:allocator_may_return_null=1"; }

namespace {

// Plays the client's side against a real renderer in the same process. A test writes commands into
// a ZglStream, run() places them in the shared block and has the renderer work through them, and
// the answer comes back as an ack, with replies and frames left in the block at their own offsets.
// One block and one renderer serve the whole suite, so contexts, names and settings outlast a
// test: SetUp clears the lost state, and current() gives a test a context and surface of its own.
class Decoder : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        block = new ZglSharedBlock();
        // The renderer works on the block's memory directly, so the block has to exist before it
        // and is deleted after it.
        renderer = zglRendererCreate(block->p);
    }
    static void TearDownTestSuite() {
        zglRendererDestroy(renderer);
        delete block;
    }
    void SetUp() override {
        // Without a display the renderer is null; failing here keeps gtest from running the test
        // body, which would use it.
        ASSERT_NE(renderer, nullptr) << "no EGL display on the surfaceless platform";
        zglRendererForgetLost(renderer);
    }
    // Returns when the batch has been answered. Replies and frames stay in the shared block, so
    // read them before the next run, which may write over them.
    ZglAck run(const ZglStream& s) {
        ZglKick k = s.place(block->p);
        ZglAck ack;
        zglRendererRun(renderer, &k, &ack);
        return ack;
    }
    // A context of its own, current on a 16 x 16 surface (of a configuration
    // with 8-bit channels and alpha, else the first one the GL offers).
    void current(bool rgba8 = false) {
        // Counts on across tests because the renderer outlives them and names must not repeat. The
        // first call makes context 0x2001 and surface 0x6001.
        static uint32_t id = 0x2000;
        const EGLint any[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
        const EGLint eight[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
        const EGLint* attribs = rgba8 ? eight : any;
        const uint32_t attribBytes = rgba8 ? sizeof eight : sizeof any;
        ZglStream s;
        s.cmd(ZGL_OP_eglInitialize, {});
        s.begin(ZGL_OP_eglChooseConfig).w(1).w(1).blob(attribs, attribBytes).end();
        ZglAck ack = run(s);
        ASSERT_EQ(ack.status, (uint32_t)ZGL_ACK_OK);
        uint32_t reply[4];
        // In the reply, word 1 is the number of configurations found and word 3 the configuration
        // itself.
        memcpy(reply, block->p + ZGL_OFFSET_REPLY, sizeof reply);
        ASSERT_EQ(reply[1], 1u) << "configs found";
        uint32_t config = reply[3];
        ++id;
        surface = 0x4000 + id;
        // Needs a second batch, because the configuration is known only once the first has been
        // answered.
        ZglStream t;
        t.cmd(ZGL_OP_eglCreateWindowSurface, {0x4000 + id, config, 16, 16});
        t.cmd(ZGL_OP_eglCreateContext, {id, config, 0, 2});
        t.cmd(ZGL_OP_eglMakeCurrent, {id, 0x4000 + id, 0x4000 + id});
        ack = run(t);
        ASSERT_EQ(ack.status, (uint32_t)ZGL_ACK_OK);
        // The ack's value is the result of the last command in the batch, here eglMakeCurrent.
        ASSERT_EQ(ack.value, 1u) << std::hex << ack.eglError;
    }
    static ZglSharedBlock* block;
    static ZglRenderer* renderer;
    // The name of the surface made by the latest current(), for swaps and resizes.
    uint32_t surface = 0;
};
ZglSharedBlock* Decoder::block;
ZglRenderer* Decoder::renderer;

// Three vertices of two floats, 24 bytes. Tests that send only the first 8 bytes supply a single
// vertex.
const float kTriangle[] = {0, 0, 1, 0, 0, 1};

struct Case {
    const char* name;
    std::function<void(ZglStream&)> write;
};

TEST_F(Decoder, StreamsThatBreakTheProtocolLoseTheContexts) {
    current();
    static const uint8_t pixels[16] = {};
    static const EGLint unended[] = {EGL_RED_SIZE, 8};
    // A command starts with its opcode and its length in bytes, header included. So a length of 4
    // does not even cover the header, 10 is not a whole number of words, and 64 runs past the 12
    // bytes written.
    const Case cases[] = {
        {"header shorter than a command", [](ZglStream& s) { s.w(ZGL_OP_glClear).w(4); }},
        {"length not a multiple of 4", [](ZglStream& s) { s.w(ZGL_OP_glClear).w(10).w(0).w(0); }},
        {"length past the batch", [](ZglStream& s) { s.w(ZGL_OP_glClear).w(64).w(0); }},
        {"unknown command", [](ZglStream& s) { s.cmd(9999, {}); }},
        {"argument words missing", [](ZglStream& s) { s.cmd(ZGL_OP_glClear, {}); }},
        {"inline data past the command",
         [](ZglStream& s) { s.begin(ZGL_OP_glBufferData).w(GL_ARRAY_BUFFER).w(16).w(GL_STATIC_DRAW).w(400).end(); }},
        {"bulk data past the bulk area",
         [](ZglStream& s) {
             s.begin(ZGL_OP_glBufferData).w(GL_ARRAY_BUFFER).w(16).w(GL_STATIC_DRAW).w(ZGL_BLOB_BULK | 16)
                 .w(1u << 30).end();
         }},
        {"texture data shorter than the image",
         [](ZglStream& s) {
             // A 4 x 4 RGBA image with a byte per channel takes 64 bytes, and only 16 are sent.
             s.begin(ZGL_OP_glTexImage2D).w(GL_TEXTURE_2D).w(0).w(GL_RGBA).w(4).w(4).w(0).w(GL_RGBA)
                 .w(GL_UNSIGNED_BYTE).blob(pixels, sizeof pixels).end();
         }},
        {"a call the client answers itself", [](ZglStream& s) { s.cmd(ZGL_OP_glGenTextures, {1}); }},
        {"more names deleted than sent",
         [](ZglStream& s) {
             // Four names would take 16 bytes; the data holds one name in 4.
             uint32_t one = 1;
             s.begin(ZGL_OP_glDeleteTextures).w(4).blob(&one, 4).end();
         }},
        {"config attributes without an end",
         [](ZglStream& s) { s.begin(ZGL_OP_eglChooseConfig).w(1).w(1).blob(unended, sizeof unended).end(); }},
        {"an array slot that does not exist",
         [](ZglStream& s) {
             // The 24 bytes of data are in order, so only the slot number can be the reason for
             // losing the contexts.
             s.begin(ZGL_OP_zglClientArray).w(99).w(2).w(GL_FLOAT).w(0).w(0).w(0).blob(kTriangle, 24).end();
         }},
        {"shader strings past their data",
         [](ZglStream& s) {
             uint32_t one[2] = {40, 0};
             s.begin(ZGL_OP_glShaderSource).w(1).w(2).blob(one, 8).end();
         }},
        {"an object name made twice",
         [](ZglStream& s) { s.cmd(ZGL_OP_glCreateProgram, {77}).cmd(ZGL_OP_glCreateProgram, {77}); }},
        {"reply size other than the call's",
         [](ZglStream& s) { s.cmd(ZGL_OP_glGetIntegerv, {GL_VIEWPORT, 4}); }},
    };
    for (const Case& c : cases) {
        // Starts each case from a renderer that is not lost; otherwise the loss from the case
        // before would make this one pass whatever its stream did.
        zglRendererForgetLost(renderer);
        ZglStream s;
        c.write(s);
        ZglAck ack = run(s);
        EXPECT_EQ(ack.status, (uint32_t)ZGL_ACK_LOST) << c.name;
        // Lost stays lost: the next batch is refused too.
        EXPECT_EQ(run(ZglStream().cmd(ZGL_OP_glGetError, {})).status, (uint32_t)ZGL_ACK_LOST) << c.name;
    }
    zglRendererForgetLost(renderer);
    // Built by hand instead of with place(), to claim 4 bytes more than the command area holds.
    ZglKick tooLong = {ZGL_COMMAND_BYTES + 4, 0};
    ZglAck ack;
    zglRendererRun(renderer, &tooLong, &ack);
    EXPECT_EQ(ack.status, (uint32_t)ZGL_ACK_LOST) << "batch longer than the command area";
}

struct ErrorCase {
    const char* name;
    std::function<void(ZglStream&)> write;
    uint32_t error;
};

// These streams are well formed, so the batch is answered with ZGL_ACK_OK and the contexts live
// on. Only the one call is refused, and the application learns of it through glGetError.
TEST_F(Decoder, CallsTheGLMustNotMakeGiveAGLError) {
    current();
    // With three vertices supplied, the indices 0 to 2 are valid and 7 is past the end.
    static const uint16_t inside[] = {0, 1, 2}, outside[] = {0, 1, 7};
    static const uint8_t pixels[64] = {};
    const ErrorCase cases[] = {
        {"an image format the stream does not size",
         [](ZglStream& s) {
             s.begin(ZGL_OP_glTexImage2D).w(GL_TEXTURE_2D).w(0).w(GL_RGBA).w(4).w(4).w(0).w(0x9999)
                 .w(GL_UNSIGNED_BYTE).blob(pixels, sizeof pixels).end();
         },
         GL_INVALID_ENUM},
        {"a draw past the application's array",
         [](ZglStream& s) {
             s.cmd(ZGL_OP_glEnableVertexAttribArray, {0});
             // Only one vertex of 8 bytes is supplied, while drawing three needs 24.
             s.begin(ZGL_OP_zglClientArray).w(0).w(2).w(GL_FLOAT).w(0).w(0).w(0).blob(kTriangle, 8).end();
             s.cmd(ZGL_OP_glDrawArrays, {GL_TRIANGLES, 0, 3});
         },
         GL_INVALID_OPERATION},
        {"a draw past a buffer object",
         [](ZglStream& s) {
             s.cmd(ZGL_OP_glBindBuffer, {GL_ARRAY_BUFFER, 5});
             s.begin(ZGL_OP_glBufferData).w(GL_ARRAY_BUFFER).w(8).w(GL_STATIC_DRAW).blob(kTriangle, 8).end();
             s.cmd(ZGL_OP_glVertexAttribPointer, {0, 2, GL_FLOAT, 0, 0, 0, 0});
             s.cmd(ZGL_OP_glEnableVertexAttribArray, {0});
             s.cmd(ZGL_OP_glDrawArrays, {GL_TRIANGLES, 0, 3});
             // Unbinds the buffer because the cases share one context, and the later ones supply
             // their arrays from the application's memory.
             s.cmd(ZGL_OP_glBindBuffer, {GL_ARRAY_BUFFER, 0});
         },
         GL_INVALID_OPERATION},
        {"indices past the application's array",
         [](ZglStream& s) {
             s.cmd(ZGL_OP_glEnableVertexAttribArray, {0});
             s.begin(ZGL_OP_zglClientArray).w(0).w(2).w(GL_FLOAT).w(0).w(0).w(0).blob(kTriangle, 24).end();
             s.begin(ZGL_OP_glDrawElements).w(GL_TRIANGLES).w(3).w(GL_UNSIGNED_SHORT).w(0).blob(outside, 6).end();
         },
         GL_INVALID_OPERATION},
        {"arrays supplied for one draw do not serve the next",
         [](ZglStream& s) {
             s.cmd(ZGL_OP_glEnableVertexAttribArray, {0});
             s.begin(ZGL_OP_zglClientArray).w(0).w(2).w(GL_FLOAT).w(0).w(0).w(0).blob(kTriangle, 24).end();
             s.cmd(ZGL_OP_glDrawArrays, {GL_TRIANGLES, 0, 3});
             // Repeats the draw without sending the array again. The first draw used it up, so
             // this one has no data and is the source of the error.
             s.cmd(ZGL_OP_glDrawArrays, {GL_TRIANGLES, 0, 3});
         },
         GL_INVALID_OPERATION},
        {"a draw within its arrays draws",
         [](ZglStream& s) {
             s.cmd(ZGL_OP_glEnableVertexAttribArray, {0});
             s.begin(ZGL_OP_zglClientArray).w(0).w(2).w(GL_FLOAT).w(0).w(0).w(0).blob(kTriangle, 24).end();
             s.begin(ZGL_OP_glDrawElements).w(GL_TRIANGLES).w(3).w(GL_UNSIGNED_SHORT).w(0).blob(inside, 6).end();
         },
         GL_NO_ERROR},
        {"a texture wider than any the GL allows (the driver overran its stack on it)",
         [](ZglStream& s) {
             s.cmd(ZGL_OP_glBindTexture, {GL_TEXTURE_2D, 3});
             // Sends no pixels, so the refusal comes from the width and not from data too short
             // for the image.
             s.begin(ZGL_OP_glTexImage2D).w(GL_TEXTURE_2D).w(0).w(GL_RGBA).w(0x43000002).w(2).w(0).w(GL_RGBA)
                 .w(GL_UNSIGNED_BYTE).w(ZGL_BLOB_NULL).end();
         },
         GL_INVALID_VALUE},
        {"an unknown capability is the GL's own error",
         [](ZglStream& s) { s.cmd(ZGL_OP_glEnable, {0x7777}); }, GL_INVALID_ENUM},
    };
    for (const ErrorCase& c : cases) {
        ZglStream s;
        c.write(s);
        // Undoes the enabled array for the next case. glGetError has to come last, since the ack
        // carries the result of the last command.
        s.cmd(ZGL_OP_glDisableVertexAttribArray, {0});
        s.cmd(ZGL_OP_glGetError, {});
        ZglAck ack = run(s);
        ASSERT_EQ(ack.status, (uint32_t)ZGL_ACK_OK) << c.name;
        EXPECT_EQ(ack.value, c.error) << c.name;
        // The GL can hold more than one error and gives out one for each call, so this takes a
        // second one that would otherwise show up in the next case.
        run(ZglStream().cmd(ZGL_OP_glGetError, {}));
    }
}

TEST_F(Decoder, TheApplicationsErrorSurvivesTheRendererAskingForTheGLsLimits) {
    current();  // a new context: its limits are not known yet
    ZglStream s;
    // Leaves GL_INVALID_ENUM pending while the image call makes the renderer ask for the limits.
    // The application must then read exactly that error, and GL_NO_ERROR after it, so the asking
    // neither swallows an error nor adds one.
    s.cmd(ZGL_OP_glEnable, {0x7777});
    s.cmd(ZGL_OP_glBindTexture, {GL_TEXTURE_2D, 3});
    s.begin(ZGL_OP_glTexImage2D).w(GL_TEXTURE_2D).w(0).w(GL_RGBA).w(1).w(1).w(0).w(GL_RGBA).w(GL_UNSIGNED_BYTE)
        .w(ZGL_BLOB_NULL).end();
    s.cmd(ZGL_OP_glGetError, {});
    ZglAck ack = run(s);
    ASSERT_EQ(ack.status, (uint32_t)ZGL_ACK_OK);
    EXPECT_EQ(ack.value, (uint32_t)GL_INVALID_ENUM);
    EXPECT_EQ(run(ZglStream().cmd(ZGL_OP_glGetError, {})).value, (uint32_t)GL_NO_ERROR);
}

TEST_F(Decoder, SwapReadsTheFrameBackFromTheTopInWindowWords) {
    current();
    ZglStream s;
    s.begin(ZGL_OP_glClearColor).f(1.0f).f(0.0f).f(1.0f).f(1.0f).end();
    s.cmd(ZGL_OP_glClear, {GL_COLOR_BUFFER_BIT});
    s.cmd(ZGL_OP_glEnable, {GL_SCISSOR_TEST});
    // The GL counts rows from the bottom and the window from the top, so this strip has to turn up
    // in row 15 of the frame. A frame that was not turned over would have it in row 0.
    s.cmd(ZGL_OP_glScissor, {0, 0, 16, 1});  // the GL's bottom row
    s.begin(ZGL_OP_glClearColor).f(0.0f).f(1.0f).f(0.0f).f(1.0f).end();
    s.cmd(ZGL_OP_glClear, {GL_COLOR_BUFFER_BIT});
    s.cmd(ZGL_OP_glDisable, {GL_SCISSOR_TEST});
    s.cmd(ZGL_OP_eglSwapBuffers, {surface});
    ZglAck ack = run(s);
    ASSERT_EQ(ack.status, (uint32_t)ZGL_ACK_OK);
    ASSERT_EQ(ack.value, 1u);
    EXPECT_EQ(ack.frameWidth, 16u);
    EXPECT_EQ(ack.frameHeight, 16u);
    EXPECT_EQ(ack.framePitch, 64u);
    const uint32_t* frame = (const uint32_t*)(block->p + ZGL_OFFSET_FRAME);
    // Frame words are 0xAARRGGBB: magenta reads 0xFFFF00FF and green 0xFF00FF00. The pitch of 64
    // is 16 pixels of 4 bytes.
    EXPECT_EQ(frame[0], 0xFFFF00FFu) << "top row";
    EXPECT_EQ(frame[15 * 16 + 3], 0xFF00FF00u) << "bottom row";
    // A surface that is not the one drawn to is not swapped.
    ack = run(ZglStream().cmd(ZGL_OP_eglSwapBuffers, {surface + 1000}));
    EXPECT_EQ(ack.value, 0u);
    EXPECT_EQ(ack.eglError, (uint32_t)EGL_BAD_SURFACE);
}

// Clears the frame to red with a green bottom row (as the GL counts rows),
// alpha 0.5: the window gets opaque words.
void greenBottomRow(ZglStream& s, int32_t width) {
    s.begin(ZGL_OP_glClearColor).f(1.0f).f(0.0f).f(0.0f).f(0.5f).end();
    s.cmd(ZGL_OP_glClear, {GL_COLOR_BUFFER_BIT});
    s.cmd(ZGL_OP_glEnable, {GL_SCISSOR_TEST});
    s.cmd(ZGL_OP_glScissor, {0, 0, (uint32_t)width, 1});
    s.begin(ZGL_OP_glClearColor).f(0.0f).f(1.0f).f(0.0f).f(0.5f).end();
    s.cmd(ZGL_OP_glClear, {GL_COLOR_BUFFER_BIT});
    // The context keeps its state between frames, so with the scissor left on, the next red clear
    // would reach only the bottom row.
    s.cmd(ZGL_OP_glDisable, {GL_SCISSOR_TEST});
}

// Each row of a width x height frame: green the last one, red the others.
void expectRows(const uint8_t* shared, uint32_t width, uint32_t height, const char* what, uint32_t offset = 0) {
    // Expects rows packed without padding, so pixel x, y is word y * width + x. With a height of 1
    // the only row is the last one and has to be green.
    const uint32_t* frame = (const uint32_t*)(shared + ZGL_OFFSET_FRAME + offset);
    for (uint32_t y = 0; y < height; y++)
        for (uint32_t x = 0; x < width; x++)
            ASSERT_EQ(frame[y * width + x], y == height - 1 ? 0xFF00FF00u : 0xFFFF0000u)
                << what << " at " << x << "," << y;
}

// Both read-back paths: a buffer the GL reads as BGRA, and one it reads as RGBA.
TEST_F(Decoder, AWindowSurfaceTakesANewSizeAndStaysCurrent) {
  for (bool rgba8 : {true, false}) {
    SCOPED_TRACE(rgba8 ? "8-bit channels with alpha" : "the GL's first configuration");
    current(rgba8);
    // Odd heights too: the middle row is turned over onto itself.
    for (uint32_t h : {5u, 16u, 1u}) {
        // No eglMakeCurrent follows the resize: the drawing below goes to the resized surface only
        // if it stayed current.
        ZglAck ack = run(ZglStream().cmd(ZGL_OP_zglResizeSurface, {surface, 8, h}));
        ASSERT_EQ(ack.value, 1u) << std::hex << ack.eglError;
        ZglStream s;
        greenBottomRow(s, 8);
        s.cmd(ZGL_OP_eglSwapBuffers, {surface});
        ack = run(s);
        ASSERT_EQ(ack.value, 1u);
        ASSERT_EQ(ack.frameWidth, 8u);
        ASSERT_EQ(ack.frameHeight, h);
        expectRows(block->p, 8, h, "resized frame");
        ack = run(ZglStream().cmd(ZGL_OP_eglQuerySurface, {surface, EGL_HEIGHT}));
        uint32_t reply[2];
        memcpy(reply, block->p + ZGL_OFFSET_REPLY, sizeof reply);
        EXPECT_EQ(reply[1], h) << "the GL's own surface has the new size";
    }
    // A height of 0x80000000 is negative as a signed number. 9000 x 1 is only 36,000 bytes, so it
    // is refused for its width, while 8192 x 8192 asks for 268,435,456 bytes at 4 bytes a pixel.
    struct Bad {
        uint32_t surface, width, height, error;
    } const bad[] = {{surface, 0, 5, EGL_BAD_PARAMETER}, {surface, 5, 0x80000000u, EGL_BAD_PARAMETER},
                     {surface, 9000, 1, EGL_BAD_PARAMETER}, {surface, 8192, 8192, EGL_BAD_PARAMETER},
                     {surface + 1000, 8, 8, EGL_BAD_SURFACE}};
    for (const Bad& b : bad) {
        ZglAck ack = run(ZglStream().cmd(ZGL_OP_zglResizeSurface, {b.surface, b.width, b.height}));
        // A refused size is an EGL error for the caller, not a broken stream, so the contexts are
        // kept.
        ASSERT_EQ(ack.status, (uint32_t)ZGL_ACK_OK);
        EXPECT_EQ(ack.value, 0u) << b.width << "x" << b.height;
        EXPECT_EQ(ack.eglError, b.error) << b.width << "x" << b.height;
    }
    // Refused sizes left the surface as it was.
    ZglAck ack = run(ZglStream().cmd(ZGL_OP_eglSwapBuffers, {surface}));
    // 8 x 1 is the last size the loop above set.
    EXPECT_EQ(ack.frameWidth, 8u);
    EXPECT_EQ(ack.frameHeight, 1u);
  }
}

TEST_F(Decoder, ADeferredFrameIsReadBackAfterItsBatchIsAnswered) {
    current();
    // This setting belongs to the renderer that all tests share, so it is switched off again at
    // the end; otherwise later swaps that end a batch would give no frame in their answer.
    zglRendererDeferFrames(renderer, true);
    ZglStream s;
    greenBottomRow(s, 16);
    s.cmd(ZGL_OP_eglSwapBuffers, {surface});
    ZglAck ack = run(s);
    EXPECT_EQ(ack.value, 1u);
    EXPECT_EQ(ack.framePending, 1u);
    EXPECT_EQ(ack.frameWidth, 0u) << "no frame in the first answer";
    // Deferred frames take the two halves of the frame area in turn.
    uint32_t offsets[2];
    for (uint32_t& offset : offsets) {
        // The first pass finishes the frame already pending from above; only the second has to
        // draw and swap one itself.
        if (&offset != offsets) {
            ZglStream again;
            greenBottomRow(again, 16);
            again.cmd(ZGL_OP_eglSwapBuffers, {surface});
            ASSERT_EQ(run(again).framePending, 1u);
        }
        // Wipes the frame area between the swap's answer and the finish, so the pixels checked
        // below can only have been written by zglRendererFinishFrame.
        memset(block->p + ZGL_OFFSET_FRAME, 0, ZGL_FRAME_BYTES);
        ZglAck second;
        zglRendererFinishFrame(renderer, &second);
        EXPECT_EQ(second.status, (uint32_t)ZGL_ACK_OK);
        EXPECT_EQ(second.frameWidth, 16u);
        EXPECT_EQ(second.frameHeight, 16u);
        offset = second.frameOffset;
        expectRows(block->p, 16, 16, "deferred frame", offset);
    }
    // The halves start at 0 and at ZGL_FRAME_BYTES / 2. Using one half twice would add up to 0 or
    // to ZGL_FRAME_BYTES, so the sum shows both were used without fixing which comes first.
    EXPECT_EQ(offsets[0] + offsets[1], (uint32_t)ZGL_FRAME_BYTES / 2) << "one in each half";
    // A swap that does not end its batch is read back in the batch's own answer.
    ZglStream t;
    t.cmd(ZGL_OP_eglSwapBuffers, {surface});
    // A command after the swap is enough to turn off the deferral for this frame, even with
    // deferring switched on.
    t.cmd(ZGL_OP_glGetError, {});
    ack = run(t);
    EXPECT_EQ(ack.framePending, 0u);
    zglRendererDeferFrames(renderer, false);
}

}  // namespace
