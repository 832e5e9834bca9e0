// The camera view's snapshots and recorded frames: the render buffer drawn into a read-back
// texture and read into memory without waiting (FrameReadBackQueue), the pixels copied on a
// later tick, and a snapshot's copy saved on a background serial queue as the next free
// "Lumora %04d" picture of the snapshot folder, a recorded frame's handed to the recorder.
//
// The tick that takes a snapshot only queues GPU work (a draw and a read into a pixel-buffer
// object) under the render buffer's lock; the tick that finds the read done copies the pixels
// and queues the save. The copy is what crosses to the background queue, so the next snapshot
// (which renders into the same texture) never changes a picture still waiting to be written.
// The name is claimed by the quick-save writer's exclusive creation: an existing file is never
// replaced. A snapshot that cannot be saved (a full disk, a folder that cannot be written) is
// told in the window.
#include <LumoraApp/FrameLoop/NSUILumoraView.h>
#include <LumoraApp/FrameLoop/FramebufferViewportScope.h>

#include <LumoraApp/FrameLoop/LumoraRenderBuffer.h>
#include "LumoraRecorder.h"
#include <LumoraApp/Skin/LumoraWindowMessages.h>
#include "NSUILumoraView_SnapshotsReadBack.h"
#include "SnapViewWindowController.h"

#include <CocoaGL/NSOGLCurrentContextScope.h>
#include <CocoaGL/NSOGLSharingContext.h>
#include <RiradI/CocoaGraphics/NSBitmapImageRep_QuickSaveFile.h>
#include <CoreFoundation/CFHolder.h>
#include <CoreG/GL/namespace_OpenGL_CGLContextState.h>
#include <CoreGraphics/CGBitmapContext.h>
#include <CoreGraphics/CGColorSpace.h>
#include <CoreGraphics/CGContext.h>
#include <CoreGraphics/CGDataProvider.h>
#include <CoreFoundation/CFData.h>
#include <Foundation/NSException.h>
#include <Foundation/NSObjCRuntime.h>
#include <OpenGL/gl.h>
#include <RiradI/USecuritySandbox/USandboxFolderController.h>
#include <RiradI/USecuritySandbox/USandboxUserFolder.h>
#include <dispatch/dispatch.h>

#include <QAction>
#include <QPointer>
#include <QTimer>
#include <QVariant>

#include <cstdlib>
#include <cstring>

#include <sys/statvfs.h>

