/*
 * Implements the base texture: a GL texture name with its target, size, flip flags, the CGL
 * context it was made in and an optional recursive lock. Creation generates a name in the current
 * context, sets linear filtering and runs the update chain, which at this level ends in
 * textureUpdateTransparent_GL_RGBA. Release deletes the name in the context that made it. A small
 * property mutex guards the share context and the lock pointer, while the recursive lock, made on
 * first use, serialises whole uses of the texture across threads.
 */
#include <CocoaGL/NSOGLTextureBase.h>

#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>

#include <OpenGL/glext.h>

#include <cstdio>

// ---- NSOGLRecursiveLock -------------------------------------------------------------------------

void NSOGLRecursiveLock::lock() {
    // Re-entry by the owner only counts up; any other thread waits until the count falls to 0. For
    // example, when thread A locks twice (count 2), thread B waits until A has unlocked twice.
    std::unique_lock<std::mutex> guard(mMutex);
    const std::thread::id self = std::this_thread::get_id();
    if (mCount != 0 && mOwner == self) {
        ++mCount;
        return;
    }
    // The predicate is checked again on each wake, so a waiter that loses the race to a tryLock
    // caller goes back to sleep.
    mReleased.wait(guard, [this] { return mCount == 0; });
    mOwner = self;
    mCount = 1;
}

bool NSOGLRecursiveLock::tryLock() {
    std::lock_guard<std::mutex> guard(mMutex);
    const std::thread::id self = std::this_thread::get_id();
    // Never blocks: it fails only when another thread holds the lock; for the owner or a free lock
    // the count goes up.
    if (mCount != 0 && mOwner != self) return false;
    mOwner = self;
    ++mCount;
    return true;
}

bool NSOGLRecursiveLock::unlock() {
    std::lock_guard<std::mutex> guard(mMutex);
    // An unlock from a thread that does not hold the lock changes nothing and answers false.
    if (mCount == 0 || mOwner != std::this_thread::get_id()) return false;
    if (--mCount == 0) {
        mOwner = std::thread::id();
        // Only the last unlock frees the lock and wakes one waiter.
        mReleased.notify_one();
    }
    return true;
}

// ---- Creation and release -------------------------------------------------------------------------

namespace {

bool IsTextureTarget(GLenum target) { return target == GL_TEXTURE_2D || target == GL_TEXTURE_RECTANGLE_EXT; }

bool IsRealName(GLuint name) { return name != 0 && name != NSOGLTextureBase::kNoTextureName; }

}  // namespace

NSOGLTextureBase::NSOGLTextureBase() = default;

NSOGLTextureBase::~NSOGLTextureBase() { releaseTextureName(); }

// A name is made only for GL_TEXTURE_2D or GL_TEXTURE_RECTANGLE_EXT; for any other target the
// object keeps no texture. Without a current context createTextureID leaves the name unset, and
// the update is still attempted.
void NSOGLTextureBase::initWithTextureTarget(GLenum target, GLuint width, GLuint height) {
    mTextureTarget = target;
    mTextureWidth = width;
    mTextureHeight = height;
    mTextureName = kNoTextureName;
    if (!IsTextureTarget(target)) return;
    createTextureID();
    setTextureUpdateNeeded(true);
    textureUpdate();
}

// The context argument is not used; the texture is made in whatever context is current.
void NSOGLTextureBase::initWithTextureTarget(GLenum target, GLuint width, GLuint height, NSOpenGLContext *) {
    initWithTextureTarget(target, width, height);
}

void NSOGLTextureBase::init() { initWithTextureTarget(GL_TEXTURE_2D, 0, 0); }

// Takes a name made elsewhere; setTextureName records the current context as its owner when none
// is recorded yet, so the making context should be current.
void NSOGLTextureBase::initWithTextureName(GLuint name, GLenum target, GLuint width, GLuint height,
                                           bool needsUpdate) {
    mTextureTarget = target;
    mTextureWidth = width;
    mTextureHeight = height;
    setTextureName(name);
    setTextureUpdateNeeded(needsUpdate);
    if (needsUpdate) textureUpdate();
}

std::string NSOGLTextureBase::description() const {
    char text[128];
    std::snprintf(text, sizeof text, "NSOGLTextureBase{name:%d target:%d (%dx%d)}", int(mTextureName),
                  int(mTextureTarget), int(mTextureWidth), int(mTextureHeight));
    return text;
}

void NSOGLTextureBase::setTextureName(GLuint textureName) {
    mTextureName = textureName;
    // Only the first real name fixes the owner; a later name keeps the context recorded before.
    if (IsRealName(textureName) && textureShareContext() == nullptr) setTextureShareContext(CGLGetCurrentContext());
}

