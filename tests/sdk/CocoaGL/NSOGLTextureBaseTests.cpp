// The texture base: creation per target, coordinates and flips, the optional lock, and the
// deletion of the texture name in the share group that made it.
#include <CocoaGL/NSOGLTextureBase.h>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "sdk/CoreG/GLTestSupport.h"

namespace {

using coreg_test::GLContextTest;
using coreg_test::NewContext;

// The tests rely on the base fixture leaving its context mContext current, so every GL call and
// texture creation here acts on mContext unless a test switches contexts itself.
class NSOGLTextureBaseTest : public GLContextTest {};

// glIsTexture answers only for the current context's share group, so the result depends on which
// context the test has made current. A name reserved by glGenTextures but never bound does not yet
// count as a texture.
bool IsTexture(GLuint name) { return glIsTexture(name) == GL_TRUE; }

TEST_F(NSOGLTextureBaseTest, CoordinatesFollowTargetAndFlips) {
    // One row per target and flip combination, with the coordinate range the texture must report
    // after the flips are set.
    struct Case {
        GLenum target;
        bool flipHorizontal, flipVertical;
        float sMin, sMax, tMin, tMax;
    };
    // Rectangle textures are addressed in texels, so the 640x480 size gives s in 0..640 and t in
    // 0..480, while 2D and 1D use the normalized range 0..1. A flip swaps min and max on its own
    // axis: a horizontal flip turns s 0..640 into 640..0, and a vertical flip turns t 0..480 into
    // 480..0.
    const Case cases[] = {
        {GL_TEXTURE_RECTANGLE_EXT, false, false, 0, 640, 0, 480},
        {GL_TEXTURE_RECTANGLE_EXT, false, true, 0, 640, 480, 0},
        {GL_TEXTURE_RECTANGLE_EXT, true, false, 640, 0, 0, 480},
        {GL_TEXTURE_RECTANGLE_EXT, true, true, 640, 0, 480, 0},
        {GL_TEXTURE_2D, false, false, 0, 1, 0, 1},
        {GL_TEXTURE_2D, true, true, 1, 0, 1, 0},
        {GL_TEXTURE_1D, false, false, 0, 1, 0, 1},
    };
    for (const Case &c : cases) {
        // The target is printed in hex, and both flip flags are printed, so a failing row can be
        // identified.
        SCOPED_TRACE(testing::Message() << std::hex << c.target << " flipH " << c.flipHorizontal << " flipV "
                                        << c.flipVertical);
        // A fresh texture for each row keeps flips from one row from carrying into the next.
        NSOGLTextureBase texture;
        // The 1D row gets no GL texture (see the next test), yet its size and 0..1 coordinates are
        // still expected to be set.
        texture.initWithTextureTarget(c.target, 640, 480);
        texture.setFlipHorizontal(c.flipHorizontal);
        texture.setFlipVertical(c.flipVertical);
        EXPECT_EQ(texture.textureCoordSMin(), c.sMin);
        EXPECT_EQ(texture.textureCoordSMax(), c.sMax);
        EXPECT_EQ(texture.textureCoordTMin(), c.tMin);
        EXPECT_EQ(texture.textureCoordTMax(), c.tMax);
        // The reported size is the requested 640x480 for every target, including the one that gets
        // no texture.
        EXPECT_EQ(texture.textureSize().width, 640.0);
        EXPECT_EQ(texture.textureSize().height, 480.0);
    }
}

// Of the five targets tried, only 2D and rectangle get a name. The others end with kNoTextureName
// and no share context, and they are not dirty either.
TEST_F(NSOGLTextureBaseTest, OnlyTwoTargetsGetATexture) {
    struct Case {
        GLenum target;
        bool made;
    };
    // Each Case is copied by value out of the braced list of Case objects.
    for (const Case c : {Case{GL_TEXTURE_2D, true}, Case{GL_TEXTURE_RECTANGLE_EXT, true}, Case{GL_TEXTURE_1D, false},
                         Case{GL_TEXTURE_3D, false}, Case{GL_TEXTURE_CUBE_MAP, false}}) {
        SCOPED_TRACE(c.target);
        NSOGLTextureBase texture;
        texture.initWithTextureTarget(c.target, 4, 2);
        if (c.made) {
            EXPECT_TRUE(IsTexture(texture.textureName()));
            // A texture that was made is not dirty because creation already ran the transparent
            // fill.
            EXPECT_FALSE(texture.isDirty());  // the transparent fill ran
            // The share context recorded is the context that was current when the texture was
            // created, here the fixture's mContext.
            EXPECT_EQ(texture.textureShareContext(), mContext);
            GLint width = 0, minFilter = 0, wrap = 0;
            // Parameters can only be read from the bound texture, so the texture is bound for the
            // queries and unbound again afterwards.
            glBindTexture(c.target, texture.textureName());
            glGetTexLevelParameteriv(c.target, 0, GL_TEXTURE_WIDTH, &width);
            glGetTexParameteriv(c.target, GL_TEXTURE_MIN_FILTER, &minFilter);
            glGetTexParameteriv(c.target, GL_TEXTURE_WRAP_S, &wrap);
            glBindTexture(c.target, 0);
            // A width of 4 at level 0 shows that storage was allocated at the requested size, not
            // only that a name was reserved.
            EXPECT_EQ(width, 4);
            EXPECT_EQ(minFilter, GL_LINEAR);
            // Rectangle textures cannot use GL_REPEAT, so they get clamp-to-border wrapping, while
            // 2D textures keep repeat.
            EXPECT_EQ(wrap, c.target == GL_TEXTURE_RECTANGLE_EXT ? GL_CLAMP_TO_BORDER : GL_REPEAT);
        } else {
            // A target that is refused ends up not dirty, unlike the no-context case below, where
            // the texture stays dirty.
            EXPECT_EQ(texture.textureName(), NSOGLTextureBase::kNoTextureName);
            EXPECT_FALSE(texture.isDirty());
            EXPECT_EQ(texture.textureShareContext(), nullptr);
        }
    }
    // Going through all five targets, including the refused ones, must leave no GL error pending.
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(NSOGLTextureBaseTest, CreationPutsTheCallersBindingBack) {
    // A texture of the caller's is bound on the rectangle target before creation, so the test can
    // tell whether creation rebinds it.
    GLuint previous = 0;
    glGenTextures(1, &previous);
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, previous);
    NSOGLTextureBase texture;
    texture.initWithTextureTarget(GL_TEXTURE_RECTANGLE_EXT, 8, 8);
    GLint bound = 0;
    // Creation binds its own new texture to fill it, so afterwards the caller's texture must be
    // bound again, not the new one.
    glGetIntegerv(GL_TEXTURE_BINDING_RECTANGLE_EXT, &bound);
    EXPECT_EQ(GLuint(bound), previous);
    EXPECT_NE(texture.textureName(), previous);
    // Unbinding first and then deleting the caller's texture leaves the context clean for the next
    // test.
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, 0);
    glDeleteTextures(1, &previous);
}