namespace {

std::atomic<int> sPendingSaves{0};

// One serial queue for every snapshot save, made once: snapshots are numbered in the order they
// were taken, and none waits on the frame loop.
dispatch_queue_t SnapshotSaveQueue() {
    static dispatch_queue_t queue = dispatch_queue_create("NSUILumoraView.snapshotSaveQueue", DISPATCH_QUEUE_SERIAL);
    return queue;
}

// The render buffer as the read-back texture's source for a scope, not owned: the source is
// cleared again at the end, so the texture never keeps a buffer that may go away.
class BorrowedSource {
public:
    BorrowedSource(CGImageRenderTexture &texture, LumoraRenderBuffer &buffer) : mTexture(texture) {
        mTexture.setSourceTexture(std::shared_ptr<protocol_NSOGLDynamicTexture>(std::shared_ptr<void>(), &buffer));
    }
    ~BorrowedSource() { mTexture.setSourceTexture(nullptr); }
    BorrowedSource(const BorrowedSource &) = delete;
    BorrowedSource &operator=(const BorrowedSource &) = delete;

private:
    CGImageRenderTexture &mTexture;
};

// Why a snapshot could not be saved in the folder, as the user is told it.
QString SnapshotNotSavedMessage(const QString &folder) {
    struct statvfs space{};
    // Less room than a small picture takes: the disk is full (or the quota used up).
    const bool full = statvfs(folder.toLocal8Bit().constData(), &space) == 0 &&
                      double(space.f_bavail) * double(space.f_frsize) < 1024.0 * 1024.0;
    return full ? QStringLiteral("The snapshot was not saved: the disk holding \u201c%1\u201d is full.").arg(folder)
                : QStringLiteral("The snapshot could not be saved in \u201c%1\u201d.").arg(folder);
}

// How often reads still out are looked at when no tick does it (the loop stopped, or a
// snapshot taken while nothing is shown).
constexpr int kReadBackPollMilliseconds = 4;

// The pixels of a read-back (premultiplied BGRA, first row on top) as a premultiplied ARGB32
// image: the same bytes in memory.
QImage ImageOfPixels(const uint8_t *pixels, size_t bytesPerRow, int width, int height) {
    if (pixels == nullptr || width <= 0 || height <= 0) return {};
    QImage copy(width, height, QImage::Format_ARGB32_Premultiplied);
    if (copy.isNull()) return {};
    const size_t rowBytes = size_t(width) * 4;
    if (size_t(copy.bytesPerLine()) == bytesPerRow && bytesPerRow == rowBytes) {
        std::memcpy(copy.bits(), pixels, rowBytes * size_t(height));
    } else {
        for (int row = 0; row < height; ++row)
            std::memcpy(copy.scanLine(row), pixels + size_t(row) * bytesPerRow, rowBytes);
    }
    return copy;
}

// The pixels of a read-back as an image in the colour space that owns a copy of them, as the
// read-back texture makes its images; null when no memory.
CGImageRef CopiedImageOfPixels(const uint8_t *pixels, size_t bytesPerRow, int width, int height,
                               CGColorSpaceRef colorSpace) {
    if (pixels == nullptr || colorSpace == nullptr || width <= 0 || height <= 0) return nullptr;
    const size_t size = bytesPerRow * size_t(height);
    void *copy = std::malloc(size);
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, pixels, size);
    const auto provider = CFHolder<CGDataProviderRef>::adopt(CGDataProviderCreateWithData(
        nullptr, copy, size, [](void *, const void *data, size_t) { std::free(const_cast<void *>(data)); }));
    if (!provider) {
        std::free(copy);
        return nullptr;
    }
    return CGImageCreate(size_t(width), size_t(height), 8, 32, bytesPerRow, colorSpace,
                         kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little, provider.get(), nullptr, true,
                         kCGRenderingIntentDefault);
}

// Calls `work` with the render buffer locked (its lock only) and the root context current, the
// read-back texture's source borrowed from the buffer; the caller's context and framebuffer
// binding are put back. False, `work` not called, without a root context.
template <typename Work>
bool WithRenderBufferOnRoot(LumoraRenderBuffer &buffer, CGImageRenderTexture &texture, Work &&work) {
    const auto root = NSOGLSharingContext::rootSharingContext();
    if (!root) return false;
    const bool hadNone = CGLGetCurrentContext() == nullptr;
    {
        FramebufferViewportScope callerFramebuffer;
        buffer.lock();
        struct Unlock {
            LumoraRenderBuffer &buffer;
            ~Unlock() { buffer.unlock(); }
        } unlock{buffer};
        OpenGL::CGLContextState current(root.get());
        FramebufferViewportScope framebuffer;
        // The render buffer's last drawing on this context is sent before another context
        // samples it (a frame ends with a finish; this costs nothing then).
        glFlush();
        BorrowedSource source(texture, buffer);
        work();
    }
    if (hadNone) CGLSetCurrentContext(nullptr);
    return true;
}

// Draws the render buffer into the read-back texture and queues the texture's read into
// memory, without waiting for either. The texture renders on its own context of the pool,
// which takes its CGL lock as every render does.
bool StartReadBack(LumoraRenderBuffer *buffer, CGImageRenderTexture *texture, FrameReadBackQueue &queue,
                   FrameReadBackQueue::Done done) {
    if (buffer == nullptr || texture == nullptr) return false;
    bool started = false;
    WithRenderBufferOnRoot(*buffer, *texture, [&] {
        if (texture->sourceTexture() == nullptr) return;
        CGLContextObj context = texture->defaultRenderContextObj();
        // Without a flush: the drawing and the read that follows it go out together.
        texture->renderSceneWithCGLContextObj(context, false);
        CGLLockContext(context);
        struct UnlockContext {
            CGLContextObj context;
            ~UnlockContext() { CGLUnlockContext(context); }
        } unlockContext{context};
        NSOGLCurrentContextScope on(context, false);
        started = queue.start(texture->textureTarget(), texture->textureName(), int(texture->textureWidth()),
                              int(texture->textureHeight()), texture->textureTexImageIOSurface2D_format(),
                              texture->textureTexImageIOSurface2D_type(), std::move(done));
    });
    return started;
}

}  // namespace