CGLContextObj NSOGLTextureBase::textureShareContext() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mShareContext.get();
}

void NSOGLTextureBase::setTextureShareContext(CGLContextObj context) {
    // Retained outside the lock; after the swap `held` carries the replaced context.
    auto held = CFHolder<CGLContextObj>::retain(context);
    {
        std::lock_guard<std::mutex> guard(mPropertyLock);
        mShareContext.swap(held);
    }
    // The previous context goes here, outside the lock.
}

void NSOGLTextureBase::releaseTextureName() {
    // Name and owner are cleared first, so a second call finds nothing to delete.
    const GLuint name = mTextureName;
    mTextureName = kNoTextureName;
    CFHolder<CGLContextObj> held;
    {
        std::lock_guard<std::mutex> guard(mPropertyLock);
        held.swap(mShareContext);
    }
    CGLContextObj owner = held.get();
    if (IsRealName(name)) {
        CGLContextObj current = CGLGetCurrentContext();
        // Deletion happens in the owner context, or in the current one when no owner was recorded;
        // with neither, or when the context cannot be locked, the name is dropped without
        // deletion.
        CGLContextObj context = owner != nullptr ? owner : current;
        if (context != nullptr && CGLLockContext(context) == kCGLNoError) {
            // The owner is made current only for the deletion; the caller's context (or none)
            // is current again afterwards.
            const bool switched = context != current;
            if (!switched || CGLSetCurrentContext(context) == kCGLNoError) {
                OpenGL::DiscardGLErrors();
                glDeleteTextures(1, &name);
                OpenGL::DiscardGLErrors();
                if (switched) CGLSetCurrentContext(current);
            }
            CGLUnlockContext(context);
        }
    }
}

// ---- Locking ---------------------------------------------------------------------------------------

std::shared_ptr<NSOGLRecursiveLock> NSOGLTextureBase::optionalMutex() const {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    return mOptionalMutex;
}

void NSOGLTextureBase::setOptionalMutex(std::shared_ptr<NSOGLRecursiveLock> mutex) {
    std::lock_guard<std::mutex> guard(mPropertyLock);
    mOptionalMutex = std::move(mutex);
}

namespace {

// Makes the recursive lock on first use under mPropertyLock and hands back a shared copy, so
// callers block on it after mPropertyLock is released and the lock outlives a concurrent
// setOptionalMutex.
std::shared_ptr<NSOGLRecursiveLock> MadeLock(std::mutex &guardLock, std::shared_ptr<NSOGLRecursiveLock> &lock) {
    std::lock_guard<std::mutex> guard(guardLock);
    if (lock == nullptr) lock = std::make_shared<NSOGLRecursiveLock>();
    return lock;
}

}  // namespace

void NSOGLTextureBase::lock() { MadeLock(mPropertyLock, mOptionalMutex)->lock(); }

bool NSOGLTextureBase::tryLock() { return MadeLock(mPropertyLock, mOptionalMutex)->tryLock(); }

// Makes no lock: with none set there is nothing to release.
void NSOGLTextureBase::unlock() {
    if (const auto mutex = optionalMutex()) mutex->unlock();
}

// ---- Coordinates -----------------------------------------------------------------------------------

float NSOGLTextureBase::targetTextureCoordSMin() const { return 0.0f; }

float NSOGLTextureBase::targetTextureCoordSMax() const {
    // Rectangle textures take texel coordinates, others normalised ones: a 640×480 rectangle
    // texture gives SMax 640, a 2D one gives 1.
    return mTextureTarget == GL_TEXTURE_RECTANGLE_EXT ? float(mTextureWidth) : 1.0f;
}

float NSOGLTextureBase::targetTextureCoordTMin() const { return 0.0f; }

float NSOGLTextureBase::targetTextureCoordTMax() const {
    return mTextureTarget == GL_TEXTURE_RECTANGLE_EXT ? float(mTextureHeight) : 1.0f;
}

float NSOGLTextureBase::textureCoordSMin() const {
    // A flip swaps the ends: flipped horizontally, that rectangle texture runs from S 640 down to
    // 0.
    return mFlipHorizontal ? targetTextureCoordSMax() : targetTextureCoordSMin();
}

float NSOGLTextureBase::textureCoordSMax() const {
    return mFlipHorizontal ? targetTextureCoordSMin() : targetTextureCoordSMax();
}

float NSOGLTextureBase::textureCoordTMin() const {
    return mFlipVertical ? targetTextureCoordTMax() : targetTextureCoordTMin();
}

float NSOGLTextureBase::textureCoordTMax() const {
    return mFlipVertical ? targetTextureCoordTMin() : targetTextureCoordTMax();
}

NSSize NSOGLTextureBase::textureSize() const { return NSMakeSize(double(mTextureWidth), double(mTextureHeight)); }

