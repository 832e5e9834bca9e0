// IOSurface textures: the surfaces they make, a texture on a surface (size, coordinates,
// surface references and use counts), filling a surface, the CGImages of a surface (copied or
// over the locked surface), and pixels crossing between the CPU and GL both ways: a surface
// filled by the CPU shows in its texture, and what is rendered into the texture through its
// framebuffer is read through a CPU lock.
#include <CocoaGL/NSOGLTextureIOSurface.h>
#include <CocoaGL/NSOGLTextureIOSurfaceFBO.h>

#include <CoreFoundation/CFNumber.h>
#include <IOSurface/IOSurface.h>
#include <OpenGL/CGLIOSurface.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FramebufferTestSupport.h"

namespace {

// This is the pixel format code expected from the library's surfaces and from the format used in
// the tests below.
constexpr OSType kBGRA = 0x42475241u;

// A surface of the caller's (released at the end of the scope).
struct Surface {
    // Each Surface holds one reference and releases it when destroyed. Copying is disabled so that
    // reference is released only once.
    IOSurfaceRef ref = nullptr;
    explicit Surface(IOSurfaceRef surface) : ref(surface) {}
    ~Surface() {
        if (ref != nullptr) CFRelease(ref);
    }
    Surface(const Surface &) = delete;
    Surface &operator=(const Surface &) = delete;
    // bytes() takes no lock itself. The tests lock around it where they need the surface's current
    // contents.
    uint8_t *bytes() const { return static_cast<uint8_t *>(IOSurfaceGetBaseAddress(ref)); }
};

// A surface of another pixel format (for the image layouts).
IOSurfaceRef NewSurfaceOfFormat(OSType format, int width, int height) {
    // The helper starts from the library's property dictionary, then overrides the format and adds
    // a width and a height.
    CFMutableDictionaryRef properties = NSOGLTextureIOSurface::surfaceProperties();
    const int values[] = {int(format), width, height};
    const CFStringRef keys[] = {kIOSurfacePixelFormat, kIOSurfaceWidth, kIOSurfaceHeight};
    for (int i = 0; i < 3; ++i) {
        // Each value is boxed as a CFNumber for the dictionary, and the test's own reference is
        // released right after it is set.
        CFNumberRef number = CFNumberCreate(nullptr, kCFNumberIntType, &values[i]);
        CFDictionarySetValue(properties, keys[i], number);
        CFRelease(number);
    }
    // IOSurfaceCreate may return null. Callers check the result through Surface.ref.
    IOSurfaceRef surface = IOSurfaceCreate(properties);
    // The properties are only needed for creation and are released afterwards.
    CFRelease(properties);
    return surface;
}

// The helper returns -1 for a missing key, and also when the stored number cannot be read as a
// 32-bit integer.
int32_t NumberValue(CFDictionaryRef dictionary, CFStringRef key) {
    int32_t value = -1;
    const auto number = static_cast<CFNumberRef>(CFDictionaryGetValue(dictionary, key));
    if (number == nullptr || !CFNumberGetValue(number, kCFNumberSInt32Type, &value)) return -1;
    return value;
}

// What another process sees of the global surface of this id: the first line of the surface
// helper's "inspect", "none" when the id is not found there.
std::string SeenByAnotherProcess(IOSurfaceID id) {
    // The helper program runs in a separate process, so it can only see the surface by id if the
    // surface was made global.
    const std::string command = std::string(LUMORA_IOSURFACE_HELPER) + " inspect " + std::to_string(id);
    FILE *pipe = ::popen(command.c_str(), "r");
    // If the process cannot be started, the result is an empty string, which matches neither
    // expectation, so the test fails.
    if (pipe == nullptr) return "";
    char line[256] = {};
    // Only the first line is read, at most 255 characters of it.
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    std::string text = read ? line : "";
    // The trailing newline is dropped so the text can be compared directly.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST(NSOGLTextureIOSurface, MakesBGRASurfacesGlobalWhenAsked) {
    // The class reports its pixel format, 4 bytes per pixel, and three GL enum values, which are
    // compared here as raw numbers.
    EXPECT_EQ(NSOGLTextureIOSurface::surfaceCVPixelBufferPixelFormatType(), kBGRA);
    EXPECT_EQ(NSOGLTextureIOSurface::surfaceCVPixelBufferPixelFormatTypeBytesPerElement(), 4u);
    EXPECT_EQ(NSOGLTextureIOSurface::textureTexImageIOSurface2D_internal_format(), GLenum(0x1908));
    EXPECT_EQ(NSOGLTextureIOSurface::textureTexImageIOSurface2D_format(), GLenum(0x80E1));
    EXPECT_EQ(NSOGLTextureIOSurface::textureTexImageIOSurface2D_type(), GLenum(0x8367));

    CFMutableDictionaryRef properties = NSOGLTextureIOSurface::surfaceProperties();
    ASSERT_NE(properties, nullptr);
    // The base properties hold exactly two entries, format and bytes per element. Width and height
    // are added by whoever creates the surface.
    EXPECT_EQ(CFDictionaryGetCount(properties), 2);
    EXPECT_EQ(NumberValue(properties, kIOSurfacePixelFormat), int32_t(kBGRA));
    EXPECT_EQ(NumberValue(properties, kIOSurfaceBytesPerElement), 4);
    CFRelease(properties);

    for (const bool global : {false, true}) {
        SCOPED_TRACE(global ? "global" : "not global");
        // The factory called without the third argument makes a surface that is not global.
        Surface surface(global ? NSOGLTextureIOSurface::surfaceWithSurfaceWidth(640, 480, true)
                               : NSOGLTextureIOSurface::surfaceWithSurfaceWidth(640, 480));
        ASSERT_NE(surface.ref, nullptr);
        EXPECT_EQ(IOSurfaceGetWidth(surface.ref), 640u);
        EXPECT_EQ(IOSurfaceGetHeight(surface.ref), 480u);
        EXPECT_EQ(IOSurfaceGetPixelFormat(surface.ref), kBGRA);
        EXPECT_EQ(IOSurfaceGetBytesPerElement(surface.ref), 4u);
        const std::string seen = SeenByAnotherProcess(IOSurfaceGetID(surface.ref));
        if (global)
            EXPECT_EQ(seen.rfind("640 480 2560 42475241 ", 0), 0u) << seen;
        else
            EXPECT_EQ(seen, "none");
    }
    // A zero width yields no surface.
    EXPECT_EQ(NSOGLTextureIOSurface::surfaceWithSurfaceWidth(0, 480), nullptr);
}

TEST(NSOGLTextureIOSurface, WithoutSurfaceThereIsNothing) {
    NSOGLTextureIOSurface texture;
    // Initializing with a null surface leaves the texture with no surface, no copy and no texture
    // name.
    texture.initWithIOSurface(nullptr, true);
    EXPECT_EQ(texture.surface(), nullptr);
    EXPECT_EQ(texture.surfaceCopy(), nullptr);
    EXPECT_EQ(texture.textureName(), NSOGLTextureBase::kNoTextureName);
    // Writing pixels and updating from the surface both fail when there is no surface.
    EXPECT_FALSE(texture.setSurfacePixelsInitialValue(0));
    EXPECT_FALSE(texture.textureUpdateWithSurface());
    // Both factories return null when given no surface.
    EXPECT_EQ(NSOGLTextureIOSurface::textureWithIOSurface(nullptr), nullptr);
    EXPECT_EQ(NSOGLTextureIOSurface::copyTextureWithIOSurfaceWithManagedUseCount(nullptr), nullptr);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // Neither kind of image can be made without a surface.
    EXPECT_EQ(texture.createSurfaceImageByCopyingPixelsWithColorSpace(space), nullptr);
    EXPECT_EQ(texture.createSurfaceImageLockingSurfaceWithColorSpace(space), nullptr);
    CGColorSpaceRelease(space);
}

// Surface references and use counts: a managed texture counts one use while it holds a
// surface, an unmanaged one none; setting the surface the texture already holds (its only
// reference) keeps it alive and counted once.
TEST(NSOGLTextureIOSurface, HoldsItsSurfaceAndCountsItsUse) {
    // The two surfaces are owned by the test. The texture switches between them below.
    Surface first(NSOGLTextureIOSurface::surfaceWithSurfaceWidth(16, 16));
    Surface second(NSOGLTextureIOSurface::surfaceWithSurfaceWidth(8, 8));
    ASSERT_NE(first.ref, nullptr);
    ASSERT_NE(second.ref, nullptr);

    for (const bool managed : {false, true}) {
        SCOPED_TRACE(managed ? "managed" : "not managed");
        // The managed factory counts one IOSurface use while the texture holds the surface. The
        // plain factory counts none.
        auto texture = managed ? NSOGLTextureIOSurface::copyTextureWithIOSurfaceWithManagedUseCount(first.ref)
                               : NSOGLTextureIOSurface::textureWithIOSurface(first.ref);
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->manageSurfaceUseCount(), managed);
        EXPECT_EQ(texture->surface(), first.ref);
        // Two references are held: the test's and the texture's.
        EXPECT_EQ(CFGetRetainCount(first.ref), 2);
        EXPECT_EQ(IOSurfaceGetUseCount(first.ref), managed ? 1 : 0);

        // surfaceCopy hands out an extra reference, which raises the count to 3 until the caller
        // releases it.
        IOSurfaceRef copy = texture->surfaceCopy();
        EXPECT_EQ(copy, first.ref);
        EXPECT_EQ(CFGetRetainCount(first.ref), 3);
        CFRelease(copy);

        // Switching surfaces drops the texture's reference and its use on the first surface, and
        // takes both on the second.
        texture->setSurface(second.ref);
        EXPECT_EQ(texture->surface(), second.ref);
        EXPECT_EQ(CFGetRetainCount(first.ref), 1);
        EXPECT_EQ(IOSurfaceGetUseCount(first.ref), 0);
        EXPECT_EQ(IOSurfaceGetUseCount(second.ref), managed ? 1 : 0);

        // Setting the surface the texture already holds leaves the reference count at 2 and the
        // use count at one at most.
        texture->setSurface(texture->surface());
        EXPECT_EQ(CFGetRetainCount(second.ref), 2);
        EXPECT_EQ(IOSurfaceGetUseCount(second.ref), managed ? 1 : 0);

        // Destroying the texture returns the reference and the use it held.
        texture.reset();
        EXPECT_EQ(CFGetRetainCount(second.ref), 1);
        EXPECT_EQ(IOSurfaceGetUseCount(second.ref), 0);
    }