int NSUILumoraView::pendingSnapshotSaves() { return sPendingSaves.load(); }

QImage NSUILumoraView::imageCopyOfCGImage(CGImageRef image) {
    if (image == nullptr) return {};
    const size_t width = CGImageGetWidth(image), height = CGImageGetHeight(image);
    if (width == 0 || height == 0 || width > 65535 || height > 65535) return {};
    QImage copy(int(width), int(height), QImage::Format_ARGB32_Premultiplied);
    if (copy.isNull()) return {};
    // The read-back's own layout (premultiplied BGRA, 8 bits a sample): its rows copied as
    // they are.
    const CGBitmapInfo info = CGImageGetBitmapInfo(image);
    const CGBitmapInfo alpha = info & kCGBitmapAlphaInfoMask, order = info & kCGBitmapByteOrderMask;
    if (CGImageGetBitsPerPixel(image) == 32 && CGImageGetBitsPerComponent(image) == 8 &&
        order == kCGBitmapByteOrder32Little && alpha == CGBitmapInfo(kCGImageAlphaPremultipliedFirst)) {
        const auto held = CFHolder<CFDataRef>::adopt(CGDataProviderCopyData(CGImageGetDataProvider(image)));
        CFDataRef data = held.get();
        const size_t rowBytes = CGImageGetBytesPerRow(image);
        if (data != nullptr && rowBytes >= width * 4 && size_t(CFDataGetLength(data)) >= rowBytes * (height - 1) + width * 4) {
            const uint8_t *bytes = CFDataGetBytePtr(data);
            for (size_t row = 0; row < height; ++row)
                std::memcpy(copy.scanLine(int(row)), bytes + row * rowBytes, width * 4);
            return copy;
        }
    }
    copy.fill(Qt::transparent);
    {
        const auto space = CFHolder<CGColorSpaceRef>::adopt(CGColorSpaceCreateDeviceRGB());
        const auto context = CFHolder<CGContextRef>::adopt(
            CGBitmapContextCreate(copy.bits(), width, height, 8, size_t(copy.bytesPerLine()), space.get(),
                                  kCGImageAlphaPremultipliedFirst | kCGBitmapByteOrder32Little));
        if (!context) return {};
        CGContextDrawImage(context.get(), CGRectMake(0, 0, double(width), double(height)), image);
    }  // the context goes before the copy is handed back
    return copy;
}

bool NSUILumoraView::snapCurrentFrameWithCompletion(const std::function<void(CGImageRef image)> &completion) {
    LumoraRenderBuffer *buffer = lumoraBuffer();
    const std::shared_ptr<CGImageRenderTexture> texture = mSnapshotTexture;
    if (buffer == nullptr || !texture) return false;
    bool called = false;
    WithRenderBufferOnRoot(*buffer, *texture, [&] {
        if (texture->sourceTexture() == nullptr) return;
        glFinish();
        texture->renderToCGImageLockingSurfacePixels(true, [&](CGImageRef image) {
            called = true;
            if (completion) completion(image);
        });
    });
    return called;
}

QImage NSUILumoraView::snapCurrentNSBitmapImageRep() {
    QImage copy;
    snapCurrentFrameWithCompletion([&](CGImageRef image) { copy = imageCopyOfCGImage(image); });
    return copy;
}

void NSUILumoraView::snapShotScene(QObject *) { snapShotSceneWithDefaultImageFormat(); }

void NSUILumoraView::snapShotSceneWithDefaultImageFormat() { snapShotSceneWithImageFormat(QuikSaveImageType_PNG); }

