// Render textures: a source texture drawn through a named program into the texture's
// IOSurface on a pool context (flushing renders complete the surface, others leave it to the
// next sync point), erasing, the delegate wrapping or replacing the drawing (an exception of
// its own logged, locks given back, the framebuffer usable again), and CGImageRenderTexture
// handing the result out as an upright CGImage, copied or over the locked surface, with the
// surface's row bytes.
#include <CocoaGL/CGImageRenderTexture.h>
#include <CocoaGL/NSOGLRenderTextureFBOWithShader.h>
#include <CocoaGL/NSOGLSharingContext.h>

#include <CoreFoundation/CFData.h>
#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <CoreGraphics/CGDataProvider.h>
#include <Foundation/NSException.h>
#include <OpenGL/CGLIOSurface.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "RenderTextureTestSupport.h"

namespace {

using namespace rendertex_test;

// The source and every render texture below share this 16 x 12 size, so each pixel vector compared
// in these tests holds 192 values.
constexpr int kWidth = 16, kHeight = 12;

// Each test gets a fresh source and a render texture whose program is "swap_rb", both made while
// the root sharing context is locked and current.
class RenderTextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = NSOGLSharingContext::rootSharingContext();
        ASSERT_NE(root, nullptr);
        // Starting with nothing current means the thread leaves SetUp with no context, which
        // renders later start from and which the first test checks is restored.
        CGLSetCurrentContext(nullptr);
        // Sources and render textures are made in the root's share group; renders then run
        // with nothing current on this thread.
        OpenGL::CGLContextStateLock scope(root->CGLContextObj());
        source = NewSourceTexture(kWidth, kHeight);
        texture = NSOGLRenderTextureFBOWithShader::textureWithShaderSourceClass(MemorySourceCode::Get(), "swap_rb",
                                                                                kWidth, kHeight);
        // Clearing the current context inside the lock's scope leaves this thread with none
        // current once the lock is given back.
        CGLSetCurrentContext(nullptr);
    }
    // Textures are released with the root locked and current, the same context they were made
    // under.
    void TearDown() override {
        OpenGL::CGLContextStateLock scope(root->CGLContextObj());
        texture.reset();
        source.reset();
        CGLSetCurrentContext(nullptr);
    }

    // The swapped picture, texture row 0 at memory row 0.
    static std::vector<uint32_t> Expected() {
        // Index y * 16 + x holds SwapRB(SourcePixel(x, y)); for example pixel (3, 2) lands at
        // index 35.
        std::vector<uint32_t> pixels;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) pixels.push_back(SwapRB(SourcePixel(x, y)));
        return pixels;
    }

    std::shared_ptr<NSOpenGLContext> root;
    std::shared_ptr<NSOGLTextureBase> source;
    std::shared_ptr<NSOGLRenderTextureFBOWithShader> texture;
};

TEST_F(RenderTextureTest, DrawsTheSourceThroughTheNamedProgramIntoTheSurfaceOnAPoolContext) {
    ASSERT_NE(texture, nullptr);
    ASSERT_NE(texture->shaderProgram(), nullptr);
    EXPECT_TRUE(texture->shaderProgram()->shaderCanBeEnabled());
    EXPECT_EQ(texture->shaderProgram()->shaderProgramName(), "swap_rb");
    // The pool context is the texture's default render context and is a different context from the
    // root.
    const auto pool = texture->defaultRenderContextNilMeansUseCurrentContext();
    ASSERT_NE(pool, nullptr);
    EXPECT_NE(pool->CGLContextObj(), root->CGLContextObj());
    EXPECT_EQ(texture->defaultRenderContextObj(), pool->CGLContextObj());
    EXPECT_TRUE(texture->clearContextBeforeRendering());
    EXPECT_EQ(texture->renderBounds().size.width, kWidth);
    // A freshly made surface reads back as 192 zero pixels before any render.
    EXPECT_EQ(SurfacePixels(texture->surface()), std::vector<uint32_t>(kWidth * kHeight, 0u));  // set to 0

    texture->setSourceTexture(source);
    // A render with default arguments flushes, so the surface already matches the expected picture
    // without a separate sync.
    texture->renderScene();
    EXPECT_EQ(CGLGetCurrentContext(), nullptr);  // the caller's (no) context is back
    EXPECT_EQ(texture->currentRenderContextObj(), nullptr);
    EXPECT_EQ(texture->currentRenderContext(), nullptr);
    EXPECT_EQ(SurfacePixels(texture->surface()), Expected());

    // A render with no context at all, none current and none by default, does nothing.
    texture->setDefaultRenderContextNilMeansUseCurrentContext(nullptr);
    // No expectation follows; the test passes as long as both calls return with no context to use.
    texture->renderSceneWithContext(nullptr, true);
    texture->renderScene();
}

