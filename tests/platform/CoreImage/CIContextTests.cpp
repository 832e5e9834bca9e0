// Rendering recipes on llvmpipe: every way an image is made, drawn and read back, the passes a
// recipe costs, and what a render answers when it cannot be done.
#include <CoreImage/CoreImage.h>

#include <CoreFoundation/CFNumber.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGDataProvider.h>
#include <CoreVideo/CoreVideo.h>
#include <CoreVideo/CVYCbCr.h>
#include <IOSurface/IOSurface.h>
#include <OpenGL/CGLIOSurface.h>
#include <OpenGL/glext.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A 'BGRA' surface of w x h (4 bytes an element), or null.
IOSurfaceRef MakeBGRASurface(int w, int h) {
    // The four values pair by index with the four keys below: width, height, bytes per element and
    // pixel format.
    int values[] = {w, h, 4, int(kCVPixelFormatType_32BGRA)};
    const void *keys[] = {kIOSurfaceWidth, kIOSurfaceHeight, kIOSurfaceBytesPerElement, kIOSurfacePixelFormat};
    CFNumberRef numbers[4];
    // Each CFNumber is made from its int, and the dictionary retains keys and values through the
    // kCFType callbacks, so all these objects are released once the surface exists.
    for (int i = 0; i < 4; ++i) numbers[i] = CFNumberCreate(nullptr, kCFNumberIntType, &values[i]);
    CFDictionaryRef properties = CFDictionaryCreate(nullptr, keys, reinterpret_cast<const void **>(numbers), 4,
                                                    &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
    // IOSurfaceCreate answers null when it cannot make the surface, and callers assert on that.
    IOSurfaceRef surface = IOSurfaceCreate(properties);
    CFRelease(properties);
    for (CFNumberRef n : numbers) CFRelease(n);
    return surface;
}

using Pixel = std::array<float, 4>;  // premultiplied R, G, B, A in 0..1

// A small picture with distinct, partly transparent premultiplied pixels; (x, y) with y up.
Pixel Pattern(int x, int y) {
    // Alpha is 0.5 wherever x + y is a multiple of 3 and 1 elsewhere. Multiplying each colour by
    // it keeps every component at or below alpha. For example, (0, 0) gives a = 0.5 and B = 40 /
    // 255 * 0.5 ≈ 0.078, while (1, 0) gives a = 1 with R = 37/255, G = 5/255 and B = 131/255.
    const float a = (x + y) % 3 == 0 ? 0.5f : 1.0f;
    return {float((x * 37 + y * 11) % 256) / 255.0f * a, float((x * 5 + y * 61) % 256) / 255.0f * a,
            float((x * 91 + y * 23 + 40) % 256) / 255.0f * a, a};
}

// The pattern as RGBA8 bytes, the first row the top of the picture.
std::vector<uint8_t> PatternBytes(int width, int height) {
    // The size is computed in size_t, so width * height * 4 is not worked out in int.
    std::vector<uint8_t> bytes(size_t(width) * size_t(height) * 4);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            // Row 0 of the bytes is the top, so it holds y = height - 1. With height 9, row 0
            // carries y = 8 and row 8 carries y = 0.
            const Pixel p = Pattern(x, height - 1 - row);
            // Each 0..1 component is rounded to the nearest byte, so the 8-bit image matches
            // Pattern to within half a step. Sources built from these bytes are compared against a
            // byte-rounded reference.
            for (int c = 0; c < 4; ++c) bytes[(size_t(row) * size_t(width) + size_t(x)) * 4 + size_t(c)] = uint8_t(std::lround(p[size_t(c)] * 255));
        }
    return bytes;
}

// Wraps PatternBytes as an RGBA8 Core Image bitmap with rows of width * 4 bytes. This function's
// own reference to the data is dropped after the image is made.
CIImageRef PatternImage(int width, int height) {
    const std::vector<uint8_t> bytes = PatternBytes(width, height);
    CFDataRef data = CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
    CIImageRef image = CIImage::imageWithBitmapData(data, size_t(width) * 4, CGSizeMake(width, height), kCIFormatRGBA8);
    CFRelease(data);
    return image;
}

// The rendered pixels as floats, (x, y) with y up from the bottom of `bounds`.
struct Picture {
    // Sizes come from the render bounds truncated to int. `values` holds width * height * 4
    // floats.
    int width = 0, height = 0;
    std::vector<float> values;  // RGBA, top row first
    // Turns y-up coordinates into the top-first storage. With height 4, (2, 0) reads row 3, so its
    // index is (3 * width + 2) * 4.
    Pixel at(int x, int y) const {
        const size_t i = (size_t(height - 1 - y) * size_t(width) + size_t(x)) * 4;
        return {values[i], values[i + 1], values[i + 2], values[i + 3]};
    }
};

class CIContextTest : public ::testing::Test {
protected:
    // Each test starts with its own offscreen context. ASSERT_NE ends the test right here if none
    // could be made.
    void SetUp() override {
        context = CIContext::offscreenContext();
        ASSERT_NE(context, nullptr);
    }

    // Renders `bounds` of the image as RGBAf floats into a fresh Picture using whichever context
    // is in `context` at the time. A failed render is reported through EXPECT_TRUE with the
    // context's last error. The picture is still returned, so the caller's comparison goes on and
    // shows the untouched pixels.
    Picture Render(const CIImageRef &image, CGRect bounds) {
        Picture picture;
        picture.width = int(bounds.size.width);
        picture.height = int(bounds.size.height);
        // Every float starts at -1, outside 0..1, so any pixel the render does not write fails any
        // comparison.
        picture.values.assign(size_t(picture.width) * size_t(picture.height) * 4, -1.0f);
        // Sixteen bytes per pixel is four 4-byte floats, so rows are packed with no padding.
        EXPECT_TRUE(context->render(image, picture.values.data(), size_t(picture.width) * 16, bounds, kCIFormatRGBAf))
            << context->lastError();
        return picture;
    }

    // Each pixel of the render against the reference, within 1/255 (and a little for 8-bit
    // intermediates).
    void ExpectPicture(const Picture &picture, const std::function<Pixel(int, int)> &reference,
                       const std::string &name, float tolerance = 1.01f / 255) {
        // Every channel past the tolerance counts as a fault, but only the first five get their
        // own message, so a wholly wrong picture does not flood the log. EXPECT_EQ then reports
        // the total count under the case name.
        int faults = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const Pixel got = picture.at(x, y), want = reference(x, y);
                for (size_t c = 0; c < 4; ++c)
                    if (std::fabs(got[c] - want[c]) > tolerance && faults++ < 5)
                        ADD_FAILURE() << name << " at (" << x << ", " << y << ") channel " << c << ": got " << got[c]
                                      << ", want " << want[c];
            }
        EXPECT_EQ(faults, 0) << name;
    }

    // Compiles kernel source and expects exactly one kernel in it. On failure it prints the
    // error's line and message. It answers null when there is none, and the callers assert on
    // that.
    CIKernelRef Kernel(const char *text) {
        CoreImage::CIKernelError error;
        auto kernels = CIKernel::kernelsWithString(text, &error);
        EXPECT_EQ(kernels.size(), 1u) << "line " << error.line << ": " << error.message;
        return kernels.empty() ? nullptr : kernels.front();
    }

    // The context that Render and the checks use. Several tests swap another context into it for a
    // while and swap the fixture's back before the test ends.
    CIContextRef context;
};

// Divides colour by alpha. A pixel with zero alpha comes back unchanged rather than being divided
// by zero.
Pixel Unpremultiply(Pixel p) { return p[3] > 0 ? Pixel{p[0] / p[3], p[1] / p[3], p[2] / p[3], p[3]} : p; }
// Scales colour by alpha, the reverse of Unpremultiply for any nonzero alpha.
Pixel Premultiply(Pixel p) { return {p[0] * p[3], p[1] * p[3], p[2] * p[3], p[3]}; }

