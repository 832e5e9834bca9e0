/*
 * Hosts a CGL context in a native Qt widget window and renders through hooks called in a fixed
 * order: begin, self, then end with the chosen flush. The context is created once in the
 * constructor, sharing the root sharing context, and published with its pixel format under mLock.
 * The same lock also guards the bounds and the flush descriptor. A window is attached on paint and
 * detached when the native window changes or the view goes, and renderScene draws only while one
 * is attached. Each render holds the CGL context lock.
 */
#include <CocoaGL/NSUIOGLCGContextView.h>

#include <CocoaGL/NSOGLSharingContext.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>

#include <Foundation/NSObjCRuntime.h>
#include <OpenGL/CGLHolder.h>
#include <OpenGL/gl.h>

#include <QEvent>
#include <QResizeEvent>

#include <cmath>

NS_REGISTER_CLASS(NSUIOGLCGContextView);

NSUIOGLCGContextView::NSUIOGLCGContextView(QWidget *parent) : QWidget(parent) {
    // These attributes give the widget its own native window id for the context to draw into, with
    // Qt painting no background over it.
    setAttribute(Qt::WA_NativeWindow);
    setAttribute(Qt::WA_PaintOnScreen);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    mBounds = CGRectMake(0, 0, width(), height());
    // initInstance
    mFlushFunction.mFlushFn = OpenGL_Flush_None;
    createGLContext();
    // The hooks of a subclass are not reached from here; the first paint renders the scene.
    renderSceneInit();
}

NSUIOGLCGContextView::~NSUIOGLCGContextView() {
    // Detached while the context still exists, so the native window is let go before the context.
    detachWindow();
    // A render leaves the context current on a thread that had none; not past the view.
    const CGLContextObj context = renderContext();
    if (context != nullptr && CGLGetCurrentContext() == context) CGLSetCurrentContext(nullptr);
}

CGLContextObj NSUIOGLCGContextView::renderContext() const {
    std::lock_guard lock(mLock);
    return mGLContext ? mGLContext->CGLContextObj() : nullptr;
}

CGRect NSUIOGLCGContextView::renderBounds() const {
    std::lock_guard lock(mLock);
    return mBounds;
}

std::shared_ptr<NSOpenGLContext> NSUIOGLCGContextView::glContext() const {
    std::lock_guard lock(mLock);
    return mGLContext;
}

std::shared_ptr<NSOpenGLContext> NSUIOGLCGContextView::glSharingContext() const {
    return NSOGLSharingContext::rootSharingContext();
}

std::shared_ptr<NSOpenGLPixelFormat> NSUIOGLCGContextView::pixelFormat() const {
    std::lock_guard lock(mLock);
    return mPixelFormat;
}

void NSUIOGLCGContextView::createGLContext() {
    auto format = NSOGLSharingContext::defaultSharedPixelFormat();
    std::shared_ptr<NSOpenGLContext> context;
    if (format && format->CGLPixelFormatObj() != nullptr) {
        const auto sharing = glSharingContext();
        CFHolder<CGLContextObj> made;
        // Created against the root sharing context when one exists; on failure, context stays
        // null.
        if (CGLCreateContext(format->CGLPixelFormatObj(), sharing ? sharing->CGLContextObj() : nullptr, made.put()) ==
                kCGLNoError &&
            made)
            context = std::make_shared<NSOpenGLContext>(made.get());  // it keeps its own reference
    }
    {
        std::lock_guard lock(mLock);
        // Format and context are published together under the lock. initializeGLContext then runs
        // outside it, only when a context was made.
        mPixelFormat = format;
        mGLContext = context;
    }
    if (context) initializeGLContext();
}

QStringList NSUIOGLCGContextView::rendererNames() const {
    QStringList names;
    const CGLContextObj context = renderContext();
    // Returns an empty list without a context or pixel format; otherwise one entry, which is empty
    // if GL_RENDERER returns null.
    if (context == nullptr || !pixelFormat()) return names;
    OpenGL::CGLContextStateLock current(context);
    const GLubyte *renderer = glGetString(GL_RENDERER);
    names.append(renderer ? QString::fromLatin1(reinterpret_cast<const char *>(renderer)) : QString());
    OpenGL::DiscardGLErrors();
    return names;
}

int32_t NSUIOGLCGContextView::flushFunction() const {
    std::lock_guard lock(mLock);
    return mFlushFunction.mFlushFn;
}

void NSUIOGLCGContextView::setFlushFunction(int32_t mode) {
    std::lock_guard lock(mLock);
    mFlushFunction.mFlushFn = mode;
}

std::function<void(bool)> NSUIOGLCGContextView::flushBlock() const {
    std::lock_guard lock(mLock);
    return mFlushFunction.mFlushBlock;
}