// ---- Update chain ----------------------------------------------------------------------------------

bool NSOGLTextureBase::textureUpdateWithTime(double seconds) { return textureUpdate(QVariant(seconds)); }

// The time is dropped at this level.
bool NSOGLTextureBase::textureUpdate(const QVariant &) { return textureUpdate(); }

bool NSOGLTextureBase::textureUpdate() { return textureUpdateDefault(); }

bool NSOGLTextureBase::textureUpdateDefault() { return textureUpdateTransparent_GL_RGBA(); }

// ---- GL set-up -------------------------------------------------------------------------------------

GLenum NSOGLTextureBase::textureBindingQuery() const {
    return mTextureTarget == GL_TEXTURE_RECTANGLE_EXT ? GL_TEXTURE_BINDING_RECTANGLE_EXT : GL_TEXTURE_BINDING_2D;
}

void NSOGLTextureBase::createTextureID() {
    CGLContextObj current = CGLGetCurrentContext();
    if (current == nullptr) return;
    OpenGL::CGLContextStateLock scope(current);
    OpenGL::DiscardGLErrors();
    GLuint name = 0;
    glGenTextures(1, &name);
    OpenGL::DiscardGLErrors();
    if (name == 0) return;
    releaseTextureName();  // a texture made again lets its previous name go
    mTextureName = name;
    setTextureShareContext(current);
    // The caller's binding is saved and restored around the set-up, so creating a texture leaves
    // the bound texture unchanged.
    GLint saved = 0;
    glGetIntegerv(textureBindingQuery(), &saved);
    OpenGL::DiscardGLErrors();
    glBindTexture(mTextureTarget, name);
    OpenGL::DiscardGLErrors();
    initTextureProperties();
    OpenGL::DiscardGLErrors();
    glBindTexture(mTextureTarget, GLuint(saved));
    OpenGL::DiscardGLErrors();
}

void NSOGLTextureBase::initTextureProperties() {
    glTexParameteri(mTextureTarget, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(mTextureTarget, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // Rectangle textures do not allow GL_REPEAT, so they clamp to the border instead.
    const GLint wrap = mTextureTarget == GL_TEXTURE_RECTANGLE_EXT ? GL_CLAMP_TO_BORDER : GL_REPEAT;
    glTexParameteri(mTextureTarget, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(mTextureTarget, GL_TEXTURE_WRAP_T, wrap);
    OpenGL::DiscardGLErrors();
}

// Allocates width×height BGRA storage with no data, so its contents are undefined; without a
// current context or a real name it answers false and leaves the update flag as it was.
bool NSOGLTextureBase::textureUpdateNull() {
    CGLContextObj current = CGLGetCurrentContext();
    if (current == nullptr || !IsRealName(mTextureName)) return false;
    OpenGL::CGLContextStateLock scope(current);
    OpenGL::DiscardGLErrors();
    GLint saved = 0;
    glGetIntegerv(textureBindingQuery(), &saved);
    glBindTexture(mTextureTarget, mTextureName);
    OpenGL::DiscardGLErrors();
    glTexImage2D(mTextureTarget, 0, GL_RGBA, GLsizei(mTextureWidth), GLsizei(mTextureHeight), 0, GL_BGRA,
                 GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
    // Errors were discarded just before, so this reads only glTexImage2D's result; the update flag
    // is cleared even when that failed.
    const bool made = glGetError() == GL_NO_ERROR;
    OpenGL::DiscardGLErrors();
    glBindTexture(mTextureTarget, GLuint(saved));
    OpenGL::DiscardGLErrors();
    setTextureUpdateNeeded(false);
    return made;
}

void NSOGLTextureBase::textureClampToTransparentBorder(const NSOGLTextureBase *texture, CGLContextObj context) {
    if (texture == nullptr) return;
    OpenGL::CGLContextState scope(context);
    if (CGLGetCurrentContext() == nullptr) return;
    // The parameters go to whatever texture is bound to this target in that context, so the caller
    // binds the texture first; the all-zero border colour makes sampling outside the texture give
    // transparent black.
    const GLenum target = texture->textureTarget();
    const GLfloat border[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, border);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    OpenGL::DiscardGLErrors();
}

void NSOGLTextureBase::textureWithMatrix(NSOGLQuadMatrixProtocol *matrix) const {
    // Without a matrix, the matrix of the current matrix mode is reset to identity, which needs a
    // current context; otherwise the matrix applies itself to this texture.
    if (matrix == nullptr) {
        if (CGLGetCurrentContext() == nullptr) return;
        glLoadIdentity();
        OpenGL::DiscardGLErrors();
        return;
    }
    matrix->applyTextureMatrix(this);
}