void NSUILumoraView::snapShotSceneWithImageFormat(int quickSaveImageType) {
    try {
        const QString folder = USandboxFriendlyQuickSaveFolder::sharedSnapshotFolder();
        if (folder.isNull()) return;
        sPendingSaves.fetch_add(1);
        QPointer<NSUILumoraView> view(this);
        // The pixels are copied on the main thread once they are in, before anything is
        // queued; the saves go to the serial queue in the order the snapshots were taken.
        const bool started = startSnapshotReadBack([quickSaveImageType, view, folder](QImage picture) {
            if (picture.isNull()) {
                sPendingSaves.fetch_sub(1);
                return;
            }
            dispatch_async(SnapshotSaveQueue(), [picture = std::move(picture), quickSaveImageType, view, folder] {
                const QString path = QuickSaveFile::saveToNextNumberedFileNameWithQuikSaveImageType(
                    picture, "Lumora %04d", quickSaveImageType);
                if (!path.isNull()) {
                    dispatch_async(dispatch_get_main_queue(), [view, path] {
                        if (view) view->snapshotOpen(path);
                        sPendingSaves.fetch_sub(1);
                    });
                } else {
                    LumoraWindowMessages::post(SnapshotNotSavedMessage(folder));
                    sPendingSaves.fetch_sub(1);
                }
            });
        });
        if (!started) sPendingSaves.fetch_sub(1);
    } catch (const NSException &exception) {
        NSLog(QStringLiteral("NSUILumoraView::snapShotSceneWithImageFormat exception:%1").arg(exception.description()));
    }
}

bool NSUILumoraView::startSnapshotReadBack(std::function<void(QImage picture)> done) {
    const std::shared_ptr<CGImageRenderTexture> texture = mSnapshotTexture;
    if (!texture) return false;
    if (!mSnapshotReadBacks) mSnapshotReadBacks = std::make_shared<FrameReadBackQueue>();
    const bool started = StartReadBack(
        lumoraBuffer(), texture.get(), *mSnapshotReadBacks,
        [done = std::move(done)](const uint8_t *pixels, size_t bytesPerRow, int width, int height) {
            if (done) done(ImageOfPixels(pixels, bytesPerRow, width, height));
        });
    if (started) pollFrameReadBacks();
    return started;
}

void NSUILumoraView::completeFrameReadBacks(bool wait) {
    const bool snapshots = mSnapshotReadBacks && mSnapshotReadBacks->pending() > 0;
    const bool frames = mRecordingReadBacks && mRecordingReadBacks->pending() > 0;
    if (!snapshots && !frames) return;
    const auto root = NSOGLSharingContext::rootSharingContext();
    if (!root) return;
    // Keeps the queues while their blocks run (a block may end the view's use of them).
    const std::shared_ptr<FrameReadBackQueue> snapshotQueue = mSnapshotReadBacks, recordingQueue = mRecordingReadBacks;
    const bool hadNone = CGLGetCurrentContext() == nullptr;
    {
        FramebufferViewportScope callerFramebuffer;
        OpenGL::CGLContextState current(root.get());
        if (frames) recordingQueue->complete(wait);
        if (snapshots) snapshotQueue->complete(wait);
    }
    if (hadNone) CGLSetCurrentContext(nullptr);
}

size_t NSUILumoraView::pendingFrameReadBacks() const {
    return (mSnapshotReadBacks ? mSnapshotReadBacks->pending() : 0) +
           (mRecordingReadBacks ? mRecordingReadBacks->pending() : 0);
}

void NSUILumoraView::finishRecordedFrames() {
    if (!mRecordingReadBacks || mRecordingReadBacks->pending() == 0) return;
    const auto root = NSOGLSharingContext::rootSharingContext();
    if (!root) return;
    const std::shared_ptr<FrameReadBackQueue> queue = mRecordingReadBacks;
    const bool hadNone = CGLGetCurrentContext() == nullptr;
    {
        FramebufferViewportScope callerFramebuffer;
        OpenGL::CGLContextState current(root.get());
        queue->complete(true);
    }
    if (hadNone) CGLSetCurrentContext(nullptr);
}