// Each case compiles its kernel and applies it to the 12 x 9 pattern, sampler first and extra
// arguments after, over the image's definition. The result is rendered as floats and compared
// pixel by pixel with the case's reference.
TEST_F(CIContextTest, KernelsMatchTheirReferenceOverASmallImage) {
    const CIImageRef image = PatternImage(12, 9);
    const CGRect bounds = CGRectMake(0, 0, 12, 9);
    struct Case {
        const char *name;
        const char *text;
        std::vector<CIKernelArgument> extra;  // arguments after the sampler
        std::function<Pixel(int, int)> reference;
    } cases[] = {
        {"copy", "kernel vec4 k(sampler s) { return sample(s, samplerCoord(s)); }", {},
         [](int x, int y) { return Pattern(x, y); }},
        {"invert unpremultiplied",
         "kernel vec4 k(sampler s) { vec4 p = unpremultiply(sample(s, samplerCoord(s)));\n"
         "  return premultiply(vec4(1.0 - p.rgb, p.a)); }",
         {},
         [](int x, int y) {
             // The reference works like the kernel: unpremultiply, invert the colour, keep alpha,
             // premultiply again. A half-alpha pixel with colour 0.2 therefore comes out as (1 -
             // 0.4) * 0.5 = 0.3.
             Pixel p = Unpremultiply(Pattern(x, y));
             return Premultiply({1 - p[0], 1 - p[1], 1 - p[2], p[3]});
         }},
        {"scaled by a float", "kernel vec4 k(sampler s, float f) { return sample(s, samplerCoord(s)) * f; }", {0.25},
         [](int x, int y) {
             // The factor scales alpha too, so the result stays premultiplied.
             Pixel p = Pattern(x, y);
             return Pixel{p[0] * 0.25f, p[1] * 0.25f, p[2] * 0.25f, p[3] * 0.25f};
         }},
        {"shifted by a vec2",
         "kernel vec4 k(sampler s, vec2 d) { return sample(s, samplerTransform(s, destCoord() + d)); }",
         {CIVector::vectorWithX(1, -2)},
         [](int x, int y) {
             // destCoord + (1, -2) makes output (x, y) read source (x + 1, y - 2); anything
             // outside the 12 x 9 source is transparent black. For example, (11, 5) reads column
             // 12 and gives zero, and (0, 1) reads row -1 and gives zero.
             const int sx = x + 1, sy = y - 2;
             return sx < 12 && sy >= 0 ? Pattern(sx, sy) : Pixel{0, 0, 0, 0};
         }},
        {"compare on the destination",
         "kernel vec4 k(sampler s, vec3 c) { vec2 d = destCoord();\n"
         "  return compare(vec4(d.x - 6.0), vec4(c, 1.0), sample(s, samplerCoord(s))); }",
         {CIVector::vectorWithX(0.2, 0.4, 0.6)},
         [](int x, int y) { return x < 6 ? Pixel{0.2f, 0.4f, 0.6f, 1} : Pattern(x, y); }},
        {"a colour arrives premultiplied", "kernel vec4 k(sampler s, __color c) { return c; }",
         {CIColor::colorWithRed(1, 0.5, 0.25, 0.5)}, [](int, int) { return Pixel{0.5f, 0.25f, 0.125f, 0.5f}; }},
        {"neighbours whole pixels away",
         // In the source's pixels, whose rows are stored top first: y - 1 is the row above.
         "kernel vec4 k(sampler s) { vec2 c = samplerCoord(s);\n"
         "  return (sample(s, c + vec2(1.0, 0.0)) + sample(s, samplerCoord(s) - vec2(0, 1))) * 0.5; }",
         {},
         [](int x, int y) {
             // Each output averages two samples, Pattern(x + 1, y) and Pattern(x, y + 1) in the
             // pattern's y-up coordinates. A neighbour past the right or top edge counts as
             // transparent black, so (11, 8) averages two zeros.
             const Pixel right = x + 1 < 12 ? Pattern(x + 1, y) : Pixel{0, 0, 0, 0};
             const Pixel below = y + 1 < 9 ? Pattern(x, y + 1) : Pixel{0, 0, 0, 0};
             return Pixel{(right[0] + below[0]) / 2, (right[1] + below[1]) / 2, (right[2] + below[2]) / 2,
                          (right[3] + below[3]) / 2};
         }},
        {"between two pixels",
         "kernel vec4 k(sampler s) { vec2 c = samplerCoord(s); return sample(s, c + vec2(0.5, 0.0)); }", {},
         [](int x, int y) {
             // A read half a pixel to the right is expected to average pixel x and pixel x + 1.
             // The last column, x = 11, is expected to be zero.
             if (x + 1 >= 12) return Pixel{0, 0, 0, 0};
             const Pixel a = Pattern(x, y), b = Pattern(x + 1, y);
             return Pixel{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2, (a[3] + b[3]) / 2};
         }},
        {"the sampler's extent",
         "kernel vec4 k(sampler s) { vec4 e = samplerExtent(s); return vec4(e.z / 16.0, e.w / 16.0, 0.0, 1.0); }", {},
         [](int, int) { return Pixel{12.0f / 16, 9.0f / 16, 0, 1}; }},
    };
    // Every case runs against the same source image and bounds. ASSERT ends the whole test at the
    // first kernel that fails to compile or apply.
    for (const Case &c : cases) {
        CIKernelRef kernel = Kernel(c.text);
        ASSERT_NE(kernel, nullptr) << c.name;
        // The sampler is always the first argument, followed by the case's extra arguments in
        // order.
        std::vector<CIKernelArgument> arguments{CISampler(image)};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        CIImageRef out = kernel->apply(arguments, {image->definition(), std::nullopt, nullptr});
        // lastApplyError is read from CIKernel itself, not from the kernel object.
        ASSERT_NE(out, nullptr) << c.name << ": " << CIKernel::lastApplyError();
        ExpectPicture(Render(out, bounds), c.reference, c.name);
    }
}

// Only reads at texel centres may take the nearest texel instead of filtering.
TEST_F(CIContextTest, KernelsTellWhetherTheyReadOnlyWholePixelsAway) {
    // Constant whole-number offsets from samplerCoord of the same sampler keep the answer true,
    // through a local variable too. A 0.5 offset, a product, destCoord, a runtime argument, a
    // variable changed after it was set, another sampler's coordinate, or a read inside a helper
    // function each make it false.
    const struct {
        const char *text;
        bool whole;
    } cases[] = {
        {"kernel vec4 k(sampler s) { return sample(s, samplerCoord(s)); }", true},
        {"kernel vec4 k(sampler s) { vec2 p = samplerCoord(s); return sample(s, p); }", true},
        {"kernel vec4 k(sampler s) { vec2 c = samplerCoord(s);\n"
         "  return sample(s, c + vec2(1.0, 0.0)) + sample(s, c - vec2(-2, 3.)) + sample(s, samplerCoord(s) + vec2(1)); }",
         true},
        {"kernel vec4 k(sampler s) { return sample(s, samplerCoord(s) + vec2(0.5, 0.0)); }", false},
        {"kernel vec4 k(sampler s) { return sample(s, samplerCoord(s) * 2.0); }", false},
        {"kernel vec4 k(sampler s) { return sample(s, destCoord()); }", false},
        {"kernel vec4 k(sampler s, vec2 d) { return sample(s, samplerCoord(s) + d); }", false},
        // A variable that does not hold samplerCoord all along.
        {"kernel vec4 k(sampler s) { vec2 p = samplerCoord(s); p += vec2(0.25); return sample(s, p); }", false},
        {"kernel vec4 k(sampler s) { vec2 p = samplerCoord(s); p.x = 0.5; return sample(s, p); }", false},
        {"kernel vec4 k(sampler s) { vec2 p = samplerCoord(s); p++; return sample(s, p); }", false},
        {"kernel vec4 k(sampler s, sampler t) { vec2 p = samplerCoord(t); return sample(s, p); }", false},
        {"vec4 at(sampler s, vec2 p) { return sample(s, p); }\n"
         "kernel vec4 k(sampler s) { vec2 p = samplerCoord(s); return at(s, p); }",
         false},
        {"kernel vec4 k(sampler s) { return sample(s, samplerCoord(s) + vec2(1.0, 0.0) * 0.5); }", false},
    };
    // Each case is compiled on its own, and the kernel's answer is compared with the expected
    // flag.
    for (const auto &c : cases) {
        CIKernelRef kernel = Kernel(c.text);
        ASSERT_NE(kernel, nullptr) << c.text;
        EXPECT_EQ(kernel->readsOnlyWholePixelsAway(), c.whole) << c.text;
    }
}