TEST_F(RenderTextureTest, FlushingRenderCompletesTheSurfaceOtherRendersWaitForASyncPoint) {
    ASSERT_NE(texture, nullptr);
    texture->setSourceTexture(source);
    // False asks for a render that does not flush, leaving the surface unfinished until a sync
    // point.
    texture->renderScene(false);
    // No sync point yet: the surface's memory still holds its initial pixels.
    EXPECT_EQ(SurfacePixels(texture->surface()), std::vector<uint32_t>(kWidth * kHeight, 0u));
    {
        // Syncing the IOSurface textures on the pool context the render used is the step that
        // brings the pixels into the surface's memory.
        const auto pool = texture->defaultRenderContextNilMeansUseCurrentContext();
        OpenGL::CGLContextStateLock scope(pool->CGLContextObj());
        EXPECT_EQ(CGLSyncIOSurfaceTextures(pool->CGLContextObj()), kCGLNoError);
        // Nothing current again before the lock's scope ends, so the thread matches the fixture's
        // state.
        CGLSetCurrentContext(nullptr);
    }
    EXPECT_EQ(SurfacePixels(texture->surface()), Expected());
}

TEST_F(RenderTextureTest, ErasesToBlackOrToTheEraseColourOrTransparent) {
    ASSERT_NE(texture, nullptr);
    struct Case {
        bool clear;
        std::optional<QColor> color;
        uint32_t pixel;  // B,G,R,A value
    };
    // In the first case a red erase colour is set but clearing wins and gives opaque black; in the
    // third case no colour and no clearing give fully transparent zero pixels.
    const Case cases[] = {
        {true, QColor(255, 0, 0), 0xFF000000u},  // clearing wins over the colour
        {false, QColor(255, 0, 0), 0xFFFF0000u},
        {false, std::nullopt, 0x00000000u},
        {false, QColor(0, 0, 255), 0xFF0000FFu},
    };
    // The same texture is reused, so settings carry over between cases; with no source set only
    // the erase result reaches the surface.
    for (const Case &c : cases) {  // no source: an erased frame
        texture->setClearContextBeforeRendering(c.clear);
        texture->setEraseColor(c.color);
        texture->renderScene();
        EXPECT_EQ(SurfacePixels(texture->surface()), std::vector<uint32_t>(kWidth * kHeight, c.pixel))
            << "clear " << c.clear;
    }
    // A source without program is not drawn either.
    texture->setSourceTexture(source);
    // After the loop the last case's blue erase colour with clearing off still applies, so
    // skipping the unprogrammed source leaves 0xFF0000FF everywhere.
    texture->setShaderProgram(nullptr);
    texture->renderScene();
    EXPECT_EQ(SurfacePixels(texture->surface()), std::vector<uint32_t>(kWidth * kHeight, 0xFF0000FFu));
}