TEST_F(NSOGLTextureBaseTest, DescriptionAndWrappedNames) {
    GLuint name = 0;
    glGenTextures(1, &name);
    {
        // The inner block ends this texture's life before the check after it.
        NSOGLTextureBase texture;
        // The texture adopts an existing name instead of generating one, and it is not marked
        // dirty.
        texture.initWithTextureName(name, GL_TEXTURE_RECTANGLE_EXT, 32, 16, false);
        EXPECT_EQ(texture.textureName(), name);
        EXPECT_FALSE(texture.isDirty());
        // The description prints the name, the target as a decimal number and the size as (WxH).
        EXPECT_EQ(texture.description(),
                  "NSOGLTextureBase{name:" + std::to_string(name) + " target:34037 (32x16)}");
        NSOGLTextureBase unmade;
        // A texture that was never initialized prints name -1 and a 0x0 size.
        EXPECT_EQ(unmade.description(), "NSOGLTextureBase{name:-1 target:3553 (0x0)}");
    }
    EXPECT_FALSE(IsTexture(name));  // the wrapped name belonged to the texture
}

TEST_F(NSOGLTextureBaseTest, NoContextMakesNoTexture) {
    // With no context current, creation has nowhere to generate a name or upload pixels.
    CGLSetCurrentContext(nullptr);
    NSOGLTextureBase texture;
    texture.initWithTextureTarget(GL_TEXTURE_RECTANGLE_EXT, 8, 8);
    // The name stays kNoTextureName and no share context is recorded.
    EXPECT_EQ(texture.textureName(), NSOGLTextureBase::kNoTextureName);
    EXPECT_TRUE(texture.isDirty());  // nothing could be uploaded
    EXPECT_EQ(texture.textureShareContext(), nullptr);
}