// The same 5 x 3 picture is made through nine kinds of source, plus a colour. Each is rendered and
// must match the pattern to within half a byte step, so the byte order and row order of every
// source are checked.
TEST_F(CIContextTest, EverySourceRendersItsPixelsTheRightWayUp) {
    const int w = 5, h = 3;
    // `bgra` swaps the R and B bytes of each pixel, and `argb` moves the alpha byte to the front.
    const std::vector<uint8_t> rgba = PatternBytes(w, h);  // top row first
    std::vector<uint8_t> bgra(rgba.size()), argb(rgba.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
        bgra[i] = rgba[i + 2], bgra[i + 1] = rgba[i + 1], bgra[i + 2] = rgba[i], bgra[i + 3] = rgba[i + 3];
        argb[i] = rgba[i + 3], argb[i + 1] = rgba[i], argb[i + 2] = rgba[i + 1], argb[i + 3] = rgba[i + 2];
    }
    // The reference rounds the pattern to bytes as every source holds it. With a tolerance of
    // 0.5/255, each rendered byte then has to match exactly.
    auto pattern = [](int x, int y) {
        Pixel p = Pattern(x, y);
        for (float &v : p) v = std::round(v * 255) / 255;
        return p;
    };
    // An IOSurface and a pixel buffer holding the BGRA bytes; a CGImage of them.
    IOSurfaceRef surface = MakeBGRASurface(w, h);
    ASSERT_NE(surface, nullptr);
    // The surface is locked for the CPU write. Rows are copied one by one because its bytes per
    // row may exceed w * 4.
    IOSurfaceLock(surface, 0, nullptr);
    for (int row = 0; row < h; ++row)
        std::memcpy(static_cast<uint8_t *>(IOSurfaceGetBaseAddress(surface)) + size_t(row) * IOSurfaceGetBytesPerRow(surface),
                    bgra.data() + size_t(row) * w * 4, size_t(w) * 4);
    IOSurfaceUnlock(surface, 0, nullptr);
    CVPixelBufferRef buffer = nullptr;
    // A 32ARGB pixel buffer is filled from the A,R,G,B bytes row by row, for the same stride
    // reason.
    ASSERT_EQ(CVPixelBufferCreate(nullptr, w, h, kCVPixelFormatType_32ARGB, nullptr, &buffer), kCVReturnSuccess);
    CVPixelBufferLockBaseAddress(buffer, 0);
    for (int row = 0; row < h; ++row)
        std::memcpy(static_cast<uint8_t *>(CVPixelBufferGetBaseAddress(buffer)) + size_t(row) * CVPixelBufferGetBytesPerRow(buffer),
                    argb.data() + size_t(row) * w * 4, size_t(w) * 4);
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    // CFDataCreate copies the bytes, so these objects stay valid apart from the vectors.
    CFDataRef bgraData = CFDataCreate(nullptr, bgra.data(), CFIndex(bgra.size()));
    CFDataRef argbData = CFDataCreate(nullptr, argb.data(), CFIndex(argb.size()));
    CGDataProviderRef provider = CGDataProviderCreateWithCFData(bgraData);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // Premultiplied-first alpha with 32-bit little-endian order reads memory as B, G, R, A, which
    // matches the bgra bytes.
    CGImageRef cgImage = CGImageCreate(w, h, 8, 32, size_t(w) * 4, space,
                                       kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, provider, nullptr,
                                       false, kCGRenderingIntentDefault);
    ASSERT_NE(cgImage, nullptr);
    // CGImages of A,R,G,B bytes (uploaded as they are, like the B,G,R,A one) and of R,G,B,A
    // bytes (drawn first).
    CGDataProviderRef argbProvider = CGDataProviderCreateWithCFData(argbData);
    CFDataRef rgbaData = CFDataCreate(nullptr, rgba.data(), CFIndex(rgba.size()));
    CGDataProviderRef rgbaProvider = CGDataProviderCreateWithCFData(rgbaData);
    // Premultiplied-first alpha with no byte-order flag reads memory as A, R, G, B.
    // Premultiplied-last alpha below reads R, G, B, A.
    CGImageRef argbImage = CGImageCreate(w, h, 8, 32, size_t(w) * 4, space, kCGImageAlphaPremultipliedFirst, argbProvider,
                                         nullptr, false, kCGRenderingIntentDefault);
    CGImageRef rgbaImage = CGImageCreate(w, h, 8, 32, size_t(w) * 4, space, kCGImageAlphaPremultipliedLast, rgbaProvider,
                                         nullptr, false, kCGRenderingIntentDefault);
    ASSERT_NE(argbImage, nullptr);
    ASSERT_NE(rgbaImage, nullptr);

    // A texture holding the pattern bottom row first.
    GLuint texture = 0;
    {
        // GL calls need the context's CGL context current on this thread, and it is left current
        // for no longer than the upload.
        ASSERT_EQ(CGLSetCurrentContext(context->CGLContext()), kCGLNoError);
        std::vector<uint8_t> bottomFirst(rgba.size());
        for (int row = 0; row < h; ++row)
            std::memcpy(bottomFirst.data() + size_t(row) * w * 4, rgba.data() + size_t(h - 1 - row) * w * 4, size_t(w) * 4);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_RECTANGLE, texture);
        // A rectangle texture of w x h RGBA8. It is unbound again before the context stops being
        // current.
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, bottomFirst.data());
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        CGLSetCurrentContext(nullptr);
    }
    struct Case {
        const char *name;
        CIImageRef image;
    } cases[] = {
        {"RGBA bitmap", PatternImage(w, h)},
        {"BGRA bitmap", CIImage::imageWithBitmapData(bgraData, size_t(w) * 4, CGSizeMake(w, h), kCIFormatBGRA8)},
        {"ARGB bitmap", CIImage::imageWithBitmapData(argbData, size_t(w) * 4, CGSizeMake(w, h), kCIFormatARGB8)},
        {"IOSurface", CIImage::imageWithIOSurface(surface)},
        {"pixel buffer", CIImage::imageWithCVImageBuffer(buffer)},
        {"CGImage", CIImage::imageWithCGImage(cgImage)},
        {"ARGB CGImage", CIImage::imageWithCGImage(argbImage)},
        {"RGBA CGImage", CIImage::imageWithCGImage(rgbaImage)},
        {"texture", CIImage::imageWithTexture(texture, CGSizeMake(w, h), false)},
    };
    // ASSERT on each image ends the test if any source could not be made.
    for (const Case &c : cases) {
        ASSERT_NE(c.image, nullptr) << c.name;
        ExpectPicture(Render(c.image, CGRectMake(0, 0, w, h)), pattern, c.name, 0.5f / 255);
    }
    // A colour covers any bounds, premultiplied.
    ExpectPicture(Render(CIImage::imageWithColor(CIColor::colorWithRed(1, 0.5, 0, 0.5)), CGRectMake(-3, 7, 4, 2)),
                  [](int, int) { return Pixel{0.5f, 0.25f, 0, 0.5f}; }, "colour", 1.0f / 255);

    // Everything created above is released here. The texture is deleted with its GL context
    // current, and the current context is cleared afterwards.
    CGImageRelease(cgImage);
    CGImageRelease(argbImage);
    CGImageRelease(rgbaImage);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    CGDataProviderRelease(argbProvider);
    CGDataProviderRelease(rgbaProvider);
    CFRelease(rgbaData);
    CFRelease(bgraData);
    CFRelease(argbData);
    CVPixelBufferRelease(buffer);
    CFRelease(surface);
    CGLSetCurrentContext(context->CGLContext());
    glDeleteTextures(1, &texture);
    CGLSetCurrentContext(nullptr);
}

// The pattern is rendered into 8-bit bitmaps of three byte orders. Every component must equal its
// RGBA source byte, top row first, and padding past the pixels must stay untouched.
TEST_F(CIContextTest, BitmapsOfEveryLayoutReadBackExactly) {
    const int w = 7, h = 4;
    const std::vector<uint8_t> rgba = PatternBytes(w, h);
    const CIImageRef image = PatternImage(w, h);
    struct Case {
        const char *name;
        CIFormat format;
        // order[k] is the byte offset inside a pixel of component k, in R, G, B, A order. For
        // ARGB8 that puts R at offset 1 and A at offset 0.
        int order[4];  // where R, G, B, A go in a pixel
    } cases[] = {
        {"RGBA8", kCIFormatRGBA8, {0, 1, 2, 3}},
        {"BGRA8", kCIFormatBGRA8, {2, 1, 0, 3}},
        {"ARGB8", kCIFormatARGB8, {1, 2, 3, 0}},
    };
    for (const Case &c : cases) {
        // Twelve spare bytes per row, filled with 0xEE like the rest, show whether the render
        // writes past w * 4 bytes in a row.
        const size_t rowBytes = size_t(w) * 4 + 12;  // padded rows stay untouched past the pixels
        std::vector<uint8_t> bitmap(rowBytes * h, 0xEE);
        ASSERT_TRUE(context->render(image, bitmap.data(), rowBytes, CGRectMake(0, 0, w, h), c.format)) << c.name;
        for (int row = 0; row < h; ++row) {
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(bitmap[size_t(row) * rowBytes + size_t(x) * 4 + size_t(c.order[k])],
                              rgba[(size_t(row) * w + size_t(x)) * 4 + size_t(k)])
                        << c.name << " row " << row << " x " << x << " component " << k;
            // Every pad byte must still hold the 0xEE fill.
            for (size_t pad = size_t(w) * 4; pad < rowBytes; ++pad) ASSERT_EQ(bitmap[size_t(row) * rowBytes + pad], 0xEE);
        }
    }
    // Rows that are not a whole number of pixels are written row by row.
    const size_t oddRow = size_t(w) * 4 + 3;
    std::vector<uint8_t> odd(oddRow * h, 0);
    ASSERT_TRUE(context->render(image, odd.data(), oddRow, CGRectMake(0, 0, w, h), kCIFormatRGBA8));
    for (int row = 0; row < h; ++row)
        EXPECT_EQ(std::memcmp(odd.data() + size_t(row) * oddRow, rgba.data() + size_t(row) * w * 4, size_t(w) * 4), 0);
}