    // The texture's own reference is the only one: re-setting it must not let it go first.
    auto texture = NSOGLTextureIOSurface::copyTextureWithIOSurfaceWithManagedUseCount(
        NSOGLTextureIOSurface::surfaceWithSurfaceWidth(4, 4));
    // The surface factory's reference is released here, so the texture's reference becomes the
    // only one.
    IOSurfaceRef only = texture->surface();
    CFRelease(only);  // the factory's reference
    ASSERT_EQ(CFGetRetainCount(only), 1);
    // If the old reference were released before the new one was taken, the surface would be freed
    // during this call. The width check and the use count show that it is still alive.
    texture->setSurface(texture->surface());
    EXPECT_EQ(texture->surface(), only);
    EXPECT_EQ(IOSurfaceGetWidth(only), 4u) << "the surface is still alive";
    EXPECT_EQ(IOSurfaceGetUseCount(only), 1);
    // The surface kept across the re-set can still be written.
    EXPECT_TRUE(texture->setSurfacePixelsInitialValue(7));
}

TEST(NSOGLTextureIOSurface, FillsTheWholeAllocationIncludingRowPadding) {
    // At 30 pixels of 4 bytes, each row needs 120 bytes. The surface pads its rows beyond that, as
    // the next assertion requires.
    Surface surface(NSOGLTextureIOSurface::surfaceWithSurfaceWidth(30, 7));
    ASSERT_NE(surface.ref, nullptr);
    ASSERT_GT(IOSurfaceGetBytesPerRow(surface.ref), 30u * 4) << "rows are padded";
    NSOGLTextureIOSurface texture;
    texture.setSurface(surface.ref);
    // The seed is taken before any writes, so the check at the end can see that they happened.
    const uint32_t seed = IOSurfaceGetSeed(surface.ref);
    for (const uint8_t value : {uint8_t(0xFF), uint8_t(0x00), uint8_t(0x5C)}) {
        // The value 0x5C goes through setSurfacePixelsValue with true. The other two values go
        // through setSurfacePixelsInitialValue.
        EXPECT_TRUE(value == 0x5C ? texture.setSurfacePixelsValue(value, true) : texture.setSurfacePixelsInitialValue(value));
        const size_t size = IOSurfaceGetAllocSize(surface.ref);
        // The allocation is exactly bytesPerRow times 7 rows, so scanning all of it covers the
        // padding bytes too.
        ASSERT_EQ(size, IOSurfaceGetBytesPerRow(surface.ref) * 7);
        // Every byte, including the row padding, must hold the value just written.
        for (size_t i = 0; i < size; ++i) ASSERT_EQ(surface.bytes()[i], value) << "byte " << i;
    }
    EXPECT_NE(IOSurfaceGetSeed(surface.ref), seed) << "written under a write lock";
    // Unlocking a surface that holds no lock returns kIOReturnBadArgument, which shows the fill
    // released its lock.
    EXPECT_EQ(IOSurfaceUnlock(surface.ref, 0, nullptr), kIOReturnBadArgument) << "and unlocked";
}

