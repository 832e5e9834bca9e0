/*
 * Blocks on glFinish at both end steps and counts each wait for tests.
 */
#include "LumoraFBORenderer.h"

#include <OpenGL/gl.h>

void LumoraFBORenderer::renderToSurfaceEndFlushGL() {
    glFinish();
    ++mFinishCount;
}

void LumoraFBORenderer::renderToSurfaceEndFinishGL() {
    glFinish();
    ++mFinishCount;
}