// The pattern is rendered into a BGRA surface of the same size. The surface's first memory row
// must hold the picture's top row.
TEST_F(CIContextTest, RendersIntoAnIOSurfaceTopRowFirst) {
    const int w = 6, h = 4;
    IOSurfaceRef surface = MakeBGRASurface(w, h);
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(context->render(PatternImage(w, h), surface, CGRectMake(0, 0, w, h))) << context->lastError();
    const std::vector<uint8_t> rgba = PatternBytes(w, h);
    // A read-only lock is taken before reading the surface's memory on the CPU.
    IOSurfaceLock(surface, kIOSurfaceLockReadOnly, nullptr);
    const auto *base = static_cast<const uint8_t *>(IOSurfaceGetBaseAddress(surface));
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            const uint8_t *p = base + size_t(row) * IOSurfaceGetBytesPerRow(surface) + size_t(x) * 4;
            const uint8_t *want = &rgba[(size_t(row) * w + size_t(x)) * 4];
            // The surface pixel's B, G, R, A bytes are reordered to R, G, B, A before being
            // compared with the source bytes.
            EXPECT_EQ((std::array<int, 4>{p[2], p[1], p[0], p[3]}), (std::array<int, 4>{want[0], want[1], want[2], want[3]}))
                << row << "," << x;
        }
    IOSurfaceUnlock(surface, kIOSurfaceLockReadOnly, nullptr);
    // Bounds of another size are refused.
    EXPECT_FALSE(context->render(PatternImage(w, h), surface, CGRectMake(0, 0, w + 1, h)));
    CFRelease(surface);
}

// Reads the CGL IOSurface read-back counter. Tests compare it before and after a render to tell
// whether surface memory was read back.
uint64_t SurfaceReadBacks() {
    CGLIOSurfaceStatistics statistics;
    CGLGetIOSurfaceStatistics(&statistics);
    return statistics.readBacks;
}

// A read-only lock and unlock with nothing read in between. It is passed with the surface as the
// data provider's callback and info, so it runs for its effect on the surface memory.
void SyncSurface(void *info) {
    auto surface = static_cast<IOSurfaceRef>(info);
    IOSurfaceLock(surface, kIOSurfaceLockReadOnly, nullptr);
    IOSurfaceUnlock(surface, kIOSurfaceLockReadOnly, nullptr);
}