// Records its calls; draws green in place of the default drawing when `replace`; raises
// from the drawing when `raise`.
struct RecordingDelegate : NSOGLRenderTextureFBOWithShaderDelegate {
    // With answerBegin false, renderBeginScene returns false without recording anything; no test
    // here changes it from true.
    bool replace = false, raise = false, answerBegin = true;
    std::vector<std::string> calls;
    CGRect rect{};
    CGLContextObj context = nullptr;

    // Records the rect and the context current at begin time so the test can check what the
    // texture hands to its delegate.
    bool renderBeginScene(NSOGLRenderTextureFBOWithShader *texture, CGRect drawableRect) override {
        if (!answerBegin) return false;
        calls.push_back("begin");
        rect = drawableRect;
        context = texture->renderContext();
        return true;
    }
    // Returning false lets the texture's own drawing run; when raise is set, the exception comes
    // before "scene" is recorded.
    bool renderScene(NSOGLRenderTextureFBOWithShader *, CGRect) override {
        if (raise) NSException::raise(NSGenericException, "drawing failed");
        if (!replace) return false;
        calls.push_back("scene");
        // Clearing to opaque green fills the whole target, which reads back as 0xFF00FF00 in every
        // pixel below.
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        return true;
    }
    bool renderEndScene(NSOGLRenderTextureFBOWithShader *, CGRect) override {
        calls.push_back("end");
        return true;
    }
};

TEST_F(RenderTextureTest, DelegateWrapsOrReplacesTheDrawing) {
    ASSERT_NE(texture, nullptr);
    texture->setSourceTexture(source);
    RecordingDelegate delegate;
    texture->setDelegate(&delegate);

    // Begin and end only: the default drawing still runs.
    texture->renderScene();
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"begin", "end"}));
    // The begin rect is the unit square centred on the origin, origin (-0.5, -0.5) and size 1 x 1,
    // not the 16 x 12 pixel size.
    EXPECT_EQ(delegate.rect.origin.x, -0.5);
    EXPECT_EQ(delegate.rect.origin.y, -0.5);
    EXPECT_EQ(delegate.rect.size.width, 1.0);
    EXPECT_EQ(delegate.rect.size.height, 1.0);
    // During begin, renderContext() is the default pool context's object.
    EXPECT_EQ(delegate.context, texture->defaultRenderContextObj());
    EXPECT_EQ(SurfacePixels(texture->surface()), Expected());

    // Replacing the drawing.
    delegate.calls.clear();
    delegate.replace = true;
    texture->renderScene();
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"begin", "scene", "end"}));
    EXPECT_EQ(SurfacePixels(texture->surface()), std::vector<uint32_t>(kWidth * kHeight, 0xFF00FF00u));
    // The delegate is a local, so it is detached before it goes out of scope at the end of the
    // test.
    texture->setDelegate(nullptr);
}

TEST_F(RenderTextureTest, DelegateExceptionIsLoggedAndTheTextureStaysUsable) {
    ASSERT_NE(texture, nullptr);
    texture->setSourceTexture(source);
    RecordingDelegate delegate;
    delegate.raise = true;
    texture->setDelegate(&delegate);
    // The exception is expected on standard error, prefixed by the render method's name and
    // carrying the delegate's message.
    testing::internal::CaptureStderr();
    texture->renderScene();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("NSOGLRenderTextureFBOWithShader::renderSceneWithCGLContextObj::exception:"), std::string::npos)
        << log;
    EXPECT_NE(log.find("drawing failed"), std::string::npos) << log;
    // The scene was still ended, and both locks were given back.
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"begin", "end"}));
    EXPECT_FALSE(texture->isRenderingToFrameBuffer());
    bool textureFree = false;
    // A try from another thread shows whether any thread still holds the texture's lock after the
    // failed render.
    std::thread([&] {
        textureFree = texture->tryLock();
        if (textureFree) texture->unlock();
    }).join();
    EXPECT_TRUE(textureFree);

    texture->setDelegate(nullptr);
    // With the delegate removed, a plain render gives the expected picture, so the framebuffer
    // survived the exception.
    texture->renderScene();
    EXPECT_EQ(SurfacePixels(texture->surface()), Expected());
}