void NSUIOGLCGContextView::setFlushBlock(std::function<void(bool)> block) {
    std::lock_guard lock(mLock);
    mFlushFunction.mFlushBlock = std::move(block);
}

void NSUIOGLCGContextView::renderSceneInit() {
    renderSceneReshape();
    renderScene();
}

void NSUIOGLCGContextView::renderScene() {
    if (renderContext() != nullptr) renderScene(true);
}

void NSUIOGLCGContextView::renderScene(bool flush) {
    const CGLContextObj context = renderContext();
    if (context == nullptr || !mWindowAttached.load()) return;
    const CGRect bounds = renderBounds();
    // A view 0.5 by 300 has no whole pixel and is skipped; NaN sizes also fail these comparisons
    // and are skipped.
    if (!(bounds.size.width >= 1 && bounds.size.height >= 1)) return;  // no pixel to draw
    // The lock first, then the context current, for the whole render. A thread that had no
    // context has none after: the context's primary (the one EGL context that draws into the
    // window) is free for the next thread that renders.
    // An exception from a hook passes on with the caller's context (or none) current again and
    // the lock given back.
    const bool hadNone = CGLGetCurrentContext() == nullptr;
    CGLLockContext(context);
    struct Release {
        CGLContextObj context;
        bool hadNone;
        ~Release() {
            if (hadNone) CGLSetCurrentContext(nullptr);
            CGLUnlockContext(context);
        }
    } release{context, hadNone};
    OpenGL::CGLContextState current(context);
    renderSceneBegin();
    OpenGL::DiscardGLErrors();
    renderSceneSelf();
    OpenGL::DiscardGLErrors();
    renderSceneEnd(flush);
}

void NSUIOGLCGContextView::renderSceneBegin() {
    const CGLContextObj context = renderContext();
    if (context == nullptr) return;
    CGLSetCurrentContext(context);
    OpenGL::DiscardGLErrors();
}

bool NSUIOGLCGContextView::renderSceneEnd(bool flush) {
    const CGLContextObj context = renderContext();
    if (context == nullptr) return flush;
    CGLSetCurrentContext(context);
    FlushDescriptor descriptor;
    {
        std::lock_guard lock(mLock);
        // Copied under the lock so that the flush, which may call the flush block, runs without
        // holding mLock.
        descriptor = mFlushFunction;
    }
    OpenGL::FlushFn(&descriptor, flush);
    // The swap and drawable flush happen only for a flushing end, when the hook agrees and a
    // window is still attached.
    if (flush && renderSceneEndFlushOpenGLContext() && mWindowAttached.load()) {
        renderSceneSwapBuffers();
        CGLFlushDrawable(context);  // flushBuffer
        OpenGL::DiscardGLErrors();
    }
    return flush;
}

void NSUIOGLCGContextView::handleReshapeViewport() { renderSceneReshape(); }

void NSUIOGLCGContextView::paintEvent(QPaintEvent *) {
    attachWindow();
    drawRect();
}

void NSUIOGLCGContextView::drawRect() { renderScene(); }

void NSUIOGLCGContextView::resizeEvent(QResizeEvent *event) {
    {
        std::lock_guard lock(mLock);
        mBounds = CGRectMake(0, 0, event->size().width(), event->size().height());
    }
    handleReshapeViewport();
}

bool NSUIOGLCGContextView::event(QEvent *event) {
    // A new native window (or none): the old one's surface goes; the new one gets its own at
    // its first paint.
    if (event->type() == QEvent::WinIdChange && mAttachedWindow != internalWinId()) detachWindow();
    return QWidget::event(event);
}

void NSUIOGLCGContextView::attachWindow() {
    const CGLContextObj context = renderContext();
    const unsigned long window = internalWinId();
    // Needs a context, a native window id and a mapped widget. If any is missing, the view stays
    // unattached until a later paint.
    if (context == nullptr || window == 0 || !testAttribute(Qt::WA_Mapped)) return;
    // Attaching the same window again is skipped, so repeated paints do not call
    // CGLSetNativeWindow each time.
    if (mWindowAttached.load() && mAttachedWindow == window) return;
    CGLLockContext(context);
    if (CGLSetNativeWindow(context, window) == kCGLNoError) {
        mAttachedWindow = window;
        mWindowAttached = true;
    }
    CGLUnlockContext(context);
}

void NSUIOGLCGContextView::detachWindow() {
    const CGLContextObj context = renderContext();
    if (context == nullptr || !mWindowAttached.load()) return;
    CGLLockContext(context);
    // Cleared under the context lock, which renders also hold.
    mWindowAttached = false;
    CGLSetNativeWindow(context, 0);
    mAttachedWindow = 0;
    CGLUnlockContext(context);
}