// A surface drawn through its texture is read from that texture by a render in the same share
// group, as an IOSurface image or as a CGImage over the whole surface in its own layout
// (premultiplied B,G,R,A): same pixels, no read-back, no upload. A CGImage of another layout,
// and a context of another share group, read the memory, which a syncing lock brings up to date.
TEST_F(CIContextTest, SurfaceSourcesAreSampledFromTheirTextureInTheShareGroup) {
    // A 5 x 3 BGRA surface that GL draws into through a texture.
    const int w = 5, h = 3;
    IOSurfaceRef surface = MakeBGRASurface(w, h);
    ASSERT_NE(surface, nullptr);

    // Drawn by GL: (0.2, 0.4, 0.6, 1) everywhere, (0, 0, 0.5, 0.5) premultiplied in the first
    // memory row, which images of the surface take as their top row.
    CGLContextObj gl = context->CGLContext();
    ASSERT_EQ(CGLSetCurrentContext(gl), kCGLNoError);
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    // The surface becomes the texture's storage. GL_BGRA with 8_8_8_8_REV puts the bytes as B, G,
    // R, A in memory, which matches the surface's format.
    ASSERT_EQ(CGLTexImageIOSurface2D(gl, GL_TEXTURE_RECTANGLE, GL_RGBA8, w, h, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                                     surface, 0),
              kCGLNoError);
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // With the texture as the framebuffer's colour attachment, the clears below write into the
    // surface.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_RECTANGLE, texture, 0);
    glViewport(0, 0, w, h);
    glClearColor(0.2f, 0.4f, 0.6f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    // The scissor limits the second clear to GL row 0, which the existing note ties to the first
    // memory row.
    glScissor(0, 0, w, 1);
    glClearColor(0, 0, 0.5f, 0.5f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    // The drawing is flushed before the framebuffer is unbound and deleted. Only the texture is
    // kept.
    glFlushRenderAPPLE();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    CGLSetCurrentContext(nullptr);
    // In y-up coordinates the top row, y = h - 1, holds the half-transparent blue, and every other
    // row holds the opaque colour.
    const auto reference = [&](int, int y) {
        return y == h - 1 ? Pixel{0, 0, 0.5f, 0.5f} : Pixel{0.2f, 0.4f, 0.6f, 1};
    };
    // The baseline for the read-back counter before any render of the surface.
    const uint64_t readBacks = SurfaceReadBacks();

    // Builds a Core Image image from a CGImage laid over the surface's own memory, using the
    // surface's bytes per row. The data provider gets the surface and SyncSurface, and local
    // references are released once the CIImage is made.
    auto cgImage = [&](CGBitmapInfo info) {
        CGDataProviderRef provider = CGDataProviderCreateWithBackedData(
            surface, IOSurfaceGetBaseAddress(surface), IOSurfaceGetAllocSize(surface), surface, SyncSurface, nullptr);
        CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
        CGImageRef image = CGImageCreate(size_t(w), size_t(h), 8, 32, IOSurfaceGetBytesPerRow(surface), space, info,
                                         provider, nullptr, true, kCGRenderingIntentDefault);
        CGColorSpaceRelease(space);
        CGDataProviderRelease(provider);
        CIImageRef result = CIImage::imageWithCGImage(image);
        CGImageRelease(image);
        return result;
    };
    const CGRect bounds = CGRectMake(0, 0, w, h);
    {
        // A second offscreen context made with `gl`, swapped into `context` so Render uses it. It
        // is swapped back at the end of the block.
        CIContextRef sharing = CIContext::offscreenContext(gl);
        ASSERT_NE(sharing, nullptr);
        std::swap(context, sharing);
        ExpectPicture(Render(CIImage::imageWithIOSurface(surface), bounds), reference, "IOSurface image");
        ExpectPicture(Render(cgImage(kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little), bounds), reference,
                      "CGImage over the surface");
        // Both surface sources so far were sampled from the surface's texture, which is two by
        // this context's count.
        EXPECT_EQ(context->statistics().surfaceTexturesSampled, 2u);
        EXPECT_EQ(SurfaceReadBacks(), readBacks) << "sampled, not read back";

        // Read as X,R,G,B bytes of the memory the image needs the bytes: read back, once.
        ExpectPicture(Render(cgImage(kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little), bounds),
                      [&](int x, int y) {
                          const Pixel p = reference(x, y);
                          return Pixel{p[0], p[1], p[2], 1};
                      },
                      "CGImage of another layout");
        // Still two textures sampled: the third image took the read-back path instead.
        EXPECT_EQ(context->statistics().surfaceTexturesSampled, 2u);
        EXPECT_EQ(SurfaceReadBacks(), readBacks + 1);
        std::swap(context, sharing);
    }
    // Another group uploads the memory, now up to date.
    CIContextRef stranger = CIContext::offscreenContext();
    ASSERT_NE(stranger, nullptr);
    std::swap(context, stranger);
    ExpectPicture(Render(CIImage::imageWithIOSurface(surface), bounds), reference, "another share group");
    EXPECT_EQ(context->statistics().surfaceTexturesSampled, 0u);
    std::swap(context, stranger);
    // The texture belongs to `gl`, so it is deleted with `gl` current.
    ASSERT_EQ(CGLSetCurrentContext(gl), kCGLNoError);
    glDeleteTextures(1, &texture);
    CGLSetCurrentContext(nullptr);
    CFRelease(surface);
}

// Draws a scaled image into a framebuffer the caller has bound, then checks the pixels, that the
// caller's binding and viewport were kept, and that a draw with no current context is refused.
TEST_F(CIContextTest, DrawsIntoTheBoundFramebufferOfACGLContext) {
    CGLContextObj gl = context->CGLContext();
    ASSERT_EQ(CGLSetCurrentContext(gl), kCGLNoError);
    // A context made on `gl` draws into whatever framebuffer is bound when drawImage is called.
    CIContextRef onGL = CIContext::contextWithCGLContext(gl, nullptr);
    ASSERT_NE(onGL, nullptr);
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glViewport(0, 0, 8, 8);
    // Opaque blue is the colour left outside the drawn rectangle.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // The 4 x 3 pattern drawn at (2, 1), twice as big: each source pixel covers 2 x 2.
    const CIImageRef image = PatternImage(4, 3);
    // The first rectangle is the destination (2, 1, 8, 6) and the second is the 4 x 3 source, so
    // each source pixel covers 2 x 2.
    ASSERT_TRUE(onGL->drawImage(image, CGRectMake(2, 1, 8, 6), CGRectMake(0, 0, 4, 3))) << onGL->lastError();
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(GLuint(bound), framebuffer) << "the caller's framebuffer stays bound";
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ((std::array<GLint, 4>{viewport[0], viewport[1], viewport[2], viewport[3]}), (std::array<GLint, 4>{0, 0, 8, 8}));
    std::vector<uint8_t> pixels(8 * 8 * 4);
    // glReadPixels returns the bottom row first, so `y` here counts up like the pattern's y.
    glReadPixels(0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint8_t *p = &pixels[(size_t(y) * 8 + size_t(x)) * 4];
            std::array<int, 4> want{0, 0, 255, 255};  // the clear colour outside the drawn rectangle
            // The destination spans x 2..9 and y 1..6, but only x up to 7 lies inside the 8-wide
            // framebuffer.
            if (x >= 2 && y >= 1 && y < 7) {
                // Sampled at pixel centres between source pixels: the reference is bilinear.
                const double sx = (x - 2 + 0.5) / 2 - 0.5, sy = (y - 1 + 0.5) / 2 - 0.5;
                // Texels past the edges repeat the edge (clamped), as the GPU reads them.
                const double fx = sx - std::floor(sx), fy = sy - std::floor(sy);
                const int x0 = std::clamp(int(std::floor(sx)), 0, 3), y0 = std::clamp(int(std::floor(sy)), 0, 2);
                const int x1 = std::clamp(int(std::floor(sx)) + 1, 0, 3), y1 = std::clamp(int(std::floor(sy)) + 1, 0, 2);
                for (int c = 0; c < 4; ++c) {
                    // Each texel is rounded to a byte first because the source image is 8-bit. The
                    // blend of four such texels is rounded again and compared within 2.
                    auto v = [&](int px, int py) { return std::round(Pattern(px, py)[size_t(c)] * 255); };
                    const double top = v(x0, y0) * (1 - fx) + v(x1, y0) * fx;
                    const double bottom = v(x0, y1) * (1 - fx) + v(x1, y1) * fx;
                    want[size_t(c)] = int(std::lround(top * (1 - fy) + bottom * fy));
                }
            }
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(p[c], want[size_t(c)], 2) << x << "," << y << " channel " << c;
        }
    // Not current on this thread: refused.
    CGLSetCurrentContext(nullptr);
    // With no current CGL context on the thread, drawImage must answer false.
    EXPECT_FALSE(onGL->drawImage(image, CGRectMake(0, 0, 4, 3), CGRectMake(0, 0, 4, 3)));
    // `gl` is made current again so the framebuffer and texture can be deleted.
    CGLSetCurrentContext(gl);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    CGLSetCurrentContext(nullptr);
}

// Counts the GPU passes each render costs by the change in the context's pass statistic.
TEST_F(CIContextTest, CropsAndTransformsCostNoPass) {
    const CIImageRef image = PatternImage(16, 16);
    CIKernelRef invert = Kernel("kernel vec4 k(sampler s) { vec4 p = sample(s, samplerCoord(s)); return vec4(p.a - p.rgb, p.a); }");
    ASSERT_NE(invert, nullptr);
    // The crop keeps source pixels x 2..11 and y 3..10. The translation then moves them by (5,
    // -3).
    const CIImageRef moved = image->imageByCroppingToRect(CGRectMake(2, 3, 10, 8))
                                 ->imageByApplyingTransform(CGAffineTransformMakeTranslation(5, -3));
    struct Case {
        const char *name;
        CIImageRef image;
        // Expected passes per render. Crops and transforms on their own, or applied to a kernel's
        // input or by whole pixels to its output, add no pass. A kernel feeding a kernel, or a
        // scaled kernel output, costs two.
        uint64_t passes;
    } cases[] = {
        {"a source", image, 1},
        {"a crop and a transform of a source", moved, 1},
        {"a kernel over a cropped, moved source", invert->apply({CISampler(moved)}, {moved->definition(), {}, nullptr}), 1},
        {"a kernel moved by whole pixels",
         invert->apply({CISampler(image)}, {image->definition(), {}, nullptr})
             ->imageByApplyingTransform(CGAffineTransformMakeTranslation(3, 2)), 1},
        {"a kernel of a kernel",
         invert->apply({CISampler(invert->apply({CISampler(image)}, {image->definition(), {}, nullptr}))},
                       {image->definition(), {}, nullptr}), 2},
        {"a kernel scaled", invert->apply({CISampler(image)}, {image->definition(), {}, nullptr})
                                ->imageByApplyingTransform(CGAffineTransformMakeScale(0.5, 0.5)), 2},
    };
    for (const Case &c : cases) {
        ASSERT_NE(c.image, nullptr) << c.name;
        // Pass statistics accumulate over the context's life, so each case compares against the
        // count taken just before its render.
        const uint64_t before = context->statistics().passes;
        Render(c.image, CGRectMake(0, 0, 16, 16));
        EXPECT_EQ(context->statistics().passes - before, c.passes) << c.name;
    }
    // The crop and the move are where they should be.
    ExpectPicture(Render(moved, CGRectMake(0, 0, 16, 16)),
                  [](int x, int y) {
                      // Inverse of the move: output (7, 0) reads source (2, 3), the crop's
                      // bottom-left pixel. Anything outside x 2..11 and y 3..10 is zero.
                      const int sx = x - 5, sy = y + 3;
                      return sx >= 2 && sx < 12 && sy >= 3 && sy < 11 ? Pattern(sx, sy) : Pixel{0, 0, 0, 0};
                  },
                  "crop and move");
}

TEST_F(CIContextTest, AWarmRenderCompilesNothingAndAllocatesNoTexture) {
    const CIImageRef image = PatternImage(64, 48);
    CIKernelRef k = Kernel("kernel vec4 k(sampler s, float f) { return sample(s, samplerCoord(s)) * f; }");
    ASSERT_NE(k, nullptr);
    // Three passes of the same kernel text. Only the first factor varies, and a new chain is built
    // for each render.
    auto chain = [&](double f) {
        CIImageRef a = k->apply({CISampler(image), f}, {image->definition(), {}, nullptr});
        CIImageRef b = k->apply({CISampler(a), 1.0}, {image->definition(), {}, nullptr});
        return k->apply({CISampler(b), 1.0}, {image->definition(), {}, nullptr});
    };
    std::vector<uint8_t> bitmap(64 * 48 * 4);
    ASSERT_TRUE(context->render(chain(0.5), bitmap.data(), 64 * 4, CGRectMake(0, 0, 64, 48), kCIFormatBGRA8));
    const CIContextStatistics cold = context->statistics();
    // A single program serves all three passes of the first render.
    EXPECT_EQ(cold.programsCompiled, 1u);
    ASSERT_TRUE(context->render(chain(0.25), bitmap.data(), 64 * 4, CGRectMake(0, 0, 64, 48), kCIFormatBGRA8));
    const CIContextStatistics warm = context->statistics();
    // The second render, with a new chain and a new factor, compiles no program and allocates no
    // texture more than the first. It still costs three passes.
    EXPECT_EQ(warm.programsCompiled, cold.programsCompiled);
    EXPECT_EQ(warm.texturesAllocated, cold.texturesAllocated);
    EXPECT_EQ(warm.passes - cold.passes, 3u);
    // Another Core Image context on the same GL context finds the program compiled; a context
    // of the same share group compiles its own (programs never cross GL contexts).
    CIContextRef twin = CIContext::contextWithCGLContext(context->CGLContext(), nullptr, nullptr);
    ASSERT_NE(twin, nullptr);
    ASSERT_TRUE(twin->render(chain(0.5), bitmap.data(), 64 * 4, CGRectMake(0, 0, 64, 48), kCIFormatBGRA8));
    // The twin's statistics start at zero, so a count of 0 means it used the program already
    // compiled on this GL context.
    EXPECT_EQ(twin->statistics().programsCompiled, 0u);
    CIContextRef sibling = CIContext::offscreenContext(context->CGLContext());
    ASSERT_NE(sibling, nullptr);
    ASSERT_TRUE(sibling->render(chain(0.5), bitmap.data(), 64 * 4, CGRectMake(0, 0, 64, 48), kCIFormatBGRA8));
    // The sibling compiles once, and its second render reuses that program.
    EXPECT_EQ(sibling->statistics().programsCompiled, 1u);
    ASSERT_TRUE(sibling->render(chain(0.5), bitmap.data(), 64 * 4, CGRectMake(0, 0, 64, 48), kCIFormatBGRA8));
    EXPECT_EQ(sibling->statistics().programsCompiled, 1u);
    // Its programs go with it, and the group's cache holds on to no context it had.
    CGLContextObj siblingGL = CGLRetainContext(sibling->CGLContext());
    sibling.reset();
    EXPECT_EQ(CGLGetContextRetainCount(siblingGL), 1u);
    CGLReleaseContext(siblingGL);
}

// Three unpremultiply, scale, clamp and premultiply passes. The reference clamps after each factor
// in the same order, since a clamp changes later steps. A colour of 0.9 goes to 1.125, clamps to
// 1, then becomes 0.8 and 0.88; without the clamp it would end at 0.99.
TEST_F(CIContextTest, PremultipliedAlphaSurvivesAChain) {
    const CIImageRef image = PatternImage(10, 6);
    CIKernelRef brighten = Kernel(
        "kernel vec4 k(sampler s, float f) { vec4 p = unpremultiply(sample(s, samplerCoord(s)));\n"
        "  return premultiply(vec4(clamp(p.rgb * f, 0.0, 1.0), p.a)); }");
    ASSERT_NE(brighten, nullptr);
    CIImageRef out = image;
    // Each pass samples the previous output and uses the original image's definition.
    for (double f : {1.25, 0.8, 1.1}) out = brighten->apply({CISampler(out), f}, {image->definition(), {}, nullptr});
    ExpectPicture(Render(out, CGRectMake(0, 0, 10, 6)),
                  [](int x, int y) {
                      Pixel p = Unpremultiply(Pattern(x, y));
                      for (float f : {1.25f, 0.8f, 1.1f})
                          for (int c = 0; c < 3; ++c) p[size_t(c)] = std::clamp(p[size_t(c)] * f, 0.0f, 1.0f);
                      return Premultiply(p);
                  },
                  "three passes", 3.0f / 255);
}

TEST_F(CIContextTest, AKernelThatDoesNotCompileFailsTheRenderNamingItsLine) {
    // `rgbx` is not a valid swizzle, and it sits on the fourth line of the text. Kernel() still
    // answers a kernel here, so the error shows up when the render compiles the program.
    CIKernelRef broken = Kernel("kernel vec4 k(sampler s)\n{\n  vec4 p = sample(s, samplerCoord(s));\n  return p.rgbx;\n}\n");
    ASSERT_NE(broken, nullptr);
    const CIImageRef image = PatternImage(4, 4);
    // The bitmap is pre-filled with 0x55, and the failed render's result is judged only by its
    // answer and error text.
    std::vector<uint8_t> bitmap(4 * 4 * 4, 0x55);
    EXPECT_FALSE(context->render(broken->apply({CISampler(image)}, {image->definition(), {}, nullptr}), bitmap.data(), 16,
                                 CGRectMake(0, 0, 4, 4), kCIFormatRGBA8));
    EXPECT_NE(context->lastError().find("line 4"), std::string::npos) << context->lastError();
    // The context keeps working.
    EXPECT_TRUE(context->render(image, bitmap.data(), 16, CGRectMake(0, 0, 4, 4), kCIFormatRGBA8));
}

// Each case breaks one input of render. The render must answer false and leave a non-empty
// lastError.
TEST_F(CIContextTest, RendersThatCannotBeDoneAnswerFailure) {
    const CIImageRef image = PatternImage(4, 4);
    std::vector<uint8_t> bitmap(64 * 64 * 4);
    struct Case {
        const char *name;
        CIImageRef image;
        void *bitmap;
        size_t rowBytes;
        CGRect bounds;
        CIFormat format;
    } cases[] = {
        {"no image", nullptr, bitmap.data(), 16, CGRectMake(0, 0, 4, 4), kCIFormatRGBA8},
        {"no bitmap", image, nullptr, 16, CGRectMake(0, 0, 4, 4), kCIFormatRGBA8},
        {"empty bounds", image, bitmap.data(), 16, CGRectMake(0, 0, 0, 4), kCIFormatRGBA8},
        {"null bounds", image, bitmap.data(), 16, CGRectNull, kCIFormatRGBA8},
        {"NaN bounds", image, bitmap.data(), 16, CGRectMake(NAN, 0, 4, 4), kCIFormatRGBA8},
        {"infinite bounds", image, bitmap.data(), 16, CIRectInfinite, kCIFormatRGBA8},
        {"rows too short", image, bitmap.data(), 15, CGRectMake(0, 0, 4, 4), kCIFormatRGBA8},
        {"float rows too short", image, bitmap.data(), 48, CGRectMake(0, 0, 4, 4), kCIFormatRGBAf},
        {"unknown format", image, bitmap.data(), 16, CGRectMake(0, 0, 4, 4), 77},
        {"huge bounds", image, bitmap.data(), 16, CGRectMake(0, 0, 1e6, 4), kCIFormatRGBA8},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(context->render(c.image, c.bitmap, c.rowBytes, c.bounds, c.format)) << c.name;
        EXPECT_FALSE(context->lastError().empty()) << c.name;
    }
    // createCGImage answers null for a null image and for null bounds.
    EXPECT_EQ(context->createCGImage(nullptr, CGRectMake(0, 0, 4, 4)), nullptr);
    EXPECT_EQ(context->createCGImage(image, CGRectNull), nullptr);
    // A kernel whose arguments do not fit makes no image.
    CIKernelRef k = Kernel("kernel vec4 k(sampler s, vec2 v) { return sample(s, samplerCoord(s)); }");
    ASSERT_NE(k, nullptr);
    // Four mismatched argument lists, each expected to give no image: the vec2 left out, a float
    // in its place, a vec3 in its place, and a float where the sampler goes. The error from the
    // last one must mention "sampler".
    EXPECT_EQ(k->apply({CISampler(image)}), nullptr);
    EXPECT_EQ(k->apply({CISampler(image), 1.0}), nullptr);
    EXPECT_EQ(k->apply({CISampler(image), CIVector::vectorWithX(1, 2, 3)}), nullptr);
    EXPECT_EQ(k->apply({2.0, CIVector::vectorWithX(1, 2)}), nullptr);
    EXPECT_NE(CIKernel::lastApplyError().find("sampler"), std::string::npos) << CIKernel::lastApplyError();
    // A default-constructed CISampler is accepted as the sampler argument, and an image is made.
    EXPECT_NE(k->apply({CISampler(), CIVector::vectorWithX(1, 2)}), nullptr) << "a sampler without an image reads black";
}

TEST_F(CIContextTest, ACGImageHoldsTheRenderedPixels) {
    const CIImageRef image = PatternImage(6, 5);
    // Bounds (1, 1, 4, 3) of the 6 x 5 pattern give a 4 x 3 CGImage.
    CGImageRef cg = context->createCGImage(image, CGRectMake(1, 1, 4, 3));
    ASSERT_NE(cg, nullptr);
    EXPECT_EQ(CGImageGetWidth(cg), 4u);
    EXPECT_EQ(CGImageGetHeight(cg), 3u);
    CFDataRef data = CGDataProviderCopyData(CGImageGetDataProvider(cg));
    const uint8_t *bytes = CFDataGetBytePtr(data);
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 4; ++x) {
            // CGImage row 0 is the top of the bounds, y = 3. So row 0, x 0 is Pattern(1, 3), and
            // row 2 is Pattern(x + 1, 1).
            const Pixel want = Pattern(x + 1, 1 + (2 - row));
            const uint8_t *p = bytes + size_t(row) * CGImageGetBytesPerRow(cg) + size_t(x) * 4;
            // Byte 2 is checked as red and byte 3 as alpha, which is the B, G, R, A layout within
            // each pixel.
            EXPECT_EQ(int(p[2]), int(std::lround(want[0] * 255))) << row << "," << x;
            EXPECT_EQ(int(p[3]), int(std::lround(want[3] * 255))) << row << "," << x;
        }
    CFRelease(data);
    CGImageRelease(cg);
}

} // namespace