// ---- CGImageRenderTexture -----------------------------------------------------------------

// The image's pixels as B,G,R,A values, image row 0 first, with its row bytes.
std::vector<uint32_t> ImagePixels(CGImageRef image) {
    const std::size_t width = CGImageGetWidth(image), height = CGImageGetHeight(image);
    const std::size_t rowBytes = CGImageGetBytesPerRow(image);
    // Pre-filled with 0xEEEEEEEE, so rows that are never copied show up as a mismatch rather than
    // as zeros.
    std::vector<uint32_t> pixels(width * height, 0xEEEEEEEEu);
    CFDataRef data = CGDataProviderCopyData(CGImageGetDataProvider(image));
    // The data must cover rowBytes times height; in the long-row test that is 112 * 12 = 1344
    // bytes.
    if (data == nullptr || std::size_t(CFDataGetLength(data)) < rowBytes * height) {
        ADD_FAILURE() << "image data too short";
    } else {
        for (std::size_t y = 0; y < height; ++y)
            std::memcpy(&pixels[y * width], CFDataGetBytePtr(data) + y * rowBytes, width * 4);
    }
    if (data != nullptr) CFRelease(data);
    return pixels;
}

// The source picture upright: image row 0 is the source's top row.
std::vector<uint32_t> UprightSource(int width, int height) {
    std::vector<uint32_t> pixels;
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) pixels.push_back(SourcePixel(x, height - 1 - row));
    return pixels;
}

TEST_F(RenderTextureTest, ImageHoldsTheRenderedPixelsUprightCopiedOrOverTheLockedSurface) {
    std::shared_ptr<CGImageRenderTexture> imageTexture;
    {
        OpenGL::CGLContextStateLock scope(root->CGLContextObj());
        // The "copy" program draws the source unchanged, so the image should equal the upright
        // source picture.
        imageTexture = CGImageRenderTexture::textureWithShaderSourceClass(MemorySourceCode::Get(), "copy", kWidth,
                                                                          kHeight);
        CGLSetCurrentContext(nullptr);
    }
    ASSERT_NE(imageTexture, nullptr);
    ASSERT_NE(imageTexture->imageColorSpace(), nullptr);
    imageTexture->setSourceTexture(source);
    // Both paths are checked: copying the pixels out, and wrapping the locked surface directly.
    for (bool lockSurface : {false, true}) {
        SCOPED_TRACE(lockSurface ? "locking the surface" : "copying the pixels");
        // The flip is reset before each pass so that the check after the call shows the method put
        // it back.
        source->setFlipVertical(false);
        int calls = 0;
        EXPECT_TRUE(imageTexture->renderToCGImageLockingSurfacePixels(lockSurface, [&](CGImageRef image) {
            ++calls;
            EXPECT_EQ(CGImageGetWidth(image), std::size_t(kWidth));
            EXPECT_EQ(CGImageGetHeight(image), std::size_t(kHeight));
            EXPECT_EQ(ImagePixels(image), UprightSource(kWidth, kHeight));
        }));
        // The block runs exactly once per call.
        EXPECT_EQ(calls, 1);
        EXPECT_FALSE(source->flipVertical());  // the source's flip is put back
    }
    // Without a block it only renders.
    imageTexture->setSourceTexture(nullptr);
    // With no source and no block the call still succeeds, and the surface is erased to opaque
    // black 0xFF000000.
    EXPECT_TRUE(imageTexture->renderToCGImageLockingSurfacePixels(false, nullptr));
    EXPECT_EQ(SurfacePixels(imageTexture->surface()), std::vector<uint32_t>(kWidth * kHeight, 0xFF000000u));
    // Released with the root locked and current, as it was made.
    OpenGL::CGLContextStateLock scope(root->CGLContextObj());
    imageTexture.reset();
    CGLSetCurrentContext(nullptr);
}

