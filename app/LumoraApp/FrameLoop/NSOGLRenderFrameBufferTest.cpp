/*
 * Builds a diagnostic render target on a new IOSurface and, at each update, clears it between a
 * begin and an end of framebuffer rendering to a colour whose red follows the time.
 */
#include "NSOGLRenderFrameBufferTest.h"

#include <CoreFoundation/CFBase.h>
#include <CoreFoundation/CFHolder.h>
#include <OpenGL/gl.h>

#include <cmath>

std::shared_ptr<NSOGLRenderFrameBufferTest> NSOGLRenderFrameBufferTest::textureWithTextureWidth(uint32_t width,
                                                                                              uint32_t height) {
    const auto surface = CFHolder<IOSurfaceRef>::adopt(surfaceWithSurfaceWidth(width, height));
    if (!surface) return nullptr;
    auto texture = std::make_shared<NSOGLRenderFrameBufferTest>();
    texture->initWithIOSurface(surface.get(), false);
    return texture;
}

bool NSOGLRenderFrameBufferTest::textureUpdateWithTime(double seconds) {
    beginRenderToFrameBuffer();
    renderSceneForTime(seconds);
    endRenderToFrameBuffer(true);
    return true;
}

void NSOGLRenderFrameBufferTest::renderSceneForTime(double seconds) {
    double whole = 0;
    // A time that is NaN or infinite gives red 0; 12.25 s gives a fraction of 0.25, so red 0.25; a
    // negative time gives a negative fraction (−1.25 gives −0.25).
    const double fraction = std::isfinite(seconds) ? std::modf(seconds, &whole) : 0.0;
    glClearColor(GLclampf(fraction), 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}