namespace {

// A '2vuy' pixel buffer of w x h whose pairs all hold the same Cb, Y, Cr, Y.
CVPixelBufferRef Make2vuyBuffer(size_t w, size_t h, uint8_t cb, uint8_t y, uint8_t cr) {
    // Answers null when the buffer cannot be made. Otherwise w / 2 pairs per row are written, each
    // Cb, Y, Cr, Y.
    CVPixelBufferRef buffer = nullptr;
    if (CVPixelBufferCreate(nullptr, w, h, kCVPixelFormatType_422YpCbCr8, nullptr, &buffer) != kCVReturnSuccess) return nullptr;
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto *base = static_cast<uint8_t *>(CVPixelBufferGetBaseAddress(buffer));
    for (size_t row = 0; row < h; ++row)
        for (size_t x = 0; x < w / 2; ++x) {
            // Rows are stepped by the buffer's own bytes per row, which may exceed w * 2.
            uint8_t *pair = base + row * CVPixelBufferGetBytesPerRow(buffer) + x * 4;
            pair[0] = cb, pair[1] = y, pair[2] = cr, pair[3] = y;
        }
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    return buffer;
}

}  // namespace

TEST_F(CIContextTest, CameraPixelBuffersOf2vuyRenderAsColour) {
    // A camera frame (BT.601 green) through the renderer: it used to fail as a format the
    // renderer does not read, leaving the picture black.
    CVPixelBufferRef buffer = Make2vuyBuffer(8, 4, 54, 145, 34);
    ASSERT_NE(buffer, nullptr);
    // The buffer is tagged BT.601 video range, so the renderer decodes it with that matrix.
    CVYCbCr::SetTagOfImageBuffer(buffer, {CVYCbCr::Matrix::BT601, CVYCbCr::Range::Video});
    std::vector<uint8_t> bitmap(8 * 4 * 4, 0);
    // 8 x 4 pixels rendered as RGBA8 into packed rows of 32 bytes.
    ASSERT_TRUE(context->render(CIImage::imageWithCVImageBuffer(buffer), bitmap.data(), 8 * 4, CGRectMake(0, 0, 8, 4),
                                kCIFormatRGBA8))
        << context->lastError();
    // All 32 pixels must come out green within 3 steps and fully opaque.
    for (size_t pixel = 0; pixel < 32; ++pixel) {
        EXPECT_NEAR(bitmap[pixel * 4 + 0], 0, 3);
        EXPECT_NEAR(bitmap[pixel * 4 + 1], 255, 3);
        EXPECT_NEAR(bitmap[pixel * 4 + 2], 0, 3);
        EXPECT_EQ(bitmap[pixel * 4 + 3], 255);
    }
    CVPixelBufferRelease(buffer);
}