// ---- images -------------------------------------------------------------------------------

class SurfaceImageTest : public ::testing::Test {
protected:
    // Each surface byte gets i*7 truncated to 8 bits under a write lock. For example, byte 37 gets
    // 259, stored as 3. This gives a pattern the images can be compared against byte for byte.
    void SetUp() override {
        mSpace = CGColorSpaceCreateDeviceRGB();
        mTexture.setSurface(mSurface.ref);
        IOSurfaceLock(mSurface.ref, 0, nullptr);
        for (size_t i = 0; i < IOSurfaceGetAllocSize(mSurface.ref); ++i) mSurface.bytes()[i] = uint8_t(i * 7);
        IOSurfaceUnlock(mSurface.ref, 0, nullptr);
    }
    // Only the colour space is released here. The texture and the surface are released by their
    // own destructors.
    void TearDown() override { CGColorSpaceRelease(mSpace); }

    // CGDataProviderCopyData returns a copy of the bytes the image provides, which the test then
    // owns and releases.
    std::vector<uint8_t> ImageBytes(CGImageRef image) const {
        CFDataRef data = CGDataProviderCopyData(CGImageGetDataProvider(image));
        std::vector<uint8_t> bytes(CFDataGetBytePtr(data), CFDataGetBytePtr(data) + CFDataGetLength(data));
        CFRelease(data);
        return bytes;
    }
    std::vector<uint8_t> SurfaceBytes() const {
        return {mSurface.bytes(), mSurface.bytes() + IOSurfaceGetAllocSize(mSurface.ref)};
    }
    // True while the surface is locked read-only by someone (this process's lock count).
    bool LockedReadOnly() const {
        // A successful read-only unlock shows that a read-only lock was held. The lock is then
        // taken again, so the probe leaves the lock state unchanged.
        if (IOSurfaceUnlock(mSurface.ref, kIOSurfaceLockReadOnly, nullptr) != kIOReturnSuccess) return false;
        IOSurfaceLock(mSurface.ref, kIOSurfaceLockReadOnly, nullptr);
        return true;
    }

