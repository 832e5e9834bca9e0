// The camera view's asynchronous read-back queue, on a small texture of the root sharing
// context whose pixels change between reads:
//  - each read holds the texture as it was when the read was started, however it changed
//    after, and the reads come out oldest first, top row first;
//  - a read started on one context of the share group is completed on another;
//  - completing without waiting (on a GPU still drawing the reads, which the test stands in for)
//    hands over the reads whose GPU work is done, never waits, and leaves the rest, in order,
//    for a later call: none is given up for not being done yet;
//  - what cannot be read is refused at once (no context, no texture, a bad size or target),
//    nothing is queued and the block is never called;
//  - a block may start the next read (it is handed over at the next call), and a complete
//    called from inside a block does nothing, so the order holds;
//  - release completes what is out before the buffers go.
#include <LumoraApp/Snapshots/NSUILumoraView_SnapshotsReadBack.h>

#include <CocoaGL/NSOGLSharingContext.h>
#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <OpenGL/CGLPixelStore.h>
#include <OpenGL/glext.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace {

constexpr int kWidth = 4, kHeight = 2;

class FrameReadBack : public ::testing::Test {
protected:
    void SetUp() override {
        root = NSOGLSharingContext::rootSharingContext();
        ASSERT_NE(root, nullptr);
        current.emplace(root->CGLContextObj());
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    void TearDown() override {
        queue.release();
        glDeleteTextures(1, &texture);
        current.reset();
        CGLSetCurrentContext(nullptr);
    }

    // Fills the texture: pixel (x, y) of row y is 0xAARRGGBB = tag << 24 | y << 8 | x.
    void Fill(uint8_t tag) {
        std::vector<uint32_t> pixels;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) pixels.push_back(uint32_t(tag) << 24 | uint32_t(y) << 8 | uint32_t(x));
        CGLPixelStoreScope store(CGLPixelStoreScope::kUnpack, 0, 4);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
        glBindTexture(GL_TEXTURE_2D, 0);
    }

    // A block that keeps the pixels it gets (or marks a lost read with an empty list).
    FrameReadBackQueue::Done Keep(std::vector<std::vector<uint32_t>> &into) {
        return [&into](const uint8_t *pixels, size_t bytesPerRow, int width, int height) {
            std::vector<uint32_t> copy;
            for (int y = 0; pixels != nullptr && y < height; ++y)
                for (int x = 0; x < width; ++x)
                    copy.push_back(reinterpret_cast<const uint32_t *>(pixels + size_t(y) * bytesPerRow)[x]);
            into.push_back(copy);
        };
    }

    bool Start(FrameReadBackQueue::Done done) {
        return queue.start(GL_TEXTURE_2D, texture, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, std::move(done));
    }

    static bool Holds(const std::vector<uint32_t> &pixels, uint8_t tag) {
        if (pixels.size() != size_t(kWidth * kHeight)) return false;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                if (pixels[size_t(y * kWidth + x)] != (uint32_t(tag) << 24 | uint32_t(y) << 8 | uint32_t(x))) return false;
        return true;
    }

    std::shared_ptr<NSOpenGLContext> root;
    std::optional<OpenGL::CGLContextStateLock> current;
    GLuint texture = 0;
    FrameReadBackQueue queue;
};

TEST_F(FrameReadBack, EachReadHoldsTheTextureAsItWasWhenStartedAndTheyComeOutInOrder) {
    std::vector<std::vector<uint32_t>> got;
    for (uint8_t tag : {0x11, 0x22, 0x33}) {
        Fill(tag);
        ASSERT_TRUE(Start(Keep(got)));
    }
    Fill(0x44);  // after every read was started
    EXPECT_EQ(queue.pending(), 3u);
    EXPECT_EQ(queue.complete(true), 3u);
    EXPECT_EQ(queue.pending(), 0u);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(Holds(got[0], 0x11));
    EXPECT_TRUE(Holds(got[1], 0x22));
    EXPECT_TRUE(Holds(got[2], 0x33));
    EXPECT_EQ(queue.complete(true), 0u);

    // The buffers are reused, and a read is completed on another context of the group.
    Fill(0x55);
    ASSERT_TRUE(Start(Keep(got)));
    CGLContextObj other = nullptr;
    ASSERT_EQ(CGLCreateContext(CGLGetPixelFormat(root->CGLContextObj()), root->CGLContextObj(), &other), kCGLNoError);
    {
        OpenGL::CGLContextState on(other);
        EXPECT_EQ(queue.complete(true), 1u);
    }
    CGLReleaseContext(other);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(Holds(got[3], 0x55));
}

// A GPU that is still drawing the reads asked of it, as the queue sees it through its fence
// wait: the first `done` reads it was asked about (oldest first) are finished, the others still
// running when asked without waiting. A wait lets the read finish (its real fence is waited for)
// and is counted.
struct StandInGPU {
    std::vector<GLsync> asked;  // the reads' fences, in the order first asked about
    size_t done = 0;
    int waits = 0;