// Every patch is encoded with each tag into Y, Cb and Cr, written as a 6 x 2 frame, rendered, and
// compared with the RGB it came from within 3. That makes 21 renders in all.
TEST_F(CIContextTest, FourTwoTwoBuffersAreDecodedByTheirTag) {
    // The colour chart written in each matrix and drawn through the renderer: every patch
    // comes out as it went in, whichever matrix the frame says it is in (untagged: BT.709).
    const struct {
        const char *name;
        uint8_t r, g, b;
    } patches[] = {{"red", 255, 0, 0},       {"green", 0, 255, 0}, {"blue", 0, 0, 255},       {"white", 255, 255, 255},
                   {"grey", 128, 128, 128}, {"black", 0, 0, 0},   {"skin", 224, 172, 105}};
    const struct {
        const char *name;
        bool tagged;
        CVYCbCr::Tag tag;
    } tags[] = {{"BT.601", true, {CVYCbCr::Matrix::BT601, CVYCbCr::Range::Video}},
                {"BT.709", true, {CVYCbCr::Matrix::BT709, CVYCbCr::Range::Video}},
                {"untagged", false, CVYCbCr::kUntagged}};
    for (const auto &t : tags)
        for (const auto &p : patches) {
            uint8_t y, cb, cr;
            // EncodePixel writes the three outputs through its reference parameters, using the
            // tag's matrix and range.
            CVYCbCr::EncodePixel(t.tag, p.r, p.g, p.b, y, cb, cr);
            CVPixelBufferRef buffer = Make2vuyBuffer(6, 2, cb, y, cr);
            ASSERT_NE(buffer, nullptr);
            // Untagged frames are encoded with kUntagged but get no tag on the buffer, so the
            // decoder's default must agree with that encoding.
            if (t.tagged) CVYCbCr::SetTagOfImageBuffer(buffer, t.tag);
            std::vector<uint8_t> bitmap(6 * 2 * 4, 0);
            ASSERT_TRUE(context->render(CIImage::imageWithCVImageBuffer(buffer), bitmap.data(), 6 * 4,
                                        CGRectMake(0, 0, 6, 2), kCIFormatRGBA8))
                << context->lastError();
            // 6 x 2 is 12 pixels, and each must be opaque.
            for (size_t pixel = 0; pixel < 12; ++pixel) {
                EXPECT_NEAR(bitmap[pixel * 4 + 0], p.r, 3) << t.name << " " << p.name << " pixel " << pixel;
                EXPECT_NEAR(bitmap[pixel * 4 + 1], p.g, 3) << t.name << " " << p.name << " pixel " << pixel;
                EXPECT_NEAR(bitmap[pixel * 4 + 2], p.b, 3) << t.name << " " << p.name << " pixel " << pixel;
                EXPECT_EQ(bitmap[pixel * 4 + 3], 255) << t.name << " " << p.name << " pixel " << pixel;
            }
            CVPixelBufferRelease(buffer);
        }
}

TEST_F(CIContextTest, EachPixelOfAPairKeepsItsOwnLumaOnTheGPU) {
    // Pairs decoded by the pass: the even pixel takes Y0, the odd one Y1, rows stay rows.
    CVPixelBufferRef buffer = nullptr;
    // A 4 x 2 frame with neutral chroma (128) in every pair, so only the luma sets the grey.
    ASSERT_EQ(CVPixelBufferCreate(nullptr, 4, 2, kCVPixelFormatType_422YpCbCr8, nullptr, &buffer), kCVReturnSuccess);
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto *base = static_cast<uint8_t *>(CVPixelBufferGetBaseAddress(buffer));
    const size_t rowBytes = CVPixelBufferGetBytesPerRow(buffer);
    // Each 8-byte row is two Cb, Y0, Cr, Y1 pairs. Row 0 has lumas 16, 235, 235, 16 and row 1 has
    // 235, 235, 16, 16. In video range, 16 gives black and 235 gives white.
    const uint8_t rows[2][8] = {{128, 16, 128, 235, 128, 235, 128, 16}, {128, 235, 128, 235, 128, 16, 128, 16}};
    // Only the first 8 bytes of each row are written, at the buffer's own stride.
    for (int row = 0; row < 2; ++row) std::memcpy(base + size_t(row) * rowBytes, rows[row], 8);
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    std::vector<uint8_t> bitmap(4 * 2 * 4, 0);
    ASSERT_TRUE(context->render(CIImage::imageWithCVImageBuffer(buffer), bitmap.data(), 4 * 4, CGRectMake(0, 0, 4, 2),
                                kCIFormatRGBA8))
        << context->lastError();
    // The render reads the image's plane from its lower-left corner up, as the CPU upload did:
    // find which bitmap row holds which frame row by the first row's pattern.
    const uint8_t white = 255, black = 0;
    const uint8_t expected[2][4] = {{black, white, white, black}, {white, white, black, black}};
    // The first bitmap pixel is black if the frame's first row came out first, and white if the
    // rows came out in reverse.
    const bool flipped = bitmap[0] == white;
    for (int row = 0; row < 2; ++row)
        for (int x = 0; x < 4; ++x)
            EXPECT_NEAR(bitmap[(size_t(row) * 4 + size_t(x)) * 4], expected[flipped ? 1 - row : row][x], 2)
                << "row " << row << " pixel " << x;
    CVPixelBufferRelease(buffer);
}

TEST_F(CIContextTest, AFrameOfPairsMovedFlippedOrMirroredIsDecodedInOnePass) {
    // Grey pairs (Cb = Cr = 128) with a different luma at every pixel: where each luma lands
    // tells the move. The decoding draws straight into the destination, one pass a render.
    constexpr int W = 4, H = 2;
    // Every pixel has its own luma, so the position of each value tells where the frame moved.
    const uint8_t luma[H][W] = {{16, 60, 110, 150}, {180, 200, 220, 235}};
    CVPixelBufferRef buffer = nullptr;
    ASSERT_EQ(CVPixelBufferCreate(nullptr, W, H, kCVPixelFormatType_422YpCbCr8, nullptr, &buffer), kCVReturnSuccess);
    CVPixelBufferLockBaseAddress(buffer, 0);
    auto *base = static_cast<uint8_t *>(CVPixelBufferGetBaseAddress(buffer));
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Byte x * 2 is the chroma slot, Cb for even x and Cr for odd x, and 128 makes both
            // neutral. Byte x * 2 + 1 is that pixel's luma.
            base[size_t(y) * CVPixelBufferGetBytesPerRow(buffer) + size_t(x) * 2] = 128;
            base[size_t(y) * CVPixelBufferGetBytesPerRow(buffer) + size_t(x) * 2 + 1] = luma[y][x];
        }
    CVPixelBufferUnlockBaseAddress(buffer, 0);
    const CIImageRef frame = CIImage::imageWithCVImageBuffer(buffer);
    // The frame rendered where it stands. It is the reference the moved renders are checked
    // against.
    const Picture plain = Render(frame, CGRectMake(0, 0, W, H));
    struct Case {
        const char *name;
        CGAffineTransform transform;
        int dx, dy;        // where the frame's pixel (0, 0) lands in the render below
        bool mirrored, flipped;
    } cases[] = {
        {"moved", CGAffineTransformMakeTranslation(3, 1), 3, 1, false, false},
        {"flipped", CGAffineTransformMake(1, 0, 0, -1, 0, H), 0, 0, false, true},
        {"mirrored", CGAffineTransformMake(-1, 0, 0, 1, W, 0), 0, 0, true, false},
        {"flipped, mirrored and moved", CGAffineTransformMake(-1, 0, 0, -1, W + 2, H + 1), 2, 1, true, true},
    };
    for (const Case &c : cases) {
        const uint64_t before = context->statistics().passes;
        // The 7 x 3 bounds hold every moved frame with room around it. Each render must cost
        // exactly one pass.
        const Picture moved = Render(frame->imageByApplyingTransform(c.transform), CGRectMake(0, 0, W + 3, H + 1));
        EXPECT_EQ(context->statistics().passes - before, 1u) << c.name;
        ExpectPicture(moved,
                      [&](int x, int y) {
                          // Inverse of the move: render (x, y) reads the plain render at the
                          // shifted, and perhaps reflected, position. Mirrored, render x = 0 reads
                          // plain x = 3; outside the frame is zero.
                          const int fx = x - c.dx, fy = y - c.dy;
                          if (fx < 0 || fx >= W || fy < 0 || fy >= H) return Pixel{0, 0, 0, 0};
                          return plain.at(c.mirrored ? W - 1 - fx : fx, c.flipped ? H - 1 - fy : fy);
                      },
                      c.name);
    }
    // A half-pixel move is not whole pixels: it goes through a decoded picture and a sampler.
    const uint64_t before = context->statistics().passes;
    // A translation of 0.5 in x costs two passes by the pass statistic.
    Render(frame->imageByApplyingTransform(CGAffineTransformMakeTranslation(0.5, 0)), CGRectMake(0, 0, W + 1, H));
    EXPECT_EQ(context->statistics().passes - before, 2u);
    CVPixelBufferRelease(buffer);
}

