// FrameReadBackQueue: a texture's pixels brought into memory without the caller waiting for
// them. A read is queued into a pixel-buffer object (GL_PIXEL_PACK_BUFFER) with a fence
// behind it and flushed; a later call looks at the pixels once the fence has passed, in the
// order the reads were started. The camera view reads its snapshots and recorded frames this
// way, so the tick that asks for a frame and the tick that hands it on each take a fraction
// of a millisecond instead of waiting for the read-back.
//
//     queue.start(target, name, 640, 480, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, done);  // tick n
//     queue.complete(false);                                                            // tick n+1
//
// Every call runs on one thread with a context of the texture's share group current (buffer
// objects and fences belong to the share group, so start and complete may use different
// contexts of it). Buffers are reused; a read that cannot be completed (a buffer that does
// not map, a fence that fails) reaches its block with null pixels, so nothing waits forever.
#pragma once

#include <OpenGL/gl.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

class FrameReadBackQueue {
public:
    // The texture's pixels, its first row first, rows `bytesPerRow` apart; valid during the
    // call only. Null pixels: the read was lost.
    using Done = std::function<void(const uint8_t *pixels, size_t bytesPerRow, int width, int height)>;

    FrameReadBackQueue() = default;
    // Forgets reads still running without calling their blocks and without GL (the buffers of
    // a queue not released stay in the share group until it ends).
    ~FrameReadBackQueue() = default;
    FrameReadBackQueue(const FrameReadBackQueue &) = delete;
    FrameReadBackQueue &operator=(const FrameReadBackQueue &) = delete;

    // Queues a read of level 0 of the texture (GL_TEXTURE_2D or GL_TEXTURE_RECTANGLE_EXT,
    // width x height, read as `format` and `type`, 4 bytes a pixel) in the current context and
    // flushes it. False, and `done` not kept, when nothing could be queued (no current
    // context, no such texture, a size other than the level's, a GL error).
    bool start(GLenum target, GLuint texture, int width, int height, GLenum format, GLenum type, Done done);
    // Hands over, oldest first, every read whose fence has passed, and stops at the first one
    // still running; with `wait`, waits for each (up to a few seconds, then it is lost).
    // Answers how many were handed over. A block may start reads; a complete called from a
    // block does nothing (the outer one goes on, in order).
    size_t complete(bool wait);
    // Reads started and not handed over.
    size_t pending() const { return mInFlight.size() + (mHandingOver ? 1 : 0); }
    // Completes every read (waiting), then deletes the buffers; the queue may be used again.
    void release();

    // How a read's fence is asked whether it has passed: glClientWaitSync's arguments and
    // answer; a timeout of 0 asks without waiting. glClientWaitSync unless another is set (a
    // test stands in for a GPU that is still drawing; an empty function puts it back).
    using FenceWait = std::function<GLenum(GLsync fence, GLbitfield flags, GLuint64 timeoutNanoseconds)>;
    void setFenceWait(FenceWait wait) { mFenceWait = std::move(wait); }

private:
    struct Read {
        GLuint buffer = 0;
        size_t bytes = 0;
        GLsync fence = nullptr;
        int width = 0, height = 0;
        Done done;
    };
    struct Buffer {
        GLuint name = 0;
        size_t bytes = 0;
    };
    // A buffer of at least `bytes`, reused when one is free; 0 when none can be made.
    GLuint takeBuffer(size_t bytes, size_t &capacity);
    enum class Fence { Running, Passed, Failed };
    // Where the read's fence is (waiting for it with `wait`).
    Fence fenceState(GLsync fence, bool wait) const;

    std::deque<Read> mInFlight;
    std::vector<Buffer> mFree;
    bool mHandingOver = false;
    FenceWait mFenceWait;
};