void NSUILumoraView::pollFrameReadBacks() {
    if (mReadBackPollScheduled) return;
    mReadBackPollScheduled = true;
    QTimer::singleShot(kReadBackPollMilliseconds, this, [this] {
        mReadBackPollScheduled = false;
        // A timer's action is called by the event loop: nothing may pass out of it.
        try {
            completeFrameReadBacks(false);
        } catch (const NSException &exception) {
            NSLog(QStringLiteral("NSUILumoraView::pollFrameReadBacks exception:%1").arg(exception.description()));
        } catch (const std::exception &exception) {
            NSLog(QStringLiteral("NSUILumoraView::pollFrameReadBacks exception:%1").arg(QString::fromUtf8(exception.what())));
        }
        if (pendingFrameReadBacks() > 0) pollFrameReadBacks();
    });
}

void NSUILumoraView::finishFrameReadBacks() {
    const auto root = NSOGLSharingContext::rootSharingContext();
    if (root && (mSnapshotReadBacks || mRecordingReadBacks)) {
        const bool hadNone = CGLGetCurrentContext() == nullptr;
        {
            FramebufferViewportScope callerFramebuffer;
            OpenGL::CGLContextState current(root.get());
            if (mRecordingReadBacks) mRecordingReadBacks->release();
            if (mSnapshotReadBacks) mSnapshotReadBacks->release();
        }
        if (hadNone) CGLSetCurrentContext(nullptr);
    }
    // The saves queued so far are written before the program goes on to quit.
    dispatch_sync(SnapshotSaveQueue(), [] {});
}

bool NSUILumoraView::openSnapshotEnabled() const {
    QObject *item = outletMenuItemOpenSnapshot.data();
    if (item == nullptr) return true;
    if (auto *action = qobject_cast<QAction *>(item)) return action->isChecked();
    const QVariant checked = item->property("checked");
    return checked.isValid() ? checked.toBool() : item->property("intValue").toInt() != 0;
}

void NSUILumoraView::snapshotOpen(const QString &path) {
    if (path.isNull() || !openSnapshotEnabled()) return;
    SnapViewWindowController::snapViewForImagePath(path);
}

void NSUILumoraView::toggleOpenSnapAction(QObject *) {
    QObject *item = outletMenuItemOpenSnapshot.data();
    if (item == nullptr) return;
    if (auto *action = qobject_cast<QAction *>(item)) {
        action->setChecked(!action->isChecked());
        return;
    }
    if (item->property("checked").isValid()) item->setProperty("checked", !item->property("checked").toBool());
}

void NSUILumoraView::movieRecordingRecordCurrentFrame() {
    auto *recorder = qobject_cast<QMovieRecorderController *>(outletLumoraRecorder.data());
    LumoraRenderBuffer *buffer = lumoraBuffer();
    const std::shared_ptr<CGImageRenderTexture> texture = mRecordingTexture;
    if (recorder == nullptr || buffer == nullptr || !texture) return;
    if (!mRecordingReadBacks) mRecordingReadBacks = std::make_shared<FrameReadBackQueue>();
    // The frame's duration and time stamp are the ones of now, when it is shown.
    const CamInputFrameRef frame = buffer->inputCameraFrame();
    const uint64_t timeStamp = frame ? frame->frameHostTimeStamp() : 0;
    const double duration = recorder->getFrameDurationNow();
    const auto colorSpace = CFHolder<CGColorSpaceRef>::adopt(texture->imageColorSpaceCopy());
    if (!colorSpace) return;
    // The frames still on their way when the recording stops are added before it does.
    connect(recorder, &QMovieRecorderController::recordingWillStop, this, &NSUILumoraView::finishRecordedFrames,
            Qt::UniqueConnection);
    QPointer<QMovieRecorderController> to(recorder);
    const bool started = StartReadBack(
        buffer, texture.get(), *mRecordingReadBacks,
        [to, timeStamp, duration, colorSpace](const uint8_t *pixels, size_t bytesPerRow, int width, int height) {
            if (!to || !to->isRecording()) return;
            const auto image =
                CFHolder<CGImageRef>::adopt(CopiedImageOfPixels(pixels, bytesPerRow, width, height, colorSpace.get()));
            if (!image) return;
            to->addFrameImageRef(image.get(), duration, timeStamp);
        });
    if (started) pollFrameReadBacks();
}
