// LumoraShownFrame: the picture the camera view shows, handed from the main thread, which makes
// the frames, to the display-link thread, which draws them into the window, so that neither
// waits for the other's work.
//
// Three textures of the root sharing context's share group take turns:
//   main thread     present(): copies the finished frame (the render buffer's texture) into a
//                   texture that is neither the shown one nor one being drawn, puts a fence
//                   after the copy and, under the hand-over lock, makes it the shown texture.
//   display thread  Drawing: under the hand-over lock takes the shown texture and its fence and
//                   marks it being drawn; then, without the lock, waits for the fence (the copy
//                   done), draws, puts a fence after its drawing and, under the lock again, gives
//                   the texture back with that fence.
// Before it copies into a texture again, the main thread waits for the fence of its last drawing.
//
// One drawing at a time: a second Drawing begun while one is under way would take the slot of
// the first from the main thread's reckoning, which could then copy into a texture being drawn.
// The camera view's context lock makes them one at a time: every drawing is made with the view's
// context locked (the display link's refresh, and a reshape on the main thread).
// With three textures there is always one free to copy into: the shown one and one being drawn
// are at most two. The hand-over lock is held only to exchange a texture name and a fence: never
// across a render, a copy, a wait or a draw.
//
// Fences are waited for on the CPU (glClientWaitSync): a texture written by one context of the
// group is drawn by another only once the GPU is done with it, whatever the driver does with a
// wait on the GPU. A wait is bounded (kFenceWaitNanoseconds): a fence that does not pass in that
// time is given up and the texture used anyway, so a lost fence cannot stop either thread.
//
// The display thread's waits (for the lock and for the fence) are summed per drawing (waits()).
#pragma once

#include <CocoaGL/NSOGLTextureBase.h>

#include <OpenGL/gl.h>
#include <OpenGL/glext.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

class LumoraShownFrame {
public:
    static constexpr GLuint64 kFenceWaitNanoseconds = 1000000000;  // 1 s

    LumoraShownFrame() = default;
    // The textures and fences deleted on the root sharing context. No drawing may be under way.
    ~LumoraShownFrame();
    LumoraShownFrame(const LumoraShownFrame &) = delete;
    LumoraShownFrame &operator=(const LumoraShownFrame &) = delete;

    // Main thread, with a context of the root share group current: copies `texture` (of
    // `target`, GL_TEXTURE_RECTANGLE_ARB or GL_TEXTURE_2D, `width` x `height`) texel for texel
    // into a free texture and makes that the shown one, drawn with the flips given. False (the
    // shown texture unchanged) without a current context, for a texture 0 or an empty size, or
    // when the copy fails.
    bool present(GLenum target, GLuint texture, GLsizei width, GLsizei height, bool flipVertical, bool flipHorizontal);
    // Whether a frame was presented.
    bool hasFrame() const;

    // Display thread, with its context current, for the scope of one drawing: the shown texture
    // (null before the first present), its copy waited for. The texture stays the display
    // thread's until the scope ends, whatever the main thread presents meanwhile.
    class Drawing {
    public:
        explicit Drawing(LumoraShownFrame &frame);
        ~Drawing();
        Drawing(const Drawing &) = delete;
        Drawing &operator=(const Drawing &) = delete;
        const NSOGLTextureBase *texture() const { return mSlot >= 0 ? &mTexture : nullptr; }

    private:
        class Borrowed : public NSOGLTextureBase {
        public:
            ~Borrowed() override;
        };
        LumoraShownFrame &mFrame;
        int mSlot = -1;
        Borrowed mTexture;
    };

    // The display thread's waits, summed over its drawings.
    struct Waits {
        uint64_t drawings = 0;
        double lockSeconds = 0;   // for the hand-over lock
        double fenceSeconds = 0;  // for the copy of the texture drawn
    };
    Waits waits() const;

private:
    struct Slot {
        GLuint name = 0;
        GLenum target = 0;
        GLsizei width = 0, height = 0;
        bool flipVertical = false, flipHorizontal = false;
        GLsync copied = nullptr;  // after the copy into it
        GLsync drawn = nullptr;   // after the last drawing of it
    };

    // Under mLock: the slot taken by a drawing, or -1 when nothing is shown.
    int beginDrawing(GLsync &copied);
    void endDrawing(int slot, GLsync drawn);
    static void Wait(GLsync fence);

    mutable std::mutex mLock;  // the hand-over lock: the indices and the fences
    std::array<Slot, 3> mSlots;
    int mShown = -1;    // the slot shown
    int mDrawing = -1;  // the slot the drawing under way draws

    std::atomic<uint64_t> mDrawings{0};
    std::atomic<uint64_t> mLockNanoseconds{0};
    std::atomic<uint64_t> mFenceNanoseconds{0};
};