    // A 13x5 surface, whose rows may be padded beyond 13 times 4 bytes.
    Surface mSurface{NSOGLTextureIOSurface::surfaceWithSurfaceWidth(13, 5)};
    // mTexture is declared after mSurface, so it is built after the surface and destroyed before
    // it.
    NSOGLTextureIOSurface mTexture;
    CGColorSpaceRef mSpace = nullptr;
};

TEST_F(SurfaceImageTest, ImagesHaveTheSurfacesGeometryAndBGRALayout) {
    CGImageRef copied = mTexture.createSurfaceImageByCopyingPixelsWithColorSpace(mSpace);
    CGImageRef locked = mTexture.createSurfaceImageLockingSurfaceWithColorSpace(mSpace);
    for (CGImageRef image : {copied, locked}) {
        SCOPED_TRACE(image == copied ? "copied" : "locked");
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(CGImageGetWidth(image), 13u);
        EXPECT_EQ(CGImageGetHeight(image), 5u);
        // Both images use the surface's own row stride, padding included, which is why their bytes
        // equal the whole allocation.
        EXPECT_EQ(CGImageGetBytesPerRow(image), IOSurfaceGetBytesPerRow(mSurface.ref));
        EXPECT_EQ(CGImageGetBitsPerComponent(image), 8u);
        EXPECT_EQ(CGImageGetBitsPerPixel(image), 32u);
        // BGRA surfaces map to premultiplied alpha first in 32-bit little-endian order, so memory
        // holds B, G, R, A.
        EXPECT_EQ(CGImageGetBitmapInfo(image), kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little);
        EXPECT_TRUE(CGImageGetShouldInterpolate(image));
        EXPECT_EQ(CGImageGetRenderingIntent(image), kCGRenderingIntentDefault);
        // The image uses the colour space object it was given, not a copy.
        EXPECT_EQ(CGImageGetColorSpace(image), mSpace);
        EXPECT_EQ(ImageBytes(image), SurfaceBytes());
    }
    CGImageRelease(copied);
    CGImageRelease(locked);

    // The name variants build the colour space from its name. The copying image must carry the
    // named space.
    CGImageRef named = mTexture.createSurfaceImageByCopyingPixelsWithColorSpaceName(kCGColorSpaceGenericRGB);
    ASSERT_NE(named, nullptr);
    CFStringRef name = CGColorSpaceCopyName(CGImageGetColorSpace(named));
    EXPECT_TRUE(name != nullptr && CFEqual(name, kCGColorSpaceGenericRGB));
    if (name != nullptr) CFRelease(name);
    CGImageRelease(named);
    CGImageRef lockedNamed = mTexture.createSurfaceImageLockingSurfaceWithColorSpaceName(kCGColorSpaceSRGB);
    EXPECT_NE(lockedNamed, nullptr);
    CGImageRelease(lockedNamed);

    // An unknown name, or a null colour space, yields no image of either kind.
    const CFStringRef unknown = CFSTR("no such colour space");
    EXPECT_EQ(mTexture.createSurfaceImageByCopyingPixelsWithColorSpaceName(unknown), nullptr);
    EXPECT_EQ(mTexture.createSurfaceImageLockingSurfaceWithColorSpaceName(unknown), nullptr);
    EXPECT_EQ(mTexture.createSurfaceImageByCopyingPixelsWithColorSpace(nullptr), nullptr);
    EXPECT_EQ(mTexture.createSurfaceImageLockingSurfaceWithColorSpace(nullptr), nullptr);
    // The failed calls must not leave a read-only lock behind.
    EXPECT_FALSE(LockedReadOnly()) << "no failure left a lock behind";
}

