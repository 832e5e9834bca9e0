/*
 * Keeps a few texture slots so that one thread can copy the newest frame into a slot while another
 * thread draws the slot shown before it. present copies a caller's texture into a slot that is
 * neither shown nor being drawn, fences the copy, then marks that slot as shown. A Drawing on the
 * drawing thread claims the shown slot through beginDrawing, waits on its copy fence and describes
 * the slot's texture. Its destructor fences the draw and hands that fence back through endDrawing.
 * mLock guards only the slot indices and the fence handles; the texture contents are ordered by
 * the fences in each direction.
 */
#include "LumoraShownFrame.h"

#include <CocoaGL/NSOGLSharingContext.h>
#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <OpenGL/OpenGL.h>

#include <chrono>
#include <utility>

namespace {

// Rectangle textures have their own binding query; the only other target present accepts is 2D.
GLenum BindingQuery(GLenum target) {
    return target == GL_TEXTURE_RECTANGLE_ARB ? GL_TEXTURE_BINDING_RECTANGLE_ARB : GL_TEXTURE_BINDING_2D;
}

// Clears pending errors so that a later glGetError reports only the calls that follow; the loop
// stops after 16 reads even if errors keep coming.
void DrainErrors() {
    for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

uint64_t NanosecondsSince(std::chrono::steady_clock::time_point start) {
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

// Deletes the slots' textures and fences with the root sharing context made current. It returns
// early when no slot holds anything or there is no root context.
LumoraShownFrame::~LumoraShownFrame() {
    bool any = false;
    for (const Slot &slot : mSlots) any = any || slot.name != 0 || slot.copied != nullptr || slot.drawn != nullptr;
    if (!any) return;
    const auto root = NSOGLSharingContext::rootSharingContext();
    if (!root) return;
    // When no context was current before, none is left current afterwards.
    const bool hadNone = CGLGetCurrentContext() == nullptr;
    {
        const OpenGL::CGLContextStateLock current(root.get());
        for (Slot &slot : mSlots) {
            if (slot.copied != nullptr) glDeleteSync(slot.copied);
            if (slot.drawn != nullptr) glDeleteSync(slot.drawn);
            if (slot.name != 0) glDeleteTextures(1, &slot.name);
            slot = Slot{};
        }
        DrainErrors();
    }
    if (hadNone) CGLSetCurrentContext(nullptr);
}

// Waits at most kFenceWaitNanoseconds, and the flush bit makes sure the fence is submitted; the
// result is not checked, so a timed-out wait goes on anyway.
void LumoraShownFrame::Wait(GLsync fence) {
    if (fence != nullptr) glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, kFenceWaitNanoseconds);
}

bool LumoraShownFrame::present(GLenum target, GLuint texture, GLsizei width, GLsizei height, bool flipVertical,
                               bool flipHorizontal) {
    // Without a current context, a texture or a size, present returns false and no slot is
    // touched.
    if (CGLGetCurrentContext() == nullptr || texture == 0 || width < 1 || height < 1) return false;
    if (target != GL_TEXTURE_RECTANGLE_ARB && target != GL_TEXTURE_2D) return false;
    // A slot neither shown nor being drawn; the last drawing of it may still be running on the GPU.
    int chosen = -1;
    GLsync drawn = nullptr;
    {
        std::lock_guard<std::mutex> guard(mLock);
        // Takes the first free index: with mShown = 0 and mDrawing = -1, slot 1 is chosen.
        for (int i = 0; i < int(mSlots.size()) && chosen < 0; ++i)
            if (i != mShown && i != mDrawing) chosen = i;
        // The slot's last drawing fence is taken under the lock, so it can be waited on outside
        // it.
        drawn = std::exchange(mSlots[size_t(chosen)].drawn, nullptr);
    }
    Slot &slot = mSlots[size_t(chosen)];  // this thread's alone until it is shown
    // The copy must not overwrite the texture while the drawing thread's last draw of it is still
    // running on the GPU.
    Wait(drawn);
    if (drawn != nullptr) glDeleteSync(drawn);
    if (slot.copied != nullptr) {
        glDeleteSync(slot.copied);
        slot.copied = nullptr;
    }
    DrainErrors();

    GLint previousTexture = 0, previousFramebuffer = 0;
    glGetIntegerv(BindingQuery(target), &previousTexture);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &previousFramebuffer);
    // A texture is made again only when the target or size changes, so a run of 640 x 480
    // rectangle frames keeps reusing one name.
    if (slot.name == 0 || slot.target != target || slot.width != width || slot.height != height) {
        if (slot.name != 0) glDeleteTextures(1, &slot.name);
        slot = Slot{};
        glGenTextures(1, &slot.name);
        glBindTexture(target, slot.name);
        glTexImage2D(target, 0, GL_RGBA8, width, height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Samples outside a rectangle texture read as transparent black.
        if (target == GL_TEXTURE_RECTANGLE_ARB) {
            const GLfloat border[4] = {0, 0, 0, 0};
            glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, border);
            glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
            glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
        }
        slot.target = target;
        slot.width = width;
        slot.height = height;
    }
    // The frame's texels, read through a framebuffer of this context that holds the frame.
    GLuint framebuffer = 0;
    glGenFramebuffersEXT(1, &framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, target, texture, 0);
    // copied becomes false if the frame cannot be attached or the copy raises an error; then no
    // fence is made, false is returned and mShown stays as it was.
    bool copied = glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
    if (copied) {
        glBindTexture(target, slot.name);
        glCopyTexSubImage2D(target, 0, 0, 0, 0, 0, width, height);
        copied = glGetError() == GL_NO_ERROR;
    }
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, GLuint(previousFramebuffer));
    glDeleteFramebuffersEXT(1, &framebuffer);
    glBindTexture(target, GLuint(previousTexture));
    GLsync fence = copied ? glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0) : nullptr;
    DrainErrors();
    if (fence == nullptr) return false;
    // The display thread's context waits for the fence: it must have been sent.
    glFlush();
    slot.flipVertical = flipVertical;
    slot.flipHorizontal = flipHorizontal;
    // The fence and the shown index are set under one lock, so beginDrawing never pairs the new
    // slot with an old fence.
    std::lock_guard<std::mutex> guard(mLock);
    slot.copied = fence;
    mShown = chosen;
    return true;
}

