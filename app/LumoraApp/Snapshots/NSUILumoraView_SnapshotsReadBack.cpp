// The camera view's asynchronous read-backs (see NSUILumoraView_SnapshotsReadBack.h).
#include "NSUILumoraView_SnapshotsReadBack.h"

#include <OpenGL/CGLPixelStore.h>
#include <OpenGL/OpenGL.h>

#include <utility>

namespace {

GLenum TextureBindingQuery(GLenum target) {
    return target == GL_TEXTURE_RECTANGLE_EXT ? GLenum(GL_TEXTURE_BINDING_RECTANGLE_EXT) : GLenum(GL_TEXTURE_BINDING_2D);
}

void DrainErrors() {
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// How long a waiting complete gives one read: far more than any frame takes, short enough
// that a lost GPU never hangs the program (the read is then given up).
constexpr GLuint64 kWaitNanoseconds = 5'000'000'000ull;

}  // namespace

GLuint FrameReadBackQueue::takeBuffer(size_t bytes, size_t &capacity) {
    for (auto it = mFree.begin(); it != mFree.end(); ++it) {
        if (it->bytes < bytes) continue;
        const Buffer found = *it;
        mFree.erase(it);
        capacity = found.bytes;
        return found.name;
    }
    GLuint name = 0;
    glGenBuffers(1, &name);
    if (name == 0) return 0;
    glBindBuffer(GL_PIXEL_PACK_BUFFER, name);
    glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(bytes), nullptr, GL_STREAM_READ);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &name);
        return 0;
    }
    capacity = bytes;
    return name;
}

bool FrameReadBackQueue::start(GLenum target, GLuint texture, int width, int height, GLenum format, GLenum type,
                               Done done) {
    if (CGLGetCurrentContext() == nullptr || texture == 0 || width <= 0 || height <= 0 || width > 16384 ||
        height > 16384)
        return false;
    if (target != GL_TEXTURE_2D && target != GL_TEXTURE_RECTANGLE_EXT) return false;
    const size_t bytes = size_t(width) * size_t(height) * 4;
    DrainErrors();
    // Rows packed 4-byte aligned, nothing skipped; the caller's pixel store and buffer
    // bindings come back at the end of the scope.
    CGLPixelStoreScope store(CGLPixelStoreScope::kPack, 0, 4);
    size_t capacity = 0;
    const GLuint buffer = takeBuffer(bytes, capacity);
    if (buffer == 0) return false;
    GLint previous = 0, levelWidth = 0, levelHeight = 0;
    glGetIntegerv(TextureBindingQuery(target), &previous);
    glBindTexture(target, texture);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &levelWidth);
    glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &levelHeight);
    // The whole level is read: a texture of another size would not fit the rows asked for.
    const bool fits = glGetError() == GL_NO_ERROR && levelWidth == width && levelHeight == height;
    if (fits) {
        glBindBuffer(GL_PIXEL_PACK_BUFFER, buffer);
        // Into the buffer: the call returns once the read is queued, not done.
        glGetTexImage(target, 0, format, type, nullptr);
    }
    glBindTexture(target, GLuint(previous));
    const bool read = fits && glGetError() == GL_NO_ERROR;
    GLsync fence = read ? glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0) : nullptr;
    if (fence == nullptr) {
        mFree.push_back({buffer, capacity});
        DrainErrors();
        return false;
    }
    // Another context of the group waits on the fence: it must have been sent.
    glFlush();
    mInFlight.push_back({buffer, capacity, fence, width, height, std::move(done)});
    return true;
}

FrameReadBackQueue::Fence FrameReadBackQueue::fenceState(GLsync fence, bool wait) const {
    const GLuint64 timeout = wait ? kWaitNanoseconds : 0;
    const GLenum state = mFenceWait ? mFenceWait(fence, GL_SYNC_FLUSH_COMMANDS_BIT, timeout)
                                    : glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, timeout);
    switch (state) {
    case GL_ALREADY_SIGNALED:
    case GL_CONDITION_SATISFIED:
        return Fence::Passed;
    case GL_TIMEOUT_EXPIRED:
        return wait ? Fence::Failed : Fence::Running;
    default:
        return Fence::Failed;
    }
}

size_t FrameReadBackQueue::complete(bool wait) {
    // A block that completes reads itself (a recording stopped by its frame) leaves the rest
    // to this loop, so that they are handed over in order.
    if (mHandingOver || mInFlight.empty() || CGLGetCurrentContext() == nullptr) return 0;
    size_t handed = 0;
    while (!mInFlight.empty()) {
        // Still running, and not waited for: the next call looks again. A read whose fence
        // failed, or did not pass within the wait, is given up.
        const Fence state = fenceState(mInFlight.front().fence, wait);
        if (state == Fence::Running) break;
        const bool passed = state == Fence::Passed;
        Read taken = std::move(mInFlight.front());
        mInFlight.pop_front();
        glDeleteSync(taken.fence);
        // The block may start reads: this read is out of the queue first, and its buffer is
        // free only once the block is done with its pixels.
        mHandingOver = true;
        {
            CGLPixelStoreScope store(CGLPixelStoreScope::kPack, 0, 4);
            glBindBuffer(GL_PIXEL_PACK_BUFFER, taken.buffer);
            const void *pixels =
                passed ? glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(taken.bytes), GL_MAP_READ_BIT) : nullptr;
            try {
                if (taken.done)
                    taken.done(static_cast<const uint8_t *>(pixels), size_t(taken.width) * 4, taken.width, taken.height);
            } catch (...) {
                glBindBuffer(GL_PIXEL_PACK_BUFFER, taken.buffer);
                if (pixels != nullptr) glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
                mHandingOver = false;
                mFree.push_back({taken.buffer, taken.bytes});
                throw;
            }
            glBindBuffer(GL_PIXEL_PACK_BUFFER, taken.buffer);
            if (pixels != nullptr) glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
        }
        mHandingOver = false;
        mFree.push_back({taken.buffer, taken.bytes});
        DrainErrors();
        ++handed;
    }
    return handed;
}

void FrameReadBackQueue::release() {
    complete(true);
    if (CGLGetCurrentContext() == nullptr) return;
    for (const Buffer &buffer : mFree) glDeleteBuffers(1, &buffer.name);
    mFree.clear();
}