TEST_F(SurfaceImageTest, LayoutFollowsThePixelFormat) {
    // Each pixel format maps to one bitmap layout, and both kinds of image must use the same
    // layout.
    const struct {
        OSType format;
        CGBitmapInfo info;
    } cases[] = {{kBGRA, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little},
                 {32, kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Big},
                 {0x52474241u /* 'RGBA' */, kCGImageAlphaNoneSkipLast}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.format);
        // Each format gets a small 4x4 surface made from the library's base properties.
        Surface surface(NewSurfaceOfFormat(c.format, 4, 4));
        ASSERT_NE(surface.ref, nullptr);
        NSOGLTextureIOSurface texture;
        texture.setSurface(surface.ref);
        CGImageRef copied = texture.createSurfaceImageByCopyingPixelsWithColorSpace(mSpace);
        CGImageRef locked = texture.createSurfaceImageLockingSurfaceWithColorSpace(mSpace);
        ASSERT_NE(copied, nullptr);
        ASSERT_NE(locked, nullptr);
        EXPECT_EQ(CGImageGetBitmapInfo(copied), c.info);
        EXPECT_EQ(CGImageGetBitmapInfo(locked), c.info);
        CGImageRelease(copied);
        CGImageRelease(locked);
    }
}

// An image over the locked surface shows the surface's memory itself and keeps the surface
// locked read-only, and alive, until the image goes; a copied image keeps its own pixels.
TEST_F(SurfaceImageTest, LockingImageKeepsTheSurfaceLockedUntilReleased) {
    // The copied image is made first and holds no lock on the surface.
    CGImageRef copied = mTexture.createSurfaceImageByCopyingPixelsWithColorSpace(mSpace);
    ASSERT_FALSE(LockedReadOnly()) << "the copy holds no lock";
    const std::vector<uint8_t> before = SurfaceBytes();

    // The locking image takes a read-only lock and keeps it while the image exists.
    CGImageRef locked = mTexture.createSurfaceImageLockingSurfaceWithColorSpace(mSpace);
    ASSERT_NE(locked, nullptr);
    EXPECT_TRUE(LockedReadOnly());
    // The seed is recorded so the test can show later that neither the read-only lock nor the
    // unlocked write moved it.
    const uint32_t seed = IOSurfaceGetSeed(mSurface.ref);

    mSurface.bytes()[0] ^= 0xFF;  // a writer that does not lock
    // The locking image's data comes from the surface's memory, so it includes the flipped byte.
    // The copy still has the old bytes.
    EXPECT_EQ(ImageBytes(locked), SurfaceBytes()) << "the locked image is over the surface";
    EXPECT_EQ(ImageBytes(copied), before) << "the copy is not";

    // The image alone keeps the surface: the texture and the caller let it go.
    IOSurfaceRef surface = mSurface.ref;
    // The test takes its own reference so it can still read counts after the texture lets the
    // surface go.
    CFRetain(surface);
    // The texture drops its reference, so only the image and the outside references keep the
    // surface.
    mTexture.setSurface(nullptr);
    const CFIndex held = CFGetRetainCount(surface);
    EXPECT_GE(held, 3) << "the caller's, the test's and the image's";
    EXPECT_TRUE(LockedReadOnly());

    // Releasing the image ends its read-only lock and returns its reference.
    CGImageRelease(locked);
    EXPECT_FALSE(LockedReadOnly()) << "released with the image";
    EXPECT_EQ(CFGetRetainCount(surface), 2) << "the caller's and the test's";
    // The seed is unchanged both by the read-only lock and by the byte written earlier without any
    // lock.
    EXPECT_EQ(IOSurfaceGetSeed(mSurface.ref), seed) << "a read-only lock moves no seed";
    // This balances the CFRetain above.
    CFRelease(surface);
    CGImageRelease(copied);
}