    FrameReadBackQueue::FenceWait fenceWait() {
        return [this](GLsync fence, GLbitfield flags, GLuint64 timeout) -> GLenum {
            auto read = std::find(asked.begin(), asked.end(), fence);
            if (read == asked.end()) read = asked.insert(asked.end(), fence);
            if (timeout > 0) ++waits;
            else if (size_t(read - asked.begin()) >= done) return GL_TIMEOUT_EXPIRED;
            return glClientWaitSync(fence, flags, 5'000'000'000ull);
        };
    }
};

TEST_F(FrameReadBack, CompletingWithoutWaitingHandsOverWhatIsDoneAndKeepsTheRestInOrder) {
    // As the frame loop uses it: reads started on one tick, completed without waiting on the
    // ticks after, while the GPU is still busy with them.
    StandInGPU gpu;
    queue.setFenceWait(gpu.fenceWait());
    std::vector<std::vector<uint32_t>> got;
    Fill(0x11);
    ASSERT_TRUE(Start(Keep(got)));
    Fill(0x22);
    ASSERT_TRUE(Start(Keep(got)));
    // Nothing done yet: nothing handed over, nothing given up, nothing waited for.
    EXPECT_EQ(queue.complete(false), 0u);
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(queue.pending(), 2u);
    // The older read done: it alone is handed over, the other kept.
    gpu.done = 1;
    EXPECT_EQ(queue.complete(false), 1u);
    EXPECT_EQ(queue.pending(), 1u);
    gpu.done = 2;
    EXPECT_EQ(queue.complete(false), 1u);
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_EQ(gpu.waits, 0) << "a complete that does not wait waited for the GPU";
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(Holds(got[0], 0x11));
    EXPECT_TRUE(Holds(got[1], 0x22));
    EXPECT_EQ(queue.complete(false), 0u);

    // A read that is not done is waited for when asked: it is handed over.
    Fill(0x33);
    ASSERT_TRUE(Start(Keep(got)));
    EXPECT_EQ(queue.complete(true), 1u);
    EXPECT_EQ(gpu.waits, 1);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(Holds(got[2], 0x33));
}

TEST_F(FrameReadBack, WhatCannotBeReadIsRefusedAndItsBlockNeverCalled) {
    bool called = false;
    const auto block = [&called](const uint8_t *, size_t, int, int) { called = true; };
    const struct {
        const char *name;
        GLenum target;
        GLuint texture;
        int width, height;
    } cases[] = {
        {"no texture", GL_TEXTURE_2D, 0, kWidth, kHeight},
        {"no width", GL_TEXTURE_2D, texture, 0, kHeight},
        {"a negative height", GL_TEXTURE_2D, texture, kWidth, -1},
        {"a size no texture has", GL_TEXTURE_2D, texture, 1 << 20, kHeight},
        {"a size other than the texture's", GL_TEXTURE_2D, texture, kWidth * 2, kHeight},
        {"a name that is no texture", GL_TEXTURE_2D, texture + 1000, kWidth, kHeight},
        {"a target not read", GL_TEXTURE_3D, texture, kWidth, kHeight},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(queue.start(c.target, c.texture, c.width, c.height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, block));
    }
    // Without a current context nothing is queued, and nothing is completed.
    current.reset();
    CGLSetCurrentContext(nullptr);
    EXPECT_FALSE(Start(block));
    EXPECT_EQ(queue.complete(true), 0u);
    current.emplace(root->CGLContextObj());
    EXPECT_EQ(queue.pending(), 0u);
    EXPECT_EQ(queue.complete(true), 0u);
    EXPECT_FALSE(called);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "a refused read leaves no error behind";
}

TEST_F(FrameReadBack, ABlockMayStartTheNextReadAndCompletesFromABlockKeepTheOrder) {
    std::vector<std::vector<uint32_t>> got;
    size_t nested = 99;
    Fill(0x11);
    ASSERT_TRUE(Start([&](const uint8_t *pixels, size_t bytesPerRow, int width, int height) {
        Keep(got)(pixels, bytesPerRow, width, height);
        Fill(0x22);
        EXPECT_TRUE(Start(Keep(got)));
        nested = queue.complete(true);
    }));
    Fill(0x33);
    ASSERT_TRUE(Start(Keep(got)));
    EXPECT_EQ(queue.complete(true), 3u);  // the one started from the block, after the older one
    EXPECT_EQ(nested, 0u);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(Holds(got[0], 0x11));
    EXPECT_TRUE(Holds(got[1], 0x33));
    EXPECT_TRUE(Holds(got[2], 0x22));

    // Release hands over what is still out.
    Fill(0x44);
    ASSERT_TRUE(Start(Keep(got)));
    queue.release();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_TRUE(Holds(got[3], 0x44));
}

}  // namespace