// No mutex exists until the first lock or tryLock creates one, and that mutex is recursive per
// thread.
TEST_F(NSOGLTextureBaseTest, LockIsMadeOnDemandAndRecursive) {
    NSOGLTextureBase texture;
    // A new texture has no mutex yet.
    EXPECT_EQ(texture.optionalMutex(), nullptr);
    texture.unlock();  // nothing to unlock yet
    EXPECT_EQ(texture.optionalMutex(), nullptr);
    // tryLock creates the mutex and takes it in one call.
    EXPECT_TRUE(texture.tryLock());
    ASSERT_NE(texture.optionalMutex(), nullptr);
    // This thread now holds the lock twice, so two unlocks are needed to release it.
    texture.lock();  // recursive on one thread

    // The flag starts as true, so a failed tryLock on the other thread shows up as a change to
    // false.
    std::atomic<bool> otherGot{true};
    std::thread([&] {
        // While the main thread holds the lock, a second thread cannot take it.
        otherGot = texture.tryLock();
        texture.unlock();  // not held by this thread: nothing happens
    }).join();
    EXPECT_FALSE(otherGot);

    // These two unlocks balance the tryLock and the lock above, which releases the mutex.
    texture.unlock();
    texture.unlock();
    // Once the lock is released, another thread can take it, and that thread releases it again
    // before joining.
    std::thread([&] {
        otherGot = texture.tryLock();
        if (otherGot) texture.unlock();
    }).join();
    EXPECT_TRUE(otherGot);
    texture.unlock();  // an extra unlock does nothing
    // The unlock with nothing held did not damage the mutex, so it can still be taken.
    EXPECT_TRUE(texture.tryLock());
    texture.unlock();
}

TEST_F(NSOGLTextureBaseTest, LockWaitsForTheHolder) {
    NSOGLTextureBase texture;
    texture.lock();
    std::atomic<bool> locked{false};
    // The waiter blocks inside lock() until the main thread lets go, and only then sets the flag.
    std::thread waiter([&] {
        texture.lock();
        locked = true;
        texture.unlock();
    });
    // The 20 ms pause gives the waiter time to reach lock(). A flag still false only shows that it
    // had not got through within that time.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(locked);
    texture.unlock();
    // Joining ensures the waiter has finished, so the flag is read after its store.
    waiter.join();
    EXPECT_TRUE(locked);
}

// The name is deleted in the context that made it, whatever is current at release; the
// caller's context (or none) is current again afterwards.
TEST_F(NSOGLTextureBaseTest, ReleaseDeletesInTheOwningShareGroup) {
    CGLContextObj foreign = NewContext();  // not sharing with mContext
    ASSERT_NE(foreign, nullptr);
    // This second context is made in mContext's share group, so it can see the texture's name.
    CGLContextObj shared = NewContext(mContext);
    ASSERT_NE(shared, nullptr);

    // The four cases cover which context is current when the texture is destroyed.
    enum Current { kNone, kForeign, kOwner, kShared };
    for (const Current atRelease : {kNone, kForeign, kOwner, kShared}) {
        SCOPED_TRACE(atRelease);
        // Each round creates its texture in mContext, so mContext's share group is always the
        // owner.
        CGLSetCurrentContext(mContext);
        auto texture = std::make_unique<NSOGLTextureBase>();
        texture->initWithTextureTarget(GL_TEXTURE_2D, 4, 4);
        const GLuint name = texture->textureName();
        ASSERT_TRUE(IsTexture(name));

        // A texture of the same name in the foreign context must survive.
        CGLSetCurrentContext(foreign);
        glBindTexture(GL_TEXTURE_2D, name);  // binding an unused name makes it a texture
        glBindTexture(GL_TEXTURE_2D, 0);
        // The foreign context now has its own texture with the same number. It is a separate
        // object, because that context does not share with mContext.
        ASSERT_TRUE(IsTexture(name));

        CGLContextObj current = atRelease == kNone      ? nullptr
                                : atRelease == kForeign ? foreign
                                : atRelease == kOwner   ? mContext
                                                        : shared;
        CGLSetCurrentContext(current);
        // Destruction must delete the name in mContext's share group whichever context is current,
        // and then make the previous context current again.
        texture.reset();
        // The check covers nullptr too: releasing the texture with no context current must leave
        // none current.
        EXPECT_EQ(CGLGetCurrentContext(), current);

        CGLSetCurrentContext(mContext);
        EXPECT_FALSE(IsTexture(name)) << "deleted in its own share group";
        CGLSetCurrentContext(foreign);
        EXPECT_TRUE(IsTexture(name)) << "the foreign context's texture is left alone";
        // The foreign context's texture is deleted so the next round starts with no leftover name.
        glDeleteTextures(1, &name);
    }
    // mContext is made current before the two extra contexts are released, so neither of them is
    // current when released.
    CGLSetCurrentContext(mContext);
    CGLReleaseContext(shared);
    CGLReleaseContext(foreign);
}