// ---- pixels between the CPU and GL ----------------------------------------------------------

class SurfaceTextureGLTest : public fbo_test::GLContextTest {};

TEST_F(SurfaceTextureGLTest, TextureOnASurfaceIsARectangleTextureOfItsSize) {
    Surface surface(NSOGLTextureIOSurface::surfaceWithSurfaceWidth(1280, 720));
    // The plain factory makes an unmanaged rectangle texture the size of the surface.
    const auto texture = NSOGLTextureIOSurface::textureWithIOSurface(surface.ref);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->textureTarget(), GLenum(GL_TEXTURE_RECTANGLE_EXT));
    EXPECT_NE(texture->textureName(), NSOGLTextureBase::kNoTextureName);
    EXPECT_EQ(texture->textureWidth(), 1280u);
    EXPECT_EQ(texture->textureHeight(), 720u);
    // A rectangle texture's coordinates run in texels, from 0 to 1280 and from 0 to 720.
    EXPECT_FLOAT_EQ(texture->textureCoordSMin(), 0);
    EXPECT_FLOAT_EQ(texture->textureCoordSMax(), 1280);
    EXPECT_FLOAT_EQ(texture->textureCoordTMin(), 0);
    EXPECT_FLOAT_EQ(texture->textureCoordTMax(), 720);
    // A new texture needs no update. After the flag is set, textureUpdate succeeds and clears it.
    EXPECT_FALSE(texture->textureUpdateNeeded());
    texture->setTextureUpdateNeeded(true);
    EXPECT_TRUE(texture->textureUpdate());
    EXPECT_FALSE(texture->textureUpdateNeeded());

    char expected[160];
    // The expected text holds the surface pointer in hex, manageUseCount 0 because the factory is
    // unmanaged, and the base description in braces.
    std::snprintf(expected, sizeof expected, "NSOGLTextureIOSurface{%lx,manageUseCount:0 {%s}}",
                  reinterpret_cast<unsigned long>(surface.ref), texture->NSOGLTextureBase::description().c_str());
    EXPECT_EQ(texture->description(), expected);
    // The qualified call reaches the base class's description even though the subclass overrides
    // it.
    EXPECT_EQ(texture->NSOGLTextureBase::description(),
              "NSOGLTextureBase{name:" + std::to_string(texture->textureName()) + " target:34037 (1280x720)}");
}