bool LumoraShownFrame::hasFrame() const {
    std::lock_guard<std::mutex> guard(mLock);
    return mShown >= 0;
}

// Marking the slot as drawing keeps present from choosing it; -1 means nothing has been shown yet.
int LumoraShownFrame::beginDrawing(GLsync &copied) {
    std::lock_guard<std::mutex> guard(mLock);
    if (mShown < 0) return -1;
    mDrawing = mShown;
    copied = mSlots[size_t(mDrawing)].copied;
    return mDrawing;
}

// The stored fence is what present waits on before copying into this slot again.
void LumoraShownFrame::endDrawing(int slot, GLsync drawn) {
    GLsync replaced = nullptr;
    {
        std::lock_guard<std::mutex> guard(mLock);
        replaced = std::exchange(mSlots[size_t(slot)].drawn, drawn);
        mDrawing = -1;
    }
    // An earlier drawing of the same texture: this later one passes after it.
    if (replaced != nullptr) glDeleteSync(replaced);
}

// Each counter is loaded on its own, so the three values are not one consistent snapshot.
LumoraShownFrame::Waits LumoraShownFrame::waits() const {
    Waits waits;
    waits.drawings = mDrawings.load(std::memory_order_relaxed);
    waits.lockSeconds = double(mLockNanoseconds.load(std::memory_order_relaxed)) * 1e-9;
    waits.fenceSeconds = double(mFenceNanoseconds.load(std::memory_order_relaxed)) * 1e-9;
    return waits;
}

// Records the time spent on the lock and on the copy fence; a drawing is counted even when no
// frame is shown.
LumoraShownFrame::Drawing::Drawing(LumoraShownFrame &frame) : mFrame(frame) {
    if (CGLGetCurrentContext() == nullptr) return;
    const auto locking = std::chrono::steady_clock::now();
    GLsync copied = nullptr;
    mSlot = mFrame.beginDrawing(copied);
    mFrame.mLockNanoseconds.fetch_add(NanosecondsSince(locking), std::memory_order_relaxed);
    mFrame.mDrawings.fetch_add(1, std::memory_order_relaxed);
    if (mSlot < 0) return;
    // The slot is this thread's until the drawing ends: the main thread neither copies into it
    // nor deletes its fence meanwhile.
    const Slot &slot = mFrame.mSlots[size_t(mSlot)];
    const auto waiting = std::chrono::steady_clock::now();
    Wait(copied);
    mFrame.mFenceNanoseconds.fetch_add(NanosecondsSince(waiting), std::memory_order_relaxed);
    mTexture.setTextureTarget(slot.target);
    mTexture.setTextureWidth(GLuint(slot.width));
    mTexture.setTextureHeight(GLuint(slot.height));
    mTexture.setFlipVertical(slot.flipVertical);
    mTexture.setFlipHorizontal(slot.flipHorizontal);
    mTexture.setTextureName(slot.name);
}

LumoraShownFrame::Drawing::~Drawing() {
    if (mSlot < 0) return;
    // The main thread copies into this texture again only once the drawing is done on the GPU.
    GLsync drawn = CGLGetCurrentContext() != nullptr ? glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0) : nullptr;
    // The fence is flushed so that the main thread's wait in another context can see it complete.
    if (drawn != nullptr) glFlush();
    DrainErrors();
    mFrame.endDrawing(mSlot, drawn);
}

// Drops the share context and texture name, so the borrowed texture no longer refers to the slot's
// texture.
LumoraShownFrame::Drawing::Borrowed::~Borrowed() {
    setTextureShareContext(nullptr);
    setTextureName(kNoTextureName);
}