TEST_F(NSOGLTextureBaseTest, ReleaseHoldsTheOwnerUntilDeleted) {
    // NewContext returns a context reference that this test gives up below.
    CGLContextObj owner = NewContext();
    CGLSetCurrentContext(owner);
    auto texture = std::make_unique<NSOGLTextureBase>();
    texture->initWithTextureTarget(GL_TEXTURE_RECTANGLE_EXT, 4, 4);
    // The count is taken while owner is current. Switching away drops exactly one reference, as
    // the next check shows.
    const GLuint retained = CGLGetContextRetainCount(owner);
    CGLSetCurrentContext(mContext);
    EXPECT_EQ(CGLGetContextRetainCount(owner), retained - 1);  // the thread let its reference go
    // After the test's own reference is gone, only the texture keeps the owner context alive.
    CGLReleaseContext(owner);  // the texture keeps it alive
    // The texture deletes its name in the owner and then releases it, which may free the context
    // here, while mContext stays current.
    texture.reset();           // deletes with it and lets it go
    EXPECT_EQ(CGLGetCurrentContext(), mContext);
}

TEST_F(NSOGLTextureBaseTest, UpdateChainEndsInTheTransparentFill) {
    // The subclass counts calls to the textureUpdateDefault hook and forwards each one, so the
    // fill still runs.
    struct Counting : NSOGLTextureBase {
        int defaults = 0;
        bool textureUpdateDefault() override {
            ++defaults;
            return NSOGLTextureBase::textureUpdateDefault();
        }
    };
    Counting texture;
    texture.initWithTextureTarget(GL_TEXTURE_RECTANGLE_EXT, 2, 2);
    // Creation reaches the default update exactly once.
    EXPECT_EQ(texture.defaults, 1);  // at creation
    texture.setDirty(true);
    // A dirty texture updated with a time passes through the chain down to the default fill, which
    // clears the dirty flag.
    EXPECT_TRUE(texture.textureUpdateWithTime(1.5));
    EXPECT_EQ(texture.defaults, 2);
    EXPECT_FALSE(texture.isDirty());
    // textureUpdate with an empty QVariant also reaches the fill, even though the texture is no
    // longer dirty.
    EXPECT_TRUE(texture.textureUpdate(QVariant()));
    EXPECT_EQ(texture.defaults, 3);

    // The fill leaves every pixel transparent black.
    uint8_t pixels[2 * 2 * 4];
    // The buffer holds 2x2 RGBA pixels, 16 bytes in all. Each byte starts at 7, so any byte the
    // readback fails to write fails the zero check.
    std::fill(std::begin(pixels), std::end(pixels), uint8_t(7));
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, texture.textureName());
    // glGetTexImage reads level 0 of the bound texture back as RGBA bytes.
    glGetTexImage(GL_TEXTURE_RECTANGLE_EXT, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, 0);
    for (uint8_t byte : pixels) EXPECT_EQ(byte, 0);
}

TEST_F(NSOGLTextureBaseTest, NullStorageAndTransparentBorder) {
    NSOGLTextureBase texture;
    texture.initWithTextureTarget(GL_TEXTURE_RECTANGLE_EXT, 16, 8);
    // Changing the width alone does not touch GL storage. The null update below reallocates at 32
    // texels.
    texture.setTextureWidth(32);
    texture.setDirty(true);
    // The null update allocates storage with no pixel data, returns true, and clears the dirty
    // flag.
    EXPECT_TRUE(texture.textureUpdateNull());
    EXPECT_FALSE(texture.isDirty());
    // The texture stays bound from here until the unbind below, for the width query and for the
    // parameter changes.
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, texture.textureName());
    GLint width = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE_EXT, 0, GL_TEXTURE_WIDTH, &width);
    EXPECT_EQ(width, 32);

    // The wrap mode and the border colour are spoiled first, so the helper's effect can be seen.
    glTexParameteri(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    const GLfloat red[4] = {1, 0, 0, 1};
    glTexParameterfv(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_BORDER_COLOR, red);
    // The static helper sets both wrap modes to clamp-to-border and the border colour to all four
    // components 0, replacing the red.
    NSOGLTextureBase::textureClampToTransparentBorder(&texture, mContext);
    GLint wrapS = 0, wrapT = 0;
    // The border starts as all ones, so a component the query fails to write would fail the zero
    // check.
    GLfloat border[4] = {1, 1, 1, 1};
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_WRAP_S, &wrapS);
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_WRAP_T, &wrapT);
    glGetTexParameterfv(GL_TEXTURE_RECTANGLE_EXT, GL_TEXTURE_BORDER_COLOR, border);
    glBindTexture(GL_TEXTURE_RECTANGLE_EXT, 0);
    EXPECT_EQ(wrapS, GL_CLAMP_TO_BORDER);
    EXPECT_EQ(wrapT, GL_CLAMP_TO_BORDER);
    for (GLfloat value : border) EXPECT_EQ(value, 0.0f);

    // With no context current, the null update fails and the texture stays dirty.
    CGLSetCurrentContext(nullptr);
    texture.setDirty(true);
    EXPECT_FALSE(texture.textureUpdateNull());
    EXPECT_TRUE(texture.isDirty());
}

}  // namespace