TEST_F(RenderTextureTest, ImageOfASurfaceWithLongRowsIsRight) {
    // 16 * 4 + 48 = 112 bytes per row, so each row carries 48 bytes of padding past its 64 bytes
    // of pixels.
    constexpr int kRowBytes = kWidth * 4 + 48;
    IOSurfaceRef surface = NewSurfaceWithRowBytes(kWidth, kHeight, kRowBytes);
    ASSERT_NE(surface, nullptr);
    // Confirms the surface really got the padded stride before the image is tested against it.
    ASSERT_EQ(IOSurfaceGetBytesPerRow(surface), std::size_t(kRowBytes));
    auto imageTexture = std::make_shared<CGImageRenderTexture>();
    {
        OpenGL::CGLContextStateLock scope(root->CGLContextObj());
        // A default-constructed texture is set up over an existing surface instead of through the
        // factory, under the root's lock.
        imageTexture->initWithIOSurface(surface, "copy", MemorySourceCode::Get());
        CGLSetCurrentContext(nullptr);
    }
    // The test drops its own reference here; the rest of the test works on the surface only
    // through the texture.
    CFRelease(surface);
    imageTexture->setSourceTexture(source);
    for (bool lockSurface : {false, true}) {
        bool called = false;
        EXPECT_TRUE(imageTexture->renderToCGImageLockingSurfacePixels(lockSurface, [&](CGImageRef image) {
            called = true;
            // Both paths hand the image the surface's 112-byte stride rather than a packed 64-byte
            // one.
            EXPECT_EQ(CGImageGetBytesPerRow(image), std::size_t(kRowBytes));
            EXPECT_EQ(ImagePixels(image), UprightSource(kWidth, kHeight));
        }));
        EXPECT_TRUE(called);
    }
    OpenGL::CGLContextStateLock scope(root->CGLContextObj());
    imageTexture.reset();
    CGLSetCurrentContext(nullptr);
}

TEST_F(RenderTextureTest, NoImageMeansNoBlockCallAndAFailure) {
    std::shared_ptr<CGImageRenderTexture> imageTexture;
    {
        OpenGL::CGLContextStateLock scope(root->CGLContextObj());
        imageTexture = CGImageRenderTexture::textureWithShaderSourceClass(MemorySourceCode::Get(), "copy", kWidth,
                                                                          kHeight);
        CGLSetCurrentContext(nullptr);
    }
    ASSERT_NE(imageTexture, nullptr);
    int calls = 0;
    const CGImageRenderTexture::ImageBlock block = [&](CGImageRef) { ++calls; };
    imageTexture->setImageColorSpace(nullptr);  // no colour space: no image
    // Without a colour space, both the copying and the locking path fail and never call the block.
    EXPECT_FALSE(imageTexture->wrapSurfaceFBOWithCGImageRef(block, false));
    EXPECT_FALSE(imageTexture->wrapSurfaceFBOWithCGImageRef(block, true));
    EXPECT_FALSE(imageTexture->renderToCGImageLockingSurfacePixels(false, block));
    // A default-constructed texture has no surface, so wrapping it fails as well.
    CGImageRenderTexture unmade;  // no surface
    EXPECT_FALSE(unmade.wrapSurfaceFBOWithCGImageRef(block, false));
    EXPECT_EQ(calls, 0);

    // Recreating the colour space lets wrapping succeed, and calls goes from 0 to 1.
    imageTexture->createImageColorSpace();
    EXPECT_TRUE(imageTexture->wrapSurfaceFBOWithCGImageRef(block, false));
    EXPECT_EQ(calls, 1);
    OpenGL::CGLContextStateLock scope(root->CGLContextObj());
    imageTexture.reset();
    CGLSetCurrentContext(nullptr);
}

}  // namespace