// A surface filled by the CPU shows in its texture, at creation and after a later write.
TEST_F(SurfaceTextureGLTest, TextureShowsTheSurfacesPixels) {
    // The surface is 8x4. The row stride is read from the surface, because rows may be padded.
    Surface surface(NSOGLTextureIOSurface::surfaceWithSurfaceWidth(8, 4));
    const size_t rowBytes = IOSurfaceGetBytesPerRow(surface.ref);
    // The fill writes every pixel under a write lock, so the texture's contents can be checked
    // against known values.
    const auto fill = [&](uint32_t salt) {
        IOSurfaceLock(surface.ref, 0, nullptr);
        for (size_t y = 0; y < 4; ++y)
            for (size_t x = 0; x < 8; ++x) {
                // Each pixel is 0xFF000000 | salt | y<<8 | x. For example, x=3, y=2 with salt
                // 0x00110000 gives 0xFF110203, stored in memory as the bytes 03, 02, 11, FF.
                const uint32_t pixel = 0xFF000000u | salt | uint32_t(y << 8) | uint32_t(x);
                std::memcpy(surface.bytes() + y * rowBytes + x * 4, &pixel, 4);  // B,G,R,A bytes
            }
        IOSurfaceUnlock(surface.ref, 0, nullptr);
    };
    fill(0x00110000u);
    // The texture is made after the first fill, so it must show those pixels from the start.
    const auto texture = NSOGLTextureIOSurface::textureWithIOSurface(surface.ref);
    ASSERT_NE(texture, nullptr);
    const auto expect = [&](uint32_t salt) {
        // Every texel read back from GL must equal the 32-bit value written at the same x, y.
        const auto pixels = fbo_test::TexturePixels(GL_TEXTURE_RECTANGLE_EXT, texture->textureName(), 8, 4);
        for (size_t y = 0; y < 4; ++y)
            for (size_t x = 0; x < 8; ++x)
                ASSERT_EQ(pixels[y * 8 + x], 0xFF000000u | salt | uint32_t(y << 8) | uint32_t(x)) << x << "," << y;
    };
    expect(0x00110000u);

    // The second fill rewrites the surface while the texture already exists.
    fill(0x00EE0000u);
    glFinishRenderAPPLE();  // a sync point: the surface's newer pixels are uploaded
    expect(0x00EE0000u);
}