namespace {

// An opaque picture of `w` x `h` as a Core Graphics image without alpha: pixel (x, y), y up,
// is (x * 40 + 10, y * 60 + 20, 200 - x * 30).
CGImageRef OpaqueImage(int w, int h) {
    // Memory is B, G, R, X with row 0 at the top. For the 4 x 3 used here every value fits a byte:
    // R up to 130, G up to 140, B down to 110.
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGContextRef bitmap = CGBitmapContextCreate(nullptr, size_t(w), size_t(h), 8, size_t(w) * 4, space,
                                                kCGImageAlphaNoneSkipFirst | kCGBitmapByteOrder32Little);
    CGColorSpaceRelease(space);
    // Answers null when the bitmap context cannot be made.
    if (bitmap == nullptr) return nullptr;
    auto *bytes = static_cast<uint8_t *>(CGBitmapContextGetData(bitmap));
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            const int y = h - 1 - row;
            // Bytes are stepped by w * 4, the row size the bitmap context was created with.
            uint8_t *p = bytes + (size_t(row) * size_t(w) + size_t(x)) * 4;  // B, G, R, X
            p[0] = uint8_t(200 - x * 30), p[1] = uint8_t(y * 60 + 20), p[2] = uint8_t(x * 40 + 10), p[3] = 255;
        }
    CGBitmapContextDidWriteData(bitmap);
    CGImageRef image = CGBitmapContextCreateImage(bitmap);
    CGContextRelease(bitmap);
    return image;
}

}  // namespace

TEST_F(CIContextTest, ImagesTellWhetherTheyAreOpaque) {
    // A grey 4:2:2 frame, a CGImage without alpha, and a premultiplied CGImage of the pattern are
    // the sources whose opacity is asked.
    CVPixelBufferRef frame = Make2vuyBuffer(8, 4, 128, 100, 128);
    ASSERT_NE(frame, nullptr);
    CGImageRef withoutAlpha = OpaqueImage(4, 3);
    ASSERT_NE(withoutAlpha, nullptr);
    const std::vector<uint8_t> bytes = PatternBytes(4, 3);
    CFDataRef data = CFDataCreate(nullptr, bytes.data(), CFIndex(bytes.size()));
    CGDataProviderRef provider = CGDataProviderCreateWithCFData(data);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    // Premultiplied-last alpha over the RGBA pattern bytes, 16 bytes a row. The local provider,
    // data and colour space are released once the image exists.
    CGImageRef premultiplied = CGImageCreate(4, 3, 8, 32, 16, space, kCGImageAlphaPremultipliedLast, provider, nullptr,
                                             false, kCGRenderingIntentDefault);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    CFRelease(data);
    ASSERT_NE(premultiplied, nullptr);
    const CIImageRef camera = CIImage::imageWithCVImageBuffer(frame);
    const struct {
        const char *name;
        CIImageRef image;
        bool opaque;
    } cases[] = {
        {"a 4:2:2 frame", camera, true},
        {"a 4:2:2 frame moved", camera->imageByApplyingTransform(CGAffineTransformMakeTranslation(2, 1)), true},
        {"an image without alpha", CIImage::imageWithCGImage(withoutAlpha), true},
        {"an image with alpha", CIImage::imageWithCGImage(premultiplied), false},
        {"an image with alpha declared opaque", CIImage::imageWithCGImage(premultiplied, true), true},
        {"bitmap data", PatternImage(4, 3), false},
        {"a colour", CIImage::imageWithColor(CIColor::colorWithRed(1, 0, 0, 1)), false},
        {"a kernel's output", Kernel("kernel vec4 k(sampler s) { return sample(s, samplerCoord(s)); }")
                                  ->apply({CISampler(camera)}, {camera->definition(), std::nullopt, nullptr}),
         false},
    };
    // ASSERT ends the test if any case's image is null.
    for (const auto &c : cases) {
        ASSERT_NE(c.image, nullptr) << c.name;
        EXPECT_EQ(c.image->isOpaque(), c.opaque) << c.name;
    }
    CGImageRelease(premultiplied);
    CGImageRelease(withoutAlpha);
    CVPixelBufferRelease(frame);
}

// Drawn "over" into a framebuffer, an opaque picture moved, flipped or mirrored by whole pixels
// is copied as it is; one with alpha is blended, and one scaled is filtered.
TEST_F(CIContextTest, OpaquePicturesDrawnOverWholePixelsAreCopied) {
    // Draws into an 8 x 8 framebuffer with the caller's premultiplied "over" blending on. The
    // texelCopies count tells whether each draw was a copy.
    CGLContextObj gl = context->CGLContext();
    ASSERT_EQ(CGLSetCurrentContext(gl), kCGLNoError);
    CIContextRef onGL = CIContext::contextWithCGLContext(gl, nullptr);
    ASSERT_NE(onGL, nullptr);
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    glViewport(0, 0, 8, 8);
    CGImageRef opaque = OpaqueImage(4, 3);
    ASSERT_NE(opaque, nullptr);
    const CIImageRef picture = CIImage::imageWithCGImage(opaque);
    // The opaque picture's pixel (x, y) as R, G, B, A bytes, the same formula OpaqueImage writes.
    const auto Opaque = [](int x, int y) { return std::array<int, 4>{x * 40 + 10, y * 60 + 20, 200 - x * 30, 255}; };
    // Premultiplied over the blue clear: out = source + clear * (1 - alpha). At (0, 0) alpha is
    // 0.5 and B is 20, so B comes out as 20 + 127.5, rounded to 148.
    const auto Over = [](int x, int y) {  // the pattern over the opaque blue clear, in bytes
        const Pixel p = Pattern(x, y);
        std::array<int, 4> out{};
        for (int c = 0; c < 4; ++c) {
            const double below = c == 2 || c == 3 ? 255 : 0;
            out[size_t(c)] = int(std::lround(std::round(p[size_t(c)] * 255) + below * (1 - p[3])));
        }
        return out;
    };
    const struct {
        const char *name;
        CIImageRef image;
        bool copied;
        std::function<std::array<int, 4>(int, int)> at;  // the picture's pixel (x, y) of 4 x 3
    } cases[] = {
        {"opaque", picture, true, Opaque},
        {"opaque, flipped", picture->imageByApplyingTransform(CGAffineTransformMake(1, 0, 0, -1, 0, 3)), true,
         [&](int x, int y) { return Opaque(x, 2 - y); }},
        {"opaque, mirrored", picture->imageByApplyingTransform(CGAffineTransformMake(-1, 0, 0, 1, 4, 0)), true,
         [&](int x, int y) { return Opaque(3 - x, y); }},
        {"with alpha", PatternImage(4, 3), false, Over},
    };
    for (const auto &c : cases) {
        // Every case starts from an opaque blue framebuffer with blending set to ONE,
        // ONE_MINUS_SRC_ALPHA.
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        const uint64_t copies = onGL->statistics().texelCopies;
        // Destination and source are both 4 x 3, placed at (2, 1), so there is no scaling. Opaque
        // cases add one texel copy, and the alpha case adds none.
        ASSERT_TRUE(onGL->drawImage(c.image, CGRectMake(2, 1, 4, 3), CGRectMake(0, 0, 4, 3))) << onGL->lastError();
        EXPECT_EQ(onGL->statistics().texelCopies - copies, c.copied ? 1u : 0u) << c.name;
        // drawImage must leave the caller's blending enabled.
        EXPECT_TRUE(glIsEnabled(GL_BLEND)) << c.name << ": the caller's blending stays";
        std::vector<uint8_t> pixels(8 * 8 * 4);
        glReadPixels(0, 0, 8, 8, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        int faults = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // The 4 x 3 picture covers x 2..5 and y 1..3 of the read-back; everywhere else
                // must still be the clear colour. Channels may be off by 1, and at most four
                // faults are reported per case.
                const bool inside = x >= 2 && x < 6 && y >= 1 && y < 4;
                const std::array<int, 4> want = inside ? c.at(x - 2, y - 1) : std::array<int, 4>{0, 0, 255, 255};
                for (int k = 0; k < 4; ++k)
                    if (std::abs(pixels[(size_t(y) * 8 + size_t(x)) * 4 + size_t(k)] - want[size_t(k)]) > 1 && faults++ < 4)
                        ADD_FAILURE() << c.name << " at " << x << "," << y << " channel " << k;
            }
    }
    // Scaled: filtered through the sampler, not copied.
    const uint64_t copies = onGL->statistics().texelCopies;
    // The same opaque picture drawn twice as large must not add a texel copy.
    ASSERT_TRUE(onGL->drawImage(picture, CGRectMake(0, 0, 8, 6), CGRectMake(0, 0, 4, 3)));
    EXPECT_EQ(onGL->statistics().texelCopies, copies);
    // Blending is turned off before the framebuffer and texture are deleted with `gl` still
    // current.
    glDisable(GL_BLEND);
    CGImageRelease(opaque);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    CGLSetCurrentContext(nullptr);
}