// What is drawn into the texture through its framebuffer reaches the surface's memory and is
// read through a CPU lock, whether the end flushes or not.
TEST_F(SurfaceTextureGLTest, RenderedPixelsAreReadThroughACPULock) {
    // Both rounds draw the same picture. They differ only in whether the end of rendering flushes.
    for (const bool flush : {true, false}) {
        SCOPED_TRACE(flush ? "flushed" : "not flushed");
        Surface surface(NSOGLTextureIOSurface::surfaceWithSurfaceWidth(64, 32));
        // The framebuffer variant makes a texture on the surface that can be rendered into.
        const auto texture = NSOGLTextureIOSurfaceFBO::textureWithIOSurface(surface.ref);
        ASSERT_NE(texture, nullptr);
        ASSERT_GT(texture->frameBufferObject(), 0);
        // The surface is cleared to zero before drawing, so any pixel drawn below stands out.
        EXPECT_TRUE(texture->setSurfacePixelsInitialValue(0));

        // The caller's viewport, 1,2,3,4, must be back in place after rendering ends.
        glViewport(1, 2, 3, 4);
        ASSERT_TRUE(texture->beginRenderToFrameBuffer());
        EXPECT_TRUE(texture->isRenderingToFrameBuffer());
        EXPECT_FALSE(texture->beginRenderToFrameBuffer());
        glViewport(0, 0, 64, 32);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 64, 0, 32, -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // The whole texture is cleared to blue, then columns 0..32 of the 64 are filled red, so
        // the left half is red and the right half blue.
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        fbo_test::FillRect(0, 0, 32, 32, 1, 0, 0);
        ASSERT_TRUE(texture->endRenderToFrameBuffer(flush));
        EXPECT_EQ(fbo_test::BoundFramebuffer(), 0);
        EXPECT_EQ(fbo_test::CurrentViewport(), (fbo_test::Viewport{1, 2, 3, 4}));

        // The CPU reads the surface only under a read-only lock, and that lock must succeed.
        ASSERT_EQ(IOSurfaceLock(surface.ref, kIOSurfaceLockReadOnly, nullptr), kIOReturnSuccess);
        const size_t rowBytes = IOSurfaceGetBytesPerRow(surface.ref);
        uint32_t left = 0, right = 0;
        // Pixel (5, 10) sits at 10 rows times the row stride plus 5 times 4 bytes, in the red
        // half. Pixel (50, 10) is in the blue half.
        std::memcpy(&left, surface.bytes() + 10 * rowBytes + 5 * 4, 4);
        std::memcpy(&right, surface.bytes() + 10 * rowBytes + 50 * 4, 4);
        IOSurfaceUnlock(surface.ref, kIOSurfaceLockReadOnly, nullptr);
        EXPECT_EQ(left, 0xFFFF0000u) << "red, as 0xAARRGGBB";
        EXPECT_EQ(right, 0xFF0000FFu) << "blue";

        // The images of the surface show the same.
        CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
        // An image locked over the same surface must show the same pixels as the CPU read.
        CGImageRef image = texture->createSurfaceImageLockingSurfaceWithColorSpace(space);
        ASSERT_NE(image, nullptr);
        CFDataRef data = CGDataProviderCopyData(CGImageGetDataProvider(image));
        uint32_t first = 0;
        // The first 4 bytes are pixel (0, 0), in the left half. Every row of the left half is red,
        // so the value is the same whichever row comes first.
        std::memcpy(&first, CFDataGetBytePtr(data), 4);
        EXPECT_EQ(first, 0xFFFF0000u);
        CFRelease(data);
        CGImageRelease(image);
        CGColorSpaceRelease(space);
    }
}

}  // namespace
